/*
 * Asks the service for the next announcement, sending the run's account, scrambled password, event
 * and the last shown id, and keeps a readable reply document for the tag readers. ShowAnnouncement
 * then decides from the event and the ids whether the reply's text goes to the owner's show
 * function.
 */
#include "account/Announcements.h"

#include <cstring>

#include "account/ServiceCall.h"
#include "account/XmlReply.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

void Announcements::GetAnnouncements(const char* pszEvent)
{
  // what the call sends is taken here; only the call itself waits for the service
  const std::string strUrl = g_strProvisionURL, strAccount = g_strUserAccount;
  const std::string strPassword = account::ScrambledPassword(), strEvent = pszEvent ? pszEvent : "";
  const std::string strLastShownId = std::to_string(m_nLastShownId);
  std::unique_ptr<platform::xml::Document> pDoc = account::AskService(
      "GetAnnouncements()", strUrl,
      [&](auto& proxy, std::string* pReply) {
        return proxy.GetAnnouncements(strAccount, strPassword, strEvent, strLastShownId, pReply);
      },
      m_pfnWait);
  if (!pDoc) {
    return;  // a failed call or an unreadable reply shows nothing
  }
  m_pXmlDoc = std::move(pDoc);
  // Missing id, url or more tags keep the values of an earlier reply; only the text is cleared.
  GetTagInt("announcement-id", m_nAnnouncementId);
  if (!GetTagString("text", m_strText)) m_strText.clear();  // no text of an older reply is shown again
  GetTagString("url", m_strUrl);
  GetTagBool("more", m_bMore);
  ShowAnnouncement(pszEvent);
}

void Announcements::ShowAnnouncement(const char* pszEvent)
{
  // A firstcall event always counts one more shown, e.g. 0 to 1, whatever the reply's id.
  // Otherwise a reply shows only when something was shown before and its id is newer: last 3 and
  // id 5 gives 5, while last 0 shows nothing.
  if (pszEvent && std::strcmp(pszEvent, "firstcall") == 0) {
    m_nLastShownId += 1;
  } else if (m_nLastShownId > 0 && m_nLastShownId < m_nAnnouncementId) {
    DialerTrace("Announcement ID = %d, Last Announcement ID = %d\r\n", m_nAnnouncementId, m_nLastShownId);
    m_nLastShownId = m_nAnnouncementId;
  } else {
    return;
  }
  // a reply without a text (the service has no announcement) opens no box
  if (m_pfnShow && m_strText.find_first_not_of(" \t\r\n") != std::string::npos) {
    m_pfnShow(m_strText);
  }
}

bool Announcements::GetNodeText(const std::string& strXPath, std::string& strText) const
{
  return account::XmlGetNodeText(m_pXmlDoc.get(), strXPath, strText);
}

bool Announcements::GetTagString(const char* pszTag, std::string& strText) const
{
  if (!account::XmlGetTagString(m_pXmlDoc.get(), account::kAnnouncementsXPathPrefix, pszTag, strText)) {
    DialerTrace("Unable to get tag value\r\n");
    return false;
  }
  return true;
}

bool Announcements::GetTagInt(const char* pszTag, int& nValue) const
{
  std::string strText;
  if (!GetTagString(pszTag, strText)) {
    return false;
  }
  nValue = account::ParseTagInt(strText);
  return true;
}

bool Announcements::GetTagBool(const char* pszTag, bool& bValue) const
{
  int n = 0;
  if (!GetTagInt(pszTag, n)) {
    return false;
  }
  // Any nonzero number reads as true.
  bValue = n != 0;
  return true;
}
