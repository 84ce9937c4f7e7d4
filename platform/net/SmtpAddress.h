// One mail address with an optional friendly name, as the SMTP client takes it.
#pragma once

#include <string>
#include <utility>

class CKRVSMTPAddress {
 public:
  CKRVSMTPAddress() = default;
  explicit CKRVSMTPAddress(std::string strEmailAddress) : m_sEmailAddress(std::move(strEmailAddress)) {}
  CKRVSMTPAddress(std::string strFriendlyName, std::string strEmailAddress)
      : m_sFriendlyName(std::move(strFriendlyName)), m_sEmailAddress(std::move(strEmailAddress))
  {
  }

  bool operator==(const CKRVSMTPAddress&) const = default;

  std::string m_sFriendlyName;  // may be empty
  std::string m_sEmailAddress;
};
