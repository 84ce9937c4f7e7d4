// A WAVE resource copied into memory once and handed to the voice engine as its input stream
// (GIPSVE_PlayPCM), RIFF header included. Rewind before each play.
#pragma once

#include <memory>
#include <string>

#include "platform/voice/GipsVoiceEngineLib.h"

class CReadAudioResource : public InStream {
 public:
  // strResourceName: "#522" is resources/sound/522.wav. A missing or empty resource gives a
  // stream without data whose every read fails.
  explicit CReadAudioResource(const std::string& strResourceName);
  ~CReadAudioResource() override;
  CReadAudioResource(const CReadAudioResource&) = delete;
  CReadAudioResource& operator=(const CReadAudioResource&) = delete;

  // Bytes copied from the position (0 at the end); -1 for no buffer, no length or no data.
  int Read(void* pBuffer, int nLength) override;
  // The position back to 0; 0.
  int Rewind() override;

  unsigned int GetDataLength() const { return m_uiDataLen; }

 private:
  int m_nPosition;
  std::unique_ptr<unsigned char[]> m_pcDataBuf;
  unsigned int m_uiDataLen;
  std::string m_strResourceName;
};
