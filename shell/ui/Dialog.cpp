/*
 * Builds a classic dialog window from a template size in dialog units, adding controls, image
 * buttons and an HTML view on demand. The classic content is created lazily by the first Add call
 * once the native window exists. Its input comes back through Events, which drives the
 * CxSkinButton objects and turns clicks and notifications into WM_COMMAND or WM_HSCROLL. Running,
 * ending and modality are handed to CDialogRun through RunSteps, and WM_CLOSE and Escape are
 * routed to IDCANCEL.
 */
#include "shell/ui/Dialog.h"

namespace ui = platform::ui;

RECT DialogUnitsRect(int x, int y, int cx, int cy)
{
  // Origin and size are converted separately, so truncation applies to each. For x=1, cx=1: left
  // 1, width 1, right 2, whereas DialogUnitsX(2) would be 3.
  const int l = DialogUnitsX(x), t = DialogUnitsY(y);
  return {l, t, l + DialogUnitsX(cx), t + DialogUnitsY(cy)};
}

// Mouse input on the image buttons, handed to their CxSkinButton; a click is the button's command.
class CDialog::Events final : public ui::IClassicEvents {
 public:
  explicit Events(CDialog& dlg) : m_dlg(dlg) {}
  void OnButtonInput(int nId, ui::ButtonInput input, bool bOver) override
  {
    const auto it = m_dlg.m_buttons.find(nId);
    // Input for an id without a registered CxSkinButton, such as a painted picture, is ignored.
    if (it == m_dlg.m_buttons.end()) return;
    CxSkinButton& button = *it->second;
    bool bClick = false;
    switch (input) {
      case ui::ButtonInput::Enter:
        button.OnMouseMove(true);
        break;
      case ui::ButtonInput::Leave:
        button.OnMouseLeave();
        break;
      case ui::ButtonInput::Down:
        button.OnLButtonDown();
        break;
      case ui::ButtonInput::Up:
        // A release counts as a click only when the button reports it, given whether the pointer
        // is still over it.
        bClick = button.OnLButtonUp(bOver);
        break;
    }
    m_dlg.RedrawButton(nId);
    // The face is repainted before the command is sent. The command's high word is zero, as
    // BN_CLICKED is.
    if (bClick) m_dlg.SendMessage(WM_COMMAND, static_cast<WPARAM>(nId), 0);
  }
  void OnControlNotify(int nId, ui::ControlNotify notify) override
  {
    switch (notify) {
      case ui::ControlNotify::Clicked:
        m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), 0);
        break;
      case ui::ControlNotify::SelectionChanged:
        m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(nId, CBN_SELCHANGE), 0);
        break;
      case ui::ControlNotify::PositionChanged:
        m_dlg.SendMessage(WM_HSCROLL, SB_THUMBPOSITION, static_cast<LPARAM>(nId));
        break;
    }
  }

 private:
  CDialog& m_dlg;
};

CDialog::CDialog(UINT nIDTemplate, const Template& tmpl, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate),
      m_template(tmpl),
      m_pClassicEvents(std::make_unique<Events>(*this)),
      m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog()
{
  if (m_hWnd) DestroyWindow();
}

void CDialog::ReleaseChildren()
{
  m_pHtmlView.reset();
  m_pContent.reset();
}

BOOL CDialog::CreateDialogWindow(CWnd* pParentWnd)
{
  ui::WindowParams params;
  params.cx = DialogUnitsX(m_template.cx);
  params.cy = DialogUnitsY(m_template.cy);
  params.strTitle = m_template.strCaption;
  params.bCaption = true;
  if (m_template.background) {
    const COLORREF c = *m_template.background;
    // COLORREF 0x00BBGGRR is swapped to 0xRRGGBB: 0x00112233 gives 0x332211. Without a background
    // the platform default stays.
    params.backgroundRgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  }
  if (!CreateEx(params, pParentWnd)) return FALSE;
  return TRUE;
}

CDialogRun::Steps CDialog::RunSteps()
{
  // CDialogRun creates the window for the chosen owner, then calls OnInitDialog. That call's
  // return value is ignored.
  return {[this](CWnd* pOwner) { return CreateDialogWindow(pOwner); }, [this] { OnInitDialog(); }};
}

INT_PTR CDialog::DoModal()
{
  return m_run.DoModal(*this, m_pAlive, m_pParentWnd, RunSteps());
}

BOOL CDialog::ShowBox(std::function<void(int)> fnEnded)
{
  return m_run.ShowBox(*this, m_pAlive, m_pParentWnd, RunSteps(), std::move(fnEnded));
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
  // A zero id or null parent keeps the value given at construction. The window itself is always
  // built from m_template.
  if (nIDTemplate) m_nIDTemplate = nIDTemplate;
  if (pParentWnd) m_pParentWnd = pParentWnd;
  return m_run.Create(m_pParentWnd, RunSteps());
}

