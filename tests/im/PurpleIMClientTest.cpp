// The libpurple IM component against a private prosody with slixmpp peers on 127.0.0.1.
#include "platform/im/IMClient.h"
#include "tests/im/XmppTestServer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace platform::im;
using namespace im_test;
using namespace std::chrono_literals;

namespace {

// One sink callback as recorded. strKind is the callback's name; strUser is the contact's
// username, or empty when no contact came with it; strText is the callback's text, group, file
// name or description; nValue is its int argument. pContact keeps the contact itself so tests can
// act on it later.
struct Recorded {
  std::string strKind;
  std::string strUser;
  std::string strText;
  int nValue = 0;
  IMContactPtr pContact;
};

// Appends every IIMClientEvents callback to events, in arrival order. Tests read events directly
// or poll them through WaitFor.
class RecordingSink : public IIMClientEvents {
 public:
  std::vector<Recorded> events;
  // Run inside the handler after the event is recorded.
  std::function<void()> onMessage;
  // Like onMessage, but run after a ConnectionLost is recorded. Tests use both hooks to hold a
  // nested loop inside a handler.
  std::function<void()> onLost;

  // The username is read only for a non-null contact. Kinds relies on an empty strUser to leave
  // out the "user|" prefix.
  void Add(std::string strKind, const IMContactPtr& p = nullptr, std::string strText = {}, int nValue = 0)
  {
    Recorded r{std::move(strKind), {}, std::move(strText), nValue, p};
    if (p) p->get_Username(r.strUser);
    events.push_back(std::move(r));
  }
  void Connected() override { Add("Connected"); }
  void ConnectionFailed(int nReason, const std::string& strDescription) override
  {
    Add("ConnectionFailed", nullptr, strDescription, nReason);
  }
  void MessageReceived(const IMContactPtr& p, const std::string& strText, bool, TimePoint) override
  {
    Add("MessageReceived", p, strText);
    if (onMessage) onMessage();
  }
  void DataReceived(const IMContactPtr& p, const std::string& strName, std::int64_t nSize, bool, TimePoint) override
  {
    // The file size is narrowed to int, which is enough for the sizes these tests send.
    Add("DataReceived", p, strName, static_cast<int>(nSize));
  }
  void ContactReceivedToGroup(const IMContactPtr& p, const std::string& strGroup) override
  {
    Add("ContactReceivedToGroup", p, strGroup);
  }
  // nValue holds the contact's status as it stands when the callback runs.
  void StatusChanged(const IMContactPtr& p) override { Add("StatusChanged", p, {}, p->GetOnlineStatus()); }
  void GroupReceived(const std::string& strGroup) override { Add("GroupReceived", nullptr, strGroup); }
  void ContactListCompleted() override { Add("ContactListCompleted"); }
  void SearchCompleted() override { Add("SearchCompleted"); }
  // bTyping becomes 1 or 0 in nValue; tests match 1 for composing and 0 for paused.
  void IsTypingReceived(const IMContactPtr& p, bool bTyping) override { Add("IsTypingReceived", p, {}, bTyping); }
  void ConnectionLost(int nReason) override
  {
    Add("ConnectionLost", nullptr, {}, nReason);
    if (onLost) onLost();
  }
  void PublicNetworkContactListCompleted(int nType) override
  {
    Add("PublicNetworkContactListCompleted", nullptr, {}, nType);
  }
  void PublicNetworkConnected(int nType) override { Add("PublicNetworkConnected", nullptr, {}, nType); }
  // The second int argument is not recorded.
  void PublicNetworkLostConnection(int nType, int) override { Add("PublicNetworkLostConnection", nullptr, {}, nType); }

