/*
 * Drives SIP voice calls through the engine for the console tool. It opens a voice channel for
 * each call, starts and stops that channel's media as the call moves on, and keeps m_calls mapping
 * each session to its channel. Outgoing calls start in Call; incoming ones are handled by Accept,
 * Reject or Forward. The engine's callbacks arrive as OnConnected, OnSentHoldComplete, OnRefer and
 * OnEnded, which look up the channel in m_calls. Refer targets wait in m_referTo until AcceptRefer
 * places the new call. Each engine result is printed as one event line, and nonzero results also
 * as an ERROR line through Check.
 */
#include "tools/sipdrive/CallDriver.h"

#include "platform/voice/GipsVoiceEngineLib.h"
#include "tools/sipdrive/ConsoleOutput.h"

CCallDriver::CCallDriver(GipsSipVoiceEngine& engine, GipsVoiceEngineLib* pVoiceEngine, std::string strLocalIp,
                         std::string strMediaIp, int nFirstRtpPort)
    : m_Engine(engine),
      m_pVoiceEngine(pVoiceEngine),
      m_strLocalIp(std::move(strLocalIp)),
      m_strMediaIp(std::move(strMediaIp)),
      m_nNextRtpPort(nFirstRtpPort & ~1)
{
}

void CCallDriver::Check(const char* pszOperation, int nResult)
{
  // Zero means success; any other result is printed together with the engine's last error.
  if (nResult != 0)
    PrintEvent("ERROR", pszOperation, "returns", nResult, "error", m_Engine.GIPSSipVoice_GetLastError());
}

int CCallDriver::OpenChannel(int& nRtpPort)
{
  if (!m_pVoiceEngine) return -1;
  int nChannel = m_pVoiceEngine->GIPSVE_CreateChannel();
  if (nChannel < 0) {
    Check("GIPSVE_CreateChannel", -1);
    return -1;
  }
  GIPSChannel channel{nChannel, -1};
  // A port the caller gives, as Accept passes on, is tried alone with no fallback.
  if (nRtpPort > 0) {
    if (m_Engine.GIPSSipVoice_SetRecPort(channel, nRtpPort, 0, m_strLocalIp.c_str(), 0) == 0) return nChannel;
  } else {
    // Even ports, by 2 past one that cannot be opened, as the application does.
    for (int nTry = 0; nTry < 500 && m_nNextRtpPort < 65534; ++nTry, m_nNextRtpPort += 2) {
      if (m_Engine.GIPSSipVoice_SetRecPort(channel, m_nNextRtpPort, 0, m_strLocalIp.c_str(), 0) == 0) {
        nRtpPort = m_nNextRtpPort;
        m_nNextRtpPort += 4;
        return nChannel;
      }
    }
  }
  // Both paths end here on failure, and the channel is deleted so that no unused channel is left
  // behind.
  Check("GIPSVE_SetRecPort", -1);
  m_pVoiceEngine->GIPSVE_DeleteChannel(nChannel);
  return -1;
}

void CCallDriver::CloseChannel(int nVoiceChannel)
{
  if (nVoiceChannel < 0) return;
  GIPSChannel channel{nVoiceChannel, -1};
  // The media are stopped before the channel is deleted.
  m_Engine.GIPSSipVoice_StopSend(channel);
  m_Engine.GIPSSipVoice_StopListen(channel);
  m_Engine.GIPSSipVoice_StopPlayout(channel);
  Check("GIPSVE_DeleteChannel", m_Engine.GIPSSipVoice_DeleteChannel(channel));
}

