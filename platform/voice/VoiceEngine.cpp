/*
 * Implements the engine's voice API on GStreamer. Calls record each channel's wishes in SChannel
 * under m_lock, change a running bin directly where possible, and otherwise call RequestUpdate.
 * That queues one ApplyGraph on the worker thread, and ApplyGraph runs Reconcile to start, pause
 * or extend the graph and rebuild the conference. Whenever both locks are taken, m_graphLock comes
 * before m_lock. Reconcile and AddToGraph let go of m_lock during slow builds, and a serial number
 * per channel incarnation catches channels replaced in the meantime. Errors are kept for the
 * last-error call through Fail.
 */
#include "platform/voice/VoiceEngine.h"

#include "platform/system/CloseOnExec.h"
#include "platform/voice/GstUtil.h"
#include "platform/voice/VoiceErrors.h"
#include "platform/voice/WaveFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>

namespace voice {

namespace {

// This is 32 MiB (33,554,432 bytes), the cap on a WAVE file read into memory for playback.
constexpr size_t kMaxFileBytes = 32u << 20;
// This is the pause taken before starting a graph for a call that is still being placed.
constexpr std::chrono::milliseconds kStartDelay{3};

// DSCP for the Windows QoS service types the callers use: 3 guaranteed (EF), 2 controlled load (AF41).
int DscpForService(int nServiceType)
{
  switch (nServiceType) {
    case 3:
      return 46;
    case 2:
      return 34;
    default:
      return 0;
  }
}

}  // namespace

// The graph runs deferred tasks and reports device failure through the engine, so both reach the
// worker under the engine's locks.
CVoiceEngine::CVoiceEngine()
    : m_graph([this](std::function<void()> task) { Defer(std::move(task)); }, [this] { OnDeviceFailure(); }),
      m_conference(m_graph)
{
}

CVoiceEngine::~CVoiceEngine()
{
  // On an engine that was never initialised this only records VE_NOT_INITED.
  GIPSVE_Terminate();
}

// This records the error for the last-error call and returns nResult, so a call can hand back
// either a plain failure or the error code itself.
int CVoiceEngine::Fail(int nError, int nResult)
{
  m_nLastError = nError;
  return nResult;
}

// Callers hold m_lock. A null result has already recorded why: either not initialised or no such
// slot.
CVoiceEngine::SChannel* CVoiceEngine::Channel(int nChannel)
{
  if (!m_bInited) {
    Fail(VE_NOT_INITED);
    return nullptr;
  }
  if (nChannel < 0 || nChannel >= kMaxChannels || !m_channels[size_t(nChannel)]) {
    Fail(VE_INVALID_CHANNEL);
    return nullptr;
  }
  return m_channels[size_t(nChannel)].get();
}

bool CVoiceEngine::IsInited()
{
  std::lock_guard<std::mutex> guard(m_lock);
  return m_bInited;
}

void CVoiceEngine::Defer(std::function<void()> task)
{
  // The task runs under both locks in the usual order, and it is dropped if the engine was
  // terminated before the task ran.
  m_worker.Post([this, task = std::move(task)] {
    std::lock_guard<std::mutex> graph(m_graphLock);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bInited) task();
  });
}

void CVoiceEngine::RequestUpdate()
{
  // Callers hold m_lock. The pending flag lets at most one ApplyGraph sit queued, however many
  // changes arrive before it runs.
  if (m_bUpdatePending || !m_bInited) return;
  m_bUpdatePending = true;
  m_worker.Post([this] { ApplyGraph(); });
}

void CVoiceEngine::ApplyGraph()
{
  // A graph that is about to start for a call being placed (no channel knows its far end yet) waits a
  // moment: starting GStreamer's threads holds the process's memory map for a while, and the INVITE
  // that follows the channel's start should leave first. An answered call has sent its 200 already.
  bool bPlacing = false;
  // The probe runs only when no graph is running. It also counts as placing when no channel needs
  // media at all.
  if (!m_graph.IsRunning()) {
    std::lock_guard<std::mutex> guard(m_lock);
    bPlacing = true;
    for (auto& ch : m_channels)
      if (ch && NeedsMedia(*ch) && !ch->strSendIp.empty() && ch->nSendPort > 0) bPlacing = false;
  }
  // The sleep holds no lock, so API calls go on during it.
  if (bPlacing) std::this_thread::sleep_for(kStartDelay);
  std::lock_guard<std::mutex> graph(m_graphLock);
  std::unique_lock<std::mutex> lock(m_lock);
  // The flag is cleared before reconciling, so a change made while Reconcile has m_lock released
  // queues another pass.
  m_bUpdatePending = false;
  if (m_bInited) Reconcile(lock);
}

// ---- engine ----

int CVoiceEngine::GIPSVE_Init(int, int, int, int, int, int)
{
  std::lock_guard<std::mutex> guard(m_lock);
  // A second init keeps the existing state and leaves the device choice as it was read.
  if (m_bInited) return 0;
  // GStreamer itself starts with the first graph, on the engine's thread: an idle engine loads none of it.
  m_devices = ReadDeviceConfig();
  m_worker.Start();
  m_bUpdatePending = false;
  m_bInited = true;
  m_nLastError = 0;
  return 0;
}

