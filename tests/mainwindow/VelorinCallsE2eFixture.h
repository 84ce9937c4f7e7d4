// The calls of the program under Xvfb: the fixture shared by the end-to-end tests of calls and call
// features. The program is 1000 against the demo registrar, a sipdrive is 1001 and baresip can be
// 1002, each with a tone of its own as its microphone; recordings are read back as samples and
// searched for those tones.
#pragma once

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>

#include "PrivatePulse.h"
#include "VelorinE2eFixture.h"
#include "tests/sipengine/SipDriveProcess.h"
#include "tests/sipengine/SipTestPeers.h"

namespace velorin_e2e {

inline constexpr double kProgramTone = 600;  // the program's microphone
inline constexpr double kPeerTone = 1000;    // sipdrive's microphone
inline constexpr double kRingback = 450;     // the ringback sound

// The demo accounts with one change made to their text.
inline std::string DemoAccountsWith(int nSipPort, const std::string& strFrom, const std::string& strTo)
{
  std::string s = DemoAccounts(nSipPort);
  const size_t n = s.find(strFrom);
  return n == std::string::npos ? std::string() : s.replace(n, strFrom.size(), strTo);
}

// The demo accounts, 1000 with an announcement, shown after each of its calls.
inline std::string DemoAccountsWithAnnouncement(int nSipPort)
{
  return DemoAccountsWith(nSipPort, R"({"account": "1000", )",
                          R"({"account": "1000", "announcements": [{"id": 1, "text": )"
                          R"("Welcome to the demo service."}], )");
}

// The number of samples a recording holds so far.
inline size_t SamplesIn(const fs::path& path)
{
  int nRate = 0;
  return ReadWave(path, nRate).size();
}

// Whether the frequency is clearly present in a recording after its first nFrom samples.
inline bool ToneSince(const fs::path& path, size_t nFrom, double fFrequency)
{
  int nRate = 0;
  std::vector<double> samples = ReadWave(path, nRate);
  if (nFrom >= samples.size()) return false;
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(nFrom));
  return !FramesWith(samples, nRate, fFrequency).empty();
}

// The level (dB full scale) of each of its frequencies in each recording, over the two seconds that
// begin half a second after now in all of them (the recordings grow as they are heard); -120 for
// none, and for a recording that did not grow that far within 20 s.
inline std::vector<std::vector<double>> LevelsAhead(const std::vector<fs::path>& paths,
                                                    const std::vector<std::vector<double>>& frequencies)
{
  std::vector<size_t> from;
  for (const fs::path& path : paths) from.push_back(SamplesIn(path));
  std::vector<std::vector<double>> levels;
  for (size_t i = 0; i < paths.size(); ++i) {
    int nRate = 0;
    std::vector<double> samples;
    size_t nFrom = 0, nTo = 0;
    WaitFor(
        [&] {
          samples = ReadWave(paths[i], nRate);
          nFrom = from[i] + static_cast<size_t>(nRate / 2);
          nTo = nFrom + static_cast<size_t>(2 * nRate);
          return nRate > 0 && samples.size() >= nTo;
        },
        20000);
    std::vector<double> row;
    for (const double f : frequencies[i]) {
      const double a = samples.size() >= nTo && nRate > 0 ? Amplitude(samples, nFrom, nTo, f, nRate) : 0;
      row.push_back(a > 1e-6 ? 20 * std::log10(a) : -120);
    }
    levels.push_back(row);
  }
  return levels;
}

