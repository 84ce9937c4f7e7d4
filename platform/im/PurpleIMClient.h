// The IM component over libpurple's XMPP protocol.
#pragma once

#include "platform/im/IMClient.h"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

typedef struct _PurpleAccount PurpleAccount;
typedef struct _PurpleConnection PurpleConnection;
typedef struct _PurpleBuddy PurpleBuddy;
typedef struct _xmlnode xmlnode;

namespace platform::im {

class PurpleCore;
class PurpleIMClient;

// A contact by its bare address; its presence is read from the account's buddy list.
class PurpleContact : public IIMContact {
 public:
  PurpleContact(std::weak_ptr<PurpleIMClient*> pClient, std::string strJid)
      : m_pClient(std::move(pClient)), m_strJid(std::move(strJid))
  {
  }

  int get_Username(std::string& strUser) const override;
  int GetDisplayName(std::string& strName) const override;
  int GetLastName(std::string& strName) const override;
  int GetEmail(std::string& strEmail) const override;
  int GetNetworkType() const override;
  int GetOnlineStatus() const override;
  int SendMessage(const std::string& strText) override;
  int SendFile(const std::string& strPath) override;
  int AddToGroup(const std::string& strGroup) override;
  int Remove(const std::string& strGroup) override;

  const std::string& Jid() const { return m_strJid; }
  // Directory data, from a search result.
  std::string m_strNick;
  std::string m_strFirst;
  std::string m_strLast;
  std::string m_strEmail;

 private:
  PurpleIMClient* Client() const;
  std::weak_ptr<PurpleIMClient*> m_pClient;
  std::string m_strJid;
};

class PurpleIMClient : public IIMClient, public IIMPublicNetworks {
 public:
  explicit PurpleIMClient(PurpleCore& core);
  ~PurpleIMClient() override;

  int SetServerAddress(const std::string& strAddress) override;
  int Login(const std::string& strUser, const std::string& strPassword) override;
  int GetStatus(int nNetwork) const override;
  int SetStatus(int nStatus, int nNetwork) override;
  int Search(const std::string& strUser, const std::string& strFirstName, const std::string& strLastName,
             const std::string& strEmail, int nSearchNo) override;
  std::shared_ptr<IIMContactCollection> GetSearchResults() const override;
  IIMPublicNetworks* GetPublicNetworks() override { return this; }
  int ConnectPublicNetwork(int nType) override;
  int Advise(IIMClientEvents* pSink) override;
  int Unadvise(int nCookie) override;

  // IIMPublicNetworks
  int GetAccount(int nType, std::string& strEmail, std::string& strPassword) const override;
  int SetAccount(int nType, const std::string& strEmail, const std::string& strPassword) override;

  // For contacts.
  PurpleAccount* Account() const { return m_pAccount; }
  PurpleConnection* Connection() const;
  int NetworkOf(const std::string& strJid) const;
  std::string GatewayHost(int nType) const;
  int Send(xmlnode* pNode);  // takes the node
  std::string NextId();

  // Signal handlers, routed by account.
  void OnSignedOn();
  void OnConnectionError(int nReason, const char* pszDescription);
  void OnBuddyChanged(PurpleBuddy* pBuddy);
  void OnBuddyAdded(PurpleBuddy* pBuddy);
  bool OnMessage(const char* pszType, const char* pszFrom, xmlnode* pMessage);
  bool OnIq(const char* pszType, const char* pszId, const char* pszFrom, xmlnode* pIq);
  bool OnPresence(const char* pszType, const char* pszFrom, xmlnode* pPresence);

  static PurpleIMClient* FromAccount(PurpleAccount* pAccount);

 private:
  using Event = std::function<void(IIMClientEvents&)>;
  // Events reach the sinks from an idle callback of the main loop, in order, never from inside
  // libpurple: a sink may run a nested loop, during which libpurple keeps reading.
  void Raise(Event fn);
  static int DispatchOne(void* pData);
  void StartKeepAlive();
  void StopKeepAlive();
  static int KeepAliveTick(void* pData);
  void DropAccount();
  std::shared_ptr<PurpleContact> ContactFor(const std::string& strJid);
  void ApplyInvisible(bool bInvisible);
  void ParseSearchResult(xmlnode* pQuery);
  void AskGatewayRegistrations();
  std::string GroupNameOf(PurpleBuddy* pBuddy) const;

  PurpleCore& m_core;
  std::shared_ptr<PurpleIMClient*> m_pSelf;
  std::string m_strHost;
  int m_nPort = 5222;
  std::string m_strDomain;
  PurpleAccount* m_pAccount = nullptr;
  bool m_bSignedOn = false;
  bool m_bLoginReported = false;
  int m_nStatus = IM_STATUS_OFFLINE;
  bool m_bInvisible = false;
  int m_nNextCookie = 1;
  int m_nNextId = 1;
  std::map<int, IIMClientEvents*> m_sinks;
  std::map<std::string, std::shared_ptr<PurpleContact>> m_contacts;
  std::vector<IMContactPtr> m_searchResults;
  std::string m_strSearchId;
  struct GatewayAccount {
    std::string strEmail;
    std::string strPassword;
  };
  std::map<int, GatewayAccount> m_gatewayAccounts;
  std::map<std::string, int> m_registerQueries;  // iq id -> network type
  std::set<int> m_gateways;                      // networks whose gateway answered
  std::set<int> m_noGateways;                    // networks the server has no gateway for
  std::map<std::string, int> m_listQueries;      // iq id -> network type, after the gateway's presence
  std::set<int> m_listedGateways;                // networks whose contact list was asked for
  std::deque<Event> m_events;
  unsigned m_nDispatch = 0;
  unsigned m_nKeepAlive = 0;
  std::string m_strPingId;  // the keep-alive's unanswered ping
};

}  // namespace platform::im
