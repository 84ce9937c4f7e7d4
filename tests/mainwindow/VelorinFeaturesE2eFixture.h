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
  // Whether the panel's button is disabled (as JSON: "true" or "false").
  std::string Disabled(const std::string& strButton)
  {
    return m_pDriver->Execute("return document.getElementById(arguments[0]).disabled;", {strButton}).value_or("");
  }

  CBaresip m_baresip;
};

}  // namespace velorin_e2e