// baresip as a foreign peer: registered at the registrar, answering by itself, a tone file as its
// microphone and what it receives written by its sndfile module; its console output in a file. With
// bOutbound its own requests go through the registrar too (a call to a user at the realm); strDisplay
// is the display name of its own requests. Commands ("/dial sip:...", "/hangup") go to its UDP console.
class CBaresip {
 public:
  // baresip cuts the file names it is given at 127 characters: it works in a short folder of its own, with
  // a copy of the microphone file.
  bool Start(const std::string& strUser, int nRegistrarPort, const fs::path& micFile, bool bOutbound = false,
             const std::string& strDisplay = {})
  {
    const fs::path& dir = m_dir.Path();
    const fs::path mic = dir / "mic.wav";
    std::error_code ec;
    fs::create_directories(dir / "snd");
    fs::copy_file(micFile, mic, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::ofstream(dir / "accounts") << (strDisplay.empty() ? std::string() : "\"" + strDisplay + "\" ")
                                    << "<sip:" << strUser << "@127.0.0.1:" << nRegistrarPort
                                    << ";transport=udp>;auth_pass=demo;answermode=auto;audio_codecs=PCMU,PCMA"
                                    << (bOutbound
                                            ? ";outbound=\"sip:127.0.0.1:" + std::to_string(nRegistrarPort) + ";lr\""
                                            : std::string())
                                    << "\n";
    // it listens on TCP too, and on TLS at the next port: a port taken there meanwhile ends it at once, and it is
    // tried again
    for (int nTry = 0; nTry < 5; ++nTry) {
      std::ofstream(dir / "config") << "poll_method epoll\n"
                                    << "sip_listen 127.0.0.1:" << testsupport::FreeBaresipPort() << "\n"
                                    << "rtp_ports 41000-41998\n"
                                    << "audio_source aufile," << mic.string() << "\n"
                                    << "audio_player aufile," << (dir / "unused.wav").string() << "\n"
                                    << "snd_path " << (dir / "snd").string() << "\n"
                                    << "module_path /usr/lib/baresip/modules\n"
                                    << "module g711.so\nmodule aufile.so\nmodule sndfile.so\n"
                                    << "module_app account.so\nmodule_app menu.so\nmodule cons.so\n"
                                    << "cons_listen 127.0.0.1:" << (m_nConsolePort = testsupport::FreeUdpPort())
                                    << "\n";
      fs::remove(dir / "baresip.log", ec);
      if (!m_process.Start({"baresip", "-f", dir.string(), "-n", "127.0.0.1", "-v"}, {},
                           (dir / "baresip.log").string()))
        return false;
      bool bEnded = false;
      const bool bReady = WaitFor([&] {
                            bEnded = m_process.Wait(0).has_value();
                            return bEnded || Output().find("baresip is ready.") != std::string::npos;
                          }) &&
                          !bEnded;
      if (bReady) return true;
      if (!bEnded) return false;
    }
    return false;
  }
  std::string Output() const { return ReadFile(m_dir.Path() / "baresip.log"); }
  // The recording of what it received (the sndfile module's decoder dump).
  std::optional<fs::path> Received() const
  {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(m_dir.Path() / "snd", ec))
      if (e.path().filename().string().find("dec") != std::string::npos) return e.path();
    return std::nullopt;
  }
  void Stop() { m_process.Kill(); }
  void Command(const std::string& strCommand) { siptest::CUdpSipPeer().Send(m_nConsolePort, strCommand + "\n"); }

 private:
  siptest::CTempDir m_dir;  // outlives the process
  e2e::Process m_process;
  int m_nConsolePort = 0;
};

class VelorinCallsE2eTest : public VelorinE2eTest {
 protected:
  void SetUp() override
  {
    VelorinE2eTest::SetUp();
    if (HasFatalFailure()) return;
    siptest::WriteTone(m_peerDir.Path() / "peer-mic.wav", kPeerTone, 30);
    siptest::WriteTone(m_dir / "program-mic.wav", kProgramTone, 30);
    m_env["VELORIN_VOICE_DEVICE"] = "null";
    m_env["VELORIN_VOICE_MIC_FILE"] = (m_dir / "program-mic.wav").string();
    m_env["VELORIN_VOICE_SPEAKER_FILE"] = (m_dir / "program-speaker.wav").string();
    m_pPeer = std::make_unique<siptest::CDrive>(
        m_peerDir, "1001", m_registrar.Port(),
        std::vector<std::string>{"--password", "demo", "--rtp-port", std::to_string(siptest::RtpWalkStart()),
                                 "--mic-file", (m_peerDir.Path() / "peer-mic.wav").string(), "--speaker-file",
                                 (m_peerDir.Path() / "peer-speaker.wav").string(), "--sip-log",
                                 (m_peerDir.Path() / "sip.log").string()});
    m_pPeer->Send("register");
    ASSERT_TRUE(m_pPeer->WaitFor("OnRegistered 1")) << m_pPeer->Output() << m_registrar.Text();
  }
  void TearDown() override
  {
    if (HasFailure() && m_pPeer) std::cerr << "sipdrive:\n" << m_pPeer->Output() << "\n";
    if (m_pPeer) {
      m_pPeer->Send("quit");
      m_pPeer->Quit();
    }
    VelorinE2eTest::TearDown();
  }

  // The program's windows on the screen: its boxes, and the ring dialog with its own title.
  std::set<unsigned long> ProgramWindows() const
  {
    std::set<unsigned long> shown;
    for (const char* pszName : {"Velorin", "通话?"})
      for (unsigned long w : m_pScreen->FindWindows(pszName)) shown.insert(w);
    return shown;
  }
  // A window of the program shown after the ones given, looked for every nStepMs.
  std::optional<unsigned long> NewWindow(const std::set<unsigned long>& before, int nTimeoutMs = 10000,
                                         int nStepMs = 50)
  {
    std::optional<unsigned long> found;
    testsupport::WaitFor(
        [&] {
          for (unsigned long w : ProgramWindows())
            if (!before.count(w)) found = w;
          return found.has_value();
        },
        std::chrono::milliseconds(nTimeoutMs), std::chrono::milliseconds(nStepMs));
    return found;
  }

