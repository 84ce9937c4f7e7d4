// The main window of the application's tests on the one main-window fixture, with its
// page-dependent start-up left out and the other parts' handlers recorded.
#pragma once

#include <string>
#include <vector>

#include "tests/mainwindow/MainWindowFixture.h"

// One handled event as the test dialog recorded it. The defaulted equality lets a test compare a
// whole vector of expected events.
struct CSeenEvent {
  int nHandler;  // 1 registration, 2 session, 3 re-INVITE, 4 refer
  int nType;
  int nState;
  int nSessionId;
  // The fake loop's modal depth when the handler ran, or 0 when no loop is attached.
  int nModalDepth;
  bool operator==(const CSeenEvent&) const = default;
};

class CTestHtmlDlg : public CTestMainWindow {
 public:
  // The qualified call goes straight to CRegionDHtmlDialog's implementation, so no override
  // between it and this class runs.
  BOOL OnInitDialog() override { return CRegionDHtmlDialog::OnInitDialog(); }
  void OnRegistrationStateChangeEvent(CResipEvent* p) override { Seen(1, p); }
  void OnSessionStateChangeEvent(CResipEvent* p) override { Seen(2, p); }
  void OnReInviteEvent(CResipEvent* p) override { Seen(3, p); }
  void OnSessionReferredEvent(CResipEvent* p) override { Seen(4, p); }
  int ReLogin() override
  {
    // Records the account global at the moment of each re-login, then returns 0.
    m_reLogins.push_back(g_strUserAccount);
    return 0;
  }
  void BringToFront() override { ++m_nFronts; }

  std::vector<CSeenEvent> m_seen;
  std::vector<std::string> m_reLogins;
  int m_nFronts = 0;
  platform::ui::FakeLoop* m_pLoop = nullptr;

 private:
  void Seen(int nHandler, CResipEvent* p)
  {
    m_seen.push_back({nHandler, p->m_nType, p->m_nSessionState, p->m_nSessionId, m_pLoop ? m_pLoop->ModalDepth() : 0});
  }
};

class MainWindowTest : public MainWindowFixtureT<CTestHtmlDlg> {
 protected:
  void SetUp() override
  {
    MainWindowFixtureT<CTestHtmlDlg>::SetUp();
    m_pDlg = std::make_unique<CTestHtmlDlg>();
    m_pDlg->m_pLoop = &ui.loop;
    // The window is created before the callback is pointed at its handle. Pending loop work then
    // runs, so start-up posts are done before each test body.
    ASSERT_TRUE(m_pDlg->Create(134, nullptr));
    m_pDlg->m_ResipCallback.SetWindow(m_pDlg->GetSafeHwnd());
    ui.loop.RunPending();
  }
  // The static_cast is unchecked: it relies on the native window being a FakeWindow.
  platform::ui::FakeWindow& Native() { return static_cast<platform::ui::FakeWindow&>(*m_pDlg->GetNativeWindow()); }
};
