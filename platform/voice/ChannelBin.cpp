/*
 * Builds one voice channel inside the graph's shared pipeline. Packets from two UDP sources pass
 * gate probes into an rtpbin. A decoder is added for each payload pad that appears and feeds a
 * funnel and tee into a playout mixer pad. Send blocks come from the microphone pad through the
 * OnSendInput gate and a valve into an encoder and payloader, then into the rtpbin session, whose
 * output OnSent writes to the network with sendto. The streaming threads see only heap-held
 * shared_ptr copies of SChannelShared, the gates and the send target, so that state lives until
 * the last probe or signal is gone. Build comes first and Detach ends a channel: the setters and
 * PlayFile only act on what Build made.
 */
#include "platform/voice/ChannelBin.h"

#include "platform/voice/GstUtil.h"
#include "platform/voice/SendFiller.h"
#include "platform/voice/VoiceGraph.h"

#include <gio/gio.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace voice {

namespace {

// Jitter buffer latency handed to the rtpbin in milliseconds; with drop-on-latency off, late
// packets are kept rather than discarded.
constexpr guint kJitterLatencyMs = 60;
// From the mixer's input to the speaker: the mixer's deadline for late inputs.
constexpr GstClockTime kPlayoutDelay = 100 * GST_MSECOND;
// File audio is pushed in 20 ms blocks: at 8000 Hz that is 160 frames per buffer.
constexpr size_t kFileBlockMs = 20;

// Steady-clock nanoseconds for stamping received packets, independent of the pipeline's clock.
uint64_t MonotonicNs()
{
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Returns a new GSocket reference over a duplicate of fd, or null for a negative fd or any
// failure; the caller owns the reference.
GObject* SocketFromFd(int fd)
{
  if (fd < 0) return nullptr;
  // The GSocket closes its own descriptor; the channel keeps the port. No child process inherits it.
  int nDup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (nDup < 0) return nullptr;
  GError* pError = nullptr;
  GSocket* p = g_socket_new_from_fd(nDup, &pError);
  // With no GSocket to own it the duplicate is closed here; G_OBJECT of a null pointer gives null
  // back.
  if (p == nullptr) {
    close(nDup);
    g_clear_error(&pError);
  }
  return G_OBJECT(p);
}

std::string ClientText(const std::string& strIp, int nPort)
{
  // No destination, or the hold address: send nowhere.
  if (strIp.empty() || nPort <= 0 || strIp == "0.0.0.0") return "";
  return strIp + ":" + std::to_string(nPort);
}

// Links a static source pad to pTo, whose reference stays with the caller; false when either pad
// is missing or the link is refused.
bool LinkPads(GstElement* pFrom, const char* pszFrom, GstPad* pTo)
{
  GstPad* p = gst_element_get_static_pad(pFrom, pszFrom);
  bool bOk = p != nullptr && pTo != nullptr && gst_pad_link(p, pTo) == GST_PAD_LINK_OK;
  if (p != nullptr) gst_object_unref(p);
  return bOk;
}

// Requests a sink pad such as rtpbin's recv_rtp_sink_0; dropping our reference leaves the pad on
// its element.
bool LinkToRequest(GstElement* pFrom, const char* pszFrom, GstElement* pTo, const char* pszTo)
{
  GstPad* pSink = gst_element_request_pad_simple(pTo, pszTo);
  bool bOk = LinkPads(pFrom, pszFrom, pSink);
  if (pSink != nullptr) gst_object_unref(pSink);
  return bOk;
}

// The mirror case: the request pad is on the source side and the sink pad is static.
bool LinkFromRequest(GstElement* pFrom, const char* pszFrom, GstElement* pTo, const char* pszTo)
{
  GstPad* pSrc = gst_element_request_pad_simple(pFrom, pszFrom);
  GstPad* pSink = gst_element_get_static_pad(pTo, pszTo);
  bool bOk = pSrc != nullptr && pSink != nullptr && gst_pad_link(pSrc, pSink) == GST_PAD_LINK_OK;
  if (pSrc != nullptr) gst_object_unref(pSrc);
  if (pSink != nullptr) gst_object_unref(pSink);
  return bOk;
}

// Destroy notify for probe data: each probe owns one heap-allocated shared_ptr copy, and deleting
// it drops that one reference.
template <class T>
void FreeShared(gpointer p)
{
  delete static_cast<std::shared_ptr<T>*>(p);
}

// The same release with the GClosureNotify signature that g_signal_connect_data wants.
template <class T>
void FreeSharedClosure(gpointer p, GClosure*)
{
  delete static_cast<std::shared_ptr<T>*>(p);
}

}  // namespace

// Receive table indexed by payload type, -1 meaning none; every codec but telephone-event starts
// on its default payload, so the table must be larger than every nPayload in g_aCodecs.
SChannelShared::SChannelShared()
{
  for (auto& n : aRecCodec) n = -1;
  for (const auto& e : g_aCodecs)
    if (e.eCodec != ECodec::TelephoneEvent) aRecCodec[size_t(e.nPayload)] = int(e.eCodec);
}

// Reads are atomic so streaming threads can look up while codecs change. Telephone-event is found
// only through nDtmfPayload and only when the slot is empty: with nDtmfPayload 101 and slot 101 at
// -1 the result is TelephoneEvent, while a codec in slot 101 wins.
const SCodecEntry* SChannelShared::RecCodec(unsigned nPayload) const
{
  if (nPayload >= aRecCodec.size()) return nullptr;
  int nCodec = aRecCodec[nPayload].load();
  if (nCodec < 0 && int(nPayload) == nDtmfPayload.load()) nCodec = int(ECodec::TelephoneEvent);
  return nCodec < 0 ? nullptr : &CodecEntry(ECodec(nCodec));
}

// Held by the session's signal handlers; no references to elements, so nothing keeps the pipeline.
struct CChannelBin::SSignalContext {
  std::shared_ptr<SChannelShared> shared;
  std::string strFunnel;
  std::string strPrefix;
  // Counts the rtpbin pads handled, so each decoder chain gets its own element names even when one
  // payload type appears for several sources.
  std::atomic<unsigned> nSerial{0};
};

// Listening: packets of a port are let in or dropped as they arrive.
struct CChannelBin::SListenGate {
  std::shared_ptr<SChannelShared> shared;  // counts what comes in (RTP only)
  std::atomic<bool> bOpen{false};
  // Only the udpsrc's one streaming thread touches this flag, so it needs no atomic.
  bool bDiscont = false;  // the streaming thread's own
};

struct CChannelBin::SSendTarget {
  std::shared_ptr<SChannelShared> shared;
  int nFd = -1;  // the receive port's socket (a duplicate): RTP goes out from the port it comes in
  // Guards to and nToLen between SetDestination on the control thread and Send on the streaming
  // thread.
  std::mutex lock;
  sockaddr_storage to{};
  socklen_t nToLen = 0;  // 0: nowhere
  ~SSendTarget()
  {
    // Runs once the bin and the OnSent probe have both let go, closing the second duplicate of the
    // RTP descriptor.
    if (nFd >= 0) close(nFd);
  }
  void Send(GstBuffer* pBuffer);
};

// Shared by the control thread (SetSend, SetMute, the microphone links) and OnSendInput on the
// streaming thread; the flags, held block and timestamps are read and written under lock.
struct CChannelBin::SSendGate {
  std::mutex lock;
  bool bOpen = false;
  bool bMuted = false;                          // microphone blocks let through go out as silence
  bool bMicrophone = false;                     // the input carries the microphone (not a conference mix)
  GstBuffer* pLast = nullptr;                   // the newest block held back
  GstClockTime nSentPts = GST_CLOCK_TIME_NONE;  // the last block let through
  GstClockTime nSentEnd = GST_CLOCK_TIME_NONE;  // where it ends
  GstClockTimeDiff nShift = 0;                  // moves blocks that took over from the filler onto its line
  CSendFiller filler;                           // silence until the input's first block
  ~SSendGate()
  {
    if (pLast != nullptr) gst_buffer_unref(pLast);
  }
};

// The gate exists from construction, so SetMute and IsMuted work before Build; the other shared
// parts are made in Build.
CChannelBin::CChannelBin(CVoiceGraph& graph, int nChannel, std::shared_ptr<SChannelShared> shared)
    : m_graph(graph), m_nChannel(nChannel), m_shared(std::move(shared)), m_gate(std::make_shared<SSendGate>())
{
}

CChannelBin::~CChannelBin()
{
  // The udpsrc and multiudpsink were told not to close these sockets; their descriptors go when
  // the last GSocket reference does.
  if (m_pRtpSocket != nullptr) g_object_unref(m_pRtpSocket);
  if (m_pRtcpSocket != nullptr) g_object_unref(m_pRtcpSocket);
}

std::string CChannelBin::Name(const char* pszWhat)
{
  // Channel-scoped element names passed through the graph's naming, e.g. channel 3 and "send" give
  // Name("ch3_send").
  return m_graph.Name("ch" + std::to_string(m_nChannel) + "_" + pszWhat);
}

bool CChannelBin::Build(const SChannelSetup& setup)
{
  // Once elements are in the pipeline a failure still returns false and leaves them there; Detach
  // is what removes them.
  m_pPipeline = m_graph.Pipeline();
  if (m_pPipeline == nullptr) return false;
  m_bPlayout = setup.bPlayout;
  // Without a receive port only the pipeline and the playout flag are set; m_pSendValve stays
  // null, which sends SetSend and SetSendCodec down their no-port branches.
  if (setup.nRtpFd < 0) return true;  // no receive port yet: only files play
  m_pRtpSocket = SocketFromFd(setup.nRtpFd);
  m_pRtcpSocket = SocketFromFd(setup.nRtcpFd);
  if (m_pRtpSocket == nullptr || m_pRtcpSocket == nullptr) return false;

  GstElement* pRtpSrc = MakeElement("udpsrc", Name("rtpin"));
  GstElement* pRtcpSrc = MakeElement("udpsrc", Name("rtcpin"));
  m_pRtpBin = MakeElement("rtpbin", Name("rtpbin"));
  // RTP leaves from the session's output (OnSent); the sink only ends the stream.
  m_pRtpSink = MakeElement("fakesink", Name("rtpout"));
  m_pRtcpSink = MakeElement("multiudpsink", Name("rtcpout"));
  m_pFunnel = MakeElement("funnel", Name("decoded"));
  m_pRxTee = MakeElement("tee", Name("rxtee"));
  m_pSendValve = MakeElement("valve", Name("send"));
  // Upstream first: SyncElements brings them up from the end.
  m_elements = {pRtpSrc, pRtcpSrc, m_pSendValve, m_pRtpBin, m_pFunnel, m_pRxTee, m_pRtpSink, m_pRtcpSink};
  // If any element could not be made, every one that was made is sunk and freed and none is added.
  for (GstElement* p : m_elements)
    if (p == nullptr) {
      for (GstElement* q : m_elements)
        if (q != nullptr) gst_object_unref(gst_object_ref_sink(q));
      m_elements.clear();
      return false;
    }
  // The bin takes over the floating references; from here the pipeline owns the elements and
  // m_elements only borrows them.
  for (GstElement* p : m_elements) gst_bin_add(GST_BIN(m_pPipeline), p);

  GstCaps* pRtpCaps = gst_caps_from_string("application/x-rtp, media=(string)audio");
  GstCaps* pRtcpCaps = gst_caps_from_string("application/x-rtcp");
  // close-socket FALSE keeps the GSockets with the bin, which unrefs them in its destructor.
  g_object_set(pRtpSrc, "socket", m_pRtpSocket, "close-socket", FALSE, "caps", pRtpCaps, nullptr);
  g_object_set(pRtcpSrc, "socket", m_pRtcpSocket, "close-socket", FALSE, "caps", pRtcpCaps, nullptr);
  gst_caps_unref(pRtpCaps);
  gst_caps_unref(pRtcpCaps);
  // Neither sink waits on the clock or holds up state changes, so packets leave as soon as they
  // are made.
  for (GstElement* p : {m_pRtpSink, m_pRtcpSink})
    g_object_set(p, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
  g_object_set(m_pRtcpSink, "close-socket", FALSE, nullptr);
  m_target = std::make_shared<SSendTarget>();
  m_target->shared = m_shared;
  // A further duplicate of the RTP descriptor lets Send write from the receive port; if fcntl
  // fails nFd is -1 and Send sends nothing.
  m_target->nFd = fcntl(g_socket_get_fd(G_SOCKET(m_pRtpSocket)), F_DUPFD_CLOEXEC, 0);
  g_object_set(m_pRtcpSink, "socket", m_pRtcpSocket, nullptr);
  // autoremove lets the rtpbin take out the elements of sources that time out.
  g_object_set(m_pRtpBin, "latency", kJitterLatencyMs, "drop-on-latency", FALSE, "autoremove", TRUE, nullptr);
  // An unlinked tee source pad does not fail the stream.
  g_object_set(m_pRxTee, "allow-not-linked", TRUE, nullptr);

  auto* pContext = new SSignalContext;
  pContext->shared = m_shared;
  pContext->strFunnel = GST_ELEMENT_NAME(m_pFunnel);
  // For channel 3 the prefix is Name("ch3_rx") plus "_"; Detach finds the session's decoders by
  // this prefix.
  pContext->strPrefix = Name("rx") + "_";
  m_strRxPrefix = pContext->strPrefix;
  // One context serves both handlers, each holding its own shared_ptr copy that is freed when its
  // handler is disconnected.
  auto context = std::shared_ptr<SSignalContext>(pContext);
  g_signal_connect_data(m_pRtpBin, "request-pt-map", G_CALLBACK(OnRequestPtMap),
                        new std::shared_ptr<SSignalContext>(context), FreeSharedClosure<SSignalContext>,
                        GConnectFlags(0));
  g_signal_connect_data(m_pRtpBin, "pad-added", G_CALLBACK(OnRtpPad), new std::shared_ptr<SSignalContext>(context),
                        FreeSharedClosure<SSignalContext>, GConnectFlags(0));

  // Only session 0 is used, for RTP and RTCP in and RTCP out.
  bool bOk = LinkToRequest(pRtpSrc, "src", m_pRtpBin, "recv_rtp_sink_0");
  bOk = bOk && LinkToRequest(pRtcpSrc, "src", m_pRtpBin, "recv_rtcp_sink_0");
  bOk = bOk && LinkFromRequest(m_pRtpBin, "send_rtcp_src_0", m_pRtcpSink, "sink");
  // The session's send sink is kept so BuildCodecChain can link each new payloader to it; Forget
  // releases it.
  m_pSessionSink = gst_element_request_pad_simple(m_pRtpBin, "send_rtp_sink_0");
  bOk = bOk && m_pSessionSink != nullptr;
  if (bOk) {
    GstPad* pSessionSrc = gst_element_get_static_pad(m_pRtpBin, "send_rtp_src_0");
    bOk = pSessionSrc != nullptr;
    if (pSessionSrc != nullptr) {
      GstPad* pSinkPad = gst_element_get_static_pad(m_pRtpSink, "sink");
      bOk = gst_pad_link(pSessionSrc, pSinkPad) == GST_PAD_LINK_OK;
      gst_object_unref(pSinkPad);
      // OnSent sends each outgoing packet itself and drops it, so the fakesink only sees events.
      gst_pad_add_probe(pSessionSrc, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                        OnSent, new std::shared_ptr<SSendTarget>(m_target), FreeShared<SSendTarget>);
      gst_object_unref(pSessionSrc);
    }
  }
  bOk = bOk && gst_element_link(m_pFunnel, m_pRxTee);
  if (bOk) {
    m_listenRtp = std::make_shared<SListenGate>();
    m_listenRtp->shared = m_shared;
    // The RTCP gate has no shared state, so only RTP is counted as received.
    m_listenRtcp = std::make_shared<SListenGate>();
    // The gates sit on the udpsrc outputs, ahead of the rtpbin, so a closed gate keeps packets out
    // of the jitter buffer entirely.
    for (auto [pSource, pGate] : {std::pair(pRtpSrc, &m_listenRtp), std::pair(pRtcpSrc, &m_listenRtcp)}) {
      GstPad* pOut = gst_element_get_static_pad(pSource, "src");
      gst_pad_add_probe(pOut, GST_PAD_PROBE_TYPE_BUFFER, OnReceived, new std::shared_ptr<SListenGate>(*pGate),
                        FreeShared<SListenGate>);
      gst_object_unref(pOut);
    }
  }

  m_codecInst = setup.sendCodec;
  // The first chain takes no offsets: the payloader chooses its own sequence and timestamp start.
  bOk = bOk && BuildCodecChain(setup.sendCodec, m_codec, 0, 0, false);

  // Downstream links to the graph before anything flows: the playout, fed straight from the jitter
  // buffer's thread (no queue: one thread hand-off less per packet).
  m_pMixerPad = m_graph.RequestPlayoutPad();
  GstPad* pRxOut = gst_element_request_pad_simple(m_pRxTee, "src_%u");
  // The tee's output goes straight to a playout mixer pad.
  bOk = bOk && pRxOut != nullptr && m_pMixerPad != nullptr && gst_pad_link(pRxOut, m_pMixerPad) == GST_PAD_LINK_OK;
  if (pRxOut != nullptr) gst_object_unref(pRxOut);

  // Applying the setup with sending closed makes the valve drop and the gate hold microphone
  // blocks in pLast until SetSend(true).
  SetListen(setup.bListen);
  SetPlayout(setup.bPlayout);
  SetSend(false);  // opened below, once everything runs
  SetMute(setup.bMuted);
  SetDestination(setup.strSendIp, setup.nSendPort, setup.nSendRtcpPort, setup.bRtcp);

  // The codec chain's states are matched first, then the channel's own elements.
  bOk = bOk && SyncElements(m_codec) && SyncElements(m_elements);
  // The probe on the valve's sink sees every block before the valve can drop it; the pad reference
  // is kept until Forget.
  m_pSendInput = gst_element_get_static_pad(m_pSendValve, "sink");
  if (m_pSendInput != nullptr)
    gst_pad_add_probe(m_pSendInput, GST_PAD_PROBE_TYPE_BUFFER, OnSendInput, new std::shared_ptr<SSendGate>(m_gate),
                      FreeShared<SSendGate>);
  {
    // The microphone's newest block waits at the gate: sending starts with it, not a block later.
    std::lock_guard<std::mutex> guard(m_gate->lock);
    if (m_gate->pLast == nullptr) m_gate->pLast = m_graph.LatestMicBlock();
  }
  // The microphone is linked only after the gate is seeded and the elements run.
  if (bOk) LinkMicrophone();
  if (bOk && setup.bSend) SetSend(true);
  if (!bOk) std::fprintf(stderr, "voice: channel %d cannot be built\n", m_nChannel);
  return bOk;
}

// Puts an encoder and payloader between the valve and the session sink. Their names are fixed per
// channel, so an older chain must be out of the pipeline first, as SetSendCodec does.
bool CChannelBin::BuildCodecChain(const GIPSAudioCodecInst& codec, std::vector<GstElement*>& chain, uint32_t nSeqOffset,
                                  uint32_t nTsOffset, bool bContinue)
{
  const SCodecEntry* pEntry = FindCodec(codec);
  if (pEntry == nullptr || !IsSendCodec(pEntry->eCodec)) return false;
  const char* pszEncoder = "velorin_mulawenc";
  const char* pszPayloader = "rtppcmupay";
  // PCMU is the default; PCMA and G729 pick their own encoder and payloader.
  if (pEntry->eCodec == ECodec::PCMA) {
    pszEncoder = "alawenc";
    pszPayloader = "rtppcmapay";
  } else if (pEntry->eCodec == ECodec::G729) {
    pszEncoder = "velorin_g729enc";
    pszPayloader = "rtpg729pay";
  }
  GstElement* pEncoder = MakeElement(pszEncoder, Name("encoder"));
  GstElement* pPayloader = MakeElement(pszPayloader, Name("payloader"));
  if (pEncoder == nullptr || pPayloader == nullptr) {
    for (GstElement* p : {pEncoder, pPayloader})
      if (p != nullptr) gst_object_unref(gst_object_ref_sink(p));
    return false;
  }
  // Only packet sizes that are multiples of 80 samples up to 480 are taken, otherwise 160; at 8000
  // Hz, 240 gives a 30 ms ptime and 100 falls back to 20 ms.
  int nSamples = codec.pacsize > 0 && codec.pacsize % 80 == 0 && codec.pacsize <= 480 ? codec.pacsize : 160;
  guint64 nPtime = guint64(nSamples) * GST_SECOND / 8000;
  // Equal min and max ptime fix the packet length; the payload type is masked to RTP's seven bits.
  g_object_set(pPayloader, "pt", guint(codec.pltype & 0x7F), "min-ptime", gint64(nPtime), "max-ptime", gint64(nPtime),
               nullptr);
  // Continuing chains start at the given sequence number and timestamp, so the peer sees one
  // unbroken stream.
  if (bContinue)
    g_object_set(pPayloader, "seqnum-offset", gint(nSeqOffset & 0xFFFF), "timestamp-offset", nTsOffset, nullptr);
  gst_bin_add_many(GST_BIN(m_pPipeline), pEncoder, pPayloader, nullptr);
  chain = {pEncoder, pPayloader};
  bool bOk = gst_element_link(m_pSendValve, pEncoder) && gst_element_link(pEncoder, pPayloader) &&
             LinkPads(pPayloader, "src", m_pSessionSink);
  GstPad* pPaySrc = gst_element_get_static_pad(pPayloader, "src");
  // OnPayloaded may swap packets for DTMF events while a tone is being sent.
  gst_pad_add_probe(pPaySrc, GST_PAD_PROBE_TYPE_BUFFER, OnPayloaded, new std::shared_ptr<SChannelShared>(m_shared),
                    FreeShared<SChannelShared>);
  gst_object_unref(pPaySrc);
  // Published for the filler, the DTMF timing and the next codec swap.
  m_shared->nPacketSamples = nSamples;
  m_eCodec = pEntry->eCodec;
  return bOk;
}

bool CChannelBin::SendsWith(const GIPSAudioCodecInst& codec) const
{
  const SCodecEntry* pEntry = FindCodec(codec);
  // With no receive port there is no chain to rebuild, so any codec counts as matching.
  return m_pSendValve == nullptr || (pEntry != nullptr && pEntry->eCodec == m_eCodec &&
                                     codec.pltype == m_codecInst.pltype && codec.pacsize == m_codecInst.pacsize);
}

bool CChannelBin::SetSendCodec(const GIPSAudioCodecInst& codec)
{
  if (m_pPipeline == nullptr) return false;
  const SCodecEntry* pEntry = FindCodec(codec);
  if (pEntry == nullptr || !IsSendCodec(pEntry->eCodec)) return false;
  if (m_pSendValve == nullptr) {
    // No receive port yet: nothing sends; the codec is used once the channel is built with one.
    m_codecInst = codec;
    return true;
  }
  // Same codec, payload type and packet size: only the record changes.
  if (SendsWith(codec)) {
    m_codecInst = codec;
    return true;
  }
  // Swap the encoder and payloader between two buffers; the stream's sequence and timestamps go on.
  GstPad* pValveSrc = gst_element_get_static_pad(m_pSendValve, "src");
  UnlinkWhenIdle(pValveSrc);
  gst_object_unref(pValveSrc);
  guint nSeq = 0, nTs = 0;
  // The next chain goes on from the old payloader's last values, e.g. seqnum 500 and timestamp
  // 80000 with 160 samples give 501 and 80160; the step uses the old packet size.
  if (m_codec.size() == 2) g_object_get(m_codec[1], "seqnum", &nSeq, "timestamp", &nTs, nullptr);
  uint32_t nNextTs = nTs + uint32_t(m_shared->nPacketSamples.load());
  RemoveElements(m_pPipeline, m_codec);
  m_codecInst = codec;
  bool bOk = BuildCodecChain(codec, m_codec, nSeq + 1, nNextTs, true) && SyncElements(m_codec);
  return bOk;
}

void CChannelBin::LinkMicrophone()
{
  // At most one microphone pad; a send input already linked, as to a conference mix, is left
  // alone.
  if (m_pMicPad != nullptr || m_pSendInput == nullptr || gst_pad_is_linked(m_pSendInput)) return;
  m_pMicPad = m_graph.RequestMicPad();
  if (m_pMicPad != nullptr && gst_pad_link(m_pMicPad, m_pSendInput) != GST_PAD_LINK_OK) {
    m_graph.ReleaseMicPad(m_pMicPad);
    m_pMicPad = nullptr;
  }
  std::lock_guard<std::mutex> guard(m_gate->lock);
  // bMicrophone is true only for a working link, so mute applies to microphone blocks alone.
  m_gate->bMicrophone = m_pMicPad != nullptr;
}

void CChannelBin::UnlinkMicrophone()
{
  if (m_pMicPad == nullptr) return;
  {
    // A conference mix takes its place and mutes the microphone itself; a held microphone block
    // would pass the mute.
    std::lock_guard<std::mutex> guard(m_gate->lock);
    m_gate->bMicrophone = false;
    // The held block is dropped so SetSend cannot push a microphone block past the mix's own mute.
    if (m_gate->pLast != nullptr) gst_buffer_unref(m_gate->pLast);
    m_gate->pLast = nullptr;
  }
  m_graph.ReleaseMicPad(m_pMicPad);
  m_pMicPad = nullptr;
}

void CChannelBin::Detach()
{
  // Order: file, microphone and playout pad first, then every element including the session's
  // decoders, then the references.
  if (m_pPipeline == nullptr) return;
  StopFile();
  UnlinkMicrophone();
  // Out of the playout first; a conference mix feeding the send input has been taken away by the
  // engine before.
  m_graph.ReleasePlayoutPad(m_pMixerPad);
  m_pMixerPad = nullptr;
  std::vector<GstElement*> all = m_codec;
  all.insert(all.begin(), m_elements.begin(), m_elements.end());
  if (!m_strRxPrefix.empty()) {
    // The decoders the session added for each payload type.
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(m_pPipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      auto* p = GST_ELEMENT(g_value_get_object(&item));
      // The pointer stays valid after the GValue reset because the pipeline still holds the
      // element until RemoveElements.
      if (std::strncmp(GST_ELEMENT_NAME(p), m_strRxPrefix.c_str(), m_strRxPrefix.size()) == 0) all.push_back(p);
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
  }
  RemoveElements(m_pPipeline, all);
  Forget();
}

// Drops the bin's pad references and element pointers without touching the pipeline; m_target, the
// sockets and m_shared stay.
void CChannelBin::Forget()
{
  m_gate->filler.Stop();
  for (GstPad** pp : {&m_pMicPad, &m_pMixerPad, &m_pSendInput, &m_pSessionSink, &m_pFileMixerPad}) {
    if (*pp != nullptr) gst_object_unref(*pp);
    *pp = nullptr;
  }
  m_elements.clear();
  m_codec.clear();
  m_file.clear();
  m_pRtpBin = m_pSendValve = nullptr;
  m_listenRtp.reset();
  m_listenRtcp.reset();
  m_pRtpSink = m_pRtcpSink = m_pFunnel = m_pRxTee = nullptr;
  m_pPipeline = nullptr;
}

void CChannelBin::SetListen(bool bOn)
{
  // Only the atomic flags change; the probes act on them at the next packet.
  for (const auto& gate : {m_listenRtp, m_listenRtcp})
    if (gate != nullptr) gate->bOpen = bOn;
}

void CChannelBin::SetPlayout(bool bOn)
{
  // Remembered so a file started later gets the same mute; the channel's and the file's mixer pads
  // are muted together.
  m_bPlayout = bOn;
  for (GstPad* p : {m_pMixerPad, m_pFileMixerPad}) CVoiceGraph::MutePlayoutPad(p, !bOn);
}

void CChannelBin::SetSend(bool bOn)
{
  if (m_pSendValve == nullptr) return;
  // When closing, the filler is stopped and the gate shut before the valve drops, so no late block
  // reaches an open gate.
  if (!bOn) {
    m_gate->filler.Stop();
    std::lock_guard<std::mutex> guard(m_gate->lock);
    m_gate->bOpen = false;
  }
  g_object_set(m_pSendValve, "drop", gboolean(!bOn), nullptr);
  if (!bOn) return;
  GstBuffer* pLast = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_gate->lock);
    // Only the call that opens the gate takes the held block; a repeated SetSend(true) finds pLast
    // already taken.
    if (!m_gate->bOpen) {
      m_gate->bOpen = true;
      pLast = m_gate->pLast;
      m_gate->pLast = nullptr;
    }
  }
  // Nothing has reached the input yet (the sound device is still coming up): packets go out from the
  // engine's clock until it delivers.
  if (pLast == nullptr) {
    if (m_pSendInput != nullptr && !m_gate->filler.IsFilling())
      m_gate->filler.Start(m_pPipeline, m_pSendInput, m_shared->nPacketSamples.load());
    return;
  }
  // The newest block goes out now (the pad's stream lock keeps it apart from the streaming thread).
  // A freshly linked input has seen no caps yet: the block goes through the microphone's branch,
  // which sends them first.
  if (m_pSendInput != nullptr && gst_pad_has_current_caps(m_pSendInput))
    gst_pad_chain(m_pSendInput, pLast);
  else if (m_pMicPad != nullptr && gst_pad_is_linked(m_pMicPad))
    gst_pad_push(m_pMicPad, pLast);
  else
    gst_buffer_unref(pLast);
}

GstPadProbeReturn CChannelBin::OnSendInput(GstPad*, GstPadProbeInfo* pInfo, gpointer pData)
{
  // A closed gate keeps only the newest block, replacing the one held before, and drops it; an
  // open gate retimes, drops late blocks or mutes.
  auto& gate = **static_cast<std::shared_ptr<SSendGate>*>(pData);
  GstBuffer* pBuffer = GST_PAD_PROBE_INFO_BUFFER(pInfo);
  if (pBuffer == nullptr) return GST_PAD_PROBE_OK;
  const bool bHandover = gate.filler.OnBlock();
  const bool bFiller = CSendFiller::IsOwnBlock();
  std::lock_guard<std::mutex> guard(gate.lock);
  if (!gate.bOpen) {
    if (gate.pLast != nullptr) gst_buffer_unref(gate.pLast);
    gate.pLast = gst_buffer_ref(pBuffer);
    return GST_PAD_PROBE_DROP;
  }
  GstClockTime nPts = GST_BUFFER_PTS(pBuffer);
  // The filler's own blocks always go out on their own timestamps.
  if (bFiller) gate.nShift = 0;
  // The first block after the filler's silence, and all after it, go on from the filler's last one:
  // the device's clock differs from the engine's, and a gap at the handover would be a jump in the
  // packets' timestamps.
  if (bHandover && GST_CLOCK_TIME_IS_VALID(nPts) && GST_CLOCK_TIME_IS_VALID(gate.nSentEnd))
    gate.nShift = GST_CLOCK_DIFF(nPts, gate.nSentEnd);
  if (!bFiller && GST_CLOCK_TIME_IS_VALID(nPts) && (gate.nShift != 0 || bHandover)) {
    // A shifted timestamp below zero is clamped to zero.
    nPts = GstClockTimeDiff(nPts) + gate.nShift > 0 ? GstClockTime(GstClockTimeDiff(nPts) + gate.nShift) : 0;
    pBuffer = gst_buffer_make_writable(pBuffer);
    GST_BUFFER_PTS(pBuffer) = nPts;
    // The handover is made to look continuous downstream, since the timestamps now join up.
    if (bHandover) GST_BUFFER_FLAG_UNSET(pBuffer, GST_BUFFER_FLAG_DISCONT);
    GST_PAD_PROBE_INFO_DATA(pInfo) = pBuffer;
  }
  if (GST_CLOCK_TIME_IS_VALID(nPts) && GST_CLOCK_TIME_IS_VALID(gate.nSentPts) && nPts <= gate.nSentPts)
    return GST_PAD_PROBE_DROP;  // a held block that came too late
  gate.nSentPts = nPts;
  // With no duration nSentEnd is unset, and a later handover then makes no shift.
  gate.nSentEnd = GST_CLOCK_TIME_IS_VALID(nPts) && GST_BUFFER_DURATION_IS_VALID(pBuffer)
                      ? nPts + GST_BUFFER_DURATION(pBuffer)
                      : GST_CLOCK_TIME_NONE;
  // A conference mix is never muted here; only microphone input is replaced.
  if (gate.bMuted && gate.bMicrophone) {
    // Silence in the block's place, marked as a gap, as a muted volume element gives it.
    GstBuffer* pSilence = gst_buffer_new_allocate(nullptr, gst_buffer_get_size(pBuffer), nullptr);
    gst_buffer_memset(pSilence, 0, 0, gst_buffer_get_size(pBuffer));
    // Timestamps, duration and flags of the original go over to the silence.
    gst_buffer_copy_into(pSilence, pBuffer, GST_BUFFER_COPY_METADATA, 0, -1);
    GST_BUFFER_FLAG_SET(pSilence, GST_BUFFER_FLAG_GAP);
    gst_buffer_unref(pBuffer);
    GST_PAD_PROBE_INFO_DATA(pInfo) = pSilence;
  }
  return GST_PAD_PROBE_OK;
}

void CChannelBin::SetMute(bool bOn)
{
  std::lock_guard<std::mutex> guard(m_gate->lock);
  m_gate->bMuted = bOn;
}

bool CChannelBin::IsMuted() const
{
  std::lock_guard<std::mutex> guard(m_gate->lock);
  return m_gate->bMuted;
}

void CChannelBin::SetDestination(const std::string& strIp, int nPort, int nRtcpPort, bool bRtcp)
{
  if (m_pRtcpSink == nullptr || m_target == nullptr) return;
  // RTCP goes out only with bRtcp set and a usable address; otherwise the clients list is emptied.
  std::string strRtcp = bRtcp ? ClientText(strIp, nRtcpPort) : "";
  g_object_set(m_pRtcpSink, "clients", strRtcp.c_str(), nullptr);
  sockaddr_storage to{};
  socklen_t nToLen = 0;
  if (!ClientText(strIp, nPort).empty()) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* pFound = nullptr;
    // Only the first result is used; a failed lookup leaves nToLen 0, so Send drops every packet.
    if (getaddrinfo(strIp.c_str(), std::to_string(nPort).c_str(), &hints, &pFound) == 0 && pFound != nullptr &&
        pFound->ai_addrlen <= sizeof to) {
      std::memcpy(&to, pFound->ai_addr, pFound->ai_addrlen);
      nToLen = socklen_t(pFound->ai_addrlen);
    }
    if (pFound != nullptr) freeaddrinfo(pFound);
  }
  // Address and length change together under the lock, so Send never sees half of an update.
  std::lock_guard<std::mutex> guard(m_target->lock);
  m_target->to = to;
  m_target->nToLen = nToLen;
}

