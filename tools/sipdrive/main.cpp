// sipdrive: the SIP call engine on a console. Reads one command a line on stdin and prints every
// event as one line on stdout: the event's name, then its arguments (without the cookie), each
// after a single blank. Engine operations run on one thread, as the application's run on its
// user-interface thread; reactions to events (sending once a call is connected, tearing a call's
// media down when it ends) are queued to that thread too.
//
//   sipdrive --aor alice@127.0.0.1 --proxy 127.0.0.1:5060 --user alice --password secret
//   commands: register, unregister, call URI, accept SESSION PORT, reject SESSION CODE,
//             forward SESSION URI, hangup SESSION, earlyhangup SESSION, hold SESSION, unhold SESSION,
//             refer SESSION URI, acceptrefer SESSION, dtmf SESSION DIGITS, im URI TEXT, subscribe URI,
//             state URI, terminate, quit
#include "platform/voice/GipsVoiceEngineLib.h"
#include "sipengine/GipsSipVoiceEngine.h"
#include "sipengine/SipHostHooks.h"
#include "tools/sipdrive/CallDriver.h"
#include "tools/sipdrive/ConsoleOutput.h"

#include <getopt.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Work for the command thread, from the input reader and from the engine's events. A task that
// only signals (register, unregister) need not wait for the voice engine's start.
class CTaskQueue {
 public:
  // One queued piece of work; bSignallingOnly lets the command loop run it without first waiting
  // for the voice engine to finish starting.
  struct STask {
    std::function<void()> fn;
    bool bSignallingOnly = false;
  };
  // The task is pushed under the lock and the waiter is woken after the lock is released, so the
  // woken thread does not block on the mutex again; tasks run in the order posted, so commands
  // keep their input order.
  void Post(std::function<void()> fn, bool bSignallingOnly = false)
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_tasks.push_back({std::move(fn), bSignallingOnly});
    }
    m_cv.notify_one();
  }
  // Blocks until a task exists, then hands back the oldest; only the command loop in main calls
  // it, so there is a single consumer.
  STask Take()
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return !m_tasks.empty(); });
    STask task = std::move(m_tasks.front());
    m_tasks.pop_front();
    return task;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<STask> m_tasks;
};

// Gets the engine's events, possibly on the engine's own threads: each one is printed at once, and
// anything that touches the call driver is posted to the command thread instead of run here. The
// leading int of each event is the cookie, which is never printed.
class CConsoleCallback final : public GIPS_callback_handler {
 public:
  explicit CConsoleCallback(CTaskQueue& queue) : m_Queue(queue) {}
  // Atomic because events arrive on other threads; a null pointer makes Queue drop reactions,
  // which main uses both before the driver exists and during shutdown.
  void SetCalls(CCallDriver* pCalls) { m_pCalls.store(pCalls); }