  // Returns the earliest matching event, or nullptr. The pointer into events stays valid only
  // until events next grows or is cleared.
  const Recorded* Find(const std::function<bool(const Recorded&)>& pred) const
  {
    for (const auto& r : events)
      if (pred(r)) return &r;
    return nullptr;
  }
  // True as soon as any recorded event matches, including ones recorded before the call. That is
  // why tests clear events before waiting for something an earlier event could already satisfy.
  bool WaitFor(const std::function<bool(const Recorded&)>& pred, std::chrono::milliseconds timeout = 10s) const
  {
    return PumpUntil([&] { return Find(pred) != nullptr; }, timeout);
  }
  bool WaitKind(const std::string& strKind, std::chrono::milliseconds timeout = 10s) const
  {
    return WaitFor([&](const Recorded& r) { return r.strKind == strKind; }, timeout);
  }
  // Flattens the events of one kind into strings. For example, bob put into "Work" gives
  // "bob@localhost|Work", an ungrouped carol gives "carol@localhost|", and a GroupReceived of
  // "Friends" gives just "Friends".
  std::vector<std::string> Kinds(const std::string& strKind) const
  {
    std::vector<std::string> out;
    for (const auto& r : events)
      if (r.strKind == strKind) out.push_back(r.strUser.empty() ? r.strText : r.strUser + "|" + r.strText);
    return out;
  }
};

// Each test gets a server directory named after the process and the test. SetUp only configures
// users, rosters and vCards. Each test then calls StartServer, optionally with gateway domains,
// and SignIn in the order it needs.
class ImClientTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    m_dir = std::filesystem::temp_directory_path() / ("velorin-im-test-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    m_pServer = std::make_unique<XmppServer>(m_dir);
    m_pServer->AddUser("alice", "alicepw1");
    m_pServer->AddUser("bob", "bobpw");
    m_pServer->AddUser("carol", "carolpw");
    m_pServer->AddUser("dave", "davepw");
    // alice's roster puts bob in two groups, carol in none and dave in one. The vCards of carol
    // and dave are what the search tests find.
    m_pServer->SetRoster("alice", {{"bob@localhost", "Bob B", {"Friends", "Work"}},
                                   {"carol@localhost", "", {}},
                                   {"dave@localhost", "Dave", {"Friends"}}});
    m_pServer->SetRoster("bob", {{"alice@localhost", "Alice", {"Friends"}}});
    m_pServer->SetVCard({"carol", "Carol", "Smith", "carols", "carol@example.org"});
    m_pServer->SetVCard({"dave", "Dave", "Jones", "davej", "dave@example.org"});
  }
  void TearDown() override
  {
    // The client goes first, and the 100 ms pump lets its pending work finish while the server is
    // still up.
    m_pClient.reset();
    PumpFor(100ms);
    m_pServer.reset();
    if (!HasFailure()) std::filesystem::remove_all(m_dir);  // the server's log stays for a failure
  }
  void StartServer(const std::vector<std::string>& gateways = {}) { ASSERT_TRUE(m_pServer->Start(gateways)); }
  // Builds a new client on each call, replacing any earlier one. The sink is advised before Login
  // so that the first events are recorded. The sign-in's outcome is then awaited through the sink.
  void SignIn(const std::string& strPassword = "alicepw1")
  {
    m_pClient = CreateIMClient();
    ASSERT_TRUE(m_pClient);
    ASSERT_GT(m_pClient->Advise(&m_sink), 0);
    ASSERT_EQ(0, m_pClient->SetServerAddress(m_pServer->Address()));
    ASSERT_EQ(0, m_pClient->Login("alice@localhost", strPassword));
  }
  // Whether the server has taken alice's presence, so that a peer's message to her is delivered (the
  // server keeps no message for a user without one): a message she sends after it reaches the peer,
  // as the server reads each stream in order.
  bool PresenceTaken(XmppPeer& peer, const std::string& strPeerJid)
  {
    // False when bob is not yet a recorded contact, when the send fails, or when the peer sees no
    // "present" within 20 s.
    IMContactPtr pPeer = Contact(strPeerJid);
    return pPeer && pPeer->SendMessage("present") == 0 &&
           peer.WaitFor([](const PeerEvent& e) { return e.Get("body") == "present"; }, 20s);
  }
  // The contact from the first recorded event that names strJid and carries a contact. It is
  // nullptr until such an event arrives, and again after events are cleared.
  IMContactPtr Contact(const std::string& strJid) const
  {
    const Recorded* p = m_sink.Find([&](const Recorded& r) { return r.strUser == strJid && r.pContact; });
    return p ? p->pContact : nullptr;
  }

  std::filesystem::path m_dir;
  std::unique_ptr<XmppServer> m_pServer;
  std::unique_ptr<IIMClient> m_pClient;
  RecordingSink m_sink;
};

TEST(ImClientAddress, ServerAddressForms)
{
  auto pClient = CreateIMClient();
  ASSERT_TRUE(pClient);
  struct Case {
    const char* pszAddress;
    bool bOk;
  } cases[] = {{"10.0.0.1", true},   {"10.0.0.1:5223", true}, {"example.org", true},     {"", false},
               {"10.0.0.1:", false}, {"10.0.0.1:0", false},   {"10.0.0.1:70000", false}, {"10.0.0.1:52x", false},
               {"a b", false},       {"user@host", false}};
  // Accepted forms are a host alone or host:port. An empty string, an empty, zero, out-of-range or
  // non-numeric port, a space, and a user@host form are all rejected.
  for (const auto& c : cases) EXPECT_EQ(c.bOk, pClient->SetServerAddress(c.pszAddress) == 0) << c.pszAddress;
  // Without a session, an empty user fails at once, the own status reads offline, and status
  // changes fail; 7 is rejected as a status code.
  EXPECT_LT(pClient->Login("", "x"), 0);
  EXPECT_EQ(IM_STATUS_OFFLINE, pClient->GetStatus(IM_NETWORK_OWN));
  EXPECT_LT(pClient->SetStatus(IM_STATUS_ONLINE, IM_NETWORK_OWN), 0);  // not signed in
  EXPECT_LT(pClient->SetStatus(7, IM_NETWORK_OWN), 0);
}