int CVoiceEngine::GIPSVE_Terminate()
{
  {
    std::lock_guard<std::mutex> graph(m_graphLock);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bInited) return Fail(VE_NOT_INITED);
    // The graph is stopped before the channels are freed, so no bin outlives its channel.
    StopGraph();
    m_graph.CloseRecording();
    for (auto& ch : m_channels) ch.reset();
    m_bLoopback = false;
    m_bInited = false;
  }
  m_worker.Stop();  // outside the lock: queued tasks take it
  return 0;
}

int CVoiceEngine::GIPSVE_SetTrace(int nLevel)
{
  std::lock_guard<std::mutex> guard(m_lock);
  m_nTrace = nLevel;
  return 0;
}

int CVoiceEngine::GIPSVE_GetLastError()
{
  return m_nLastError;
}

int CVoiceEngine::GIPSVE_GetVersion(char* szVersion, int nLength)
{
  guint nMajor = 0, nMinor = 0, nMicro = 0, nNano = 0;
  gst_version(&nMajor, &nMinor, &nMicro, &nNano);
  char szText[128];
  std::snprintf(szText, sizeof(szText), "Velorin VoiceEngine 1.0 (GStreamer %u.%u.%u)\n", nMajor, nMinor, nMicro);
  // The buffer must hold the text and its terminating zero, so nLength has to exceed the text's
  // length.
  if (szVersion == nullptr || nLength <= int(std::strlen(szText))) return Fail(VE_BUFFER_TOO_SMALL);
  std::memcpy(szVersion, szText, std::strlen(szText) + 1);
  return 0;
}

int CVoiceEngine::GIPSVE_SetNetworkStatus(int nNetworkClass)
{
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_bInited) return Fail(VE_NOT_INITED);
  // The value is range-checked and stored; nothing else in this class reads it.
  if (nNetworkClass < 0 || nNetworkClass > 3) return Fail(VE_INVALID_ARGUMENT);
  m_nNetworkClass = nNetworkClass;
  return 0;
}

int CVoiceEngine::GIPSVE_SetSoundDevices(int nWaveIn, int nWaveOut, int, int, int)
{
  std::lock_guard<std::mutex> graph(m_graphLock);
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_bInited) return Fail(VE_NOT_INITED);
  std::string strSource, strSink;
  // A negative index means the server's default, which is stored as an empty name.
  if (nWaveIn >= 0 || nWaveOut >= 0) {
    if (m_devices.eMode != EDeviceMode::Pulse) return Fail(VE_INVALID_ARGUMENT);
    auto inputs = ListSoundDevices(true);
    auto outputs = ListSoundDevices(false);
    // Indices refer to the lists as the server reports them at this call, in the same order
    // ListSoundDevices returns.
    if (nWaveIn >= int(inputs.size()) || nWaveOut >= int(outputs.size())) return Fail(VE_INVALID_ARGUMENT);
    if (nWaveIn >= 0) strSource = inputs[size_t(nWaveIn)].strInternal;
    if (nWaveOut >= 0) strSink = outputs[size_t(nWaveOut)].strInternal;
  }
  // An unchanged choice keeps the running graph; any other choice stops it and the next update
  // rebuilds it with the new names.
  if (strSource == m_devices.strSource && strSink == m_devices.strSink) return 0;
  m_devices.strSource = strSource;
  m_devices.strSink = strSink;
  RestartGraph();
  return 0;
}

// ---- channels ----

int CVoiceEngine::GIPSVE_CreateChannel()
{
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_bInited) return Fail(VE_NOT_INITED);
  // The first free slot is used, so a deleted channel's number is handed out again.
  for (size_t i = 0; i < m_channels.size(); ++i)
    if (!m_channels[i]) {
      m_channels[i] = std::make_unique<SChannel>();
      m_channels[i]->sendCodec = ToCodecInst(g_aCodecs[0]);
      // A fresh serial marks this incarnation of the slot, so a build still running for a deleted
      // channel is thrown away.
      m_channels[i]->nSerial = ++m_nNextSerial;
      return int(i);
    }
  return Fail(VE_CHANNEL_LIMIT);
}

