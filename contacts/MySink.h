// CMySink: the IM component's event sink; turns its events into calls on the contact list.
#pragma once

#include <string>

#include "platform/im/IMClient.h"

class CMySink : public platform::im::IIMClientEvents {
 public:
  void Connected() override;
  void ConnectionFailed(int nReason, const std::string& strDescription) override;
  void MessageReceived(const platform::im::IMContactPtr& pContact, const std::string& strText, bool bFlag,
                       platform::im::TimePoint tWhen) override;
  void DataReceived(const platform::im::IMContactPtr& pContact, const std::string& strName, std::int64_t nSize,
                    bool bFlag, platform::im::TimePoint tWhen) override;
  void PublicNetworkContactListCompleted(int nType) override {}
  void ContactReceivedToGroup(const platform::im::IMContactPtr& pContact, const std::string& strGroup) override;
  void StatusChanged(const platform::im::IMContactPtr& pContact) override;
  void GroupReceived(const std::string& strGroup) override;
  void ContactListCompleted() override {}
  void SearchCompleted() override;
  void IsTypingReceived(const platform::im::IMContactPtr& pContact, bool bTyping) override;
  void ConnectionLost(int nReason) override;
  void PublicNetworkConnected(int nType) override {}
  void PublicNetworkLostConnection(int nType, int nReason) override;
};

// A message box of the IM windows (icon kind 4, OK text string 172). Sink boxes come one at a
// time: while one is open, a later one is only traced.
void IMShowBox(const std::string& strText, bool bSinkBox = false);