// Sign-in, the roster by group, presence both ways, exact texts both ways, typing and a declined file.
TEST_F(ImClientTest, SignInRosterPresenceAndMessages)
{
  StartServer();
  XmppPeer bob("client", "bob@localhost", "bobpw", m_pServer->Port());
  ASSERT_TRUE(bob.WaitEvent("ready"));
  SignIn();
  ASSERT_TRUE(m_sink.WaitKind("ContactListCompleted"));
  // Connected is the first event recorded, ahead of the roster.
  EXPECT_EQ("Connected", m_sink.events.front().strKind);
  EXPECT_EQ(IM_STATUS_ONLINE, m_pClient->GetStatus(IM_NETWORK_OWN));

  // Sorted, because this check is about the set of groups; their order is checked below.
  auto groups = m_sink.Kinds("GroupReceived");
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ((std::vector<std::string>{"Friends", "Work"}), groups);
  auto members = m_sink.Kinds("ContactReceivedToGroup");
  std::sort(members.begin(), members.end());
  EXPECT_EQ((std::vector<std::string>{"bob@localhost|Friends", "bob@localhost|Work", "carol@localhost|",
                                      "dave@localhost|Friends"}),
            members);
  // Every group comes before the contacts.
  auto itLastGroup = std::find_if(m_sink.events.rbegin(), m_sink.events.rend(),
                                  [](const Recorded& r) { return r.strKind == "GroupReceived"; });
  auto itFirstContact = std::find_if(m_sink.events.begin(), m_sink.events.end(),
                                     [](const Recorded& r) { return r.strKind == "ContactReceivedToGroup"; });
  // The left side is the last group's index + 1 and the right side is the first contact's index +
  // 1. Example: groups at 1 and 2 with the first contact at 3 gives 3 < 4, so every group precedes
  // every contact.
  EXPECT_LT(std::distance(itLastGroup, m_sink.events.rend()), std::distance(m_sink.events.begin(), itFirstContact) + 1);

  IMContactPtr pBob = Contact("bob@localhost");
  ASSERT_TRUE(pBob);
  EXPECT_EQ(pBob, Contact("bob@localhost"));
  std::string strName;
  EXPECT_EQ(0, pBob->GetDisplayName(strName));
  EXPECT_EQ("Bob B", strName);
  EXPECT_EQ(IM_NETWORK_OWN, pBob->GetNetworkType());
  // bob signed in before alice, so his presence arrives with the roster. dave has no session and
  // stays offline.
  ASSERT_TRUE(PumpUntil([&] { return pBob->GetOnlineStatus() == IM_STATUS_ONLINE; }));
  EXPECT_EQ(IM_STATUS_OFFLINE, Contact("dave@localhost")->GetOnlineStatus());

  // The peer's presence reaches us.
  struct Show {
    const char* pszShow;
    int nCode;
  } shows[] = {{"dnd", IM_STATUS_BUSY},
               {"xa", IM_STATUS_NOT_AVAILABLE},
               {"away", IM_STATUS_NOT_AVAILABLE},
               {"", IM_STATUS_ONLINE}};
  // "xa" and "away" both map to IM_STATUS_NOT_AVAILABLE, and an empty show means plainly online.
  // Events are cleared per case so that a StatusChanged from the previous presence cannot match.
  for (const auto& s : shows) {
    PumpFor(300ms);  // the previous presence's events are all taken
    m_sink.events.clear();
    bob.Command(std::string(R"({"cmd":"presence","show":")") + s.pszShow + "\"}");
    EXPECT_TRUE(m_sink.WaitFor([&](const Recorded& r) {
      return r.strKind == "StatusChanged" && r.strUser == "bob@localhost" && r.nValue == s.nCode;
    })) << s.pszShow;
  }

  // Ours reaches the peer.
  struct Own {
    int nCode;
    const char* pszShow;
  } owns[] = {{IM_STATUS_BUSY, "dnd"}, {IM_STATUS_NOT_AVAILABLE, "xa"}, {IM_STATUS_ONLINE, ""}};
  for (const auto& o : owns) {
    bob.Skip();
    // The reverse mapping: busy sends "dnd", not available sends "xa", and online sends no show.
    ASSERT_EQ(0, m_pClient->SetStatus(o.nCode, IM_NETWORK_OWN));
    EXPECT_EQ(o.nCode, m_pClient->GetStatus(IM_NETWORK_OWN));
    EXPECT_TRUE(bob.WaitFor([&](const PeerEvent& e) {
      return e.Get("ev") == "presence" && e.Get("frm") == "alice@localhost" && e.Get("type") == "available" &&
             e.Get("show") == o.pszShow;
    })) << o.pszShow;
  }

  // Invisible: the peer sees us leave and come back; messages still reach us meanwhile.
  PumpFor(300ms);
  bob.Skip();
  // Going invisible looks to the peer like leaving: an unavailable presence, with no available one
  // following within the next 800 ms.
  ASSERT_EQ(0, m_pClient->SetStatus(IM_STATUS_INVISIBLE, IM_NETWORK_OWN));
  EXPECT_EQ(IM_STATUS_INVISIBLE, m_pClient->GetStatus(IM_NETWORK_OWN));
  EXPECT_TRUE(bob.WaitFor([](const PeerEvent& e) {
    return e.Get("ev") == "presence" && e.Get("frm") == "alice@localhost" && e.Get("type") == "unavailable";
  }));
  PumpFor(500ms);
  EXPECT_FALSE(bob.WaitFor(
      [](const PeerEvent& e) {
        return e.Get("ev") == "presence" && e.Get("frm") == "alice@localhost" && e.Get("type") == "available";
      },
      300ms));
  m_sink.events.clear();
  // Messages are still delivered to alice while she is invisible.
  bob.Command(R"({"cmd":"send","to":"alice@localhost","body":"still there?"})");
  EXPECT_TRUE(
      m_sink.WaitFor([](const Recorded& r) { return r.strKind == "MessageReceived" && r.strText == "still there?"; }));
  ASSERT_EQ(0, m_pClient->SetStatus(IM_STATUS_ONLINE, IM_NETWORK_OWN));
  EXPECT_TRUE(bob.WaitFor([](const PeerEvent& e) {
    return e.Get("ev") == "presence" && e.Get("frm") == "alice@localhost" && e.Get("type") == "available";
  }));

  // Texts arrive and leave exactly as typed.
  const std::string texts[] = {"<b>bold</b> & \"quoted\" <script>alert(1)</script>", "smile \xF0\x9F\x98\x80 non-BMP",
                               "two\nlines  and  blanks ", "http://example.org/a?b=1&c=2"};
  // Each text must cross unchanged both ways: markup and quotes unescaped, a four-byte UTF-8
  // character intact, newlines and runs of blanks untrimmed, and '&' in a URL kept.
  for (const auto& strText : texts) {
    m_sink.events.clear();
    // JsonString quotes the text for the peer's JSON command.
    bob.Command(R"({"cmd":"send","to":"alice@localhost","body":)" + JsonString(strText) + "}");
    EXPECT_TRUE(m_sink.WaitFor([&](const Recorded& r) {
      return r.strKind == "MessageReceived" && r.strUser == "bob@localhost" && r.strText == strText;
    })) << strText;
    EXPECT_EQ(0, pBob->SendMessage(strText));
    EXPECT_TRUE(bob.WaitFor([&](const PeerEvent& e) {
      return e.Get("ev") == "message" && e.Get("frm") == "alice@localhost" && e.Get("body") == strText;
    })) << strText;
  }

  // Typing.
  m_sink.events.clear();
  bob.Command(R"({"cmd":"chatstate","to":"alice@localhost","state":"composing"})");
  EXPECT_TRUE(m_sink.WaitFor([](const Recorded& r) { return r.strKind == "IsTypingReceived" && r.nValue == 1; }));
  bob.Command(R"({"cmd":"chatstate","to":"alice@localhost","state":"paused"})");
  EXPECT_TRUE(m_sink.WaitFor([](const Recorded& r) { return r.strKind == "IsTypingReceived" && r.nValue == 0; }));

  // A file offer is declined and reported.
  m_sink.events.clear();
  // The offer goes to alice's full address with the Velorin resource. The peer sees it refused
  // with "forbidden", and the sink is still told the file's name and size.
  bob.Command(R"({"cmd":"offer","to":"alice@localhost/Velorin","name":"notes.txt","size":1234})");
  PeerEvent offer;
  ASSERT_TRUE(bob.WaitEvent("offer", 10s, &offer));
  EXPECT_EQ("error", offer.Get("result"));
  EXPECT_EQ("forbidden", offer.Get("condition"));
  ASSERT_TRUE(m_sink.WaitKind("DataReceived"));
  EXPECT_EQ("notes.txt", m_sink.Find([](const Recorded& r) { return r.strKind == "DataReceived"; })->strText);
  EXPECT_EQ(1234, m_sink.Find([](const Recorded& r) { return r.strKind == "DataReceived"; })->nValue);
}

