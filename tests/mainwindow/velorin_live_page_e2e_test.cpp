// The main page stays live while a box opened from its own buttons is open, as the user sees it
// under Xvfb: the call's timer goes on on the screen and a click on hang-up ends the call. And a
// window takes a click as soon as it is on the screen.
#include <set>

#include "VelorinCallsE2eFixture.h"

using namespace velorin_e2e;

namespace {

class VelorinLivePageE2eTest : public VelorinCallsE2eTest {
 protected:
  // What the screen shows in a rectangle.
  std::vector<uint32_t> Pixels(const RECT& rc)
  {
    std::vector<uint32_t> out;
    auto shot = m_pScreen->Capture();
    if (!shot) return out;
    for (int y = std::max<int>(rc.top, 0); y < std::min<int>(rc.bottom, shot->nHeight); ++y)
      for (int x = std::max<int>(rc.left, 0); x < std::min<int>(rc.right, shot->nWidth); ++x)
        out.push_back(shot->At(x, y));
    return out;
  }
  // The timer on the screen changes within two seconds.
  bool TimerMovesOnScreen(const RECT& status)
  {
    const auto first = Pixels(status);
    if (first.empty()) return false;
    return WaitFor([&] { return Pixels(status) != first; }, 2500);
  }
  // Dials 1001 on the keyboard; sipdrive answers. The call's session id at the far end.
  std::string CallPeer()
  {
    // the last number stays in the field: the user clears it first
    if (!m_clear) m_clear = ScreenPoint("clear");
    if (m_clear) ClickAt(*m_clear);
    e2e::SleepMs(300);
    m_pScreen->MoveMouse(m_rcMain.left + 125, m_rcMain.top + 90);
    const size_t nFrom = PeerLines();
    TypeOnKeyboard("1001");
    m_pScreen->TypeKey("Return");
    auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", nFrom, std::chrono::seconds(10));
    if (!incoming) return {};
    m_pPeer->Send("accept " + (*incoming)[1] + " " + std::to_string(siptest::EvenFreePort()));
    if (!m_pPeer->WaitFor("OnNewParticipant " + (*incoming)[1] + " .*", nFrom)) return {};
    return InCall("1001") ? (*incoming)[1] : std::string();
  }

  std::optional<std::pair<int, int>> m_clear;
};

// Each main-page button that opens a box, clicked during a call: the box is open, the page's
// timer goes on and its hang-up ends the call.
TEST_F(VelorinLivePageE2eTest, BoxesOpenedFromMainPageButtonsLeaveThePageLive)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  // the call's length at the top and the bottom edge of hang-up stay clear of the boxes
  const auto status = ScreenBox("call_length");
  const auto hangupBox = ScreenBox("hangup");
  ASSERT_TRUE(status && hangupBox);
  const std::pair<int, int> hangup{(hangupBox->left + hangupBox->right) / 2, hangupBox->bottom - 4};
  std::vector<std::pair<std::string, std::pair<int, int>>> buttons;
  // (the phone book covers the whole main window)
  for (const char* pszButton : {"change_account", "tools"}) {
    const auto pt = ScreenPoint(pszButton);
    ASSERT_TRUE(pt) << pszButton;
    buttons.emplace_back(pszButton, *pt);
  }
  for (const auto& [strButton, button] : buttons) {
    SCOPED_TRACE(strButton);
    const std::string strSession = CallPeer();
    ASSERT_FALSE(strSession.empty()) << m_pPeer->Output() << Trace();
    const size_t nPeerFrom = PeerLines();
    const auto before = ProgramWindows();
    ClickAt(button);
    const auto box = NewWindow(before);
    ASSERT_TRUE(box) << Trace();
    m_pScreen->MoveMouse(0, 0);  // no tooltip over the page
    e2e::SleepMs(300);
    if (!TimerMovesOnScreen(*status)) {
      ADD_FAILURE() << "the timer stands still behind the box";
      if (auto shot = m_pScreen->Capture()) e2e::SaveArtifact(strButton + "-box.png", platform::ui::EncodePng(*shot));
    }
    ClickAt(hangup);
    EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*", nPeerFrom, std::chrono::seconds(5)))
        << "hang-up did nothing while the box was open\n"
        << Trace();
    m_pScreen->RequestClose(*box);
    ASSERT_TRUE(WaitFor([&] { return !ProgramWindows().count(*box); }, 10000)) << Trace();
    // the announcement box of a hang-up, if the service had one, is not part of this
    ASSERT_TRUE(WaitFor([&] { return ProgramWindows().size() == before.size(); }, 5000));
  }
}

