// A call's boxes end with their call, as the user sees them under Xvfb, with sipdrive as 1001 (and
// baresip as 1002 for the call features): the ring dialog leaves the screen within a second when the
// user hangs up in the main window, when the caller gives up while the phone book or the tool box is
// open over it, and when the user changes account while it rings; the ring stops, and the next call
// rings in a dialog of its own and is answered. A transfer or three-way box open when its call ends
// goes or refuses, and never acts on the next call; the transfer box and the phone book opened from
// it close in either order.
#include "BoxesOnScreen.h"
#include "VelorinFeaturesE2eFixture.h"

using namespace velorin_e2e;

namespace {

constexpr int kGoneWithinMs = 1000;  // a box leaves the screen within this of what ends it
constexpr double kRingTones[] = {1300, 1600};

// The demo accounts with 1002 (password "demo") as a third.
std::string AccountsWith1002(int nSipPort)
{
  const std::string s = DemoAccounts(nSipPort);
  const size_t nFrom = s.find(R"({"account": "1001")"), nEnd = s.rfind("]}");
  if (nFrom == std::string::npos || nEnd == std::string::npos || nEnd < nFrom) return {};
  std::string strThird = s.substr(nFrom, nEnd - nFrom);
  for (size_t n = 0; (n = strThird.find("\"1001\"", n)) != std::string::npos;) strThird.replace(n, 6, "\"1002\"");
  return s.substr(0, nEnd) + "," + strThird + "]}";
}

// A window of the program and the driver's handle of its page.
struct CPageWindow {
  unsigned long window = 0;
  std::string strHandle;
};

// The page, shown since the handles given, loaded, with its element; its window.
std::optional<CPageWindow> WaitForWindow(CBoxesOnScreen& boxes, const std::string& strPage,
                                         const std::vector<std::string>& before, const std::string& strElement)
{
  const auto handle = boxes.WaitForPage(strPage, before, strElement);
  const auto window = handle ? boxes.WindowOf(*handle) : std::nullopt;
  if (!window) return std::nullopt;
  return CPageWindow{*window, *handle};
}

// ---- the ring dialog ----

// How the ring ends: the user hangs up in the main window, or the caller gives up, or the user
// signs in to 1002 from the tool box (and the caller gives up then); the box opened over the ring
// dialog beforehand, if any (a main-page button, the page of its window and the element closing it).
struct CRingEnd {
  const char* pszTag;
  enum EHow { HangUp, CallerGivesUp, ChangeOfAccount } how;
  std::string strBox, strBoxPage, strBoxClose;
};

void PrintTo(const CRingEnd& end, std::ostream* pOut)
{
  *pOut << end.pszTag;
}

const CRingEnd kRingEnds[] = {
    {"HangUpInTheMainWindow", CRingEnd::HangUp, "", "", ""},
    {"CallerGivesUpOverThePhoneBook", CRingEnd::CallerGivesUp, "address_book", "427.html", "exit"},
    {"CallerGivesUpOverTheToolBox", CRingEnd::CallerGivesUp, "tools", "300.html", "exit"},
    {"ChangeOfAccountTo1002", CRingEnd::ChangeOfAccount, "tools", "300.html", "exit"},
};

class VelorinRingBoxesE2eTest : public VelorinCallsE2eTest, public ::testing::WithParamInterface<CRingEnd> {
 protected:
  CBoxesOnScreen Boxes() { return CBoxesOnScreen(*m_pScreen, *m_pDriver); }

  // The program registered as 1000 (the service knows 1002 too), its sounds on a private sound
  // server, the calls' media on the files.
  void StartWithSound()
  {
    ASSERT_TRUE(m_pulse.Start(CPrivatePulse::Folder("ringboxes"))) << m_pulse.Log();
    m_env.erase("VELORIN_VOICE_DEVICE");
    for (const auto& [k, v] : m_pulse.Env()) m_env[k] = v;
    const std::string strAccounts = AccountsWith1002(m_registrar.Port());
    ASSERT_FALSE(strAccounts.empty());
    m_pService->SetAccounts(strAccounts);
    StartRegistered();
    if (HasFatalFailure()) return;
    m_strMain = MainHandle();
  }
  // sipdrive calls the account; its session and the call's ring dialog.
  std::pair<std::string, std::optional<CPageWindow>> Ring(const std::string& strAccount)
  {
    const auto before = m_pDriver->WindowHandles();
    const size_t nFrom = PeerLines();
    m_pPeer->Send("call sip:" + strAccount + "@127.0.0.1");
    const auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nFrom);
    if (!out) return {};
    CBoxesOnScreen boxes = Boxes();
    return {(*out)[1], WaitForWindow(boxes, "129.html", before, "accept")};
  }
  // Whether a ring sounds in what the sound server played from nFrom samples of the recording on.
  bool RingSounds(size_t nFrom)
  {
    int nRate = 0;
    auto samples = ReadWave(m_dir / "ring.wav", nRate);
    if (nFrom >= samples.size()) return false;
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(nFrom));
    for (double f : kRingTones)
      if (!FramesWith(samples, nRate, f).empty()) return true;
    return false;
  }

  CPrivatePulse m_pulse;
  std::string m_strMain;
};

