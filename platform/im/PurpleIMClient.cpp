/*
 * Implements the IM client interface over the shared libpurple core's XMPP protocol. Each client
 * owns at most one account at a time, and a process-wide map from account to client lets the
 * signal trampolines, connected once per process, route libpurple events and raw XMPP stanzas to
 * the owning client. Every notification to sinks goes through a queue that is drained one event
 * per main-loop turn. Contacts are cached per bare JID and hold a weak pointer back to the client,
 * so they return IM_E_GONE once the client is deleted. After sign-in the client probes subdomain
 * gateways on the server for the public networks and tracks their registration, presence and
 * contact lists.
 */
#include "platform/im/PurpleIMClient.h"

#include "platform/im/PurpleCore.h"

#include <libintl.h>
#include <purple.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace platform::im {

namespace {

// UI id under which Login enables, and the deferred drop step disables, each account.
const char* const UI_ID = "velorin";
const char* const NS_CHATSTATES = "http://jabber.org/protocol/chatstates";
const char* const NS_SI = "http://jabber.org/protocol/si";
const char* const NS_SI_FILE = "http://jabber.org/protocol/si/profile/file-transfer";
const char* const NS_SEARCH = "jabber:iq:search";
const char* const NS_REGISTER = "jabber:iq:register";
const char* const NS_PRIVACY = "jabber:iq:privacy";
// Name of the privacy list that ApplyInvisible stores on the server and then activates.
const char* const INVISIBLE_LIST = "invisible";

// A function-local static, so the map exists before first use. It maps each account to the client
// that currently owns it. Signals for an account missing from it are ignored by the trampolines.
std::map<PurpleAccount*, PurpleIMClient*>& Clients()
{
  static std::map<PurpleAccount*, PurpleIMClient*> clients;
  return clients;
}

// Accounts of deleted clients, signed off and deleted from the loop unless a new sign-in takes them.
std::set<PurpleAccount*>& Dropping()
{
  static std::set<PurpleAccount*> accounts;
  return accounts;
}

// Strips the resource: "a@b/res" becomes "a@b". A null input gives an empty string, and a JID
// without a slash is returned unchanged.
std::string Bare(const char* pszJid)
{
  if (!pszJid) return {};
  std::string str(pszJid);
  auto n = str.find('/');
  if (n != std::string::npos) str.resize(n);
  return str;
}

std::string DomainOf(const std::string& strJid)
{
  auto n = strJid.find('@');
  return n == std::string::npos ? strJid : strJid.substr(n + 1);
}

// A missing parent, child or text all give an empty string. The g_free releases the copy returned
// by xmlnode_get_data.
std::string ChildText(xmlnode* pParent, const char* pszName)
{
  xmlnode* pChild = pParent ? xmlnode_get_child(pParent, pszName) : nullptr;
  if (!pChild) return {};
  char* psz = xmlnode_get_data(pChild);
  std::string str = psz ? psz : "";
  g_free(psz);
  return str;
}

// The element is added even for empty text, so a registration still carries an empty <username/>
// or <password/>.
void AddTextChild(xmlnode* pParent, const char* pszName, const std::string& strText)
{
  xmlnode* pChild = xmlnode_new_child(pParent, pszName);
  if (!strText.empty()) xmlnode_insert_data(pChild, strText.c_str(), static_cast<gssize>(strText.size()));
}

// The "127." prefix test covers every textual 127.x.y.z address. Login relaxes TLS and plain-auth
// settings only for hosts that match.
bool IsLoopback(const std::string& strHost)
{
  return strHost == "localhost" || strHost == "::1" || strHost.rfind("127.", 0) == 0;
}

// Maps a libpurple presence to an IM status. Invisible counts as offline, extended away becomes
// NOT_AVAILABLE, and available or any other primitive becomes ONLINE.
int StatusCodeOf(PurplePresence* pPresence)
{
  if (!pPresence || !purple_presence_is_online(pPresence)) return IM_STATUS_OFFLINE;
  PurpleStatus* pStatus = purple_presence_get_active_status(pPresence);
  switch (purple_status_type_get_primitive(purple_status_get_type(pStatus))) {
    case PURPLE_STATUS_OFFLINE:
    case PURPLE_STATUS_INVISIBLE:
      return IM_STATUS_OFFLINE;
    case PURPLE_STATUS_UNAVAILABLE:
      return IM_STATUS_BUSY;
    case PURPLE_STATUS_AWAY:
    case PURPLE_STATUS_EXTENDED_AWAY:
      return IM_STATUS_NOT_AVAILABLE;
    default:
      return IM_STATUS_ONLINE;
  }
}

// ---- signal trampolines ----

PurpleIMClient* ClientOf(PurpleConnection* pGc)
{
  // A null connection, or an account no client owns, gives null, so the callback does nothing.
  return pGc ? PurpleIMClient::FromAccount(purple_connection_get_account(pGc)) : nullptr;
}

void SignedOnCb(PurpleConnection* pGc, gpointer)
{
  if (auto* p = ClientOf(pGc)) p->OnSignedOn();
}

void ConnectionErrorCb(PurpleConnection* pGc, PurpleConnectionError nReason, const gchar* pszDesc, gpointer)
{
  if (auto* p = ClientOf(pGc)) p->OnConnectionError(static_cast<int>(nReason), pszDesc);
}

void BuddyChangedCb(PurpleBuddy* pBuddy, gpointer)
{
  if (auto* p = PurpleIMClient::FromAccount(purple_buddy_get_account(pBuddy))) p->OnBuddyChanged(pBuddy);
}

// The old and new statuses are ignored; every status change is reported the same way as a sign-on
// or sign-off.
void BuddyStatusCb(PurpleBuddy* pBuddy, PurpleStatus*, PurpleStatus*, gpointer data)
{
  BuddyChangedCb(pBuddy, data);
}

void BuddyAddedCb(PurpleBlistNode* pNode, gpointer)
{
  // blist-node-added also fires for groups and contact nodes; only buddies go on.
  if (!PURPLE_BLIST_NODE_IS_BUDDY(pNode)) return;
  auto* pBuddy = reinterpret_cast<PurpleBuddy*>(pNode);
  if (auto* p = PurpleIMClient::FromAccount(purple_buddy_get_account(pBuddy))) p->OnBuddyAdded(pBuddy);
}

// A true return marks the stanza as taken by this client. False, when no client owns the account
// or the client declines the stanza, leaves it to libpurple's own handling.
gboolean MessageCb(PurpleConnection* pGc, const char* pszType, const char*, const char* pszFrom, const char*,
                   xmlnode* pMessage, gpointer)
{
  auto* p = ClientOf(pGc);
  return p && p->OnMessage(pszType, pszFrom, pMessage);
}

gboolean IqCb(PurpleConnection* pGc, const char* pszType, const char* pszId, const char* pszFrom, xmlnode* pIq,
              gpointer)
{
  auto* p = ClientOf(pGc);
  return p && p->OnIq(pszType, pszId, pszFrom, pIq);
}

gboolean PresenceCb(PurpleConnection* pGc, const char* pszType, const char* pszFrom, xmlnode* pPresence, gpointer)
{
  auto* p = ClientOf(pGc);
  return p && p->OnPresence(pszType, pszFrom, pPresence);
}

// The static flag connects the signals once per process, however many clients are created. All
// signals use the core's handle, and routing to a client happens per account in the trampolines.
void ConnectSignals(PurpleCore& core)
{
  static bool bConnected = false;
  if (bConnected) return;
  bConnected = true;
  void* h = core.Handle();
  purple_signal_connect(purple_connections_get_handle(), "signed-on", h, PURPLE_CALLBACK(SignedOnCb), nullptr);
  purple_signal_connect(purple_connections_get_handle(), "connection-error", h, PURPLE_CALLBACK(ConnectionErrorCb),
                        nullptr);
  purple_signal_connect(purple_blist_get_handle(), "buddy-status-changed", h, PURPLE_CALLBACK(BuddyStatusCb), nullptr);
  purple_signal_connect(purple_blist_get_handle(), "buddy-signed-on", h, PURPLE_CALLBACK(BuddyChangedCb), nullptr);
  purple_signal_connect(purple_blist_get_handle(), "buddy-signed-off", h, PURPLE_CALLBACK(BuddyChangedCb), nullptr);
  purple_signal_connect(purple_blist_get_handle(), "blist-node-added", h, PURPLE_CALLBACK(BuddyAddedCb), nullptr);
  // These three signals belong to the XMPP plugin. CreateIMClient builds a client only when the
  // core started, so core.Xmpp() is set here.
  purple_signal_connect(core.Xmpp(), "jabber-receiving-message", h, PURPLE_CALLBACK(MessageCb), nullptr);
  purple_signal_connect(core.Xmpp(), "jabber-receiving-iq", h, PURPLE_CALLBACK(IqCb), nullptr);
  purple_signal_connect(core.Xmpp(), "jabber-receiving-presence", h, PURPLE_CALLBACK(PresenceCb), nullptr);
}

// Returns the gateway subdomain prefix. It is null for the own network or an unknown type, which
// makes GatewayHost empty and the gateway calls return IM_E_INVALIDARG.
const char* GatewayPrefix(int nType)
{
  switch (nType) {
    case IM_NETWORK_MSN:
      return "msn.";
    case IM_NETWORK_AOL:
      return "aol.";
    case IM_NETWORK_YAHOO:
      return "yahoo.";
    default:
      return nullptr;
  }
}

// Used as the group name for contacts behind a gateway. Any other type gives an empty name.
const char* NetworkName(int nType)
{
  switch (nType) {
    case IM_NETWORK_MSN:
      return "MSN";
    case IM_NETWORK_AOL:
      return "AOL";
    case IM_NETWORK_YAHOO:
      return "Yahoo";
    default:
      return "";
  }
}

}  // namespace