// The box after a hang-up stays open while a new call rings, is accepted, talks and is hung up
// from the main window.
TEST_F(VelorinLivePageE2eTest, TheBoxAfterACallLeavesThePageLiveForTheNextCall)
{
  const std::string strAccounts = DemoAccountsWithAnnouncement(m_registrar.Port());
  ASSERT_FALSE(strAccounts.empty());
  m_pService->SetAccounts(strAccounts);
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const auto status = ScreenBox("call_length");
  const auto hangup = ScreenPoint("hangup");
  ASSERT_TRUE(status && hangup);
  std::string strSession = CallPeer();
  ASSERT_FALSE(strSession.empty()) << m_pPeer->Output() << Trace();
  auto before = ProgramWindows();
  ClickAt(*hangup);
  const auto box = NewWindow(before);
  ASSERT_TRUE(box) << "no box after the call\n" << Trace();
  e2e::SleepMs(500);

  // a call comes in while the box is open; Accept in the ring dialog answers it
  size_t nPeerFrom = PeerLines();
  before = ProgramWindows();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nPeerFrom);
  ASSERT_TRUE(out) << m_pPeer->Output();
  strSession = (*out)[1];
  ASSERT_TRUE(NewWindow(before)) << Trace();
  std::vector<std::string> ring;
  ASSERT_TRUE(WaitFor([&] { return !(ring = WindowsWith(strMain, "129.html")).empty(); }));
  ASSERT_TRUE(m_pDriver->SwitchToWindow(ring[0]));
  const auto accept = ScreenPoint("accept");
  ASSERT_TRUE(accept);
  ClickAt(*accept);
  ASSERT_TRUE(m_pPeer->WaitFor("OnNewParticipant " + strSession + " .*", nPeerFrom)) << m_pPeer->Output();
  EXPECT_TRUE(ProgramWindows().count(*box)) << "the box went";
  EXPECT_TRUE(TimerMovesOnScreen(*status)) << "the accepted call's timer stands still";
  nPeerFrom = PeerLines();
  ClickAt(*hangup);
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*", nPeerFrom, std::chrono::seconds(5)))
      << "hang-up did nothing while the box was open\n"
      << Trace();
  m_pScreen->RequestClose(*box);
}

// A click on Accept as soon as the ring dialog is on the screen answers the call, however far its
// page has come.
TEST_F(VelorinLivePageE2eTest, AcceptClickedAsTheRingDialogAppearsAnswers)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  // where Accept is in the dialog: learnt from a first call, which the caller cancels
  size_t nPeerFrom = PeerLines();
  auto before = ProgramWindows();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nPeerFrom);
  ASSERT_TRUE(out) << m_pPeer->Output();
  auto dialog = NewWindow(before);
  ASSERT_TRUE(dialog);
  std::vector<std::string> ring;
  ASSERT_TRUE(WaitFor([&] { return !(ring = WindowsWith(strMain, "129.html")).empty(); }));
  ASSERT_TRUE(m_pDriver->SwitchToWindow(ring[0]));
  const auto accept = ScreenPoint("accept");
  const auto rc = m_pScreen->WindowRect(*dialog);
  ASSERT_TRUE(accept && rc);
  const int dx = accept->first - rc->left, dy = accept->second - rc->top;
  m_pDriver->SwitchToWindow(strMain);
  m_pPeer->Send("earlyhangup " + (*out)[1]);
  ASSERT_TRUE(WaitFor([&] { return !ProgramWindows().count(*dialog); })) << Trace();

  for (int nCall = 0; nCall < 3; ++nCall) {
    SCOPED_TRACE(nCall);
    nPeerFrom = PeerLines();
    before = ProgramWindows();
    m_pPeer->Send("call sip:1000@127.0.0.1");
    out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nPeerFrom);
    ASSERT_TRUE(out) << m_pPeer->Output();
    std::optional<RECT> shown;
    dialog = std::nullopt;
    ASSERT_TRUE(WaitFor(
        [&] {
          for (unsigned long w : ProgramWindows())
            if (!before.count(w)) dialog = w;
          return dialog && (shown = m_pScreen->WindowRect(*dialog)).has_value();
        },
        10000));
    ClickAt({shown->left + dx, shown->top + dy});
    EXPECT_TRUE(m_pPeer->WaitFor("OnNewParticipant " + (*out)[1] + " .*", nPeerFrom, std::chrono::seconds(5)))
        << "the click on Accept was lost\n"
        << Trace();
    nPeerFrom = PeerLines();
    m_pPeer->Send("hangup " + (*out)[1]);
    ASSERT_TRUE(m_pPeer->WaitFor("OnHangUp " + (*out)[1] + " .*", nPeerFrom)) << m_pPeer->Output();
    ASSERT_TRUE(WaitFor([&] { return !ProgramWindows().count(*dialog); })) << Trace();
    e2e::SleepMs(500);
  }
}

}  // namespace
