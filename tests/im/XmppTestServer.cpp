/*
 * Runs a private prosody server on loopback and the helper processes that talk to it, and waits on
 * them while the GLib main loop keeps turning. XmppServer wipes its directory, takes seeded
 * accounts, rosters and vCards as Lua data files, then Start writes a config, spawns prosody and
 * polls its ports until they accept. XmppPeer spawns a program wired to two pipes, writes JSON
 * command lines to its stdin and turns its output lines into PeerEvents. WaitFor hands each event
 * to at most one wait, so callers see events in order without taking the same one twice.
 */
#include "tests/im/XmppTestServer.h"

#include <fcntl.h>
#include <glib.h>
#include <json-glib/json-glib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawn so both prosody and the peers inherit the test's environment.
extern char** environ;

namespace im_test {

namespace {

// Quote and backslash get a leading backslash and a newline becomes \n, so a"b comes out as "a\"b"
// with its quotes; other bytes are copied as they are.
std::string LuaString(const std::string& str)
{
  std::string out = "\"";
  for (unsigned char c : str) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += static_cast<char>(c);
  }
  return out + "\"";
}

// A connect that succeeds means something accepts on that loopback port; the probe socket is
// closed either way.
bool Listening(int nPort)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(nPort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool bOk = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return bOk;
}

std::string SourceDir()
{
  const char* psz = std::getenv("VELORIN_SOURCE_DIR");
  return psz ? psz : ".";
}

}  // namespace

// Serialising a one-string JSON node gives the quoted and escaped literal, quotes included; both
// the text buffer and the node are freed before returning.
std::string JsonString(const std::string& str)
{
  JsonNode* pNode = json_node_init_string(json_node_alloc(), str.c_str());
  gchar* psz = json_to_string(pNode, FALSE);
  std::string out = psz;
  g_free(psz);
  json_node_unref(pNode);
  return out;
}

// pred is tested before the deadline, so a pred that already holds returns true even with a zero
// timeout. Each turn dispatches at most one ready GLib source without blocking, and sleeps 5 ms
// only when nothing was ready, so the loop does not spin.
bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
  auto tEnd = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > tEnd) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void PumpFor(std::chrono::milliseconds span)
{
  auto tEnd = std::chrono::steady_clock::now() + span;
  // The outer timeout is one second longer than span, so the clock predicate ends the loop rather
  // than the timeout.
  PumpUntil([&] { return std::chrono::steady_clock::now() > tEnd; }, span + std::chrono::seconds(1));
}

// ---- server ----

XmppServer::XmppServer(std::filesystem::path dir) : m_dir(std::move(dir))
{
  // Clearing the directory first keeps accounts and rosters from an earlier run out of this one.
  std::filesystem::remove_all(m_dir);
  m_hostDir = m_dir / "data" / DOMAIN;
  for (const char* psz : {"accounts", "roster", "vcard"}) std::filesystem::create_directories(m_hostDir / psz);
}

XmppServer::~XmppServer()
{
  Kill(SIGTERM);
}

void XmppServer::AddUser(const std::string& strUser, const std::string& strPassword)
{
  // prosody's internal storage reads one file per user, here accounts/<user>.dat returning a table
  // with the password.
  std::ofstream(m_hostDir / "accounts" / (strUser + ".dat"))
      << "return {\n\t[\"password\"] = " << LuaString(strPassword) << ";\n};\n";
}

void XmppServer::SetRoster(const std::string& strUser, const std::vector<RosterItem>& items)
{
  std::ofstream out(m_hostDir / "roster" / (strUser + ".dat"));
  // The [false] key carries the roster's version. Each contact gets subscription "both", a name
  // only when one is given, and its groups as keys set to true, so {"bob@localhost","Bob
  // B",{"Friends"}} gives a name and one group key.
  out << "return {\n\t[false] = { [\"version\"] = 1; };\n";
  for (const auto& item : items) {
    out << "\t[" << LuaString(item.strJid) << "] = { [\"subscription\"] = \"both\"; ";
    if (!item.strName.empty()) out << "[\"name\"] = " << LuaString(item.strName) << "; ";
    out << "[\"groups\"] = { ";
    for (const auto& g : item.groups) out << "[" << LuaString(g) << "] = true; ";
    out << "}; };\n";
  }
  out << "};\n";
}