// A file sent to the peer arrives with its bytes.
TEST_F(ImClientTest, SentFileArrives)
{
  StartServer();
  XmppPeer bob("client", "bob@localhost", "bobpw", m_pServer->Port());
  ASSERT_TRUE(bob.WaitEvent("ready"));
  SignIn();
  ASSERT_TRUE(m_sink.WaitKind("ContactListCompleted"));
  IMContactPtr pBob = Contact("bob@localhost");
  ASSERT_TRUE(pBob);
  ASSERT_TRUE(PumpUntil([&] { return pBob->GetOnlineStatus() == IM_STATUS_ONLINE; }));
  const std::filesystem::path file = m_dir / "notes.bin";
  std::string strBytes;
  // Byte i is i*7 mod 256. Because 7 and 256 share no factor, the first 256 bytes take every value
  // from 0 to 255.
  for (int i = 0; i < 5000; ++i) strBytes += static_cast<char>(i * 7 % 256);
  std::ofstream(file, std::ios::binary) << strBytes;
  // A missing file fails at once with a negative result, and nothing is offered.
  EXPECT_LT(pBob->SendFile((m_dir / "missing").string()), 0);
  ASSERT_EQ(0, pBob->SendFile(file.string()));
  PeerEvent offer, got;
  ASSERT_TRUE(bob.WaitEvent("file_offer", 20s, &offer));
  EXPECT_EQ("notes.bin", offer.Get("name"));
  EXPECT_EQ("5000", offer.Get("size"));
  // The peer reports the received bytes as lowercase hex, two digits per byte with the high digit
  // first. For example, byte 3 is 21, which is "15".
  ASSERT_TRUE(bob.WaitEvent("file", 30s, &got));
  std::string strHex;
  static const char* const HEX = "0123456789abcdef";
  for (unsigned char c : strBytes) {
    strHex += HEX[c >> 4];
    strHex += HEX[c & 15];
  }
  EXPECT_EQ(strHex, got.Get("data"));
}

