// CHoldHistory: the held-calls view docked left of the main window (template 525, page 571, skin
// 573). It lists the calls on hold with how long each has waited, refreshed every second, and
// takes one back or joins it to the local conference. It owns its entries.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "shell/dialogs/HoldDataEntry.h"
#include "shell/ui/DHtmlDlgRgn.h"
#include "shell/ui/DockedPanel.h"

// What the view asks of the main window.
class CHoldHistoryHost {
 public:
  virtual int HeldViewCurrentSessionId() const = 0;
  virtual bool HeldViewCallAnswered() const = 0;
  // 0 joined (or refused with a message), 1 failed.
  virtual int HeldViewAddToConference(CHoldDataEntry* pEntry) = 0;
  virtual bool HeldViewHoldCall(int nSessionId) = 0;
  virtual bool HeldViewUnHoldCall(int nSessionId) = 0;
  virtual int64_t HeldViewNow() const = 0;
  virtual void HeldViewMoved(CWnd* pWnd, int x, int y) = 0;

 protected:
  ~CHoldHistoryHost() = default;
};

inline constexpr int HOLDLOG_MAX_ENTRIES = 2;

// Set by the view when the current call must be held before a held call is taken back.
extern bool g_bPendingUnhold;
extern int g_nPendingUnholdSessionId;

class CHoldHistory : public CDHtmlDlgRgn, public CDockedPanel {
 public:
  enum { IDD = 525, IDR_HTML = 571, IDR_SKIN = 573 };
  using Entries = std::list<std::unique_ptr<CHoldDataEntry>>;

  CHoldHistory(CHoldHistoryHost* pMain, CWnd* pParent);
  ~CHoldHistory();

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;

  // Adds a held call; the oldest ones go when the list is full (they are returned, to be hung up).
  Entries AddEntry(std::unique_ptr<CHoldDataEntry> pEntry, bool bRefresh);
  // Takes the entry of that session out of the list; null when absent.
  std::unique_ptr<CHoldDataEntry> RemoveEntry(int nSessionId);
  std::unique_ptr<CHoldDataEntry> RemoveSelected();
  CHoldDataEntry* FindEntry(int nSessionId);
  CHoldDataEntry* Selected();
  int GetCount() const { return static_cast<int>(m_entries.size()); }
  const Entries& GetEntries() const { return m_entries; }
  void DeleteAllEntries();
  void Close();
  bool SelectData(int nId);
  // The table of the page element "area_data_div".
  std::string TableHtml() const;
  void RefreshTable();
  void OnHoldTimer();

  HRESULT OnButtonUnHold(IHTMLElement* pElement = nullptr);
  HRESULT OnButtonConference(IHTMLElement* pElement = nullptr);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);
  HRESULT OnHtmlDblClick(IHTMLElement* pElement);

  // CDockedPanel
  bool HasPanelWindow() const override { return GetSafeHwnd() != nullptr; }
  bool IsPanelShown() const override;
  void ShowPanel() override;
  void HidePanel() override;
  void FollowMainWindow(int x, int y) override;

  int m_nMaxEntries = HOLDLOG_MAX_ENTRIES;
  bool m_bAscending = false;
  UINT_PTR m_nHoldTimer = 0;

  DECLARE_DHTML_EVENT_MAP()

 protected:
  void OnMove(int x, int y) override;
  // A close from outside (the window manager) hides the view: the held calls stay listed.
  void OnClose() override;

 private:
  void StartHoldTimer();
  void StopHoldTimer();
  void CloseWindow();
  bool AskConference();
  void ShowMessage(int nStringId, int nIcon);
  // Holds the current call and takes the held one back once that hold is done.
  void SwitchCalls(int nCurrent, int nHeld);

  static constexpr DWORD kDoubleClickMs = 500;

  CHoldHistoryHost* m_pMainDlg;
  Entries m_entries;
  int m_nSelectedId = 0;        // serial number of the selected entry, 0 for none
  std::string m_strShownTable;  // the table the page shows
  DWORD m_nLastPress = 0;       // when a mouse button last went down on the page
  bool m_bPressed = false;
};

inline constexpr UINT_PTR IDT_HOLD_TIMER = 120;