  // The program registered as 1000, its window under the pointer so that it takes the keys.
  void StartRegistered()
  {
    ASSERT_TRUE(SeedRegistry(m_dir / "config", ConfigValues(), "1000", "demo"));
    Launch();
    ASSERT_TRUE(WaitForRegistered("1000")) << Text("#status");
    auto rc = m_pDriver->WindowRect();
    ASSERT_TRUE(rc);
    m_rcMain = *rc;
    m_pScreen->MoveMouse(m_rcMain.left + 125, m_rcMain.top + 90);
  }
  void TypeOnKeyboard(const std::string& strKeys)
  {
    for (char c : strKeys) {
      m_pScreen->TypeKey(std::string(1, c));
      e2e::SleepMs(150);
    }
  }
  // The program's message boxes on the screen (the box is the one window 360 wide).
  size_t BoxesOnScreen()
  {
    size_t n = 0;
    for (unsigned long w : m_pScreen->FindWindows("Velorin"))
      if (auto rc = m_pScreen->WindowRect(w); rc && rc->right - rc->left == 360) ++n;
    return n;
  }
  size_t PeerLines() const { return m_pPeer->Lines().size(); }
  // The record lines of call_log.db (UTF-16LE) as UTF-8.
  std::vector<std::string> CallLog() const { return Utf16FileLines(m_dir / "home" / "call_log.db"); }
  // A value of the page the driver looks at, without the JSON quotes.
  std::string ElementValue(const std::string& strCss)
  {
    std::string s =
        m_pDriver->Execute("var e = document.querySelector(arguments[0]); return e ? e.value : null;", {strCss})
            .value_or("");
    return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
  }
  // Windows of the program other than the main one whose page address holds the text.
  std::vector<std::string> WindowsWith(const std::string& strMain, const std::string& strUrlPart)
  {
    std::vector<std::string> found;
    for (const auto& h : m_pDriver->WindowHandles()) {
      if (h == strMain || !m_pDriver->SwitchToWindow(h)) continue;
      if (m_pDriver->Url().value_or("").find(strUrlPart) != std::string::npos) found.push_back(h);
    }
    m_pDriver->SwitchToWindow(strMain);
    return found;
  }
  std::string MainHandle()
  {
    const auto handles = m_pDriver->WindowHandles();
    return handles.empty() ? std::string() : handles[0];
  }
  // The user's hang-up asks for the "firstcall" announcement; a box shows only an announcement
  // with a text, and the user closes it.
  void HangUp(bool bAnnouncement)
  {
    // clicked after the driver has its answer; while the box is open the main page waits in the
    // click's handler, so the box is found and closed on the X screen
    const size_t nFrom = Trace().size();
    ASSERT_TRUE(
        m_pDriver->Execute("setTimeout(function () { document.getElementById('hangup').click(); }, 50); "
                           "return 1;"))
        << m_pDriver->LastError();
    std::optional<unsigned long> box;
    const auto boxOpen = [&] {
      for (unsigned long w : m_pScreen->FindWindows("Velorin"))
        if (auto rc = m_pScreen->WindowRect(w); rc && rc->right - rc->left == 360) box = w;
      return box.has_value();
    };
    if (!bAnnouncement) {
      ASSERT_TRUE(WaitFor([&] { return Trace().find("GetAnnouncements() Succeeded", nFrom) != std::string::npos; }))
          << Trace();
      e2e::SleepMs(1500);
      EXPECT_FALSE(boxOpen()) << "a box without an announcement";
      EXPECT_EQ(Trace().find("CMsgBox::", nFrom), std::string::npos) << Trace();
      if (!box) return;
    } else {
      ASSERT_TRUE(WaitFor(boxOpen)) << Trace();
    }
    ASSERT_TRUE(ClickWindowAt(*box, 180, 152));  // OK, the only button
    ASSERT_TRUE(WaitForTrace("CMsgBox::OnButtonOK()", 10000)) << Trace();
    m_pScreen->MoveMouse(m_rcMain.left + 125, m_rcMain.top + 90);
  }
  // Clicks an element from the page's own script once the driver has its answer: the handler may
  // open a modal dialog, and the page waits in it until the dialog closes.
  bool ClickSoon(const std::string& strCss)
  {
    return m_pDriver
               ->Execute(
                   "var e = document.querySelector(arguments[0]); if (!e) return 0; "
                   "setTimeout(function () { e.click(); }, 50); return 1;",
                   {strCss})
               .value_or("") == "1";
  }
  // The features panel, opened with the main page's expand button; the driver stays on the main page.
  std::string OpenPanel(const std::string& strMain)
  {
    std::vector<std::string> panels;
    EXPECT_TRUE(Click("#expand")) << m_pDriver->LastError();
    EXPECT_TRUE(WaitFor([&] { return !(panels = WindowsWith(strMain, "552.html")).empty(); })) << Trace();
    return panels.empty() ? std::string() : panels[0];
  }
  bool InCall(const std::string& strName)
  {
    // the page trims the line of a caller without a name
    const std::string strLine = strName.empty() ? "00:00:0" : strName + " 00:00:0";
    return WaitFor([&] { return Text("#status").find(strLine) != std::string::npos; });
  }

  siptest::CTempDir m_peerDir;
  std::unique_ptr<siptest::CDrive> m_pPeer;
  RECT m_rcMain{};
};

}  // namespace velorin_e2e
