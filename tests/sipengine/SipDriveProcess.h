// A sipdrive process for tests: started against a proxy on 127.0.0.1, fed commands, its output
// lines matched; and the tone files the drives use as microphones.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/sipengine/SipTestPeers.h"

namespace siptest {

using namespace std::chrono_literals;

inline constexpr int kToneRate = 8000;

// A 16-bit mono WAVE file of a sine tone at kToneRate; with pauses, it is silent for 200 ms after each
// 300 ms, as speech pauses (a steady sound is background noise to the tuning wizard).
void WriteTone(const std::filesystem::path& path, double fFrequency, double fSeconds, bool bPauses = false);

// One sipdrive with its output.
class CDrive {
 public:
  CDrive(const CTempDir& dir, const std::string& strName, int nProxyPort, const std::vector<std::string>& extra);
  void Send(const std::string& strLine);
  std::vector<std::string> Lines() const;
  // The first line after the first nFrom lines that matches the pattern: the line and its groups.
  std::optional<std::vector<std::string>> WaitFor(const std::string& strPattern, size_t nFrom = 0,
                                                  std::chrono::milliseconds timeout = 10s);
  std::string Output() const;
  std::optional<int> Quit();
  int SipPort() const { return m_nSipPort; }

 private:
  std::filesystem::path m_out;
  int m_nSipPort = 0;
  std::unique_ptr<CProcess> m_pProcess;
};

// The samples of a 16-bit mono WAVE file, scaled to -1..1, and its rate.
std::vector<double> ReadWave(const std::filesystem::path& path, int& nRate);
// How many seconds a WAVE file being recorded holds so far (0 before its header).
double RecordedSeconds(const std::filesystem::path& path);
// The amplitude of one frequency in the samples (Goertzel).
double Amplitude(const std::vector<double>& samples, double fFrequency, int nRate);

// baresip as a foreign user agent "bob" on 127.0.0.1 without registration: its microphone a tone
// file, its speaker ALSA's null device, both directions of each call dumped as WAVE files in its
// folder, its SIP messages in its output; commands go to its UDP console.
class CBaresip {
 public:
  CBaresip(const CTempDir& dir, double fToneFrequency);
  int SipPort() const { return m_nSipPort; }
  // A console command ("/dial sip:...", "/hold", "/resume", "/transfer sip:...", "/hangup").
  void Command(const std::string& strCommand);
  std::string Output() const;
  // The audio it decoded from the other side in its last call.
  std::filesystem::path DecodedDump() const;

 private:
  void WriteConfig() const;

  std::filesystem::path m_dir;
  int m_nSipPort;
  int m_nConsolePort;
  std::unique_ptr<CProcess> m_pProcess;
};

// The messages a sipdrive sent, from its library log (--sip-log), in order.
std::vector<std::string> SentMessages(const std::filesystem::path& sipLog);

using testsupport::EvenFreePort;
using testsupport::FreeBaresipPort;
using testsupport::RtpWalkStart;

}  // namespace siptest
