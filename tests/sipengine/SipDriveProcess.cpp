#include "tests/sipengine/SipDriveProcess.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace siptest {

// With bPauses, each half-second period keeps the tone only for its first 0.3 s (kToneRate * 3 /
// 10 samples) and leaves the remaining 0.2 s at the vector's zero value; the sine peaks at 12000
// of the 16-bit range.
void WriteTone(const std::filesystem::path& path, double fFrequency, double fSeconds, bool bPauses)
{
  int nSamples = static_cast<int>(fSeconds * kToneRate);
  std::vector<int16_t> samples(static_cast<size_t>(nSamples));
  for (int i = 0; i < nSamples; ++i)
    if (!bPauses || i % (kToneRate / 2) < kToneRate * 3 / 10)
      samples[static_cast<size_t>(i)] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * fFrequency * i / kToneRate));
  auto u32 = [](std::ofstream& out, uint32_t n) { out.write(reinterpret_cast<const char*>(&n), 4); };
  auto u16 = [](std::ofstream& out, uint16_t n) { out.write(reinterpret_cast<const char*>(&n), 2); };
  // The header is the plain 44-byte form: the RIFF size is 36 plus the data bytes, then a 16-byte
  // fmt chunk saying PCM (1), one channel, byte rate twice the sample rate, block align 2 and 16
  // bits per sample.
  std::ofstream out(path, std::ios::binary);
  uint32_t nData = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(out, 36 + nData);
  out.write("WAVEfmt ", 8);
  u32(out, 16);
  u16(out, 1);
  u16(out, 1);
  u32(out, kToneRate);
  u32(out, kToneRate * 2);
  u16(out, 2);
  u16(out, 16);
  out.write("data", 4);
  u32(out, nData);
  out.write(reinterpret_cast<const char*>(samples.data()), nData);
}

// Options from extra are appended after the fixed account and codec options, which is how tests
// add --public, --no-voice or the audio files.
CDrive::CDrive(const CTempDir& dir, const std::string& strName, int nProxyPort, const std::vector<std::string>& extra)
    : m_out(dir.Path() / (strName + ".out")), m_nSipPort(FreeSipPort())
{
  std::vector<std::string> args = {(BinaryDir() / "tools" / "sipdrive" / "sipdrive").string(),
                                   "--aor",
                                   strName + "@127.0.0.1",
                                   "--proxy",
                                   "127.0.0.1:" + std::to_string(nProxyPort),
                                   "--user",
                                   strName,
                                   "--password",
                                   "secret",
                                   "--local-ip",
                                   "127.0.0.1",
                                   "--local-port",
                                   std::to_string(m_nSipPort),
                                   "--codecs",
                                   "PCMA PCMU"};
  args.insert(args.end(), extra.begin(), extra.end());
  m_pProcess = std::make_unique<CProcess>(args, m_out, true);
}

void CDrive::Send(const std::string& strLine)
{
  m_pProcess->WriteLine(strLine);
}

// The whole file is reread on each call, so indices count from its first line; callers take
// Lines().size() as nFrom to skip matches that happened earlier.
std::vector<std::string> CDrive::Lines() const
{
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(m_out));
  std::string strLine;
  while (std::getline(in, strLine)) lines.push_back(strLine);
  return lines;
}

std::optional<std::vector<std::string>> CDrive::WaitFor(const std::string& strPattern, size_t nFrom,
                                                        std::chrono::milliseconds timeout)
{
  // regex_match must cover the whole line, which is why patterns end in ".*"; the result holds the
  // full match at [0] and the groups from [1] on.
  std::regex re(strPattern);
  std::optional<std::vector<std::string>> result;
  // The return value of the wait is ignored: an empty result alone tells the caller the timeout
  // passed with no matching line.
  testsupport::WaitFor(
      [&] {
        std::vector<std::string> lines = Lines();
        for (size_t i = nFrom; i < lines.size(); ++i) {
          std::smatch m;
          if (std::regex_match(lines[i], m, re)) {
            result = std::vector<std::string>(m.begin(), m.end());
            return true;
          }
        }
        return false;
      },
      timeout);
  return result;
}

std::string CDrive::Output() const
{
  return ReadFile(m_out);
}

// The result is the exit code, or empty if the process has not ended within 15 s.
std::optional<int> CDrive::Quit()
{
  Send("terminate");
  Send("quit");
  m_pProcess->CloseStdin();
  return m_pProcess->Wait(15s);
}

// The samples of a 16-bit mono WAVE file, scaled to -1..1, and its rate.
std::vector<double> ReadWave(const std::filesystem::path& path, int& nRate)
{
  std::string str = ReadFile(path);
  std::vector<double> samples;
  nRate = 0;
  // Short or non-WAVE input gives no samples and nRate 0, which is why callers assert nRate > 0.
  if (str.size() < 12 || str.compare(0, 4, "RIFF") != 0 || str.compare(8, 4, "WAVE") != 0) return samples;
  for (size_t n = 12; n + 8 <= str.size();) {
    uint32_t nSize = 0;
    std::memcpy(&nSize, str.data() + n + 4, 4);
    std::string strId = str.substr(n, 4);
    size_t nBody = n + 8;
    // The rate sits four bytes into the fmt body, after the format and channel fields.
    if (strId == "fmt " && nBody + 8 <= str.size()) std::memcpy(&nRate, str.data() + nBody + 4, 4);
    if (strId == "data") {
      // A data chunk claiming more bytes than the file holds yields only the samples actually
      // present.
      size_t nEnd = std::min(str.size(), nBody + nSize);
      for (size_t i = nBody; i + 1 < nEnd; i += 2) {
        int16_t s = 0;
        std::memcpy(&s, str.data() + i, 2);
        samples.push_back(s / 32768.0);
      }
      break;
    }
    // Chunks are padded to an even length, so an odd size skips one extra byte.
    n = nBody + nSize + (nSize & 1);
  }
  return samples;
}

