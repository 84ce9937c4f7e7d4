/*
 * Loads a named sound resource once and keeps a private copy of its bytes. Read serves those bytes
 * in order from a moving position, and Rewind sets the position back to the start.
 */
#include "shell/settings/ReadAudioResource.h"

#include <algorithm>
#include <cstring>

#include "platform/sound/SoundResource.h"
#include "shell/settings/Trace.h"

CReadAudioResource::CReadAudioResource(const std::string& strResourceName)
    : m_nPosition(0), m_uiDataLen(0), m_strResourceName(strResourceName)
{
  const auto data = platform::sound::LoadSoundResource(strResourceName);
  if (!data) {
    DialerTrace("ReadAudioResource() FindResource() Failed\r\n");
    return;
  }
  m_uiDataLen = static_cast<unsigned int>(data->size());
  // An empty resource leaves the buffer unallocated, so Read later fails with -1, just as it does
  // for a missing resource.
  if (m_uiDataLen != 0) {
    m_pcDataBuf = std::make_unique<unsigned char[]>(m_uiDataLen);
    std::memcpy(m_pcDataBuf.get(), data->data(), m_uiDataLen);
  }
  DialerTrace("ReadAudioResource() Resource=%s, m_pcDataBuf=0x%x, m_uiDataLen=%d\r\n", m_strResourceName,
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pcDataBuf.get())), m_uiDataLen);
}

CReadAudioResource::~CReadAudioResource() = default;

int CReadAudioResource::Read(void* pBuffer, int nLength)
{
  if (nLength <= 0 || pBuffer == nullptr || !m_pcDataBuf) {
    DialerTrace("ReadAudioResource() Read() Failed, iReadBytes=%d\r\n", -1);
    return -1;
  }
  // A read gets no more than what remains: with 100 bytes and the position at 90, a request for 64
  // copies 10, and the next read returns 0.
  const unsigned int uiLeft = m_uiDataLen - static_cast<unsigned int>(m_nPosition);
  const unsigned int uiCount = std::min(static_cast<unsigned int>(nLength), uiLeft);
  std::memcpy(pBuffer, m_pcDataBuf.get() + m_nPosition, uiCount);
  m_nPosition += static_cast<int>(uiCount);
  return static_cast<int>(uiCount);
}

int CReadAudioResource::Rewind()
{
  m_nPosition = 0;
  return 0;
}
