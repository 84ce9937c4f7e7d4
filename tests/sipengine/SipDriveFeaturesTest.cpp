// Three sipdrives through kamailio (registrar, proxy and presence server) on 127.0.0.1: telephone
// events, hold and unhold of a call, its transfer by REFER to a third party with the outcome
// reported back by NOTIFY, hanging up and cancelling, an instant message, and a presence
// subscription to a buddy who has published. Alice knows a public address: every request she
// sends carries it in its Via, and her offers carry it as the media address.
#include "tests/sipengine/SipDriveProcess.h"

#include <gtest/gtest.h>

#include <set>

using namespace siptest;

namespace {

// The value of "name=" in a kamailio request line, up to the next blank.
std::string Field(const std::string& strLine, const std::string& strName)
{
  size_t n = strLine.find(" " + strName + "=");
  if (n == std::string::npos) return std::string();
  n += strName.size() + 2;
  return strLine.substr(n, strLine.find(' ', n) - n);
}

}  // namespace

TEST(SipDriveFeatures, HoldTransferMessageAndPresenceThroughTheProxy)
{
  CTempDir db;
  std::filesystem::copy("/usr/share/kamailio/dbtext/kamailio", db.Path(), std::filesystem::copy_options::recursive);
  CKamailio kamailio(FreeSipPort(), {"-A", "DBURL=\"text://" + db.Path().string() + "\""}, "kamailio_presence.cfg");
  CTempDir dir;
  WriteTone(dir.Path() / "mic.wav", 800, 1);
  auto voice = [&](const std::string& strName) {
    return std::vector<std::string>{"--rtp-port",     std::to_string(RtpWalkStart()),
                                    "--mic-file",     (dir.Path() / "mic.wav").string(),
                                    "--speaker-file", (dir.Path() / (strName + "-speaker.wav")).string()};
  };
  std::vector<std::string> aliceArgs = voice("alice");
  aliceArgs.insert(aliceArgs.end(), {"--public", "127.0.0.99:45060"});
  CDrive alice(dir, "alice", kamailio.Port(), aliceArgs);
  CDrive bob(dir, "bob", kamailio.Port(), voice("bob"));
  CDrive carol(dir, "carol", kamailio.Port(), voice("carol"));
  for (CDrive* pDrive : {&alice, &bob, &carol}) {
    pDrive->Send("register");
    ASSERT_TRUE(pDrive->WaitFor("OnRegistered 1")) << pDrive->Output() << kamailio.Log();
  }

  // Alice calls Bob with her public address in the offer; she sends digits, holds and resumes the
  // call, and Bob sees both.
  alice.Send("call sip:bob@127.0.0.1");
  auto connect = alice.WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)");
  ASSERT_TRUE(connect) << alice.Output();
  std::string strAlice = (*connect)[1];
  auto incoming = bob.WaitFor("OnNewCall ([0-9]+) alice@127.0.0.1 .*");
  ASSERT_TRUE(incoming) << bob.Output() << kamailio.Log();
  std::string strBob = (*incoming)[1];
  bob.Send("accept " + strBob + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(bob.WaitFor("OnLog 1 Offer from 127\\.0\\.0\\.99 port:[0-9]+ codec:PCMA")) << bob.Output();
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant " + strAlice + " .*")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnNewParticipant " + strBob + " .*")) << bob.Output();
  alice.Send("dtmf " + strAlice + " 1#");
  ASSERT_TRUE(alice.WaitFor("GIPSSipVoice_SendDTMF 0 " + strAlice + " 1")) << alice.Output();
  ASSERT_TRUE(alice.WaitFor("GIPSSipVoice_SendDTMF 0 " + strAlice + " 11")) << alice.Output();
  alice.Send("hold " + strAlice);
  ASSERT_TRUE(alice.WaitFor("OnSentHoldComplete " + strAlice + " .*")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnHold " + strBob + " .*")) << bob.Output();
  alice.Send("unhold " + strAlice);
  ASSERT_TRUE(alice.WaitFor("OnSentUnHoldComplete " + strAlice + " .*")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnUnHold " + strBob + " .*")) << bob.Output();

  // Alice transfers Bob to Carol; Bob accepts, his new call reaches Carol, and Alice hears of it
  // by two NOTIFYs before she hangs up.
  alice.Send("refer " + strAlice + " sip:carol@127.0.0.1");
  ASSERT_TRUE(alice.WaitFor("GIPSSipVoice_refer 1 " + strAlice)) << alice.Output();
  std::string strReferTo = "carol@127.0.0.1:" + std::to_string(kamailio.Port());  // the proxy port
  ASSERT_TRUE(bob.WaitFor("OnRefer " + strBob + " .* " + strReferTo)) << bob.Output() << kamailio.Log();
  size_t nFrom = bob.Lines().size();
  bob.Send("acceptrefer " + strBob);
  ASSERT_TRUE(alice.WaitFor("OnLog 1 GipsInviteSessionHandler::onReferAccepted\\(\\)")) << alice.Output();
  auto transferred = carol.WaitFor("OnNewCall ([0-9]+) bob@127.0.0.1 .*");
  ASSERT_TRUE(transferred) << carol.Output() << bob.Output() << kamailio.Log();
  carol.Send("accept " + (*transferred)[1] + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(bob.WaitFor("OnNewParticipant [0-9]+ [0-9]+ [0-9-]+ -1 carol@127.0.0.1.*", nFrom))
      << bob.Output() << carol.Output();
  auto notifies = [&] {
    size_t nCount = 0;
    for (const std::string& s : kamailio.Requests())
      nCount += s.rfind("REQ NOTIFY ", 0) == 0 && Field(s, "from") == "127.0.0.1:" + std::to_string(bob.SipPort());
    return nCount;
  };
  ASSERT_TRUE(testsupport::WaitFor([&] { return notifies() == 2; }, 30s)) << kamailio.Log();
  alice.Send("hangup " + strAlice);
  ASSERT_TRUE(bob.WaitFor("OnHangUp " + strBob + " .*")) << bob.Output();

  // Alice calls Bob again and gives up while it rings.
  nFrom = alice.Lines().size();
  alice.Send("call sip:bob@127.0.0.1");
  auto again = alice.WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nFrom);
  ASSERT_TRUE(again) << alice.Output();
  ASSERT_TRUE(alice.WaitFor("OnCalling 1 " + (*again)[1] + " .*", nFrom)) << alice.Output();
  alice.Send("earlyhangup " + (*again)[1]);
  ASSERT_TRUE(alice.WaitFor("OnHangUp " + (*again)[1] + " .* 487 .*", nFrom)) << alice.Output();

  // An instant message from Alice to Bob through the proxy.
  alice.Send("im bob@127.0.0.1 hello bob");
  ASSERT_TRUE(bob.WaitFor("OnIM alice@127.0.0.1 hello bob")) << bob.Output() << kamailio.Log();

  // Carol publishes her presence; Alice subscribes to her and is told she is there.
  carol.Send("state sip:carol@127.0.0.1");
  ASSERT_TRUE(carol.WaitFor("OnLog 1 Publication accepted")) << carol.Output() << kamailio.Log();
  alice.Send("subscribe carol@127.0.0.1");
  ASSERT_TRUE(alice.WaitFor("OnBuddyUpdate carol@127.0.0.1 1")) << alice.Output() << kamailio.Log();

  EXPECT_EQ(alice.Quit(), 0);
  EXPECT_EQ(bob.Quit(), 0);
  EXPECT_EQ(carol.Quit(), 0);

  // Every request of Alice's carried her public address as the top Via's sent-by.
  std::set<std::string> methods;
  for (const std::string& s : kamailio.Requests()) {
    if (Field(s, "from") != "127.0.0.1:" + std::to_string(alice.SipPort())) continue;
    methods.insert(s.substr(4, s.find(' ', 4) - 4));
    EXPECT_EQ(Field(s, "via").rfind("SIP/2.0/UDP", 0), 0u) << s;
    EXPECT_NE(s.find("via=SIP/2.0/UDP 127.0.0.99:45060;rport;branch="), std::string::npos) << s;
  }
  for (const char* pszMethod : {"REGISTER", "INVITE", "ACK", "BYE", "CANCEL", "REFER", "MESSAGE", "SUBSCRIBE"})
    EXPECT_EQ(methods.count(pszMethod), 1u) << pszMethod << kamailio.Log();
}
