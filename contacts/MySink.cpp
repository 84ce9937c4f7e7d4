/*
 * Forwards the IM component's events to the contact list reached through g_pIMHost. Each event is
 * dropped when no list exists. Several events also show a stop box through IMShowBox, which uses
 * one shared flag to keep at most one such box open. SearchCompleted copies the client's results
 * into the list before its box.
 */
#include "contacts/MySink.h"

#include "contacts/IMAppDlg.h"
#include "contacts/IMHost.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

// While this is null, List returns null and each sink method below returns without acting.
IIMHost* g_pIMHost = nullptr;

namespace {

// True only while a sink box's modal run is in progress.
bool g_bSinkBoxOpen = false;

CIMAppDlg* List()
{
  return g_pIMHost ? g_pIMHost->GetIMAppDlg() : nullptr;
}

}  // namespace

void IMShowBox(const std::string& strText, bool bSinkBox)
{
  // Non-sink boxes are always shown, even over an open sink box, and never touch the flag.
  if (bSinkBox && g_bSinkBoxOpen) {
    DialerTrace("CMySink box not shown while another is open: %s\r\n", strText);
    return;
  }
  CMsgBox box(List());
  box.m_nIcon = CMsgBox::IconStop;
  box.m_strText = strText;
  box.m_strOKText = LoadStringRes(172);
  box.m_bShowOK = true;
  // Set just around DoModal, so the flag clears as soon as the box closes.
  if (bSinkBox) g_bSinkBoxOpen = true;
  box.DoModal();
  if (bSinkBox) g_bSinkBoxOpen = false;
}

void CMySink::Connected()
{
  if (CIMAppDlg* p = List()) {
    p->RefreshOwnStatus();
    p->OnConnected();
  }
}

void CMySink::ConnectionFailed(int, const std::string& strDescription)
{
  if (!List()) return;
  DialerTrace("Description is %s\r\n", strDescription);
  IMShowBox("ConnectionFailed", true);
}

void CMySink::MessageReceived(const platform::im::IMContactPtr& pContact, const std::string& strText, bool bFlag,
                              platform::im::TimePoint tWhen)
{
  CIMAppDlg* p = List();
  if (!p) return;
  p->MessageReceived(pContact, strText, bFlag, tWhen);
  // The list receives the message first; the box then shows its raw text.
  IMShowBox(strText, true);
}

void CMySink::DataReceived(const platform::im::IMContactPtr&, const std::string&, std::int64_t, bool,
                           platform::im::TimePoint)
{
  if (!List()) return;
  IMShowBox("Data Received", true);
}

void CMySink::ContactReceivedToGroup(const platform::im::IMContactPtr& pContact, const std::string& strGroup)
{
  if (CIMAppDlg* p = List()) p->AddContactToGroup(pContact, strGroup);
}

void CMySink::StatusChanged(const platform::im::IMContactPtr& pContact)
{
  if (CIMAppDlg* p = List()) p->StatusChanged(pContact);
}

void CMySink::GroupReceived(const std::string& strGroup)
{
  DialerTrace("Group Name is %s\r\n", strGroup);
  if (CIMAppDlg* p = List()) p->AddGroup(strGroup);
}

void CMySink::SearchCompleted()
{
  CIMAppDlg* p = List();
  if (!p) return;
  // g_pIMHost is non-null here, because List returned a list through it.
  platform::im::IIMClient* pClient = g_pIMHost->GetIMClient();
  if (pClient) {
    auto pResults = pClient->GetSearchResults();
    if (pResults)
      for (const auto& pContact : pResults->GetEnum())
        if (pContact && List()) List()->AddSearchResult(pContact);
  }
  IMShowBox("SearchCompleted", true);
}

void CMySink::IsTypingReceived(const platform::im::IMContactPtr& pContact, bool bTyping)
{
  CIMAppDlg* p = List();
  if (!p) return;
  p->IsTypingReceived(pContact, bTyping);
  IMShowBox("IsTypingReceived", true);
}

void CMySink::ConnectionLost(int)
{
  if (CIMAppDlg* p = List()) p->OnSignedOut();
}

void CMySink::PublicNetworkLostConnection(int nType, int)
{
  if (CIMAppDlg* p = List()) p->OnPublicNetworkLost(nType);
}
