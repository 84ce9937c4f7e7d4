// A private prosody on 127.0.0.1 with seeded accounts, rosters and vCards, and slixmpp peers
// (tests/im/xmpp_peer.py) driven by JSON lines. Waiting pumps the GLib main loop, so the
// component under test keeps running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace im_test {

// One line of a peer's output, parsed.
struct PeerEvent {
  std::string strLine;
  std::map<std::string, std::string> fields;  // top-level string members
  std::string Get(const std::string& strKey) const
  {
    auto it = fields.find(strKey);
    return it == fields.end() ? std::string() : it->second;
  }
};

// Runs the GLib main loop until pred() holds or the time is up.
bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));
void PumpFor(std::chrono::milliseconds span);
using testsupport::FreeTcpPort;

struct RosterItem {
  std::string strJid;
  std::string strName;
  std::vector<std::string> groups;
};

struct VCard {
  std::string strUser;
  std::string strFirst;
  std::string strLast;
  std::string strNick;
  std::string strEmail;
};

class XmppServer {
 public:
  explicit XmppServer(std::filesystem::path dir);
  ~XmppServer();
  XmppServer(const XmppServer&) = delete;
  XmppServer& operator=(const XmppServer&) = delete;

  void AddUser(const std::string& strUser, const std::string& strPassword);
  void SetRoster(const std::string& strUser, const std::vector<RosterItem>& items);
  void SetVCard(const VCard& card);
  // Starts prosody in the foreground with the gateway components named; true when it listens.
  bool Start(const std::vector<std::string>& gateways = {});
  void Kill(int nSignal);
  // The stored roster file of a user, as prosody wrote it.
  std::string RosterFile(const std::string& strUser) const;

  int Port() const { return m_nPort; }
  int ComponentPort() const { return m_nComponentPort; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
  static constexpr const char* DOMAIN = "localhost";
  static constexpr const char* SECRET = "gatewaysecret";

 private:
  std::filesystem::path m_dir;
  std::filesystem::path m_hostDir;
  int m_nPort = 0;
  int m_nComponentPort = 0;
  pid_t m_pid = -1;
};

class XmppPeer {
 public:
  // kind "client": a = jid, b = password; kind "gateway": a = domain, b = secret, extra = contacts.
  XmppPeer(const std::string& strKind, const std::string& a, const std::string& b, int nPort,
           const std::string& strExtra = {});
  // Any program with line output (a line that is not JSON has only strLine).
  explicit XmppPeer(std::vector<std::string> args);
  ~XmppPeer();
  XmppPeer(const XmppPeer&) = delete;
  XmppPeer& operator=(const XmppPeer&) = delete;

  void Command(const std::string& strJson);
  // Waits for an event that pred accepts and no earlier wait took.
  bool WaitFor(const std::function<bool(const PeerEvent&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10), PeerEvent* pFound = nullptr);
  bool WaitEvent(const std::string& strEv, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                 PeerEvent* pFound = nullptr);
  const std::vector<PeerEvent>& Events() const { return m_events; }
  // Reads what has come and takes it, so later waits see only newer events.
  void Skip();
  void Stop();

 private:
  void Read();
  void Spawn(std::vector<std::string> args);
  pid_t m_pid = -1;
  int m_nIn = -1;
  int m_nOut = -1;
  std::string m_strPending;
  std::vector<PeerEvent> m_events;
  std::vector<bool> m_used;
};

std::string JsonString(const std::string& str);

}  // namespace im_test
