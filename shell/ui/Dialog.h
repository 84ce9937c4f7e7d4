// CDialog: a classic dialog, as MFC's CDialog is to the system's code: a captioned window of a
// given size in dialog units, painted in one colour, with picture areas (their X windows for
// video), image buttons painted by CxSkinButton, or an HTML view; modal (DoModal) or modeless
// (Create). Escape is IDCANCEL; a button click is WM_COMMAND with the button's id.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ClassicDialog.h"
#include "platform/ui/HtmlView.h"
#include "shell/ui/DialogRun.h"
#include "shell/ui/SkinButton.h"
#include "shell/ui/Wnd.h"

// Dialog units of the dialog font to pixels: x * 6 / 4, y * 13 / 8.
inline int DialogUnitsX(int x)
{
  return x * 6 / 4;
}
inline int DialogUnitsY(int y)
{
  return y * 13 / 8;
}
RECT DialogUnitsRect(int x, int y, int cx, int cy);

class CDialog : public CWnd {
 public:
  // The template's size in dialog units, its caption and its background colour (0x00BBGGRR).
  struct Template {
    int cx = 186;
    int cy = 90;
    std::string strCaption;
    std::optional<COLORREF> background;
  };
  CDialog(UINT nIDTemplate, const Template& tmpl, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  virtual INT_PTR DoModal();
  // Shown without a nested loop: fnEnded gets the result once it ended (see CDialogRun::ShowBox).
  BOOL ShowBox(std::function<void(int nResult)> fnEnded);
  // The dialog belongs to a call: it ends as a cancel when that call ends. Set before it runs.
  void BindToCall(int nSessionId) { m_run.BindToCall(nSessionId); }
  virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  virtual void EndDialog(int nResult);
  virtual BOOL OnInitDialog();
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

  // Controls, placed in dialog units.
  bool AddPicture(int nId, int x, int y, int cx, int cy);
  uint64_t GetPictureWindowId(int nId) const;
  bool AddSkinButton(int nId, CxSkinButton& button, int x, int y, int cx, int cy);
  void ShowControl(int nId, bool bShow);
  bool IsControlVisible(int nId) const;
  // A standard control, placed in dialog units; its notifications come as WM_COMMAND (id in
  // the low word, BN_CLICKED or CBN_SELCHANGE in the high word) and, for sliders, WM_HSCROLL
  // (SB_THUMBPOSITION, lParam the id).
  bool AddControl(int nId, platform::ui::ControlKind kind, int x, int y, int cx, int cy, const std::string& strText);
  // A picture that the program paints (a level meter), placed in dialog units; its size in pixels.
  bool AddPaintedPicture(int nId, int x, int y, int cx, int cy);
  // The standard controls and painted pictures of the dialog (null before its window exists).
  platform::ui::IClassicContent* Content() const { return m_pContent.get(); }
  // Repaints a button's face after its skin or state changed.
  void RedrawButton(int nId);
  // An HTML view filling the dialog; remote pages only when allowed.
  platform::ui::IHtmlView* CreateHtmlView(platform::ui::IHtmlEvents* pEvents, bool bAllowRemotePages);

  BOOL PreTranslateMessage(MSG* pMsg) override;
  LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

  UINT m_nIDTemplate;
  Template m_template;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void ReleaseChildren() override;
  bool IsModalRun() const { return m_run.IsModal(); }
  void SetOnePerKind(bool bOne) { m_run.SetOnePerKind(bOne); }

 private:
  class Events;
  BOOL CreateDialogWindow(CWnd* pParentWnd);
  CDialogRun::Steps RunSteps();

  std::unique_ptr<Events> m_pClassicEvents;
  std::unique_ptr<platform::ui::IClassicContent> m_pContent;
  std::unique_ptr<platform::ui::IHtmlView> m_pHtmlView;
  std::map<int, CxSkinButton*> m_buttons;
  std::map<int, RECT> m_buttonRects;
  CWnd* m_pParentWnd = nullptr;
  CDialogRun m_run;
};