// Returns null when the libpurple core or its XMPP protocol cannot start.
std::unique_ptr<IIMClient> CreateIMClient()
{
  PurpleCore* pCore = PurpleCore::Get();
  if (!pCore) return nullptr;
  return std::make_unique<PurpleIMClient>(*pCore);
}

// ---- client ----

PurpleIMClient::PurpleIMClient(PurpleCore& core) : m_core(core), m_pSelf(std::make_shared<PurpleIMClient*>(this))
{
  ConnectSignals(core);
}

PurpleIMClient::~PurpleIMClient()
{
  // Sinks are cleared first so nothing reaches them during teardown. The pending dispatch source
  // is removed because its data pointer is this object.
  m_sinks.clear();
  if (m_nDispatch) g_source_remove(m_nDispatch);  // queued events are dropped with the client
  m_events.clear();
  StopKeepAlive();
  DropAccount();
}

// The account may be inside one of its own signals now: it is signed off and deleted from the loop.
void PurpleIMClient::DropAccount()
{
  StopKeepAlive();
  if (!m_pAccount) return;
  // The account leaves the map at once, so signals emitted from now on, including those of its own
  // disconnect, no longer reach this client.
  Clients().erase(m_pAccount);
  Dropping().insert(m_pAccount);
  // The real teardown waits for an idle callback. Until then the account sits in Dropping(), and a
  // Login of the same account removes it from there, which cancels the teardown.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* pAccount = static_cast<PurpleAccount*>(data);
        if (!Dropping().erase(pAccount)) return G_SOURCE_REMOVE;  // signed in again meanwhile
        purple_account_set_enabled(pAccount, UI_ID, FALSE);
        if (!purple_account_is_disconnected(pAccount)) purple_account_disconnect(pAccount);
        purple_accounts_delete(pAccount);
        return G_SOURCE_REMOVE;
      },
      m_pAccount);
  m_pAccount = nullptr;
}

PurpleIMClient* PurpleIMClient::FromAccount(PurpleAccount* pAccount)
{
  auto it = Clients().find(pAccount);
  return it == Clients().end() ? nullptr : it->second;
}

// Events are closures that are replayed to every sink. A nonzero m_nDispatch means an idle source
// is already pending, so at most one exists per client.
void PurpleIMClient::Raise(Event fn)
{
  m_events.push_back(std::move(fn));
  if (!m_nDispatch) m_nDispatch = g_idle_add(reinterpret_cast<GSourceFunc>(&PurpleIMClient::DispatchOne), this);
}

// One event per turn of the loop. While a sink runs a nested loop, this source is not dispatched
// again: later events wait in the queue until the handler returns.
int PurpleIMClient::DispatchOne(void* pData)
{
  auto* pThis = static_cast<PurpleIMClient*>(pData);
  if (pThis->m_events.empty()) {
    pThis->m_nDispatch = 0;
    return G_SOURCE_REMOVE;
  }
  Event fn = std::move(pThis->m_events.front());
  pThis->m_events.pop_front();
  // The weak pointer detects a handler deleting the client: destroying the client releases m_pSelf
  // and the pointer expires.
  std::weak_ptr<PurpleIMClient*> alive = pThis->m_pSelf;
  // The sinks are copied so handlers may Advise or Unadvise during the loop. A sink removed
  // meanwhile, or whose cookie now maps to another sink, is skipped.
  std::vector<std::pair<int, IIMClientEvents*>> sinks(pThis->m_sinks.begin(), pThis->m_sinks.end());
  for (auto& [nCookie, pSink] : sinks) {
    if (alive.expired()) return G_SOURCE_REMOVE;  // a handler deleted the client and this source
    auto it = pThis->m_sinks.find(nCookie);
    if (it != pThis->m_sinks.end() && it->second == pSink) fn(*pSink);
  }
  if (alive.expired()) return G_SOURCE_REMOVE;
  // Returning CONTINUE keeps the same source, so m_nDispatch stays valid while more events wait.
  if (!pThis->m_events.empty()) return G_SOURCE_CONTINUE;
  pThis->m_nDispatch = 0;
  return G_SOURCE_REMOVE;
}

