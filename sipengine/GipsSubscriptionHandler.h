// Presence subscriptions: the user's own to buddies (client side) and those of others to the user
// (server side, accepted for buddies only), with the buddy list. The maps and the list are guarded
// by one read/write lock; events are raised after it is released. Usages live on the stack thread;
// the buddy list is also changed from the caller's thread.
#pragma once

#include "sipengine/SipAuth.h"
#include "sipengine/SipUsage.h"

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

class GipsSubscriptionHandler;
class SipVoiceEngine;

// One SUBSCRIBE dialog of the user to a buddy's presence.
class CClientSubscription : public CSipUsage, public std::enable_shared_from_this<CClientSubscription> {
 public:
  CClientSubscription(SipVoiceEngine& engine, GipsSubscriptionHandler& handler, std::string strUri);
  const std::string& Aor() const { return m_strAor; }
  bool Subscribe();
  // Unsubscribes; the usage finishes when the library is done with it.
  void End();
  void OnEvent(const CNuaEvent& ev) override;

 private:
  SipVoiceEngine& m_Engine;
  GipsSubscriptionHandler& m_Handler;
  std::string m_strUri;
  std::string m_strAor;
  CSipChallenges m_Challenges;
  bool m_bFiled = false;
  bool m_bEnded = false;
};

// One subscription of another party to the user's presence.
class CServerSubscription : public CSipUsage {
 public:
  CServerSubscription(SipVoiceEngine& engine, GipsSubscriptionHandler& handler, std::string strAor);
  const std::string& Aor() const { return m_strAor; }
  // Takes over the handle of a new SUBSCRIBE and answers it (within its event).
  void OnNew(const CNuaEvent& ev, bool bAccept);
  // Ends the subscription with a final NOTIFY without a body.
  void End();
  void OnEvent(const CNuaEvent& ev) override;

 private:
  void Notify(bool bTerminated);
  void Terminated();

  SipVoiceEngine& m_Engine;
  GipsSubscriptionHandler& m_Handler;
  std::string m_strAor;
  bool m_bTerminated = false;
};

class GipsSubscriptionHandler {
 public:
  GipsSubscriptionHandler(SipVoiceEngine& engine, bool bRoute);

  // The buddy list (any thread): an exact equal text is added once.
  void AddBuddy(const std::string& strAor);
  bool IsBuddy(const std::string& strAor);

  // Client side (stack thread).
  void onNewSubscription(const std::shared_ptr<CClientSubscription>& pSubscription);
  // An active NOTIFY: the buddy's state from its PIDF body.
  void onUpdateActive(CClientSubscription& subscription, const std::string& strAor, const std::string& strBody);
  // A PIDF document's basic status: 0 when every tuple says closed, otherwise (open, or no status
  // at all) 1.
  static int PidfBuddyState(const std::string& strBody);
  void onUpdatePending();
  // A NOTIFY in a subscription state of an extension (neither active, pending nor terminated).
  void onUpdateExtension();
  void onRequestRetry();
  void onTerminated(CClientSubscription& subscription, const std::string& strAor);

  // Server side (stack thread).
  void onNewSubscription(const CNuaEvent& ev);
  void onRefresh();
  void onTerminated(CServerSubscription& subscription);
  // A NOTIFY answered 481 or 408: the subscriber is gone.
  void onError(const std::string& strAor, const char* pszReason);
  // The subscription ran out without a refresh; the subscriber ended it (Expires: 0).
  void onExpired();
  void onExpiredByClient();

  // Ends every subscription (stack thread).
  void EndAll();

 private:
  SipVoiceEngine& m_Engine;
  std::shared_mutex m_lock;
  std::map<std::string, std::weak_ptr<CServerSubscription>> m_serverSubscriptions;
  std::map<std::string, std::weak_ptr<CClientSubscription>> m_clientSubscriptions;
  std::vector<std::string> m_buddies;
  bool m_bRoute;
};
