// sipdrive's calls, driven the way the application drives them: a voice channel per call with its
// receive port, listen and playout before the call is placed or answered, sending once the call is
// connected, and the channel torn down when the call ends. Runs on sipdrive's command thread.
#pragma once

#include "sipengine/GipsSipVoiceEngine.h"

#include <map>
#include <string>

class GipsVoiceEngineLib;

class CCallDriver {
 public:
  // strMediaIp: the address the own offers carry (the public one when known, else the local one).
  CCallDriver(GipsSipVoiceEngine& engine, GipsVoiceEngineLib* pVoiceEngine, std::string strLocalIp,
              std::string strMediaIp, int nFirstRtpPort);

  // Commands; each prints the engine operation's result.
  void Call(const std::string& strTarget);
  void Accept(SessionId nSessionId, int nRtpPort);
  void Reject(SessionId nSessionId, int nStatus);
  void Forward(SessionId nSessionId, const std::string& strTarget);
  void HangUp(SessionId nSessionId);
  void EarlyHangUp(SessionId nSessionId);
  void Hold(SessionId nSessionId, bool bHold);
  void Refer(SessionId nSessionId, const std::string& strTarget);
  // Sends the digits (0-9, *, #, A-D) as telephone events, one after the other.
  void Dtmf(SessionId nSessionId, const std::string& strDigits);
  // Accepts the call's last REFER and calls its target, as the application does.
  void AcceptRefer(SessionId nSessionId);

  // Reactions to events.
  void OnConnected(SessionId nSessionId);
  // The call ended; bFiled: the engine still has its record (the application removes it).
  void OnEnded(SessionId nSessionId, bool bFiled);
  void OnRefer(SessionId nSessionId, const std::string& strReferTo);
  // The own hold was answered: the call sends nothing while it is held, and sends again after.
  void OnSentHoldComplete(SessionId nSessionId, bool bHold);

 private:
  // A new voice channel listening on nRtpPort (0: the next free one from the first port); -1 when
  // none could be set up.
  int OpenChannel(int& nRtpPort);
  void CloseChannel(int nVoiceChannel);
  void Check(const char* pszOperation, int nResult);

  GipsSipVoiceEngine& m_Engine;
  GipsVoiceEngineLib* m_pVoiceEngine;
  std::string m_strLocalIp;
  std::string m_strMediaIp;
  int m_nNextRtpPort;
  std::map<SessionId, int> m_calls;            // session id to voice channel
  std::map<SessionId, std::string> m_referTo;  // the Refer-To of each call's last REFER
};