int CVoiceEngine::GIPSVE_DeleteChannel(int nChannel)
{
  // Synchronous: the channel's sockets are free when this returns.
  std::lock_guard<std::mutex> graph(m_graphLock);
  std::lock_guard<std::mutex> guard(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  // Mixes link into this channel's send input, so the whole conference comes down before its bin
  // does.
  if (ch->bConference) {
    ch->bConference = false;
    m_conference.Clear();
  }
  RemoveFromGraph(*ch);
  m_channels[size_t(nChannel)].reset();
  // The remaining members are mixed again. With fewer than two left, each gets its microphone
  // back.
  UpdateConference();
  RequestUpdate();
  return 0;
}

int CVoiceEngine::GIPSVE_SetRecPort(int nChannel, int nPort, int, const char* szLocalIp, int)
{
  std::lock_guard<std::mutex> graph(m_graphLock);
  std::lock_guard<std::mutex> guard(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  // Ports 1 to 65534 are accepted, which leaves room for RTCP on port+1.
  if (nPort <= 0 || nPort >= 65535) return Fail(VE_INVALID_ARGUMENT);
  // Rebinding the port the channel already holds does nothing.
  if (ch->sockets.IsOpen() && ch->sockets.Port() == nPort) return 0;
  CRtpSocketPair sockets;
  std::string strWhy;
  // The new pair is bound before the old one is released, so a failed bind leaves the channel as
  // it was.
  if (!sockets.Bind(nPort, szLocalIp != nullptr ? szLocalIp : "", &strWhy)) {
    std::fprintf(stderr, "voice: channel %d cannot receive on %s\n", nChannel, strWhy.c_str());
    return Fail(VE_SOCKET_ERROR);
  }
  // The channel's elements hold the old sockets: rebuild them on the new ones.
  bool bInGraph = ch->bin != nullptr;
  if (bInGraph) {
    if (ch->bConference) m_conference.Clear();
    RemoveFromGraph(*ch);
  }
  ch->sockets.Swap(sockets);
  // The new serial makes any build still under way on the old sockets get discarded when it
  // finishes.
  ch->nSerial = ++m_nNextSerial;
  // The DSCP marking set earlier carries over to the new sockets.
  if (ch->nDscp != 0) ch->sockets.SetDscp(ch->nDscp);
  // Receive statistics start over for the new port.
  ch->shared->rx.Reset();
  if (bInGraph || NeedsMedia(*ch)) {
    m_bConferenceDirty = true;
    RequestUpdate();
  }
  return 0;
}

int CVoiceEngine::GIPSVE_GetRecPort(int nChannel)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    if (!ch->sockets.IsOpen()) return Fail(VE_PORT_NOT_SET);
    return ch->sockets.Port();
  });
}

int CVoiceEngine::GIPSVE_SetSendIP(int nChannel, const char* szIp)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    if (szIp == nullptr || !IsIpv4Literal(szIp)) return Fail(VE_INVALID_ARGUMENT);
    ch->strSendIp = szIp;
    if (ch->bin) ch->bin->SetDestination(ch->strSendIp, ch->nSendPort, ch->nSendRtcpPort, ch->bRtcp);
    return 0;
  });
}

int CVoiceEngine::GIPSVE_SetSendPort(int nChannel, int nPort, int nRtcpPort)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    if (nPort <= 0 || nPort > 65535 || nRtcpPort < 0 || nRtcpPort > 65535) return Fail(VE_INVALID_ARGUMENT);
    ch->nSendPort = nPort;
    // An RTCP port of 0 means the next port: 5004 gives 5005, while 65535 gives 0 because there is
    // no next port.
    ch->nSendRtcpPort = nRtcpPort != 0 ? nRtcpPort : (nPort < 65535 ? nPort + 1 : 0);
    if (ch->bin) ch->bin->SetDestination(ch->strSendIp, ch->nSendPort, ch->nSendRtcpPort, ch->bRtcp);
    return 0;
  });
}

// This sets the channel's flag, passes the value to a running bin through the member pointer, and
// lets the update decide whether the graph must start or can idle.
int CVoiceEngine::SetSwitch(SChannel* ch, bool SChannel::*pFlag, void (CChannelBin::*pSetter)(bool), bool bOn)
{
  ch->*pFlag = bOn;
  if (ch->bin) (ch->bin.get()->*pSetter)(bOn);
  RequestUpdate();
  return 0;
}

int CVoiceEngine::GIPSVE_StartListen(int nChannel)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    // Listening needs a bound socket, while playout alone does not.
    if (!ch->sockets.IsOpen()) return Fail(VE_PORT_NOT_SET);
    return SetSwitch(ch, &SChannel::bListen, &CChannelBin::SetListen, true);
  });
}

int CVoiceEngine::GIPSVE_StopListen(int nChannel)
{
  return OnChannel(
      nChannel, [&](SChannel* ch) -> int { return SetSwitch(ch, &SChannel::bListen, &CChannelBin::SetListen, false); });
}

int CVoiceEngine::GIPSVE_StartPlayout(int nChannel)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    return SetSwitch(ch, &SChannel::bPlayout, &CChannelBin::SetPlayout, true);
  });
}

int CVoiceEngine::GIPSVE_StopPlayout(int nChannel)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    return SetSwitch(ch, &SChannel::bPlayout, &CChannelBin::SetPlayout, false);
  });
}

int CVoiceEngine::GIPSVE_StartSend(int nChannel)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    if (!ch->sockets.IsOpen()) return Fail(VE_PORT_NOT_SET);
    if (ch->strSendIp.empty() || ch->nSendPort == 0) return Fail(VE_DESTINATION_NOT_SET);
    if (ch->bin && !ch->bin->SendsWith(ch->sendCodec)) {
      // The encoder changes on the engine's thread first: the first packet has the codec set.
      ch->bSend = true;
      RequestUpdate();
      return 0;
    }
    // With no bin yet, the flag is stored and the update builds a bin that already sends.
    return SetSending(ch, true, ch->bSendHeld);
  });
}

int CVoiceEngine::GIPSVE_StopSend(int nChannel)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    // Queued telephone events are dropped, so they do not go out when sending starts again.
    ch->shared->dtmf.Clear();
    return SetSending(ch, false, ch->bSendHeld);
  });
}

int CVoiceEngine::GIPSVE_HoldSend(int nChannel, int nHold)
{
  // Holding keeps the channel's send intent as it is; only the hold flag changes.
  return OnChannel(nChannel, [&](SChannel* ch) -> int { return SetSending(ch, ch->bSend, nHold != 0); });
}

