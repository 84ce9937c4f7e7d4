/*
 * Shows a call's remote video and local preview with skinned pause and camera buttons.
 * SetVideoChannel binds a channel and starts sending on it. The pause button toggles sending
 * through the engine, and the shared g_bVideoSending carries the state between these steps.
 * Closing only hides the window.
 */
#include "shell/dialogs/VideoDlg.h"

#include "shell/settings/Trace.h"
#include "sipengine/VideoEngineWrapper.h"

// Starts true, and is set true again by each SetVideoChannel call with a channel of 0 or more.
bool g_bVideoSending = true;

CVideoDlg::CVideoDlg(CWnd* pParent) : CDialog(IDD, Template{248, 141, "Video Started", RGB(214, 231, 238)}, pParent) {}

BOOL CVideoDlg::OnInitDialog()
{
  CDialog::OnInitDialog();
  AddPicture(IDC_REMOTE_VIDEO, 7, 7, 130, 127);
  AddPicture(IDC_LOCAL_VIDEO, 141, 50, 100, 84);
  m_btnCamera.SetSkin(660, 661, 660, 662, 0, 660, 0, 0, 0);
  m_btnPause.SetSkin(663, 664, 663, 665, 0, 663, 0, 0, 0);
  AddSkinButton(IDC_PAUSE, m_btnPause, 159, 7, 62, 18);
  AddSkinButton(IDC_CAMERA, m_btnCamera, 159, 26, 62, 18);
  SetWindowText("Video Started");
  Invalidate(TRUE);
  return TRUE;
}

void CVideoDlg::OnCancel()
{
  ShowWindow(SW_HIDE);
}

void CVideoDlg::SkinPauseButton(bool bSending)
{
  // Skins 663 to 665 are used while video is sent, and 669 to 671 while it is paused.
  if (bSending)
    m_btnPause.SetSkin(663, 664, 663, 665, 0, 663, 0, 0, 0);
  else
    m_btnPause.SetSkin(669, 670, 669, 671, 0, 669, 0, 0, 0);
  RedrawButton(IDC_PAUSE);
}

void CVideoDlg::SetVideoChannel(int nChannel)
{
  m_nVideoChannel = nChannel;
  // A negative channel is only recorded; OnButtonPause then returns at once.
  if (nChannel < 0) return;
  SetWindowText("Video Started");
  SkinPauseButton(true);
  g_bVideoSending = true;
  if (m_pVideoEngine) m_pVideoEngine->StartSend(nChannel);
}

void CVideoDlg::OnButtonPause()
{
  if (m_nVideoChannel < 0) return;
  // The engine's answer becomes the new state. Without an engine the answer is 0, so the state
  // becomes paused.
  const int nSending = m_pVideoEngine ? m_pVideoEngine->EnableSend(m_nVideoChannel, g_bVideoSending) : 0;
  g_bVideoSending = nSending != 0;
  ShowControl(IDC_PAUSE, false);
  SetWindowText(g_bVideoSending ? "Video Started" : "Video Paused");
  SkinPauseButton(g_bVideoSending);
  ShowControl(IDC_PAUSE, true);
}

void CVideoDlg::OnButtonCamera()
{
  if (m_pVideoEngine) m_pVideoEngine->ShowCameraSettings();
}

BOOL CVideoDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
  // The low 16 bits of wParam carry the control id that picks the handler.
  switch (static_cast<int>(wParam & 0xFFFF)) {
    case IDC_PAUSE:
      OnButtonPause();
      return TRUE;
    case IDC_CAMERA:
      OnButtonCamera();
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}
