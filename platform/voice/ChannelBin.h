// The elements of one channel inside the engine's graph: receive (sockets, RTP session, jitter
// buffer, decoders by payload type, playout), send (valve, encoder, payloader, RFC 2833
// events, sockets) and file playout. All elements sit directly in the pipeline, named per channel.
#pragma once

#include "platform/voice/DtmfPacketizer.h"
#include "platform/voice/RtpReceiveStats.h"
#include "platform/voice/VoiceCodecs.h"

#include <gst/gst.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace voice {

class CVoiceGraph;

// What streaming threads share with the engine; outlives the elements.
struct SChannelShared {
  CRtpReceiveStats rx;
  CDtmfPacketizer dtmf;
  std::atomic<uint32_t> nPacketsSent{0};
  std::atomic<uint32_t> nBytesSent{0};
  std::atomic<int> nDtmfPayload{kDefaultDtmfPayload};
  std::atomic<int> nPacketSamples{160};
  // Receive map: payload type to codec (an ECodec value), -1 for none.
  std::array<std::atomic<int>, 128> aRecCodec;
  SChannelShared();
  // The codec of a received payload type, the telephone-event type included; null when unknown.
  const SCodecEntry* RecCodec(unsigned nPayload) const;
};

struct SChannelSetup {
  int nRtpFd = -1;
  int nRtcpFd = -1;
  bool bListen = false;
  bool bPlayout = false;
  bool bSend = false;
  bool bMuted = false;
  bool bRtcp = true;
  std::string strSendIp;
  int nSendPort = 0;
  int nSendRtcpPort = 0;
  GIPSAudioCodecInst sendCodec;
};

class CChannelBin {
 public:
  CChannelBin(CVoiceGraph& graph, int nChannel, std::shared_ptr<SChannelShared> shared);
  CChannelBin(const CChannelBin&) = delete;
  CChannelBin& operator=(const CChannelBin&) = delete;
  ~CChannelBin();

  // Adds the channel to the running graph; false when an element is missing.
  bool Build(const SChannelSetup& setup);
  // Takes the channel out of the running graph.
  void Detach();
  // The graph has stopped: drops what the channel held of it.
  void Forget();

  void SetListen(bool bOn);
  void SetPlayout(bool bOn);
  void SetSend(bool bOn);
  // Mutes the microphone in what the channel sends; a conference mix keeps the other members.
  void SetMute(bool bOn);
  bool IsMuted() const;
  void SetDestination(const std::string& strIp, int nPort, int nRtcpPort, bool bRtcp);
  bool SetSendCodec(const GIPSAudioCodecInst& codec);
  // Whether packets go out with this codec now (no change of encoder is due).
  bool SendsWith(const GIPSAudioCodecInst& codec) const;
  int RoundTripMs() const;
  // The receive map changed: the session asks again for payload types it has seen.
  void ClearPayloadMap();

  // The send input: the microphone tee, or a conference mix in its place.
  GstPad* SendInput() const { return m_pSendInput; }
  void LinkMicrophone();
  void UnlinkMicrophone();
  // The decoded audio received (a tee) for conference mixes.
  GstElement* DecodedTee() const { return m_pRxTee; }

  // A WAVE file's samples played once into this channel's playout; a played file's elements stay
  // (idle) until the next file, StopFile or Detach.
  bool PlayFile(const std::vector<uint8_t>& pcm, int nRate, int nChannels, int nBits, float fScale);
  void StopFile();
  bool IsFilePlaying() const;

 private:
  bool BuildCodecChain(const GIPSAudioCodecInst& codec, std::vector<GstElement*>& chain, uint32_t nSeqOffset,
                       uint32_t nTsOffset, bool bContinue);
  std::string Name(const char* pszWhat);
  static GstCaps* OnRequestPtMap(GstElement* pRtpBin, guint nSession, guint nPt, gpointer pData);
  static void OnRtpPad(GstElement* pRtpBin, GstPad* pPad, gpointer pData);
  static void ConnectDecoder(GstBin* pBin, GstElement* pFunnel, GstPad* pPad, const SCodecEntry* pCodec,
                             const std::string& strPrefix);
  static GstPadProbeReturn OnReceived(GstPad* pPad, GstPadProbeInfo* pInfo, gpointer pData);
  static GstPadProbeReturn OnSent(GstPad* pPad, GstPadProbeInfo* pInfo, gpointer pData);
  static GstPadProbeReturn OnPayloaded(GstPad* pPad, GstPadProbeInfo* pInfo, gpointer pData);
  static GstPadProbeReturn OnFileEvent(GstPad* pPad, GstPadProbeInfo* pInfo, gpointer pData);
  static GstPadProbeReturn OnSendInput(GstPad* pPad, GstPadProbeInfo* pInfo, gpointer pData);

  CVoiceGraph& m_graph;
  int m_nChannel;
  std::shared_ptr<SChannelShared> m_shared;
  GstElement* m_pPipeline = nullptr;
  std::vector<GstElement*> m_elements;  // receive and send, less the codec chain
  std::vector<GstElement*> m_codec;     // encoder and payloader
  GObject* m_pRtpSocket = nullptr;      // GSocket
  GObject* m_pRtcpSocket = nullptr;
  GstElement* m_pRtpBin = nullptr;
  GstElement* m_pSendValve = nullptr;
  GstElement* m_pRtpSink = nullptr;
  GstElement* m_pRtcpSink = nullptr;
  GstElement* m_pFunnel = nullptr;
  GstElement* m_pRxTee = nullptr;
  GstPad* m_pSendInput = nullptr;    // sink pad of the send valve
  GstPad* m_pMicPad = nullptr;       // the microphone tee's pad feeding it
  GstPad* m_pMixerPad = nullptr;     // the playout mixer's pad for received audio
  GstPad* m_pSessionSink = nullptr;  // the RTP session's send input
  bool m_bPlayout = false;
  GIPSAudioCodecInst m_codecInst;
  ECodec m_eCodec = ECodec::PCMU;
  // The file that plays
  std::vector<GstElement*> m_file;
  GstPad* m_pFileMixerPad = nullptr;
  GstClockTime m_nFileEnd = 0;  // running time when the file has been heard
  std::string m_strRxPrefix;    // names of the decoders the session adds
  // The send input's gate: while closed it keeps the newest block, which goes out the moment sending
  // starts instead of a block period later; blocks never go out of order.
  struct SSendGate;
  std::shared_ptr<SSendGate> m_gate;
  // Where RTP goes: the session's packets are sent straight from its output.
  struct SSendTarget;
  std::shared_ptr<SSendTarget> m_target;
  // Whether the ports' packets are let in.
  struct SListenGate;
  std::shared_ptr<SListenGate> m_listenRtp;
  std::shared_ptr<SListenGate> m_listenRtcp;
  // Shared with the signal handlers; they hold it so late callbacks find it alive.
  struct SSignalContext;
  SSignalContext* m_pContext = nullptr;
};

}  // namespace voice
