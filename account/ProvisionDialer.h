// One provisioning exchange: asks the web service for the account's configuration and
// applies the reply to the settings of the current run (never to the registry).
#pragma once

#include <cstdint>
#include <string>

#include "account/ServiceCall.h"

class ProvisionDialer : public account::CProvisionReply {
 public:
  // Performs the whole exchange with the service at strServiceAddress ("Provision URL"; empty:
  // the built-in address). The outcome is in the three flags and g_nProvisionError.
  explicit ProvisionDialer(const std::string& strServiceAddress);
  ProvisionDialer(const ProvisionDialer&) = delete;
  ProvisionDialer& operator=(const ProvisionDialer&) = delete;

  // Reads every settings tag of the reply into its process-wide value.
  void ReadSettings();

  bool GetTagBool(const char* pszTag, bool& bValue) const;
  bool GetTagShort(const char* pszTag, uint16_t& nValue) const;

  bool m_bValid = false;        // account-status 2 or 3
  bool m_bActive = false;       // account-status 3
  bool m_bSipRegister = false;  // "sip-register" (read with account-status 3 only)

 private:
  void Exchange(const std::string& strServiceAddress);
};

// Deletes every "&" between the first "<caller-id>" and the first "</caller-id>" (the service
// sends the caller ID unescaped); nothing else changes.
void RemoveCallerIdAmpersands(std::string& strReply);