void CCallDriver::Call(const std::string& strTarget)
{
  int nRtpPort = 0;
  int nChannel = OpenChannel(nRtpPort);
  GIPSChannel channel{nChannel, -1};
  // If no channel opens, the call still goes out, with channel -1 and port 0.
  if (nChannel >= 0) {
    Check("GIPSVE_StartListen", m_Engine.GIPSSipVoice_StartListen(channel));
    Check("GIPSVE_StartPlayout", m_Engine.GIPSSipVoice_StartPlayout(channel));
  }
  SessionId nSessionId = m_Engine.GIPSSipVoice_SessIdGenerator();
  int nResult =
      m_Engine.GIPSSipVoice_Connect(strTarget.c_str(), m_strMediaIp.c_str(), nRtpPort, nChannel, -1, nSessionId);
  PrintEvent("GIPSSipVoice_Connect", nResult, nSessionId, nRtpPort);
  // Only a successful connect is kept in m_calls; a failed one has its channel closed, and
  // CloseChannel ignores -1.
  if (nResult == 0)
    m_calls[nSessionId] = nChannel;
  else
    CloseChannel(nChannel);
}

void CCallDriver::Accept(SessionId nSessionId, int nRtpPort)
{
  int nChannel = OpenChannel(nRtpPort);
  if (nChannel < 0) {
    // No channel: the call is refused with 480. A channel that cannot be tied to the session is
    // refused with 486 further down.
    PrintEvent("GIPSSipVoice_Accept", m_Engine.GIPSSipVoice_Accept(nSessionId, nRtpPort, false, 480), nSessionId);
    return;
  }
  if (!m_Engine.GIPSSipVoice_SetGIPSChannel(nSessionId, nChannel, -1)) {
    PrintEvent("GIPSSipVoice_Accept", m_Engine.GIPSSipVoice_Accept(nSessionId, nRtpPort, false, 486), nSessionId);
    CloseChannel(nChannel);
    return;
  }
  int nResult = m_Engine.GIPSSipVoice_Accept(nSessionId, nRtpPort, true, 603);
  PrintEvent("GIPSSipVoice_Accept", nResult, nSessionId);
  if (nResult != 0) {
    CloseChannel(nChannel);
    return;
  }
  GIPSChannel channel{nChannel, -1};
  Check("GIPSVE_StartListen", m_Engine.GIPSSipVoice_StartListen(channel));
  Check("GIPSVE_StartPlayout", m_Engine.GIPSSipVoice_StartPlayout(channel));
  m_calls[nSessionId] = nChannel;
}

void CCallDriver::Reject(SessionId nSessionId, int nStatus)
{
  PrintEvent("GIPSSipVoice_Accept", m_Engine.GIPSSipVoice_Accept(nSessionId, 0, false, nStatus), nSessionId);
}

void CCallDriver::Forward(SessionId nSessionId, const std::string& strTarget)
{
  PrintEvent("GIPSSipVoice_Forward", m_Engine.GIPSSipVoice_Forward(nSessionId, strTarget.c_str()), nSessionId);
}

void CCallDriver::HangUp(SessionId nSessionId)
{
  auto it = m_calls.find(nSessionId);
  // A session missing from m_calls falls back to the channel the engine holds for it.
  int nChannel = it != m_calls.end() ? it->second : m_Engine.GIPSSipVoice_GetGIPSChannel(nSessionId).m_nVoiceChannel;
  PrintEvent("GIPSSipVoice_HangUp", m_Engine.GIPSSipVoice_HangUp(nChannel, -1), nSessionId);
}

void CCallDriver::EarlyHangUp(SessionId nSessionId)
{
  int nResult = m_Engine.GIPSSipVoice_EarlyHangUp(nSessionId);
  PrintEvent("GIPSSipVoice_EarlyHangUp", nResult, nSessionId);
  // A failed cancel leaves m_calls as it was.
  if (nResult != 0) return;
  // Cancelled: the application tears the call's media down at once.
  auto it = m_calls.find(nSessionId);
  if (it != m_calls.end()) {
    CloseChannel(it->second);
    m_calls.erase(it);
  }
}

