// A scripted IM component for tests: contacts the test makes, every event raised on demand,
// every call recorded, and failures set per operation.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/im/IMClient.h"

namespace platform::im {

// A contact whose data and per-operation results are public fields a test sets, and whose sends
// and group changes are recorded for the test to read.
class FakeIMContact : public IIMContact {
 public:
  explicit FakeIMContact(std::string strUser, std::string strDisplay = {}, int nStatus = IM_STATUS_ONLINE,
                         int nNetwork = IM_NETWORK_OWN)
      : m_strUser(std::move(strUser)),
        m_strDisplay(strDisplay.empty() ? m_strUser : std::move(strDisplay)),
        m_nStatus(nStatus),
        m_nNetwork(nNetwork)
  {
  }
  int get_Username(std::string& s) const override
  {
    // A failure result is returned without touching the output string.
    if (m_nUserResult < 0) return m_nUserResult;
    s = m_strUser;
    return 0;
  }
  int GetDisplayName(std::string& s) const override
  {
    if (m_nDisplayResult < 0) return m_nDisplayResult;
    s = m_strDisplay;
    return 0;
  }
  int GetLastName(std::string& s) const override
  {
    s = m_strLast;
    return 0;
  }
  int GetEmail(std::string& s) const override
  {
    s = m_strEmail;
    return 0;
  }
  int GetNetworkType() const override { return m_nNetwork; }
  int GetOnlineStatus() const override { return m_nStatus; }
  int SendMessage(const std::string& strText) override
  {
    // SendMessage and SendFile both record their argument and return the same m_nSendResult.
    m_sent.push_back(strText);
    return m_nSendResult;
  }
  int SendFile(const std::string& strPath) override
  {
    m_files.push_back(strPath);
    return m_nSendResult;
  }
  int AddToGroup(const std::string& strGroup) override
  {
    m_addedTo.push_back(strGroup);
    return m_nAddResult;
  }
  int Remove(const std::string& strGroup) override
  {
    // Remove records the group and always returns 0; no field sets its result.
    m_removedFrom.push_back(strGroup);
    return 0;
  }

  std::string m_strUser;
  std::string m_strDisplay;
  std::string m_strLast;
  std::string m_strEmail;
  int m_nStatus;
  int m_nNetwork;
  int m_nUserResult = 0;     // negative: get_Username fails
  int m_nDisplayResult = 0;  // negative: GetDisplayName fails
  int m_nSendResult = 0;
  int m_nAddResult = 0;
  std::vector<std::string> m_sent;
  std::vector<std::string> m_files;
  std::vector<std::string> m_addedTo;
  std::vector<std::string> m_removedFrom;
};

// One object serves as both the client and its public-networks interface, so GetPublicNetworks
// returns this. Calls that go through Record are logged in m_calls in order and return the result
// set in m_results, or 0.
class FakeIMClient : public IIMClient, public IIMPublicNetworks {
 public:
  struct Call {
    std::string strName;
    std::vector<std::string> args;
    bool operator==(const Call&) const = default;
  };

  int SetServerAddress(const std::string& s) override { return Record("SetServerAddress", {s}); }
  int Login(const std::string& u, const std::string& p) override { return Record("Login", {u, p}); }
  // The network argument is ignored; a single m_nStatus serves every network.
  int GetStatus(int nNetwork) const override { return m_nStatus; }
  int SetStatus(int nStatus, int nNetwork) override
  {
    int n = Record("SetStatus", {std::to_string(nStatus), std::to_string(nNetwork)});
    // The status changes only when the configured result is not negative; for example,
    // m_results["SetStatus"] = IM_E_FAIL leaves m_nStatus as it was.
    if (n >= 0) m_nStatus = nStatus;
    return n;
  }
  int Search(const std::string& u, const std::string& f, const std::string& l, const std::string& e, int n) override
  {
    return Record("Search", {u, f, l, e, std::to_string(n)});
  }
  std::shared_ptr<IIMContactCollection> GetSearchResults() const override
  {
    struct Collection : IIMContactCollection {
      std::vector<IMContactPtr> items;
      std::vector<IMContactPtr> GetEnum() const override { return items; }
    };
    // Each call copies m_searchResults into a new collection, so later changes to the field do not
    // reach collections already handed out.
    auto p = std::make_shared<Collection>();
    p->items = m_searchResults;
    return p;
  }
  IIMPublicNetworks* GetPublicNetworks() override
  {
    ++m_nPublicNetworksFetched;
    return this;
  }
  int ConnectPublicNetwork(int nType) override { return Record("ConnectPublicNetwork", {std::to_string(nType)}); }
  int Advise(IIMClientEvents* p) override
  {
    // Cookies start at 1 and only grow, so a removed cookie is never handed out again. Advise is
    // not recorded, and one sink advised twice gets two cookies and each event twice.
    m_sinks[m_nNextCookie] = p;
    return m_nNextCookie++;
  }
  // An unknown or already removed cookie gives IM_E_INVALIDARG.
  int Unadvise(int n) override { return m_sinks.erase(n) ? 0 : IM_E_INVALIDARG; }

  int GetAccount(int nType, std::string& e, std::string& p) const override
  {
    // Reads m_accounts without recording; SetAccount records its call but does not store into
    // m_accounts.
    auto it = m_accounts.find(nType);
    if (it == m_accounts.end()) return IM_E_FAIL;
    e = it->second.first;
    p = it->second.second;
    return 0;
  }
  int SetAccount(int nType, const std::string& e, const std::string& p) override
  {
    return Record("SetAccount", {std::to_string(nType), e, p});
  }

  // Raises an event at every advised sink.
  template <typename F>
  void Raise(F fn)
  {
    // Iterates a copy so a handler may call Advise or Unadvise. The count check skips a sink an
    // earlier handler removed, and sinks added during the raise are not reached. Sinks run in
    // ascending cookie order.
    auto sinks = m_sinks;
    for (auto& [n, p] : sinks)
      if (m_sinks.count(n)) fn(*p);
  }
  size_t SinkCount() const { return m_sinks.size(); }
  int CallCount(const std::string& strName) const
  {
    int n = 0;
    for (const auto& c : m_calls) n += c.strName == strName;
    return n;
  }

  std::vector<Call> m_calls;
  std::map<std::string, int> m_results;  // operation name -> the result it gives
  int m_nStatus = IM_STATUS_OFFLINE;
  int m_nPublicNetworksFetched = 0;
  std::vector<IMContactPtr> m_searchResults;
  std::map<int, std::pair<std::string, std::string>> m_accounts;

 private:
  int Record(const std::string& strName, std::vector<std::string> args)
  {
    // An operation with no entry in m_results succeeds with 0.
    m_calls.push_back({strName, std::move(args)});
    auto it = m_results.find(strName);
    return it == m_results.end() ? 0 : it->second;
  }
  std::map<int, IIMClientEvents*> m_sinks;
  int m_nNextCookie = 1;
};

}  // namespace platform::im
