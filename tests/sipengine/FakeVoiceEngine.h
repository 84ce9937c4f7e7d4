// A voice engine that only records what it is asked, for the call engine's tests: a codec table
// like the real engine's, every call written down as a line ("SetSendCodec 3 PCMU 0"), and
// operations that can be told to fail.
#pragma once

#include "platform/voice/GipsVoiceEngineLib.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace siptest {

// The defaults of 160 and 64000 suit the 8 kHz codecs that pass only three arguments.
GIPSAudioCodecInst Codec(int nPayload, const char* pszName, int nClockRate, int nPacSize = 160, int nRate = 64000);

// Lines that are not recorded answer fixed values. The volume getters always give 128, whatever
// was set.
class CFakeVoiceEngine final : public GipsVoiceEngineLib {
 public:
  // The real engine's table: PCMU 0, PCMA 8, G729 18, CN 13, telephone-event 101.
  CFakeVoiceEngine();
  // A codec table of the test's own choosing, served by index in the given order.
  explicit CFakeVoiceEngine(std::vector<GIPSAudioCodecInst> codecs);

  // Operations named here (without the GIPSVE_ prefix) answer -1.
  void Fail(const std::string& strOperation);
  // A copy taken under the lock, so it can be read while the engine keeps calling.
  std::vector<std::string> Calls() const;
  // Only lines that match as a whole are counted, arguments included.
  size_t Count(const std::string& strCall) const;
  void ClearCalls();

  int GIPSVE_Init(int, int, int, int, int, int) override { return 0; }
  int GIPSVE_Terminate() override { return 0; }
  int GIPSVE_SetTrace(int) override { return 0; }
  int GIPSVE_GetLastError() override { return 8000; }
  int GIPSVE_GetVersion(char* szVersion, int nLength) override;
  int GIPSVE_SetNetworkStatus(int) override { return 0; }
  int GIPSVE_SetSoundDevices(int, int, int, int, int) override { return 0; }
  int GIPSVE_CreateChannel() override;
  int GIPSVE_DeleteChannel(int nChannel) override;
  int GIPSVE_SetRecPort(int nChannel, int nPort, int, const char* szLocalIp, int) override;
  int GIPSVE_GetRecPort(int nChannel) override;
  int GIPSVE_SetSendIP(int nChannel, const char* szIp) override;
  int GIPSVE_SetSendPort(int nChannel, int nPort, int) override;
  int GIPSVE_StartListen(int nChannel) override;
  int GIPSVE_StopListen(int nChannel) override;
  int GIPSVE_StartPlayout(int nChannel) override;
  int GIPSVE_StopPlayout(int nChannel) override;
  int GIPSVE_StartSend(int nChannel) override;
  int GIPSVE_StopSend(int nChannel) override;
  int GIPSVE_GetNofCodecs() override;
  int GIPSVE_GetCodec(int nIndex, GIPSAudioCodecInst* pCodec) override;
  int GIPSVE_SetSendCodec(int nChannel, const GIPSAudioCodecInst* pCodec, int) override;
  int GIPSVE_GetCurrentSendCodec(int nChannel, GIPSAudioCodecInst* pCodec) override;
  int GIPSVE_GetRecCodec(int, GIPSAudioCodecInst*) override { return -1; }
  int GIPSVE_SetDTMFPayloadType(int nChannel, int nPayloadType) override;
  int GIPSVE_SetRecPayloadType(int nChannel, const GIPSAudioCodecInst* pCodec) override;
  int GIPSVE_SendDTMF(int nChannel, int nEvent, int nInBand, int nPlayLocal, int nLengthMs, int nAttenuationDb) override;
  int GIPSVE_PlayPCM(int, InStream*, int, float, int, int) override { return -1; }
  int GIPSVE_IsPlayingFile(int) override { return 0; }
  int GIPSVE_StopPlayingFile(int) override { return 0; }
  int GIPSVE_RTCPStat(int, unsigned int*, unsigned int*, unsigned int*, unsigned int*, int*, int*, int*, int*,
                      int*) override
  {
    return -1;
  }
  int GIPSVE_EnableRTCP(int, int) override { return 0; }
  int GIPSVE_EnableVQMon(int, int) override { return -1; }
  int GIPSVE_EnableRTCP_XR(int, int) override { return -1; }
  int GIPSVE_SetSendGQOS(int, int, int, int) override { return 0; }
  int GIPSVE_SetSpeakerVolume(int nLevel) override;
  int GIPSVE_GetSpeakerVolume() override { return 128; }
  int GIPSVE_SetMicVolume(int) override { return 0; }
  int GIPSVE_GetMicVolume() override { return 128; }
  int GIPSVE_MuteMic(int nChannel, int nMute) override;
  int GIPSVE_GetInputLevel() override { return 3; }
  int GIPSVE_SetECStatus(int) override { return 0; }
  int GIPSVE_SetECType(int, int, int) override { return 0; }
  int GIPSVE_SetAGCStatus(int) override { return 0; }
  int GIPSVE_SetNRStatus(int) override { return 0; }
  int GIPSVE_SetVADStatus(int, int, int, int) override { return 0; }
  int GIPSVE_AddToConference(int nChannel, int nEnable, int, int) override;

  // Called with each call's line, outside the fake's own lock (set before the engine runs).
  std::function<void(const std::string&)> m_fnOnCall;

 private:
  // Writes strCall down and answers -1 if strOperation was named by Fail, otherwise 0.
  int Record(const std::string& strOperation, const std::string& strCall);

  std::vector<GIPSAudioCodecInst> m_codecs;
  mutable std::mutex m_mutex;
  // Operation names as given to Fail, with no prefix.
  std::set<std::string> m_failing;
  std::vector<std::string> m_calls;
  // The next channel number to hand out. It starts at 0 and advances only on a successful create.
  int m_nNextChannel = 0;
};

}  // namespace siptest
