// The engine behind GipsVoiceEngineLib: channel table, settings and the graph that runs them.
#pragma once

#include "platform/voice/ChannelBin.h"
#include "platform/voice/EngineWorker.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "platform/voice/RtpSocketPair.h"
#include "platform/voice/VoiceConference.h"
#include "platform/voice/VoiceGraph.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace voice {

class CVoiceEngine final : public GipsVoiceEngineLib {
 public:
  static constexpr int kMaxChannels = 32;

  CVoiceEngine();
  ~CVoiceEngine() override;

  int GIPSVE_Init(int, int, int, int, int, int) override;
  int GIPSVE_Terminate() override;
  int GIPSVE_SetTrace(int nLevel) override;
  int GIPSVE_GetLastError() override;
  int GIPSVE_GetVersion(char* szVersion, int nLength) override;
  int GIPSVE_SetNetworkStatus(int nNetworkClass) override;
  int GIPSVE_SetSoundDevices(int nWaveIn, int nWaveOut, int, int, int) override;

  int GIPSVE_CreateChannel() override;
  int GIPSVE_DeleteChannel(int nChannel) override;
  int GIPSVE_SetRecPort(int nChannel, int nPort, int nReserved, const char* szLocalIp, int nFlags) override;
  int GIPSVE_GetRecPort(int nChannel) override;
  int GIPSVE_SetSendIP(int nChannel, const char* szIp) override;
  int GIPSVE_SetSendPort(int nChannel, int nPort, int nRtcpPort) override;
  int GIPSVE_StartListen(int nChannel) override;
  int GIPSVE_StopListen(int nChannel) override;
  int GIPSVE_StartPlayout(int nChannel) override;
  int GIPSVE_StopPlayout(int nChannel) override;
  int GIPSVE_StartSend(int nChannel) override;
  int GIPSVE_StopSend(int nChannel) override;
  int GIPSVE_HoldSend(int nChannel, int nHold) override;

  int GIPSVE_GetNofCodecs() override;
  int GIPSVE_GetCodec(int nIndex, GIPSAudioCodecInst* pCodec) override;
  int GIPSVE_SetSendCodec(int nChannel, const GIPSAudioCodecInst* pCodec, int nReserved) override;
  int GIPSVE_GetCurrentSendCodec(int nChannel, GIPSAudioCodecInst* pCodec) override;
  int GIPSVE_GetRecCodec(int nChannel, GIPSAudioCodecInst* pCodec) override;
  int GIPSVE_SetRecPayloadType(int nChannel, const GIPSAudioCodecInst* pCodec) override;

  int GIPSVE_SetDTMFPayloadType(int nChannel, int nPayloadType) override;
  int GIPSVE_SendDTMF(int nChannel, int nEvent, int nInBand, int nPlayLocal, int nLengthMs,
                      int nAttenuationDb) override;

  int GIPSVE_PlayPCM(int nChannel, InStream* pStream, int nFileFormat, float fVolumeScaling, int nStartMs,
                     int nStopMs) override;
  int GIPSVE_IsPlayingFile(int nChannel) override;
  int GIPSVE_StopPlayingFile(int nChannel) override;

  int GIPSVE_RTCPStat(int nChannel, unsigned int* pFractionLost, unsigned int* pCumLost, unsigned int* pExtMax,
                      unsigned int* pJitter, int* pRttMs, int* pBytesSent, int* pPacketsSent, int* pBytesReceived,
                      int* pPacketsReceived) override;
  int GIPSVE_EnableRTCP(int nChannel, int nEnable) override;
  int GIPSVE_EnableVQMon(int nChannel, int nEnable) override;
  int GIPSVE_EnableRTCP_XR(int nChannel, int nEnable) override;
  int GIPSVE_SetSendGQOS(int nChannel, int nEnable, int nServiceType, int nOverrideDscp) override;

  int GIPSVE_SetSpeakerVolume(int nLevel) override;
  int GIPSVE_GetSpeakerVolume() override;
  int GIPSVE_SetMicVolume(int nLevel) override;
  int GIPSVE_GetMicVolume() override;
  int GIPSVE_MuteMic(int nChannel, int nMute) override;
  int GIPSVE_GetInputLevel() override;

  int GIPSVE_SetECStatus(int nEnable) override;
  int GIPSVE_SetECType(int nType, int, int) override;
  int GIPSVE_SetAGCStatus(int nEnable) override;
  int GIPSVE_SetNRStatus(int nEnable) override;
  int GIPSVE_SetVADStatus(int nChannel, int nEnable, int nMode, int nDisableDTX) override;