void CDialog::EndDialog(int nResult)
{
  m_run.End(*this, nResult);
}

BOOL CDialog::OnInitDialog()
{
  return TRUE;
}

bool CDialog::AddPicture(int nId, int x, int y, int cx, int cy)
{
  // Before the window exists no content can be made, so every Add call returns false.
  if (!m_pContent && GetNativeWindow())
    m_pContent = ui::Platform().CreateClassicContent(*GetNativeWindow(), m_pClassicEvents.get());
  return m_pContent && m_pContent->AddPicture(nId, DialogUnitsRect(x, y, cx, cy));
}

uint64_t CDialog::GetPictureWindowId(int nId) const
{
  return m_pContent ? m_pContent->PictureWindowId(nId) : 0;
}

bool CDialog::AddSkinButton(int nId, CxSkinButton& button, int x, int y, int cx, int cy)
{
  if (!m_pContent && GetNativeWindow())
    m_pContent = ui::Platform().CreateClassicContent(*GetNativeWindow(), m_pClassicEvents.get());
  const RECT rc = DialogUnitsRect(x, y, cx, cy);
  if (!m_pContent || !m_pContent->AddImageButton(nId, rc)) return false;
  // Only the pointer is kept, so the button must outlive the dialog's use of it. Its rectangle in
  // pixels is stored for later repaints.
  m_buttons[nId] = &button;
  m_buttonRects[nId] = rc;
  RedrawButton(nId);
  return true;
}

bool CDialog::AddControl(int nId, ui::ControlKind kind, int x, int y, int cx, int cy, const std::string& strText)
{
  if (!m_pContent && GetNativeWindow())
    m_pContent = ui::Platform().CreateClassicContent(*GetNativeWindow(), m_pClassicEvents.get());
  return m_pContent && m_pContent->AddControl(nId, kind, DialogUnitsRect(x, y, cx, cy), strText);
}

bool CDialog::AddPaintedPicture(int nId, int x, int y, int cx, int cy)
{
  if (!m_pContent && GetNativeWindow())
    m_pContent = ui::Platform().CreateClassicContent(*GetNativeWindow(), m_pClassicEvents.get());
  // Uses an image-button area without registering a CxSkinButton, so the program paints it and its
  // input is dropped.
  return m_pContent && m_pContent->AddImageButton(nId, DialogUnitsRect(x, y, cx, cy));
}

void CDialog::RedrawButton(int nId)
{
  const auto it = m_buttons.find(nId);
  if (!m_pContent || it == m_buttons.end()) return;
  const RECT& rc = m_buttonRects[nId];
  // The face is rendered at the stored pixel size of the button's rectangle.
  m_pContent->SetButtonFace(nId, it->second->Render(rc.right - rc.left, rc.bottom - rc.top));
}

void CDialog::ShowControl(int nId, bool bShow)
{
  if (m_pContent) m_pContent->ShowControl(nId, bShow);
}

bool CDialog::IsControlVisible(int nId) const
{
  return m_pContent && m_pContent->IsControlVisible(nId);
}

ui::IHtmlView* CDialog::CreateHtmlView(ui::IHtmlEvents* pEvents, bool bAllowRemotePages)
{
  if (!GetNativeWindow()) return nullptr;
  // Replaces any earlier view. The returned pointer stays owned by the dialog.
  m_pHtmlView = ui::Platform().CreateHtmlView(*GetNativeWindow(), pEvents);
  if (m_pHtmlView) m_pHtmlView->AllowRemotePages(bAllowRemotePages);
  return m_pHtmlView.get();
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == static_cast<WPARAM>(VK_ESCAPE)) {
    SendMessage(WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }
  return CWnd::PreTranslateMessage(pMsg);
}

LRESULT CDialog::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
  // the close box is Cancel
  if (nMsg == WM_CLOSE) {
    SendMessage(WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  // Every other message goes through the run. A WM_COMMAND is handled with this dialog marked as
  // the input window, and after WM_DESTROY a box that is still running ends as a cancel.
  return m_run.WindowMessage(*this, nMsg, [&] { return CWnd::WindowProc(nMsg, wParam, lParam); });
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM)
{
  // Only the low word is read, so any notification code carrying IDOK or IDCANCEL ends the dialog.
  // Other ids return FALSE.
  switch (static_cast<int>(wParam & 0xFFFF)) {
    case IDOK:
      OnOK();
      return TRUE;
    case IDCANCEL:
      OnCancel();
      return TRUE;
    default:
      return FALSE;
  }
}
