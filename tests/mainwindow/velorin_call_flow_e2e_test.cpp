// The call flow of the program under Xvfb against peers it does not control, through the demo
// registrar: its own transfer of baresip (1002) to sipdrive (1001) ends its call as soon as baresip
// reports the answer, a caller the program forwards with 302 is sent through the registrar, a
// callee that keeps sending early media without a usable codec gets one message box, and switching
// to a held call with a real double click holds the current call on the wire first.
#include <unistd.h>

#include "VelorinFeaturesE2eFixture.h"

using namespace velorin_e2e;

namespace {

// The web processes the program (VELORIN_EXE) started, wherever they hang in the process tree.
size_t ProgramWebProcesses()
{
  std::error_code ec;
  const fs::path program = fs::canonical(VELORIN_EXE, ec);
  auto parentOf = [](const std::string& strPid) {
    std::ifstream in("/proc/" + strPid + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t n = line.rfind(')');
    if (n == std::string::npos) return std::string();
    std::istringstream rest(line.substr(n + 2));
    std::string strState, strParent;
    rest >> strState >> strParent;
    return strParent;
  };
  size_t nCount = 0;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string strPid = entry.path().filename().string();
    if (strPid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ReadFile(entry.path() / "comm").rfind("WebKitWebProces", 0) != 0) continue;
    for (std::string p = parentOf(strPid); !p.empty() && p != "0" && p != "1"; p = parentOf(p)) {
      std::error_code ecExe;
      if (fs::read_symlink("/proc/" + p + "/exe", ecExe) == program) {
        ++nCount;
        break;
      }
    }
  }
  return nCount;
}

class VelorinCallFlowE2eTest : public VelorinFeaturesE2eTest {
 protected:
  // Runs a sipp scenario of this folder against the registrar on the given port.
  bool RunSipp(e2e::Process& sipp, const std::string& strScenario, int nPort,
               const std::vector<std::string>& extra = {})
  {
    const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
    if (!pszSource) return false;
    std::vector<std::string> argv = {"sipp",
                                     "-sf",
                                     (fs::path(pszSource) / "tests/mainwindow" / strScenario).string(),
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(nPort),
                                     "-m",
                                     "1",
                                     "-nostdin",
                                     "-timeout",
                                     "60",
                                     "-timeout_error",
                                     "-trace_err",
                                     "-error_file",
                                     (m_dir / (strScenario + ".errors")).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("127.0.0.1:" + std::to_string(m_registrar.Port()));
    return sipp.Start(argv, {}, (m_dir / (strScenario + ".out")).string());
  }
  size_t Count(const std::string& strText, const std::string& strPart) const
  {
    size_t n = 0;
    for (size_t at = strText.find(strPart); at != std::string::npos; at = strText.find(strPart, at + 1)) ++n;
    return n;
  }
};

}  // namespace

TEST_F(VelorinCallFlowE2eTest, TheProgramsTransferEndsItsCallOnceBaresipReachedTheTarget)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  TypeOnKeyboard("1002");
  m_pScreen->TypeKey("Return");
  ASSERT_TRUE(InCall("1002")) << Text("#status") << Trace() << m_baresip.Output();
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());

  const std::string strDialog = OpenDialogFromPanel(strPanel, "call_transfer");
  ASSERT_FALSE(strDialog.empty());
  TypeIntoField("call_transfer_number", "1001");
  if (HasFatalFailure()) return;
  PressOk(strMain, strDialog);
  if (HasFatalFailure()) return;
  auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1002@.*", 0, std::chrono::seconds(20));
  ASSERT_TRUE(incoming) << m_pPeer->Output() << m_baresip.Output() << Trace();
  const std::string strSession = (*incoming)[1];
  const size_t nByes = Count(m_registrar.Text(), "REQ BYE ");
  m_pPeer->Send("accept " + strSession + " " + std::to_string(siptest::EvenFreePort()));
  ASSERT_TRUE(m_pPeer->WaitFor("OnNewParticipant " + strSession + " .*")) << m_pPeer->Output();

  // baresip reports the answer; the program leaves the call by itself: logged once, no call current
  EXPECT_TRUE(WaitForTrace("Disconnected answered call", 5000)) << Trace();
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; }, 5000)) << Trace();
  // the status line keeps the call's length, no longer counting
  const std::string strStatus = Text("#status");
  e2e::SleepMs(1500);
  EXPECT_EQ(Text("#status"), strStatus);
  EXPECT_NE(strStatus.find("1002 00:00:"), std::string::npos) << strStatus;
  EXPECT_GT(Count(m_registrar.Text(), "REQ BYE "), nByes) << m_registrar.Text();
  EXPECT_EQ(CallLog().size(), 1u) << ReadFile(m_dir / "home" / "call_log.db");
  // 1002 and 1001 talk on
  const fs::path peerSpeaker = m_peerDir.Path() / "peer-speaker.wav";
  EXPECT_TRUE(WaitFor([&] { return ToneSince(peerSpeaker, 0, kBaresipTone); })) << "1001 does not hear 1002";
  m_pPeer->Send("hangup " + strSession);
  EXPECT_TRUE(m_pPeer->WaitFor("GIPSSipVoice_HangUp 0 " + strSession)) << m_pPeer->Output();
}