int CVoiceEngine::SetSending(SChannel* ch, bool bSend, bool bHeld)
{
  ch->bSend = bSend;
  ch->bSendHeld = bHeld;
  if (ch->bin) ch->bin->SetSend(Sends(*ch));
  RequestUpdate();
  return 0;
}

// ---- codecs ----

int CVoiceEngine::GIPSVE_GetNofCodecs()
{
  return int(g_aCodecs.size());
}

int CVoiceEngine::GIPSVE_GetCodec(int nIndex, GIPSAudioCodecInst* pCodec)
{
  if (pCodec == nullptr || nIndex < 0 || nIndex >= int(g_aCodecs.size())) return Fail(VE_INVALID_ARGUMENT);
  *pCodec = ToCodecInst(g_aCodecs[size_t(nIndex)]);
  return 0;
}

int CVoiceEngine::GIPSVE_SetSendCodec(int nChannel, const GIPSAudioCodecInst* pCodec, int)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    if (pCodec == nullptr) return Fail(VE_INVALID_ARGUMENT);
    GIPSAudioCodecInst codec = *pCodec;
    // The name is cut to fit its array here, so the table lookup never reads past the array.
    codec.plname[sizeof(codec.plname) - 1] = 0;
    const SCodecEntry* pEntry = FindCodec(codec);
    // Comfort noise and telephone events are in the table but cannot be used to send audio.
    if (pEntry == nullptr || !IsSendCodec(pEntry->eCodec)) return Fail(VE_UNKNOWN_CODEC);
    if (codec.pltype < 0 || codec.pltype > 127) return Fail(VE_INVALID_ARGUMENT);
    // A packet size must be a multiple of 80 samples, up to 480; anything else takes the table's
    // size. For example, 200 becomes 160 for PCMU, while 240 is kept.
    if (codec.pacsize <= 0 || codec.pacsize % 80 != 0 || codec.pacsize > 480) codec.pacsize = pEntry->nPacSize;
    codec.channels = 1;
    ch->sendCodec = codec;
    // A running channel changes its encoder on the engine's thread.
    if (ch->bin && ch->sockets.IsOpen()) RequestUpdate();
    return 0;
  });
}

int CVoiceEngine::GIPSVE_GetCurrentSendCodec(int nChannel, GIPSAudioCodecInst* pCodec)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    if (pCodec == nullptr) return Fail(VE_INVALID_ARGUMENT);
    *pCodec = ch->sendCodec;
    return 0;
  });
}

int CVoiceEngine::GIPSVE_GetRecCodec(int nChannel, GIPSAudioCodecInst* pCodec)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    if (pCodec == nullptr) return Fail(VE_INVALID_ARGUMENT);
    // The codec reported is the one for the last payload received. A negative number means nothing
    // has arrived yet.
    int nPayload = ch->shared->rx.Snapshot().nLastPayload;
    const SCodecEntry* pEntry = nPayload < 0 ? nullptr : ch->shared->RecCodec(unsigned(nPayload));
    if (pEntry == nullptr) return Fail(VE_UNKNOWN_CODEC);
    *pCodec = ToCodecInst(*pEntry);
    // The payload number actually received is reported, not the table's default number.
    pCodec->pltype = nPayload;
    return 0;
  });
}

int CVoiceEngine::GIPSVE_SetRecPayloadType(int nChannel, const GIPSAudioCodecInst* pCodec)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    // The payload type indexes the per-channel map, so it must lie within that map's size.
    if (pCodec == nullptr || pCodec->pltype < 0 || pCodec->pltype >= int(ch->shared->aRecCodec.size()))
      return Fail(VE_INVALID_ARGUMENT);
    const SCodecEntry* pEntry = FindCodec(*pCodec);
    if (pEntry == nullptr) return Fail(VE_UNKNOWN_CODEC);
    // The bin's payload map is cleared only when this payload's codec actually changed.
    if (ch->shared->aRecCodec[size_t(pCodec->pltype)].exchange(int(pEntry->eCodec)) != int(pEntry->eCodec) && ch->bin)
      ch->bin->ClearPayloadMap();
    return 0;
  });
}

// ---- telephone events ----

int CVoiceEngine::GIPSVE_SetDTMFPayloadType(int nChannel, int nPayloadType)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    // Only the dynamic payload range, 96 to 127, is accepted.
    if (nPayloadType < 96 || nPayloadType > 127) return Fail(VE_INVALID_ARGUMENT);
    ch->shared->nDtmfPayload = nPayloadType;
    return 0;
  });
}

int CVoiceEngine::GIPSVE_SendDTMF(int nChannel, int nEvent, int nInBand, int, int nLengthMs, int nAttenuationDb)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    // Only out-of-band events are sent; in-band tones are refused.
    if (nInBand != 0) return Fail(VE_NOT_SUPPORTED);
    if (nEvent < 0 || nEvent > 16 || nLengthMs <= 0 || nAttenuationDb < 0 || nAttenuationDb > 63)
      return Fail(VE_INVALID_ARGUMENT);
    if (!Sends(*ch)) return Fail(VE_NOT_SENDING);  // queued until the channel's sending runs; none while held
    // Events longer than 8000 ms are shortened to 8000 ms.
    ch->shared->dtmf.Queue(nEvent, std::min(nLengthMs, 8000), nAttenuationDb);
    return 0;
  });
}

