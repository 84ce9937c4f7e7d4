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
  CCallDriver(GipsSipVoiceEngine& engine, GipsVoiceEngineLib* pVoiceEngine, std::string strLocalIp,
              int nFirstRtpPort);

  // Commands; each prints the engine operation's result.
  void Call(const std::string& strTarget);
  void Accept(SessionId nSessionId, int nRtpPort);
  void Reject(SessionId nSessionId, int nStatus);
  void Forward(SessionId nSessionId, const std::string& strTarget);
  void HangUp(SessionId nSessionId);
  void EarlyHangUp(SessionId nSessionId);

  // Reactions to events.
  void OnConnected(SessionId nSessionId);
  // The call ended; bFiled: the engine still has its record (the application removes it).
  void OnEnded(SessionId nSessionId, bool bFiled);

 private:
  // A new voice channel listening on nRtpPort (0: the next free one from the first port); -1 when
  // none could be set up.
  int OpenChannel(int& nRtpPort);
  void CloseChannel(int nVoiceChannel);
  void Check(const char* pszOperation, int nResult);

  GipsSipVoiceEngine& m_Engine;
  GipsVoiceEngineLib* m_pVoiceEngine;
  std::string m_strLocalIp;
  int m_nNextRtpPort;
  std::map<SessionId, int> m_calls;  // session id to voice channel
};