void CCallDriver::OnConnected(SessionId nSessionId)
{
  auto it = m_calls.find(nSessionId);
  if (it == m_calls.end()) return;
  GIPSChannel channel{it->second, -1};
  Check("GIPSVE_StartSend", m_Engine.GIPSSipVoice_StartSend(channel));
  Check("GIPSVE_StartPlayout", m_Engine.GIPSSipVoice_StartPlayout(channel));
}

void CCallDriver::OnEnded(SessionId nSessionId, bool bFiled)
{
  // Only a filed session's channel is closed here; in either case the session leaves m_calls.
  if (bFiled) m_Engine.GIPSSipVoice_RemoveFromDB(nSessionId);
  auto it = m_calls.find(nSessionId);
  if (it == m_calls.end()) return;
  // A call that ended before its dialog went with its channel: the engine deleted it.
  if (bFiled) CloseChannel(it->second);
  m_calls.erase(it);
}

void CCallDriver::Hold(SessionId nSessionId, bool bHold)
{
  // The media stay as they are until the other side has answered (OnSentHoldComplete).
  if (bHold)
    PrintEvent("GIPSSipVoice_HoldCall", m_Engine.GIPSSipVoice_HoldCall(nSessionId) ? 1 : 0, nSessionId);
  else
    PrintEvent("GIPSSipVoice_UnHoldCall", m_Engine.GIPSSipVoice_UnHoldCall(nSessionId) ? 1 : 0, nSessionId);
}

void CCallDriver::Refer(SessionId nSessionId, const std::string& strTarget)
{
  PrintEvent("GIPSSipVoice_refer", m_Engine.GIPSSipVoice_refer(nSessionId, strTarget.c_str()) ? 1 : 0, nSessionId);
}

void CCallDriver::OnRefer(SessionId nSessionId, const std::string& strReferTo)
{
  // A later refer for the same session replaces the stored target.
  m_referTo[nSessionId] = strReferTo;
}

void CCallDriver::AcceptRefer(SessionId nSessionId)
{
  m_Engine.GIPSSipVoice_acceptRefer(nSessionId);
  PrintEvent("GIPSSipVoice_acceptRefer", nSessionId);
  auto it = m_referTo.find(nSessionId);
  if (it == m_referTo.end()) return;
  // The target is copied and its entry erased before Call, so the entry is gone whatever Call
  // does.
  std::string strTarget = it->second;
  m_referTo.erase(it);
  Call(strTarget);
}

void CCallDriver::OnSentHoldComplete(SessionId nSessionId, bool bHold)
{
  auto it = m_calls.find(nSessionId);
  if (it == m_calls.end()) return;
  GIPSChannel channel{it->second, -1};
  if (bHold)
    Check("GIPSVE_StopSend", m_Engine.GIPSSipVoice_StopSend(channel));
  else
    Check("GIPSVE_StartSend", m_Engine.GIPSSipVoice_StartSend(channel));
}

void CCallDriver::Dtmf(SessionId nSessionId, const std::string& strDigits)
{
  static const std::string kDigits = "0123456789*#ABCD";
  auto it = m_calls.find(nSessionId);
  GIPSChannel channel{
      it != m_calls.end() ? it->second : m_Engine.GIPSSipVoice_GetGIPSChannel(nSessionId).m_nVoiceChannel, -1};
  for (char c : strDigits) {
    // Lower-case a to d become upper case, and the event number is the index in kDigits: '0' is 0,
    // '*' is 10, '#' is 11 and 'D' is 15.
    size_t nEvent = kDigits.find(static_cast<char>(c >= 'a' && c <= 'd' ? c - 'a' + 'A' : c));
    if (nEvent == std::string::npos) {
      // An unknown character is reported and skipped, and the remaining digits are still sent.
      PrintEvent("ERROR", "dtmf", "digit", std::string(1, c));
      continue;
    }
    int nResult = m_Engine.GIPSSipVoice_SendDTMF(channel, static_cast<int>(nEvent), 0);
    PrintEvent("GIPSSipVoice_SendDTMF", nResult, nSessionId, static_cast<int>(nEvent));
  }
}
