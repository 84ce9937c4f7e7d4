// Peers and helpers for the SIP call engine's tests, all on 127.0.0.1: a kamailio registrar, sipp,
// a raw UDP SIP peer, a child process with its output, and a recorder of engine events.
#pragma once

#include "sipengine/GipsCallbackHandler.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace siptest {

std::filesystem::path SourceDir();  // tests/sipengine in the source tree
std::filesystem::path BinaryDir();  // the build tree's root

using testsupport::CTempDir;
using testsupport::FreeSipPort;
using testsupport::FreeUdpPortBlock;
using testsupport::ReadFile;

// A child process in a process group of its own; stopped with SIGTERM (then SIGKILL) at the end.
class CProcess {
 public:
  // stdout and stderr go to the file; with bPipeStdin, WriteLine feeds its stdin.
  CProcess(const std::vector<std::string>& args, const std::filesystem::path& output, bool bPipeStdin = false);
  ~CProcess();
  CProcess(const CProcess&) = delete;
  CProcess& operator=(const CProcess&) = delete;

  void WriteLine(const std::string& strLine);
  void CloseStdin();
  // Waits for the process to end; its exit status, or nullopt when it still runs after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Stop();
  int Pid() const { return m_nPid; }

 private:
  int m_nPid = -1;
  int m_nStdin = -1;
  std::optional<int> m_nExit;
};

// sipp running one scenario of tests/sipengine on 127.0.0.1 with its own SIP and media ports; with
// a remote address it places the call there.
class CSipp {
 public:
  CSipp(const std::string& strScenario, const std::string& strRemote = std::string(),
        const std::vector<std::string>& extraArgs = {});
  int Port() const { return m_nPort; }
  int MediaPort() const { return m_nMediaPort; }
  // sipp's exit status (0: the scenario passed), or nullopt when it still runs after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout = 20s);
  // What sipp said and its error log, for failure messages.
  std::string Output() const;

 private:
  CTempDir m_dir;
  int m_nPort;
  int m_nMediaPort;
  std::unique_ptr<CProcess> m_pProcess;
};

// kamailio as registrar (tests/sipengine/kamailio.cfg) on 127.0.0.1:port, logging to a file.
class CKamailio {
 public:
  // strConfig: a configuration file of tests/sipengine.
  CKamailio(int nPort, const std::vector<std::string>& extraArgs = {}, const std::string& strConfig = "kamailio.cfg");
  ~CKamailio();
  int Port() const { return m_nPort; }
  std::string Log() const;
  // The "REQ ..." lines the configuration logs for each request.
  std::vector<std::string> Requests() const;

 private:
  int m_nPort;
  CTempDir m_dir;
  std::unique_ptr<CProcess> m_pProcess;
};

// A raw SIP peer on one UDP socket: receives requests and answers them by hand.
class CUdpSipPeer {
 public:
  explicit CUdpSipPeer(int nPort = 0);
  ~CUdpSipPeer();
  int Port() const { return m_nPort; }
  // The next datagram, or nullopt after the timeout.
  std::optional<std::string> Receive(std::chrono::milliseconds timeout);
  // The next request whose method is strMethod (others are dropped).
  std::optional<std::string> ReceiveRequest(const std::string& strMethod, std::chrono::milliseconds timeout);
  // Answers the request with the status line's code and reason and extra header lines.
  void Respond(const std::string& strRequest, const std::string& strStatus,
               const std::vector<std::string>& extraHeaders = {});
  // Sends a whole message to 127.0.0.1:port.
  void Send(int nPort, const std::string& strMessage);
  // The port the last datagram came from.
  int LastPeerPort() const { return m_nLastPeerPort; }
  int Descriptor() const { return m_nSocket; }

 private:
  int m_nSocket = -1;
  int m_nPort = 0;
  int m_nLastPeerPort = 0;
};

// A relay on 127.0.0.1 between the engine (whose proxy is Port()) and a registrar: each datagram
// goes on as it comes, both ways, except the engine's datagrams that contain the text given to
// Hold, which wait until Release. So a test can make a call while a request waits for its answer.
class CSipRelay {
 public:
  explicit CSipRelay(int nTargetPort);
  ~CSipRelay();
  CSipRelay(const CSipRelay&) = delete;
  CSipRelay& operator=(const CSipRelay&) = delete;
  int Port() const { return m_Near.Port(); }
  void Hold(const std::string& strText);
  // Waits until a datagram is held; false after the timeout.
  bool WaitHeld(std::chrono::milliseconds timeout = 10s);
  // Sends the held datagrams on, in order, and holds nothing more.
  void Release();

 private:
  void Run();
  CUdpSipPeer m_Near;  // the engine's side
  CUdpSipPeer m_Far;   // the registrar's side
  int m_nTargetPort;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::string m_strHold;
  std::vector<std::string> m_held;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
};

// The value of the first header with that name ("" when missing).
std::string Header(const std::string& strMessage, const std::string& strName);

// Engine events as the lines sipdrive prints ("OnRegistered 1", "OnLog 1 Registered to SIP server").
class CEventRecorder final : public GIPS_callback_handler {
 public:
  std::vector<std::string> Lines() const;
  // Waits for a line equal to strLine, after the first nFrom lines; its index or -1.
  int WaitFor(const std::string& strLine, std::chrono::milliseconds timeout = 10s, size_t nFrom = 0);
  bool Has(const std::string& strLine) const;
  size_t Count(const std::string& strLine) const;
  // How many more instant messages OnIM takes (200) before it refuses them (480); negative: all.
  std::atomic<int> m_nIMsToTake{-1};
  // Called on OnTerminated, before it is recorded.
  std::function<void()> m_fnOnTerminated;

  bool OnIM(int, const char* pszFrom, const char* pszText) override;
  void OnBuddyUpdate(int, const char* pszBuddy, int nState) override;
  void OnLog(int, int nLevel, const char* pszText) override;
  bool OnNewCall(int, int nSessionId, const char* pszCaller, int nVoice, int nVideo, const char* pszDisplay) override;
  void OnNewParticipant(int, int nSessionId, int nHandleId, int nVoice, int nVideo, const char* pszRemote) override;
  void OnCalling(int, bool bProgress, int nSessionId, int nHandleId, const char* pszRemote, int nStatus) override;
  void OnRegistered(int, int bRegistered) override;
  void OnHangUp(int, int nSessionId, int nHandleId, const char* pszUser, int nStatus, int nCallFlag,
                const char* pszReferTo, int nDirection) override;
  void OnTerminated(int) override;
  void OnNewSubscription(int, const char* pszSubscriber) override;
  void OnEarlyMedia(int) override;
  void OnHold(int, int nSessionId, int nHandleId, int nVoice, int nVideo) override;
  void OnUnHold(int, int nSessionId, int nHandleId, int nVoice, int nVideo) override;
  void OnRefer(int, int nSessionId, int nVoice, int nVideo, const char* pszReferTo) override;
  void OnSentHoldComplete(int, int nSessionId, int nVoice, int nVideo) override;
  void OnSentUnHoldComplete(int, int nSessionId, int nVoice, int nVideo) override;
  void OnMessagesWaiting(int bWaiting) override;
  void OnTransferFailed(int, int nSessionId, int nStatus) override;

 private:
  void Add(const std::string& strLine);
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::string> m_lines;
};

}  // namespace siptest