  bool OnIM(int, const char* pszFrom, const char* pszText) override
  {
    PrintEvent("OnIM", Text(pszFrom), Text(pszText));
    return true;
  }
  void OnBuddyUpdate(int, const char* pszBuddy, int nState) override
  {
    PrintEvent("OnBuddyUpdate", Text(pszBuddy), nState);
  }
  void OnLog(int, int nLevel, const char* pszText) override { PrintEvent("OnLog", nLevel, Text(pszText)); }
  bool OnNewCall(int, int nSessionId, const char* pszCaller, int nVoice, int nVideo, const char* pszDisplay) override
  {
    PrintEvent("OnNewCall", nSessionId, Text(pszCaller), nVoice, nVideo, Text(pszDisplay));
    return true;
  }
  void OnNewParticipant(int, int nSessionId, int nHandleId, int nVoice, int nVideo, const char* pszRemote) override
  {
    PrintEvent("OnNewParticipant", nSessionId, nHandleId, nVoice, nVideo, Text(pszRemote));
    // A participant joined, so the call is connected; the driver starts sending from the command
    // thread.
    Queue([nSessionId](CCallDriver& calls) { calls.OnConnected(nSessionId); });
  }
  void OnCalling(int, bool bProgress, int nSessionId, int nHandleId, const char* pszRemote, int nStatus) override
  {
    PrintEvent("OnCalling", bProgress ? 1 : 0, nSessionId, nHandleId, Text(pszRemote), nStatus);
    // A call attempt ended without progress; bFiled is false here, and a report with session 0
    // queues nothing.
    if (!bProgress && nSessionId != 0) Queue([nSessionId](CCallDriver& calls) { calls.OnEnded(nSessionId, false); });
  }
  void OnRegistered(int, int bRegistered) override { PrintEvent("OnRegistered", bRegistered); }
  void OnHangUp(int, int nSessionId, int nHandleId, const char* pszUser, int nStatus, int nCallFlag,
                const char* pszReferTo, int nDirection) override
  {
    PrintEvent("OnHangUp", nSessionId, nHandleId, Text(pszUser), nStatus, nCallFlag, Text(pszReferTo), nDirection);
    // bFiled is true: the engine still holds this call's record.
    Queue([nSessionId](CCallDriver& calls) { calls.OnEnded(nSessionId, true); });
  }
  void OnTerminated(int) override { PrintEvent("OnTerminated"); }
  void OnNewSubscription(int, const char* pszSubscriber) override
  {
    PrintEvent("OnNewSubscription", Text(pszSubscriber));
  }
  void OnEarlyMedia(int) override { PrintEvent("OnEarlyMedia"); }
  void OnHold(int, int nSessionId, int nHandleId, int nVoice, int nVideo) override
  {
    PrintEvent("OnHold", nSessionId, nHandleId, nVoice, nVideo);
  }
  void OnUnHold(int, int nSessionId, int nHandleId, int nVoice, int nVideo) override
  {
    PrintEvent("OnUnHold", nSessionId, nHandleId, nVoice, nVideo);
  }
  void OnRefer(int, int nSessionId, int nVoice, int nVideo, const char* pszReferTo) override
  {
    // Queued before it is printed, so that an "acceptrefer" sent on seeing it finds the target.
    std::string strReferTo = pszReferTo ? pszReferTo : "";
    // The lambda runs later on the command thread, so it captures its own string copy rather than
    // the engine's pointer; a null Refer-To becomes an empty string.
    Queue([nSessionId, strReferTo](CCallDriver& calls) { calls.OnRefer(nSessionId, strReferTo); });
    PrintEvent("OnRefer", nSessionId, nVoice, nVideo, Text(pszReferTo));
  }
  void OnSentHoldComplete(int, int nSessionId, int nVoice, int nVideo) override
  {
    PrintEvent("OnSentHoldComplete", nSessionId, nVoice, nVideo);
    // Hold and unhold completions share one driver method, told apart by the flag.
    Queue([nSessionId](CCallDriver& calls) { calls.OnSentHoldComplete(nSessionId, true); });
  }
  void OnSentUnHoldComplete(int, int nSessionId, int nVoice, int nVideo) override
  {
    PrintEvent("OnSentUnHoldComplete", nSessionId, nVoice, nVideo);
    Queue([nSessionId](CCallDriver& calls) { calls.OnSentHoldComplete(nSessionId, false); });
  }
  void OnMessagesWaiting(int bWaiting) override { PrintEvent("OnMessagesWaiting", bWaiting); }

 private:
  // The driver pointer is read when the reaction is posted, not when it runs. A task still queued
  // when the command loop ends is never taken, so its reaction never runs.
  void Queue(std::function<void(CCallDriver&)> fn)
  {
    if (CCallDriver* pCalls = m_pCalls.load()) m_Queue.Post([pCalls, fn = std::move(fn)] { fn(*pCalls); });
  }
  CTaskQueue& m_Queue;
  std::atomic<CCallDriver*> m_pCalls{nullptr};
};

// The provisioned "g729" switch, from the command line.
class CDriveHooks final : public CSipHostHooks {
 public:
  // The flag comes from --g729 and is reported unchanged on every query.
  explicit CDriveHooks(bool bG729) : m_bG729(bG729) {}
  bool IsG729Enabled() override { return m_bG729; }

 private:
  bool m_bG729;
};