// Round trip from session 0's stats: the last remote source with a receiver report and a nonzero
// value wins, 0 when none; e.g. 6554 units give 100 ms.
int CChannelBin::RoundTripMs() const
{
  if (m_pRtpBin == nullptr) return 0;
  GObject* pSession = nullptr;
  g_signal_emit_by_name(m_pRtpBin, "get-internal-session", 0u, &pSession);
  if (pSession == nullptr) return 0;
  GstStructure* pStats = nullptr;
  g_object_get(pSession, "stats", &pStats, nullptr);
  g_object_unref(pSession);
  if (pStats == nullptr) return 0;
  int nRtt = 0;
  const GValue* pSources = gst_structure_get_value(pStats, "source-stats");
  // The source stats come as a GValueArray, a deprecated type, hence the suppressed warnings.
  if (pSources != nullptr && IsValueArray(pSources)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    auto* pArray = static_cast<GValueArray*>(g_value_get_boxed(pSources));
    for (guint i = 0; pArray != nullptr && i < pArray->n_values; ++i) {
      const GstStructure* s = gst_value_get_structure(g_value_array_get_nth(pArray, i));
      // internal defaults to TRUE so a source without the field is skipped.
      gboolean bInternal = TRUE, bHaveRb = FALSE;
      guint nRoundTrip = 0;
      gst_structure_get_boolean(s, "internal", &bInternal);
      gst_structure_get_boolean(s, "have-rb", &bHaveRb);
      if (!bInternal && bHaveRb && gst_structure_get_uint(s, "rb-round-trip", &nRoundTrip) && nRoundTrip > 0)
        nRtt = int(uint64_t(nRoundTrip) * 1000 / 65536);  // 1/65536 s
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  gst_structure_free(pStats);
  return nRtt;
}

// Answers the rtpbin's caps question per payload type; returning null leaves the payload without
// caps.
GstCaps* CChannelBin::OnRequestPtMap(GstElement*, guint, guint nPt, gpointer pData)
{
  auto& context = *static_cast<std::shared_ptr<SSignalContext>*>(pData);
  const SCodecEntry* pCodec = context->shared->RecCodec(nPt);
  if (pCodec == nullptr) return nullptr;  // an unknown payload is dropped
  // Telephone events are named in capitals in the caps, whatever the codec table holds.
  const char* pszName = pCodec->eCodec == ECodec::TelephoneEvent ? "TELEPHONE-EVENT" : pCodec->pszName;
  return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "clock-rate", G_TYPE_INT,
                             pCodec->nClockRate, "encoding-name", G_TYPE_STRING, pszName, "payload", G_TYPE_INT,
                             int(nPt), nullptr);
}

void CChannelBin::ClearPayloadMap()
{
  // The rtpbin forgets its cached payload caps and asks request-pt-map again, so a receive codec
  // change takes effect.
  if (m_pRtpBin != nullptr) g_signal_emit_by_name(m_pRtpBin, "clear-pt-map");
}

void CChannelBin::OnRtpPad(GstElement* pRtpBin, GstPad* pPad, gpointer pData)
{
  auto& context = *static_cast<std::shared_ptr<SSignalContext>*>(pData);
  gchar* pszPad = gst_pad_get_name(pPad);
  guint nSession = 0, nSsrc = 0, nPt = 0;
  // Only the session's receive pads, named recv_rtp_src_session_ssrc_pt, get a decoder; other
  // added pads are ignored.
  bool bRtp = std::sscanf(pszPad, "recv_rtp_src_%u_%u_%u", &nSession, &nSsrc, &nPt) == 3;
  g_free(pszPad);
  if (!bRtp) return;
  // e.g. the channel's rx prefix and serial 2 give elements named with "rx_2_".
  std::string strPrefix = context->strPrefix + std::to_string(++context->nSerial) + "_";
  // The context holds no element references, so the funnel is looked up by name in the rtpbin's
  // parent each time.
  GstObject* pParent = gst_object_get_parent(GST_OBJECT(pRtpBin));
  if (pParent == nullptr) return;
  GstBin* pBin = GST_BIN(pParent);
  GstElement* pFunnel = gst_bin_get_by_name(pBin, context->strFunnel.c_str());
  ConnectDecoder(pBin, pFunnel, pPad, context->shared->RecCodec(nPt), strPrefix);
  if (pFunnel != nullptr) gst_object_unref(pFunnel);
  gst_object_unref(pParent);
}

void CChannelBin::ConnectDecoder(GstBin* pBin, GstElement* pFunnel, GstPad* pPad, const SCodecEntry* pCodec,
                                 const std::string& strPrefix)
{
  // An unknown payload (null entry) is treated as comfort noise and goes to a dropping sink.
  ECodec eCodec = pCodec != nullptr ? pCodec->eCodec : ECodec::CN;
  std::vector<GstElement*> chain;
  if (eCodec == ECodec::PCMU || eCodec == ECodec::PCMA) {
    // G.711 in both laws goes through a single element.
    chain = {MakeElement("velorin_g711depay", strPrefix + "decoder")};
  } else if (eCodec == ECodec::G729) {
    chain = {MakeElement("rtpg729depay", strPrefix + "depay"), MakeElement("velorin_g729dec", strPrefix + "decoder")};
  } else {
    // Comfort noise and telephone events are not played.
    GstElement* pSink = MakeElement("fakesink", strPrefix + "drop");
    if (pSink != nullptr) g_object_set(pSink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
    chain = {pSink};
  }
  // If any element could not be made, all are freed and the session's pad stays unlinked.
  if (std::find(chain.begin(), chain.end(), nullptr) != chain.end()) {
    for (GstElement* p : chain)
      if (p != nullptr) gst_object_unref(gst_object_ref_sink(p));
    return;
  }
  const bool bPlayed = eCodec == ECodec::PCMU || eCodec == ECodec::PCMA || eCodec == ECodec::G729;
  for (GstElement* p : chain) gst_bin_add(pBin, p);
  for (size_t i = 1; i < chain.size(); ++i) gst_element_link(chain[i - 1], chain[i]);
  // Only decoded audio joins the funnel; the dropping sink stands alone.
  if (bPlayed && pFunnel != nullptr) LinkToRequest(chain.back(), "src", pFunnel, "sink_%u");
  // The chain is brought up before the pad is linked, so it runs before data arrives.
  SyncElements(chain);
  GstPad* pSink = gst_element_get_static_pad(chain[0], "sink");
  gst_pad_link(pPad, pSink);
  gst_object_unref(pSink);
}

GstPadProbeReturn CChannelBin::OnReceived(GstPad*, GstPadProbeInfo* pInfo, gpointer pData)
{
  auto& gate = **static_cast<std::shared_ptr<SListenGate>*>(pData);
  GstBuffer* pBuffer = GST_PAD_PROBE_INFO_BUFFER(pInfo);
  if (pBuffer == nullptr) return GST_PAD_PROBE_OK;
  // A closed gate drops the packet and marks the next one let through as the start after a gap.
  if (!gate.bOpen) {
    gate.bDiscont = true;
    return GST_PAD_PROBE_DROP;
  }
  if (gate.bDiscont) {
    // The first packet after a pause is marked, as a valve marks it.
    gate.bDiscont = false;
    pBuffer = gst_buffer_make_writable(pBuffer);
    GST_BUFFER_FLAG_SET(pBuffer, GST_BUFFER_FLAG_DISCONT);
    GST_PAD_PROBE_INFO_DATA(pInfo) = pBuffer;
  }
  GstMapInfo map;
  // Every packet let in is counted with its arrival time; the RTCP gate has no shared state and
  // counts nothing.
  if (gate.shared != nullptr && gst_buffer_map(pBuffer, &map, GST_MAP_READ)) {
    gate.shared->rx.OnPacket(map.data, map.size, MonotonicNs());
    gst_buffer_unmap(pBuffer, &map);
  }
  return GST_PAD_PROBE_OK;
}

void CChannelBin::SSendTarget::Send(GstBuffer* pBuffer)
{
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  // A buffer that does not map as RTP is neither counted nor sent.
  if (!gst_rtp_buffer_map(pBuffer, GST_MAP_READ, &rtp)) return;
  // Counted before the destination check, so packets with nowhere to go still count as sent.
  shared->nPacketsSent++;
  shared->nBytesSent += gst_rtp_buffer_get_payload_len(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  sockaddr_storage addr;
  socklen_t nAddrLen = 0;
  {
    std::lock_guard<std::mutex> guard(lock);
    // The address is copied under the lock and sendto runs outside it.
    addr = to;
    nAddrLen = nToLen;
  }
  GstMapInfo map;
  if (nAddrLen == 0 || nFd < 0 || !gst_buffer_map(pBuffer, &map, GST_MAP_READ)) return;
  // A packet the socket has no room for is lost, as on the network.
  sendto(nFd, map.data, map.size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&addr), nAddrLen);
  gst_buffer_unmap(pBuffer, &map);
}

GstPadProbeReturn CChannelBin::OnSent(GstPad*, GstPadProbeInfo* pInfo, gpointer pData)
{
  auto& target = **static_cast<std::shared_ptr<SSendTarget>*>(pData);
  // Single buffers and buffer lists are both sent; either way the data never reaches the fakesink.
  if ((GST_PAD_PROBE_INFO_TYPE(pInfo) & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
    if (GstBuffer* pBuffer = GST_PAD_PROBE_INFO_BUFFER(pInfo)) target.Send(pBuffer);
  } else if (GstBufferList* pList = GST_PAD_PROBE_INFO_BUFFER_LIST(pInfo)) {
    for (guint i = 0; i < gst_buffer_list_length(pList); ++i) target.Send(gst_buffer_list_get(pList, i));
  }
  return GST_PAD_PROBE_DROP;  // sent
}

GstPadProbeReturn CChannelBin::OnPayloaded(GstPad*, GstPadProbeInfo* pInfo, gpointer pData)
{
  auto& shared = *static_cast<std::shared_ptr<SChannelShared>*>(pData);
  // While no tone runs, packets pass untouched without being mapped.
  if (shared->dtmf.IsIdle()) return GST_PAD_PROBE_OK;
  GstBuffer* pBuffer = GST_PAD_PROBE_INFO_BUFFER(pInfo);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (pBuffer == nullptr || !gst_rtp_buffer_map(pBuffer, GST_MAP_READ, &rtp)) return GST_PAD_PROBE_OK;
  uint16_t nSeq = gst_rtp_buffer_get_seq(&rtp);
  uint32_t nSsrc = gst_rtp_buffer_get_ssrc(&rtp);
  uint32_t nTimestamp = gst_rtp_buffer_get_timestamp(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  // Process decides from the packet's timestamp and length whether this audio packet is replaced
  // by an event packet.
  SDtmfPacket dtmf = shared->dtmf.Process(nTimestamp, shared->nPacketSamples.load());
  if (!dtmf.bReplace) return GST_PAD_PROBE_OK;
  // A 4-byte payload with no padding and no CSRCs, keeping the audio packet's sequence number and
  // SSRC so the stream stays continuous.
  GstBuffer* pEvent = gst_rtp_buffer_new_allocate(4, 0, 0);
  GstRTPBuffer out = GST_RTP_BUFFER_INIT;
  gst_rtp_buffer_map(pEvent, GST_MAP_WRITE, &out);
  gst_rtp_buffer_set_payload_type(&out, guint8(shared->nDtmfPayload.load() & 0x7F));
  gst_rtp_buffer_set_seq(&out, nSeq);
  gst_rtp_buffer_set_ssrc(&out, nSsrc);
  gst_rtp_buffer_set_timestamp(&out, dtmf.nTimestamp);
  gst_rtp_buffer_set_marker(&out, dtmf.bMarker);
  std::memcpy(gst_rtp_buffer_get_payload(&out), dtmf.abPayload, 4);
  gst_rtp_buffer_unmap(&out);
  // The buffer timestamps follow the replaced packet; the RTP timestamp comes from the DTMF state.
  gst_buffer_copy_into(pEvent, pBuffer, GstBufferCopyFlags(GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
  gst_buffer_unref(pBuffer);
  GST_PAD_PROBE_INFO_DATA(pInfo) = pEvent;
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn CChannelBin::OnFileEvent(GstPad*, GstPadProbeInfo* pInfo, gpointer)
{
  GstEvent* pEvent = GST_PAD_PROBE_INFO_EVENT(pInfo);
  // The playout must never see an input end: it would end the playout for good.
  return pEvent != nullptr && GST_EVENT_TYPE(pEvent) == GST_EVENT_EOS ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

bool CChannelBin::PlayFile(const std::vector<uint8_t>& pcm, int nRate, int nChannels, int nBits, float fScale)
{
  // A new file replaces any playing one; the data is interleaved PCM, U8 for 8 bits and S16LE
  // otherwise, converted to the graph's caps.
  StopFile();
  if (m_pPipeline == nullptr || pcm.empty()) return false;
  GstElement* pSource = MakeElement("appsrc", Name("file"));
  GstElement* pConvert = MakeElement("audioconvert", Name("fileconvert"));
  GstElement* pResample = MakeElement("audioresample", Name("fileresample"));
  GstElement* pCaps = MakeElement("capsfilter", Name("filecaps"));
  GstElement* pPace = MakeElement("clocksync", Name("filepace"));
  GstElement* pVolume = MakeElement("volume", Name("filevolume"));
  m_file = {pSource, pConvert, pResample, pCaps, pPace, pVolume};
  for (GstElement* p : m_file)
    if (p == nullptr) {
      for (GstElement* q : m_file)
        if (q != nullptr) gst_object_unref(gst_object_ref_sink(q));
      m_file.clear();
      return false;
    }
  std::string strCaps = std::string("audio/x-raw, format=(string)") + (nBits == 8 ? "U8" : "S16LE") +
                        ", layout=(string)interleaved, rate=(int)" + std::to_string(nRate) + ", channels=(int)" +
                        std::to_string(nChannels);
  GstCaps* pSourceCaps = gst_caps_from_string(strCaps.c_str());
  // max-bytes is the whole file, so all of it fits in the appsrc queue when pushed below in one
  // go.
  g_object_set(pSource, "caps", pSourceCaps, "format", GST_FORMAT_TIME, "is-live", FALSE, "max-bytes",
               guint64(pcm.size()), nullptr);
  gst_caps_unref(pSourceCaps);
  GstCaps* pGraphCaps = gst_caps_from_string(kGraphCaps);
  g_object_set(pCaps, "caps", pGraphCaps, nullptr);
  gst_caps_unref(pGraphCaps);
  g_object_set(pVolume, "volume", double(fScale), nullptr);
  for (GstElement* p : m_file) gst_bin_add(GST_BIN(m_pPipeline), p);
  bool bOk = gst_element_link_many(pSource, pConvert, pResample, pCaps, pPace, pVolume, nullptr);

  // Starts now on the pipeline's clock (the file's own timestamps begin at zero) and goes on in real
  // time: the file's thread waits for the clock before each block, never in the speaker or the mixer,
  // so the file is unlinked between two blocks at once. It has played when the clock passes its end.
  size_t nFrame = size_t(nChannels * nBits / 8);
  // e.g. 16000 bytes of mono 16-bit at 8000 Hz are 8000 frames, one second.
  GstClockTime nDuration = gst_util_uint64_scale(pcm.size() / nFrame, GST_SECOND, guint64(nRate));
  GstClockTime nStart = RunningTime(m_pPipeline);
  GstPad* pTimed = gst_element_get_static_pad(pCaps, "src");
  // The offset on the capsfilter's output moves the file's zero-based timestamps to the present
  // running time.
  gst_pad_set_offset(pTimed, gint64(nStart));
  gst_object_unref(pTimed);
  // The end allows for the playout delay after the file's last sample.
  m_nFileEnd = nStart + nDuration + kPlayoutDelay;
  GstPad* pOut = gst_element_get_static_pad(pVolume, "src");
  gst_pad_add_probe(pOut, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnFileEvent, nullptr, nullptr);
  m_pFileMixerPad = m_graph.RequestPlayoutPad();
  bOk = bOk && m_pFileMixerPad != nullptr && gst_pad_link(pOut, m_pFileMixerPad) == GST_PAD_LINK_OK;
  gst_object_unref(pOut);
  // The file follows the channel's playout mute.
  CVoiceGraph::MutePlayoutPad(m_pFileMixerPad, !m_bPlayout);

  bOk = bOk && SyncElements(m_file);
  // In blocks of a packet's length, each let go on time.
  const size_t nFrames = pcm.size() / nFrame;
  // e.g. 8000 Hz gives 160 frames per block and 44100 Hz gives 882; the last block may be shorter.
  const size_t nBlockFrames = std::max<size_t>(1, size_t(nRate) * kFileBlockMs / 1000);
  for (size_t nFirst = 0; nFirst < nFrames; nFirst += nBlockFrames) {
    const size_t nCount = std::min(nBlockFrames, nFrames - nFirst);
    GstBuffer* pBuffer = gst_buffer_new_memdup(pcm.data() + nFirst * nFrame, nCount * nFrame);
    // Timestamps come from frame indexes and durations from the difference of scaled ends, so
    // rounding never builds up over the file.
    GST_BUFFER_PTS(pBuffer) = gst_util_uint64_scale(nFirst, GST_SECOND, guint64(nRate));
    GST_BUFFER_DURATION(pBuffer) =
        gst_util_uint64_scale(nFirst + nCount, GST_SECOND, guint64(nRate)) - GST_BUFFER_PTS(pBuffer);
    gst_app_src_push_buffer(GST_APP_SRC(pSource), pBuffer);
  }
  gst_app_src_end_of_stream(GST_APP_SRC(pSource));
  // A failed start removes everything that was added.
  if (!bOk) StopFile();
  return bOk;
}

void CChannelBin::StopFile()
{
  if (m_file.empty()) return;
  // The mixer pad is released before the file's elements go.
  m_graph.ReleasePlayoutPad(m_pFileMixerPad);
  m_pFileMixerPad = nullptr;
  RemoveElements(m_pPipeline, m_file);
}

bool CChannelBin::IsFilePlaying() const
{
  // A file counts as playing until the running time passes its end plus the playout delay.
  return !m_file.empty() && m_pPipeline != nullptr && RunningTime(m_pPipeline) < m_nFileEnd;
}

}  // namespace voice