// ---- files ----

int CVoiceEngine::GIPSVE_PlayPCM(int nChannel, InStream* pStream, int nFileFormat, float fVolumeScaling, int nStartMs,
                                 int nStopMs)
{
  std::lock_guard<std::mutex> graph(m_graphLock);
  std::unique_lock<std::mutex> lock(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  // These failures return the error code itself instead of the plain failure result.
  if (pStream == nullptr) return Fail(VE_BAD_FILE, VE_BAD_FILE);
  if (nFileFormat != 1)  // WAVE
    return Fail(VE_UNSUPPORTED_FILE, VE_UNSUPPORTED_FILE);
  if (fVolumeScaling < 0 || nStartMs < 0 || nStopMs < 0 || (nStopMs != 0 && nStopMs <= nStartMs))
    return Fail(VE_INVALID_ARGUMENT);
  if (ch->bin && ch->bin->IsFilePlaying()) return Fail(VE_FILE_PLAYING, VE_FILE_PLAYING);

  std::vector<uint8_t> bytes;
  char buffer[4096];
  for (;;) {
    // The stream is read in 4 KiB chunks until a read returns zero or less.
    int n = pStream->Read(buffer, int(sizeof(buffer)));
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + std::min(n, int(sizeof(buffer))));
    // A stream larger than 32 MiB is refused before it is parsed.
    if (bytes.size() > kMaxFileBytes) return Fail(VE_BAD_FILE, VE_BAD_FILE);
  }
  SWaveData wave;
  EWaveResult result = ParseWave(bytes.data(), bytes.size(), wave);
  if (result == EWaveResult::BadFile) return Fail(VE_BAD_FILE, VE_BAD_FILE);
  if (result == EWaveResult::Unsupported) return Fail(VE_UNSUPPORTED_FILE, VE_UNSUPPORTED_FILE);
  // A frame is one sample across all channels; 16-bit stereo, for example, gives 4 bytes.
  size_t nFrame = size_t(wave.nChannels * wave.nBitsPerSample / 8);
  size_t nFrames = wave.data.size() / nFrame;
  // Milliseconds become frames: 1500 ms at 8000 Hz is frame 12000. Both ends are clipped to the
  // file, and a stop of 0 means the end.
  size_t nFirst = std::min(nFrames, size_t(int64_t(nStartMs) * wave.nSampleRate / 1000));
  size_t nLast = nStopMs != 0 ? std::min(nFrames, size_t(int64_t(nStopMs) * wave.nSampleRate / 1000)) : nFrames;
  // A range with no frames left after clipping, such as a start beyond the file's end, fails.
  if (nLast <= nFirst) return Fail(VE_BAD_FILE, VE_BAD_FILE);  // nothing to play
  std::vector<uint8_t> pcm(wave.data.begin() + std::ptrdiff_t(nFirst * nFrame),
                           wave.data.begin() + std::ptrdiff_t(nLast * nFrame));

  ch->bFile = true;  // the graph keeps running for it until the next stop
  Reconcile(lock);   // lets m_lock go while it builds
  // Reconcile may have released m_lock, so the channel is looked up again in case it was deleted.
  ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  if (!ch->bin || !ch->bin->PlayFile(pcm, wave.nSampleRate, wave.nChannels, wave.nBitsPerSample, fVolumeScaling)) {
    // Clearing the flag and requesting an update lets a graph started only for this file go idle
    // again.
    ch->bFile = false;
    RequestUpdate();
    return Fail(VE_MEDIA_ERROR);
  }
  return 0;
}

int CVoiceEngine::GIPSVE_IsPlayingFile(int nChannel)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int { return ch->bin && ch->bin->IsFilePlaying() ? 1 : 0; });
}

int CVoiceEngine::GIPSVE_StopPlayingFile(int nChannel)
{
  std::lock_guard<std::mutex> graph(m_graphLock);
  std::lock_guard<std::mutex> guard(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  // The flag is cleared even without a bin, so the next update no longer counts the file as
  // needing media.
  if (ch->bin) ch->bin->StopFile();
  ch->bFile = false;
  RequestUpdate();
  return 0;
}

// ---- RTCP and statistics ----

int CVoiceEngine::GIPSVE_RTCPStat(int nChannel, unsigned int* pFractionLost, unsigned int* pCumLost,
                                  unsigned int* pExtMax, unsigned int* pJitter, int* pRttMs, int* pBytesSent,
                                  int* pPacketsSent, int* pBytesReceived, int* pPacketsReceived)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    SRtpReceiveSnapshot rx = ch->shared->rx.Snapshot();
    if (pFractionLost != nullptr) *pFractionLost = rx.nFractionLost;
    if (pCumLost != nullptr) *pCumLost = rx.nCumLost;
    if (pExtMax != nullptr) *pExtMax = rx.nExtMax;
    if (pJitter != nullptr) *pJitter = rx.nJitter;
    if (pRttMs != nullptr) *pRttMs = ch->bin ? ch->bin->RoundTripMs() : 0;
    // The unsigned counters are cut to int for the API's int parameters.
    if (pBytesSent != nullptr) *pBytesSent = int(ch->shared->nBytesSent.load());
    if (pPacketsSent != nullptr) *pPacketsSent = int(ch->shared->nPacketsSent.load());
    if (pBytesReceived != nullptr) *pBytesReceived = int(rx.nBytes);
    if (pPacketsReceived != nullptr) *pPacketsReceived = int(rx.nPackets);
    return 0;
  });
}

