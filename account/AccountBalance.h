// The account balance query: fills g_nAccountStatus and g_strBalance.
#pragma once

#include <memory>
#include <string>

#include "platform/xml/XmlDocument.h"

class AccountBalance {
 public:
  // Queries the balance at the service address (empty: the default address). A failure
  // leaves g_strBalance empty.
  explicit AccountBalance(const std::string& strServiceAddress);

  bool GetNodeText(const std::string& strXPath, std::string& strText) const;
  bool GetTagString(const char* pszTag, std::string& strText) const;
  bool GetTagInt(const char* pszTag, int& nValue) const;

  std::unique_ptr<platform::xml::Document> m_pXmlDoc;
};