// VELORIN_IM_KEEPALIVE=N (seconds): pings the server every N seconds and drops the connection when
// a ping is still unanswered at the next one, as libpurple's own keep-alive does after minutes.
void PurpleIMClient::StartKeepAlive()
{
  StopKeepAlive();
  const char* pszSeconds = getenv("VELORIN_IM_KEEPALIVE");
  // A non-numeric value parses to 0. Values of 0 or less, or above 3600, start no timer. For
  // example, "30" pings every 30 seconds and drops the connection 30 seconds after an unanswered
  // ping.
  const long nSeconds = pszSeconds ? std::strtol(pszSeconds, nullptr, 10) : 0;
  if (nSeconds <= 0 || nSeconds > 3600) return;
  m_nKeepAlive = g_timeout_add_seconds(static_cast<guint>(nSeconds),
                                       reinterpret_cast<GSourceFunc>(&PurpleIMClient::KeepAliveTick), this);
}

// Clearing the ping id lets the next timer start with a fresh ping, instead of treating an old one
// as unanswered.
void PurpleIMClient::StopKeepAlive()
{
  if (m_nKeepAlive) g_source_remove(m_nKeepAlive);
  m_nKeepAlive = 0;
  m_strPingId.clear();
}

int PurpleIMClient::KeepAliveTick(void* pData)
{
  auto* pThis = static_cast<PurpleIMClient*>(pData);
  PurpleConnection* pGc = pThis->Connection();
  // Once the client is not signed in and connected, the timer ends itself.
  if (!pGc) {
    pThis->m_nKeepAlive = 0;
    pThis->m_strPingId.clear();
    return G_SOURCE_REMOVE;
  }
  // A non-empty id means the previous ping got no answer, because OnIq clears it on a result or
  // error. m_nKeepAlive is zeroed before the error is raised, so the StopKeepAlive that follows
  // does not remove this source while it returns.
  if (!pThis->m_strPingId.empty()) {
    pThis->m_nKeepAlive = 0;
    pThis->m_strPingId.clear();
    purple_connection_error_reason(pGc, PURPLE_CONNECTION_ERROR_NETWORK_ERROR, "Ping timed out");
    return G_SOURCE_REMOVE;
  }
  pThis->m_strPingId = pThis->NextId();
  xmlnode* pIq = xmlnode_new("iq");
  xmlnode_set_attrib(pIq, "type", "get");
  xmlnode_set_attrib(pIq, "id", pThis->m_strPingId.c_str());
  // The ping goes to the server's domain taken from the account JID.
  xmlnode_set_attrib(pIq, "to", pThis->m_strDomain.c_str());
  xmlnode_set_namespace(xmlnode_new_child(pIq, "ping"), "urn:xmpp:ping");
  pThis->Send(pIq);
  return G_SOURCE_CONTINUE;
}

// Cookies come from a counter that only increases. A null sink is rejected. The same sink advised
// twice gets two cookies and receives each event twice.
int PurpleIMClient::Advise(IIMClientEvents* pSink)
{
  if (!pSink) return IM_E_INVALIDARG;
  int nCookie = m_nNextCookie++;
  m_sinks[nCookie] = pSink;
  return nCookie;
}

int PurpleIMClient::Unadvise(int nCookie)
{
  return m_sinks.erase(nCookie) ? 0 : IM_E_INVALIDARG;
}

// The address is split into host and port only when it has exactly one colon, so "::1" is taken
// whole with the default port 5222. For example, "chat.example:5223" gives port 5223, while
// "host:", "host:0" and "host:123456" are rejected. The 5-digit cap keeps stoi from overflowing.
int PurpleIMClient::SetServerAddress(const std::string& strAddress)
{
  std::string strHost = strAddress;
  int nPort = 5222;
  auto n = strAddress.rfind(':');
  if (n != std::string::npos && strAddress.find(':') == n) {
    strHost = strAddress.substr(0, n);
    std::string strPort = strAddress.substr(n + 1);
    if (strPort.empty() || strPort.size() > 5 || !std::all_of(strPort.begin(), strPort.end(), ::isdigit))
      return IM_E_INVALIDARG;
    nPort = std::stoi(strPort);
    if (nPort < 1 || nPort > 65535) return IM_E_INVALIDARG;
  }
  // Spaces, slashes and '@' are rejected because Login appends the host to a bare username.
  if (strHost.empty() || strHost.find_first_of(" /@") != std::string::npos) return IM_E_INVALIDARG;
  m_strHost = strHost;
  m_nPort = nPort;
  return 0;
}

int PurpleIMClient::Login(const std::string& strUser, const std::string& strPassword)
{
  if (m_strHost.empty() || strUser.empty() || strUser.find('/') != std::string::npos) return IM_E_INVALIDARG;
  std::string strJid = strUser.find('@') == std::string::npos ? strUser + "@" + m_strHost : strUser;
  std::string strName = strJid + "/Velorin";
  PurpleAccount* pAccount = purple_accounts_find(strName.c_str(), "prpl-jabber");
  // An account owned by another live client is refused.
  if (pAccount && FromAccount(pAccount) && FromAccount(pAccount) != this) return IM_E_FAIL;  // another client's
  // Switching to a different account drops the old one.
  if (m_pAccount && m_pAccount != pAccount) DropAccount();
  if (pAccount) {
    // this client's earlier sign-in, or one being dropped: start it over
    Dropping().erase(pAccount);
    Clients().erase(pAccount);
    if (!purple_account_is_disconnected(pAccount)) purple_account_disconnect(pAccount);
  }
  // All per-session state is reset, so nothing from an earlier sign-in leaks into gateway or
  // search handling.
  m_bSignedOn = false;
  m_bLoginReported = false;
  m_bInvisible = false;
  m_nStatus = IM_STATUS_OFFLINE;
  m_strDomain = DomainOf(strJid);
  m_gatewayAccounts.clear();
  m_gateways.clear();
  m_noGateways.clear();
  m_listQueries.clear();
  m_listedGateways.clear();
  m_registerQueries.clear();

  m_pAccount = pAccount ? pAccount : purple_account_new(strName.c_str(), "prpl-jabber");
  if (!m_pAccount) return IM_E_FAIL;
  Clients()[m_pAccount] = this;
  // The password is kept only for this session and is not remembered by libpurple.
  purple_account_set_remember_password(m_pAccount, FALSE);
  purple_account_set_password(m_pAccount, strPassword.c_str());
  purple_account_set_string(m_pAccount, "connect_server", m_strHost.c_str());
  purple_account_set_int(m_pAccount, "port", m_nPort);
  bool bLoopback = IsLoopback(m_strHost);
  // TLS is required for any host other than a loopback one, where plain authentication without TLS
  // is also allowed.
  purple_account_set_string(m_pAccount, "connection_security", bLoopback ? "opportunistic_tls" : "require_tls");
  purple_account_set_bool(m_pAccount, "auth_plain_in_clear", bLoopback);
  purple_account_set_string(m_pAccount, "ft_proxies", "");
  // Only a newly created account is added to libpurple's account list.
  if (!pAccount) purple_accounts_add(m_pAccount);
  purple_account_set_status(m_pAccount, "available", TRUE, nullptr);
  purple_account_set_enabled(m_pAccount, UI_ID, TRUE);
  // The connect call is skipped when the account is already connecting or connected, so no second
  // attempt starts.
  if (!purple_account_is_connected(m_pAccount) && !purple_account_is_connecting(m_pAccount))
    purple_account_connect(m_pAccount);
  return 0;
}

