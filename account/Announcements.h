// The service's announcements: asks for the next one and shows it when the rules allow.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/xml/XmlDocument.h"

class Announcements {
 public:
  Announcements() = default;
  Announcements(const Announcements&) = delete;
  Announcements& operator=(const Announcements&) = delete;

  void SetLastShownID(int nId) { m_nLastShownId = nId; }
  // Asks for the next announcement (pszEvent "firstcall" after a call, null from the timer).
  void GetAnnouncements(const char* pszEvent = nullptr);
  void ShowAnnouncement(const char* pszEvent);

  // How the text is shown (the owner's modal message box).
  using ShowFunction = std::function<void(const std::string& strText)>;
  void SetShowFunction(ShowFunction pfnShow) { m_pfnShow = std::move(pfnShow); }
  // How the web call is waited for (the owner runs it off its user-interface thread); without
  // one it runs in place.
  using WaitFunction = std::function<void(const std::function<void()>& fnWork)>;
  void SetWaitFunction(WaitFunction pfnWait) { m_pfnWait = std::move(pfnWait); }

  bool GetNodeText(const std::string& strXPath, std::string& strText) const;
  bool GetTagString(const char* pszTag, std::string& strText) const;
  bool GetTagInt(const char* pszTag, int& nValue) const;
  bool GetTagBool(const char* pszTag, bool& bValue) const;

  std::unique_ptr<platform::xml::Document> m_pXmlDoc;
  int m_nAnnouncementId = 0;  // announcement-id of the last reply
  int m_nLastShownId = 0;     // the last announcement shown; sent as sID
  std::string m_strText;      // text of the last reply; empty when it had none
  bool m_bMore = false;       // more (kept, not used)
  std::string m_strUrl;       // url (kept, not used)

 private:
  ShowFunction m_pfnShow;
  WaitFunction m_pfnWait;
};