TEST_F(ImClientTest, WrongPasswordFailsAndServerLossIsReported)
{
  StartServer();
  // A wrong password yields ConnectionFailed only; it is never reported as a connection that was
  // made and then lost.
  SignIn("wrongpw");
  ASSERT_TRUE(m_sink.WaitKind("ConnectionFailed"));
  EXPECT_FALSE(m_sink.Find([](const Recorded& r) { return r.strKind == "Connected"; }));
  EXPECT_FALSE(m_sink.Find([](const Recorded& r) { return r.strKind == "ConnectionLost"; }));

  m_sink.events.clear();
  // The same client can log in again after a failed sign-in. A loss after that is reported as
  // ConnectionLost, not ConnectionFailed, and leaves the own status offline.
  ASSERT_EQ(0, m_pClient->Login("alice@localhost", "alicepw1"));
  ASSERT_TRUE(m_sink.WaitKind("ContactListCompleted"));
  m_pServer->Kill(SIGKILL);
  ASSERT_TRUE(m_sink.WaitKind("ConnectionLost", 20s));
  EXPECT_FALSE(m_sink.Find([](const Recorded& r) { return r.strKind == "ConnectionFailed"; }));
  EXPECT_EQ(IM_STATUS_OFFLINE, m_pClient->GetStatus(IM_NETWORK_OWN));
}

// A sink may hold a nested main loop inside an event for longer than the keep-alive: the component
// keeps reading meanwhile, later messages wait for the handler's end, and the connection stays up.
TEST_F(ImClientTest, ASinkHoldingALoopInAnEventLosesNothing)
{
  // Set before the client is created in SignIn, and unset only after the wait, since the pump
  // below counts on 2 s periods.
  setenv("VELORIN_IM_KEEPALIVE", "2", 1);
  StartServer();
  XmppPeer bob("client", "bob@localhost", "bobpw", m_pServer->Port());
  ASSERT_TRUE(bob.WaitEvent("ready"));
  SignIn();
  ASSERT_TRUE(m_sink.WaitKind("ContactListCompleted"));
  ASSERT_TRUE(PresenceTaken(bob, "bob@localhost"));
  size_t nDuringLoop = 0;
  bool bHeld = false;
  // Only the first message holds the loop. It asks the peer for two more messages and pumps a
  // nested loop for 6 s. nDuringLoop counts the events recorded meanwhile and must be 0: "two" and
  // "three" wait until the handler returns.
  m_sink.onMessage = [&] {
    if (bHeld) return;
    bHeld = true;
    bob.Command(R"({"cmd":"send","to":"alice@localhost","body":"two"})");
    bob.Command(R"({"cmd":"send","to":"alice@localhost","body":"three"})");
    const size_t nBefore = m_sink.events.size();
    PumpFor(6s);  // three keep-alive periods
    nDuringLoop = m_sink.events.size() - nBefore;
  };
  bob.Command(R"({"cmd":"send","to":"alice@localhost","body":"one"})");
  // (the handler alone holds the loop for 6 s of it)
  const bool bAll = m_sink.WaitFor([](const Recorded& r) { return r.strText == "three"; }, 20s);
  unsetenv("VELORIN_IM_KEEPALIVE");
  ASSERT_TRUE(bAll);
  EXPECT_EQ(0u, nDuringLoop);
  EXPECT_EQ((std::vector<std::string>{"bob@localhost|one", "bob@localhost|two", "bob@localhost|three"}),
            m_sink.Kinds("MessageReceived"));
  // More than two further keep-alive periods pass with no loss, and sending still works.
  PumpFor(4500ms);
  EXPECT_FALSE(m_sink.Find([](const Recorded& r) { return r.strKind == "ConnectionLost"; }));
  EXPECT_EQ(IM_STATUS_ONLINE, m_pClient->GetStatus(IM_NETWORK_OWN));
  ASSERT_EQ(0, Contact("bob@localhost")->SendMessage("still here"));
  EXPECT_TRUE(bob.WaitFor([](const PeerEvent& e) { return e.Get("body") == "still here"; }));
}

