// imdrive: the IM component on a console. Commands on stdin, one per line; events on stdout,
// one per line, texts in JSON string form. "help" lists the commands.
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "platform/im/IMClient.h"

using namespace platform::im;

namespace {

// Reads commands from stdin on a GLib main loop and drives an IIMClient with them, printing each
// client event and each command's result as one line on stdout. OnStdin gathers bytes until a
// newline and hands each whole line to Console::Run. Console is also the client's event sink. It
// remembers each contact seen in an event or a search result by user name, and the send, file,
// add, remove and contact commands find contacts only there. Texts go out through Quote and come
// in through NextArg, which takes either a quoted argument or a bare word.
std::string Quote(const std::string& s)
{
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string UserOf(const IMContactPtr& p)
{
  std::string s;
  // A null contact gives an empty name.
  if (p) p->get_Username(s);
  return s;
}

// Takes a JSON-like quoted argument or a bare word.
bool NextArg(std::istringstream& in, std::string& out)
{
  in >> std::ws;
  // A bare word stops at whitespace, so a text that contains spaces has to be quoted.
  if (in.peek() != '"') return static_cast<bool>(in >> out);
  in.get();
  out.clear();
  for (int c; (c = in.get()) != EOF;) {
    if (c == '"') return true;
    if (c == '\\') {
      c = in.get();
      if (c == 'n') c = '\n';
    }
    out += static_cast<char>(c);
  }
  // An unclosed quote makes the argument fail; out then holds whatever was read.
  return false;
}

class Console : public IIMClientEvents {
 public:
  explicit Console(IIMClient& client) : m_client(client) {}

  void Print(const std::string& s) { std::cout << s << std::endl; }
  void Remember(const IMContactPtr& p)
  {
    // Keyed by user name, so a later event for the same user replaces the stored pointer.
    if (p) m_contacts[UserOf(p)] = p;
  }

  void Connected() override { Print("Connected"); }
  void ConnectionFailed(int n, const std::string& d) override
  {
    Print("ConnectionFailed " + std::to_string(n) + " " + Quote(d));
  }
  void MessageReceived(const IMContactPtr& p, const std::string& t, bool b, TimePoint) override
  {
    Remember(p);
    Print("MessageReceived " + UserOf(p) + " " + Quote(t) + (b ? " delayed" : ""));
  }
  void DataReceived(const IMContactPtr& p, const std::string& name, std::int64_t n, bool, TimePoint) override
  {
    // Unlike the other contact events, received data does not add the sender to the remembered
    // contacts.
    Print("DataReceived " + UserOf(p) + " " + Quote(name) + " " + std::to_string(n));
  }
  void ContactReceivedToGroup(const IMContactPtr& p, const std::string& g) override
  {
    Remember(p);
    Print("ContactReceivedToGroup " + UserOf(p) + " " + Quote(g) + " " + std::to_string(p->GetNetworkType()));
  }
  void StatusChanged(const IMContactPtr& p) override
  {
    Remember(p);
    Print("StatusChanged " + UserOf(p) + " " + std::to_string(p->GetOnlineStatus()));
  }
  void GroupReceived(const std::string& g) override { Print("GroupReceived " + Quote(g)); }
  void ContactListCompleted() override { Print("ContactListCompleted"); }
  void PublicNetworkContactListCompleted(int n) override
  {
    Print("PublicNetworkContactListCompleted " + std::to_string(n));
  }
  void SearchCompleted() override
  {
    std::string s = "SearchCompleted";
    // Each search result is remembered, so the contact commands can address it afterwards.
    if (auto p = m_client.GetSearchResults())
      for (const auto& c : p->GetEnum()) {
        Remember(c);
        s += " " + UserOf(c);
      }
    Print(s);
  }
  void IsTypingReceived(const IMContactPtr& p, bool b) override
  {
    Print("IsTypingReceived " + UserOf(p) + " " + (b ? "1" : "0"));
  }
  void ConnectionLost(int n) override { Print("ConnectionLost " + std::to_string(n)); }
  void PublicNetworkConnected(int n) override { Print("PublicNetworkConnected " + std::to_string(n)); }
  void PublicNetworkLostConnection(int n, int) override { Print("PublicNetworkLostConnection " + std::to_string(n)); }

  // One command; false to quit.
  bool Run(const std::string& strLine)
  {
    std::istringstream in(strLine);
    std::string cmd, a, b, c, d;
    // An empty or blank line is ignored and the loop goes on.
    if (!(in >> cmd)) return true;
    int n = 0;
    if (cmd == "quit") return false;
    if (cmd == "help") {
      Print(
          "commands: server ADDR | login USER PASSWORD | status [CODE] | send JID TEXT | file JID PATH | "
          "search USER FIRST LAST EMAIL | add JID GROUP | remove JID GROUP | account TYPE [EMAIL PASSWORD] | "
          "connect TYPE | contact JID | quit (texts may be \"quoted\")");
    } else if (cmd == "server" && NextArg(in, a)) {
      n = m_client.SetServerAddress(a);
    } else if (cmd == "login" && NextArg(in, a) && NextArg(in, b)) {
      n = m_client.Login(a, b);
    } else if (cmd == "status") {
      if (NextArg(in, a))
        n = m_client.SetStatus(std::atoi(a.c_str()), IM_NETWORK_OWN);
      else
        n = m_client.GetStatus(IM_NETWORK_OWN);
    } else if (cmd == "search" && NextArg(in, a) && NextArg(in, b) && NextArg(in, c) && NextArg(in, d)) {
      // A lone dash passes an empty search field.
      n = m_client.Search(a == "-" ? "" : a, b == "-" ? "" : b, c == "-" ? "" : c, d == "-" ? "" : d, 0);
    } else if (cmd == "account" && NextArg(in, a)) {
      if (NextArg(in, b) && NextArg(in, c)) {
        n = m_client.GetPublicNetworks()->SetAccount(std::atoi(a.c_str()), b, c);
      } else {
        // With only TYPE given, the stored account is read back and its e-mail printed.
        n = m_client.GetPublicNetworks()->GetAccount(std::atoi(a.c_str()), b, c);
        if (n >= 0) Print("Account " + a + " " + Quote(b));  // never the password
      }
    } else if (cmd == "connect" && NextArg(in, a)) {
      n = m_client.ConnectPublicNetwork(std::atoi(a.c_str()));
    } else if ((cmd == "send" || cmd == "file" || cmd == "add" || cmd == "remove" || cmd == "contact") &&
               NextArg(in, a)) {
      auto it = m_contacts.find(a);
      if (it == m_contacts.end()) {
        Print("Error no contact " + a);
        return true;
      }
      if (cmd == "contact") {
        std::string name, last, email;
        it->second->GetDisplayName(name);
        it->second->GetLastName(last);
        it->second->GetEmail(email);
        Print("Contact " + a + " " + Quote(name) + " " + Quote(last) + " " + Quote(email) + " " +
              std::to_string(it->second->GetNetworkType()) + " " + std::to_string(it->second->GetOnlineStatus()));
      } else if (!NextArg(in, b) && cmd != "remove") {
        Print("Error missing argument");
        return true;
      } else if (cmd == "send") {
        n = it->second->SendMessage(b);
      } else if (cmd == "file") {
        n = it->second->SendFile(b);
      } else if (cmd == "add") {
        n = it->second->AddToGroup(b);
      } else {
        n = it->second->Remove(b);
      }
    } else {
      Print("Error unknown command " + cmd);
      return true;
    }
    // Each command that gets this far ends in one Result line carrying the client's return code;
    // for help, n stays 0.
    Print("Result " + cmd + " " + std::to_string(n));
    return true;
  }

 private:
  IIMClient& m_client;
  std::map<std::string, IMContactPtr> m_contacts;
};

struct Input {
  Console* pConsole;
  GMainLoop* pLoop;
  std::string strPending;
};

gboolean OnStdin(gint fd, GIOCondition, gpointer data)
{
  auto* p = static_cast<Input*>(data);
  char buf[4096];
  // End of input (0 bytes) or a read error stops the loop.
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) {
    g_main_loop_quit(p->pLoop);
    return G_SOURCE_REMOVE;
  }
  p->strPending.append(buf, static_cast<size_t>(n));
  // Only complete lines run; a trailing partial line waits in strPending for the next read.
  for (auto nl = p->strPending.find('\n'); nl != std::string::npos; nl = p->strPending.find('\n')) {
    const std::string strLine = p->strPending.substr(0, nl);
    p->strPending.erase(0, nl + 1);
    if (!p->pConsole->Run(strLine)) {
      g_main_loop_quit(p->pLoop);
      return G_SOURCE_REMOVE;
    }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main()
{
  auto pClient = CreateIMClient();
  if (!pClient) {
    std::cerr << "imdrive: the IM component cannot start" << std::endl;
    return 1;
  }
  Console console(*pClient);
  // Registered before the loop starts, so events caused by the first command reach the console.
  pClient->Advise(&console);
  GMainLoop* pLoop = g_main_loop_new(nullptr, FALSE);
  Input input{&console, pLoop, {}};
  // fd 0 is stdin; OnStdin runs from the main loop whenever stdin is readable.
  g_unix_fd_add(0, G_IO_IN, OnStdin, &input);
  std::cout << "Ready" << std::endl;
  g_main_loop_run(pLoop);
  g_main_loop_unref(pLoop);
  return 0;
}
