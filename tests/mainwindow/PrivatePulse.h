// A private PulseAudio server for the end-to-end tests of the program: null sinks (and whatever else
// a test loads), pactl, parec and paplay against it; and what its recordings hold.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "VelorinDemoService.h"

namespace velorin_e2e {

// The samples of a 16-bit mono WAVE file, scaled to -1..1, and its rate.
inline std::vector<double> ReadWave(const std::filesystem::path& path, int& nRate)
{
  const std::string str = ReadFile(path);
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
inline double Amplitude(const std::vector<double>& samples, size_t nFrom, size_t nTo, double fFrequency, int nRate)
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
inline std::vector<size_t> FramesWith(const std::vector<double>& samples, int nRate, double fFrequency)
{
  std::vector<size_t> frames;
  const size_t nFrame = static_cast<size_t>(nRate / 10);
  for (size_t f = 0; nFrame > 0 && (f + 1) * nFrame <= samples.size(); ++f)
    if (Amplitude(samples, f * nFrame, (f + 1) * nFrame, fFrequency, nRate) > 0.02) frames.push_back(f);
  return frames;
}

// Indexes of the 100 ms frames of a recording that are not silent (RMS above -40 dBFS).
inline std::vector<size_t> SoundingFrames(const std::vector<double>& samples, int nRate)
{
  std::vector<size_t> frames;
  const size_t nFrame = static_cast<size_t>(nRate / 10);
  for (size_t f = 0; nFrame > 0 && (f + 1) * nFrame <= samples.size(); ++f) {
    double fSum = 0;
    for (size_t i = f * nFrame; i < (f + 1) * nFrame; ++i) fSum += samples[i] * samples[i];
    if (std::sqrt(fSum / static_cast<double>(nFrame)) > 0.01) frames.push_back(f);
  }
  return frames;
}

// The server: by default one null sink, "speaker", the default sink. Its folder is short (the
// socket's path has a limit of 107 bytes) and goes with it.
class CPrivatePulse {
 public:
  static constexpr const char* kSpeakerSink =
      "module-null-sink sink_name=speaker sink_properties=device.description=Speaker";

  // A folder of its own under the temporary folder, for one test program.
  static std::filesystem::path Folder(const std::string& strTag)
  {
    return std::filesystem::temp_directory_path() / ("velorin-" + strTag + "-pulse-" + std::to_string(getpid()));
  }

  // A speaker, and a line whose monitor, remapped, is the default source "microphone".
  static std::vector<std::string> SpeakerAndMicrophone()
  {
    return {kSpeakerSink, "module-null-sink sink_name=line sink_properties=device.description=Line",
            "module-remap-source source_name=microphone master=line.monitor "
            "source_properties=device.description=Microphone"};
  }

  CPrivatePulse() = default;
  CPrivatePulse(const CPrivatePulse&) = delete;
  CPrivatePulse& operator=(const CPrivatePulse&) = delete;
  ~CPrivatePulse()
  {
    m_player.Kill();
    m_recorder.Kill();
    m_server.Kill();
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
  }

  // Starts the server with these modules loaded, each "module-name arguments"; "speaker" is made the
  // default sink, and the default source is set when one is named.
  bool Start(const std::filesystem::path& dir, const std::vector<std::string>& modules = {kSpeakerSink},
             const std::string& strDefaultSource = "")
  {
    m_dir = dir;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir / "runtime");
    std::ofstream(dir / "client.conf") << "autospawn = no\n";
    const std::string strSocket = (dir / "native").string();
    m_env = {{"PULSE_SERVER", "unix:" + strSocket}, {"PULSE_CLIENTCONFIG", (dir / "client.conf").string()}};
    std::vector<std::string> argv = {"pulseaudio",
                                     "--daemonize=no",
                                     "-n",
                                     "--use-pid-file=no",
                                     "--exit-idle-time=-1",
                                     "--disable-shm=yes",
                                     "--log-target=file:" + (dir / "pulse.log").string(),
                                     "--load=module-native-protocol-unix socket=" + strSocket + " auth-anonymous=1"};
    for (const std::string& strModule : modules) argv.push_back("--load=" + strModule);
    if (!m_server.Start(argv, {{"HOME", dir.string()},
                               {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                               {"PULSE_RUNTIME_PATH", (dir / "runtime").string()},
                               {"PULSE_STATE_PATH", (dir / "state").string()},
                               // never on a session bus another server of the machine may hold
                               {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}))
      return false;
    bool bUp = false;
    for (int i = 0; i < 100 && !bUp; ++i) {
      bUp = Pactl({"set-default-sink", "speaker"});
      if (!bUp) e2e::SleepMs(50);
    }
    return bUp && (strDefaultSource.empty() || Pactl({"set-default-source", strDefaultSource}));
  }
  const std::map<std::string, std::string>& Env() const { return m_env; }
  std::string Log() const { return ReadFile(m_dir / "pulse.log"); }

  // Runs pactl against the server: whether it succeeded, and what it wrote.
  bool Pactl(const std::vector<std::string>& args, std::string* pOutput = nullptr)
  {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string strOut = (m_dir / "pactl.out").string();
    e2e::Process pactl;
    const bool bOk = pactl.Start(argv, m_env, strOut) && pactl.Wait(10000) == std::optional<int>(0);
    if (pOutput) *pOutput = ReadFile(strOut);
    return bOk;
  }

  // Records a source (8 kHz mono WAVE) until StopRecording.
  bool StartRecording(const std::filesystem::path& file, const std::string& strSource = "speaker.monitor")
  {
    m_recorder.Kill();
    return m_recorder.Start({"parec", "--device=" + strSource, "--latency-msec=20", "--rate=8000", "--channels=1",
                             "--format=s16le", "--file-format=wav", file.string()},
                            m_env);
  }
  void StopRecording() { m_recorder.Kill(); }

  // Plays a WAVE file into a sink, in the background.
  bool Play(const std::filesystem::path& file, const std::string& strSink)
  {
    m_player.Kill();
    return m_player.Start({"paplay", "--device=" + strSink, file.string()}, m_env);
  }
  void StopPlaying() { m_player.Kill(); }

 private:
  std::filesystem::path m_dir;
  std::map<std::string, std::string> m_env;
  e2e::Process m_server;
  e2e::Process m_recorder;
  e2e::Process m_player;
};

}  // namespace velorin_e2e
