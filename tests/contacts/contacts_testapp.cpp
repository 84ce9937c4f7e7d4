// A small program for the end-to-end tests of the phone book: a plain parent window standing in
// for the main window (registered, no calls; dialling is only traced) and the phone book over it.
//
//   velorin_contacts_testapp [--webdriver] [--scenario=phonebook|add|addwhileopen|calllog] [--add=NUMBER,KIND]
//
// addwhileopen: the phone book, and over it the add command's editor on NUMBER.
// calllog: two calls with 1001 (the second from 1001 named "A;<b>") and the condensed call log
// shown beside the window.
//
// Trace in $VELORIN_HOME/dialer.txt, the phone book in $VELORIN_HOME, registry in $VELORIN_CONFIG.
#include <cstdio>
#include <cstring>
#include <string>

#include "contacts/CallHistory.h"
#include "contacts/CallHistoryCondensed.h"
#include "contacts/ContactsHost.h"
#include "contacts/PhoneBook.h"
#include "platform/ui/Loop.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"
#include "shell/ui/UiInit.h"

namespace {

constexpr UINT WM_TESTAPP_RUN = WM_APP + 1;
constexpr UINT WM_TESTAPP_ADD = WM_APP + 2;
bool g_bQuit = false;

class CTestMain : public CWnd, public CContactsHost {
 public:
  std::string m_strScenario = "phonebook";
  std::string m_strAddress;
  int m_nKind = 0;

  CWnd* GetHostWnd() override { return this; }
  bool IsHostRegistered() const override { return true; }
  int GetActiveCallCount() const override { return 0; }
  int MakeCall(int nCallType, const std::string& strNumber, bool bShowNumber) override
  {
    DialerTrace("TESTAPP MakeCall(%d,%s,%d)\r\n", nCallType, strNumber, bShowNumber ? 1 : 0);
    return 0;
  }
  void SetMemberCall(bool bOn) override { DialerTrace("TESTAPP member call %d\r\n", bOn ? 1 : 0); }
  void DockBesideCallHistory(int x, int y) override { DialerTrace("TESTAPP dock %d,%d\r\n", x, y); }
  bool ShowMessageBox(int nIcon, const std::string& strText, const std::string& strOK,
                      const std::string& strCancel) override
  {
    CMsgBox box;
    box.m_nIcon = nIcon;
    box.m_strText = strText;
    box.m_strOKText = strOK;
    box.m_bShowOK = true;
    box.m_strCancelText = strCancel;
    box.m_bShowCancel = !strCancel.empty();
    box.DoModal();
    return box.m_bOK;
  }

 protected:
  LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override
  {
    if (nMsg == WM_TESTAPP_ADD) {
      CPhoneBook adder(this);
      adder.AddPhoneEntry(m_strAddress, m_nKind);
      DialerTrace("TESTAPP add ended\r\n");
      return 0;
    }
    if (nMsg == WM_TESTAPP_RUN) {
      if (m_strScenario == "calllog") {
        StartCallLog();
        return 0;
      }
      if (m_strScenario == "add") {
        CPhoneBook book(this);
        book.AddPhoneEntry(m_strAddress, m_nKind);
      } else {
        CPhoneBook book(this);
        // the add command runs from the book's modal loop
        if (m_strScenario == "addwhileopen") PostMessage(WM_TESTAPP_ADD);
        const INT_PTR nResult = book.DoModal();
        DialerTrace("TESTAPP phone book ended %d\r\n", static_cast<int>(nResult));
      }
      g_bQuit = true;
      return 0;
    }
    return CWnd::WindowProc(nMsg, wParam, lParam);
  }
  void OnClose() override { g_bQuit = true; }

 private:
  void StartCallLog()
  {
    m_pFull = std::make_unique<CCallHistory>(this);
    if (m_pFull->GetCount() == 0) {
      auto pOut = std::make_unique<CCallDataEntry>();
      pOut->m_strNumber = "1001";
      pOut->m_bConnected = true;
      pOut->m_strDate = "2009年07月03日";
      pOut->m_strTime = "02:15:07 PM";
      pOut->m_strDuration = "00:00:12";
      m_pFull->AddEntry(std::move(pOut));
      auto pIn = std::make_unique<CCallDataEntry>();
      pIn->m_strNumber = "sip:1001@127.0.0.1";
      pIn->m_strCallerId = "A;<b>";
      pIn->m_bOutgoing = false;
      pIn->m_strStatus = "未接";
      m_pFull->AddEntry(std::move(pIn));
    }
    m_pStrip = std::make_unique<CCallHistoryCondensed>(this, m_pFull.get());
    m_pStrip->ToggleView();
  }

  std::unique_ptr<CCallHistory> m_pFull;
  std::unique_ptr<CCallHistoryCondensed> m_pStrip;
};

}  // namespace

int main(int argc, char** argv)
{
  CTestMain main;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--scenario=", 11) == 0) main.m_strScenario = argv[i] + 11;
    if (std::strncmp(argv[i], "--add=", 6) == 0) {
      const std::string strArg = argv[i] + 6;
      const size_t comma = strArg.rfind(',');
      main.m_strAddress = strArg.substr(0, comma);
      if (comma != std::string::npos) main.m_nKind = std::atoi(strArg.c_str() + comma + 1);
    }
  }
  InitAppDir();
  SetDialerLogging(1, 9);
  OpenDialerLog();
  if (!InitUi(&argc, &argv)) {
    std::fprintf(stderr, "velorin_contacts_testapp: no display\n");
    return 2;
  }
  platform::ui::WindowParams params;
  // away from the screen's corner: dialogs open centred on it
  params.x = 300;
  params.y = 250;
  params.cx = 200;
  params.cy = 120;
  params.bCentre = false;
  params.strTitle = "Velorin contacts test";
  params.backgroundRgb = 0x808080;
  if (!main.CreateEx(params, nullptr)) return 3;
  AfxSetMainWnd(&main);
  main.ShowWindow(SW_SHOW);
  main.PostMessage(WM_TESTAPP_RUN);
  platform::ui::Loop().RunUntil([] { return g_bQuit; });
  DialerTrace("TESTAPP end\r\n");
  CloseDialerLog();
  return 0;
}