// Returns null until OnSignedOn sets m_bSignedOn, and whenever the connection is not fully
// connected. Most send paths rely on this, so requests before sign-in fail with IM_E_NOTCONNECTED.
PurpleConnection* PurpleIMClient::Connection() const
{
  if (!m_pAccount || !m_bSignedOn) return nullptr;
  PurpleConnection* pGc = purple_account_get_connection(m_pAccount);
  return pGc && purple_connection_get_state(pGc) == PURPLE_CONNECTED ? pGc : nullptr;
}

// Produces "velorin0", "velorin1", and so on. OnIq takes any answer whose id has this prefix.
std::string PurpleIMClient::NextId()
{
  return "velorin" + std::to_string(m_nNextId++);
}

// Send always takes ownership of the node and frees it when there is no connection.
int PurpleIMClient::Send(xmlnode* pNode)
{
  PurpleConnection* pGc = Connection();
  if (!pGc) {
    xmlnode_free(pNode);
    return IM_E_NOTCONNECTED;
  }
  // The signal gets the node's address. A handler that takes the node sets the pointer to null, so
  // the node is freed here only when it was left in place.
  purple_signal_emit(m_core.Xmpp(), "jabber-sending-xmlnode", pGc, &pNode);
  if (pNode) xmlnode_free(pNode);
  return 0;
}

// Only the own network is accepted. The stored status is returned only while connected; otherwise
// the result is offline.
int PurpleIMClient::GetStatus(int nNetwork) const
{
  if (nNetwork != IM_NETWORK_OWN) return IM_E_INVALIDARG;
  return Connection() ? m_nStatus : IM_STATUS_OFFLINE;
}

int PurpleIMClient::SetStatus(int nStatus, int nNetwork)
{
  if (nNetwork != IM_NETWORK_OWN) return IM_E_INVALIDARG;
  // The status code is checked before the connection, so an unknown code gives IM_E_INVALIDARG
  // even when offline. Invisible uses the available status plus a privacy list.
  PurpleStatusPrimitive nPrimitive = PURPLE_STATUS_UNSET;
  switch (nStatus) {
    case IM_STATUS_ONLINE:
    case IM_STATUS_INVISIBLE:
      nPrimitive = PURPLE_STATUS_AVAILABLE;
      break;
    case IM_STATUS_NOT_AVAILABLE:
      nPrimitive = PURPLE_STATUS_EXTENDED_AWAY;
      break;
    case IM_STATUS_BUSY:
      nPrimitive = PURPLE_STATUS_UNAVAILABLE;
      break;
    case IM_STATUS_OFFLINE:
      nPrimitive = PURPLE_STATUS_OFFLINE;
      break;
    default:
      return IM_E_INVALIDARG;
  }
  if (!Connection()) return IM_E_NOTCONNECTED;
  PurpleStatusType* pType = purple_account_get_status_type_with_primitive(m_pAccount, nPrimitive);
  if (!pType) return IM_E_FAIL;
  const char* pszId = purple_status_type_get_id(pType);
  if (nStatus == IM_STATUS_OFFLINE) {
    // m_bSignedOn is cleared first, so Connection() returns null from here on and the keep-alive
    // timer ends on its next tick.
    m_bSignedOn = false;
    m_nStatus = IM_STATUS_OFFLINE;
    purple_account_set_status(m_pAccount, pszId, TRUE, nullptr);
    return 0;
  }
  // The privacy list is changed before libpurple sets the new status, so the presence sent for
  // that status is already governed by the new list.
  bool bWasInvisible = m_bInvisible;
  if (nStatus == IM_STATUS_INVISIBLE && !bWasInvisible) ApplyInvisible(true);
  if (nStatus != IM_STATUS_INVISIBLE && bWasInvisible) ApplyInvisible(false);
  purple_account_set_status(m_pAccount, pszId, TRUE, nullptr);
  // After leaving invisible, a presence carries the new show value: busy sends "dnd", not
  // available sends "xa", and online sends none.
  if (bWasInvisible && nStatus != IM_STATUS_INVISIBLE) {
    // The list no longer holds our presence back: tell the contacts again.
    xmlnode* pPresence = xmlnode_new("presence");
    if (nStatus == IM_STATUS_BUSY) AddTextChild(pPresence, "show", "dnd");
    if (nStatus == IM_STATUS_NOT_AVAILABLE) AddTextChild(pPresence, "show", "xa");
    Send(pPresence);
  }
  m_nStatus = nStatus;
  return 0;
}

// Invisible to contacts while signed in: an active privacy list that holds back outgoing presence.
void PurpleIMClient::ApplyInvisible(bool bInvisible)
{
  // Contacts first get an unavailable presence. Then a list with one deny rule for outgoing
  // presence is stored.
  if (bInvisible) {
    xmlnode* pGone = xmlnode_new("presence");
    xmlnode_set_attrib(pGone, "type", "unavailable");
    Send(pGone);

    xmlnode* pIq = xmlnode_new("iq");
    xmlnode_set_attrib(pIq, "type", "set");
    xmlnode_set_attrib(pIq, "id", NextId().c_str());
    xmlnode* pQuery = xmlnode_new_child(pIq, "query");
    xmlnode_set_namespace(pQuery, NS_PRIVACY);
    xmlnode* pList = xmlnode_new_child(pQuery, "list");
    xmlnode_set_attrib(pList, "name", INVISIBLE_LIST);
    xmlnode* pItem = xmlnode_new_child(pList, "item");
    xmlnode_set_attrib(pItem, "action", "deny");
    xmlnode_set_attrib(pItem, "order", "1");
    xmlnode_new_child(pItem, "presence-out");
    Send(pIq);
  }
  // Activating the list by name hides the client. An <active/> without a name deactivates any
  // active list. These ids are not tracked, so OnIq swallows their answers through the id prefix.
  xmlnode* pIq = xmlnode_new("iq");
  xmlnode_set_attrib(pIq, "type", "set");
  xmlnode_set_attrib(pIq, "id", NextId().c_str());
  xmlnode* pQuery = xmlnode_new_child(pIq, "query");
  xmlnode_set_namespace(pQuery, NS_PRIVACY);
  xmlnode* pActive = xmlnode_new_child(pQuery, "active");
  if (bInvisible) xmlnode_set_attrib(pActive, "name", INVISIBLE_LIST);
  Send(pIq);
  if (bInvisible) Send(xmlnode_new("presence"));  // available to the server, held back from contacts
  m_bInvisible = bInvisible;
}

