// What a call's channel holds is given back when the channel is deleted: its ports, its
// descriptors and every GStreamer element of it (counted by GStreamer's leak tracer, which the
// test program runs under). No descriptor of a running call reaches a child process.
#include "platform/voice/GipsVoiceEngineLib.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

extern char** environ;

using namespace mediatest;
using namespace std::chrono_literals;

namespace {

// The targets of this process's descriptors ("socket:[123]", "pipe:[4]", paths).
std::multiset<std::string> OpenDescriptors(const std::string& strProcDir = "/proc/self/fd")
{
  std::multiset<std::string> targets;
  DIR* pDir = opendir(strProcDir.c_str());
  if (pDir == nullptr) return targets;
  int nOwn = dirfd(pDir);
  while (dirent* p = readdir(pDir)) {
    if (p->d_name[0] == '.' || std::atoi(p->d_name) == nOwn) continue;
    char szTarget[256] = {};
    ssize_t n = readlink((strProcDir + "/" + p->d_name).c_str(), szTarget, sizeof(szTarget) - 1);
    if (n > 0) targets.insert(std::string(szTarget, size_t(n)));
  }
  closedir(pDir);
  return targets;
}

bool CanBindPair(int nPort)
{
  bool bOk = true;
  int afd[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    afd[i] = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(nPort + i));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bOk = bind(afd[i], reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 && bOk;
  }
  close(afd[0]);
  close(afd[1]);
  return bOk;
}

std::map<std::string, int>* g_pLiveCounts = nullptr;

void OnTracerLog(GstDebugCategory* pCategory, GstDebugLevel eLevel, const gchar* pszFile, const gchar* pszFunction,
                 gint nLine, GObject* pObject, GstDebugMessage* pMessage, gpointer)
{
  if (g_pLiveCounts == nullptr) {
    gst_debug_log_default(pCategory, eLevel, pszFile, pszFunction, nLine, pObject, pMessage, nullptr);
    return;
  }
  const gchar* psz = gst_debug_message_get(pMessage);
  static const char kType[] = "type-name=(string)";
  const char* p = psz != nullptr && std::strncmp(psz, "object-alive", 12) == 0 ? std::strstr(psz, kType) : nullptr;
  if (p != nullptr) {
    p += sizeof(kType) - 1;
    (*g_pLiveCounts)[std::string(p, std::strcspn(p, ","))]++;
  }
}

// Objects alive by type name, from the leak tracer's report (its log lines); empty when it does not
// run.
std::map<std::string, int> LiveObjects()
{
  std::map<std::string, int> counts;
  g_pLiveCounts = &counts;
  // The report goes to this function only (installed once: GStreamer keeps the lists it replaces).
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(OnTracerLog, nullptr, nullptr);
  });
  GstDebugLevel eLevel = gst_debug_get_default_threshold();
  gst_debug_set_threshold_for_name("GST_TRACER", GST_LEVEL_TRACE);
  GList* pTracers = gst_tracing_get_active_tracers();
  for (GList* l = pTracers; l != nullptr; l = l->next)
    if (std::string(G_OBJECT_TYPE_NAME(l->data)) == "GstLeaksTracer")
      g_signal_emit_by_name(l->data, "log-live-objects");
  g_list_free_full(pTracers, gst_object_unref);
  gst_debug_set_threshold_for_name("GST_TRACER", eLevel);
  g_pLiveCounts = nullptr;
  return counts;
}

