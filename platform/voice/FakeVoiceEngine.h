// An in-memory voice engine for unit tests of the code that drives GipsVoiceEngineLib: no sockets, no
// sound. It keeps each channel's state, logs every call ("GIPSVE_StartSend(3)"), answers with the real
// engine's codec list (or a table of the test's own) and error codes, and lets a test take ports, open
// channels, set counters, make operations fail once or always, and watch each call as it comes.
#pragma once

#include "platform/voice/GipsVoiceEngineLib.h"
#include "platform/voice/VoiceCodecs.h"
#include "platform/voice/VoiceErrors.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Each logged operation goes through Op. Op logs the call, applies a one-shot failure, then a
// lasting one, then refuses everything except GIPSVE_Init and GIPSVE_GetVersion until Init
// succeeds. ChOp adds the channel lookup. A failure returns -1, or the error code itself where
// shown, and leaves its code for GIPSVE_GetLastError.
class CFakeVoiceEngine : public GipsVoiceEngineLib {
 public:
  CFakeVoiceEngine() = default;
  // An engine whose codec table (in GIPSVE_GetCodec's order) is the test's own.
  explicit CFakeVoiceEngine(std::vector<GIPSAudioCodecInst> codecs) : m_codecs(std::move(codecs)) {}
  // A record of such a table.
  static GIPSAudioCodecInst Codec(int nPayload, const char* pszName, int nClockRate, int nPacSize = 160,
                                  int nRate = 64000)
  {
    // At most sizeof(plname) - 1 characters of the name are copied, and channels is always set to
    // 1.
    GIPSAudioCodecInst c;
    c.pltype = nPayload;
    std::strncpy(c.plname, pszName, sizeof(c.plname) - 1);
    c.plfreq = nClockRate;
    c.pacsize = nPacSize;
    c.channels = 1;
    c.rate = nRate;
    return c;
  }

  // Per-channel state. nRecPort stays -1 until a receive port is set, which StartListen and
  // StartSend require. The send codec starts as the first entry of voice::g_aCodecs.
  struct SChannel {
    int nRecPort = -1;
    std::string strLocalIp;
    std::string strSendIp;
    int nSendPort = 0;
    bool bListen = false, bPlayout = false, bSend = false, bMuted = false, bConference = false, bVad = false;
    bool bSendHeld = false;
    bool bRtcp = true;
    bool bPlayingFile = false;
    int nDtmfPayload = voice::kDefaultDtmfPayload;
    int nDscp = 0;
    GIPSAudioCodecInst sendCodec = voice::ToCodecInst(voice::g_aCodecs[0]);
    std::vector<int> dtmf;                   // events sent
    int nPacketsReceived = 0;                // the ninth statistics value
    int nRecPayload = -1;                    // what GIPSVE_GetRecCodec reports
    std::map<int, std::string> recPayloads;  // set by GIPSVE_SetRecPayloadType
  };

