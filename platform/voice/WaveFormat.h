// WAVE (RIFF) files: reading the PCM data of a file or stream, writing 16-bit mono files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace voice {

struct SWaveData {
  int nChannels = 0;
  int nSampleRate = 0;
  int nBitsPerSample = 0;     // 8 (unsigned) or 16 (signed little-endian)
  std::vector<uint8_t> data;  // the PCM samples as stored
};

enum class EWaveResult {
  Ok,
  BadFile,      // not a RIFF/WAVE file, or no format or data chunk
  Unsupported,  // not 8- or 16-bit PCM with 1 or 2 channels at 8 to 48 kHz
};

EWaveResult ParseWave(const uint8_t* pData, size_t nSize, SWaveData& out);
EWaveResult ReadWaveFile(const std::string& strPath, SWaveData& out);

// Where a file's PCM data lie, for reading it piece by piece.
struct SWaveLayout {
  int nChannels = 0;
  int nSampleRate = 0;
  int nBitsPerSample = 0;
  uint64_t nDataOffset = 0;  // from the start of the file
  uint64_t nDataBytes = 0;   // whole frames only
};

// Reads the header of an open file (from its start); the same checks as ParseWave.
EWaveResult ReadWaveLayout(std::FILE* pFile, SWaveLayout& out);

// Converts the data to 16-bit mono samples at the file's own rate (channels averaged).
std::vector<int16_t> ToMono16(const SWaveData& wave);

// Writes 16-bit mono samples; the header is kept valid after every write.
class CWaveWriter {
 public:
  CWaveWriter() = default;
  CWaveWriter(const CWaveWriter&) = delete;
  CWaveWriter& operator=(const CWaveWriter&) = delete;
  ~CWaveWriter();

  bool Open(const std::string& strPath, int nSampleRate);
  void Write(const int16_t* pSamples, size_t nCount);
  void Close();
  bool IsOpen() const { return m_pFile != nullptr; }

 private:
  void WriteHeader();

  FILE* m_pFile = nullptr;
  int m_nSampleRate = 8000;
  uint32_t m_nDataBytes = 0;
};

}  // namespace voice
