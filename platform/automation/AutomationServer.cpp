/*
 * Exports one object on the D-Bus session bus and hands its method calls to a callback. Start
 * turns the AutomationClass into introspection XML, parses it into node info, registers the object
 * on a connection of its own and then asks for the well-known name. Impl keeps the connection,
 * node info, registration id and owner id, and Stop releases them in reverse order. The static
 * GDBus callbacks get Impl back from their user-data pointer, so Impl must keep its address while
 * registered, which the unique_ptr provides. Start calls Stop first, so a second Start replaces
 * the first.
 */
#include "platform/automation/AutomationServer.h"

#include <gio/gio.h>

#include <exception>

namespace platform::automation {

namespace {

// Escapes the characters that would end a double-quoted attribute or open a tag; for example "a<b"
// becomes "a&lt;b".
std::string EscapeXml(const std::string& s)
{
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Every argument is declared as an input of type "s" and no method has outputs. For example, a
// method Open with args {"path"} gives <method name="Open"><arg type="s" name="path"
// direction="in"/></method>.
std::string IntrospectionXml(const AutomationClass& cls)
{
  std::string x = "<node><interface name=\"" + EscapeXml(cls.strInterface) + "\">";
  for (const AutomationMethod& m : cls.methods) {
    x += "<method name=\"" + EscapeXml(m.strName) + "\">";
    for (const std::string& a : m.args) x += "<arg type=\"s\" name=\"" + EscapeXml(a) + "\" direction=\"in\"/>";
    x += "</method>";
  }
  return x + "</interface></node>";
}

// Takes ownership of the GError and frees it; a null error gives "unknown error".
std::string TakeError(GError* pError)
{
  std::string s = pError ? pError->message : "unknown error";
  if (pError) g_error_free(pError);
  return s;
}

}  // namespace

// pConnection holds a reference owned here; an id of 0 in nRegistration or nOwner means nothing to
// release.
struct AutomationServer::Impl {
  GDBusConnection* pConnection = nullptr;
  GDBusNodeInfo* pNode = nullptr;
  guint nRegistration = 0;
  guint nOwner = 0;
  AutomationInvoke fnInvoke;
  std::function<void(const std::string&)> fnLog;
  std::string strBusName;

  void Log(const std::string& s) const
  {
    if (fnLog) fnLog(s);
  }

  static void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* pszMethod,
                           GVariant* pParameters, GDBusMethodInvocation* pInvocation, gpointer pData)
  {
    auto* self = static_cast<Impl*>(pData);
    std::vector<std::string> args;
    // Children that are not strings are skipped, so args can be shorter than the declared argument
    // list.
    const gsize n = g_variant_n_children(pParameters);
    for (gsize i = 0; i < n; ++i) {
      GVariant* v = g_variant_get_child_value(pParameters, i);
      if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) args.emplace_back(g_variant_get_string(v, nullptr));
      g_variant_unref(v);
    }
    // A C++ exception must not unwind through the GDBus C callback, so it is caught and logged
    // here.
    try {
      if (self->fnInvoke) self->fnInvoke(pszMethod, args);
    } catch (const std::exception& e) {
      self->Log(std::string("automation method ") + pszMethod + " failed: " + e.what());
    }
    // Passing nullptr replies with an empty tuple. The reply is sent even when the callback threw
    // or is unset, so the caller never waits for a timeout.
    g_dbus_method_invocation_return_value(pInvocation, nullptr);
  }

  static void OnNameAcquired(GDBusConnection*, const gchar* pszName, gpointer pData)
  {
    static_cast<Impl*>(pData)->Log(std::string("bus name acquired: ") + pszName);
  }

  // With DO_NOT_QUEUE this also runs when the name was never obtained, which is why the message
  // says "not owned".
  static void OnNameLost(GDBusConnection*, const gchar* pszName, gpointer pData)
  {
    static_cast<Impl*>(pData)->Log(std::string("bus name not owned: ") + pszName);
  }

  void Stop()
  {
    // The name is given up and the object unregistered before the connection is closed; the node
    // info goes last because the registration used its interface.
    if (nOwner) g_bus_unown_name(nOwner);
    nOwner = 0;
    if (pConnection && nRegistration) g_dbus_connection_unregister_object(pConnection, nRegistration);
    nRegistration = 0;
    if (pConnection) {
      g_dbus_connection_close_sync(pConnection, nullptr, nullptr);
      g_object_unref(pConnection);
      pConnection = nullptr;
    }
    if (pNode) g_dbus_node_info_unref(pNode);
    pNode = nullptr;
  }
};

AutomationServer::AutomationServer() : m_pImpl(std::make_unique<Impl>()) {}

AutomationServer::~AutomationServer()
{
  Stop();
}

void AutomationServer::SetLog(std::function<void(const std::string&)> fnLog)
{
  m_pImpl->fnLog = std::move(fnLog);
}

bool AutomationServer::IsStarted() const
{
  // This tracks the registration only, so it is true even while the bus name is held by another
  // program.
  return m_pImpl->nRegistration != 0;
}

AutomationServer::Result AutomationServer::Start(const AutomationClass& cls, AutomationInvoke fnInvoke,
                                                 std::string& strDetail)
{
  Stop();
  Impl& d = *m_pImpl;
  GError* pError = nullptr;
  // Connecting by address gives a private connection rather than the shared bus singleton, so
  // closing it in Stop leaves other users of the bus untouched.
  gchar* pszAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &pError);
  if (!pszAddress) {
    strDetail = TakeError(pError);
    return Result::NoSessionBus;
  }
  // MESSAGE_BUS_CONNECTION makes GIO register with the bus daemon, which a connection needs before
  // it can own names.
  d.pConnection = g_dbus_connection_new_for_address_sync(
      pszAddress,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &pError);
  g_free(pszAddress);
  if (!d.pConnection) {
    strDetail = TakeError(pError);
    return Result::NoSessionBus;
  }
  // The program outlives its bus: a bus that goes away only takes the object with it.
  g_dbus_connection_set_exit_on_close(d.pConnection, FALSE);

  d.pNode = g_dbus_node_info_new_for_xml(IntrospectionXml(cls).c_str(), &pError);
  if (!d.pNode) {
    strDetail = TakeError(pError);
    Stop();
    return Result::Failed;
  }
  // Only method calls are handled; the object has no properties.
  static const GDBusInterfaceVTable kVTable = {Impl::OnMethodCall, nullptr, nullptr, {}};
  // The callback is stored before registering so that a call arriving right after registration
  // finds it.
  d.fnInvoke = std::move(fnInvoke);
  // interfaces[0] is valid because the XML from IntrospectionXml always holds exactly one
  // interface.
  d.nRegistration = g_dbus_connection_register_object(d.pConnection, cls.strObjectPath.c_str(), d.pNode->interfaces[0],
                                                      &kVTable, &d, nullptr, &pError);
  if (!d.nRegistration) {
    strDetail = TakeError(pError);
    Stop();
    return Result::Failed;
  }
  d.strBusName = cls.strBusName;
  // DO_NOT_QUEUE: when another program owns the name, no waiting in line; OnNameLost is called
  // instead. Start still returns Started in that case.
  d.nOwner = g_bus_own_name_on_connection(d.pConnection, cls.strBusName.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                          Impl::OnNameAcquired, Impl::OnNameLost, &d, nullptr);
  return Result::Started;
}

void AutomationServer::Stop()
{
  m_pImpl->Stop();
}

}  // namespace platform::automation