  int GIPSVE_AddToConference(int nChannel, int nEnable, int, int) override;

  // The tuning wizard's microphone-to-speaker loop; false when the graph cannot run it.
  bool SetLoopback(bool bOn);
  bool IsInited();
  // What the loop measured since it was switched on, and the microphone it had.
  SLoopbackLevels LoopbackLevels();
  EMicInput MicInput();

 private:
  struct SChannel {
    CRtpSocketPair sockets;
    int nDscp = 0;
    std::string strSendIp;
    int nSendPort = 0;
    int nSendRtcpPort = 0;
    bool bListen = false;
    bool bPlayout = false;
    bool bSend = false;
    bool bSendHeld = false;  // RTP held back whatever bSend says
    bool bMuted = false;
    bool bRtcp = true;
    bool bVad = false;
    bool bConference = false;
    bool bFile = false;  // a file was played; the channel stays in the graph until it stops
    GIPSAudioCodecInst sendCodec;
    uint64_t nSerial = 0;  // new for each channel and each receive port: a bin built for another is not taken
    std::shared_ptr<SChannelShared> shared = std::make_shared<SChannelShared>();
    std::unique_ptr<CChannelBin> bin;
  };

  int Fail(int nError, int nResult = -1);
  // Whether the channel's RTP goes out: sending started and not held.
  static bool Sends(const SChannel& ch) { return ch.bSend && !ch.bSendHeld; }
  SChannel* Channel(int nChannel);  // sets the error when there is none
  // Runs fn on the channel under m_lock: its result, or -1 (the error set) when there is no channel.
  template <class Fn>
  int OnChannel(int nChannel, Fn&& fn)
  {
    std::lock_guard<std::mutex> guard(m_lock);
    SChannel* ch = Channel(nChannel);
    return ch ? fn(ch) : -1;
  }
  bool NeedsMedia(const SChannel& ch) const;
  // Turns one of the channel's switches (listen, playout, send) and its graph's; asks for an update.
  int SetSwitch(SChannel* ch, bool SChannel::*pFlag, void (CChannelBin::*pSetter)(bool), bool bOn);
  // Sending as started or stopped and held or released: the channel's RTP goes out when both allow.
  int SetSending(SChannel* ch, bool bSend, bool bHeld);
  // The speaker's or the microphone's volume (0-255), kept and given to the graph.
  int SetVolume(int& nVolume, void (CVoiceGraph::*pSetter)(int), int nLevel);
  int GetVolume(const int& nVolume);
  // The graph follows the channels on the engine's thread: operations change what is wanted (under
  // m_lock) and ask for an update; the graph is built there, beside the caller's signalling.
  void RequestUpdate();
  void ApplyGraph();
  // Brings the graph in line with the channels; called with both locks held, lets m_lock go while
  // it builds. False when the graph or a channel could not be built.
  bool Reconcile(std::unique_lock<std::mutex>& lock);
  bool AddToGraph(int nChannel, std::unique_lock<std::mutex>& lock);
  void RemoveFromGraph(SChannel& ch);
  // No channel needs media: channels leave the graph, which stays built but stopped.
  void IdleGraph();
  void StopGraph();
  // A new graph for new settings, built when next needed.
  void RestartGraph();
  void UpdateConference();
  SGraphSettings GraphSettings() const;
  void Defer(std::function<void()> task);
  void OnDeviceFailure();
  SChannelSetup Setup(const SChannel& ch) const;

  // Lock order: m_graphLock, then m_lock. m_graphLock is held by whoever changes the graph's
  // structure; m_lock guards the channel table and settings, and is let go while a graph or a
  // channel's elements are made.
  std::mutex m_graphLock;
  std::mutex m_lock;
  bool m_bUpdatePending = false;
  bool m_bConferenceDirty = false;
  uint64_t m_nNextSerial = 0;
  bool m_bInited = false;
  std::atomic<int> m_nLastError{0};
  std::array<std::unique_ptr<SChannel>, kMaxChannels> m_channels;
  CEngineWorker m_worker;
  CVoiceGraph m_graph;
  CVoiceConference m_conference;
  SDeviceConfig m_devices;
  int m_nTrace = 0;
  int m_nNetworkClass = 0;
  int m_nEcType = 0;
  bool m_bEc = true;
  bool m_bAgc = false;
  bool m_bNs = false;
  int m_nSpeakerVolume = 255;
  int m_nMicVolume = 255;
  bool m_bLoopback = false;
};

}  // namespace voice