// Settings from the command line with their defaults: SIP port 5060, first RTP port 16500, codec
// order "PCMU PCMA G729", voice and echo control on.
struct COptions {
  std::string strAor;
  std::string strDisplay;
  std::string strProxy;  // HOST:PORT
  std::string strUser;
  std::string strPassword;
  // Tells an absent --password apart from an empty one; main passes null for the absent case.
  bool bPassword = false;
  std::string strLocalIp;
  int nLocalPort = 5060;
  std::string strPublic;  // HOST:PORT
  std::string strUserAgent = "sipdrive";
  std::string strSipLog;
  std::string strCodecs = "PCMU PCMA G729";
  bool bG729 = false;
  int nRtpPort = 16500;
  bool bVoice = true;
  std::string strMicFile;
  std::string strSpeakerFile;
  bool bEchoControl = true;
};

// Printed to stderr; main then exits with status 2.
void Usage()
{
  std::fprintf(stderr,
               "usage: sipdrive --aor USER@HOST [--display NAME] [--proxy HOST:PORT] [--user NAME]\n"
               "                [--password TEXT] [--local-ip IP] [--local-port PORT] [--public HOST:PORT]\n"
               "                [--user-agent TEXT] [--sip-log FILE] [--codecs \"PCMU PCMA G729\"] [--g729]\n"
               "                [--rtp-port FIRST] [--no-voice] [--mic-file IN.wav] [--speaker-file OUT.wav]\n"
               "                [--no-echo-control]\n"
               "commands on stdin: register, unregister, call URI, accept SESSION PORT, reject SESSION CODE,\n"
               "                   forward SESSION URI, hangup SESSION, earlyhangup SESSION, hold SESSION,\n"
               "                   unhold SESSION, refer SESSION URI, acceptrefer SESSION,\n"
               "                   dtmf SESSION DIGITS, im URI TEXT,\n"
               "                   subscribe URI, state URI, terminate, quit\n");
}

// Long options only, since the short-option string is empty. An unknown option, a missing argument
// or --help returns false; a successful parse still needs --aor and no leftover arguments.
bool ParseOptions(int argc, char** argv, COptions& o)
{
  // Values start at 1 and stay small, so they never meet the '?' that getopt_long returns for an
  // unknown option or a missing argument; both land in the default case.
  enum {
    kAor = 1,
    kDisplay,
    kProxy,
    kUser,
    kPassword,
    kLocalIp,
    kLocalPort,
    kPublic,
    kUserAgent,
    kSipLog,
    kCodecs,
    kG729,
    kRtpPort,
    kNoVoice,
    kMicFile,
    kSpeakerFile,
    kNoEchoControl,
    kHelp
  };
  static const option kLong[] = {
      {"aor", required_argument, nullptr, kAor},
      {"display", required_argument, nullptr, kDisplay},
      {"proxy", required_argument, nullptr, kProxy},
      {"user", required_argument, nullptr, kUser},
      {"password", required_argument, nullptr, kPassword},
      {"local-ip", required_argument, nullptr, kLocalIp},
      {"local-port", required_argument, nullptr, kLocalPort},
      {"public", required_argument, nullptr, kPublic},
      {"user-agent", required_argument, nullptr, kUserAgent},
      {"sip-log", required_argument, nullptr, kSipLog},
      {"codecs", required_argument, nullptr, kCodecs},
      {"g729", no_argument, nullptr, kG729},
      {"rtp-port", required_argument, nullptr, kRtpPort},
      {"no-voice", no_argument, nullptr, kNoVoice},
      {"mic-file", required_argument, nullptr, kMicFile},
      {"speaker-file", required_argument, nullptr, kSpeakerFile},
      {"no-echo-control", no_argument, nullptr, kNoEchoControl},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0},
  };
  int c;
  while ((c = getopt_long(argc, argv, "", kLong, nullptr)) != -1) {
    switch (c) {
      case kAor:
        o.strAor = optarg;
        break;
      case kDisplay:
        o.strDisplay = optarg;
        break;
      case kProxy:
        o.strProxy = optarg;
        break;
      case kUser:
        o.strUser = optarg;
        break;
      case kPassword:
        o.strPassword = optarg;
        o.bPassword = true;
        break;
      case kLocalIp:
        o.strLocalIp = optarg;
        break;
      case kLocalPort:
        // atoi yields 0 for text that is not a number, for example "--local-port abc".
        o.nLocalPort = std::atoi(optarg);
        break;
      case kPublic:
        o.strPublic = optarg;
        break;
      case kUserAgent:
        o.strUserAgent = optarg;
        break;
      case kSipLog:
        o.strSipLog = optarg;
        break;
      case kCodecs:
        o.strCodecs = optarg;
        break;
      case kG729:
        o.bG729 = true;
        break;
      case kRtpPort:
        o.nRtpPort = std::atoi(optarg);
        break;
      case kNoVoice:
        o.bVoice = false;
        break;
      case kMicFile:
        o.strMicFile = optarg;
        break;
      case kSpeakerFile:
        o.strSpeakerFile = optarg;
        break;
      case kNoEchoControl:
        o.bEchoControl = false;
        break;
      default:
        return false;
    }
  }
  // The optind check rejects stray words such as "sipdrive --aor a@b extra".
  return !o.strAor.empty() && optind == argc;
}

