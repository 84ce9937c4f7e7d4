// Calls of the program under Xvfb against the demo registrar, with a sipdrive as 1001 and baresip
// as 1002: the user types the number and Return on the real keyboard, hears the ringback until the
// answer, talks (a tone each way), sends keypad digits as telephone events and hangs up; 1001 calls
// back and rings in the ring dialog (on a private sound server), which accepts and declines; a
// refused call and an unknown number show one box each. The program's microphone and speaker are
// WAVE files; call_log.db holds one record per call.
#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>

#include "VelorinE2eFixture.h"
#include "tests/sipengine/SipDriveProcess.h"

using namespace velorin_e2e;

namespace {

constexpr double kProgramTone = 600;  // the program's microphone
constexpr double kPeerTone = 1000;    // sipdrive's microphone
constexpr double kRingback = 450;     // the ringback sound

// The demo accounts with one change made to their text.
std::string DemoAccountsWith(int nSipPort, const std::string& strFrom, const std::string& strTo)
{
  std::string s = DemoAccounts(nSipPort);
  const size_t n = s.find(strFrom);
  return n == std::string::npos ? std::string() : s.replace(n, strFrom.size(), strTo);
}

// The samples of a 16-bit mono WAVE file, scaled to -1..1, and its rate.
std::vector<double> ReadWave(const fs::path& path, int& nRate)
{
  const std::string str = ReadText(path);
  std::vector<double> samples;
  nRate = 0;
  if (str.size() < 12 || str.compare(0, 4, "RIFF") != 0) return samples;
  for (size_t n = 12; n + 8 <= str.size();) {
    uint32_t nSize = 0;
    std::memcpy(&nSize, str.data() + n + 4, 4);
    const std::string strId = str.substr(n, 4);
    const size_t nBody = n + 8;
    if (strId == "fmt " && nBody + 8 <= str.size()) std::memcpy(&nRate, str.data() + nBody + 4, 4);
    if (strId == "data") {
      // a recording still being written has no final size yet: take what is there
      const size_t nEnd = nSize == 0 || nBody + nSize > str.size() ? str.size() : nBody + nSize;
      for (size_t i = nBody; i + 1 < nEnd; i += 2) {
        int16_t s = 0;
        std::memcpy(&s, str.data() + i, 2);
        samples.push_back(s / 32768.0);
      }
      break;
    }
    n = nBody + nSize + (nSize & 1);
  }
  return samples;
}

// The amplitude of one frequency in samples [nFrom, nTo) (Goertzel).
double Amplitude(const std::vector<double>& samples, size_t nFrom, size_t nTo, double fFrequency, int nRate)
{
  const double fCoeff = 2 * std::cos(2 * M_PI * fFrequency / nRate);
  double s1 = 0, s2 = 0;
  for (size_t i = nFrom; i < nTo && i < samples.size(); ++i) {
    const double s0 = samples[i] + fCoeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double fPower = s1 * s1 + s2 * s2 - fCoeff * s1 * s2;
  const double n = static_cast<double>(std::min(nTo, samples.size()) - std::min(nFrom, samples.size()));
  return n > 0 ? 2 * std::sqrt(std::max(fPower, 0.0)) / n : 0;
}

// Indexes of the 100 ms frames of a recording in which the frequency is clearly present.
std::vector<size_t> FramesWith(const std::vector<double>& samples, int nRate, double fFrequency)
{
  std::vector<size_t> frames;
  const size_t nFrame = static_cast<size_t>(nRate / 10);
  for (size_t f = 0; nFrame > 0 && (f + 1) * nFrame <= samples.size(); ++f)
    if (Amplitude(samples, f * nFrame, (f + 1) * nFrame, fFrequency, nRate) > 0.02) frames.push_back(f);
  return frames;
}

// A private PulseAudio server with one null sink, "speaker", for the program's sounds; its monitor
// is recorded on request.
class CPrivatePulse {
 public:
  bool Start(const fs::path& dir)
  {
    m_dir = dir;
    fs::create_directories(dir / "runtime");
    std::ofstream(dir / "client.conf") << "autospawn = no\n";
    const std::string strSocket = (dir / "native").string();
    m_env = {{"PULSE_SERVER", "unix:" + strSocket}, {"PULSE_CLIENTCONFIG", (dir / "client.conf").string()}};
    if (!m_server.Start({"pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1",
                         "--disable-shm=yes", "--log-target=file:" + (dir / "pulse.log").string(),
                         "--load=module-native-protocol-unix socket=" + strSocket + " auth-anonymous=1",
                         "--load=module-null-sink sink_name=speaker sink_properties=device.description=Speaker"},
                        {{"HOME", dir.string()}, {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                         {"PULSE_RUNTIME_PATH", (dir / "runtime").string()}, {"PULSE_STATE_PATH", (dir / "state").string()}}))
      return false;
    for (int i = 0; i < 100; ++i) {
      e2e::Process pactl;
      if (pactl.Start({"pactl", "set-default-sink", "speaker"}, m_env) && pactl.Wait(5000) == std::optional<int>(0))
        return true;
      e2e::SleepMs(50);
    }
    return false;
  }
  const std::map<std::string, std::string>& Env() const { return m_env; }
  bool StartRecording(const fs::path& file)
  {
    return m_recorder.Start({"parec", "--device=speaker.monitor", "--latency-msec=20", "--rate=8000", "--channels=1",
                             "--format=s16le", "--file-format=wav", file.string()},
                            m_env);
  }
  void StopRecording() { m_recorder.Kill(); }

 private:
  fs::path m_dir;
  std::map<std::string, std::string> m_env;
  e2e::Process m_server;
  e2e::Process m_recorder;
};

// baresip as a foreign peer: registered at the registrar, answering by itself, a tone file as its
// microphone and what it receives written by its sndfile module; its console output in a file.
class CBaresip {
 public:
  bool Start(const fs::path& dir, const std::string& strUser, int nRegistrarPort, const fs::path& mic)
  {
    m_dir = dir;
    fs::create_directories(dir / "snd");
    std::ofstream(dir / "config") << "poll_method epoll\n"
                                  << "sip_listen 127.0.0.1:" << velorin_e2e::FreeUdpPort() << "\n"
                                  << "rtp_ports 41000-41998\n"
                                  << "audio_source aufile," << mic.string() << "\n"
                                  << "audio_player aufile," << (dir / "unused.wav").string() << "\n"
                                  << "snd_path " << (dir / "snd").string() << "\n"
                                  << "module_path /usr/lib/baresip/modules\n"
                                  << "module g711.so\nmodule aufile.so\nmodule sndfile.so\n"
                                  << "module_app account.so\nmodule_app menu.so\n";
    std::ofstream(dir / "accounts") << "<sip:" << strUser << "@127.0.0.1:" << nRegistrarPort
                                    << ";transport=udp>;auth_pass=demo;answermode=auto;audio_codecs=PCMU,PCMA\n";
    return m_process.Start({"baresip", "-f", dir.string(), "-n", "127.0.0.1", "-v"}, {}, (dir / "baresip.log").string());
  }
  std::string Output() const { return ReadText(m_dir / "baresip.log"); }
  // The recording of what it received (the sndfile module's decoder dump).
  std::optional<fs::path> Received() const
  {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(m_dir / "snd", ec))
      if (e.path().filename().string().find("dec") != std::string::npos) return e.path();
    return std::nullopt;
  }
  void Stop() { m_process.Kill(); }

 private:
  fs::path m_dir;
  e2e::Process m_process;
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
        std::vector<std::string>{"--password", "demo", "--rtp-port", std::to_string(siptest::EvenFreePort()),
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
  size_t PeerLines() const { return m_pPeer->Lines().size(); }
  // The record lines of call_log.db (UTF-16LE) as UTF-8.
  std::vector<std::string> CallLog() const
  {
    const std::string raw = ReadText(m_dir / "home" / "call_log.db");
    std::string ascii;  // UTF-8
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
      uint32_t c = static_cast<uint8_t>(raw[i]) | static_cast<uint32_t>(static_cast<uint8_t>(raw[i + 1])) << 8;
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < raw.size()) {
        const uint32_t low = static_cast<uint8_t>(raw[i + 2]) | static_cast<uint32_t>(static_cast<uint8_t>(raw[i + 3])) << 8;
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
      if (c < 0x80) {
        ascii += static_cast<char>(c);
      } else if (c < 0x800) {
        ascii += static_cast<char>(0xC0 | (c >> 6));
        ascii += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        ascii += static_cast<char>(0xE0 | (c >> 12));
        ascii += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        ascii += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        ascii += static_cast<char>(0xF0 | (c >> 18));
        ascii += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        ascii += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        ascii += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    std::vector<std::string> lines;
    std::istringstream in(ascii);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  // A value of the page the driver looks at, without the JSON quotes.
  std::string ElementValue(const std::string& strCss)
  {
    std::string s = m_pDriver->Execute("var e = document.querySelector(arguments[0]); return e ? e.value : null;",
                                       {strCss})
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
    ASSERT_TRUE(m_pDriver->Execute("setTimeout(function () { document.getElementById('hangup').click(); }, 50); "
                                   "return 1;"))
        << m_pDriver->LastError();
    std::optional<RECT> box;
    const auto boxOpen = [&] {
      for (unsigned long w : m_pScreen->FindWindows("Velorin"))
        if (auto rc = m_pScreen->WindowRect(w); rc && rc->right - rc->left == 360) box = rc;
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
    e2e::SleepMs(500);
    m_pScreen->MoveMouse(box->left + 180, box->top + 152);  // OK, the only button
    m_pScreen->Button(1, true);
    m_pScreen->Button(1, false);
    ASSERT_TRUE(WaitForTrace("CMsgBox::OnButtonOK()", 10000)) << Trace();
    m_pScreen->MoveMouse(m_rcMain.left + 125, m_rcMain.top + 90);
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

}  // namespace

TEST_F(VelorinCallsE2eTest, TypedNumberDialsRingsBackTalksSendsDigitsAndHangsUp)
{
  // the service has an announcement for 1000, shown after the call
  const std::string strAccounts = DemoAccountsWith(m_registrar.Port(), R"({"account": "1000", )",
                                                   R"({"account": "1000", "announcements": [{"id": 1, "text": )"
                                                   R"("Welcome to the demo service."}], )");
  ASSERT_FALSE(strAccounts.empty());
  m_pService->SetAccounts(strAccounts);
  StartRegistered();
  if (HasFatalFailure()) return;
  // the number and Return on the real keyboard
  TypeOnKeyboard("1001");
  EXPECT_TRUE(WaitFor([&] { return ElementValue("#todial") == "1001"; }, 5000)) << ElementValue("#todial");
  m_pScreen->TypeKey("Return");
  auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
  ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();
  const std::string strSession = (*incoming)[1];
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") == std::string::npos; }, 5000));
  // ringing at the far end: the ringback starts after its delay
  ASSERT_TRUE(WaitForTrace("PlayRingback \r\n", 8000)) << Trace();
  e2e::SleepMs(1500);
  const int nPeerPort = siptest::EvenFreePort();
  m_pPeer->Send("accept " + strSession + " " + std::to_string(nPeerPort));
  ASSERT_TRUE(InCall("1001")) << Text("#status") << Trace();
  e2e::SleepMs(2500);

  // keypad digits during the call go out as telephone events (RFC 2833), seen on the loopback
  const fs::path capture = m_dir / "dtmf.pcapng";
  e2e::Process tshark;
  ASSERT_TRUE(tshark.Start({"tshark", "-i", "lo", "-f", "udp dst port " + std::to_string(nPeerPort), "-w",
                            capture.string(), "-q"},
                           {}, (m_dir / "tshark.log").string()));
  ASSERT_TRUE(WaitFor([&] { return ReadText(m_dir / "tshark.log").find("Capturing on") != std::string::npos; }, 10000))
      << ReadText(m_dir / "tshark.log");
  e2e::SleepMs(500);
  const size_t nFrom = Trace().size();
  TypeOnKeyboard("59");
  EXPECT_TRUE(WaitFor([&] { return Trace().find("SendDTMF(9) succeeded\r\n", nFrom) != std::string::npos; }, 5000));
  EXPECT_NE(Trace().find("SendDTMF(5) succeeded\r\n", nFrom), std::string::npos);
  EXPECT_EQ(ElementValue("#todial"), "1001");  // nothing typed into the field during the call
  e2e::SleepMs(1500);
  tshark.Kill();
  e2e::Process decode;
  ASSERT_TRUE(decode.Start({"tshark", "-r", capture.string(), "-d", "udp.port==" + std::to_string(nPeerPort) + ",rtp",
                            "-o", "rtpevent.event_payload_type_value:101", "-Y", "rtpevent", "-T", "fields", "-e",
                            "rtpevent.event_id"},
                           {}, (m_dir / "dtmf.txt").string()));
  decode.Wait(20000);
  const std::string strEvents = ReadText(m_dir / "dtmf.txt");
  EXPECT_NE(strEvents.find("5\n"), std::string::npos) << strEvents;
  EXPECT_NE(strEvents.find("9\n"), std::string::npos) << strEvents;

  HangUp(true);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + strSession + " .*")) << m_pPeer->Output();
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; }, 5000));

  // the ringback played before the answer and not after; the far end's tone after it
  int nRate = 0;
  const auto speaker = ReadWave(m_dir / "program-speaker.wav", nRate);
  ASSERT_GT(nRate, 0);
  const auto ringback = FramesWith(speaker, nRate, kRingback);
  const auto far = FramesWith(speaker, nRate, kPeerTone);
  ASSERT_FALSE(ringback.empty()) << "no ringback in the speaker recording";
  ASSERT_FALSE(far.empty()) << "no far-end tone in the speaker recording";
  EXPECT_LT(ringback.back(), far.front());
  // and the program's tone reached the far end
  const auto peer = ReadWave(m_peerDir.Path() / "peer-speaker.wav", nRate);
  EXPECT_FALSE(FramesWith(peer, nRate, kProgramTone).empty()) << "no tone of the program at the far end";

  const auto log = CallLog();
  ASSERT_EQ(log.size(), 1u) << ReadText(m_dir / "home" / "call_log.db");
  EXPECT_EQ(log[0].rfind("sip:1001@velorin.demo;0;", 0), 0u) << log[0];
  EXPECT_NE(log[0].find(";1;1;OK;;"), std::string::npos) << log[0];
}

TEST_F(VelorinCallsE2eTest, IncomingCallsRingInTheDialogAndAreAcceptedOrDeclined)
{
  // the program's sounds go to a private sound server; the calls' media stay on the files
  // (a short path: the server's socket name has a limit of 107 bytes)
  const fs::path pulseDir = fs::temp_directory_path() / ("velorin-calls-pulse-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(pulseDir, ec);
  CPrivatePulse pulse;
  ASSERT_TRUE(pulse.Start(pulseDir)) << ReadText(pulseDir / "pulse.log");
  m_env.erase("VELORIN_VOICE_DEVICE");
  for (const auto& [k, v] : pulse.Env()) m_env[k] = v;
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  const auto ringDialog = [&]() -> std::string {
    std::vector<std::string> found;
    WaitFor([&] { return !(found = WindowsWith(strMain, "129.html")).empty(); });
    return found.empty() ? std::string() : found[0];
  };

  // 1001 calls; the dialog shows the caller and Accept answers
  m_pPeer->Send("call sip:1000@127.0.0.1");
  auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)");
  ASSERT_TRUE(out) << m_pPeer->Output();
  const std::string strSession = (*out)[1];
  ASSERT_TRUE(pulse.StartRecording(m_dir / "ring.wav"));
  std::string h = ringDialog();
  ASSERT_FALSE(h.empty()) << Trace();
  // it rings on the sound server while the dialog is open
  e2e::SleepMs(4500);
  pulse.StopRecording();
  int nRate = 0;
  const auto ring = ReadWave(m_dir / "ring.wav", nRate);
  EXPECT_GT(FramesWith(ring, nRate, 1300).size() + FramesWith(ring, nRate, 1600).size(), 3u)
      << "no ring on the sound server (" << ring.size() << " samples)";
  ASSERT_TRUE(m_pDriver->SwitchToWindow(h));
  EXPECT_TRUE(WaitFor([&] { return Text("#caller_id") == "\"1001\""; }, 5000)) << Text("#caller_id");
  ASSERT_TRUE(Click("#accept")) << m_pDriver->LastError();
  m_pDriver->SwitchToWindow(strMain);
  ASSERT_TRUE(m_pPeer->WaitFor("OnNewParticipant " + strSession + " .*")) << m_pPeer->Output();
  ASSERT_TRUE(InCall("")) << Text("#status") << Trace();
  e2e::SleepMs(2000);
  // the far end hangs up
  m_pPeer->Send("hangup " + strSession);
  EXPECT_TRUE(WaitForTrace("Disconnected answered call\r\n")) << Trace();

  // declined in the dialog: the caller hears 486
  size_t nFrom = PeerLines();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  h = ringDialog();
  ASSERT_FALSE(h.empty()) << Trace();
  ASSERT_TRUE(m_pDriver->SwitchToWindow(h));
  ASSERT_TRUE(Click("#decline")) << m_pDriver->LastError();
  m_pDriver->SwitchToWindow(strMain);
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp [0-9]+ [0-9]+ 1000 486 .*", nFrom)) << m_pPeer->Output();

  // the caller gives up: the dialog closes by itself
  nFrom = PeerLines();
  m_pPeer->Send("call sip:1000@127.0.0.1");
  out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nFrom);
  ASSERT_TRUE(out) << m_pPeer->Output();
  ASSERT_FALSE(ringDialog().empty());
  m_pPeer->Send("earlyhangup " + (*out)[1]);
  EXPECT_TRUE(WaitForTrace("Disconnected unanswered call\r\n")) << Trace();
  EXPECT_TRUE(WaitFor([&] { return WindowsWith(strMain, "129.html").empty(); }, 5000));

  const auto log = CallLog();
  ASSERT_EQ(log.size(), 3u) << ReadText(m_dir / "home" / "call_log.db");
  EXPECT_NE(log[0].find(";0;1;OK;"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find(";0;0;拒绝;"), std::string::npos) << log[1];
}

TEST_F(VelorinCallsE2eTest, ARefusedCallAndAnUnknownNumberShowOneBoxEach)
{
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();
  // one box, closed with its OK; no second one follows
  const auto oneBox = [&](const std::string& strWhat) {
    std::vector<std::string> boxes;
    ASSERT_TRUE(WaitFor([&] { return !(boxes = WindowsWith(strMain, "344.html")).empty(); })) << strWhat << Trace();
    EXPECT_EQ(boxes.size(), 1u) << strWhat;
    ASSERT_TRUE(m_pDriver->SwitchToWindow(boxes[0]));
    ASSERT_TRUE(Click("#ok")) << m_pDriver->LastError();
    m_pDriver->SwitchToWindow(strMain);
    e2e::SleepMs(2000);
    EXPECT_TRUE(WindowsWith(strMain, "344.html").empty()) << strWhat << ": a second box";
  };

  // 1001 refuses with 486
  TypeOnKeyboard("1001");
  m_pScreen->TypeKey("Return");
  auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
  ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();
  m_pPeer->Send("reject " + (*incoming)[1] + " 486");
  oneBox("busy");
  EXPECT_TRUE(WaitForTrace("Disconnected 0x1e6 ")) << Trace();

  // an unknown number: the registrar answers 404
  ASSERT_TRUE(Click("#clear"));
  TypeOnKeyboard("1999");
  m_pScreen->TypeKey("Return");
  oneBox("unknown");
  EXPECT_TRUE(WaitForTrace("Disconnected 0x194 ")) << Trace();

  const auto log = CallLog();
  ASSERT_EQ(log.size(), 2u) << ReadText(m_dir / "home" / "call_log.db");
  EXPECT_NE(log[0].find(";1;0;"), std::string::npos) << log[0];
  EXPECT_EQ(log[1].rfind("sip:1999@velorin.demo;0;", 0), 0u) << log[1];
}

TEST_F(VelorinCallsE2eTest, CallsToBaresipTalkAndCarryDigits)
{
  CBaresip baresip;
  siptest::WriteTone(m_dir / "baresip-mic.wav", 800, 30);
  ASSERT_TRUE(baresip.Start(m_dir / "baresip", "1002", m_registrar.Port(), m_dir / "baresip-mic.wav"));
  ASSERT_TRUE(WaitFor([&] { return Registers("1002", false) >= 1; })) << baresip.Output() << m_registrar.Text();
  StartRegistered();
  if (HasFatalFailure()) return;
  TypeOnKeyboard("1002");
  m_pScreen->TypeKey("Return");
  ASSERT_TRUE(InCall("1002")) << Text("#status") << Trace() << baresip.Output();
  e2e::SleepMs(2500);
  const size_t nFrom = baresip.Output().size();
  TypeOnKeyboard("73");
  e2e::SleepMs(1500);
  HangUp(false);  // the demo account has no announcement
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitFor([&] { return ClassOf("#hangup").find("off") != std::string::npos; }, 5000));
  e2e::SleepMs(500);
  baresip.Stop();

  const std::string strOut = baresip.Output().substr(nFrom);
  // baresip reports each telephone event it receives
  EXPECT_NE(strOut.find("received event: '7' (end=1)"), std::string::npos) << strOut;
  EXPECT_NE(strOut.find("received event: '3' (end=1)"), std::string::npos) << strOut;
  int nRate = 0;
  const auto speaker = ReadWave(m_dir / "program-speaker.wav", nRate);
  EXPECT_FALSE(FramesWith(speaker, nRate, 800).empty()) << "no tone of baresip at the program";
  const auto received = baresip.Received();
  ASSERT_TRUE(received) << baresip.Output();
  const auto peer = ReadWave(*received, nRate);
  EXPECT_FALSE(FramesWith(peer, nRate, kProgramTone).empty()) << "no tone of the program at baresip";
}

TEST_F(VelorinCallsE2eTest, ProvisionedG729IsOfferedAndTheEngineTraces)
{
  const std::string strAccounts = DemoAccountsWith(m_registrar.Port(), R"("codec-priority-low": "PCMU PCMA")",
                                                   R"("g729": "1", "codec-priority-low": "G729 PCMU PCMA")");
  ASSERT_FALSE(strAccounts.empty());
  m_pService->SetAccounts(strAccounts);
  StartRegistered();
  if (HasFatalFailure()) return;
  TypeOnKeyboard("1001");
  m_pScreen->TypeKey("Return");
  auto incoming = m_pPeer->WaitFor("OnNewCall ([0-9]+) 1000@.*", 0, std::chrono::seconds(10));
  ASSERT_TRUE(incoming) << m_pPeer->Output() << Trace();

  // the offer as the far end received it: G.729 (18) first, then PCMU and PCMA
  const std::string strSipLog = ReadText(m_peerDir.Path() / "sip.log");
  const size_t nInvite = strSipLog.find("INVITE sip:1001@");
  ASSERT_NE(nInvite, std::string::npos) << strSipLog;
  const size_t nMedia = strSipLog.find("m=audio ", nInvite);
  ASSERT_NE(nMedia, std::string::npos) << strSipLog;
  const std::string strMedia = strSipLog.substr(nMedia, strSipLog.find_first_of("\r\n", nMedia) - nMedia);
  EXPECT_TRUE(std::regex_search(strMedia, std::regex("RTP/AVP 18 0 8( |$)"))) << strMedia;
  EXPECT_NE(strSipLog.find("a=rtpmap:18 G729/8000", nInvite), std::string::npos) << strSipLog;

  // the far end answers without G.729; the call talks and the user hangs up
  m_pPeer->Send("accept " + (*incoming)[1] + " " + std::to_string(siptest::EvenFreePort()));
  ASSERT_TRUE(InCall("1001")) << Text("#status") << Trace();
  e2e::SleepMs(1000);
  HangUp(false);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(m_pPeer->WaitFor("OnHangUp " + (*incoming)[1] + " .*")) << m_pPeer->Output();
  // the SIP engine's own lines are in the program's trace
  const std::string strTrace = Trace();
  EXPECT_NE(strTrace.find("Codec Name is G729/8000\r\n"), std::string::npos) << strTrace;
  EXPECT_NE(strTrace.find("GetGIPSAudioCodecInst("), std::string::npos) << strTrace;
}
