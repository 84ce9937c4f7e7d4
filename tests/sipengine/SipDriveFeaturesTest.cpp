// Three sipdrives through kamailio (registrar, proxy and presence server) on 127.0.0.1: hold and
// unhold of a call, its transfer by REFER to a third party, an instant message, and a presence
// subscription to a buddy who has published.
#include "tests/sipengine/SipDriveProcess.h"

#include <gtest/gtest.h>

using namespace siptest;

TEST(SipDriveFeatures, HoldTransferMessageAndPresenceThroughTheProxy)
{
  CTempDir db;
  std::filesystem::copy("/usr/share/kamailio/dbtext/kamailio", db.Path(), std::filesystem::copy_options::recursive);
  CKamailio kamailio(FreeUdpPort(), {"-A", "DBURL=\"text://" + db.Path().string() + "\""}, "kamailio_presence.cfg");
  CTempDir dir;
  WriteTone(dir.Path() / "mic.wav", 800, 1);
  auto voice = [&](const std::string& strName) {
    return std::vector<std::string>{"--rtp-port", std::to_string(EvenFreePort()), "--mic-file",
                                    (dir.Path() / "mic.wav").string(), "--speaker-file",
                                    (dir.Path() / (strName + "-speaker.wav")).string()};
  };
  CDrive alice(dir, "alice", kamailio.Port(), voice("alice"));
  CDrive bob(dir, "bob", kamailio.Port(), voice("bob"));
  CDrive carol(dir, "carol", kamailio.Port(), voice("carol"));
  for (CDrive* pDrive : {&alice, &bob, &carol}) {
    pDrive->Send("register");
    ASSERT_TRUE(pDrive->WaitFor("OnRegistered 1")) << pDrive->Output() << kamailio.Log();
  }

  // Alice calls Bob; she holds and resumes the call, Bob sees both.
  alice.Send("call sip:bob@127.0.0.1");
  auto connect = alice.WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)");
  ASSERT_TRUE(connect) << alice.Output();
  std::string strAlice = (*connect)[1];
  auto incoming = bob.WaitFor("OnNewCall ([0-9]+) alice@127.0.0.1 .*");
  ASSERT_TRUE(incoming) << bob.Output() << kamailio.Log();
  std::string strBob = (*incoming)[1];
  bob.Send("accept " + strBob + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant " + strAlice + " .*")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnNewParticipant " + strBob + " .*")) << bob.Output();
  alice.Send("hold " + strAlice);
  ASSERT_TRUE(alice.WaitFor("OnSentHoldComplete " + strAlice + " .*")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnHold " + strBob + " .*")) << bob.Output();
  alice.Send("unhold " + strAlice);
  ASSERT_TRUE(alice.WaitFor("OnSentUnHoldComplete " + strAlice + " .*")) << alice.Output();
  ASSERT_TRUE(bob.WaitFor("OnUnHold " + strBob + " .*")) << bob.Output();

  // Bob transfers Alice to Carol; Alice accepts and her new call reaches Carol.
  bob.Send("refer " + strBob + " sip:carol@127.0.0.1");
  ASSERT_TRUE(bob.WaitFor("GIPSSipVoice_refer 1 " + strBob)) << bob.Output();
  std::string strReferTo = "carol@127.0.0.1:" + std::to_string(kamailio.Port());  // the proxy port
  ASSERT_TRUE(alice.WaitFor("OnRefer " + strAlice + " .* " + strReferTo)) << alice.Output() << kamailio.Log();
  size_t nFrom = alice.Lines().size();
  alice.Send("acceptrefer " + strAlice);
  ASSERT_TRUE(bob.WaitFor("OnLog 1 GipsInviteSessionHandler::onReferAccepted\\(\\)")) << bob.Output();
  auto transferred = carol.WaitFor("OnNewCall ([0-9]+) alice@127.0.0.1 .*");
  ASSERT_TRUE(transferred) << carol.Output() << alice.Output() << kamailio.Log();
  carol.Send("accept " + (*transferred)[1] + " " + std::to_string(EvenFreePort()));
  ASSERT_TRUE(alice.WaitFor("OnNewParticipant [0-9]+ [0-9]+ [0-9-]+ -1 carol@127.0.0.1.*", nFrom)) << alice.Output();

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
}
