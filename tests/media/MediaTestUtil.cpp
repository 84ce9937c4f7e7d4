/*
 * Builds and measures the WAVE data of the media tests and finds a directory, ports and a codec
 * for them. ToneWave lays out a 44-byte PCM header and sine samples, and WriteFile stores such an
 * image. FrequencyPresence, ToneLevelDb and AnalyzeWave read a file back through
 * voice::ReadWaveFile and ToMono16, then measure it with energy per 20 ms frame or with the
 * Goertzel recurrence. CMemoryStream serves its byte vector from a position that carries over
 * between Read calls.
 */
#include "tests/media/MediaTestUtil.h"

#include "platform/voice/WaveFormat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace mediatest {

namespace {

void PutLe(std::vector<uint8_t>& v, uint32_t n, int nBytes)
{
  // Lowest byte first, so n = 16 with nBytes = 4 gives 10 00 00 00.
  for (int i = 0; i < nBytes; ++i) v.push_back(uint8_t(n >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> ToneWave(double fFrequency, double fSeconds, int nRate, int nBits, double fAmplitude)
{
  // Truncates, so 3.0 s at 8000 Hz gives 24000 frames, or 48000 data bytes at 16 bits.
  size_t nFrames = size_t(fSeconds * nRate);
  uint32_t nData = uint32_t(nFrames * size_t(nBits / 8));
  std::vector<uint8_t> v;
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts everything after its own 8-byte tag and size: the 36 remaining header
  // bytes plus the data.
  PutLe(v, 36 + nData, 4);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(v, 16, 4);
  // Format tag 1 followed by a channel count of 1.
  PutLe(v, 1, 2);
  PutLe(v, 1, 2);
  PutLe(v, uint32_t(nRate), 4);
  // Byte rate, for example 8000 * 16 / 8 = 16000.
  PutLe(v, uint32_t(nRate * nBits / 8), 4);
  PutLe(v, uint32_t(nBits / 8), 2);
  PutLe(v, uint32_t(nBits), 2);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  PutLe(v, nData, 4);
  for (size_t i = 0; i < nFrames; ++i) {
    double s = fAmplitude * std::sin(2 * M_PI * fFrequency * double(i) / nRate);
    // 8-bit samples are unsigned around 128, and 16-bit samples are signed.
    if (nBits == 8)
      v.push_back(uint8_t(std::lround(128 + 127 * s)));
    else
      PutLe(v, uint16_t(int16_t(std::lround(32767 * s))), 2);
  }
  return v;
}

bool WriteFile(const std::string& strPath, const std::vector<uint8_t>& bytes)
{
  std::ofstream out(strPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // False when the file could not be opened or the write failed.
  return bool(out);
}

int CMemoryStream::Read(void* pBuffer, int nLength)
{
  if (pBuffer == nullptr || nLength <= 0) return -1;
  // m_nPos never passes the size, so the subtraction cannot wrap: with 10 bytes, position 8 and a
  // request for 5, it copies 2, and at the end it returns 0.
  size_t n = std::min(size_t(nLength), m_bytes.size() - m_nPos);
  if (n > 0) std::memcpy(pBuffer, m_bytes.data() + m_nPos, n);
  m_nPos += n;
  return int(n);
}

SFrequencyPresence FrequencyPresence(const std::string& strPath, double fFrequency, double fThreshold)
{
  SFrequencyPresence a;
  voice::SWaveData wave;
  // An unreadable file gives zero seconds and an empty map.
  if (voice::ReadWaveFile(strPath, wave) != voice::EWaveResult::Ok) return a;
  std::vector<int16_t> s = voice::ToMono16(wave);
  a.fFileSeconds = double(s.size()) / wave.nSampleRate;
  // 20 ms frames, which is 160 samples at 8 kHz; a trailing partial frame is not looked at.
  const size_t nFrame = size_t(wave.nSampleRate / 50);
  const double w = 2 * std::cos(2 * M_PI * fFrequency / wave.nSampleRate);
  for (size_t f = 0; f + nFrame <= s.size(); f += nFrame) {
    double s1 = 0, s2 = 0;
    for (size_t i = f; i < f + nFrame; ++i) {
      double s0 = s[i] / 32768.0 + w * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // Goertzel magnitude scaled by 2/N, so a full-scale sine at fFrequency comes out near 1; max()
    // keeps rounding from taking the root of a negative number.
    double fAmplitude = 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - w * s1 * s2)) / double(nFrame);
    bool bHeard = fAmplitude >= fThreshold;
    a.strMap += bHeard ? '#' : '.';
    if (bHeard) a.fSeconds += 0.02;
  }
  return a;
}

double ToneLevelDb(const std::string& strPath, double fFrequency, double fFrom, double fTo, double* pFileSeconds)
{
  voice::SWaveData wave;
  if (voice::ReadWaveFile(strPath, wave) != voice::EWaveResult::Ok) return -120;
  std::vector<int16_t> s = voice::ToMono16(wave);
  if (pFileSeconds != nullptr) *pFileSeconds = double(s.size()) / wave.nSampleRate;
  // Negative bounds clamp to 0 and fTo clamps to the file's end: 0.5 to 1.0 s at 8 kHz covers
  // samples 4000 to 7999.
  const size_t nFrom = size_t(std::max(0.0, fFrom) * wave.nSampleRate);
  const size_t nTo = std::min(s.size(), size_t(std::max(0.0, fTo) * wave.nSampleRate));
  if (nTo <= nFrom) return -120;
  // Goertzel over the whole stretch
  const double w = 2 * std::cos(2 * M_PI * fFrequency / wave.nSampleRate);
  double s1 = 0, s2 = 0;
  for (size_t i = nFrom; i < nTo; ++i) {
    double s0 = s[i] / 32768.0 + w * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double fAmplitude = 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - w * s1 * s2)) / double(nTo - nFrom);
  // A 0.5 amplitude gives about -6 dB; anything up to 1e-6 reports the same -120 as an unreadable
  // file.
  return fAmplitude > 1e-6 ? 20 * std::log10(fAmplitude) : -120;
}

SToneAnalysis AnalyzeWave(const std::string& strPath, double fThreshold)
{
  SToneAnalysis a;
  voice::SWaveData wave;
  if (voice::ReadWaveFile(strPath, wave) != voice::EWaveResult::Ok) return a;
  std::vector<int16_t> s = voice::ToMono16(wave);
  a.nSamples = s.size();
  const size_t nFrame = size_t(wave.nSampleRate / 50);
  std::vector<double> loud;
  double fEnergy = 0;
  // Starting at 1000 makes the first loud frame open a segment; after that, only a run of 5 quiet
  // frames (100 ms) opens a new one.
  int nQuietFrames = 1000;
  for (size_t f = 0; f + nFrame <= s.size(); f += nFrame) {
    double e = 0;
    for (size_t i = f; i < f + nFrame; ++i) e += (s[i] / 32768.0) * (s[i] / 32768.0);
    double rms = std::sqrt(e / double(nFrame));
    double fAt = double(f) / wave.nSampleRate;
    a.strMap += rms >= fThreshold ? '#' : '.';
    if (rms >= fThreshold) {
      if (nQuietFrames >= 5) ++a.nLoudSegments;
      if (a.fFirstLoud < 0)
        a.fFirstLoud = fAt;
      else
        a.fLongestGap = std::max(a.fLongestGap, fAt - a.fLastLoud - 0.02);
      a.fLastLoud = fAt;
      nQuietFrames = 0;
      a.fLoudSeconds += 0.02;
      fEnergy += e;
      for (size_t i = f; i < f + nFrame; ++i) loud.push_back(s[i] / 32768.0);
    } else
      ++nQuietFrames;
  }
  // With no loud frame, fRms and fPeakFrequency stay 0.
  if (loud.empty()) return a;
  a.fRms = std::sqrt(fEnergy / double(loud.size()));
  // Goertzel power over 50 Hz steps on up to one second of the loud part.
  size_t n = std::min(loud.size(), size_t(wave.nSampleRate));
  double fBest = -1;
  // Every candidate uses the same n samples, so the raw powers compare directly; the strict >
  // keeps the lowest of equal peaks.
  for (double f = 100; f < wave.nSampleRate / 2.0; f += 50) {
    double w = 2 * std::cos(2 * M_PI * f / wave.nSampleRate), s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
      double s0 = loud[i] + w * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    double p = s1 * s1 + s2 * s2 - w * s1 * s2;
    if (p > fBest) {
      fBest = p;
      a.fPeakFrequency = f;
    }
  }
  return a;
}

std::string TempDir(const std::string& strName)
{
  const char* pszBin = std::getenv("VELORIN_BINARY_DIR");
  // The pid keeps concurrent test processes in separate directories; an existing one is reused.
  std::filesystem::path p = std::filesystem::path(pszBin != nullptr ? pszBin : "/tmp") / "media-tests" /
                            (strName + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(p);
  return p.string();
}

int FreePortPair()
{
  // The start is even and is spread by pid, at most 26000 + 498 * 4 = 27992; steps of 2 keep it
  // even.
  static std::atomic<int> s_nNext{26000 + int(getpid() % 499) * 4};
  for (int nTry = 0; nTry < 1000; ++nTry) {
    int nPort = s_nNext.fetch_add(2);
    // Passing the top wraps back to 26000, so 27996 is the highest port returned.
    if (nPort >= 27998) {
      s_nNext = 26000;
      continue;
    }
    int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(nPort));
    bool bOk = bind(a, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    sa.sin_port = htons(uint16_t(nPort + 1));
    bOk = bOk && bind(b, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    // Both sockets are closed after the probe, so the pair is free only as of this check.
    close(a);
    close(b);
    if (bOk) return nPort;
  }
  return -1;
}

bool SetCodecByName(GipsVoiceEngineLib& ve, int nChannel, const char* pszName)
{
  for (int i = 0; i < ve.GIPSVE_GetNofCodecs(); ++i) {
    GIPSAudioCodecInst c;
    // Takes the first codec whose name matches without regard to case; with no match the result is
    // false.
    if (ve.GIPSVE_GetCodec(i, &c) == 0 && strcasecmp(c.plname, pszName) == 0)
      return ve.GIPSVE_SetSendCodec(nChannel, &c, 0) == 0;
  }
  return false;
}

}  // namespace mediatest
