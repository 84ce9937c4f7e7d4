// CPropertySheet and CPropertyPage: a classic dialog of pages shown one at a time, as MFC's
// property sheet in wizard mode is to the system's code: Back, Next (or Finish) and Cancel at the
// bottom, each page's controls laid out by the page in its OnInitDialog, run when the page is
// first shown. A page's control ids are its own; the sheet keeps them apart.
#pragma once

#include <string>
#include <vector>

#include "shell/ui/Dialog.h"

class CPropertySheet;

inline constexpr int ID_WIZBACK = 0x3023;
inline constexpr int ID_WIZNEXT = 0x3024;
inline constexpr int ID_WIZFINISH = 0x3025;
inline constexpr int IDHELP = 9;
inline constexpr DWORD PSWIZB_BACK = 0x1;
inline constexpr DWORD PSWIZB_NEXT = 0x2;
inline constexpr DWORD PSWIZB_FINISH = 0x4;
inline constexpr DWORD PSP_HASHELP = 0x20;
inline constexpr DWORD PSH_HASHELP = 0x200;

class CPropertyPage {
 public:
  explicit CPropertyPage(UINT nIDTemplate = 0);
  virtual ~CPropertyPage();
  CPropertyPage(const CPropertyPage&) = delete;
  CPropertyPage& operator=(const CPropertyPage&) = delete;

  virtual BOOL OnInitDialog() { return TRUE; }
  virtual BOOL OnSetActive() { return TRUE; }
  virtual LRESULT OnWizardBack() { return 0; }
  virtual LRESULT OnWizardNext() { return 0; }
  virtual BOOL OnWizardFinish() { return TRUE; }
  virtual void OnCancel() {}
  // A control of the page was used (id in the low word, notification in the high word).
  virtual BOOL OnCommand(WPARAM, LPARAM) { return FALSE; }
  virtual void OnHScroll(int /*nId*/) {}
  virtual void OnTimer(UINT_PTR /*nIDEvent*/) {}
  // The page's title (the sheet shows it above the page).
  virtual std::string GetTitle() const { return m_strTitle; }

  CPropertySheet* GetSheet() const { return m_pSheet; }
  bool IsCreated() const { return m_bCreated; }

  // Controls in the page's dialog units (below the sheet's title line).
  bool AddControl(int nId, platform::ui::ControlKind kind, int x, int y, int cx, int cy, const std::string& strText);
  bool AddPaintedPicture(int nId, int x, int y, int cx, int cy);
  platform::ui::IClassicContent* Content() const;
  // The sheet's id of one of the page's controls.
  int SheetId(int nId) const;
  void SetDlgItemText(int nId, const std::string& strText);
  std::string GetDlgItemText(int nId) const;
  void CheckDlgButton(int nId, bool bChecked);
  bool IsDlgButtonChecked(int nId) const;
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
  void KillTimer(UINT_PTR nIDEvent);

  UINT m_nIDTemplate;
  DWORD m_dwFlags = PSP_HASHELP;
  std::string m_strTitle;

 private:
  friend class CPropertySheet;
  CPropertySheet* m_pSheet = nullptr;
  int m_nIndex = -1;
  bool m_bCreated = false;
  std::vector<int> m_controls;  // sheet ids
};

class CPropertySheet : public CDialog {
 public:
  CPropertySheet(const std::string& strCaption, CWnd* pParentWnd = nullptr);
  ~CPropertySheet() override;

  void AddPage(CPropertyPage* pPage);
  void SetWizardMode() { m_bWizard = true; }
  void SetWizardButtons(DWORD dwFlags);
  void SetButtonText(int nButtonId, const std::string& strText);
  // Runs the sheet; ID_WIZFINISH after Finish, IDCANCEL after Cancel.
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  int GetActiveIndex() const { return m_nActive; }
  CPropertyPage* GetActivePage() const;
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  bool SetActivePage(int nIndex);

  LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

  DWORD m_dwFlags = PSH_HASHELP;

  // The sheet's layout in dialog units.
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 190;
  static constexpr int kPageTop = 22;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR nIDEvent) override;

 private:
  friend class CPropertyPage;
  static constexpr int kIdsPerPage = 10000;
  static constexpr int kTitleId = 0x3100;
  void Press(int nButtonId);
  std::vector<CPropertyPage*> m_pages;
  int m_nActive = -1;
  bool m_bWizard = false;
  DWORD m_dwWizardButtons = PSWIZB_NEXT;
  std::vector<std::pair<UINT_PTR, int>> m_timers;  // sheet timer id, page index
};
