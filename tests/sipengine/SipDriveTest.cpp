// The console driver against kamailio on 127.0.0.1 port 25030: commands in, one event a line out.
#include "tests/sipengine/SipTestPeers.h"

#include <gtest/gtest.h>

#include <regex>

#include <sstream>

using namespace siptest;

namespace {

const int kKamailioPort = FreeSipPort();  // a port of its own

// Splits text at each newline; getline drops the newline, so a trailing one adds no empty last
// line and empty text gives no lines, while a carriage return stays part of its line.
std::vector<std::string> Lines(const std::string& strText)
{
  std::vector<std::string> lines;
  std::istringstream in(strText);
  std::string strLine;
  while (std::getline(in, strLine)) lines.push_back(strLine);
  return lines;
}

TEST(SipDrive, RegistersAndTerminatesPrintingEveryEvent)
{
  CKamailio kamailio(kKamailioPort);
  CTempDir dir;
  std::filesystem::path out = dir.Path() / "sipdrive.out";
  std::filesystem::path sipLog = dir.Path() / "resiprocate.txt";
  CProcess drive({(BinaryDir() / "tools" / "sipdrive" / "sipdrive").string(),
                  "--aor",
                  "alice@127.0.0.1",
                  "--display",
                  "Alice Example",
                  "--proxy",
                  "127.0.0.1:" + std::to_string(kKamailioPort),
                  "--user",
                  "alice",
                  "--password",
                  "secret",
                  "--local-ip",
                  "127.0.0.1",
                  "--local-port",
                  std::to_string(FreeSipPort()),
                  "--public",
                  "127.0.0.99:45060",
                  "--user-agent",
                  "VelorinDrive/2",
                  "--sip-log",
                  sipLog.string()},
                 out, true);
  // Rereads the whole output file on each call and compares whole lines, so a longer line that
  // merely starts with the wanted text does not count.
  auto outputHas = [&](const std::string& strLine) {
    for (const std::string& s : Lines(ReadFile(out)))
      if (s == strLine) return true;
    return false;
  };

  // Each command waits for its event before the next is sent, so terminate only runs once
  // registration has succeeded.
  drive.WriteLine("register");
  ASSERT_TRUE(testsupport::WaitFor([&] { return outputHas("OnRegistered 1"); }, 10s)) << ReadFile(out);
  drive.WriteLine("terminate");
  ASSERT_TRUE(testsupport::WaitFor([&] { return outputHas("GIPSSipVoice_IsTerminated 1"); }, 10s)) << ReadFile(out);
  // Quit is written and stdin closed before waiting, so the process can end even if it stops
  // reading at end of input.
  drive.WriteLine("quit");
  drive.CloseStdin();
  std::optional<int> nExit = drive.Wait(10s);
  // Wait gives no value on timeout; checking first keeps the dereference below from touching an
  // empty optional.
  ASSERT_TRUE(nExit.has_value());
  EXPECT_EQ(*nExit, 0);

  // The exact list checks order and that no other line was printed, including the unregistration
  // that terminate causes.
  EXPECT_EQ(Lines(ReadFile(out)), (std::vector<std::string>{
                                      "OnRegistered 1",
                                      "OnLog 1 Registered to SIP server",
                                      "OnRegistered 0",
                                      "OnLog 1 Removed registration from SIP server",
                                      "GIPSSipVoice_Terminate 0",
                                      "OnLog 1 ERROR! SipVoiceEngine terminated",
                                      "OnTerminated",
                                      "GIPSSipVoice_IsTerminated 1",
                                  }));

  // The library's own log holds the messages on the wire, with the public address in the Via.
  std::string strSipLog = ReadFile(sipLog);
  // The Via must carry the --public address, not the --local-ip and --local-port the socket uses.
  EXPECT_NE(strSipLog.find("REGISTER sip:127.0.0.1 SIP/2.0"), std::string::npos);
  EXPECT_NE(strSipLog.find("Via: SIP/2.0/UDP 127.0.0.99:45060;rport;branch="), std::string::npos);
  EXPECT_NE(strSipLog.find("From: \"Alice Example\" <sip:alice@127.0.0.1>"), std::string::npos);
  EXPECT_NE(strSipLog.find("User-Agent: VelorinDrive/2"), std::string::npos);
  // No credential: neither the digest computation's lines, nor the response of the Authorization
  // header (it is there, masked), nor the password.
  EXPECT_EQ(strSipLog.find("auth_digest"), std::string::npos);
  EXPECT_NE(strSipLog.find("Authorization: Digest username=\"alice\""), std::string::npos);
  EXPECT_NE(strSipLog.find("response=\"<hidden>\""), std::string::npos);
  // An MD5 digest response is 32 hex digits; the optional quote catches it quoted or bare.
  EXPECT_FALSE(std::regex_search(strSipLog, std::regex("response=\"?[0-9a-fA-F]{32}")));
  // The password given with --password must not appear anywhere in the library log.
  EXPECT_EQ(strSipLog.find("secret"), std::string::npos);
}

// The password "demo" is part of the registrar's realm "velorin.demo": the realm is logged whole,
// the credential is not.
TEST(SipDrive, TheLibraryLogMasksTheCredentialNotTheTextsThatHoldThePassword)
{
  CSipp registrar("uas_register_auth.xml");
  CTempDir dir;
  std::filesystem::path out = dir.Path() / "sipdrive.out";
  std::filesystem::path sipLog = dir.Path() / "resiprocate.txt";
  CProcess drive(
      {(BinaryDir() / "tools" / "sipdrive" / "sipdrive").string(), "--aor", "alice@127.0.0.1", "--proxy",
       "127.0.0.1:" + std::to_string(registrar.Port()), "--user", "alice", "--password", "demo", "--local-ip",
       "127.0.0.1", "--local-port", std::to_string(FreeSipPort()), "--sip-log", sipLog.string()},
      out, true);
  drive.WriteLine("register");
  // Unlike the first test, a substring search suffices: only the event matters here, not the exact
  // lines.
  ASSERT_TRUE(testsupport::WaitFor([&] { return ReadFile(out).find("OnRegistered 1") != std::string::npos; }, 10s))
      << ReadFile(out) << registrar.Output();
  drive.WriteLine("terminate");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return ReadFile(out).find("GIPSSipVoice_IsTerminated 1") != std::string::npos; }, 10s));
  drive.WriteLine("quit");
  drive.CloseStdin();
  // Comparing the optional with 0 also fails when Wait timed out and returned no value.
  EXPECT_EQ(drive.Wait(10s), 0);

  const std::string strSipLog = ReadFile(sipLog);
  EXPECT_NE(strSipLog.find("WWW-Authenticate: Digest realm=\"velorin.demo\""), std::string::npos) << strSipLog;
  EXPECT_NE(strSipLog.find("Authorization: Digest username=\"alice\", realm=\"velorin.demo\""), std::string::npos);
  EXPECT_NE(strSipLog.find("response=\"<hidden>\""), std::string::npos);
  EXPECT_FALSE(std::regex_search(strSipLog, std::regex("response=\"?[0-9a-fA-F]{32}")));
  // "demo" only as part of the realm
  for (size_t n = strSipLog.find("demo"); n != std::string::npos; n = strSipLog.find("demo", n + 1))
    EXPECT_TRUE(n >= 8 && strSipLog.compare(n - 8, 12, "velorin.demo") == 0)
        << strSipLog.substr(n < 40 ? 0 : n - 40, 80);
}

TEST(SipDrive, BadArgumentsAndFailedInit)
{
  CTempDir dir;
  std::string strDrive = (BinaryDir() / "tools" / "sipdrive" / "sipdrive").string();
  // With --aor missing the driver is expected to exit with 2, before any engine starts.
  CProcess noAor({strDrive, "--user", "alice"}, dir.Path() / "a.out");
  EXPECT_EQ(noAor.Wait(5s), 2);

  // The peer holds a UDP port, so the driver's bind to that same --local-port fails during init.
  CUdpSipPeer taken;  // the SIP port is in use
  CProcess busy(
      {strDrive, "--aor", "alice@127.0.0.1", "--local-ip", "127.0.0.1", "--local-port", std::to_string(taken.Port())},
      dir.Path() / "b.out");
  // Exit code 1 marks a failed init, set apart from the 2 of bad arguments.
  EXPECT_EQ(busy.Wait(5s), 1);
  std::vector<std::string> lines = Lines(ReadFile(dir.Path() / "b.out"));
  // The init failure must still be reported as an event line before the process exits.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "OnLog 3 ERROR! GIPSSipVoice_Init: exception"), lines.end());
}

}  // namespace