// The server lost while a sink holds a loop in a message event, and again in the loss event itself;
// then the client deleted from a handler while events are queued: they are dropped.
TEST_F(ImClientTest, LossAndDeletionWhileASinkHoldsALoop)
{
  StartServer();
  {
    XmppPeer bob("client", "bob@localhost", "bobpw", m_pServer->Port());
    ASSERT_TRUE(bob.WaitEvent("ready"));
    SignIn();
    ASSERT_TRUE(m_sink.WaitKind("ContactListCompleted"));
    ASSERT_TRUE(PresenceTaken(bob, "bob@localhost"));
    IMContactPtr pBob = Contact("bob@localhost");
    bool bHeld = false;
    m_sink.onMessage = [&] {
      if (bHeld) return;
      bHeld = true;
      // The loss happens inside the message handler, and the loss handler pumps a nested loop too.
      // A single ConnectionLost is expected even so.
      m_pServer->Kill(SIGKILL);
      PumpFor(1500ms);
    };
    int nLost = 0;
    m_sink.onLost = [&] {
      ++nLost;
      PumpFor(1500ms);
    };
    bob.Command(R"({"cmd":"send","to":"alice@localhost","body":"one"})");
    ASSERT_TRUE(m_sink.WaitKind("ConnectionLost", 20s));
    PumpFor(500ms);
    EXPECT_EQ(1, nLost);
    // A contact kept from before the loss refuses to send, returning IM_E_NOTCONNECTED.
    EXPECT_EQ(IM_E_NOTCONNECTED, pBob->SendMessage("gone"));
    EXPECT_EQ(IM_STATUS_OFFLINE, m_pClient->GetStatus(IM_NETWORK_OWN));
  }

  m_pClient.reset();
  m_sink.events.clear();
  // onLost captures nLost from the ended block, so it is cleared here. onMessage is reassigned
  // below.
  m_sink.onLost = nullptr;
  // A fresh server in its own subdirectory, since the old one was killed.
  m_pServer = std::make_unique<XmppServer>(m_dir / "again");
  m_pServer->AddUser("alice", "alicepw1");
  m_pServer->AddUser("bob", "bobpw");
  m_pServer->SetRoster("alice", {{"bob@localhost", "Bob B", {"Friends"}}});
  StartServer();
  XmppPeer bob("client", "bob@localhost", "bobpw", m_pServer->Port());
  ASSERT_TRUE(bob.WaitEvent("ready"));
  SignIn();
  ASSERT_TRUE(m_sink.WaitKind("ContactListCompleted"));
  ASSERT_TRUE(PresenceTaken(bob, "bob@localhost"));
  // The handler deletes the client while "two" and "three" are queued. The null check keeps any
  // later call from acting on a deleted client. Only "one" is recorded: events queued for a
  // deleted client are dropped.
  m_sink.onMessage = [&] {
    if (!m_pClient) return;
    bob.Command(R"({"cmd":"send","to":"alice@localhost","body":"two"})");
    bob.Command(R"({"cmd":"send","to":"alice@localhost","body":"three"})");
    PumpFor(1500ms);
    m_pClient.reset();
  };
  bob.Command(R"({"cmd":"send","to":"alice@localhost","body":"one"})");
  ASSERT_TRUE(PumpUntil([&] { return !m_pClient; }, 30s));  // a loaded machine can take its time
  PumpFor(1s);
  EXPECT_EQ((std::vector<std::string>{"bob@localhost|one"}), m_sink.Kinds("MessageReceived"));
}

TEST_F(ImClientTest, NoServerFailsTheSignIn)
{
  m_pClient = CreateIMClient();
  ASSERT_TRUE(m_pClient);
  m_pClient->Advise(&m_sink);
  ASSERT_EQ(0, m_pClient->SetServerAddress("127.0.0.1:" + std::to_string(FreeTcpPort())));
  // Login still returns 0 with nothing listening on the port; the failure arrives as an event.
  ASSERT_EQ(0, m_pClient->Login("alice@localhost", "alicepw1"));
  ASSERT_TRUE(m_sink.WaitKind("ConnectionFailed", 20s));
}

// Directory search on the account's domain, then adding to and removing from the server's roster.
TEST_F(ImClientTest, SearchAddAndRemove)
{
  StartServer();
  SignIn();
  ASSERT_TRUE(m_sink.WaitKind("ContactListCompleted"));
  IMContactPtr pBob = Contact("bob@localhost");
  ASSERT_TRUE(pBob);
  // Searching for "Smith" finds carol alone, with her vCard's last name and e-mail. Each search
  // replaces the previous results.
  ASSERT_EQ(0, m_pClient->Search("", "", "Smith", "", 0));
  ASSERT_TRUE(m_sink.WaitKind("SearchCompleted"));
  auto results = m_pClient->GetSearchResults()->GetEnum();
  ASSERT_EQ(1u, results.size());
  std::string strUser, strLast, strEmail, strName;
  results[0]->get_Username(strUser);
  results[0]->GetLastName(strLast);
  results[0]->GetEmail(strEmail);
  EXPECT_EQ("carol@localhost", strUser);
  EXPECT_EQ("Smith", strLast);
  EXPECT_EQ("carol@example.org", strEmail);

  m_sink.events.clear();
  ASSERT_EQ(0, m_pClient->Search("davej", "", "", "", 1));
  ASSERT_TRUE(m_sink.WaitKind("SearchCompleted"));
  results = m_pClient->GetSearchResults()->GetEnum();
  ASSERT_EQ(1u, results.size());
  results[0]->get_Username(strUser);
  EXPECT_EQ("dave@localhost", strUser);

  // carol: ungrouped on the roster; put her into "Work" too.
  m_sink.events.clear();
  ASSERT_EQ(0, m_pClient->Search("", "", "Smith", "", 2));
  ASSERT_TRUE(m_sink.WaitKind("SearchCompleted"));
  IMContactPtr pCarol = m_pClient->GetSearchResults()->GetEnum().at(0);
  // carol comes from the search results. The roster file is checked by substring for both the
  // group and her address. Adding her to the same group again fails.
  ASSERT_EQ(0, pCarol->AddToGroup("Work"));
  ASSERT_TRUE(PumpUntil([&] {
    return m_pServer->RosterFile("alice").find("\"Work\"") != std::string::npos &&
           m_pServer->RosterFile("alice").find("carol@localhost") != std::string::npos;
  }));
  EXPECT_NE(0, pCarol->AddToGroup("Work"));  // already there

  // bob leaves both his groups, and with the last one the roster.
  ASSERT_EQ(0, pBob->Remove("Work"));
  // Removing bob's last group takes him off the server roster.
  ASSERT_EQ(0, pBob->Remove("Friends"));
  ASSERT_TRUE(PumpUntil([&] { return m_pServer->RosterFile("alice").find("bob@localhost") == std::string::npos; }));
  // once the server's roster pushes have arrived, nothing is left to remove
  EXPECT_TRUE(PumpUntil([&] { return pBob->Remove("Friends") != 0; }));
}

