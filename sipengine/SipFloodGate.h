// OPTIONS, MESSAGEs, NOTIFYs and INVITEs that arrive outside any dialog over UDP each keep a server
// transaction of the library (about 8 KB) for 32 s, however they are answered. A source that goes on
// sending after its answers say 503, or a flood too fast to answer, is stopped here, before the
// library makes a transaction: such a request is dropped unanswered and costs nothing past its
// parsing. An INVITE turned away is answered 486 without a transaction instead, so that a proxy
// stops retransmitting it into the gate. Internal to sipengine/.
#pragma once

#include <sofia-sip/msg_types.h>
#include <sofia-sip/nua.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "sipengine/SourceWindow.h"

class CFloodGate {
 public:
  // Within the last transaction lifetime (32 s): requests let through from one source (address and
  // port) at most, and from all sources together; each source's first few pass even when all
  // sources together are past theirs (while no more than kMaxFreshSources sources are counted), so a
  // newcomer is answered while a flood lasts and right after it. The engine's own limits (1000 in
  // all, 200 from one source, answered 503 past them) lie well within these.
  static constexpr size_t kMaxPerSource = 400;
  static constexpr size_t kMaxTotal = 4000;
  static constexpr size_t kFreshPerSource = 4;
  static constexpr size_t kMaxFreshSources = 1024;

  // INVITEs are counted apart, against lower limits: each one let through may ring and costs the
  // program a call set up and ended, and its transaction repeats the final answer until it is
  // acknowledged. A phone gets a few a minute; a few hundred callers who give up at once still pass,
  // and a proxy's next calls ring through a flood from elsewhere.
  static constexpr size_t kMaxInvitesPerSource = 400;
  static constexpr size_t kMaxInvites = 500;
  static constexpr size_t kFreshInvitesPerSource = 4;
  static constexpr size_t kMaxFreshInviteSources = 128;

  // Counts a request from the source and says whether it may reach the library.
  bool Pass(const std::string& strSource, std::chrono::steady_clock::time_point tNow);
  // The same for an INVITE.
  bool PassInvite(const std::string& strSource, std::chrono::steady_clock::time_point tNow);
  // Requests and INVITEs turned away since the gate was made.
  size_t Dropped() const { return m_nDropped; }

  // The socket the stack receives on, over which answers without a transaction go, and the user
  // agent whose dialogs a request is looked up in (stack thread; -1 and nullptr for none).
  void SetStack(int nSocket, nua_t* pNua)
  {
    m_nSocket = nSocket;
    m_pNua = pNua;
  }
  int Socket() const { return m_nSocket; }
  // Whether the user agent has a dialog or a call being set up with this Call-ID.
  bool HasCall(const char* pszCallId) const;

 private:
  struct CLimits {
    size_t nMaxPerSource;
    size_t nMaxTotal;
    size_t nFreshPerSource;
    size_t nMaxFreshSources;
  };
  bool Pass(CSourceWindow& passed, const CLimits& limits, const std::string& strSource,
            std::chrono::steady_clock::time_point tNow);

  CSourceWindow m_passed;
  CSourceWindow m_invites;
  size_t m_nDropped = 0;
  int m_nSocket = -1;
  nua_t* m_pNua = nullptr;
};

// The SIP message class the stack parses incoming messages with: the library's own, with every
// OPTIONS, MESSAGE, NOTIFY and INVITE that arrives over UDP outside a dialog (no To tag) put to the
// gate of the thread that parses it. A request the gate turns away is marked broken and left without
// its Via, which the library drops unanswered; an INVITE among them that belongs to no call is first
// answered 486 with Retry-After, without a transaction, and the ACK of that answer is dropped too.
// An INFO or UPDATE for a dialog that does not exist is answered 481 the same way (the library
// would refuse it as a method it does not allow).
msg_mclass_t const* FloodGateMessageClass();
// The gate of the calling thread (the stack thread); nullptr for none.
void SetThreadFloodGate(CFloodGate* pGate);
