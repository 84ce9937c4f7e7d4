// voicedrive: drives the voice engine on 127.0.0.1.
//
//   voicedrive [--codec PCMU|PCMA|G729] [--seconds N] [--mic in.wav] [--out out.wav] [--dtmf 123#]
//     Two engines, one channel each, call each other: A's microphone (a WAVE file or silence) is heard
//     by B, whose speaker can be recorded. Prints each side's RTCP counters every second.
//
//   voicedrive --bench N [--seconds N] [--codec PCMU] [--ec 0|1]
//     One engine with N channels, each sending to and receiving from a reflector on 127.0.0.1 (the way
//     a peer would). Prints the CPU time per channel, the resident memory, and the spread of the
//     intervals between RTP packets as they leave the engine.
#include "platform/voice/GipsVoiceEngineLib.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct SOptions {
  std::string strCodec = "PCMU";
  int nSeconds = 5;
  std::string strMic;
  std::string strOut;
  std::string strDtmf;
  int nBench = 0;
  int nEchoControl = 1;
};

bool SetCodec(GipsVoiceEngineLib& ve, int nChannel, const std::string& strName)
{
  for (int i = 0; i < ve.GIPSVE_GetNofCodecs(); ++i) {
    GIPSAudioCodecInst c;
    if (ve.GIPSVE_GetCodec(i, &c) == 0 && strcasecmp(c.plname, strName.c_str()) == 0)
      return ve.GIPSVE_SetSendCodec(nChannel, &c, 0) == 0;
  }
  return false;
}