// A gateway component: register, connect, its contacts in a group named after the network, and loss.
TEST_F(ImClientTest, PublicNetworkGateway)
{
  StartServer({"msn.localhost"});
  // The gateway serves the contacts zoe and yann.
  XmppPeer gateway("gateway", "msn.localhost", XmppServer::SECRET, m_pServer->ComponentPort(), "zoe,yann");
  ASSERT_TRUE(gateway.WaitEvent("ready"));
  SignIn();
  ASSERT_TRUE(m_sink.WaitKind("ContactListCompleted"));
  IIMPublicNetworks* pNetworks = m_pClient->GetPublicNetworks();
  ASSERT_TRUE(pNetworks);
  std::string strEmail, strPassword;
  // No account is known before SetAccount.
  EXPECT_LT(pNetworks->GetAccount(IM_NETWORK_MSN, strEmail, strPassword), 0);

  ASSERT_EQ(0, pNetworks->SetAccount(IM_NETWORK_MSN, "me@hotmail.example", "msnpw"));
  PeerEvent reg;
  // Registration passes alice's address and the network credentials on to the gateway.
  ASSERT_TRUE(gateway.WaitEvent("registered", 10s, &reg));
  EXPECT_EQ("alice@localhost", reg.Get("user"));
  EXPECT_EQ("me@hotmail.example", reg.Get("username"));
  EXPECT_EQ("msnpw", reg.Get("password"));

  m_sink.events.clear();
  ASSERT_GE(m_pClient->ConnectPublicNetwork(IM_NETWORK_MSN), 0);
  ASSERT_TRUE(m_sink.WaitFor([](const Recorded& r) { return r.strKind == "PublicNetworkConnected" && r.nValue == 2; }));
  ASSERT_TRUE(m_sink.WaitFor([](const Recorded& r) {
    return r.strKind == "ContactReceivedToGroup" && r.strUser == "yann@msn.localhost" && r.strText == "MSN";
  }));
  ASSERT_TRUE(m_sink.WaitFor([](const Recorded& r) {
    return r.strKind == "ContactReceivedToGroup" && r.strUser == "zoe@msn.localhost" && r.strText == "MSN";
  }));
  // Events were cleared after sign-in, so alice's own groups are not in this list; only the
  // gateway's group is.
  EXPECT_EQ((std::vector<std::string>{"MSN"}), m_sink.Kinds("GroupReceived"));
  // the network's list completes after its contacts
  ASSERT_TRUE(m_sink.WaitFor(
      [](const Recorded& r) { return r.strKind == "PublicNetworkContactListCompleted" && r.nValue == 2; }));
  auto itCompleted = std::find_if(m_sink.events.begin(), m_sink.events.end(),
                                  [](const Recorded& r) { return r.strKind == "PublicNetworkContactListCompleted"; });
  // Both gateway contacts are recorded before the network's list completes.
  EXPECT_EQ(2, std::count_if(m_sink.events.begin(), itCompleted,
                             [](const Recorded& r) { return r.strKind == "ContactReceivedToGroup"; }));
  // the server has no AOL gateway: connecting to it fails once the server has said so
  EXPECT_TRUE(PumpUntil([&] { return m_pClient->ConnectPublicNetwork(IM_NETWORK_AOL) < 0; }));
  IMContactPtr pZoe = Contact("zoe@msn.localhost");
  // zoe's network type is MSN, and she comes online.
  EXPECT_EQ(IM_NETWORK_MSN, pZoe->GetNetworkType());
  EXPECT_TRUE(PumpUntil([&] { return pZoe->GetOnlineStatus() == IM_STATUS_ONLINE; }));

  m_sink.events.clear();
  // A gateway that falls over says nothing for its contacts; they go offline with it.
  gateway.Command(R"({"cmd":"lose","contacts":false})");
  ASSERT_TRUE(
      m_sink.WaitFor([](const Recorded& r) { return r.strKind == "PublicNetworkLostConnection" && r.nValue == 2; }));
  EXPECT_TRUE(PumpUntil([&] { return pZoe->GetOnlineStatus() == IM_STATUS_OFFLINE; }));

  // The next sign-in knows the account the gateway holds.
  m_pClient.reset();
  m_sink.events.clear();
  SignIn();
  ASSERT_TRUE(m_sink.WaitKind("ContactListCompleted"));
  ASSERT_TRUE(PumpUntil(
      [&] { return m_pClient->GetPublicNetworks()->GetAccount(IM_NETWORK_MSN, strEmail, strPassword) == 0; }));
  EXPECT_EQ("me@hotmail.example", strEmail);
  EXPECT_EQ("msnpw", strPassword);
  EXPECT_LT(m_pClient->GetPublicNetworks()->GetAccount(IM_NETWORK_AOL, strEmail, strPassword), 0);
}