TEST_P(VelorinRingBoxesE2eTest, TheRingDialogEndsWithItsCallAndTheNextCallRingsAndIsAnswered)
{
  const CRingEnd& end = GetParam();
  StartWithSound();
  if (HasFatalFailure()) return;
  CBoxesOnScreen boxes = Boxes();
  const auto [strSession, ring] = Ring("1000");
  ASSERT_TRUE(ring) << "no ring dialog\n" << m_pPeer->Output() << Trace();

  // a box over the ring dialog
  std::optional<CPageWindow> box;
  if (!end.strBox.empty()) {
    const auto before = m_pDriver->WindowHandles();
    ASSERT_TRUE(boxes.ClickOn(m_strMain, end.strBox));
    box = WaitForWindow(boxes, end.strBoxPage, before, end.strBoxClose);
    ASSERT_TRUE(box) << end.strBox << " opens nothing while it rings\n" << Trace();
  }
  const size_t nPeerFrom = PeerLines();
  ASSERT_TRUE(m_pulse.StartRecording(m_dir / "ring.wav"));
  std::string strAccount = "1000";
  auto tEnded = std::chrono::steady_clock::now();
  if (end.how == CRingEnd::HangUp) {
    ASSERT_TRUE(boxes.ClickOn(m_strMain, "hangup"));
    tEnded = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*", nPeerFrom, std::chrono::seconds(5)))
        << "挂断 did not end the ringing call\n"
        << m_pPeer->Output();
  } else if (end.how == CRingEnd::ChangeOfAccount) {
    // the tool box's change of account, to 1002
    const auto before = m_pDriver->WindowHandles();
    ASSERT_TRUE(boxes.ClickOn(box->strHandle, "change_account"));
    ASSERT_TRUE(WaitForWindow(boxes, "422.html", before, "ok")) << "no account page";
    const auto page = WaitForAccountPage();
    ASSERT_TRUE(page);
    SignInOnThePage(*page, "1002", "demo");
    m_pDriver->SwitchToWindow(m_strMain);
    ASSERT_TRUE(WaitForRegistered("1002")) << Text("#status") << Trace();
    strAccount = "1002";
  }
  if (end.how != CRingEnd::HangUp) {
    tEnded = std::chrono::steady_clock::now();
    m_pPeer->Send("earlyhangup " + strSession);
    EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*", nPeerFrom)) << m_pPeer->Output();
  }
  const auto nSinceMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tEnded);
  EXPECT_TRUE(boxes.GoesWithin(ring->window, std::max(0, kGoneWithinMs - static_cast<int>(nSinceMs.count()))))
      << "the ring dialog stays after its call ended";
  // the ring stops (what was under way when it ended is left out), through the 4 s before the next call
  e2e::SleepMs(500);
  const size_t nRingFrom = SamplesIn(m_dir / "ring.wav");
  e2e::SleepMs(3500);
  m_pulse.StopRecording();
  EXPECT_FALSE(RingSounds(nRingFrom)) << "it still rings after the call ended";
  if (box && boxes.IsShown(box->window)) {
    EXPECT_TRUE(boxes.ClickOn(box->strHandle, end.strBoxClose));
    EXPECT_TRUE(boxes.GoesWithin(box->window, kGoneWithinMs)) << end.strBoxPage << " stays when asked to close";
  }

  // the next call rings in a dialog of its own, and 接听 answers it
  const size_t nNextFrom = PeerLines();
  const auto [strNext, nextRing] = Ring(strAccount);
  ASSERT_FALSE(strNext.empty()) << m_pPeer->Output();
  EXPECT_FALSE(m_pPeer->WaitFor("OnHangUp " + strNext + " .*", nNextFrom, std::chrono::milliseconds(100)))
      << "the next call is refused\n"
      << m_pPeer->Output();
  ASSERT_TRUE(nextRing) << "the next call does not ring\n" << Trace();
  ASSERT_TRUE(boxes.ClickOn(nextRing->strHandle, "accept"));
  EXPECT_TRUE(m_pPeer->WaitFor("OnNewParticipant " + strNext + " .*", nNextFrom)) << m_pPeer->Output() << Trace();
  const size_t nEndFrom = PeerLines();
  m_pPeer->Send("hangup " + strNext);
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strNext + " .*", nEndFrom)) << m_pPeer->Output();
}

