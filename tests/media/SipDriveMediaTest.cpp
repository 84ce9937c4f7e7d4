// sipdrive's calls give back what their media took: the receive port of a call that ended takes
// the next call, and a hundred calls leave its descriptors, its bound UDP ports and its memory as
// they were. While a call runs, no descriptor of it would reach a child process.
#include "tests/sipengine/SipDriveProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace siptest;

namespace {

// The pid of the sipdrive listening for SIP on the port.
int DrivePid(int nSipPort)
{
  std::string strArgs = std::string("--local-port") + '\0' + std::to_string(nSipPort) + '\0';
  DIR* pDir = opendir("/proc");
  int nPid = -1;
  while (dirent* p = pDir != nullptr ? readdir(pDir) : nullptr) {
    int n = std::atoi(p->d_name);
    if (n <= 0) continue;
    std::string strCmdline = ReadFile("/proc/" + std::to_string(n) + "/cmdline");
    if (strCmdline.find("sipdrive") != std::string::npos && strCmdline.find(strArgs) != std::string::npos) nPid = n;
  }
  if (pDir != nullptr) closedir(pDir);
  return nPid;
}

struct SDescriptor {
  int nFd;
  std::string strTarget;
  bool bCloseOnExec;
};

std::vector<SDescriptor> Descriptors(int nPid)
{
  std::vector<SDescriptor> fds;
  std::string strDir = "/proc/" + std::to_string(nPid) + "/fd";
  DIR* pDir = opendir(strDir.c_str());
  while (dirent* p = pDir != nullptr ? readdir(pDir) : nullptr) {
    if (p->d_name[0] == '.') continue;
    char szTarget[256] = {};
    ssize_t n = readlink((strDir + "/" + p->d_name).c_str(), szTarget, sizeof(szTarget) - 1);
    // "flags:" in fdinfo is octal; O_CLOEXEC is 02000000.
    std::istringstream info(ReadFile("/proc/" + std::to_string(nPid) + "/fdinfo/" + p->d_name));
    std::string strKey, strFlags;
    while (info >> strKey && strKey != "flags:")
      ;
    info >> strFlags;
    unsigned long nFlags = std::strtoul(strFlags.c_str(), nullptr, 8);
    if (n > 0) fds.push_back({std::atoi(p->d_name), std::string(szTarget, size_t(n)), (nFlags & O_CLOEXEC) != 0});
  }
  if (pDir != nullptr) closedir(pDir);
  return fds;
}

// The UDP ports the process has bound.
std::multiset<int> BoundUdpPorts(int nPid)
{
  std::set<std::string> inodes;
  for (const SDescriptor& d : Descriptors(nPid))
    if (d.strTarget.rfind("socket:[", 0) == 0) inodes.insert(d.strTarget.substr(8, d.strTarget.size() - 9));
  std::multiset<int> ports;
  for (const char* pszTable : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::istringstream table(ReadFile(pszTable));
    std::string strLine;
    std::getline(table, strLine);
    while (std::getline(table, strLine)) {
      std::istringstream fields(strLine);
      std::string strSlot, strLocal, strRemote, strState, strQueues, strTimer, strRetransmit, strUid, strTimeout,
          strInode;
      fields >> strSlot >> strLocal >> strRemote >> strState >> strQueues >> strTimer >> strRetransmit >> strUid >>
          strTimeout >> strInode;
      if (inodes.count(strInode) != 0)
        ports.insert(int(std::strtoul(strLocal.substr(strLocal.find(':') + 1).c_str(), nullptr, 16)));
    }
  }
  return ports;
}

long RssKb(int nPid)
{
  std::istringstream status(ReadFile("/proc/" + std::to_string(nPid) + "/status"));
  std::string strLine;
  while (std::getline(status, strLine))
    if (strLine.rfind("VmRSS:", 0) == 0) return std::atol(strLine.c_str() + 6);
  return -1;
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool kMeasureMemory = false;  // the sanitizer's quarantine holds freed memory back
#else
constexpr bool kMeasureMemory = true;
#endif

class SipDriveMedia : public ::testing::Test {
 protected:
  SipDriveMedia()
      : m_kamailio(FreeSipPort()),
        m_alice(m_dir, "alice", m_kamailio.Port(), {"--rtp-port", std::to_string(RtpWalkStart())}),
        m_bob(m_dir, "bob", m_kamailio.Port(), {"--rtp-port", std::to_string(RtpWalkStart())})
  {
  }

  void SetUp() override
  {
    m_alice.Send("register");
    m_bob.Send("register");
    ASSERT_TRUE(m_alice.WaitFor("OnRegistered 1")) << m_alice.Output();
    ASSERT_TRUE(m_bob.WaitFor("OnRegistered 1")) << m_bob.Output();
  }

  // Alice calls Bob, who answers on the port; both are connected. False (with the failure
  // recorded) when the call does not get there.
  bool Connect(int nBobPort, std::string& strAliceSession)
  {
    size_t nAlice = m_alice.Lines().size(), nBob = m_bob.Lines().size();
    m_alice.Send("call sip:bob@127.0.0.1");
    auto connect = m_alice.WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)", nAlice);
    auto incoming = m_bob.WaitFor("OnNewCall ([0-9]+) alice@127.0.0.1 .*", nBob);
    EXPECT_TRUE(connect && incoming) << m_alice.Output() << m_bob.Output();
    if (!connect || !incoming) return false;
    strAliceSession = (*connect)[1];
    m_bob.Send("accept " + (*incoming)[1] + " " + std::to_string(nBobPort));
    bool bAccepted = m_bob.WaitFor("GIPSSipVoice_Accept 0 " + (*incoming)[1], nBob).has_value();
    bool bConnected = bAccepted && m_alice.WaitFor("OnNewParticipant " + strAliceSession + " .*", nAlice).has_value();
    EXPECT_TRUE(bConnected) << m_alice.Output() << m_bob.Output();
    return bConnected;
  }

  bool HangUp(const std::string& strAliceSession)
  {
    size_t nBob = m_bob.Lines().size();
    m_alice.Send("hangup " + strAliceSession);
    bool bEnded = m_alice.WaitFor("OnHangUp " + strAliceSession + " .*").has_value() &&
                  m_bob.WaitFor("OnHangUp .*", nBob).has_value();
    EXPECT_TRUE(bEnded) << m_alice.Output() << m_bob.Output();
    return bEnded;
  }

  void ExpectNoErrors()
  {
    for (CDrive* p : {&m_alice, &m_bob})
      for (const std::string& s : p->Lines()) EXPECT_NE(s.rfind("ERROR ", 0), 0u) << s;
  }

  CKamailio m_kamailio;
  CTempDir m_dir;
  CDrive m_alice;
  CDrive m_bob;
};

TEST_F(SipDriveMedia, TwoCallsInARowOnTheSameExplicitPortAndNoDescriptorForAChild)
{
  int nPid = DrivePid(m_bob.SipPort());
  ASSERT_GT(nPid, 0);
  int nPort = EvenFreePort();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::string strSession;
    ASSERT_TRUE(Connect(nPort, strSession));
    std::this_thread::sleep_for(300ms);  // media flows both ways
    // Everything Bob opened (SIP, RTP, RTCP, the media framework's own) stays out of a child; what
    // he inherited from this test's own parent is not his.
    std::set<std::pair<int, std::string>> inherited;
    for (const SDescriptor& d : Descriptors(getpid())) inherited.insert({d.nFd, d.strTarget});
    for (const SDescriptor& d : Descriptors(nPid))
      EXPECT_TRUE(d.nFd <= 2 || d.bCloseOnExec || inherited.count({d.nFd, d.strTarget}) != 0)
          << d.nFd << " -> " << d.strTarget;
    ASSERT_TRUE(HangUp(strSession));
  }
  ExpectNoErrors();
}

