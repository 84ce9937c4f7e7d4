// A SIP call engine for the main window's unit tests: it records every operation with its
// arguments ("GIPSSipVoice_Init(1000@127.0.0.1,1000,0,Velorin/1.0.0.0)") into a log that outlives
// the engine, and answers as the test says (Init's result, whether it ever ends).
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/voice/GipsVoiceEngineLib.h"
#include "sipengine/GipsSipVoiceEngine.h"

// Shared by an engine and the test through a shared_ptr, so the calls stay readable after the
// engine has deleted itself. nCreated and nDeleted count constructions and GIPSSipVoice_Delete
// calls, and nLive is their difference.
struct CFakeSipLog {
  std::vector<std::string> calls;
  int nCreated = 0;
  int nDeleted = 0;
  int nLive = 0;
  // Matches on a prefix: rfind with position 0 can only match at the start. An empty prefix
  // matches any entry, so it is true whenever at least one call was logged.
  bool Has(const std::string& strPrefix) const
  {
    for (const auto& c : calls)
      if (c.rfind(strPrefix, 0) == 0) return true;
    return false;
  }
  size_t Count(const std::string& strPrefix) const
  {
    // Counts every entry that starts with the prefix. For example, after two Connect calls and one
    // HangUp, Count("GIPSSipVoice_Connect(") is 2, and an empty prefix gives the whole log's size.
    size_t n = 0;
    for (const auto& c : calls)
      if (c.rfind(strPrefix, 0) == 0) ++n;
    return n;
  }
  // Position of the first call with that prefix, or -1.
  int IndexOf(const std::string& strPrefix) const
  {
    // The index is cast to int so that -1 can mean "not there". This lets a test compare the order
    // of two calls, as in IndexOf("…Terminate") < IndexOf("…Delete").
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind(strPrefix, 0) == 0) return static_cast<int>(i);
    return -1;
  }
  std::string Find(const std::string& strPrefix) const
  {
    // Returns the whole first matching entry, arguments included, or an empty string when none
    // matches.
    for (const auto& c : calls)
      if (c.rfind(strPrefix, 0) == 0) return c;
    return "";
  }
};

class CFakeSipEngine final : public GipsSipVoiceEngine {
 public:
  // Every engine made counts once as created and as live, whichever log it is given. pVoice may be
  // null; the media operations then answer -1.
  explicit CFakeSipEngine(std::shared_ptr<CFakeSipLog> pLog, GipsVoiceEngineLib* pVoice = nullptr)
      : m_pLog(std::move(pLog)), m_pVoice(pVoice)
  {
    ++m_pLog->nCreated;
    ++m_pLog->nLive;
  }

  // The result GIPSSipVoice_Init returns, set by the test before the window calls Init.
  int m_nInitResult = 0;
  bool m_bEnds = true;  // IsTerminated turns true after Terminate
  // Makes Init throw after logging, so the log still shows the attempt.
  bool m_bThrowOnInit = false;
  // The handler the program registered, kept so that a test can raise engine events (a
  // registration, for example) on it directly.
  GIPS_callback_handler* m_pCallback = nullptr;
  // Answers of the call operations.
  int m_nConnectResult = 0;
  int m_nAcceptResult = 0;
  int m_nEarlyHangUpResult = 0;
  int m_nHangUpResult = 0;
  int m_nForwardResult = 0;
  bool m_bSetChannelFails = false;
  bool m_bReferResult = true;
  bool m_bHoldResult = true;
  bool m_bUnHoldResult = true;
  std::map<SessionId, int> m_callStates;  // GIPSSipVoice_GetCallState answers
  // Generated session ids are pre-incremented from here, so the first is 0x101, then 0x102.
  SessionId m_nLastSessionId = 0x100;
  // The calls the engine knows with their channels (Connect, SetGIPSChannel; RemoveFromDB ends one).
  std::map<SessionId, GIPSChannel> m_sessions;
  // An incoming call as the engine registers it before raising its event.
  void AddIncoming(SessionId n) { m_sessions[n] = GIPSChannel{}; }