// "host:port" split at the last colon; port 0 when there is none.
void SplitHostPort(const std::string& str, std::string& strHost, int& nPort)
{
  size_t nColon = str.rfind(':');
  if (nColon == std::string::npos) {
    strHost = str;
    nPort = 0;
    return;
  }
  strHost = str.substr(0, nColon);
  nPort = std::atoi(str.c_str() + nColon + 1);
}

// Polls once a millisecond for up to 60 seconds. It prints the event only when the engine reports
// it is terminated, and returns false on timeout.
bool WaitTerminated(GipsSipVoiceEngine* pEngine)
{
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pEngine->GIPSSipVoice_IsTerminated()) {
    if (std::chrono::steady_clock::now() > tEnd) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  PrintEvent("GIPSSipVoice_IsTerminated", 1);
  return true;
}

// The voice engine, started beside the SIP engine at once, so that neither a registration nor a
// call's set-up waits for it. Null without one.
class CVoice {
 public:
  // With --no-voice the engine pointer stays null: the SIP engine is created without a voice
  // engine, and StartInBackground does nothing.
  explicit CVoice(const COptions& o)
  {
    if (!o.bVoice) return;
    // WAVE files as the devices: the engine reads these when it starts.
    if (!o.strMicFile.empty()) setenv("VELORIN_VOICE_MIC_FILE", o.strMicFile.c_str(), 1);
    if (!o.strSpeakerFile.empty()) setenv("VELORIN_VOICE_SPEAKER_FILE", o.strSpeakerFile.c_str(), 1);
    m_pEngine = GetGipsVoiceEngine();
    m_bEchoControl = o.bEchoControl;
  }
  // Joining the starter first means Terminate never overlaps a running Init; the voice engine is
  // terminated only if Init succeeded.
  ~CVoice()
  {
    WaitStarted();
    if (m_bStarted) m_pEngine->GIPSVE_Terminate();
  }
  GipsVoiceEngineLib* Engine() const { return m_pEngine; }
  void StartInBackground()
  {
    // main calls this once, after the SIP engine's Init, so signalling is set up without waiting
    // for voice.
    if (m_pEngine && !m_bStarted) m_starter = std::thread([this] { Start(); });
  }
  // After the first join the thread is no longer joinable, so later calls return at once; this
  // lets the command loop call it before every task.
  void WaitStarted()
  {
    if (m_starter.joinable()) m_starter.join();
  }

 private:
  // Runs on the starter thread; m_bStarted is written here and read by other threads only after
  // joining it, and the join orders that access.
  void Start()
  {
    if (m_pEngine && !m_bStarted) {
      // Init returning 0 counts as started; any other result leaves m_bStarted false and prints
      // the engine's last error.
      m_bStarted = m_pEngine->GIPSVE_Init(0, 0, 0, 0, 0, 0) == 0;
      if (m_bStarted && !m_bEchoControl) m_pEngine->GIPSVE_SetECStatus(0);
      if (!m_bStarted) PrintEvent("ERROR", "GIPSVE_Init", "returns", -1, "error", m_pEngine->GIPSVE_GetLastError());
    }
  }

  GipsVoiceEngineLib* m_pEngine = nullptr;
  bool m_bEchoControl = true;
  bool m_bStarted = false;
  std::thread m_starter;
};

}  // namespace

