// Digest answers: a challenge of any realm is answered with the account's one credential, once per
// realm and request; a second challenge for a realm already answered means the credential is wrong.
#pragma once

#include "sipengine/SipStack.h"

#include <set>
#include <string>

struct CSipCredential {
  std::string strUser;
  std::string strPassword;
  bool bValid = false;  // a password was given and the user name is not empty
};

class CSipChallenges {
 public:
  // Answers the 401 or 407 in ev with the credential; false when the request must fail instead.
  bool Answer(const CNuaEvent& ev, const CSipCredential& credential);
  // A final answer other than a challenge arrived: the next challenge is a new one.
  void Reset() { m_answered.clear(); }

 private:
  std::set<std::string> m_answered;  // "scheme realm" already answered for this request
};