TEST_F(VelorinCallFlowE2eTest, ACallerForwardedWith302IsSentThroughTheRegistrar)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());
  const std::string strDialog = OpenDialogFromPanel(strPanel, "call_forward");
  ASSERT_FALSE(strDialog.empty());
  TypeIntoField("call_forward_number", "1002");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PressOnScreen(Id("call_forward_unconditional_flag")));
  EXPECT_TRUE(WaitFor(
      [&] {
        return m_pDriver->Execute("return document.getElementById('call_forward_busy_flag').checked;", {})
                   .value_or("") == "true";
      },
      5000));
  PressOk(strMain, strDialog);
  if (HasFatalFailure()) return;

  // the caller goes where the 302's Contact says, port included: the registrar, which reaches 1002
  const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
  ASSERT_TRUE(pszSource);
  const size_t nFrom = m_baresip.Output().size();
  e2e::Process sipp;
  ASSERT_TRUE(
      sipp.Start({"sipp", "-sf", (fs::path(pszSource) / "tests/mainwindow/call_follows_302_contact.xml").string(), "-i",
                  "127.0.0.1", "-p", std::to_string(siptest::EvenFreePort()), "-m", "1", "-nostdin", "-timeout", "30",
                  "-timeout_error", "-trace_err", "-error_file", (m_dir / "sipp_errors.log").string(),
                  "127.0.0.1:" + std::to_string(m_registrar.Port())},
                 {}, (m_dir / "sipp.out").string()));
  EXPECT_EQ(sipp.Wait(40000), std::optional<int>(0))
      << ReadFile(m_dir / "sipp_errors.log") << ReadFile(m_dir / "sipp.out") << m_registrar.Text();
  EXPECT_NE(m_baresip.Output().find("Call established: sip:1001@", nFrom), std::string::npos) << m_baresip.Output();
}

TEST_F(VelorinCallFlowE2eTest, FiftyEarlyMediaWithoutACommonCodecLeaveOneMessageBox)
{
  // 1003 is a sipp: registered first, then answering on the same port
  const int nPort = siptest::EvenFreePort();
  e2e::Process reg;
  ASSERT_TRUE(RunSipp(reg, "register_1003.xml", nPort));
  ASSERT_EQ(reg.Wait(20000), std::optional<int>(0))
      << ReadFile(m_dir / "register_1003.xml.errors") << m_registrar.Text();
  e2e::Process callee;
  ASSERT_TRUE(RunSipp(callee, "early_media_without_codec.xml", nPort, {"-default_behaviors", "all,-abortunexp"}));
  StartRegistered();
  if (HasFatalFailure()) return;
  // the windows the start-up creates after the registration bring their web processes first
  size_t nWebProcesses = ProgramWebProcesses();
  for (int i = 0; i < 20; ++i) {
    e2e::SleepMs(500);
    const size_t nNow = ProgramWebProcesses();
    if (nNow == nWebProcesses && i >= 3) break;
    nWebProcesses = nNow;
  }
  TypeOnKeyboard("1003");
  m_pScreen->TypeKey("Return");

  EXPECT_TRUE(WaitForTrace("No matching codec found during early media")) << Trace();
  // the call is given up with CANCEL, and its end adds no box of its own
  EXPECT_TRUE(WaitFor([&] { return m_registrar.Text().find("REQ CANCEL ") != std::string::npos; }, 10000))
      << m_registrar.Text();
  EXPECT_EQ(callee.Wait(20000), std::optional<int>(0)) << ReadFile(m_dir / "early_media_without_codec.xml.errors");
  EXPECT_TRUE(WaitForTrace("Disconnected call without answering", 20000)) << Trace();
  EXPECT_TRUE(WaitFor([&] { return BoxesOnScreen() >= 1; }, 10000)) << Trace();
  e2e::SleepMs(2000);
  EXPECT_EQ(BoxesOnScreen(), 1u) << Trace();
  // a web process of a window that went away may take a moment to end
  EXPECT_TRUE(WaitFor([&] { return ProgramWebProcesses() <= nWebProcesses + 1; }, 10000))
      << ProgramWebProcesses() << " web processes, " << nWebProcesses << " before the call";
  EXPECT_EQ(
      Count(Trace(), "Resiprocate: Your call could not be completed. No matching codec found during early media."), 1u)
      << Trace();
}

