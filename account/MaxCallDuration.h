// The allowed call length to g_strNumberToCheck.
#pragma once

#include <memory>
#include <string>

#include "platform/xml/XmlDocument.h"

class MaxCallDuration {
 public:
  explicit MaxCallDuration(const std::string& strServiceAddress);

  bool GetNodeText(const std::string& strXPath, std::string& strText) const;
  bool GetTagString(const char* pszTag, std::string& strText) const;
  bool GetTagInt(const char* pszTag, int& nValue) const;

  bool m_bOK = false;            // the service answered with account-status 3
  std::string m_strMaxDuration;  // the allowed call length (the reply's account-balance)
  std::unique_ptr<platform::xml::Document> m_pXmlDoc;
};
