// The instant-messaging component: one signed-in account on an XMPP server, its contacts,
// presence, messages, directory search and public-network gateways.
// Results are ints: 0 or more for success, negative for failure. Events arrive in order from an
// idle callback of the GLib main loop, never from inside the protocol library: a handler may run
// a nested loop, and the events that come meanwhile wait until it returns. Events still queued
// when the client is deleted are dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::im {

using TimePoint = std::chrono::system_clock::time_point;

// Presence codes.
enum : int {
  IM_STATUS_OFFLINE = 0,
  IM_STATUS_ONLINE = 1,
  IM_STATUS_NOT_AVAILABLE = 5,
  IM_STATUS_BUSY = 9,
  IM_STATUS_INVISIBLE = 13,
};

// Network types.
enum : int {
  IM_NETWORK_OWN = 1,
  IM_NETWORK_MSN = 2,
  IM_NETWORK_AOL = 3,
  IM_NETWORK_YAHOO = 4,
};

// Failure results.
enum : int {
  IM_E_FAIL = -1,
  IM_E_INVALIDARG = -2,
  IM_E_NOTCONNECTED = -3,
  IM_E_GONE = -4,
};

class IIMContact {
 public:
  virtual ~IIMContact() = default;
  // The bare address that identifies the contact.
  virtual int get_Username(std::string& strUser) const = 0;
  virtual int GetDisplayName(std::string& strName) const = 0;
  virtual int GetLastName(std::string& strName) const = 0;
  virtual int GetEmail(std::string& strEmail) const = 0;
  virtual int GetNetworkType() const = 0;
  virtual int GetOnlineStatus() const = 0;
  virtual int SendMessage(const std::string& strText) = 0;
  virtual int SendFile(const std::string& strPath) = 0;
  // 0 when the contact was put on the account's contact list in that group.
  virtual int AddToGroup(const std::string& strGroup) = 0;
  virtual int Remove(const std::string& strGroup) = 0;
};

using IMContactPtr = std::shared_ptr<IIMContact>;

class IIMContactCollection {
 public:
  virtual ~IIMContactCollection() = default;
  virtual std::vector<IMContactPtr> GetEnum() const = 0;
};

class IIMPublicNetworks {
 public:
  virtual ~IIMPublicNetworks() = default;
  // Fills both texts when an account is known for the network; 0 then, else negative.
  virtual int GetAccount(int nType, std::string& strEmail, std::string& strPassword) const = 0;
  virtual int SetAccount(int nType, const std::string& strEmail, const std::string& strPassword) = 0;
};

// Every handler has an empty default, so a sink overrides what it needs.
class IIMClientEvents {
 public:
  virtual ~IIMClientEvents() = default;
  virtual void Connected() {}
  virtual void ConnectionFailed(int nReason, const std::string& strDescription) {}
  virtual void MessageReceived(const IMContactPtr& pContact, const std::string& strText, bool bOffline, TimePoint tWhen)
  {
  }
  virtual void DataReceived(const IMContactPtr& pContact, const std::string& strName, std::int64_t nSize,
                            bool bAccepted, TimePoint tWhen)
  {
  }
  virtual void PublicNetworkContactListCompleted(int nType) {}
  virtual void ContactReceivedToGroup(const IMContactPtr& pContact, const std::string& strGroup) {}
  virtual void StatusChanged(const IMContactPtr& pContact) {}
  virtual void GroupReceived(const std::string& strGroup) {}
  virtual void ContactListCompleted() {}
  virtual void SearchCompleted() {}
  virtual void IsTypingReceived(const IMContactPtr& pContact, bool bTyping) {}
  virtual void ConnectionLost(int nReason) {}
  virtual void PublicNetworkConnected(int nType) {}
  virtual void PublicNetworkLostConnection(int nType, int nReason) {}
};

class IIMClient {
 public:
  virtual ~IIMClient() = default;
  // "a.b.c.d" or "a.b.c.d:port" (a host name is taken too); the port defaults to 5222.
  virtual int SetServerAddress(const std::string& strAddress) = 0;
  // Starts signing in; Connected or ConnectionFailed follows. A user name without "@" is taken
  // on the server's host.
  virtual int Login(const std::string& strUser, const std::string& strPassword) = 0;
  virtual int GetStatus(int nNetwork = IM_NETWORK_OWN) const = 0;
  virtual int SetStatus(int nStatus, int nNetwork = IM_NETWORK_OWN) = 0;
  // Asks the server's directory; SearchCompleted follows.
  virtual int Search(const std::string& strUser, const std::string& strFirstName, const std::string& strLastName,
                     const std::string& strEmail, int nSearchNo) = 0;
  virtual std::shared_ptr<IIMContactCollection> GetSearchResults() const = 0;
  virtual IIMPublicNetworks* GetPublicNetworks() = 0;
  // Negative when the server is known to have no gateway to the network.
  virtual int ConnectPublicNetwork(int nType) = 0;
  // A cookie above 0 for Unadvise; the sink is not owned and must outlive its advice.
  virtual int Advise(IIMClientEvents* pSink) = 0;
  virtual int Unadvise(int nCookie) = 0;
};

// The libpurple client; null when the library cannot start.
std::unique_ptr<IIMClient> CreateIMClient();

}  // namespace platform::im