  // ---- test controls ----
  void TakePort(int nPort)
  {
    // GIPSVE_SetRecPort fails with VE_SOCKET_ERROR when the port or the one above it is taken, so
    // taking 5001 blocks requests for both 5000 and 5001.
    Locked([&] { m_takenPorts.insert(nPort); });
  }
  void FreePort(int nPort)
  {
    Locked([&] { m_takenPorts.erase(nPort); });
  }
  // The next call of that operation (name as "GIPSVE_StartSend") returns -1 with this error.
  void FailNext(const std::string& strOp, int nError = VE_MEDIA_ERROR)
  {
    // Keyed by the call's name before '('. A second FailNext for the same name replaces the error.
    // The failure is used up by the next logged call of that name and takes precedence over any
    // Fail.
    Locked([&] { m_fail[strOp] = nError; });
  }
  // Every call of that operation from now on returns -1 with this error.
  void Fail(const std::string& strOp, int nError = VE_MEDIA_ERROR)
  {
    // This also reaches GIPSVE_GetNofCodecs and GIPSVE_GetCodec, which ignore FailNext.
    Locked([&] { m_failAlways[strOp] = nError; });
  }
  // A channel the application has made already, receiving on the port (nothing logged).
  void OpenChannel(int nChannel, int nRecPort)
  {
    // Replaces any channel already at that number with fresh defaults. m_bInited is untouched, so
    // channel operations still fail with VE_NOT_INITED until GIPSVE_Init succeeds.
    Locked([&] {
      m_channels[nChannel] = SChannel();
      m_channels[nChannel].nRecPort = nRecPort;
    });
  }
  void SetPacketsReceived(int nChannel, int n)
  {
    // map::operator[] creates the channel with defaults when it is absent, so this setter and the
    // next two also open a channel.
    Locked([&] { m_channels[nChannel].nPacketsReceived = n; });
  }
  void SetReceivedPayload(int nChannel, int nPt)
  {
    Locked([&] { m_channels[nChannel].nRecPayload = nPt; });
  }
  void FinishFile(int nChannel)
  {
    Locked([&] { m_channels[nChannel].bPlayingFile = false; });
  }
  bool HasChannel(int nChannel) const
  {
    std::lock_guard<std::mutex> g(m_lock);
    return m_channels.count(nChannel) != 0;
  }
  SChannel Channel(int nChannel) const
  {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_channels.find(nChannel);
    // Returns a copy. A missing channel yields a default SChannel, which only HasChannel can tell
    // apart from a real one.
    return it != m_channels.end() ? it->second : SChannel();
  }
  std::vector<std::string> Calls() const
  {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }
  void ClearCalls()
  {
    Locked([&] { m_calls.clear(); });
  }
  size_t Count(const std::string& strCall) const
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Matches whole lines only, so GIPSVE_StartSend(3) is not counted when asking for
    // GIPSVE_StartSend.
    return size_t(std::count(m_calls.begin(), m_calls.end(), strCall));
  }
  // Back to a new engine: no channels, ports, failures, calls or settings.
  void Reset()
  {
    // m_fnOnCall is kept, and a table given to the constructor is replaced by the default one.
    Locked([&] {
      m_channels.clear();
      m_takenPorts.clear();
      m_fail.clear();
      m_failAlways.clear();
      m_calls.clear();
      m_codecs = DefaultCodecs();
      m_nLastError = 0;
      m_bInited = false;
      m_nSpeakerVolume = m_nMicVolume = 255;
      m_nInputLevel = m_nNetworkClass = 0;
      m_nWaveIn = m_nWaveOut = -1;
      m_bEc = true;
      m_bAgc = m_bNs = false;
      m_bInitFails = false;
    });
  }
  // Adds a line to the call log (for engines that answer an operation themselves).
  void Note(const std::string& strCall)
  {
    // Bypasses Op entirely: no callback, no injected failure and no Init check.
    Locked([&] { m_calls.push_back(strCall); });
  }
  bool Called(const std::string& strCall) const
  {
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& c : m_calls)
      if (c == strCall) return true;
    return false;
  }
  // Engine-wide settings that the operations read and write under m_lock; tests set them directly,
  // such as m_bInitFails or m_nInputLevel, without taking the lock.
  bool m_bInited = false;
  int m_nSpeakerVolume = 255, m_nMicVolume = 255, m_nInputLevel = 0, m_nNetworkClass = 0;
  int m_nWaveIn = -1, m_nWaveOut = -1;
  bool m_bEc = true, m_bAgc = false, m_bNs = false;
  bool m_bInitFails = false;
  // Called with each logged call's line before it runs, outside the fake's lock (set it before the
  // engine runs).
  std::function<void(const std::string&)> m_fnOnCall;

  // ---- engine ----
  int GIPSVE_Init(int, int, int, int, int, int) override
  {
    return Op("GIPSVE_Init()", [&] {
      // While m_bInitFails is set, each Init fails and m_bInited keeps its value.
      if (m_bInitFails) return Err(VE_MEDIA_ERROR);
      m_bInited = true;
      return 0;
    });
  }
  int GIPSVE_Terminate() override
  {
    return Op("GIPSVE_Terminate()", [&] {
      m_bInited = false;
      // Only the channels go; taken ports, injected failures, the codec table and the call log
      // stay.
      m_channels.clear();
      return 0;
    });
  }
  int GIPSVE_SetTrace(int n) override
  {
    // Logged only; no state changes.
    return Op(Fmt("GIPSVE_SetTrace(%d)", n), [] { return 0; });
  }
  int GIPSVE_GetLastError() override
  {
    // Not logged and skips every check, so it works before Init. A successful call leaves the last
    // error as it was.
    std::lock_guard<std::mutex> g(m_lock);
    return m_nLastError;
  }
  int GIPSVE_GetVersion(char* sz, int n) override
  {
    return Op("GIPSVE_GetVersion()", [&] {
      const char* pszText = "Fake VoiceEngine\n";
      // n must leave room for the terminating null: the text is 17 characters, so an n of 17 fails
      // and 18 succeeds.
      if (sz == nullptr || n <= int(std::strlen(pszText))) return Err(VE_BUFFER_TOO_SMALL);
      std::strcpy(sz, pszText);
      return 0;
    });
  }
  int GIPSVE_SetNetworkStatus(int n) override
  {
    return Op(Fmt("GIPSVE_SetNetworkStatus(%d)", n), [&] {
      if (n < 0 || n > 3) return Err(VE_INVALID_ARGUMENT);
      m_nNetworkClass = n;
      return 0;
    });
  }
  int GIPSVE_SetSoundDevices(int nIn, int nOut, int, int, int) override
  {
    return Op(Fmt("GIPSVE_SetSoundDevices(%d,%d)", nIn, nOut), [&] {
      m_nWaveIn = nIn;
      m_nWaveOut = nOut;
      return 0;
    });
  }

  // ---- channels ----
  int GIPSVE_CreateChannel() override
  {
    return Op("GIPSVE_CreateChannel()", [&] {
      // Hands out the lowest free number from 0 to 31, counting channels opened by OpenChannel.
      // With 0 and 2 open it returns 1; with all 32 in use it fails with VE_CHANNEL_LIMIT.
      for (int i = 0; i < 32; ++i)
        if (!m_channels.count(i)) {
          m_channels[i] = SChannel();
          return i;
        }
      return Err(VE_CHANNEL_LIMIT);
    });
  }
  int GIPSVE_DeleteChannel(int ch) override
  {
    return ChOp(Fmt("GIPSVE_DeleteChannel(%d)", ch), ch, [&](SChannel&) {
      // Erasing the entry also frees its receive port for other channels' SetRecPort.
      m_channels.erase(ch);
      return 0;
    });
  }
  int GIPSVE_SetRecPort(int ch, int nPort, int, const char* szIp, int) override
  {
    return ChOp(Fmt("GIPSVE_SetRecPort(%d,%d)", ch, nPort), ch, [&](SChannel& c) {
      // The upper bound keeps nPort + 1 a valid port, since the pair nPort and nPort + 1 is
      // checked.
      if (nPort <= 0 || nPort >= 65535) return Err(VE_INVALID_ARGUMENT);
      bool bTaken = m_takenPorts.count(nPort) || m_takenPorts.count(nPort + 1);
      // Another channel on 5000 holds 5000 and 5001, so requests for 4999, 5000 and 5001 fail
      // while 4998 and 5002 pass. The channel's own old port is skipped, so it can rebind.
      for (auto& [n, other] : m_channels)
        bTaken = bTaken ||
                 (n != ch && (other.nRecPort == nPort || other.nRecPort == nPort + 1 || other.nRecPort + 1 == nPort));
      if (bTaken) return Err(VE_SOCKET_ERROR);
      c.nRecPort = nPort;
      // A null address is stored as an empty string.
      c.strLocalIp = szIp != nullptr ? szIp : "";
      return 0;
    });
  }
  int GIPSVE_GetRecPort(int ch) override
  {
    // The port itself is the result; VE_PORT_NOT_SET is reported if none was set.
    return ChOp(Fmt("GIPSVE_GetRecPort(%d)", ch), ch,
                [&](SChannel& c) { return c.nRecPort >= 0 ? c.nRecPort : Err(VE_PORT_NOT_SET); });
  }
  int GIPSVE_SetSendIP(int ch, const char* sz) override
  {
    return ChOp(Fmt("GIPSVE_SetSendIP(%d,%s)", ch, sz ? sz : "null"), ch, [&](SChannel& c) {
      unsigned a, b, d, e;
      char x;
      if (sz == nullptr || std::sscanf(sz, "%u.%u.%u.%u%c", &a, &b, &d, &e, &x) != 4 || a > 255 || b > 255 || d > 255 ||
          e > 255)
        return Err(VE_INVALID_ARGUMENT);
      c.strSendIp = sz;
      return 0;
    });
  }
  int GIPSVE_SetSendPort(int ch, int nPort, int) override
  {
    return ChOp(Fmt("GIPSVE_SetSendPort(%d,%d)", ch, nPort), ch, [&](SChannel& c) {
      // Unlike the receive port, 65535 is accepted here.
      if (nPort <= 0 || nPort > 65535) return Err(VE_INVALID_ARGUMENT);
      c.nSendPort = nPort;
      return 0;
    });
  }
  int GIPSVE_StartListen(int ch) override
  {
    return ChOp(Fmt("GIPSVE_StartListen(%d)", ch), ch, [&](SChannel& c) {
      if (c.nRecPort < 0) return Err(VE_PORT_NOT_SET);
      c.bListen = true;
      return 0;
    });
  }
  // These flag setters check nothing beyond the channel, so they succeed whatever the channel's
  // state.
  int GIPSVE_StopListen(int ch) override { return Flag("GIPSVE_StopListen", ch, &SChannel::bListen, false); }
  int GIPSVE_StartPlayout(int ch) override { return Flag("GIPSVE_StartPlayout", ch, &SChannel::bPlayout, true); }
  int GIPSVE_StopPlayout(int ch) override { return Flag("GIPSVE_StopPlayout", ch, &SChannel::bPlayout, false); }
  int GIPSVE_StartSend(int ch) override
  {
    return ChOp(Fmt("GIPSVE_StartSend(%d)", ch), ch, [&](SChannel& c) {
      // The receive port is checked first, so a channel lacking both port and destination reports
      // VE_PORT_NOT_SET.
      if (c.nRecPort < 0) return Err(VE_PORT_NOT_SET);
      if (c.strSendIp.empty() || c.nSendPort == 0) return Err(VE_DESTINATION_NOT_SET);
      c.bSend = true;
      return 0;
    });
  }
  int GIPSVE_StopSend(int ch) override { return Flag("GIPSVE_StopSend", ch, &SChannel::bSend, false); }
  int GIPSVE_HoldSend(int ch, int on) override
  {
    // Any nonzero on is logged as 1.
    return ChOp(Fmt("GIPSVE_HoldSend(%d,%d)", ch, on != 0 ? 1 : 0), ch, [&](SChannel& c) {
      c.bSendHeld = on != 0;
      return 0;
    });
  }

  // ---- codecs ----
  // (not logged)
  int GIPSVE_GetNofCodecs() override
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Only lasting failures apply here; FailNext is ignored and no Init is needed.
    if (auto it = m_failAlways.find("GIPSVE_GetNofCodecs"); it != m_failAlways.end()) return Err(it->second);
    return int(m_codecs.size());
  }
  int GIPSVE_GetCodec(int i, GIPSAudioCodecInst* p) override
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (auto it = m_failAlways.find("GIPSVE_GetCodec"); it != m_failAlways.end()) return Err(it->second);
    // Valid indexes run from 0 to count - 1, in table order.
    if (p == nullptr || i < 0 || i >= int(m_codecs.size())) return Err(VE_INVALID_ARGUMENT);
    *p = m_codecs[size_t(i)];
    return 0;
  }
  int GIPSVE_SetSendCodec(int ch, const GIPSAudioCodecInst* p, int) override
  {
    // Built first so that a null codec still logs, as name null and payload -1.
    const std::string strCall = Fmt("GIPSVE_SetSendCodec(%d,%s,%d)", ch, p ? p->plname : "null", p ? p->pltype : -1);
    return ChOp(strCall, ch, [&](SChannel& c) {
      const voice::SCodecEntry* e = p ? voice::FindCodec(*p) : nullptr;
      // The codec must be known to voice::FindCodec, be a send codec, and appear in this engine's
      // table by name and clock rate. It is then stored as passed, payload type included.
      if (e == nullptr || !voice::IsSendCodec(e->eCodec) || !InTable(*p)) return Err(VE_UNKNOWN_CODEC);
      c.sendCodec = *p;
      return 0;
    });
  }
  int GIPSVE_GetCurrentSendCodec(int ch, GIPSAudioCodecInst* p) override
  {
    return ChOp(Fmt("GIPSVE_GetCurrentSendCodec(%d)", ch), ch, [&](SChannel& c) {
      if (p == nullptr) return Err(VE_INVALID_ARGUMENT);
      *p = c.sendCodec;
      return 0;
    });
  }
  int GIPSVE_GetRecCodec(int ch, GIPSAudioCodecInst* p) override
  {
    return ChOp(Fmt("GIPSVE_GetRecCodec(%d)", ch), ch, [&](SChannel& c) {
      if (p == nullptr) return Err(VE_INVALID_ARGUMENT);
      // Takes the first table entry whose payload type equals nRecPayload, which only
      // SetReceivedPayload changes from -1.
      for (const auto& codec : m_codecs)
        if (codec.pltype == c.nRecPayload) {
          *p = codec;
          return 0;
        }
      return Err(VE_UNKNOWN_CODEC);
    });
  }

  int GIPSVE_SetRecPayloadType(int ch, const GIPSAudioCodecInst* p) override
  {
    return ChOp(Fmt("GIPSVE_SetRecPayloadType(%d,%d,%s)", ch, p ? p->pltype : -1, p ? p->plname : ""), ch,
                [&](SChannel& c) {
                  // Needs a payload from 0 to 127 and a codec the table holds by name and clock
                  // rate. A payload already mapped gets the new name.
                  if (p == nullptr || p->pltype < 0 || p->pltype > 127) return Err(VE_INVALID_ARGUMENT);
                  if (!InTable(*p)) return Err(VE_UNKNOWN_CODEC);
                  c.recPayloads[p->pltype] = p->plname;
                  return 0;
                });
  }

  // ---- telephone events ----
  int GIPSVE_SetDTMFPayloadType(int ch, int pt) override
  {
    return ChOp(Fmt("GIPSVE_SetDTMFPayloadType(%d,%d)", ch, pt), ch, [&](SChannel& c) {
      // Only payloads 96 to 127 are accepted.
      if (pt < 96 || pt > 127) return Err(VE_INVALID_ARGUMENT);
      c.nDtmfPayload = pt;
      return 0;
    });
  }
  int GIPSVE_SendDTMF(int ch, int ev, int inband, int, int ms, int db) override
  {
    return ChOp(Fmt("GIPSVE_SendDTMF(%d,%d,%d,%d,%d)", ch, ev, inband, ms, db), ch, [&](SChannel& c) {
      // Checked in this order: inband, range, sending. Holding or muting does not stop an event,
      // which is kept in dtmf.
      if (inband != 0) return Err(VE_NOT_SUPPORTED);
      if (ev < 0 || ev > 16 || ms <= 0) return Err(VE_INVALID_ARGUMENT);
      if (!c.bSend) return Err(VE_NOT_SENDING);
      c.dtmf.push_back(ev);
      return 0;
    });
  }

  // ---- files ----
  int GIPSVE_PlayPCM(int ch, InStream* s, int nFormat, float, int, int) override
  {
    return ChOp(Fmt("GIPSVE_PlayPCM(%d)", ch), ch, [&](SChannel& c) {
      // File errors pass the code as the result as well, so these return the error code itself
      // instead of -1 and still set the last error.
      if (s == nullptr) return Err(VE_BAD_FILE, VE_BAD_FILE);
      if (nFormat != 1) return Err(VE_UNSUPPORTED_FILE, VE_UNSUPPORTED_FILE);
      if (c.bPlayingFile) return Err(VE_FILE_PLAYING, VE_FILE_PLAYING);
      char sz[4];
      // Reads four bytes from the stream, which must be RIFF.
      if (s->Read(sz, 4) != 4 || std::memcmp(sz, "RIFF", 4) != 0) return Err(VE_BAD_FILE, VE_BAD_FILE);
      c.bPlayingFile = true;  // until FinishFile or StopPlayingFile
      return 0;
    });
  }
  int GIPSVE_IsPlayingFile(int ch) override
  {
    // Answers 1 or 0 as the result itself.
    return ChOp(Fmt("GIPSVE_IsPlayingFile(%d)", ch), ch, [&](SChannel& c) { return c.bPlayingFile ? 1 : 0; });
  }
  int GIPSVE_StopPlayingFile(int ch) override
  {
    return Flag("GIPSVE_StopPlayingFile", ch, &SChannel::bPlayingFile, false);
  }

  // ---- statistics ----
  int GIPSVE_RTCPStat(int ch, unsigned* a, unsigned* b, unsigned* c, unsigned* d, int* e, int* f, int* g, int* h,
                      int* i) override
  {
    return ChOp(Fmt("GIPSVE_RTCPStat(%d)", ch), ch, [&](SChannel& x) {
      // Every counter given is zeroed except the ninth, the packets received; null pointers are
      // skipped.
      for (unsigned* p : {a, b, c, d})
        if (p) *p = 0;
      for (int* p : {e, f, g, h})
        if (p) *p = 0;
      if (i) *i = x.nPacketsReceived;
      return 0;
    });
  }
  int GIPSVE_EnableRTCP(int ch, int on) override { return Flag("GIPSVE_EnableRTCP", ch, &SChannel::bRtcp, on != 0); }
  int GIPSVE_EnableVQMon(int ch, int) override
  {
    // Logged, then refused with VE_NOT_SUPPORTED, unless an injected failure or the Init check
    // answers first.
    return ChOp(Fmt("GIPSVE_EnableVQMon(%d)", ch), ch, [&](SChannel&) { return Err(VE_NOT_SUPPORTED); });
  }
  int GIPSVE_EnableRTCP_XR(int ch, int) override
  {
    return ChOp(Fmt("GIPSVE_EnableRTCP_XR(%d)", ch), ch, [&](SChannel&) { return Err(VE_NOT_SUPPORTED); });
  }
  int GIPSVE_SetSendGQOS(int ch, int on, int type, int dscp) override
  {
    return ChOp(Fmt("GIPSVE_SetSendGQOS(%d,%d,%d,%d)", ch, on, type, dscp), ch, [&](SChannel& c) {
      // Off gives 0. On uses dscp when nonzero, otherwise 46 for type 3 and 0 for any other type.
      // So (1,3,0) gives 46, (1,2,0) gives 0 and (0,3,26) gives 0.
      c.nDscp = on ? (dscp ? dscp : (type == 3 ? 46 : 0)) : 0;
      return 0;
    });
  }

  // ---- volumes and processing ----
  int GIPSVE_SetSpeakerVolume(int n) override { return Level("GIPSVE_SetSpeakerVolume", n, m_nSpeakerVolume); }
  int GIPSVE_GetSpeakerVolume() override
  {
    // The volume, 0 to 255, is itself the result.
    return Op("GIPSVE_GetSpeakerVolume()", [&] { return m_bInited ? m_nSpeakerVolume : Err(VE_NOT_INITED); });
  }
  int GIPSVE_SetMicVolume(int n) override { return Level("GIPSVE_SetMicVolume", n, m_nMicVolume); }
  int GIPSVE_GetMicVolume() override
  {
    return Op("GIPSVE_GetMicVolume()", [&] { return m_bInited ? m_nMicVolume : Err(VE_NOT_INITED); });
  }
  int GIPSVE_MuteMic(int ch, int on) override { return Flag("GIPSVE_MuteMic", ch, &SChannel::bMuted, on != 0); }
  int GIPSVE_GetInputLevel() override
  {
    // Returns whatever the test stored in m_nInputLevel.
    return Op("GIPSVE_GetInputLevel()", [&] { return m_nInputLevel; });
  }
  int GIPSVE_SetECStatus(int on) override { return Switch("GIPSVE_SetECStatus", on, m_bEc); }
  int GIPSVE_SetECType(int t, int, int) override
  {
    // Logged only; the type changes nothing.
    return Op(Fmt("GIPSVE_SetECType(%d)", t), [] { return 0; });
  }
  int GIPSVE_SetAGCStatus(int on) override { return Switch("GIPSVE_SetAGCStatus", on, m_bAgc); }
  int GIPSVE_SetNRStatus(int on) override { return Switch("GIPSVE_SetNRStatus", on, m_bNs); }
  int GIPSVE_SetVADStatus(int ch, int on, int, int) override
  {
    return Flag("GIPSVE_SetVADStatus", ch, &SChannel::bVad, on != 0);
  }
  int GIPSVE_AddToConference(int ch, int on, int, int) override
  {
    return Flag("GIPSVE_AddToConference", ch, &SChannel::bConference, on != 0);
  }

 private:
  // One record per voice::g_aCodecs entry, in the same order.
  static std::vector<GIPSAudioCodecInst> DefaultCodecs()
  {
    std::vector<GIPSAudioCodecInst> codecs;
    for (const auto& e : voice::g_aCodecs) codecs.push_back(voice::ToCodecInst(e));
    return codecs;
  }
  // The table holds a codec of that name (without regard to case) and clock rate.
  bool InTable(const GIPSAudioCodecInst& c) const
  {
    // Payload type, packet size and rate are not compared, so a codec registered under any payload
    // type passes.
    for (const auto& codec : m_codecs)
      if (strncasecmp(c.plname, codec.plname, sizeof(c.plname)) == 0 && c.plfreq == codec.plfreq) return true;
    return false;
  }
  // Runs f under m_lock. Since std::mutex is not recursive, f must not call another member that
  // locks.
  template <class F>
  auto Locked(F f) const -> decltype(f())
  {
    std::lock_guard<std::mutex> g(m_lock);
    return f();
  }
  template <class... A>
  static std::string Fmt(const char* psz, A... a)
  {
    // Lines longer than 159 characters are cut, and Count and Called must then match the cut text.
    char sz[160];
    std::snprintf(sz, sizeof(sz), psz, a...);
    return sz;
  }
  // Records the error for GIPSVE_GetLastError; every caller shown here holds m_lock.
  int Err(int nError, int nResult = -1)
  {
    m_nLastError = nError;
    return nResult;
  }
  // Logs the call, applies an injected failure, else runs it (all under the lock).
  template <class F>
  int Op(const std::string& strCall, F f)
  {
    // Runs before locking so the callback may call the fake's own locking members; at that point
    // its line is not yet in the log.
    if (m_fnOnCall) m_fnOnCall(strCall);
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(strCall);
    // GIPSVE_StartSend(3) gives the name GIPSVE_StartSend, which is the key the failure maps use.
    std::string strName = strCall.substr(0, strCall.find('('));
    auto it = m_fail.find(strName);
    // A one-shot failure is spent here even when the call would have failed anyway, and it takes
    // precedence over a lasting one.
    if (it != m_fail.end()) {
      int nError = it->second;
      m_fail.erase(it);
      return Err(nError);
    }
    if (auto always = m_failAlways.find(strName); always != m_failAlways.end()) return Err(always->second);
    // Injected failures come before this check, so a test can make Init fail with its own error.
    if (!m_bInited && strName != "GIPSVE_Init" && strName != "GIPSVE_GetVersion") return Err(VE_NOT_INITED);
    return f();
  }
  template <class F>
  int ChOp(const std::string& strCall, int ch, F f)
  {
    return Op(strCall, [&] {
      auto it = m_channels.find(ch);
      // The channel lookup comes after injected failures and the Init check.
      return it == m_channels.end() ? Err(VE_INVALID_CHANNEL) : f(it->second);
    });
  }
  int Flag(const char* pszOp, int ch, bool SChannel::*pFlag, bool bValue)
  {
    // Only the channel is logged, not the value, so muting and unmuting channel 2 both log
    // GIPSVE_MuteMic(2).
    return ChOp(Fmt("%s(%d)", pszOp, ch), ch, [&](SChannel& c) {
      c.*pFlag = bValue;
      return 0;
    });
  }
  int Level(const char* pszOp, int n, int& nTarget)
  {
    return Op(Fmt("%s(%d)", pszOp, n), [&] {
      // Volumes outside 0 to 255 fail and leave the old value.
      if (n < 0 || n > 255) return Err(VE_INVALID_ARGUMENT);
      nTarget = n;
      return 0;
    });
  }
  int Switch(const char* pszOp, int on, bool& bTarget)
  {
    // The value is logged as passed, for example GIPSVE_SetECStatus(5), but stored as on or off.
    return Op(Fmt("%s(%d)", pszOp, on), [&] {
      bTarget = on != 0;
      return 0;
    });
  }

  mutable std::mutex m_lock;
  int m_nLastError = 0;
  std::map<int, SChannel> m_channels;
  std::set<int> m_takenPorts;
  // One-shot failures by operation name, removed when used.
  std::map<std::string, int> m_fail;
  // Failures applied to every call of that name until Reset.
  std::map<std::string, int> m_failAlways;
  // Every logged call in order, one formatted line each.
  std::vector<std::string> m_calls;
  std::vector<GIPSAudioCodecInst> m_codecs = DefaultCodecs();
};