int CVoiceEngine::GIPSVE_EnableRTCP(int nChannel, int nEnable)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    ch->bRtcp = nEnable != 0;
    if (ch->bin) ch->bin->SetDestination(ch->strSendIp, ch->nSendPort, ch->nSendRtcpPort, ch->bRtcp);
    return 0;
  });
}

int CVoiceEngine::GIPSVE_EnableVQMon(int nChannel, int)
{
  std::lock_guard<std::mutex> guard(m_lock);
  if (Channel(nChannel) == nullptr) return -1;
  return Fail(VE_NOT_SUPPORTED);  // no voice-quality monitor here
}

int CVoiceEngine::GIPSVE_EnableRTCP_XR(int nChannel, int)
{
  std::lock_guard<std::mutex> guard(m_lock);
  if (Channel(nChannel) == nullptr) return -1;
  return Fail(VE_NOT_SUPPORTED);  // extended reports come from the monitor
}

int CVoiceEngine::GIPSVE_SetSendGQOS(int nChannel, int nEnable, int nServiceType, int nOverrideDscp)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    if (nOverrideDscp < 0 || nOverrideDscp > 63) return Fail(VE_INVALID_ARGUMENT);
    // Turned off gives no marking; otherwise a nonzero override wins over the service type's
    // value.
    ch->nDscp = nEnable == 0 ? 0 : (nOverrideDscp != 0 ? nOverrideDscp : DscpForService(nServiceType));
    // A channel without sockets keeps the value, and it is applied when a port is bound.
    if (ch->sockets.IsOpen() && !ch->sockets.SetDscp(ch->nDscp)) return Fail(VE_SOCKET_ERROR);
    return 0;
  });
}

// ---- volumes ----

int CVoiceEngine::SetVolume(int& nVolume, void (CVoiceGraph::*pSetter)(int), int nLevel)
{
  std::lock_guard<std::mutex> graph(m_graphLock);
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_bInited) return Fail(VE_NOT_INITED);
  // The level is stored even when no graph runs, because GraphSettings hands it to the next Start.
  if (nLevel < 0 || nLevel > 255) return Fail(VE_INVALID_ARGUMENT);
  nVolume = nLevel;
  (m_graph.*pSetter)(nLevel);
  return 0;
}

// This returns the stored level, not a value read back from the graph.
int CVoiceEngine::GetVolume(const int& nVolume)
{
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_bInited) return Fail(VE_NOT_INITED);
  return nVolume;
}

int CVoiceEngine::GIPSVE_SetSpeakerVolume(int nLevel)
{
  return SetVolume(m_nSpeakerVolume, &CVoiceGraph::SetSpeakerVolume, nLevel);
}

int CVoiceEngine::GIPSVE_GetSpeakerVolume()
{
  return GetVolume(m_nSpeakerVolume);
}

int CVoiceEngine::GIPSVE_SetMicVolume(int nLevel)
{
  return SetVolume(m_nMicVolume, &CVoiceGraph::SetMicVolume, nLevel);
}

int CVoiceEngine::GIPSVE_GetMicVolume()
{
  return GetVolume(m_nMicVolume);
}

int CVoiceEngine::GIPSVE_MuteMic(int nChannel, int nMute)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    ch->bMuted = nMute != 0;
    if (ch->bin) {
      // Both paths are muted: the channel's own microphone link and, when the channel is in a
      // conference, its microphone pad in the mix.
      ch->bin->SetMute(ch->bMuted);
      m_conference.SetMute(ch->bin.get(), ch->bMuted);
    }
    return 0;
  });
}

int CVoiceEngine::GIPSVE_GetInputLevel()
{
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_bInited) return Fail(VE_NOT_INITED);
  return m_graph.InputLevel();
}

// ---- signal processing ----

int CVoiceEngine::GIPSVE_SetECStatus(int nEnable)
{
  std::lock_guard<std::mutex> graph(m_graphLock);
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_bInited) return Fail(VE_NOT_INITED);
  bool bOn = nEnable != 0;
  // These settings reach the graph only through Start, so a change stops the graph and the update
  // rebuilds it.
  if (bOn == m_bEc) return 0;
  m_bEc = bOn;
  RestartGraph();
  return 0;
}

int CVoiceEngine::GIPSVE_SetECType(int nType, int, int)
{
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_bInited) return Fail(VE_NOT_INITED);
  if (nType < 0) return Fail(VE_INVALID_ARGUMENT);
  // The type is range-checked and stored only; GraphSettings does not pass it on.
  m_nEcType = nType;
  return 0;
}

int CVoiceEngine::GIPSVE_SetAGCStatus(int nEnable)
{
  std::lock_guard<std::mutex> graph(m_graphLock);
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_bInited) return Fail(VE_NOT_INITED);
  bool bOn = nEnable != 0;
  if (bOn == m_bAgc) return 0;
  m_bAgc = bOn;
  RestartGraph();
  return 0;
}

