// The account's registration with the registrar over one nua handle: REGISTER with digest answers,
// the library's refreshes, and the removal of the binding. Reports to GipsRegistrationHandler.
#pragma once

#include "sipengine/SipAuth.h"
#include "sipengine/SipUsage.h"

#include <functional>
#include <memory>

class SipVoiceEngine;

class CClientRegistration : public CSipUsage, public std::enable_shared_from_this<CClientRegistration> {
 public:
  explicit CClientRegistration(SipVoiceEngine& engine);

  // Sends the first REGISTER (stack thread).
  bool Register();
  // Ends the registration: an unREGISTER of the own binding; the usage finishes with its answer.
  void End();
  // Removes the own binding (REGISTER with expiry 0); with bStopWhenDone the usage then finishes.
  void RemoveMyBindings(bool bStopWhenDone);
  bool IsEnding() const { return m_bEnding; }
  // Sent, and no final answer to its first REGISTER yet.
  bool AwaitsFirstAnswer() const { return Handle() && !m_bAnswered && !IsDone(); }
  // Runs fn once the usage has finished (its removal answered or failed).
  void AfterEnd(std::function<void()> fn) { m_fnAfterEnd = std::move(fn); }

  void OnEvent(const CNuaEvent& ev) override;

 private:
  // The registration interval the registrar granted, in seconds.
  unsigned GrantedSeconds(const CNuaEvent& ev) const;
  void OnFinalResponse(const CNuaEvent& ev, bool bRemoving);

  SipVoiceEngine& m_Engine;
  CSipChallenges m_Challenges;
  bool m_bEnding = false;
  bool m_bAnswered = false;
  bool m_bCountedEnding = false;
  std::function<void()> m_fnAfterEnd;
};
