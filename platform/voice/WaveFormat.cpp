/*
 * Reads and writes RIFF/WAVE audio. ParseWave and ReadWaveLayout walk the same chunk list, one
 * over bytes in memory and one over an open FILE. Each takes the format from the "fmt " chunk and
 * stops at the first "data" chunk, accepting only 8- or 16-bit PCM with 1 or 2 channels at 8000 to
 * 48000 Hz. ReadWaveFile loads a whole file and hands it to ParseWave, and ToMono16 turns the
 * parsed bytes into one 16-bit channel. CWaveWriter writes 16-bit mono and rewrites its 44-byte
 * header after each append, so the file on disk stays readable while it grows.
 */
#include "platform/voice/WaveFormat.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace voice {

namespace {

// Little-endian reads; the top byte is widened to uint32_t before its shift so bit 31 is not
// shifted into a signed int.
uint32_t Le32(const uint8_t* p)
{
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p)
{
  return uint16_t(p[0] | (p[1] << 8));
}

void PutLe32(uint8_t* p, uint32_t v)
{
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v)
{
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Format tags of the fmt chunk: plain PCM, and the extensible form whose real tag sits in its
// sub-format.
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

EWaveResult ParseWave(const uint8_t* pData, size_t nSize, SWaveData& out)
{
  // out is reset first so a failed parse leaves no fields from an earlier file.
  out = SWaveData();
  if (pData == nullptr || nSize < 12 || std::memcmp(pData, "RIFF", 4) != 0 || std::memcmp(pData + 8, "WAVE", 4) != 0)
    return EWaveResult::BadFile;

  bool bFormat = false;
  uint16_t nFormatTag = 0;
  size_t nPos = 12;
  // Each chunk is an 8-byte header (four-character id, 32-bit length) followed by its body, padded
  // to an even length; ids other than fmt and data are skipped.
  while (nPos + 8 <= nSize) {
    const uint8_t* pChunk = pData + nPos;
    size_t nLen = Le32(pChunk + 4);
    size_t nBody = nPos + 8;
    size_t nAvail = nSize - nBody;
    if (std::memcmp(pChunk, "fmt ", 4) == 0) {
      if (nLen < 16 || nAvail < 16) return EWaveResult::BadFile;
      nFormatTag = Le16(pData + nBody);
      out.nChannels = Le16(pData + nBody + 2);
      out.nSampleRate = int(Le32(pData + nBody + 4));
      out.nBitsPerSample = Le16(pData + nBody + 14);
      // An extensible header of at least 40 bytes carries the actual tag at body offset 24, so PCM
      // stored that way is accepted too.
      if (nFormatTag == kFormatExtensible && nLen >= 40 && nAvail >= 40)
        nFormatTag = Le16(pData + nBody + 24);  // the sub-format's first two bytes
      bFormat = true;
    } else if (std::memcmp(pChunk, "data", 4) == 0) {
      // A data chunk met before any fmt chunk cannot be interpreted.
      if (!bFormat) return EWaveResult::BadFile;
      if (nFormatTag != kFormatPcm || (out.nBitsPerSample != 8 && out.nBitsPerSample != 16) || out.nChannels < 1 ||
          out.nChannels > 2 || out.nSampleRate < 8000 || out.nSampleRate > 48000)
        return EWaveResult::Unsupported;
      size_t nTake = nLen < nAvail ? nLen : nAvail;  // a short file plays what it has
      size_t nFrame = size_t(out.nChannels) * size_t(out.nBitsPerSample / 8);
      // Trims to whole frames: 16-bit stereo has 4-byte frames, so 1003 available bytes become
      // 1000.
      nTake -= nTake % nFrame;
      out.data.assign(pData + nBody, pData + nBody + nTake);
      return EWaveResult::Ok;
    }
    // A chunk claiming more bytes than are left ends the walk with BadFile.
    if (nLen > nAvail) break;
    // Example: a 5-byte chunk at offset 12 has its body at 20, and the next chunk starts at 20 + 5
    // + 1 = 26.
    nPos = nBody + nLen + (nLen & 1);
  }
  return EWaveResult::BadFile;
}

EWaveResult ReadWaveFile(const std::string& strPath, SWaveData& out)
{
  std::ifstream in(strPath, std::ios::binary);
  if (!in) return EWaveResult::BadFile;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseWave(bytes.data(), bytes.size(), out);
}

// The same walk as ParseWave done with seeks and reads, so the samples are never loaded; the file
// position is left wherever the last read ended.
EWaveResult ReadWaveLayout(std::FILE* pFile, SWaveLayout& out)
{
  out = SWaveLayout();
  uint8_t head[12];
  if (pFile == nullptr || std::fseek(pFile, 0, SEEK_END) != 0) return EWaveResult::BadFile;
  long nFileSize = std::ftell(pFile);
  if (nFileSize < 12 || std::fseek(pFile, 0, SEEK_SET) != 0 || std::fread(head, 1, 12, pFile) != 12 ||
      std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return EWaveResult::BadFile;
  bool bFormat = false;
  uint16_t nFormatTag = 0;
  uint64_t nPos = 12;
  uint64_t nSize = uint64_t(nFileSize);
  while (nPos + 8 <= nSize) {
    uint8_t chunk[8];
    if (std::fseek(pFile, long(nPos), SEEK_SET) != 0 || std::fread(chunk, 1, 8, pFile) != 8)
      return EWaveResult::BadFile;
    uint64_t nLen = Le32(chunk + 4);
    uint64_t nBody = nPos + 8;
    uint64_t nAvail = nSize - nBody;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[40] = {};
      size_t nRead = size_t(nLen < 40 ? nLen : 40);
      // At most 40 bytes of the fmt body are read, and at least 16 must arrive.
      if (nLen < 16 || nAvail < 16 || std::fread(fmt, 1, nRead, pFile) < 16) return EWaveResult::BadFile;
      nFormatTag = Le16(fmt);
      out.nChannels = Le16(fmt + 2);
      out.nSampleRate = int(Le32(fmt + 4));
      out.nBitsPerSample = Le16(fmt + 14);
      if (nFormatTag == kFormatExtensible && nLen >= 40 && nAvail >= 40) nFormatTag = Le16(fmt + 24);
      bFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!bFormat) return EWaveResult::BadFile;
      if (nFormatTag != kFormatPcm || (out.nBitsPerSample != 8 && out.nBitsPerSample != 16) || out.nChannels < 1 ||
          out.nChannels > 2 || out.nSampleRate < 8000 || out.nSampleRate > 48000)
        return EWaveResult::Unsupported;
      uint64_t nTake = nLen < nAvail ? nLen : nAvail;
      uint64_t nFrame = uint64_t(out.nChannels) * uint64_t(out.nBitsPerSample / 8);
      out.nDataOffset = nBody;
      out.nDataBytes = nTake - nTake % nFrame;
      // Unlike ParseWave, an empty data chunk is BadFile here, since there would be nothing to
      // stream.
      return out.nDataBytes > 0 ? EWaveResult::Ok : EWaveResult::BadFile;
    }
    if (nLen > nAvail) break;
    nPos = nBody + nLen + (nLen & 1);
  }
  return EWaveResult::BadFile;
}

std::vector<int16_t> ToMono16(const SWaveData& wave)
{
  std::vector<int16_t> samples;
  // Any sample size other than 8 or 16 bits yields an empty vector.
  if (wave.nChannels < 1 || (wave.nBitsPerSample != 8 && wave.nBitsPerSample != 16)) return samples;
  size_t nBytes = size_t(wave.nBitsPerSample / 8);
  size_t nFrame = nBytes * size_t(wave.nChannels);
  size_t nFrames = wave.data.size() / nFrame;
  samples.resize(nFrames);
  for (size_t i = 0; i < nFrames; ++i) {
    int nSum = 0;
    for (int c = 0; c < wave.nChannels; ++c) {
      const uint8_t* p = wave.data.data() + i * nFrame + size_t(c) * nBytes;
      // 8-bit samples are unsigned around 128, so 255 becomes 127 * 256 = 32512 and 0 becomes
      // -32768; 16-bit ones are sign-extended from their two bytes.
      nSum += nBytes == 1 ? (int(p[0]) - 128) * 256 : int(int16_t(Le16(p)));
    }
    // Channels are averaged with integer division: left 1000 and right -3000 give -1000.
    samples[i] = int16_t(nSum / wave.nChannels);
  }
  return samples;
}

CWaveWriter::~CWaveWriter()
{
  Close();
}

bool CWaveWriter::Open(const std::string& strPath, int nSampleRate)
{
  // A writer that is already open is finished first, with its header completed.
  Close();
  // The "e" in the mode is the glibc close-on-exec flag.
  m_pFile = std::fopen(strPath.c_str(), "wbe");
  if (m_pFile == nullptr) return false;
  m_nSampleRate = nSampleRate;
  m_nDataBytes = 0;
  // The header goes out at once with zero data bytes, so even an empty recording is a valid file.
  WriteHeader();
  return true;
}

void CWaveWriter::Write(const int16_t* pSamples, size_t nCount)
{
  if (m_pFile == nullptr || nCount == 0) return;
  std::vector<uint8_t> bytes(nCount * 2);
  for (size_t i = 0; i < nCount; ++i) PutLe16(bytes.data() + 2 * i, uint16_t(pSamples[i]));
  // WriteHeader leaves the position just after the header, so each append must seek to the end
  // first.
  std::fseek(m_pFile, 0, SEEK_END);
  std::fwrite(bytes.data(), 1, bytes.size(), m_pFile);
  // The count is 32-bit, like the RIFF size fields it feeds.
  m_nDataBytes += uint32_t(nCount * 2);
  WriteHeader();
}

void CWaveWriter::Close()
{
  if (m_pFile == nullptr) return;
  WriteHeader();
  std::fclose(m_pFile);
  m_pFile = nullptr;
}

// Fills the 44-byte PCM header: the RIFF size is 36 plus the data bytes, and for one 16-bit
// channel the block align is 2 and the byte rate is rate * 2, so 8000 Hz gives 16000.
void CWaveWriter::WriteHeader()
{
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  PutLe32(h + 4, 36 + m_nDataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, kFormatPcm);
  PutLe16(h + 22, 1);
  PutLe32(h + 24, uint32_t(m_nSampleRate));
  PutLe32(h + 28, uint32_t(m_nSampleRate * 2));
  PutLe16(h + 32, 2);
  PutLe16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, m_nDataBytes);
  // The header is written at offset 0 and flushed, so the header on disk matches the data after
  // every Write.
  std::fseek(m_pFile, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof(h), m_pFile);
  std::fflush(m_pFile);
}

}  // namespace voice