int CVoiceEngine::GIPSVE_SetNRStatus(int nEnable)
{
  std::lock_guard<std::mutex> graph(m_graphLock);
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_bInited) return Fail(VE_NOT_INITED);
  bool bOn = nEnable != 0;
  if (bOn == m_bNs) return 0;
  m_bNs = bOn;
  RestartGraph();
  return 0;
}

int CVoiceEngine::GIPSVE_SetVADStatus(int nChannel, int nEnable, int, int)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    // Detection only: comfort noise is never negotiated, so the stream stays continuous.
    ch->bVad = nEnable != 0;
    return 0;
  });
}

int CVoiceEngine::GIPSVE_AddToConference(int nChannel, int nEnable, int, int)
{
  return OnChannel(nChannel, [&](SChannel* ch) -> int {
    bool bOn = nEnable != 0;
    // A repeated setting does nothing. A change marks the conference dirty, and the next update
    // rebuilds the mixes.
    if (bOn == ch->bConference) return 0;
    ch->bConference = bOn;
    m_bConferenceDirty = true;
    RequestUpdate();
    return 0;
  });
}

bool CVoiceEngine::SetLoopback(bool bOn)
{
  std::lock_guard<std::mutex> graph(m_graphLock);
  std::unique_lock<std::mutex> lock(m_lock);
  if (!m_bInited) return false;
  m_bLoopback = bOn;
  // The loopback flag counts as needing media, so Reconcile starts the graph. If that fails, the
  // flag is undone and the update may idle the graph.
  if (bOn && !Reconcile(lock)) {
    m_bLoopback = false;
    RequestUpdate();
    return false;
  }
  // With no graph running there is nothing to switch, which counts as success.
  bool bOk = !m_graph.IsRunning() || m_graph.SetLoopback(bOn);
  if (bOn && bOk) m_graph.StartMeasuring();
  // Turning loopback off requests an update, which idles a graph that nothing else needs.
  if (!bOn) {
    m_graph.StopMeasuring();
    RequestUpdate();
  }
  return bOk;
}

SLoopbackLevels CVoiceEngine::LoopbackLevels()
{
  // This takes no lock and returns the graph's last measured levels.
  return m_graph.Measured();
}

EMicInput CVoiceEngine::MicInput()
{
  std::lock_guard<std::mutex> graph(m_graphLock);
  return m_graph.MicInput();
}

// ---- the graph ----

bool CVoiceEngine::NeedsMedia(const SChannel& ch) const
{
  // A channel that only plays a file still keeps the graph running.
  return ch.bListen || ch.bPlayout || ch.bSend || ch.bFile;
}

// This takes a copy under m_lock, because Start reads the settings after the lock has been
// released.
SGraphSettings CVoiceEngine::GraphSettings() const
{
  SGraphSettings s;
  s.devices = m_devices;
  s.bEchoControl = m_bEc;
  s.bNoiseSuppression = m_bNs;
  s.bGainControl = m_bAgc;
  s.nMicVolume = m_nMicVolume;
  s.nSpeakerVolume = m_nSpeakerVolume;
  return s;
}

SChannelSetup CVoiceEngine::Setup(const SChannel& ch) const
{
  SChannelSetup s;
  s.nRtpFd = ch.sockets.RtpFd();
  s.nRtcpFd = ch.sockets.RtcpFd();
  s.bListen = ch.bListen;
  s.bPlayout = ch.bPlayout;
  s.bSend = Sends(ch);
  s.bMuted = ch.bMuted;
  s.bRtcp = ch.bRtcp;
  s.strSendIp = ch.strSendIp;
  s.nSendPort = ch.nSendPort;
  s.nSendRtcpPort = ch.nSendRtcpPort;
  s.sendCodec = ch.sendCodec;
  return s;
}

bool CVoiceEngine::AddToGraph(int nChannel, std::unique_lock<std::mutex>& lock)
{
  SChannel* ch = m_channels[size_t(nChannel)].get();
  uint64_t nSerial = ch->nSerial;
  SChannelSetup setup = Setup(*ch);
  // Copies of the descriptors: the channel may close its own while m_lock is let go.
  setup.nRtpFd = setup.nRtpFd >= 0 ? fcntl(setup.nRtpFd, F_DUPFD_CLOEXEC, 0) : -1;
  setup.nRtcpFd = setup.nRtcpFd >= 0 ? fcntl(setup.nRtcpFd, F_DUPFD_CLOEXEC, 0) : -1;
  // The bin receives the channel's shared state, so counters and queued events keep flowing even
  // if it is built and then discarded.
  auto bin = std::make_unique<CChannelBin>(m_graph, nChannel, ch->shared);
  lock.unlock();
  // The build runs without m_lock, so API calls are not blocked while elements are made.
  bool bBuilt = bin->Build(setup);
  // The duplicates are closed once the build is done.
  for (int fd : {setup.nRtpFd, setup.nRtcpFd})
    if (fd >= 0) close(fd);
  lock.lock();
  ch = m_channels[size_t(nChannel)].get();
  // The build is thrown away if the slot was deleted or reused (the serial differs), if another
  // bin was attached meanwhile, or if the channel no longer needs media. Such a build still
  // reports success.
  if (!bBuilt || ch == nullptr || ch->nSerial != nSerial || ch->bin || !NeedsMedia(*ch)) {
    bin->Detach();
    return bBuilt;
  }
  // What the channel was told while its elements were made.
  bin->SetListen(ch->bListen);
  bin->SetPlayout(ch->bPlayout);
  bin->SetSend(Sends(*ch));
  bin->SetMute(ch->bMuted);
  bin->SetDestination(ch->strSendIp, ch->nSendPort, ch->nSendRtcpPort, ch->bRtcp);
  bool bOk = bin->SetSendCodec(ch->sendCodec);
  // A new member's bin must be mixed in, so the conference is rebuilt at the end of Reconcile.
  m_bConferenceDirty = m_bConferenceDirty || ch->bConference;
  ch->bin = std::move(bin);
  return bOk;
}