// The trailing int is ignored and empty fields are left out. Only one search is tracked: a new
// call replaces m_strSearchId, so an earlier search's answer is no longer matched.
int PurpleIMClient::Search(const std::string& strUser, const std::string& strFirstName, const std::string& strLastName,
                           const std::string& strEmail, int)
{
  if (!Connection()) return IM_E_NOTCONNECTED;
  m_searchResults.clear();
  m_strSearchId = NextId();
  xmlnode* pIq = xmlnode_new("iq");
  xmlnode_set_attrib(pIq, "type", "set");
  xmlnode_set_attrib(pIq, "id", m_strSearchId.c_str());
  xmlnode_set_attrib(pIq, "to", m_strDomain.c_str());
  xmlnode* pQuery = xmlnode_new_child(pIq, "query");
  xmlnode_set_namespace(pQuery, NS_SEARCH);
  if (!strFirstName.empty()) AddTextChild(pQuery, "first", strFirstName);
  if (!strLastName.empty()) AddTextChild(pQuery, "last", strLastName);
  if (!strUser.empty()) AddTextChild(pQuery, "nick", strUser);
  if (!strEmail.empty()) AddTextChild(pQuery, "email", strEmail);
  return Send(pIq);
}

// Returns a copy, so a later search does not change a collection already handed out.
std::shared_ptr<IIMContactCollection> PurpleIMClient::GetSearchResults() const
{
  struct Collection : IIMContactCollection {
    std::vector<IMContactPtr> items;
    std::vector<IMContactPtr> GetEnum() const override { return items; }
  };
  auto p = std::make_shared<Collection>();
  p->items = m_searchResults;
  return p;
}

// Items without a jid are skipped. Contacts come from the cache, so search fields overwrite those
// already stored for the same JID.
void PurpleIMClient::ParseSearchResult(xmlnode* pQuery)
{
  for (xmlnode* pItem = pQuery ? xmlnode_get_child(pQuery, "item") : nullptr; pItem;
       pItem = xmlnode_get_next_twin(pItem)) {
    const char* pszJid = xmlnode_get_attrib(pItem, "jid");
    if (!pszJid || !*pszJid) continue;
    auto pContact = ContactFor(Bare(pszJid));
    pContact->m_strFirst = ChildText(pItem, "first");
    pContact->m_strLast = ChildText(pItem, "last");
    pContact->m_strNick = ChildText(pItem, "nick");
    pContact->m_strEmail = ChildText(pItem, "email");
    m_searchResults.push_back(pContact);
  }
}

// ---- public networks: gateways on the server ----

std::string PurpleIMClient::GatewayHost(int nType) const
{
  // Prefix plus own domain: prefix "p." and domain "chat.example" give "p.chat.example". The
  // result is empty before Login sets the domain.
  const char* pszPrefix = GatewayPrefix(nType);
  return pszPrefix && !m_strDomain.empty() ? pszPrefix + m_strDomain : std::string();
}

int PurpleIMClient::NetworkOf(const std::string& strJid) const
{
  std::string strDomain = DomainOf(strJid);
  for (int nType : {IM_NETWORK_MSN, IM_NETWORK_AOL, IM_NETWORK_YAHOO})
    if (strDomain == GatewayHost(nType)) return nType;
  return IM_NETWORK_OWN;
}

// Credentials come either from SetAccount or from a registration answer. A network with none known
// gives IM_E_FAIL.
int PurpleIMClient::GetAccount(int nType, std::string& strEmail, std::string& strPassword) const
{
  auto it = m_gatewayAccounts.find(nType);
  if (it == m_gatewayAccounts.end()) return IM_E_FAIL;
  strEmail = it->second.strEmail;
  strPassword = it->second.strPassword;
  return 0;
}

// The registration id is not tracked. Credentials are cached as soon as the request is sent, not
// when the gateway accepts it.
int PurpleIMClient::SetAccount(int nType, const std::string& strEmail, const std::string& strPassword)
{
  std::string strGateway = GatewayHost(nType);
  if (strGateway.empty()) return IM_E_INVALIDARG;
  xmlnode* pIq = xmlnode_new("iq");
  xmlnode_set_attrib(pIq, "type", "set");
  std::string strId = NextId();
  xmlnode_set_attrib(pIq, "id", strId.c_str());
  xmlnode_set_attrib(pIq, "to", strGateway.c_str());
  xmlnode* pQuery = xmlnode_new_child(pIq, "query");
  xmlnode_set_namespace(pQuery, NS_REGISTER);
  AddTextChild(pQuery, "username", strEmail);
  AddTextChild(pQuery, "password", strPassword);
  int nResult = Send(pIq);
  if (nResult == 0) m_gatewayAccounts[nType] = {strEmail, strPassword};
  return nResult;
}

int PurpleIMClient::ConnectPublicNetwork(int nType)
{
  std::string strGateway = GatewayHost(nType);
  if (strGateway.empty()) return IM_E_INVALIDARG;
  // This refusal happens only after a registration probe got an error and no result. Before the
  // probe is answered, the presence is sent anyway.
  if (m_noGateways.count(nType)) return IM_E_FAIL;  // the server has no gateway to that network
  xmlnode* pPresence = xmlnode_new("presence");
  xmlnode_set_attrib(pPresence, "to", strGateway.c_str());
  return Send(pPresence);
}

// Called at each sign-in with one probe per network. The ids are recorded so OnIq can tell whether
// each gateway exists.
void PurpleIMClient::AskGatewayRegistrations()
{
  for (int nType : {IM_NETWORK_MSN, IM_NETWORK_AOL, IM_NETWORK_YAHOO}) {
    xmlnode* pIq = xmlnode_new("iq");
    xmlnode_set_attrib(pIq, "type", "get");
    std::string strId = NextId();
    xmlnode_set_attrib(pIq, "id", strId.c_str());
    xmlnode_set_attrib(pIq, "to", GatewayHost(nType).c_str());
    xmlnode_set_namespace(xmlnode_new_child(pIq, "query"), NS_REGISTER);
    if (Send(pIq) == 0) m_registerQueries[strId] = nType;
  }
}

// ---- events ----

std::shared_ptr<PurpleContact> PurpleIMClient::ContactFor(const std::string& strJid)
{
  auto& p = m_contacts[strJid];
  if (!p) p = std::make_shared<PurpleContact>(m_pSelf, strJid);
  return p;
}