// An even port whose pair is free, found by binding.
int FreePortPair(int nFrom)
{
  for (int nPort = nFrom; nPort < 65000; nPort += 2) {
    int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(nPort));
    bool bOk = bind(a, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    sa.sin_port = htons(uint16_t(nPort + 1));
    bOk = bOk && bind(b, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    close(a);
    close(b);
    if (bOk) return nPort;
  }
  return -1;
}

void PrintStats(const char* pszWho, GipsVoiceEngineLib& ve, int nChannel)
{
  unsigned fl = 0, cl = 0, em = 0, jit = 0;
  int rtt = 0, bs = 0, ps = 0, br = 0, pr = 0;
  ve.GIPSVE_RTCPStat(nChannel, &fl, &cl, &em, &jit, &rtt, &bs, &ps, &br, &pr);
  std::printf("%s: sent %d packets (%d bytes), received %d packets (%d bytes), lost %u, jitter %u, rtt %d ms\n", pszWho,
              ps, bs, pr, br, cl, jit, rtt);
}

int RunCall(const SOptions& o)
{
  // Engine A: the microphone side; engine B: the speaker side.
  if (!o.strMic.empty()) setenv("VELORIN_VOICE_MIC_FILE", o.strMic.c_str(), 1);
  auto a = CreateGipsVoiceEngine();
  if (a->GIPSVE_Init(0, 0, 0, 0, 0, 1) != 0)
    return std::fprintf(stderr, "engine A does not start (%d)\n", a->GIPSVE_GetLastError()), 1;
  unsetenv("VELORIN_VOICE_MIC_FILE");
  if (!o.strOut.empty()) setenv("VELORIN_VOICE_SPEAKER_FILE", o.strOut.c_str(), 1);
  auto b = CreateGipsVoiceEngine();
  if (b->GIPSVE_Init(0, 0, 0, 0, 0, 1) != 0)
    return std::fprintf(stderr, "engine B does not start (%d)\n", b->GIPSVE_GetLastError()), 1;
  unsetenv("VELORIN_VOICE_SPEAKER_FILE");

  a->GIPSVE_SetECStatus(o.nEchoControl);
  b->GIPSVE_SetECStatus(o.nEchoControl);
  int ca = a->GIPSVE_CreateChannel(), cb = b->GIPSVE_CreateChannel();
  int pa = FreePortPair(26000 + (getpid() % 500) * 4), pb = FreePortPair(pa + 2);
  if (a->GIPSVE_SetRecPort(ca, pa, 0, "127.0.0.1", 0) != 0 || b->GIPSVE_SetRecPort(cb, pb, 0, "127.0.0.1", 0) != 0)
    return std::fprintf(stderr, "ports %d/%d cannot be opened\n", pa, pb), 1;
  if (!SetCodec(*a, ca, o.strCodec) || !SetCodec(*b, cb, o.strCodec))
    return std::fprintf(stderr, "no codec %s\n", o.strCodec.c_str()), 1;
  a->GIPSVE_SetSendIP(ca, "127.0.0.1");
  a->GIPSVE_SetSendPort(ca, pb, 0);
  b->GIPSVE_SetSendIP(cb, "127.0.0.1");
  b->GIPSVE_SetSendPort(cb, pa, 0);
  for (auto [ve, ch] : {std::pair{a.get(), ca}, std::pair{b.get(), cb}})
    if (ve->GIPSVE_StartListen(ch) != 0 || ve->GIPSVE_StartPlayout(ch) != 0 || ve->GIPSVE_StartSend(ch) != 0)
      return std::fprintf(stderr, "the channel does not start (%d)\n", ve->GIPSVE_GetLastError()), 1;
  std::printf("A on 127.0.0.1:%d, B on 127.0.0.1:%d, %s\n", pa, pb, o.strCodec.c_str());
  size_t nDigit = 0;
  for (int s = 0; s < o.nSeconds; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (nDigit < o.strDtmf.size()) {
      char c = o.strDtmf[nDigit++];
      int nEvent = c == '*' ? 10 : c == '#' ? 11 : c == 'F' ? 16 : c - '0';
      std::printf("DTMF %c: %d\n", c, a->GIPSVE_SendDTMF(ca, nEvent, 0, 0, 160, 10));
    }
    PrintStats("A", *a, ca);
    PrintStats("B", *b, cb);
  }
  int nReceived = 0;
  b->GIPSVE_RTCPStat(cb, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nReceived);
  a->GIPSVE_DeleteChannel(ca);
  b->GIPSVE_DeleteChannel(cb);
  a->GIPSVE_Terminate();
  b->GIPSVE_Terminate();
  return nReceived > 0 ? 0 : 2;
}

// Sends every packet back to its sender (with another SSRC, as a peer would) and notes when it came.
struct SReflector {
  int fd = -1;
  int nPort = 0;
  std::atomic<bool> bStop{false};
  std::map<int, std::vector<double>> arrivals;  // by the sender's port, in ms
  std::thread thread;

  void Run()
  {
    uint8_t buf[2048];
    while (!bStop) {
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 12) continue;
      double fNow =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
      arrivals[ntohs(from.sin_port)].push_back(fNow);
      buf[8] ^= 0x5A;  // another source
      sendto(fd, buf, size_t(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
};

// CPU time of one of the tool's own threads, so far.
double ThreadCpuMs(std::thread& thread)
{
  clockid_t id{};
  timespec t{};
  if (pthread_getcpuclockid(thread.native_handle(), &id) != 0 || clock_gettime(id, &t) != 0) return 0;
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double ProcessCpuMs()
{
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// Voluntary context switches (a thread going to sleep and being woken) of the process's threads but
// the given ones: on a virtual machine each wake-up costs far more than the work done per packet, so
// this count is a steadier measure of the engine's cost than its CPU time.
long EngineWakeups(const std::vector<pid_t>& skip)
{
  long nTotal = 0;
  DIR* pDir = opendir("/proc/self/task");
  if (pDir == nullptr) return 0;
  while (dirent* pEntry = readdir(pDir)) {
    pid_t tid = std::atoi(pEntry->d_name);
    if (tid <= 0 || std::find(skip.begin(), skip.end(), tid) != skip.end()) continue;
    std::ifstream in(std::string("/proc/self/task/") + pEntry->d_name + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) nTotal += std::atol(line.c_str() + 24);
  }
  closedir(pDir);
  return nTotal;
}

long StatusKb(const char* pszKey)
{
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(pszKey, 0) == 0) return std::atol(line.c_str() + std::strlen(pszKey));
  return 0;
}

void PrintSpread(const char* pszWhat, std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  double fMean = 0, fVar = 0;
  for (double d : v) fMean += d;
  fMean /= double(std::max<size_t>(v.size(), 1));
  for (double d : v) fVar += (d - fMean) * (d - fMean);
  double fStd = std::sqrt(fVar / double(std::max<size_t>(v.size(), 1)));
  auto Pct = [&](double p) { return v.empty() ? 0.0 : v[size_t(p * double(v.size() - 1))]; };
  std::printf("%s: %zu, mean %.3f ms, stddev %.3f ms, min %.3f, p1 %.3f, p99 %.3f, max %.3f ms\n", pszWhat, v.size(),
              fMean, fStd, Pct(0), Pct(0.01), Pct(0.99), Pct(1.0));
}

int RunBench(const SOptions& o)
{
  auto ve = CreateGipsVoiceEngine();
  if (ve->GIPSVE_Init(0, 0, 0, 0, 0, 1) != 0) return std::fprintf(stderr, "the engine does not start\n"), 1;
  ve->GIPSVE_SetECStatus(o.nEchoControl);
  SReflector reflector;
  reflector.fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(reflector.fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  socklen_t len = sizeof(sa);
  getsockname(reflector.fd, reinterpret_cast<sockaddr*>(&sa), &len);
  reflector.nPort = ntohs(sa.sin_port);
  timeval tv{0, 200000};
  setsockopt(reflector.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  std::atomic<pid_t> nReflectorTid{0}, nReferenceTid{0};
  reflector.thread = std::thread([&] {
    nReflectorTid = gettid();
    reflector.Run();
  });

  // A plain thread sending every 20 ms on an absolute timer: the machine's own timing noise, measured
  // the same way, for comparison.
  int nReferenceFd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in ref{};
  ref.sin_family = AF_INET;
  ref.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(nReferenceFd, reinterpret_cast<sockaddr*>(&ref), sizeof(ref));
  socklen_t nRefLen = sizeof(ref);
  getsockname(nReferenceFd, reinterpret_cast<sockaddr*>(&ref), &nRefLen);
  int nReferencePort = ntohs(ref.sin_port);
  std::atomic<bool> bReferenceStop{false};
  std::thread reference([&] {
    nReferenceTid = gettid();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    uint8_t packet[172] = {0x80};
    while (!bReferenceStop) {
      sendto(nReferenceFd, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
      next.tv_nsec += 20000000;
      if (next.tv_nsec >= 1000000000) {
        next.tv_nsec -= 1000000000;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
  });

  std::vector<int> channels;
  int nPort = 26000 + (getpid() % 400) * 4;
  for (int i = 0; i < o.nBench; ++i) {
    int ch = ve->GIPSVE_CreateChannel();
    nPort = FreePortPair(nPort + 2);
    if (ch < 0 || ve->GIPSVE_SetRecPort(ch, nPort, 0, "127.0.0.1", 0) != 0 || !SetCodec(*ve, ch, o.strCodec))
      return std::fprintf(stderr, "channel %d cannot be set up\n", i), 1;
    ve->GIPSVE_SetSendIP(ch, "127.0.0.1");
    ve->GIPSVE_SetSendPort(ch, reflector.nPort, 0);
    ve->GIPSVE_StartListen(ch);
    ve->GIPSVE_StartPlayout(ch);
    ve->GIPSVE_StartSend(ch);
    channels.push_back(ch);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // settle
  reflector.arrivals.clear();
  // The tool's own threads (reflector and reference timer) are measured apart and taken off: a timer
  // thread alone costs a noticeable share of a core on a virtual machine.
  double fCpu0 = ProcessCpuMs();
  double fTool0 = ThreadCpuMs(reflector.thread) + ThreadCpuMs(reference);
  std::vector<pid_t> tool = {gettid(), nReflectorTid.load(), nReferenceTid.load()};
  long nWakeups0 = EngineWakeups(tool);
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(o.nSeconds));
  double fCpu1 = ProcessCpuMs();
  double fToolMs = ThreadCpuMs(reflector.thread) + ThreadCpuMs(reference) - fTool0;
  long nWakeups = EngineWakeups(tool) - nWakeups0;
  double fWallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  long nRss = StatusKb("VmRSS:");
  long nHwm = StatusKb("VmHWM:");
  bReferenceStop = true;
  reference.join();
  close(nReferenceFd);
  reflector.bStop = true;
  reflector.thread.join();

  std::vector<double> intervals, referenceIntervals;
  for (auto& [port, times] : reflector.arrivals)
    for (size_t i = 1; i < times.size(); ++i)
      (port == nReferencePort ? referenceIntervals : intervals).push_back(times[i] - times[i - 1]);

  double fEngineMs = fCpu1 - fCpu0 - fToolMs;
  std::printf("channels %d, codec %s, echo control %s, %d s\n", o.nBench, o.strCodec.c_str(),
              o.nEchoControl ? "on" : "off", o.nSeconds);
  std::printf("cpu: %.2f %% of one core in all, %.2f %% per channel\n", 100.0 * fEngineMs / fWallMs,
              100.0 * fEngineMs / fWallMs / o.nBench);
  std::printf("wake-ups: %.0f per second in all, %.0f per channel\n", double(nWakeups) * 1000.0 / fWallMs,
              double(nWakeups) * 1000.0 / fWallMs / o.nBench);
  std::printf("tool threads (reflector, reference timer): %.2f %% of one core, not counted\n",
              100.0 * fToolMs / fWallMs);
  std::printf("memory: rss %ld kB, peak %ld kB\n", nRss, nHwm);
  PrintSpread("send intervals", intervals);
  PrintSpread("reference timer", referenceIntervals);
  for (int ch : channels) ve->GIPSVE_DeleteChannel(ch);
  ve->GIPSVE_Terminate();
  close(reflector.fd);
  return intervals.empty() ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
  SOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto Next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--codec")
      o.strCodec = Next();
    else if (a == "--seconds")
      o.nSeconds = std::atoi(Next().c_str());
    else if (a == "--mic")
      o.strMic = Next();
    else if (a == "--out")
      o.strOut = Next();
    else if (a == "--dtmf")
      o.strDtmf = Next();
    else if (a == "--bench")
      o.nBench = std::atoi(Next().c_str());
    else if (a == "--ec")
      o.nEchoControl = std::atoi(Next().c_str());
    else {
      std::fprintf(stderr,
                   "usage: voicedrive [--codec C] [--seconds N] [--mic in.wav] [--out out.wav] "
                   "[--dtmf digits] | --bench channels [--seconds N] [--codec C] [--ec 0|1]\n");
      return 1;
    }
  }
  return o.nBench > 0 ? RunBench(o) : RunCall(o);
}