// Events stop at Unadvise, and a handler may delete the client.
TEST_F(ImClientTest, UnadviseAndDeleteFromAHandler)
{
  StartServer();
  // Deletes the client it belongs to on its first GroupReceived; nGroups staying at 1 shows that
  // no event follows the deletion.
  struct Deleter : IIMClientEvents {
    std::unique_ptr<IIMClient>* pOwner = nullptr;
    int nGroups = 0;
    void GroupReceived(const std::string&) override
    {
      ++nGroups;
      pOwner->reset();
    }
  } deleter;
  deleter.pOwner = &m_pClient;
  SignIn();
  RecordingSink later;
  // The cookie from Advise is used with Unadvise before any event arrives. A second Unadvise with
  // the same cookie fails.
  int nCookie = m_pClient->Advise(&later);
  m_pClient->Advise(&deleter);
  EXPECT_EQ(0, m_pClient->Unadvise(nCookie));
  EXPECT_LT(m_pClient->Unadvise(nCookie), 0);
  ASSERT_TRUE(PumpUntil([&] { return !m_pClient; }));
  EXPECT_EQ(1, deleter.nGroups);
  EXPECT_TRUE(later.events.empty());
  // Gives anything still pending a chance to run with the client gone.
  PumpFor(300ms);
}

}  // namespace

namespace {

// The component on a console: sign-in, a message each way, a gateway's list, and no password in what
// it prints.
TEST_F(ImClientTest, ImdriveOnTheConsole)
{
  StartServer({"msn.localhost"});
  XmppPeer bob("client", "bob@localhost", "bobpw", m_pServer->Port());
  ASSERT_TRUE(bob.WaitEvent("ready"));
  XmppPeer gateway("gateway", "msn.localhost", XmppServer::SECRET, m_pServer->ComponentPort(), "zoe");
  ASSERT_TRUE(gateway.WaitEvent("ready"));
  XmppPeer drive({VELORIN_IMDRIVE});
  // Waits for an output line of the console program that starts with strPrefix; rfind(strPrefix,
  // 0) == 0 is a starts-with test.
  auto Line = [&](const std::string& strPrefix) {
    return drive.WaitFor([&](const PeerEvent& e) { return e.strLine.rfind(strPrefix, 0) == 0; });
  };
  ASSERT_TRUE(Line("Ready"));
  drive.Command("server " + m_pServer->Address());
  drive.Command("login alice@localhost alicepw1");
  ASSERT_TRUE(Line("ContactListCompleted"));
  EXPECT_TRUE(Line("ContactReceivedToGroup bob@localhost \"Work\" 1"));
  // The command's backslash-escaped quotes reach the peer as plain quotes, and the markup is left
  // as is.
  drive.Command("send bob@localhost \"a <b> & \\\"c\\\"\"");
  EXPECT_TRUE(bob.WaitFor([](const PeerEvent& e) { return e.Get("body") == "a <b> & \"c\""; }));
  bob.Command(R"({"cmd":"send","to":"alice@localhost","body":"back\nagain"})");
  EXPECT_TRUE(Line("MessageReceived bob@localhost \"back\\u000aagain\""));
  drive.Command("account 2 me@hotmail.example msnpw");
  ASSERT_TRUE(gateway.WaitEvent("registered", 10s));
  drive.Command("connect 2");
  EXPECT_TRUE(Line("PublicNetworkConnected 2"));
  EXPECT_TRUE(Line("ContactReceivedToGroup zoe@msn.localhost \"MSN\" 2"));
  EXPECT_TRUE(Line("PublicNetworkContactListCompleted 2"));
  // Asking for the account prints the e-mail address only.
  drive.Command("account 2");
  EXPECT_TRUE(Line("Account 2 \"me@hotmail.example\""));
  drive.Command("quit");
  drive.Stop();
  // After Stop, the lines collected from the console program include no password, whether typed or
  // sent back.
  for (const auto& e : drive.Events()) {
    EXPECT_EQ(std::string::npos, e.strLine.find("alicepw1")) << e.strLine;
    EXPECT_EQ(std::string::npos, e.strLine.find("msnpw")) << e.strLine;
  }
}

}  // namespace