std::string PurpleIMClient::GroupNameOf(PurpleBuddy* pBuddy) const
{
  PurpleGroup* pGroup = purple_buddy_get_group(pBuddy);
  const char* pszName = pGroup ? purple_group_get_name(pGroup) : nullptr;
  if (!pszName) return {};
  // Roster items without a group land in libpurple's default group.
  if (std::strcmp(pszName, "Buddies") == 0 || std::strcmp(pszName, dgettext("pidgin", "Buddies")) == 0) return {};
  return pszName;
}

// The events queue in order: Connected, then each group, then each roster contact, then
// ContactListCompleted.
void PurpleIMClient::OnSignedOn()
{
  m_bSignedOn = true;
  m_bLoginReported = true;
  m_nStatus = IM_STATUS_ONLINE;
  AskGatewayRegistrations();
  StartKeepAlive();
  Raise([](IIMClientEvents& s) { s.Connected(); });
  if (!m_pAccount) return;

  // The roster arrived before the sign-in completed: groups first, then their contacts.
  std::vector<std::pair<std::string, PurpleBuddy*>> members;
  std::vector<std::string> groups;
  // Walks the buddy list tree from group to contact to buddy, keeping only this account's buddies.
  for (PurpleBlistNode* pGroup = purple_blist_get_root(); pGroup; pGroup = purple_blist_node_get_sibling_next(pGroup)) {
    if (!PURPLE_BLIST_NODE_IS_GROUP(pGroup)) continue;
    for (PurpleBlistNode* pContact = purple_blist_node_get_first_child(pGroup); pContact;
         pContact = purple_blist_node_get_sibling_next(pContact)) {
      for (PurpleBlistNode* pNode = purple_blist_node_get_first_child(pContact); pNode;
           pNode = purple_blist_node_get_sibling_next(pNode)) {
        if (!PURPLE_BLIST_NODE_IS_BUDDY(pNode)) continue;
        auto* pBuddy = reinterpret_cast<PurpleBuddy*>(pNode);
        if (purple_buddy_get_account(pBuddy) != m_pAccount) continue;
        std::string strGroup = GroupNameOf(pBuddy);
        // Groups are kept in first-seen order without duplicates. Buddies in the default group get
        // an empty group name and produce no GroupReceived.
        if (!strGroup.empty() && std::find(groups.begin(), groups.end(), strGroup) == groups.end())
          groups.push_back(strGroup);
        members.emplace_back(strGroup, pBuddy);
      }
    }
  }
  for (const auto& strGroup : groups) Raise([strGroup](IIMClientEvents& s) { s.GroupReceived(strGroup); });
  for (const auto& member : members) {
    std::string strGroup = member.first;
    IMContactPtr pContact = ContactFor(Bare(purple_buddy_get_name(member.second)));
    Raise([pContact, strGroup](IIMClientEvents& s) { s.ContactReceivedToGroup(pContact, strGroup); });
  }
  Raise([](IIMClientEvents& s) { s.ContactListCompleted(); });
}

// A drop after sign-in raises ConnectionLost. A failure before sign-in raises ConnectionFailed
// once per Login. A later error, for example after SetStatus went offline, raises nothing.
void PurpleIMClient::OnConnectionError(int nReason, const char* pszDescription)
{
  std::string strDescription = pszDescription ? pszDescription : "";
  bool bWasSignedOn = m_bSignedOn;
  StopKeepAlive();
  m_bSignedOn = false;
  m_bInvisible = false;
  m_nStatus = IM_STATUS_OFFLINE;
  if (bWasSignedOn)
    Raise([nReason](IIMClientEvents& s) { s.ConnectionLost(nReason); });
  else if (!m_bLoginReported) {
    m_bLoginReported = true;
    Raise([nReason, strDescription](IIMClientEvents& s) { s.ConnectionFailed(nReason, strDescription); });
  }
}

void PurpleIMClient::OnBuddyChanged(PurpleBuddy* pBuddy)
{
  // Changes before sign-in are skipped; OnSignedOn reports the whole roster instead.
  if (!m_bSignedOn) return;
  IMContactPtr pContact = ContactFor(Bare(purple_buddy_get_name(pBuddy)));
  Raise([pContact](IIMClientEvents& s) { s.StatusChanged(pContact); });
}

void PurpleIMClient::OnBuddyAdded(PurpleBuddy* pBuddy)
{
  if (!m_bSignedOn) return;
  std::string strJid = Bare(purple_buddy_get_name(pBuddy));
  int nType = NetworkOf(strJid);
  // Only contacts behind a gateway are reported, in a group named after their network.
  if (nType == IM_NETWORK_OWN || strJid.find('@') == std::string::npos) return;  // our own additions are known
  IMContactPtr pContact = ContactFor(strJid);
  std::string strGroup = NetworkName(nType);
  Raise([pContact, strGroup](IIMClientEvents& s) { s.ContactReceivedToGroup(pContact, strGroup); });
}

bool PurpleIMClient::OnMessage(const char* pszType, const char* pszFrom, xmlnode* pMessage)
{
  std::string strType = pszType ? pszType : "normal";
  // Group chat is left to libpurple. Errors and messages without a sender are swallowed silently.
  if (strType == "groupchat") return false;
  if (strType == "error" || !pszFrom) return true;
  IMContactPtr pContact = ContactFor(Bare(pszFrom));
  xmlnode* pBody = xmlnode_get_child(pMessage, "body");
  if (pBody) {
    char* pszText = xmlnode_get_data(pBody);
    std::string strText = pszText ? pszText : "";
    g_free(pszText);
    TimePoint tWhen = std::chrono::system_clock::now();
    bool bDelayed = false;
    xmlnode* pDelay = xmlnode_get_child_with_namespace(pMessage, "delay", "urn:xmpp:delay");
    if (const char* pszStamp = pDelay ? xmlnode_get_attrib(pDelay, "stamp") : nullptr) {
      // The stamp is read as UTC. A stamp that cannot be parsed gives 0, and the message then
      // keeps the current time and is not marked delayed.
      time_t t = purple_str_to_time(pszStamp, TRUE, nullptr, nullptr, nullptr);
      if (t > 0) {
        tWhen = std::chrono::system_clock::from_time_t(t);
        bDelayed = true;
      }
    }
    Raise([pContact, strText, bDelayed, tWhen](IIMClientEvents& s) {
      s.MessageReceived(pContact, strText, bDelayed, tWhen);
    });
    return true;
  }
  // Without a body, the first chat state found is reported, and typing is true only for
  // "composing". A message with neither a body nor a state is still taken.
  for (const char* pszState : {"composing", "paused", "active", "inactive", "gone"}) {
    if (xmlnode_get_child_with_namespace(pMessage, pszState, NS_CHATSTATES)) {
      bool bTyping = std::strcmp(pszState, "composing") == 0;
      Raise([pContact, bTyping](IIMClientEvents& s) { s.IsTypingReceived(pContact, bTyping); });
      break;
    }
  }
  return true;
}

