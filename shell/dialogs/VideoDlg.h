// CVideoDlg: the video window of a video call (template 653): the remote picture, the local
// preview, a button that pauses and resumes the sending of video and one for the camera's
// settings. Closing only hides it; it lives as long as the main window.
#pragma once

#include "shell/ui/Dialog.h"
#include "shell/ui/SkinButton.h"

class VideoEngineWrapper;

// Whether video is being sent on the shown channel.
extern bool g_bVideoSending;

class CVideoDlg : public CDialog {
 public:
  enum {
    IDD = 653,
    IDC_REMOTE_VIDEO = 1020,
    IDC_LOCAL_VIDEO = 1143,
    IDC_PAUSE = 1145,
    IDC_CAMERA = 1146,
  };

  explicit CVideoDlg(CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void OnCancel() override;
  void SetVideoChannel(int nChannel);
  void OnButtonPause();
  void OnButtonCamera();
  // The engine glue the window drives (not owned).
  void SetVideoEngine(VideoEngineWrapper* pVideoEngine) { m_pVideoEngine = pVideoEngine; }

  CxSkinButton m_btnPause;
  CxSkinButton m_btnCamera;
  int m_nVideoChannel = -1;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void SkinPauseButton(bool bSending);
  VideoEngineWrapper* m_pVideoEngine = nullptr;
};
