// Reading the service's reply documents tag by tag: the readers every query object offers
// (GetNodeText, GetTagString, GetTagInt, ...) are built on these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/xml/XmlDocument.h"

namespace account {

inline constexpr const char* kProvisionXPathPrefix = "//ZIZivezuProvision/";
inline constexpr const char* kAnnouncementsXPathPrefix = "//KXAnnouncements/";

// Longest reply document that is loaded.
inline constexpr std::size_t kMaxReplyBytes = platform::xml::kDefaultMaxDocumentBytes;

// Loads a reply; on failure traces "Unable to load XML document into the parser" and why.
std::unique_ptr<platform::xml::Document> LoadReply(const std::string& strReply);

// The text of the first node the XPath selects; traces "Unable to locate XML node" when none.
bool XmlGetNodeText(const platform::xml::Document* pDoc, const std::string& strXPath, std::string& strText);
// XPath = prefix + tag; a missing tag traces "Unable to get tag value for <tag>" and leaves strText.
bool XmlGetTagString(const platform::xml::Document* pDoc, const char* pszPrefix, const char* pszTag,
                     std::string& strText);
bool XmlGetTagInt(const platform::xml::Document* pDoc, const char* pszPrefix, const char* pszTag, int& nValue);

// Decimal conversion of a tag's text: leading white space, an optional sign, the digits up to
// the first non-digit; 0 without digits. Values beyond int saturate.
int ParseTagInt(const std::string& strText);
// Flags of the provisioning reply: "no" in any letter case and "0" are off, any other text on.
bool ParseProvisionFlag(const std::string& strText);

// The reply with the content of its secret elements (test-password, encryption-key) masked, for
// traces: in any letter case, with any prefix, attributes or blanks in the tag, with nested elements
// and sections; an element that is never closed is masked to the end.
std::string MaskReplySecrets(const std::string& strReply);

}  // namespace account