bool PurpleIMClient::OnIq(const char* pszType, const char* pszId, const char* pszFrom, xmlnode* pIq)
{
  std::string strType = pszType ? pszType : "";
  std::string strId = pszId ? pszId : "";
  // Answers are matched in order: the search, the ping, a contact-list question, a registration
  // probe, then any other id with the client's prefix.
  if ((strType == "result" || strType == "error") && !strId.empty()) {
    if (strId == m_strSearchId) {
      m_strSearchId.clear();
      m_searchResults.clear();
      if (strType == "result") ParseSearchResult(xmlnode_get_child_with_namespace(pIq, "query", NS_SEARCH));
      Raise([](IIMClientEvents& s) { s.SearchCompleted(); });
      return true;
    }
    if (strId == m_strPingId) {
      m_strPingId.clear();
      return true;
    }
    auto itList = m_listQueries.find(strId);
    if (itList != m_listQueries.end()) {
      int nType = itList->second;
      m_listQueries.erase(itList);
      Raise([nType](IIMClientEvents& s) { s.PublicNetworkContactListCompleted(nType); });
      return true;
    }
    auto it = m_registerQueries.find(strId);
    if (it != m_registerQueries.end()) {
      int nType = it->second;
      m_registerQueries.erase(it);
      // an error from the server: no such gateway; any answer of the gateway: it is there
      if (strType == "result") {
        m_gateways.insert(nType);
        m_noGateways.erase(nType);
      } else if (!m_gateways.count(nType)) {
        m_noGateways.insert(nType);
      }
      xmlnode* pQuery = xmlnode_get_child_with_namespace(pIq, "query", NS_REGISTER);
      // A <registered/> element means the gateway already has an account; its username and
      // password are cached, unless the username is empty.
      if (strType == "result" && pQuery && xmlnode_get_child(pQuery, "registered")) {
        std::string strEmail = ChildText(pQuery, "username");
        std::string strPassword = ChildText(pQuery, "password");
        if (!strEmail.empty()) m_gatewayAccounts[nType] = {strEmail, strPassword};
      }
      return true;
    }
    return strId.rfind("velorin", 0) == 0;  // our own stanzas' answers stay with us
  }
  // A file offer is declined and reported.
  xmlnode* pSi = xmlnode_get_child_with_namespace(pIq, "si", NS_SI);
  if (strType == "set" && pSi && pszFrom) {
    xmlnode* pFile = xmlnode_get_child_with_namespace(pSi, "file", NS_SI_FILE);
    std::string strName = pFile && xmlnode_get_attrib(pFile, "name") ? xmlnode_get_attrib(pFile, "name") : "";
    const char* pszSize = pFile ? xmlnode_get_attrib(pFile, "size") : nullptr;
    std::int64_t nSize = pszSize ? g_ascii_strtoll(pszSize, nullptr, 10) : 0;

    xmlnode* pReply = xmlnode_new("iq");
    xmlnode_set_attrib(pReply, "type", "error");
    xmlnode_set_attrib(pReply, "to", pszFrom);
    if (pszId) xmlnode_set_attrib(pReply, "id", pszId);
    xmlnode* pError = xmlnode_new_child(pReply, "error");
    xmlnode_set_attrib(pError, "type", "cancel");
    xmlnode_set_attrib(pError, "code", "403");
    xmlnode_set_namespace(xmlnode_new_child(pError, "forbidden"), "urn:ietf:params:xml:ns:xmpp-stanzas");
    xmlnode* pText = xmlnode_new_child(pError, "text");
    xmlnode_set_namespace(pText, "urn:ietf:params:xml:ns:xmpp-stanzas");
    xmlnode_insert_data(pText, "Offer Declined", -1);
    Send(pReply);

    IMContactPtr pContact = ContactFor(Bare(pszFrom));
    TimePoint tWhen = std::chrono::system_clock::now();
    Raise([pContact, strName, nSize, tWhen](IIMClientEvents& s) {
      s.DataReceived(pContact, strName, nSize, false, tWhen);
    });
    return true;
  }
  // Other gets and sets are left to libpurple.
  return false;
}

bool PurpleIMClient::OnPresence(const char* pszType, const char* pszFrom, xmlnode*)
{
  std::string strFrom = Bare(pszFrom);
  int nType = NetworkOf(strFrom);
  // Only presences from a gateway domain are handled here.
  if (nType == IM_NETWORK_OWN) return false;
  std::string strType = pszType ? pszType : "";
  if (strType == "subscribe") {
    // The gateway and its contacts are taken in without asking.
    xmlnode* pReply = xmlnode_new("presence");
    xmlnode_set_attrib(pReply, "to", strFrom.c_str());
    xmlnode_set_attrib(pReply, "type", "subscribed");
    Send(pReply);
    // For a contact behind the gateway, the buddy is added to a group named after its network. The
    // group is created and announced when it is missing.
    if (strFrom.find('@') != std::string::npos && m_pAccount && !purple_find_buddy(m_pAccount, strFrom.c_str())) {
      const char* pszGroup = NetworkName(nType);
      PurpleGroup* pGroup = purple_find_group(pszGroup);
      if (!pGroup) {
        pGroup = purple_group_new(pszGroup);
        purple_blist_add_group(pGroup, nullptr);
        std::string strGroup = pszGroup;
        Raise([strGroup](IIMClientEvents& s) { s.GroupReceived(strGroup); });
      }
      PurpleBuddy* pBuddy = purple_buddy_new(m_pAccount, strFrom.c_str(), nullptr);
      purple_blist_add_buddy(pBuddy, nullptr, pGroup, nullptr);
      purple_account_add_buddy(m_pAccount, pBuddy);
    }
    return true;
  }
  if (strFrom.find('@') != std::string::npos) return false;  // a contact behind the gateway: normal presence
  // An empty type means the gateway became available.
  if (strType.empty()) {
    Raise([nType](IIMClientEvents& s) { s.PublicNetworkConnected(nType); });
    // The gateway brings its contacts right after its presence; a question asked now is
    // answered after them, and its answer completes the network's contact list.
    if (!m_listedGateways.insert(nType).second) return true;  // once while it stays up
    xmlnode* pIq = xmlnode_new("iq");
    xmlnode_set_attrib(pIq, "type", "get");
    std::string strId = NextId();
    xmlnode_set_attrib(pIq, "id", strId.c_str());
    xmlnode_set_attrib(pIq, "to", strFrom.c_str());
    // The disco#info question is used only as a marker; the answer, matched through m_listQueries,
    // completes the network's contact list.
    xmlnode_set_namespace(xmlnode_new_child(pIq, "query"), "http://jabber.org/protocol/disco#info");
    if (Send(pIq) == 0) m_listQueries[strId] = nType;
  } else if (strType == "unavailable") {
    // Removing the network lets the next available presence ask the list question again.
    m_listedGateways.erase(nType);
    // Nobody behind a lost gateway is reachable, whatever presences it did or did not send.
    if (m_pAccount) {
      GSList* pBuddies = purple_find_buddies(m_pAccount, nullptr);
      for (GSList* p = pBuddies; p; p = p->next) {
        const char* pszName = purple_buddy_get_name(static_cast<PurpleBuddy*>(p->data));
        if (pszName && NetworkOf(pszName) == nType &&
            purple_presence_is_online(purple_buddy_get_presence(static_cast<PurpleBuddy*>(p->data))))
          purple_prpl_got_user_status(m_pAccount, pszName, "offline", nullptr);
      }
      g_slist_free(pBuddies);
    }
    Raise([nType](IIMClientEvents& s) { s.PublicNetworkLostConnection(nType, 0); });
  }
  return true;
}