void CVoiceEngine::RemoveFromGraph(SChannel& ch)
{
  if (!ch.bin) return;
  // The bin is detached from the graph before it is destroyed.
  ch.bin->Detach();
  ch.bin.reset();
}

bool CVoiceEngine::Reconcile(std::unique_lock<std::mutex>& lock)
{
  bool bNeeded = m_bLoopback;
  for (auto& ch : m_channels) bNeeded = bNeeded || (ch && NeedsMedia(*ch));
  // When nothing needs media the graph is paused rather than stopped, so the next call starts
  // quickly.
  if (!bNeeded) {
    IdleGraph();
    return true;
  }
  // Start runs without m_lock, on a snapshot of the settings.
  if (!m_graph.IsRunning()) {
    SGraphSettings settings = GraphSettings();
    lock.unlock();
    bool bStarted = m_graph.Start(settings);
    lock.lock();
    if (!bStarted) {
      // The sound server refused: go on without it.
      if (m_devices.eMode != EDeviceMode::Pulse) return false;
      m_devices.eMode = EDeviceMode::Null;
      settings = GraphSettings();
      lock.unlock();
      bStarted = m_graph.Start(settings);
      lock.lock();
      if (!bStarted) return false;
    }
    // A graph just built has no loopback yet, and every mix must be made anew for it.
    if (m_bLoopback) m_graph.SetLoopback(true);
    m_bConferenceDirty = true;
  }
  bool bOk = true;
  // AddToGraph can release m_lock, so each slot is read again on every pass of the loop.
  for (size_t i = 0; i < m_channels.size(); ++i) {
    SChannel* ch = m_channels[i].get();
    if (ch == nullptr) continue;
    // Every channel is still tried after one fails; the result reports whether all of them
    // succeeded.
    if (!ch->bin && NeedsMedia(*ch))
      bOk = AddToGraph(int(i), lock) && bOk;
    else if (ch->bin && ch->sockets.IsOpen() && !ch->bin->SendsWith(ch->sendCodec)) {
      if (!ch->bin->SetSendCodec(ch->sendCodec)) bOk = false;
      if (Sends(*ch)) ch->bin->SetSend(true);  // a start that waited for the codec
    }
  }
  if (m_bConferenceDirty) {
    m_bConferenceDirty = false;
    UpdateConference();
  }
  // Whatever else the graph's elements opened without the flag.
  platform::system::MarkDescriptorsCloseOnExec();
  return bOk;
}

void CVoiceEngine::UpdateConference()
{
  // Without a running graph there is nothing to link; the dirty flag set on start covers that case
  // later.
  if (!m_graph.IsRunning()) return;
  std::vector<CChannelBin*> members;
  for (auto& ch : m_channels)
    if (ch && ch->bConference && ch->bin) members.push_back(ch->bin.get());
  // Only channels that have a bin are members; Set rebuilds every mix from scratch.
  m_conference.Set(members);
}

void CVoiceEngine::IdleGraph()
{
  if (!m_graph.IsRunning()) return;
  // The mixes go before the bins, because they link into the bins' send inputs.
  m_conference.Clear();
  for (auto& ch : m_channels)
    if (ch) {
      RemoveFromGraph(*ch);
      ch->bFile = false;
    }
  // Pause keeps the graph built, so IsRunning turns false while StopGraph still finds it built.
  m_graph.Pause();
}

void CVoiceEngine::StopGraph()
{
  if (!m_graph.IsBuilt()) return;
  // The graph is about to stop, so the mixes and bins drop only their references instead of
  // unlinking elements.
  m_conference.Forget();
  for (auto& ch : m_channels)
    if (ch && ch->bin) ch->bin->Forget();
  // The bins are reset only after the graph has stopped, so none of their elements is still
  // running.
  m_graph.Stop();
  for (auto& ch : m_channels)
    if (ch) {
      ch->bin.reset();
      ch->bFile = false;
    }
}

void CVoiceEngine::RestartGraph()
{
  // The rebuild runs on the worker with the settings in force at that time.
  StopGraph();
  RequestUpdate();
}

void CVoiceEngine::OnDeviceFailure()
{
  // Called deferred, under the lock: the sound server went away. Calls go on without it.
  if (m_devices.eMode != EDeviceMode::Pulse) return;
  std::fprintf(stderr, "voice: sound devices failed, going on with silence\n");
  m_devices.eMode = EDeviceMode::Null;
  RestartGraph();
}

}  // namespace voice
