// Helpers of the media tests: tone files, in-memory WAVE streams, tone analysis, free ports.
#pragma once

#include "platform/voice/GipsVoiceEngineLib.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mediatest {

// A WAVE file image of a sine tone (8-bit unsigned or 16-bit signed, mono).
std::vector<uint8_t> ToneWave(double fFrequency, double fSeconds, int nRate = 8000, int nBits = 16,
                              double fAmplitude = 0.5);
bool WriteFile(const std::string& strPath, const std::vector<uint8_t>& bytes);

// The stream a caller hands to GIPSVE_PlayPCM.
class CMemoryStream : public InStream {
 public:
  explicit CMemoryStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  int Read(void* pBuffer, int nLength) override;
  int Rewind() override
  {
    m_nPos = 0;
    return 0;
  }

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_nPos = 0;
};

struct SToneAnalysis {
  size_t nSamples = 0;
  double fPeakFrequency = 0;  // strongest frequency of the loud part, Hz
  double fLoudSeconds = 0;    // time above the threshold
  int nLoudSegments = 0;      // separate stretches of sound (gaps of 100 ms or more split them)
  double fRms = 0;            // of the loud part, full scale 1.0
  double fFirstLoud = -1;     // where the sound starts and ends, seconds into the file
  double fLastLoud = -1;
  double fLongestGap = 0;  // longest quiet stretch between the first and the last sound
  std::string strMap;      // one character per 20 ms frame, '#' loud, '.' quiet (for failure messages)
};

// Reads a 16-bit mono WAVE file and looks at its 20 ms frames louder than fThreshold (RMS, full scale 1).
SToneAnalysis AnalyzeWave(const std::string& strPath, double fThreshold = 0.02);

// How long one frequency sounds in a 16-bit mono WAVE file: the 20 ms frames in which its amplitude
// (full scale 1) is at least fThreshold; strMap marks them as AnalyzeWave does.
struct SFrequencyPresence {
  double fSeconds = 0;
  double fFileSeconds = 0;
  std::string strMap;
};
SFrequencyPresence FrequencyPresence(const std::string& strPath, double fFrequency, double fThreshold = 0.05);

// The level of one frequency in seconds [fFrom, fTo) of a 16-bit mono WAVE file: its amplitude in dB
// full scale (a full-scale sine is 0 dB; -120 when there is nothing); fFileSeconds, when given, gets
// the file's length.
double ToneLevelDb(const std::string& strPath, double fFrequency, double fFrom, double fTo,
                   double* pFileSeconds = nullptr);

// A unique directory under the build tree's temporary folder.
std::string TempDir(const std::string& strName);

// An even port P in 26000-27999 with P and P + 1 free on 127.0.0.1 right now.
int FreePortPair();

// Sets the engine's send codec by name; false when it has none.
bool SetCodecByName(GipsVoiceEngineLib& ve, int nChannel, const char* pszName);

}  // namespace mediatest