class VoiceRelease : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("VELORIN_VOICE_DEVICE", "null", 1);
    // The tracer is chosen when GStreamer starts, before the engine's first graph.
    setenv("GST_TRACERS", "leaks", 0);
    gst_init(nullptr, nullptr);
    m_ve = CreateGipsVoiceEngine();
    ASSERT_EQ(m_ve->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
    ASSERT_EQ(m_ve->GIPSVE_SetECStatus(0), 0);
  }
  void TearDown() override
  {
    if (m_ve) m_ve->GIPSVE_Terminate();
  }

  // A call's media on nPort, sending to nPeerPort.
  int StartCall(int nPort, int nPeerPort)
  {
    int ch = m_ve->GIPSVE_CreateChannel();
    EXPECT_GE(ch, 0);
    EXPECT_EQ(m_ve->GIPSVE_SetRecPort(ch, nPort, 0, "127.0.0.1", 0), 0) << "error " << m_ve->GIPSVE_GetLastError();
    EXPECT_EQ(m_ve->GIPSVE_SetSendIP(ch, "127.0.0.1"), 0);
    EXPECT_EQ(m_ve->GIPSVE_SetSendPort(ch, nPeerPort, 0), 0);
    EXPECT_EQ(m_ve->GIPSVE_StartListen(ch), 0);
    EXPECT_EQ(m_ve->GIPSVE_StartPlayout(ch), 0);
    EXPECT_EQ(m_ve->GIPSVE_StartSend(ch), 0);
    return ch;
  }

  // Waits until the channel has sent and received.
  void WaitForMedia(int ch)
  {
    auto end = std::chrono::steady_clock::now() + 5s;
    int nSent = 0, nReceived = 0;
    while ((nSent < 5 || nReceived < 5) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(20ms);
      m_ve->GIPSVE_RTCPStat(ch, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nSent, nullptr, &nReceived);
    }
    EXPECT_GE(nSent, 5);
    EXPECT_GE(nReceived, 5);
  }

  // Two calls on the ports, talking to each other as two calls of one program would.
  std::pair<int, int> StartCalls(int nPort, int nPeer)
  {
    int a = StartCall(nPort, nPeer), b = StartCall(nPeer, nPort);
    WaitForMedia(a);
    WaitForMedia(b);
    return {a, b};
  }

  void EndCall(int ch)
  {
    EXPECT_EQ(m_ve->GIPSVE_StopSend(ch), 0);
    EXPECT_EQ(m_ve->GIPSVE_StopListen(ch), 0);
    EXPECT_EQ(m_ve->GIPSVE_StopPlayout(ch), 0);
    EXPECT_EQ(m_ve->GIPSVE_DeleteChannel(ch), 0);
  }

  std::unique_ptr<GipsVoiceEngineLib> m_ve;
};

TEST_F(VoiceRelease, ADeletedCallsPortsDescriptorsAndElementsAreFree)
{
  int nPort = FreePortPair();
  int nPeer = FreePortPair();
  ASSERT_GT(nPort, 0);
  ASSERT_GT(nPeer, 0);
  // The first call leaves the graph built and warm; what it kept is the baseline.
  auto [a, b] = StartCalls(nPort, nPeer);
  EndCall(a);
  EndCall(b);
  std::this_thread::sleep_for(200ms);
  std::multiset<std::string> before = OpenDescriptors();
  std::map<std::string, int> liveBefore = LiveObjects();
  ASSERT_GT(liveBefore["GstPipeline"], 0) << "the test runs under GStreamer's leak tracer";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::tie(a, b) = StartCalls(nPort, nPeer);
    EndCall(a);
    EndCall(b);
    EXPECT_TRUE(CanBindPair(nPort));
    EXPECT_TRUE(CanBindPair(nPeer));
  }
  std::this_thread::sleep_for(200ms);  // the graph goes idle on the engine's thread
  EXPECT_EQ(OpenDescriptors(), before);
  std::map<std::string, int> live = LiveObjects();
  for (const char* pszType : {"GstRtpBin", "GstUDPSrc", "GstMultiUDPSink", "GstRtpSession", "GstRtpJitterBuffer",
                              "GstValve", "GstFunnel", "GstTee"}) {
    SCOPED_TRACE(pszType);
    EXPECT_EQ(live[pszType], liveBefore[pszType]);
    EXPECT_EQ(live[pszType], pszType == std::string("GstTee") ? 1 : 0);  // the warm graph's microphone tee
  }
  // No object of the calls stays: every type as many as after the first (data in flight aside).
  const std::set<std::string> inFlight = {"GstBuffer",  "GstMemory", "GstEvent",  "GstCaps",
                                          "GstTagList", "GstQuery",  "GstSample", "GstMessage"};
  for (const auto& [strType, nCount] : live)
    EXPECT_TRUE(inFlight.count(strType) != 0 || nCount <= liveBefore[strType])
        << strType << ": " << nCount << ", after the first calls " << liveBefore[strType];
}

