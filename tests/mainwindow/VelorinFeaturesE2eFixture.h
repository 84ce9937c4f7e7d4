// The call features of the program under Xvfb, run from the features panel docked under the main
// window: the fixture shared by the end-to-end tests of call features, with a sipdrive as 1001 and
// baresip as 1002 (each with a tone of its own) through the demo registrar; numbers are typed into
// the dialogs on the real keyboard.
#pragma once

#include <algorithm>

#include "VelorinCallsE2eFixture.h"

namespace velorin_e2e {

inline constexpr double kBaresipTone = 800;

// The demo accounts with each change made to the first account that has it (1000's).
inline std::string AccountsWith(int nSipPort, const std::vector<std::pair<std::string, std::string>>& changes)
{
  std::string s = DemoAccounts(nSipPort);
  for (const auto& [strFrom, strTo] : changes) {
    const size_t n = s.find(strFrom);
    if (n == std::string::npos) return std::string();
    s.replace(n, strFrom.size(), strTo);
  }
  return s;
}

class VelorinFeaturesE2eTest : public VelorinCallsE2eTest {
 protected:
  void SetUp() override
  {
    VelorinCallsE2eTest::SetUp();
    if (HasFatalFailure()) return;
    siptest::WriteTone(m_dir / "baresip-mic.wav", kBaresipTone, 60);
    ASSERT_TRUE(m_baresip.Start("1002", m_registrar.Port(), m_dir / "baresip-mic.wav", true));
    ASSERT_TRUE(WaitFor([&] { return Registers("1002", false) >= 1; })) << m_baresip.Output() << m_registrar.Text();
  }
  void TearDown() override
  {
    if (HasFailure()) std::cerr << "baresip:\n" << m_baresip.Output() << "\n";
    m_baresip.Stop();
    VelorinCallsE2eTest::TearDown();
  }

  // The program calls the number typed on the keyboard; sipdrive (1001) answers. Its session.
  std::string CallSipdrive()
  {
    TypeOnKeyboard("1001");
    m_pScreen->TypeKey("Return");
    auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
    EXPECT_TRUE(incoming) << m_pPeer->Output() << Trace();
    if (!incoming) return std::string();
    const std::string strSession = (*incoming)[1];
    m_pPeer->Send("accept " + strSession + " " + std::to_string(siptest::EvenFreePort()));
    EXPECT_TRUE(InCall("1001")) << Text("#status") << Trace();
    return strSession;
  }
  // A panel button that opens a dialog: pressed, and the dialog's window (the one new window) is
  // found without touching the panel's page, which waits in the press until the dialog closes.
  std::string OpenDialogFromPanel(const std::string& strPanel, const std::string& strButton)
  {
    const auto before = m_pDriver->WindowHandles();
    EXPECT_TRUE(m_pDriver->SwitchToWindow(strPanel));
    EXPECT_TRUE(ClickSoon(Id(strButton))) << m_pDriver->LastError();
    std::string strDialog;
    EXPECT_TRUE(WaitFor([&] {
      for (const auto& h : m_pDriver->WindowHandles())
        if (std::find(before.begin(), before.end(), h) == before.end()) strDialog = h;
      return !strDialog.empty();
    })) << Trace();
    if (!strDialog.empty()) {
      EXPECT_TRUE(m_pDriver->SwitchToWindow(strDialog));
    }
    return strDialog;
  }
  // A press of the real mouse on an element of the window the driver looks at, once it is there to
  // be pressed.
  bool PressOnScreen(const std::string& strCss) { return ClickSettled(strCss); }
  // The dialog the driver looks at: the number typed into its field on the real keyboard.
  void TypeIntoField(const std::string& strField, const std::string& strNumber)
  {
    // loaded: the field is there
    ASSERT_TRUE(WaitFor([&] {
      return m_pDriver->Execute("return document.getElementById(arguments[0]) ? 1 : 0;", {strField}).value_or("") ==
             "1";
    })) << m_pDriver->LastError();
    e2e::SleepMs(300);  // its initial focus
    ASSERT_TRUE(PressOnScreen(Id(strField)));
    e2e::SleepMs(300);
    TypeOnKeyboard(strNumber);
    EXPECT_TRUE(WaitFor([&] { return ElementValue(Id(strField)) == strNumber; }, 5000)) << ElementValue(Id(strField));
  }
  // The dialog the driver looks at closed with its OK button; the driver goes back to the main page.
  void PressOk(const std::string& strMain, const std::string& strDialog)
  {
    ASSERT_TRUE(PressOnScreen(Id("ok")));
    EXPECT_TRUE(WaitFor([&] {
      const auto handles = m_pDriver->WindowHandles();
      return std::find(handles.begin(), handles.end(), strDialog) == handles.end();
    })) << Trace();
    m_pDriver->SwitchToWindow(strMain);
    m_pScreen->MoveMouse(m_rcMain.left + 125, m_rcMain.top + 90);
  }
  // The three-way call from the panel: 1001 (sipdrive, answered before) waits in the held-calls view
  // while 1002 (baresip) answers. The view's window, which the driver looks at; empty when it failed.
  std::string ThreeWayCallTo1002(const std::string& strMain, const std::string& strPanel)
  {
    const std::string strDialog = OpenDialogFromPanel(strPanel, "3waycall");
    if (strDialog.empty()) return {};
    EXPECT_NE(m_pDriver->Url().value_or("").find("619.html"), std::string::npos) << m_pDriver->Url().value_or("");
    TypeIntoField("3_way_call_number", "1002");
    if (HasFatalFailure()) return {};
    PressOk(strMain, strDialog);
    if (HasFatalFailure()) return {};
    const bool bInCall = InCall("1002");
    EXPECT_TRUE(bInCall) << Text("#status") << Trace() << m_baresip.Output();
    std::vector<std::string> views;
    const bool bView = bInCall && WaitFor([&] { return !(views = WindowsWith(strMain, "571.html")).empty(); });
    EXPECT_TRUE(bView) << Trace();
    if (!bView || !m_pDriver->SwitchToWindow(views[0])) return {};
    std::string strEntry;
    const bool bEntry = WaitFor(
        [&] {
          auto r = m_pDriver->Execute("var e = document.querySelector('[id^=chi_]'); return e ? e.value : null;", {});
          return (strEntry = r.value_or("")) == "\"1001\"";  // as JSON
        },
        5000);
    EXPECT_TRUE(bEntry) << strEntry;
    return bEntry ? views[0] : std::string();
  }
  // The held call of the held-calls view (which the driver looks at) selected and joined with 会议;
  // the driver goes back to the main window.
  bool JoinHeldCall(const std::string& strMain)
  {
    const bool bJoined = m_pDriver->Execute(
                             "var e = document.querySelector('[id^=chi_]'); "
                             "e.dispatchEvent(new MouseEvent('mousedown', {bubbles: true})); return 1;",
                             {}) &&
                         ClickSoon(Id("conference"));
    EXPECT_TRUE(bJoined) << m_pDriver->LastError();
    m_pDriver->SwitchToWindow(strMain);
    return bJoined;
  }
  // Whether the panel's button is disabled (as JSON: "true" or "false").
  std::string Disabled(const std::string& strButton)
  {
    return m_pDriver->Execute("return document.getElementById(arguments[0]).disabled;", {strButton}).value_or("");
  }

  CBaresip m_baresip;
};

}  // namespace velorin_e2e
