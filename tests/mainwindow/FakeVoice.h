// A voice engine for the main window's unit tests: records the operations the main window makes
// ("GIPSVE_SetNetworkStatus(3)") and answers with fixed volumes; channels and media do nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/voice/GipsVoiceEngineLib.h"

class CMainWindowFakeVoice final : public GipsVoiceEngineLib {
 public:
  std::vector<std::string> Calls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }
  int m_nSpeakerVolume = 255;
  int m_nMicVolume = 255;
  int m_nCreateChannel = -1;          // what GIPSVE_CreateChannel answers
  int m_nPlayResult = -1;             // what GIPSVE_PlayPCM answers
  int m_nPlaying = 0;                 // what GIPSVE_IsPlayingFile answers
  std::vector<std::string> m_media;   // channel, playout and file operations, in order

  int GIPSVE_Init(int, int, int, int, int, int) override { return Log("GIPSVE_Init()"); }
  int GIPSVE_Terminate() override { return Log("GIPSVE_Terminate()"); }
  int GIPSVE_SetTrace(int n) override { return Log("GIPSVE_SetTrace(" + std::to_string(n) + ")"); }
  int GIPSVE_GetLastError() override { return 0; }
  int GIPSVE_GetVersion(char*, int) override { return 0; }
  int GIPSVE_SetNetworkStatus(int n) override { return Log("GIPSVE_SetNetworkStatus(" + std::to_string(n) + ")"); }
  int GIPSVE_SetSoundDevices(int a, int b, int, int, int) override
  {
    return Log("GIPSVE_SetSoundDevices(" + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  int GIPSVE_CreateChannel() override { return Media("CreateChannel", m_nCreateChannel); }
  int GIPSVE_DeleteChannel(int n) override { return Media("DeleteChannel(" + std::to_string(n) + ")", 0); }
  int GIPSVE_SetRecPort(int, int, int, const char*, int) override { return 0; }
  int GIPSVE_GetRecPort(int) override { return 0; }
  int GIPSVE_SetSendIP(int, const char*) override { return 0; }
  int GIPSVE_SetSendPort(int, int, int) override { return 0; }
  int GIPSVE_StartListen(int) override { return 0; }
  int GIPSVE_StopListen(int) override { return 0; }
  int GIPSVE_StartPlayout(int n) override { return Media("StartPlayout(" + std::to_string(n) + ")", 0); }
  int GIPSVE_StopPlayout(int n) override { return Media("StopPlayout(" + std::to_string(n) + ")", 0); }
  int GIPSVE_StartSend(int) override { return 0; }
  int GIPSVE_StopSend(int) override { return 0; }
  int GIPSVE_GetNofCodecs() override { return 0; }
  int GIPSVE_GetCodec(int, GIPSAudioCodecInst*) override { return -1; }
  int GIPSVE_SetSendCodec(int, const GIPSAudioCodecInst*, int) override { return 0; }
  int GIPSVE_GetCurrentSendCodec(int, GIPSAudioCodecInst*) override { return -1; }
  int GIPSVE_GetRecCodec(int, GIPSAudioCodecInst*) override { return -1; }
  int GIPSVE_SetDTMFPayloadType(int, int) override { return 0; }
  int GIPSVE_SendDTMF(int, int, int, int, int, int) override { return -1; }
  int GIPSVE_PlayPCM(int n, InStream*, int, float, int, int) override
  {
    return Media("PlayPCM(" + std::to_string(n) + ")", m_nPlayResult);
  }
  int GIPSVE_IsPlayingFile(int) override { return m_nPlaying; }
  int GIPSVE_StopPlayingFile(int n) override { return Media("StopPlayingFile(" + std::to_string(n) + ")", 0); }
  int GIPSVE_RTCPStat(int, unsigned int*, unsigned int*, unsigned int*, unsigned int*, int*, int*, int*, int*,
                      int*) override
  {
    return -1;
  }
  int GIPSVE_EnableRTCP(int, int) override { return 0; }
  int GIPSVE_EnableVQMon(int, int) override { return -1; }
  int GIPSVE_EnableRTCP_XR(int, int) override { return -1; }
  int GIPSVE_SetSendGQOS(int, int, int, int) override { return 0; }
  int GIPSVE_SetSpeakerVolume(int n) override { return Log("GIPSVE_SetSpeakerVolume(" + std::to_string(n) + ")"); }
  int GIPSVE_GetSpeakerVolume() override { return m_nSpeakerVolume; }
  int GIPSVE_SetMicVolume(int n) override { return Log("GIPSVE_SetMicVolume(" + std::to_string(n) + ")"); }
  int GIPSVE_GetMicVolume() override { return m_nMicVolume; }
  int GIPSVE_MuteMic(int nChannel, int nOn) override
  {
    Log("GIPSVE_MuteMic(" + std::to_string(nChannel) + "," + std::to_string(nOn) + ")");
    return nChannel < 0 ? -1 : 0;
  }
  int GIPSVE_GetInputLevel() override { return 0; }
  int GIPSVE_SetECStatus(int n) override { return Log("GIPSVE_SetECStatus(" + std::to_string(n) + ")"); }
  int GIPSVE_SetECType(int, int, int) override { return 0; }
  int GIPSVE_SetAGCStatus(int n) override { return Log("GIPSVE_SetAGCStatus(" + std::to_string(n) + ")"); }
  int GIPSVE_SetNRStatus(int n) override { return Log("GIPSVE_SetNRStatus(" + std::to_string(n) + ")"); }
  int GIPSVE_SetVADStatus(int a, int b, int, int) override
  {
    return Log("GIPSVE_SetVADStatus(" + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  int GIPSVE_AddToConference(int, int, int, int) override { return 0; }

 private:
  int Media(const std::string& s, int nResult)
  {
    m_media.push_back(s);
    return nResult;
  }
  int Log(const std::string& s)
  {
    m_calls.push_back(s);
    return 0;
  }
  std::vector<std::string> m_calls;
};