INSTANTIATE_TEST_SUITE_P(Ends, VelorinRingBoxesE2eTest, ::testing::ValuesIn(kRingEnds),
                         [](const ::testing::TestParamInfo<CRingEnd>& param) { return param.param.pszTag; });

// ---- the call features' boxes ----

class VelorinFeatureBoxesE2eTest : public VelorinFeaturesE2eTest {
 protected:
  CBoxesOnScreen Boxes() { return CBoxesOnScreen(*m_pScreen, *m_pDriver); }

  void Start()
  {
    StartRegistered();
    if (HasFatalFailure()) return;
    m_strMain = MainHandle();
    const auto main = Boxes().WindowOf(m_strMain);
    ASSERT_TRUE(main);
    m_main = *main;
  }
  // The program calls 1001 on the keyboard and sipdrive answers; its session there.
  std::string Call()
  {
    m_pScreen->MoveMouse(m_rcMain.left + 125, m_rcMain.top + 90);
    if (!Boxes().ClickOn(m_strMain, "clear")) return {};
    m_pDriver->SwitchToWindow(m_strMain);
    const size_t nFrom = PeerLines();
    TypeOnKeyboard("1001");
    m_pScreen->TypeKey("Return");
    const auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", nFrom, std::chrono::seconds(10));
    if (!incoming) return {};
    m_pPeer->Send("accept " + (*incoming)[1] + " " + std::to_string(siptest::EvenFreePort()));
    if (!m_pPeer->WaitFor("OnNewParticipant " + (*incoming)[1] + " .*", nFrom)) return {};
    m_pDriver->SwitchToWindow(m_strMain);
    return InCall("1001") ? (*incoming)[1] : std::string();
  }
  // A features panel entry clicked, and the box it opens.
  std::optional<CPageWindow> OpenFromPanel(const std::string& strEntry, const std::string& strPage,
                                           const std::string& strElement)
  {
    CBoxesOnScreen boxes = Boxes();
    if (m_strPanel.empty()) {
      if (!boxes.ClickOn(m_strMain, "expand")) return std::nullopt;
      m_strPanel = boxes.WaitForPage("552.html", {}, strEntry).value_or("");
      m_panel = boxes.WindowOf(m_strPanel).value_or(0);
    }
    const auto before = m_pDriver->WindowHandles();
    if (m_strPanel.empty() || !boxes.ClickOn(m_strPanel, strEntry)) return std::nullopt;
    return WaitForWindow(boxes, strPage, before, strElement);
  }
  // sipdrive hangs up; the program has seen the call end.
  void FarEndHangsUp(const std::string& strSession)
  {
    const size_t nFrom = PeerLines();
    const int nEnded = Count(Trace(), "Disconnected answered call");
    m_pPeer->Send("hangup " + strSession);
    ASSERT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*", nFrom)) << m_pPeer->Output();
    ASSERT_TRUE(WaitFor([&] { return Count(Trace(), "Disconnected answered call") > nEnded; })) << Trace();
  }

  std::string m_strMain, m_strPanel;
  unsigned long m_main = 0, m_panel = 0;
};

// A call feature's box: the panel entry, its page, its number field.
struct CFeatureBox {
  const char* pszTag;
  std::string strEntry, strPage, strField;
};

void PrintTo(const CFeatureBox& box, std::ostream* pOut)
{
  *pOut << box.pszTag;
}

const CFeatureBox kFeatureBoxes[] = {
    {"Transfer", "call_transfer", "580.html", "call_transfer_number"},
    {"ThreeWay", "3waycall", "619.html", "3_way_call_number"},
};

class VelorinStaleBoxE2eTest : public VelorinFeatureBoxesE2eTest, public ::testing::WithParamInterface<CFeatureBox> {};