// ---- contact ----

PurpleIMClient* PurpleContact::Client() const
{
  auto p = m_pClient.lock();
  return p ? *p : nullptr;
}

// The JID is returned even after the client is gone.
int PurpleContact::get_Username(std::string& strUser) const
{
  strUser = m_strJid;
  return 0;
}

// The name is chosen in order: the buddy list alias, then the nickname from a search, then the
// JID.
int PurpleContact::GetDisplayName(std::string& strName) const
{
  PurpleIMClient* pClient = Client();
  if (!pClient) return IM_E_GONE;
  PurpleBuddy* pBuddy = pClient->Account() ? purple_find_buddy(pClient->Account(), m_strJid.c_str()) : nullptr;
  const char* pszAlias = pBuddy ? purple_buddy_get_alias_only(pBuddy) : nullptr;
  if (pszAlias && *pszAlias)
    strName = pszAlias;
  else if (!m_strNick.empty())
    strName = m_strNick;
  else
    strName = m_strJid;
  return 0;
}

// The stored value is copied even when the client is gone, but the result is then IM_E_GONE.
int PurpleContact::GetLastName(std::string& strName) const
{
  strName = m_strLast;
  return Client() ? 0 : IM_E_GONE;
}

int PurpleContact::GetEmail(std::string& strEmail) const
{
  strEmail = m_strEmail;
  return Client() ? 0 : IM_E_GONE;
}

// IM_E_GONE comes back through the same return value as a network type.
int PurpleContact::GetNetworkType() const
{
  PurpleIMClient* pClient = Client();
  return pClient ? pClient->NetworkOf(m_strJid) : IM_E_GONE;
}

// The result is offline when the client is not connected or the JID is not in the buddy list.
int PurpleContact::GetOnlineStatus() const
{
  PurpleIMClient* pClient = Client();
  if (!pClient) return IM_E_GONE;
  if (!pClient->Connection()) return IM_STATUS_OFFLINE;
  PurpleBuddy* pBuddy = purple_find_buddy(pClient->Account(), m_strJid.c_str());
  return pBuddy ? StatusCodeOf(purple_buddy_get_presence(pBuddy)) : IM_STATUS_OFFLINE;
}

// The message gets a fresh id, the body, and an "active" chat state. Send returns
// IM_E_NOTCONNECTED before sign-in.
int PurpleContact::SendMessage(const std::string& strText)
{
  PurpleIMClient* pClient = Client();
  if (!pClient) return IM_E_GONE;
  xmlnode* pMessage = xmlnode_new("message");
  xmlnode_set_attrib(pMessage, "type", "chat");
  xmlnode_set_attrib(pMessage, "to", m_strJid.c_str());
  xmlnode_set_attrib(pMessage, "id", pClient->NextId().c_str());
  AddTextChild(pMessage, "body", strText);
  xmlnode_set_namespace(xmlnode_new_child(pMessage, "active"), NS_CHATSTATES);
  return pClient->Send(pMessage);
}

int PurpleContact::SendFile(const std::string& strPath)
{
  PurpleIMClient* pClient = Client();
  if (!pClient) return IM_E_GONE;
  PurpleConnection* pGc = pClient->Connection();
  if (!pGc) return IM_E_NOTCONNECTED;
  // Only an existing regular file is accepted. A 0 result means libpurple's transfer was started,
  // not that the file was delivered.
  if (strPath.empty() || !g_file_test(strPath.c_str(), G_FILE_TEST_IS_REGULAR)) return IM_E_INVALIDARG;
  serv_send_file(pGc, m_strJid.c_str(), strPath.c_str());
  return 0;
}

int PurpleContact::AddToGroup(const std::string& strGroup)
{
  PurpleIMClient* pClient = Client();
  if (!pClient) return IM_E_GONE;
  if (!pClient->Connection()) return IM_E_NOTCONNECTED;
  if (strGroup.empty()) return IM_E_INVALIDARG;
  PurpleAccount* pAccount = pClient->Account();
  PurpleGroup* pGroup = purple_find_group(strGroup.c_str());
  if (!pGroup) {
    pGroup = purple_group_new(strGroup.c_str());
    purple_blist_add_group(pGroup, nullptr);
  }
  // The same JID already in this group gives IM_E_FAIL.
  if (purple_find_buddy_in_group(pAccount, m_strJid.c_str(), pGroup)) return IM_E_FAIL;  // already there
  // The search nickname becomes the buddy's alias, and the buddy is added to the local list before
  // the server roster.
  PurpleBuddy* pBuddy = purple_buddy_new(pAccount, m_strJid.c_str(), m_strNick.empty() ? nullptr : m_strNick.c_str());
  purple_blist_add_buddy(pBuddy, nullptr, pGroup, nullptr);
  purple_account_add_buddy(pAccount, pBuddy);
  return 0;
}

int PurpleContact::Remove(const std::string& strGroup)
{
  PurpleIMClient* pClient = Client();
  if (!pClient) return IM_E_GONE;
  if (!pClient->Connection()) return IM_E_NOTCONNECTED;
  PurpleAccount* pAccount = pClient->Account();
  PurpleBuddy* pBuddy = nullptr;
  // With a group given, only that group's entry is removed; with an empty name, the first entry
  // found in any group is removed.
  if (!strGroup.empty()) {
    if (PurpleGroup* pGroup = purple_find_group(strGroup.c_str()))
      pBuddy = purple_find_buddy_in_group(pAccount, m_strJid.c_str(), pGroup);
  } else {
    pBuddy = purple_find_buddy(pAccount, m_strJid.c_str());
  }
  if (!pBuddy) return IM_E_FAIL;
  // The server removal needs the buddy and its group, so it runs before purple_blist_remove_buddy
  // takes the buddy out of the list.
  purple_account_remove_buddy(pAccount, pBuddy, purple_buddy_get_group(pBuddy));
  purple_blist_remove_buddy(pBuddy);
  return 0;
}

}  // namespace platform::im
