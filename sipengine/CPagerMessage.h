// The pager session of the engine's instant messages to one target: MESSAGE requests with a
// text/plain body over one nua handle, one at a time (later ones wait for the answer to the
// previous one). Lives on the stack thread.
#pragma once

#include "sipengine/SipAuth.h"
#include "sipengine/SipUsage.h"

#include <deque>
#include <string>

class SipVoiceEngine;

class CPagerMessage : public CSipUsage {
 public:
  CPagerMessage(SipVoiceEngine& engine, std::string strTarget);

  const std::string& Target() const { return m_strTarget; }
  // Sends the text, or queues it while a message is unanswered; false when no handle can be made.
  bool Page(const std::string& strText);
  // Ends the session; queued messages are dropped.
  void End() { Finish(); }

  void OnEvent(const CNuaEvent& ev) override;

 private:
  void SendNext();

  SipVoiceEngine& m_Engine;
  std::string m_strTarget;
  std::deque<std::string> m_queue;  // the front one is on its way when m_bBusy
  bool m_bBusy = false;
  CSipChallenges m_Challenges;
};
