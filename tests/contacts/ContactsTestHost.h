// A main window as the call-log views and the phone book see it: what they asked for is recorded,
// message boxes answer as the test says.
#pragma once

#include <string>
#include <vector>

#include "contacts/ContactsHost.h"

struct MessageBoxShown {
  int nIcon;
  std::string strText, strOK, strCancel;
};

struct MakeCallRequest {
  int nCallType;
  std::string strNumber;
  bool bShowNumber;
  // The defaulted comparison lets a test compare a whole m_calls vector with EXPECT_EQ.
  bool operator==(const MakeCallRequest&) const = default;
};

// Records each request in public members for the test to read and answers from fields the test
// sets; nothing is passed on to a window.
class FakeContactsHost : public CContactsHost {
 public:
  CWnd* GetHostWnd() override { return m_pWnd; }
  bool IsHostRegistered() const override { return m_bRegistered; }
  int GetActiveCallCount() const override { return m_nCalls; }
  int MakeCall(int nCallType, const std::string& strNumber, bool bShowNumber) override
  {
    m_calls.push_back({nCallType, strNumber, bShowNumber});
    // Always reports 0, whatever the request.
    return 0;
  }
  void SetMemberCall(bool bOn) override { m_memberCall.push_back(bOn); }
  void DockBesideCallHistory(int x, int y) override { m_docks.push_back({x, y}); }
  bool ShowMessageBox(int nIcon, const std::string& strText, const std::string& strOK,
                      const std::string& strCancel) override
  {
    m_boxes.push_back({nIcon, strText, strOK, strCancel});
    // m_bAnswerOK decides whether the box counts as confirmed; it is true by default.
    return m_bAnswerOK;
  }

  // No host window unless a test sets one.
  CWnd* m_pWnd = nullptr;
  bool m_bRegistered = true;
  int m_nCalls = 0;
  bool m_bAnswerOK = true;
  std::vector<MakeCallRequest> m_calls;
  std::vector<bool> m_memberCall;
  std::vector<std::pair<int, int>> m_docks;
  std::vector<MessageBoxShown> m_boxes;
};