void XmppServer::SetVCard(const VCard& card)
{
  // Each Tag is a Lua table for one XML element in the vcard-temp namespace, with its children as
  // numbered entries, giving vCard > N(FAMILY, GIVEN), NICKNAME, EMAIL > USERID.
  auto Tag = [](const std::string& strName, const std::string& strBody) {
    return "{ [\"name\"] = " + LuaString(strName) + "; [\"attr\"] = { [\"xmlns\"] = \"vcard-temp\"; }; " + strBody +
           " }";
  };
  std::string strN = Tag("N", "[1] = " + Tag("FAMILY", "[1] = " + LuaString(card.strLast) + ";") +
                                  "; [2] = " + Tag("GIVEN", "[1] = " + LuaString(card.strFirst) + ";") + ";");
  std::string strNick = Tag("NICKNAME", "[1] = " + LuaString(card.strNick) + ";");
  std::string strEmail = Tag("EMAIL", "[1] = " + Tag("USERID", "[1] = " + LuaString(card.strEmail) + ";") + ";");
  std::ofstream(m_hostDir / "vcard" / (card.strUser + ".dat"))
      << "return " << Tag("vCard", "[1] = " + strN + "; [2] = " + strNick + "; [3] = " + strEmail + ";") << ";\n";
}

// prosody-modules' mod_vjud fails every search without an e-mail address (it splits `false` as a
// JID); the tests load a copy with that one line mended, ahead of the packaged one.
static bool CopyMendedVjud(const std::filesystem::path& dir)
{
  const std::filesystem::path from = "/usr/lib/prosody/modules/mod_vjud";
  std::filesystem::create_directories(dir / "mod_vjud");
  // The module's library is copied beside it so the patched module loads its companion from the
  // same directory.
  std::filesystem::copy_file(from / "vcard.lib.lua", dir / "mod_vjud" / "vcard.lib.lua",
                             std::filesystem::copy_options::overwrite_existing);
  std::string strLua = testsupport::ReadFile(from / "mod_vjud.lua");
  const std::string strBad = "jid_split(email);";
  auto n = strLua.find(strBad);
  // When the line is not found, the module is copied unchanged.
  if (n != std::string::npos) strLua.replace(n, strBad.size(), "jid_split(email or \"\");");
  std::ofstream(dir / "mod_vjud" / "mod_vjud.lua") << strLua;
  // The result is false only when nothing was read from the packaged module.
  return !strLua.empty();
}