// The box open when its call ends goes, or if it stays, its 确定 on the next call neither transfers
// that call (no REFER reaches 1001) nor holds it and dials.
TEST_P(VelorinStaleBoxE2eTest, AFeatureBoxOfAnEndedCallNeverActsOnTheNextCall)
{
  const CFeatureBox& f = GetParam();
  Start();
  if (HasFatalFailure()) return;
  CBoxesOnScreen boxes = Boxes();
  const std::string strFirst = Call();
  ASSERT_FALSE(strFirst.empty()) << m_pPeer->Output() << Trace();
  const auto box = OpenFromPanel(f.strEntry, f.strPage, f.strField);
  ASSERT_TRUE(box) << "no " << f.strPage << "\n" << Trace();
  ASSERT_TRUE(m_pDriver->SwitchToWindow(box->strHandle));
  TypeIntoField(f.strField, "1002");
  if (HasFatalFailure()) return;

  // it goes with its call, or stays and refuses
  FarEndHangsUp(strFirst);
  if (HasFatalFailure()) return;
  boxes.GoesWithin(box->window, kGoneWithinMs);

  // the next call, from 1001, answered in the ring dialog
  const auto before = m_pDriver->WindowHandles();
  size_t nFrom = PeerLines();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  const auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nFrom);
  ASSERT_TRUE(out) << m_pPeer->Output();
  const std::string strNext = (*out)[1];
  const auto ring = WaitForWindow(boxes, "129.html", before, "accept");
  ASSERT_TRUE(ring) << "the next call does not ring\n" << Trace();
  ASSERT_TRUE(boxes.ClickOn(ring->strHandle, "accept"));
  ASSERT_TRUE(m_pPeer->WaitFor("OnNewParticipant " + strNext + " .*", nFrom)) << m_pPeer->Output() << Trace();

  // the stale box's 确定, if it is still there
  if (boxes.IsShown(box->window)) {
    nFrom = PeerLines();
    const size_t nRegistrarFrom = m_registrar.Text().size();
    ASSERT_TRUE(boxes.ClickOn(box->strHandle, "ok"));
    EXPECT_FALSE(m_pPeer->WaitFor("On(Refer|Hold|HangUp) " + strNext + " .*", nFrom, std::chrono::seconds(3)))
        << "the box of the ended call acted on the next one\n"
        << m_pPeer->Output();
    const std::string strRegistrar = m_registrar.Text().substr(nRegistrarFrom);
    EXPECT_EQ(strRegistrar.find("REQ REFER "), std::string::npos) << strRegistrar;
    EXPECT_EQ(strRegistrar.find("to=sip:1002@"), std::string::npos) << strRegistrar;
  }
}

INSTANTIATE_TEST_SUITE_P(Features, VelorinStaleBoxE2eTest, ::testing::ValuesIn(kFeatureBoxes),
                         [](const ::testing::TestParamInfo<CFeatureBox>& param) { return param.param.pszTag; });

// The transfer box and the phone book opened from it close in either order, each at once.
TEST_F(VelorinFeatureBoxesE2eTest, TheTransferBoxAndThePhoneBookOpenedFromItCloseInEitherOrder)
{
  Start();
  if (HasFatalFailure()) return;
  const std::string strSession = Call();
  ASSERT_FALSE(strSession.empty()) << m_pPeer->Output() << Trace();
  CBoxesOnScreen boxes = Boxes();
  for (const bool bBookFirst : {true, false}) {
    SCOPED_TRACE(bBookFirst ? "the phone book first" : "the transfer box first");
    const auto transfer = OpenFromPanel("call_transfer", "580.html", "address_book");
    ASSERT_TRUE(transfer) << Trace();
    const auto before = m_pDriver->WindowHandles();
    ASSERT_TRUE(boxes.ClickOn(transfer->strHandle, "address_book"));
    const auto book = WaitForWindow(boxes, "427.html", before, "exit");
    ASSERT_TRUE(book) << "no phone book from the transfer box\n" << Trace();
    std::vector<std::pair<CPageWindow, std::string>> order = {{*book, "exit"}, {*transfer, "cancel"}};
    if (!bBookFirst) std::swap(order[0], order[1]);
    for (const auto& [box, strClose] : order) {
      if (!boxes.IsShown(box.window)) continue;  // the phone book went with the transfer box
      EXPECT_TRUE(boxes.ClickOn(box.strHandle, strClose)) << strClose << " out of reach";
      EXPECT_TRUE(boxes.GoesWithin(box.window, kGoneWithinMs)) << strClose << " leaves its box on the screen";
    }
    ASSERT_TRUE(boxes.CloseAllSince({m_main, m_panel})) << "windows that do not close";
  }
}

}  // namespace