TEST_F(SipDriveMedia, AHundredCallsLeaveDescriptorsPortsAndMemoryAsTheyWere)
{
  int nAlicePid = DrivePid(m_alice.SipPort()), nBobPid = DrivePid(m_bob.SipPort());
  ASSERT_GT(nAlicePid, 0);
  ASSERT_GT(nBobPid, 0);
  std::multiset<int> aliceStartPorts = BoundUdpPorts(nAlicePid), bobStartPorts = BoundUdpPorts(nBobPid);
  size_t nAliceFds = 0, nBobFds = 0;
  long nBobRssAtTen = 0, nAliceRssAtTen = 0;
  int nPort = EvenFreePort();
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    std::string strSession;
    ASSERT_TRUE(Connect(nPort, strSession));
    ASSERT_TRUE(HangUp(strSession));
    if (i == 0) {
      // The first call has brought the media framework up; what it keeps between calls is the
      // baseline.
      std::this_thread::sleep_for(300ms);
      nAliceFds = Descriptors(nAlicePid).size();
      nBobFds = Descriptors(nBobPid).size();
    }
    if (i == 9) {
      nAliceRssAtTen = RssKb(nAlicePid);
      nBobRssAtTen = RssKb(nBobPid);
    }
  }
  // The SIP stack keeps each finished transaction for 32 s (its retransmission timers): memory
  // may take that long to come back after calls this quick.
  testsupport::WaitFor(
      [&] {
        return BoundUdpPorts(nAlicePid) == aliceStartPorts && BoundUdpPorts(nBobPid) == bobStartPorts &&
               Descriptors(nAlicePid).size() <= nAliceFds && Descriptors(nBobPid).size() <= nBobFds &&
               (!kMeasureMemory ||
                (RssKb(nAlicePid) <= nAliceRssAtTen + 3 * 1024 && RssKb(nBobPid) <= nBobRssAtTen + 3 * 1024));
      },
      45s);
  EXPECT_EQ(BoundUdpPorts(nAlicePid), aliceStartPorts);
  EXPECT_EQ(BoundUdpPorts(nBobPid), bobStartPorts);
  EXPECT_LE(Descriptors(nAlicePid).size(), nAliceFds);
  EXPECT_LE(Descriptors(nBobPid).size(), nBobFds);
  if (kMeasureMemory) {
    EXPECT_LE(RssKb(nAlicePid), nAliceRssAtTen + 3 * 1024);
    EXPECT_LE(RssKb(nBobPid), nBobRssAtTen + 3 * 1024);
  }
  ExpectNoErrors();
}

}  // namespace