bool XmppServer::Start(const std::vector<std::string>& gateways)
{
  if (!CopyMendedVjud(m_dir / "plugins")) return false;
  m_nPort = FreeTcpPort();
  m_nComponentPort = FreeTcpPort();
  std::ofstream cfg(m_dir / "prosody.cfg.lua");
  cfg << "pidfile = " << LuaString((m_dir / "prosody.pid").string()) << "\n"
      << "data_path = " << LuaString((m_dir / "data").string()) << "\n"
      << "plugin_paths = { " << LuaString((m_dir / "plugins").string()) << ", \"/usr/lib/prosody/modules\" }\n"
      << "log = { debug = " << LuaString((m_dir / "prosody.log").string()) << " }\n"
      << "c2s_ports = { " << m_nPort << " }\nc2s_interfaces = { \"127.0.0.1\" }\n"
      << "component_ports = { " << m_nComponentPort << " }\ncomponent_interfaces = { \"127.0.0.1\" }\n"
      << "s2s_ports = {}\nhttp_ports = {}\nhttps_ports = {}\nc2s_direct_tls_ports = {}\nlegacy_ssl_ports = {}\n"
      << "c2s_require_encryption = false\nallow_unencrypted_plain_auth = true\n"
      << "authentication = \"internal_plain\"\nstorage = \"internal\"\n"
      << "modules_enabled = { \"roster\"; \"saslauth\"; \"disco\"; \"presence\"; \"vcard\"; \"vjud\"; "
         "\"privacy_lists\"; \"ping\" }\n"
      << "modules_disabled = { \"s2s\"; \"tls\"; \"posix\"; \"http\"; \"offline\" }\n"
      << "vjud_mode = \"all\"\nrun_as_root = true\n"
      << "VirtualHost \"" << DOMAIN << "\"\n";
  // Every gateway component shares SECRET, which a "gateway" peer presents when it connects.
  for (const auto& g : gateways) cfg << "Component " << LuaString(g) << "\n  component_secret = \"" << SECRET << "\"\n";
  cfg.close();

  std::string strConfig = (m_dir / "prosody.cfg.lua").string();
  std::string strOut = (m_dir / "prosody.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout is opened before it is dup'd onto stderr, so both streams land in prosody.out; stdin
  // reads /dev/null.
  posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> args = {"/usr/bin/prosody", "-F", "--config", strConfig};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // argv points into the strings in args, so args must live until posix_spawn returns.
  int nErr = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (nErr != 0) {
    m_pid = -1;
    return false;
  }
  // The ports are polled up to 200 times 50 ms, about 10 s. The component port is required only
  // when gateways were named. On timeout prosody is left running, and Kill or the destructor reaps
  // it.
  for (int i = 0; i < 200; ++i) {
    if (Listening(m_nPort) && (gateways.empty() || Listening(m_nComponentPort))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void XmppServer::Kill(int nSignal)
{
  if (m_pid <= 0) return;
  kill(m_pid, nSignal);
  int nStatus = 0;
  // Waiting reaps the child, and setting m_pid to -1 makes a later Kill, including the
  // destructor's, do nothing.
  waitpid(m_pid, &nStatus, 0);
  m_pid = -1;
}

std::string XmppServer::RosterFile(const std::string& strUser) const
{
  return testsupport::ReadFile(m_hostDir / "roster" / (strUser + ".dat"));
}

// ---- peer ----

XmppPeer::XmppPeer(const std::string& strKind, const std::string& a, const std::string& b, int nPort,
                   const std::string& strExtra)
{
  Spawn({"/usr/bin/python3", SourceDir() + "/tests/im/xmpp_peer.py", strKind, a, b, std::to_string(nPort), strExtra});
}

XmppPeer::XmppPeer(std::vector<std::string> args)
{
  Spawn(std::move(args));
}

void XmppPeer::Spawn(std::vector<std::string> args)
{
  int in[2], out[2];
  // in carries commands to the child's stdin and out carries its stdout back. When a pipe cannot
  // be made, the fds stay -1, so Command and Read do nothing.
  if (pipe(in) != 0 || pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child drops the parent's ends, so it sees end of input once the parent closes m_nIn.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, which the child now holds as its stdin and stdout.
  close(in[0]);
  close(out[1]);
  m_nIn = in[1];
  m_nOut = out[0];
  // Reads must not block because Read drains until nothing is left. Close-on-exec keeps later
  // spawned programs from holding the peer's stdin open.
  fcntl(m_nOut, F_SETFL, O_NONBLOCK);
  fcntl(m_nIn, F_SETFD, FD_CLOEXEC);
  fcntl(m_nOut, F_SETFD, FD_CLOEXEC);
}

XmppPeer::~XmppPeer()
{
  Stop();
}

void XmppPeer::Stop()
{
  // Closing stdin asks the peer to leave. Up to 40 checks 25 ms apart, about 1 s, wait for it
  // before SIGKILL.
  if (m_nIn >= 0) close(m_nIn);
  m_nIn = -1;
  if (m_pid > 0) {
    // stdin closed: the peer leaves on its own; make sure it is gone
    for (int i = 0; i < 40; ++i) {
      int nStatus = 0;
      if (waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
        m_pid = -1;
        break;
      }
      // Turning the main loop meanwhile lets the component under test handle the peer going away.
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      int nStatus = 0;
      waitpid(m_pid, &nStatus, 0);
      m_pid = -1;
    }
  }
  if (m_nOut >= 0) close(m_nOut);
  m_nOut = -1;
}

void XmppPeer::Command(const std::string& strJson)
{
  std::string strLine = strJson + "\n";
  // Each command is one JSON object on one line. The write's result is ignored, and nothing is
  // sent after Stop.
  if (m_nIn >= 0) (void)!write(m_nIn, strLine.data(), strLine.size());
}

void XmppPeer::Read()
{
  char buf[4096];
  for (;;) {
    // The loop stops at end of file or when no more data is ready. A partial line waits in
    // m_strPending until its newline arrives.
    ssize_t n = m_nOut >= 0 ? read(m_nOut, buf, sizeof buf) : -1;
    if (n <= 0) break;
    m_strPending.append(buf, static_cast<size_t>(n));
  }
  // Every complete line becomes an event, even one that is not JSON. Only top-level string members
  // are kept, so {"ev":"message","n":1} yields just ev.
  for (auto nl = m_strPending.find('\n'); nl != std::string::npos; nl = m_strPending.find('\n')) {
    PeerEvent ev;
    ev.strLine = m_strPending.substr(0, nl);
    m_strPending.erase(0, nl + 1);
    JsonParser* pParser = json_parser_new();
    if (json_parser_load_from_data(pParser, ev.strLine.c_str(), -1, nullptr)) {
      JsonNode* pRoot = json_parser_get_root(pParser);
      if (pRoot && JSON_NODE_HOLDS_OBJECT(pRoot)) {
        JsonObject* pObj = json_node_get_object(pRoot);
        GList* pMembers = json_object_get_members(pObj);
        for (GList* p = pMembers; p; p = p->next) {
          JsonNode* pValue = json_object_get_member(pObj, static_cast<const char*>(p->data));
          if (JSON_NODE_HOLDS_VALUE(pValue) && json_node_get_value_type(pValue) == G_TYPE_STRING)
            ev.fields[static_cast<const char*>(p->data)] = json_node_get_string(pValue);
        }
        g_list_free(pMembers);
      }
    }
    g_object_unref(pParser);
    m_events.push_back(std::move(ev));
  }
}

bool XmppPeer::WaitFor(const std::function<bool(const PeerEvent&)>& pred, std::chrono::milliseconds timeout,
                       PeerEvent* pFound)
{
  bool bFound = false;
  PumpUntil(
      [&] {
        Read();
        // m_used runs parallel to m_events, and new events start untaken. The oldest untaken match
        // is marked, so two waits for the same kind of event need two such events.
        m_used.resize(m_events.size(), false);
        for (size_t i = 0; i < m_events.size(); ++i) {
          if (!m_used[i] && pred(m_events[i])) {
            if (pFound) *pFound = m_events[i];
            m_used[i] = true;
            bFound = true;
            return true;
          }
        }
        return false;
      },
      timeout);
  return bFound;
}

void XmppPeer::Skip()
{
  Read();
  // Everything read so far is marked taken, so later waits match only events that arrive
  // afterwards.
  m_used.assign(m_events.size(), true);
}

bool XmppPeer::WaitEvent(const std::string& strEv, std::chrono::milliseconds timeout, PeerEvent* pFound)
{
  return WaitFor([&](const PeerEvent& e) { return e.Get("ev") == strEv; }, timeout, pFound);
}

}  // namespace im_test