int main(int argc, char** argv)
{
  COptions o;
  if (!ParseOptions(argc, argv, o)) {
    Usage();
    return 2;
  }

  CDriveHooks hooks(o.bG729);
  SipSetHostHooks(&hooks);
  CVoice voice(o);
  CTaskQueue queue;
  CConsoleCallback callback(queue);
  // The voice engine may be null (--no-voice); the SIP log is passed only when --sip-log was
  // given.
  GipsSipVoiceEngine* pEngine =
      CreateSipVoiceEngine(voice.Engine(), nullptr, o.strSipLog.empty() ? nullptr : o.strSipLog.c_str());
  if (!pEngine) return 1;
  // The callback is installed before Init, so events from Init onward reach it.
  pEngine->GIPSSipVoice_SetCallback(0, &callback);
  std::string strProxyHost;
  int nProxyPort = 0;
  // An empty --proxy splits into an empty host and port 0, but proxy settings are applied only
  // when a proxy was given.
  SplitHostPort(o.strProxy, strProxyHost, nProxyPort);
  if (!o.strProxy.empty()) {
    pEngine->GIPSSipVoice_SetProxy(o.strProxy.c_str());
    pEngine->GIPSSipVoice_SetProxyPort(nProxyPort);
  }
  // A null password when --password was absent, an empty one when it was given empty.
  pEngine->GIPSSipVoice_SetCredentials(o.strUser.c_str(), o.bPassword ? o.strPassword.c_str() : nullptr, "");
  std::string strPublicHost;
  int nPublicPort = 0;
  SplitHostPort(o.strPublic, strPublicHost, nPublicPort);
  // With no --public the address is null and the port is 0.
  pEngine->GIPSSipVoice_SetPublicAddress(nPublicPort, o.strPublic.empty() ? nullptr : strPublicHost.c_str());
  pEngine->GIPSSipVoice_SetLocalPorts(o.nLocalPort, 58024, 65534, o.strLocalIp.c_str());
  pEngine->GIPSSipVoice_SetCodecPriority(o.strCodecs.c_str());
  // If Init fails, the engine is deleted and the program exits with status 1 before any thread is
  // started.
  if (pEngine->GIPSSipVoice_Init(o.strAor.c_str(), o.strDisplay.c_str(), 0, o.strUserAgent.c_str()) != 0) {
    pEngine->GIPSSipVoice_Delete();
    return 1;
  }
  // From here on, the command loop holds back each task that is not signalling-only until this
  // start has finished.
  voice.StartInBackground();
  // One media address per call: the public one when known, as the program does.
  CCallDriver calls(*pEngine, voice.Engine(), o.strLocalIp, o.strPublic.empty() ? o.strLocalIp : strPublicHost,
                    o.nRtpPort);
  // Events before this line are printed, but their reactions are dropped.
  callback.SetCalls(&calls);

  // Guards Terminate so it runs once, whether from the terminate command or at shutdown.
  bool bTerminating = false;
  bool bQuit = false;
  // Runs only inside tasks on the command thread, which is why it reads and writes bTerminating
  // and bQuit without a lock.
  auto handle = [&](const std::string& strLine) {
    std::istringstream is(strLine);
    std::string strCommand;
    // Blank lines and lines whose first word starts with '#' are ignored.
    if (!(is >> strCommand) || strCommand[0] == '#') return;
    std::string strArg;
    // Every argument is read inside the same && chain as the command name, so a missing or
    // non-numeric argument (say "accept 3" with no port) falls through to the stderr message.
    SessionId nSessionId = 0;
    int nNumber = 0;
    if (strCommand == "register") {
      pEngine->GIPSSipVoice_RegisterWithProxy();
    } else if (strCommand == "unregister") {
      pEngine->GIPSSipVoice_UnRegisterWithProxy();
    } else if (strCommand == "call" && is >> strArg) {
      calls.Call(strArg);
    } else if (strCommand == "accept" && is >> nSessionId >> nNumber) {
      calls.Accept(nSessionId, nNumber);
    } else if (strCommand == "reject" && is >> nSessionId >> nNumber) {
      calls.Reject(nSessionId, nNumber);
    } else if (strCommand == "forward" && is >> nSessionId >> strArg) {
      calls.Forward(nSessionId, strArg);
    } else if (strCommand == "hangup" && is >> nSessionId) {
      calls.HangUp(nSessionId);
    } else if (strCommand == "earlyhangup" && is >> nSessionId) {
      calls.EarlyHangUp(nSessionId);
    } else if (strCommand == "hold" && is >> nSessionId) {
      calls.Hold(nSessionId, true);
    } else if (strCommand == "unhold" && is >> nSessionId) {
      calls.Hold(nSessionId, false);
    } else if (strCommand == "refer" && is >> nSessionId >> strArg) {
      calls.Refer(nSessionId, strArg);
    } else if (strCommand == "acceptrefer" && is >> nSessionId) {
      calls.AcceptRefer(nSessionId);
    } else if (strCommand == "dtmf" && is >> nSessionId >> strArg) {
      calls.Dtmf(nSessionId, strArg);
    } else if (strCommand == "im" && is >> strArg) {
      std::string strText;
      // The message text is the rest of the line with leading blanks skipped, so it may contain
      // spaces.
      std::getline(is >> std::ws, strText);
      PrintEvent("GIPSSipVoice_SendIM", pEngine->GIPSSipVoice_SendIM(strArg.c_str(), strText.c_str()));
    } else if (strCommand == "subscribe" && is >> strArg) {
      PrintEvent("GIPSSipVoice_Subscribe", pEngine->GIPSSipVoice_Subscribe(strArg.c_str()));
    } else if (strCommand == "state" && is >> strArg) {
      PrintEvent("GIPSSipVoice_SetState", pEngine->GIPSSipVoice_SetState(strArg.c_str()));
    } else if (strCommand == "terminate") {
      if (!bTerminating) {
        bTerminating = true;
        // The result of Terminate is printed first; the thread then blocks here for up to 60
        // seconds until the engine reports it is terminated.
        PrintEvent("GIPSSipVoice_Terminate", pEngine->GIPSSipVoice_Terminate());
        WaitTerminated(pEngine);
      }
    } else if (strCommand == "quit") {
      // The loop in main checks this flag after the task returns and then stops.
      bQuit = true;
    } else {
      std::fprintf(stderr, "sipdrive: unknown command or missing argument '%s'\n", strLine.c_str());
    }
  };

  // The input reader hands each line to this thread; the end of the input counts as quit.
  std::thread reader([&queue, &handle, &bQuit] {
    std::string strLine;
    bool bMore = true;
    // Reading stops right after a "quit" line, so the reader leaves stdin after posting it.
    while (bMore && std::getline(std::cin, strLine)) {
      std::istringstream is(strLine);
      std::string strCommand;
      is >> strCommand;
      bMore = strCommand != "quit";
      // Only register and unregister skip the wait for the voice engine.
      const bool bSignallingOnly = strCommand == "register" || strCommand == "unregister";
      // The line is captured by value because strLine is overwritten on the next read; handle is
      // captured by reference, which holds because main joins this thread before handle goes out
      // of scope.
      queue.Post([&handle, strLine] { handle(strLine); }, bSignallingOnly);
    }
    // Posted at end of input, and after "quit" as well, as signalling-only so that it never waits
    // for voice. After a "quit" line this extra task is never taken.
    queue.Post([&bQuit] { bQuit = true; }, true);
  });
  while (!bQuit) {
    CTaskQueue::STask task = queue.Take();
    // Commands that may touch voice channels wait here until the background start is done.
    if (!task.bSignallingOnly) voice.WaitStarted();
    task.fn();
  }
  // The reader has stopped reading by now, because it only stops after "quit" or end of input.
  reader.join();

  // Calls still up are left to the engine's end, their reactions to nobody.
  callback.SetCalls(nullptr);
  // Terminate is skipped if the terminate command already ran it and waited.
  if (!bTerminating) {
    pEngine->GIPSSipVoice_Terminate();
    if (!WaitTerminated(pEngine)) return 1;  // the engine did not end: leave it to the process exit
  }
  // The hooks are cleared only after the engine that used them has been deleted.
  pEngine->GIPSSipVoice_Delete();
  SipSetHostHooks(nullptr);
  return 0;
}