double RecordedSeconds(const std::filesystem::path& path)
{
  int nRate = 0;
  size_t nSamples = ReadWave(path, nRate).size();
  return nRate > 0 ? static_cast<double>(nSamples) / nRate : 0.0;
}

// The amplitude of one frequency in the samples (Goertzel).
double Amplitude(const std::vector<double>& samples, double fFrequency, int nRate)
{
  // Goertzel recurrence; 2·sqrt(power)/N approximates the peak of a sine at that frequency, e.g.
  // about 0.37 for a 12000/32768 tone, and std::max keeps rounding from giving a negative power.
  double fCoeff = 2 * std::cos(2 * M_PI * fFrequency / nRate);
  double s1 = 0, s2 = 0;
  for (double x : samples) {
    double s0 = x + fCoeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double fPower = s1 * s1 + s2 * s2 - fCoeff * s1 * s2;
  return samples.empty() ? 0 : 2 * std::sqrt(std::max(fPower, 0.0)) / static_cast<double>(samples.size());
}

CBaresip::CBaresip(const CTempDir& dir, double fToneFrequency)
    : m_dir(dir.Path() / "baresip"), m_nSipPort(0), m_nConsolePort(FreeSipPort())
{
  std::filesystem::create_directories(m_dir);
  WriteTone(m_dir / "tone.wav", fToneFrequency, 60);  // it ends the call when the file ends
  std::ofstream accounts(m_dir / "accounts");
  // Manual answer mode and regint=0 mean the account neither answers calls itself nor registers.
  accounts << "<sip:bob@127.0.0.1>;regint=0;answermode=manual;audio_codecs=pcma,pcmu\n";
  accounts.close();
  // a port taken between the choice and baresip's bind ends it at once: it is tried again on another
  for (int nTry = 0; nTry < 5; ++nTry) {
    m_nSipPort = FreeBaresipPort();
    WriteConfig();
    m_pProcess.reset();
    m_pProcess = std::make_unique<CProcess>(std::vector<std::string>{"baresip", "-4", "-s", "-f", m_dir.string()},
                                            m_dir / "baresip.out");
    bool bEnded = false;
    testsupport::WaitFor(
        [&] {
          // A zero timeout only checks whether baresip has already exited, for example after
          // failing to bind its port.
          bEnded = m_pProcess->Wait(std::chrono::milliseconds(0)).has_value();
          return bEnded || Output().find("baresip is ready") != std::string::npos;
        },
        10s);
    // Returning on a timeout without an exit keeps the process; after five exits the constructor
    // gives up and keeps the last one.
    if (!bEnded) return;
  }
}

void CBaresip::WriteConfig() const
{
  std::ofstream config(m_dir / "config");
  config << "poll_method epoll\n"
         << "sip_listen 127.0.0.1:" << m_nSipPort << "\n"
         << "net_interface 127.0.0.1\n"
         << "audio_player alsa,null\n"
         << "audio_alert alsa,null\n"
         << "audio_source aufile," << (m_dir / "tone.wav").string() << "\n"
         << "module_path /usr/lib/baresip/modules\n"
         << "module g711.so\nmodule aufile.so\nmodule alsa.so\nmodule sndfile.so\nmodule cons.so\n"
         << "module_tmp account.so\nmodule_app menu.so\n"
         << "cons_listen 127.0.0.1:" << m_nConsolePort << "\n"
         << "snd_path " << m_dir.string() << "\n";
}

void CBaresip::Command(const std::string& strCommand)
{
  // Each command is a single UDP datagram with no reply read, so its delivery is not confirmed
  // here.
  CUdpSipPeer console;
  console.Send(m_nConsolePort, strCommand + "\n");
}

std::string CBaresip::Output() const
{
  return ReadFile(m_dir / "baresip.out");
}

std::filesystem::path CBaresip::DecodedDump() const
{
  // The lexically greatest dump-*-dec.wav name wins; the path is empty if there is none.
  std::filesystem::path last;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
    std::string strName = entry.path().filename().string();
    if (strName.rfind("dump-", 0) == 0 && strName.find("-dec.wav") != std::string::npos &&
        (last.empty() || strName > last.filename().string()))
      last = entry.path();
  }
  return last;
}

std::vector<std::string> SentMessages(const std::filesystem::path& sipLog)
{
  // "send N bytes to ...", a line of dashes, the message indented by three blanks, dashes again.
  std::vector<std::string> messages;
  std::istringstream in(ReadFile(sipLog));
  std::string strLine;
  // After a "send N bytes to" line, the first dash line opens a message and the next one closes
  // it; a log that ends inside a message drops that message.
  enum { kOutside, kHeader, kBody } eState = kOutside;
  std::string strMessage;
  while (std::getline(in, strLine)) {
    // A separator is a line made only of blanks and dashes with at least five dashes in a row.
    bool bDashes = strLine.find("-----") != std::string::npos && strLine.find_first_not_of(" -") == std::string::npos;
    if (eState == kOutside) {
      if (strLine.rfind("send ", 0) == 0 && strLine.find(" bytes to ") != std::string::npos) eState = kHeader;
    } else if (eState == kHeader) {
      if (bDashes) {
        eState = kBody;
        strMessage.clear();
      }
    } else if (bDashes) {
      messages.push_back(strMessage);
      eState = kOutside;
    } else {
      strMessage += (strLine.rfind("   ", 0) == 0 ? strLine.substr(3) : strLine) + "\n";
    }
  }
  return messages;
}

}  // namespace siptest