  int GIPSSipVoice_SetCredentials(const char* a, const char* b, const char* c) override
  {
    // String arguments go through S, so a null pointer shows as "null" in the log instead of being
    // dereferenced.
    return Log("GIPSSipVoice_SetCredentials(" + S(a) + "," + S(b) + "," + S(c) + ")");
  }
  int GIPSSipVoice_SetProxy(const char* a) override { return Log("GIPSSipVoice_SetProxy(" + S(a) + ")"); }
  void GIPSSipVoice_SetProxyPort(int n) override { Log("GIPSSipVoice_SetProxyPort(" + std::to_string(n) + ")"); }
  int GIPSSipVoice_SetLocalPorts(int a, int b, int c, const char* d) override
  {
    // The first port is remembered and read back through SipPort().
    m_nSipPort = a;
    return Log("GIPSSipVoice_SetLocalPorts(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) +
               "," + S(d) + ")");
  }
  void GIPSSipVoice_SetPublicAddress(int a, const char* b) override
  {
    Log("GIPSSipVoice_SetPublicAddress(" + std::to_string(a) + "," + (b ? b : "null") + ")");
  }
  int GIPSSipVoice_SetCallback(int n, GIPS_callback_handler* p) override
  {
    // Stores the handler before logging; only the number is written to the log.
    m_pCallback = p;
    return Log("GIPSSipVoice_SetCallback(" + std::to_string(n) + ")");
  }
  int GIPSSipVoice_Init(const char* a, const char* b, int c, const char* d) override
  {
    Log("GIPSSipVoice_Init(" + S(a) + "," + S(b) + "," + std::to_string(c) + "," + S(d) + ")");
    if (m_bThrowOnInit) throw std::runtime_error("init");
    return m_nInitResult;
  }
  bool GIPSSipVoice_IsTerminated() override
  {
    ++m_nTerminatedPolls;
    // Turns true only after Terminate has been called, and then only if m_bEnds is set. With
    // m_bEnds false the engine never reports its end, however often it is polled;
    // TerminatedPolls() shows how often.
    return m_bTerminateCalled && m_bEnds;
  }
  void GIPSSipVoice_Delete() override
  {
    Log("GIPSSipVoice_Delete()");
    ++m_pLog->nDeleted;
    --m_pLog->nLive;
    // The engine frees itself here, as the private destructor requires, so no pointer to it may be
    // used after Delete. The log lives on through the other shared owners.
    delete this;
  }
  bool GIPSSipVoice_SetGIPSChannel(SessionId n, int a, int b) override
  {
    Log("GIPSSipVoice_SetGIPSChannel(0x" + Hex(n) + "," + std::to_string(a) + "," + std::to_string(b) + ")");
    // With m_bSetChannelFails the session is not recorded, so a later GetGIPSChannel for it
    // returns a default channel.
    if (m_bSetChannelFails) return false;
    m_sessions[n] = GIPSChannel{a, b};
    return true;
  }
  GIPSChannel GIPSSipVoice_GetGIPSChannel(SessionId n) override
  {
    auto it = m_sessions.find(n);
    // Unknown sessions answer a default-constructed channel, not an error.
    return it != m_sessions.end() ? it->second : GIPSChannel{};
  }
  void GIPSSipVoice_HangUpAll() override { Log("GIPSSipVoice_HangUpAll()"); }
  int GIPSSipVoice_Terminate() override
  {
    // Only marks termination; whether IsTerminated then reports true is decided by m_bEnds.
    m_bTerminateCalled = true;
    return Log("GIPSSipVoice_Terminate()");
  }
  int GIPSSipVoice_Connect(const char* a, const char* b, int c, int d, int e, SessionId n) override
  {
    Log("GIPSSipVoice_Connect(" + S(a) + "," + S(b) + "," + std::to_string(c) + "," + std::to_string(d) + "," +
        std::to_string(e) + ",0x" + Hex(n) + ")");
    // A session is recorded, with the channel made from the last two numbers, only when the test
    // lets Connect succeed. A failing Connect leaves no session to remove later.
    if (m_nConnectResult == 0) m_sessions[n] = GIPSChannel{d, e};
    return m_nConnectResult;
  }
  // Not logged: tests cannot see hang-ups by URI.
  int GIPSSipVoice_HangUpByUri(const char*) override { return 0; }
  int GIPSSipVoice_HangUp(int a, int b) override
  {
    Log("GIPSSipVoice_HangUp(" + std::to_string(a) + "," + std::to_string(b) + ")");
    return m_nHangUpResult;
  }
  int GIPSSipVoice_EarlyHangUp(SessionId n) override
  {
    Log("GIPSSipVoice_EarlyHangUp(0x" + Hex(n) + ")");
    return m_nEarlyHangUpResult;
  }
  bool GIPSSipVoice_RemoveFromDB(SessionId n) override
  {
    Log("GIPSSipVoice_RemoveFromDB(0x" + Hex(n) + ")");
    // True only if the session was known, so removing the same session twice gives false the
    // second time.
    return m_sessions.erase(n) > 0;
  }
  int GIPSSipVoice_Accept(SessionId n, int nPort, bool bAccept, int nCode) override
  {
    Log("GIPSSipVoice_Accept(0x" + Hex(n) + "," + std::to_string(nPort) + "," + (bAccept ? "1" : "0") + "," +
        std::to_string(nCode) + ")");
    // A decline always answers 0. m_nAcceptResult applies only when accepting.
    return bAccept ? m_nAcceptResult : 0;
  }
  int GIPSSipVoice_Forward(SessionId n, const char* a) override
  {
    Log("GIPSSipVoice_Forward(0x" + Hex(n) + "," + S(a) + ")");
    return m_nForwardResult;
  }
  int GIPSSipVoice_GetCurrentSendCodec(GIPSChannel, GIPSAudioCodecInst&) override { return 0; }
  int GIPSSipVoice_GetRecPort(GIPSChannel) override { return 0; }
  int GIPSSipVoice_GetRecCodec(GIPSChannel, GIPSAudioCodecInst&) override { return 0; }
  int GIPSSipVoice_SetSendCodec(GIPSChannel, const GIPSAudioCodecInst&) override { return 0; }
  // Media go on to the voice engine as the real engine passes them.
  int GIPSSipVoice_StartPlayout(GIPSChannel c) override
  {
    // Media calls are not logged here; they go to the voice engine with the call's voice channel,
    // so they show up in the voice engine's own records.
    return m_pVoice ? m_pVoice->GIPSVE_StartPlayout(c.m_nVoiceChannel) : -1;
  }
  int GIPSSipVoice_StartSend(GIPSChannel c) override
  {
    return m_pVoice ? m_pVoice->GIPSVE_StartSend(c.m_nVoiceChannel) : -1;
  }
  int GIPSSipVoice_StopPlayout(GIPSChannel c) override
  {
    return m_pVoice ? m_pVoice->GIPSVE_StopPlayout(c.m_nVoiceChannel) : -1;
  }
  int GIPSSipVoice_StopListen(GIPSChannel c) override
  {
    return m_pVoice ? m_pVoice->GIPSVE_StopListen(c.m_nVoiceChannel) : -1;
  }
  int GIPSSipVoice_StartListen(GIPSChannel c) override
  {
    return m_pVoice ? m_pVoice->GIPSVE_StartListen(c.m_nVoiceChannel) : -1;
  }
  int GIPSSipVoice_DeleteChannel(GIPSChannel c) override
  {
    return m_pVoice ? m_pVoice->GIPSVE_DeleteChannel(c.m_nVoiceChannel) : -1;
  }
  int GIPSSipVoice_SetRecPort(GIPSChannel c, int nPort, int a, const char* ip, int) override
  {
    return m_pVoice ? m_pVoice->GIPSVE_SetRecPort(c.m_nVoiceChannel, nPort, a, ip, 0) : -1;
  }
  int GIPSSipVoice_StopSend(GIPSChannel c) override
  {
    return m_pVoice ? m_pVoice->GIPSVE_StopSend(c.m_nVoiceChannel) : -1;
  }
  int GIPSSipVoice_GetLastError() override { return m_pVoice ? m_pVoice->GIPSVE_GetLastError() : -1; }
  int GIPSSipVoice_GetVersion(char*, int) override { return 0; }
  int GIPSSipVoice_SendDTMF(GIPSChannel c, int nEvent, int bInBand) override
  {
    // Sends the tone through the voice engine with fixed further arguments.
    return m_pVoice ? m_pVoice->GIPSVE_SendDTMF(c.m_nVoiceChannel, nEvent, bInBand, 0, 160, 10) : -1;
  }
  int GIPSSipVoice_SetSpeakerVolume(int) override { return 0; }
  int GIPSSipVoice_GetSpeakerVolume() override { return 0; }
  int GIPSSipVoice_SetMicVolume(int) override { return 0; }
  int GIPSSipVoice_GetMicVolume() override { return 0; }
  int GIPSSipVoice_SetECStatus(int n) override { return m_pVoice ? m_pVoice->GIPSVE_SetECStatus(n) : -1; }
  int GIPSSipVoice_SetECType(int) override { return 0; }
  int GIPSSipVoice_SetAGCStatus(int n) override { return m_pVoice ? m_pVoice->GIPSVE_SetAGCStatus(n) : -1; }
  int GIPSSipVoice_SetNRStatus(int n) override { return m_pVoice ? m_pVoice->GIPSVE_SetNRStatus(n) : -1; }
  int GIPSSipVoice_GetInputLevel() override { return 0; }
  int GIPSSipVoice_SendIM(const char*, const char*) override { return 0; }
  int GIPSSipVoice_Subscribe(const char*) override { return 0; }
  int GIPSSipVoice_SetState(const char*) override { return 0; }
  int GIPSSipVoice_MuteMic(GIPSChannel, int) override { return 0; }
  int GIPSSipVoice_AddToConference(GIPSChannel c, int bOn) override
  {
    return m_pVoice ? m_pVoice->GIPSVE_AddToConference(c.m_nVoiceChannel, bOn, 0, 0) : -1;
  }
  void GIPSSipVoice_RegisterWithProxy() override { Log("GIPSSipVoice_RegisterWithProxy()"); }
  void GIPSSipVoice_UnRegisterWithProxy() override { Log("GIPSSipVoice_UnRegisterWithProxy()"); }
  SessionId GIPSSipVoice_SessIdGenerator() override { return ++m_nLastSessionId; }
  // Connected (5) unless the test says otherwise.
  int GIPSSipVoice_GetCallState(SessionId n) override
  {
    // States set in m_callStates win; any other session falls back to the default.
    auto it = m_callStates.find(n);
    return it != m_callStates.end() ? it->second : 5;
  }
  bool GIPSSipVoice_refer(SessionId n, const char* a) override
  {
    Log("GIPSSipVoice_refer(0x" + Hex(n) + "," + S(a) + ")");
    return m_bReferResult;
  }
  void GIPSSipVoice_acceptRefer(SessionId n) override { Log("GIPSSipVoice_acceptRefer(0x" + Hex(n) + ")"); }
  bool GIPSSipVoice_HoldCall(SessionId n) override
  {
    Log("GIPSSipVoice_HoldCall(0x" + Hex(n) + ")");
    return m_bHoldResult;
  }
  bool GIPSSipVoice_UnHoldCall(SessionId n) override
  {
    Log("GIPSSipVoice_UnHoldCall(0x" + Hex(n) + ")");
    return m_bUnHoldResult;
  }
  void GIPSSipVoice_SetCodecPriority(const char* a) override { Log("GIPSSipVoice_SetCodecPriority(" + S(a) + ")"); }

  // The first port passed to SetLocalPorts, 0 until it is called.
  int SipPort() const { return m_nSipPort; }
  int TerminatedPolls() const { return m_nTerminatedPolls; }

 private:
  // Private, so the only way to destroy the engine is GIPSSipVoice_Delete, and it must be
  // heap-allocated.
  ~CFakeSipEngine() override = default;
  static std::string S(const char* p) { return p ? p : "null"; }
  static std::string Hex(int n)
  {
    char sz[16];
    // Printed as unsigned hex with no leading zeros, so 0x101 logs as "101" and a negative id logs
    // in its two's-complement form.
    std::snprintf(sz, sizeof sz, "%x", static_cast<unsigned>(n));
    return sz;
  }
  int Log(const std::string& s)
  {
    // Every logging operation answers 0 through this return value.
    m_pLog->calls.push_back(s);
    return 0;
  }

  std::shared_ptr<CFakeSipLog> m_pLog;
  GipsVoiceEngineLib* m_pVoice = nullptr;
  bool m_bTerminateCalled = false;
  int m_nSipPort = 0;
  int m_nTerminatedPolls = 0;
};