// With echo control the speaker's echo probe learns the graph's latency each time calls come and
// go: the latency queries of that leave nothing behind.
TEST_F(VoiceRelease, CallsWithEchoControlLeaveNoLatencyQuery)
{
  ASSERT_EQ(m_ve->GIPSVE_SetECStatus(1), 0);
  int nPort = FreePortPair();
  int nPeer = FreePortPair();
  ASSERT_GT(nPort, 0);
  ASSERT_GT(nPeer, 0);
  auto [a, b] = StartCalls(nPort, nPeer);
  EndCall(a);
  EndCall(b);
  std::this_thread::sleep_for(200ms);
  const std::map<std::string, int> liveBefore = LiveObjects();
  ASSERT_GT(liveBefore.count("GstWebrtcEchoProbe"), 0u) << "the graph has no echo probe";
  for (int i = 0; i < 3; ++i) {
    std::tie(a, b) = StartCalls(nPort, nPeer);
    EndCall(a);
    EndCall(b);
  }
  std::this_thread::sleep_for(200ms);
  std::map<std::string, int> live = LiveObjects();
  EXPECT_LE(live["GstQuery"], liveBefore.count("GstQuery") ? liveBefore.at("GstQuery") : 0)
      << "queries alive after three more pairs of calls";
}

// A third call comes and goes while two others play: its input leaves a mixer that goes on mixing the
// two (the mixer reads its inputs unlocked while it mixes, so none may be released under it), and the
// mixer goes when one of them ends.
TEST_F(VoiceRelease, ACallLeavingAMixOfThreeLeavesTheOthersPlaying)
{
  int nPort = FreePortPair();
  int nPeer = FreePortPair();
  int nThird = FreePortPair();
  ASSERT_GT(nPort, 0);
  ASSERT_GT(nPeer, 0);
  ASSERT_GT(nThird, 0);
  auto [a, b] = StartCalls(nPort, nPeer);
  for (int i = 0; i < 20 && !HasFailure(); ++i) {
    SCOPED_TRACE(i);
    int c = StartCall(nThird, nThird);  // hears itself
    WaitForMedia(c);
    EndCall(c);
  }
  int nBefore = 0, nAfter = 0;
  m_ve->GIPSVE_RTCPStat(a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nBefore);
  std::this_thread::sleep_for(300ms);
  m_ve->GIPSVE_RTCPStat(a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nAfter);
  EXPECT_GT(nAfter, nBefore) << "the first call stopped receiving";
  EndCall(a);
  EndCall(b);
}

TEST_F(VoiceRelease, AChildStartedDuringACallInheritsNoDescriptor)
{
  std::multiset<std::string> before = OpenDescriptors();
  int nPort = FreePortPair();
  int nPeer = FreePortPair();
  auto [a, b] = StartCalls(nPort, nPeer);
  // The child lists its own descriptors before it runs anything else.
  std::string strOut = TempDir("voice_release") + "/fds.txt";
  std::string strScript = "ls -l /proc/$$/fd > " + strOut;
  const char* argv[] = {"/bin/sh", "-c", strScript.c_str(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  const std::string strText = testsupport::ReadFile(strOut);
  // Sockets this process opened: none of them may be in the child.
  std::set<std::string> own;
  for (const std::string& s : OpenDescriptors())
    if (s.rfind("socket:", 0) == 0 && before.count(s) == 0) own.insert(s);
  EXPECT_GE(own.size(), 4u);
  for (const std::string& s : own) EXPECT_EQ(strText.find(s), std::string::npos) << s << " inherited:\n" << strText;
  EndCall(a);
  EndCall(b);
}

TEST_F(VoiceRelease, APortThatCannotBeBoundIsTracedWithItsCause)
{
  int nPort = FreePortPair();
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(nPort + 1));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  int ch = m_ve->GIPSVE_CreateChannel();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(m_ve->GIPSVE_SetRecPort(ch, nPort, 0, "127.0.0.1", 0), -1);
  std::string strTrace = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(strTrace.find("RTCP port " + std::to_string(nPort + 1) + " on 127.0.0.1: Address already in use"),
            std::string::npos)
      << strTrace;
  close(fd);
}

}  // namespace