TEST_F(VelorinCallFlowE2eTest, ADoubleClickOnAHeldCallHoldsTheCurrentCallAndTakesTheHeldOneBack)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const std::string strSession = CallSipdrive();
  ASSERT_FALSE(strSession.empty());
  const fs::path programSpeaker = m_dir / "program-speaker.wav", peerSpeaker = m_peerDir.Path() / "peer-speaker.wav";

  // 1001 goes on hold from the features panel; 1002 is called next
  const std::string strPanel = OpenPanel(strMain);
  ASSERT_FALSE(strPanel.empty());
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strPanel));
  ASSERT_TRUE(Click(Id("call_hold"))) << m_pDriver->LastError();
  m_pDriver->SwitchToWindow(strMain);
  ASSERT_TRUE(m_pPeer->WaitFor("OnHold " + strSession + " .*")) << m_pPeer->Output();
  std::vector<std::string> views;
  ASSERT_TRUE(WaitFor([&] { return !(views = WindowsWith(strMain, "571.html")).empty(); })) << Trace();
  ASSERT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; }, 5000)) << Trace();
  m_pScreen->MoveMouse(m_rcMain.left + 125, m_rcMain.top + 90);
  TypeOnKeyboard("1002");
  m_pScreen->TypeKey("Return");
  ASSERT_TRUE(InCall("1002")) << Text("#status") << Trace() << m_baresip.Output();
  const auto countInvites = [&] { return Count(m_registrar.Text(), "REQ INVITE "); };
  const size_t nInvites = countInvites();

  // a real double click on 1001's row in the held-calls view; not into a conference
  ASSERT_TRUE(m_pDriver->SwitchToWindow(views[0]));
  ASSERT_TRUE(WaitFor([&] { return ElementValue("[id^=chi_]") == "1001"; }, 5000)) << ElementValue("[id^=chi_]");
  const auto rc = m_pDriver->WindowRect();
  std::string strAt = m_pDriver
                          ->Execute(
                              "var r = document.querySelector('[id^=chi_]').getBoundingClientRect(); "
                              "return Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2);",
                              {})
                          .value_or("");
  ASSERT_TRUE(rc && strAt.size() > 4) << strAt;
  strAt = strAt.substr(1, strAt.size() - 2);
  const int x = rc->left + std::stoi(strAt.substr(0, strAt.find(','))),
            y = rc->top + std::stoi(strAt.substr(strAt.find(',') + 1));
  m_pDriver->SwitchToWindow(strMain);
  m_pScreen->MoveMouse(x, y);
  e2e::SleepMs(300);
  for (int i = 0; i < 2; ++i) {
    m_pScreen->Button(1, true);
    m_pScreen->Button(1, false);
  }
  ASSERT_TRUE(WaitForTrace("CHoldHistory::OnHtmlDblClick", 5000)) << Trace();
  // the question box (its page waits in the view's handler, so it is answered on the X screen):
  // "no", the right one of its two buttons
  std::optional<RECT> box;
  ASSERT_TRUE(WaitFor([&] {
    for (unsigned long w : m_pScreen->FindWindows("Velorin"))
      if (auto r = m_pScreen->WindowRect(w); r && r->right - r->left == 360) box = r;
    return box.has_value();
  })) << Trace();
  ASSERT_TRUE(WaitForTrace("MsgBox Option State changed buttonCancel to yes", 5000)) << Trace();
  e2e::SleepMs(500);
  m_pScreen->MoveMouse(box->left + 230, box->top + 152);
  m_pScreen->Button(1, true);
  m_pScreen->Button(1, false);
  ASSERT_TRUE(WaitForTrace("CMsgBox::OnButtonCancel()", 5000)) << Trace();

  // 1002 is held by re-INVITE first, then 1001 comes back; each side hears the right party
  EXPECT_TRUE(WaitFor([&] { return countInvites() >= nInvites + 1; })) << m_registrar.Text();
  EXPECT_TRUE(m_pPeer->WaitFor("OnUnHold " + strSession + " .*")) << m_pPeer->Output() << Trace();
  EXPECT_TRUE(WaitFor([&] { return countInvites() >= nInvites + 2; })) << m_registrar.Text();
  EXPECT_TRUE(InCall("1001")) << Text("#status") << Trace();
  e2e::SleepMs(1500);  // what was under way at the switch is left out
  const size_t nProgram = SamplesIn(programSpeaker), nPeer = SamplesIn(peerSpeaker);
  EXPECT_TRUE(WaitFor([&] { return ToneSince(programSpeaker, nProgram, kPeerTone); })) << "the program hears no 1001";
  EXPECT_TRUE(WaitFor([&] { return ToneSince(peerSpeaker, nPeer, kProgramTone); })) << "1001 hears no program";
  EXPECT_FALSE(ToneSince(programSpeaker, nProgram, kBaresipTone)) << "the program still hears 1002";
  HangUp(false);
}
