// The main window's instant-messaging connection: the IM component, its event sink, and the
// contact list that the page's "instant_messaging" element shows.
#include <cstdlib>

#include "contacts/IMAppDlg.h"
#include "contacts/IMHost.h"
#include "contacts/MySink.h"
#include "platform/im/IMClient.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/Trace.h"
#include "shell/ui/UiInit.h"

namespace {

// The system's fixed IM account.
const char* const IM_USER_NAME = "velorin";
const char* const IM_PASSWORD = "vlrim2046";
const char* const IM_SERVER_ADDRESS = "10.20.30.40";

}  // namespace

// What the main window holds for instant messaging; the host the IM windows and the sink reach.
class CHtmlDlgIM : public IIMHost {
 public:
  // Destruction runs Release, so the sink is unadvised and the global host pointer cleared.
  ~CHtmlDlgIM() override { Release(); }

  CIMAppDlg* GetIMAppDlg() override { return m_pList.get(); }
  platform::im::IIMClient* GetIMClient() override { return m_pClient.get(); }
  // Only the state text changes; the component and its sink stay connected.
  void SetIMInactive() override { m_strState = "iminactive"; }

  // Unadvises the sink and releases the component, then deletes the list.
  void Release()
  {
    // The sink is unadvised while the component still exists, before the component is released.
    if (m_pClient && m_nCookie > 0) m_pClient->Unadvise(m_nCookie);
    m_nCookie = 0;
    m_pClient.reset();
    m_pList.reset();
    // g_pIMHost is cleared only when it points at this object, so another registered host stays as
    // it is.
    if (g_pIMHost == this) g_pIMHost = nullptr;
  }

  std::unique_ptr<CIMAppDlg> m_pList;
  std::unique_ptr<platform::im::IIMClient> m_pClient;
  CMySink m_sink;
  int m_nCookie = 0;
  std::string m_strState;
};

// Forwards the fixed account constants to the three-argument overload.
int CHtmlDlg::RegisterIMAccount()
{
  return RegisterIMAccount(IM_USER_NAME, IM_PASSWORD, IM_SERVER_ADDRESS);
}

// Creates the host and the contact list once, but a fresh component on every call, unadvising the
// old sink first. Returns 1 if the component cannot be made or advised. A negative result from the
// server address or login is returned unchanged. The state becomes "imactive" only on success.
int CHtmlDlg::RegisterIMAccount(const std::string& strUser, const std::string& strPassword,
                                const std::string& strServer)
{
  CFunctionTimeStamp stamp("RegisterIMAccount()");
  if (!m_pIM) m_pIM = std::make_shared<CHtmlDlgIM>();
  g_pIMHost = m_pIM.get();
  if (!m_pIM->m_pList) m_pIM->m_pList = std::make_unique<CIMAppDlg>(this);
  if (m_pIM->m_pClient && m_pIM->m_nCookie > 0) m_pIM->m_pClient->Unadvise(m_pIM->m_nCookie);
  m_pIM->m_nCookie = 0;
  m_pIM->m_pClient = platform::im::CreateIMClient();
  if (!m_pIM->m_pClient) {
    DialerTrace("Could not create IM Instance\r\n");
    return 1;
  }
  m_pIM->m_nCookie = m_pIM->m_pClient->Advise(&m_pIM->m_sink);
  if (m_pIM->m_nCookie <= 0) {
    DialerTrace("Could Not Advise Sink\r\n");
    return 1;
  }
  int nResult = m_pIM->m_pClient->SetServerAddress(strServer);
  if (nResult < 0) {
    DialerTrace("Failed to put the Server Address %s\r\n", strServer);
    return nResult;
  }
  nResult = m_pIM->m_pClient->Login(strUser, strPassword);
  if (nResult < 0) {
    DialerTrace("Connection to the IM Server failed 0x%0x\r\n", static_cast<unsigned>(nResult));
    return nResult;
  }
  m_pIM->m_strState = "imactive";
  return 0;
}

// The account text reads user:password@server, split at the first colon and the last '@'. For
// example, "a:p@x@h" gives user "a", password "p@x" and server "h". Nothing happens unless UI
// automation is allowed and the variable is set and non-empty.
void CHtmlDlg::RegisterTestIMAccount()
{
  const char* pszAccount = std::getenv("VELORIN_TEST_IM_ACCOUNT");
  if (!UiAutomationAllowed() || !pszAccount || !*pszAccount) return;
  const std::string strAccount = pszAccount;
  const size_t nAt = strAccount.rfind('@');
  const size_t nColon = strAccount.find(':');
  // A colon after the last '@', or a missing separator, makes the text unreadable and nothing is
  // registered.
  if (nAt == std::string::npos || nColon == std::string::npos || nColon > nAt) {
    DialerTrace("RegisterTestIMAccount() unreadable account\r\n");
    return;
  }
  const int nResult = RegisterIMAccount(strAccount.substr(0, nColon), strAccount.substr(nColon + 1, nAt - nColon - 1),
                                        strAccount.substr(nAt + 1));
  DialerTrace("RegisterTestIMAccount() %d\r\n", nResult);
}

HRESULT CHtmlDlg::OnButtonInstantMessaging(IHTMLElement*)
{
  DialerTrace("OnButtonInstantMessaging \r\n");
  // The contact list opens modally only when RegisterIMAccount has created it.
  if (m_pIM && m_pIM->m_pList) m_pIM->m_pList->DoModal();
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonConnectIM(IHTMLElement*)
{
  DialerTrace("OnButtonConnectIM \r\n");
  // Releases the connection only when the state is not "imactive"; an active connection is left as
  // it is.
  if (m_pIM && m_pIM->m_strState != "imactive") m_pIM->Release();
  return S_OK;
}

void CHtmlDlg::SetIMInactive()
{
  if (m_pIM) m_pIM->SetIMInactive();
}
