/*
 * Helpers for the SIP tests: child processes (sipp, kamailio) started in their own process group
 * with all output sent to one file, a raw UDP SIP peer on loopback, a relay that can hold back
 * chosen messages, a header lookup, and a recorder that turns engine callbacks into text lines.
 * CSipp and CKamailio each run through a CProcess and return only once the child looks ready or
 * has exited. CUdpSipPeer remembers the port of the last sender so that Respond can answer it, so
 * each Respond must follow the Receive of that request. CSipRelay runs two such peers on its own
 * thread and shares its hold text and held messages with callers under one mutex. CEventRecorder
 * lines can be waited for from the test thread while engine threads add them.
 */
#include "tests/sipengine/SipTestPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace siptest {

std::filesystem::path SourceDir()
{
  // With the variable unset, the result is "./tests/sipengine", relative to the working directory.
  const char* psz = std::getenv("VELORIN_SOURCE_DIR");
  return std::filesystem::path(psz ? psz : ".") / "tests" / "sipengine";
}

std::filesystem::path BinaryDir()
{
  const char* psz = std::getenv("VELORIN_BINARY_DIR");
  return std::filesystem::path(psz ? psz : ".");
}

CProcess::CProcess(const std::vector<std::string>& args, const std::filesystem::path& output, bool bPipeStdin)
{
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stays {-1, -1} when no pipe is asked for, so only the bPipeStdin branches touch it.
  int pipeFds[2] = {-1, -1};
  if (bPipeStdin) {
    // O_CLOEXEC keeps both pipe ends out of the child after exec; the dup2 onto fd 0 gives a copy
    // without that flag, so only stdin stays open there.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  // stdout opens the output file fresh, and stderr is then made a copy of it, so both streams end
  // up in one file in the order they were written.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Process group 0 means a new group whose id is the child's pid, so kill(-pid) reaches the child
  // and anything it starts.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  // posix_spawnp searches PATH for argv[0]; argv points into args, which stays alive for the whole
  // call.
  int nError = posix_spawnp(&m_nPid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (bPipeStdin) {
    // The parent keeps only the write end; holding the read end as well would stop the child from
    // ever seeing EOF.
    close(pipeFds[0]);
    m_nStdin = pipeFds[1];
  }
  // Throws only after the spawn objects and the pipe end are released. On failure m_nPid is not a
  // child, and the destructor relies on m_nPid <= 0 in that case.
  if (nError != 0) throw std::runtime_error("cannot start " + args[0]);
}

CProcess::~CProcess()
{
  // Closing stdin first lets a child that reads it see EOF and leave by itself before Stop signals
  // it.
  CloseStdin();
  Stop();
}

void CProcess::WriteLine(const std::string& strLine)
{
  std::string str = strLine + "\n";
  // Does nothing without a stdin pipe; a short write counts as a failure.
  if (m_nStdin >= 0 && write(m_nStdin, str.data(), str.size()) != static_cast<ssize_t>(str.size()))
    throw std::runtime_error("write");
}

void CProcess::CloseStdin()
{
  if (m_nStdin >= 0) {
    close(m_nStdin);
    m_nStdin = -1;
  }
}

std::optional<int> CProcess::Wait(std::chrono::milliseconds timeout)
{
  // Once reaped, the cached code is returned, because a second waitpid on the same pid would no
  // longer find it.
  if (m_nExit) return m_nExit;
  auto tEnd = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int nStatus = 0;
    // Polls every 5 ms with WNOHANG, so a 0ms timeout is one check that never blocks.
    pid_t n = waitpid(m_nPid, &nStatus, WNOHANG);
    if (n == m_nPid) {
      // A child killed by a signal reports 128 plus its number; SIGKILL (9) gives 137.
      m_nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
      kill(-m_nPid, SIGKILL);  // whatever it left behind in its group
      return m_nExit;
    }
    if (std::chrono::steady_clock::now() >= tEnd) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

void CProcess::Stop()
{
  // Nothing to do if no child was started or it has already been reaped.
  if (m_nPid <= 0 || m_nExit) return;
  kill(-m_nPid, SIGTERM);
  // SIGTERM first with 3 s to finish, then SIGKILL for the whole group and up to 3 s more.
  if (!Wait(3s)) {
    kill(-m_nPid, SIGKILL);
    Wait(3s);
  }
}

CSipp::CSipp(const std::string& strScenario, const std::string& strRemote, const std::vector<std::string>& extraArgs)
    : m_nPort(FreeSipPort()), m_nMediaPort(FreeUdpPortBlock(4))
{
  std::vector<std::string> args = {"sipp"};
  // The remote address comes right after the program name; without it sipp takes no remote here,
  // as for a scenario that waits for calls.
  if (!strRemote.empty()) args.push_back(strRemote);
  std::vector<std::string> common = {"-sf",
                                     (SourceDir() / strScenario).string(),
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(m_nPort),
                                     "-mp",
                                     std::to_string(m_nMediaPort),
                                     "-m",
                                     "1",
                                     "-nostdin",
                                     "-timeout",
                                     "20",
                                     "-timeout_error",
                                     "-trace_err",
                                     "-error_file",
                                     (m_dir.Path() / "errors.log").string()};
  args.insert(args.end(), common.begin(), common.end());
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // Message tracing goes last, after the extra arguments, and is read back by Output together with
  // the error log.
  args.insert(args.end(), {"-trace_msg", "-message_file", (m_dir.Path() / "messages.log").string()});
  m_pProcess = std::make_unique<CProcess>(args, m_dir.Path() / "sipp.out");
  // Ready once its SIP port is taken.
  testsupport::WaitFor(
      [this] {
        int nSocket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(m_nPort));
        // If loopback UDP on m_nPort cannot be bound, sipp already holds it. The wait also ends
        // when sipp has exited, and it never throws, so the constructor returns after 5 s at most
        // in any case.
        bool bTaken = bind(nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
        close(nSocket);
        return bTaken || m_pProcess->Wait(0ms).has_value();
      },
      5s);
}

std::optional<int> CSipp::Wait(std::chrono::milliseconds timeout)
{
  return m_pProcess->Wait(timeout);
}

std::string CSipp::Output() const
{
  return ReadFile(m_dir.Path() / "errors.log") + ReadFile(m_dir.Path() / "messages.log");
}

CKamailio::CKamailio(int nPort, const std::vector<std::string>& extraArgs, const std::string& strConfig)
    : m_nPort(nPort)
{
  std::string strAddress = "127.0.0.1:" + std::to_string(nPort);
  std::vector<std::string> args = {"kamailio",
                                   "-f",
                                   (SourceDir() / strConfig).string(),
                                   "-DD",
                                   "-E",
                                   "-l",
                                   "udp:" + strAddress,
                                   "--alias=" + strAddress,
                                   "-Y",
                                   m_dir.Path().string(),
                                   "-w",
                                   m_dir.Path().string(),
                                   "-P",
                                   (m_dir.Path() / "kamailio.pid").string(),
                                   "-m",
                                   "16",
                                   "-M",
                                   "4"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  m_pProcess = std::make_unique<CProcess>(args, m_dir.Path() / "kamailio.log");

  // Ready when it answers an OPTIONS.
  CUdpSipPeer probe;
  bool bReady = testsupport::WaitFor(
      [&] {
        // An exited kamailio ends the wait at once; the check after the loop then reports it as a
        // failure.
        if (m_pProcess->Wait(0ms)) return true;
        std::string strCallId = "probe-" + std::to_string(getpid());
        // Each probe is a fresh OPTIONS with a random branch, so it is handled as a new
        // transaction rather than a retransmission. It is repeated until one 200 comes back within
        // 200 ms.
        probe.Send(nPort, "OPTIONS sip:" + strAddress +
                              " SIP/2.0\r\n"
                              "Via: SIP/2.0/UDP 127.0.0.1:" +
                              std::to_string(probe.Port()) + ";branch=z9hG4bKprobe" + std::to_string(rand()) +
                              "\r\n"
                              "From: <sip:probe@127.0.0.1>;tag=1\r\nTo: <sip:" +
                              strAddress +
                              ">\r\n"
                              "Call-ID: " +
                              strCallId + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
        std::optional<std::string> strAnswer = probe.Receive(200ms);
        return strAnswer && strAnswer->rfind("SIP/2.0 200", 0) == 0;
      },
      10s);
  // The failure message carries the kamailio log, so a test that cannot start it shows why.
  if (!bReady || m_pProcess->Wait(0ms)) throw std::runtime_error("kamailio did not start: " + Log());
}

CKamailio::~CKamailio()
{
  // Stops kamailio before any member is destroyed.
  m_pProcess.reset();
}

std::string CKamailio::Log() const
{
  return ReadFile(m_dir.Path() / "kamailio.log");
}

std::vector<std::string> CKamailio::Requests() const
{
  std::vector<std::string> lines;
  std::istringstream in(Log());
  std::string strLine;
  while (std::getline(in, strLine)) {
    size_t n = strLine.find("REQ ");
    // a retransmission (the same request again, when an answer was slow) counts once
    if (n != std::string::npos && strLine.find("<script>") != std::string::npos &&
        strLine.find("REQ OPTIONS") == std::string::npos &&
        std::find(lines.begin(), lines.end(), strLine.substr(n)) == lines.end())
      lines.push_back(strLine.substr(n));
  }
  return lines;
}

CUdpSipPeer::CUdpSipPeer(int nPort)
{
  m_nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  // Only loopback is bound. Port 0 lets the system pick a free port, which getsockname then reads
  // back into m_nPort.
  if (bind(m_nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
  socklen_t nLength = sizeof addr;
  getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&addr), &nLength);
  m_nPort = ntohs(addr.sin_port);
}

CUdpSipPeer::~CUdpSipPeer()
{
  close(m_nSocket);
}

std::optional<std::string> CUdpSipPeer::Receive(std::chrono::milliseconds timeout)
{
  pollfd pfd{m_nSocket, POLLIN, 0};
  // Returns nothing on timeout or poll error. The 64 KiB buffer holds any UDP datagram whole.
  if (poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  char buffer[65536];
  sockaddr_in from{};
  socklen_t nLength = sizeof from;
  ssize_t n = recvfrom(m_nSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &nLength);
  if (n <= 0) return std::nullopt;
  // Read by Respond and by CSipRelay::Run to know where the answer must go.
  m_nLastPeerPort = ntohs(from.sin_port);
  return std::string(buffer, static_cast<size_t>(n));
}

std::optional<std::string> CUdpSipPeer::ReceiveRequest(const std::string& strMethod, std::chrono::milliseconds timeout)
{
  auto tEnd = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto tLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now());
    if (tLeft.count() <= 0) return std::nullopt;
    std::optional<std::string> str = Receive(tLeft);
    if (!str) return std::nullopt;
    // The method must start the message and be followed by a space, so responses and other methods
    // are read and thrown away until the deadline.
    if (str->rfind(strMethod + " ", 0) == 0) return str;
  }
}

void CUdpSipPeer::Respond(const std::string& strRequest, const std::string& strStatus,
                          const std::vector<std::string>& extraHeaders)
{
  std::string strTo = Header(strRequest, "To");
  // A response needs a To tag; the fixed "peer1" keeps it the same across all answers from this
  // peer.
  if (strTo.find(";tag=") == std::string::npos) strTo += ";tag=peer1";
  std::string str = "SIP/2.0 " + strStatus + "\r\n";
  // Header returns only the first matching line, so one Via is copied: enough for a request sent
  // straight from the engine.
  str += "Via: " + Header(strRequest, "Via") + "\r\n";
  str += "From: " + Header(strRequest, "From") + "\r\n";
  str += "To: " + strTo + "\r\n";
  str += "Call-ID: " + Header(strRequest, "Call-ID") + "\r\n";
  str += "CSeq: " + Header(strRequest, "CSeq") + "\r\n";
  for (const std::string& h : extraHeaders) str += h + "\r\n";
  str += "Content-Length: 0\r\n\r\n";
  // Goes to the sender of the last received message, which must be the sender of strRequest.
  Send(m_nLastPeerPort, str);
}

void CUdpSipPeer::Send(int nPort, const std::string& strMessage)
{
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(nPort));
  // Always to loopback; a failed send is not reported.
  sendto(m_nSocket, strMessage.data(), strMessage.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

CSipRelay::CSipRelay(int nTargetPort) : m_nTargetPort(nTargetPort), m_thread(&CSipRelay::Run, this) {}

CSipRelay::~CSipRelay()
{
  // Run checks the flag at least every 50 ms (its poll timeout), so join waits no longer than that
  // plus the current message.
  m_bStop = true;
  m_thread.join();
}

void CSipRelay::Hold(const std::string& strText)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_strHold = strText;
}

bool CSipRelay::WaitHeld(std::chrono::milliseconds timeout)
{
  std::unique_lock<std::mutex> lock(m_mutex);
  // True as soon as at least one message is held, including ones held before this call.
  return m_cv.wait_for(lock, timeout, [this] { return !m_held.empty(); });
}

void CSipRelay::Release()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  // Clearing the text first means later messages pass straight through; held ones go out in
  // arrival order, under the same lock, so nothing overtakes them.
  m_strHold.clear();
  for (const std::string& str : m_held) m_Far.Send(m_nTargetPort, str);
  m_held.clear();
}

void CSipRelay::Run()
{
  int nEnginePort = 0;
  while (!m_bStop) {
    // m_Near faces the engine and m_Far faces the target port.
    pollfd pfds[2] = {{m_Near.Descriptor(), POLLIN, 0}, {m_Far.Descriptor(), POLLIN, 0}};
    if (poll(pfds, 2, 50) <= 0) continue;
    if (pfds[0].revents & POLLIN) {
      std::optional<std::string> str = m_Near.Receive(0ms);
      // The engine's port is learned from its latest message; until it has sent one, anything from
      // the far side is dropped.
      nEnginePort = m_Near.LastPeerPort();
      std::lock_guard<std::mutex> lock(m_mutex);
      // The hold check and the queue share m_mutex with Hold and Release, so a message is either
      // held or forwarded, never both.
      if (str && !m_strHold.empty() && str->find(m_strHold) != std::string::npos) {
        m_held.push_back(*str);
        m_cv.notify_all();
      } else if (str) {
        m_Far.Send(m_nTargetPort, *str);
      }
    }
    if (pfds[1].revents & POLLIN) {
      std::optional<std::string> str = m_Far.Receive(0ms);
      if (str && nEnginePort) m_Near.Send(nEnginePort, *str);
    }
  }
}

std::string Header(const std::string& strMessage, const std::string& strName)
{
  std::istringstream in(strMessage);
  std::string strLine;
  std::string strPrefix = strName + ":";
  while (std::getline(in, strLine)) {
    // Lines may end in CRLF or LF alone; the first empty line ends the headers, so the body is
    // never searched.
    if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
    if (strLine.empty()) break;
    // The match is case-insensitive and includes the colon, so "To" does not match "Token:".
    // Compact names are not recognised; for "via: SIP/2.0/UDP a" and name "Via" the result is
    // "SIP/2.0/UDP a".
    if (strLine.size() > strPrefix.size() && strncasecmp(strLine.c_str(), strPrefix.c_str(), strPrefix.size()) == 0) {
      std::string strValue = strLine.substr(strPrefix.size());
      size_t n = strValue.find_first_not_of(' ');
      return n == std::string::npos ? std::string() : strValue.substr(n);
    }
  }
  return std::string();
}

// Events as sipdrive prints them.
namespace {
std::string Text(const char* psz)
{
  // A null string prints as "-" so that each line keeps the same number of fields.
  if (!psz) return "-";
  std::string str = psz;
  while (!str.empty() && (str.back() == '\r' || str.back() == '\n')) str.pop_back();
  return str;
}
template <class... A>
std::string Line(const char* pszName, const A&... args)
{
  std::ostringstream os;
  os << pszName;
  ((os << ' ' << args), ...);
  return os.str();
}
}  // namespace

void CEventRecorder::Add(const std::string& strLine)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(strLine);
  }
  // Notifies after unlocking, so woken waiters do not block on the mutex straight away.
  m_cv.notify_all();
}

std::vector<std::string> CEventRecorder::Lines() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

int CEventRecorder::WaitFor(const std::string& strLine, std::chrono::milliseconds timeout, size_t nFrom)
{
  std::unique_lock<std::mutex> lock(m_mutex);
  int nFound = -1;
  // The predicate runs before any wait, so a line already present returns at once. The result is
  // the index of the first match at or after nFrom, or -1 on timeout.
  m_cv.wait_for(lock, timeout, [&] {
    for (size_t i = nFrom; i < m_lines.size(); ++i)
      if (m_lines[i] == strLine) {
        nFound = static_cast<int>(i);
        return true;
      }
    return false;
  });
  return nFound;
}

bool CEventRecorder::Has(const std::string& strLine) const
{
  return Count(strLine) > 0;
}

size_t CEventRecorder::Count(const std::string& strLine) const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t n = 0;
  for (const std::string& s : m_lines) n += s == strLine;
  return n;
}

bool CEventRecorder::OnIM(int, const char* pszFrom, const char* pszText)
{
  Add(Line("OnIM", Text(pszFrom), Text(pszText)));
  int n = m_nIMsToTake.load();
  // Takes one from m_nIMsToTake only while it is above zero; a failed compare-exchange reloads n
  // and tries again. When the count was zero, nothing is taken and the result is false.
  while (n > 0 && !m_nIMsToTake.compare_exchange_weak(n, n - 1)) {
  }
  return n != 0;
}
void CEventRecorder::OnBuddyUpdate(int, const char* pszBuddy, int nState)
{
  Add(Line("OnBuddyUpdate", Text(pszBuddy), nState));
}
void CEventRecorder::OnLog(int, int nLevel, const char* pszText)
{
  Add(Line("OnLog", nLevel, Text(pszText)));
}
bool CEventRecorder::OnNewCall(int, int nSessionId, const char* pszCaller, int nVoice, int nVideo,
                               const char* pszDisplay)
{
  Add(Line("OnNewCall", nSessionId, Text(pszCaller), nVoice, nVideo, Text(pszDisplay)));
  // Every incoming call is accepted.
  return true;
}
void CEventRecorder::OnNewParticipant(int, int nSessionId, int nHandleId, int nVoice, int nVideo, const char* pszRemote)
{
  Add(Line("OnNewParticipant", nSessionId, nHandleId, nVoice, nVideo, Text(pszRemote)));
}
void CEventRecorder::OnCalling(int, bool bProgress, int nSessionId, int nHandleId, const char* pszRemote, int nStatus)
{
  Add(Line("OnCalling", bProgress ? 1 : 0, nSessionId, nHandleId, Text(pszRemote), nStatus));
}
void CEventRecorder::OnRegistered(int, int bRegistered)
{
  Add(Line("OnRegistered", bRegistered));
}
void CEventRecorder::OnHangUp(int, int nSessionId, int nHandleId, const char* pszUser, int nStatus, int nCallFlag,
                              const char* pszReferTo, int nDirection)
{
  Add(Line("OnHangUp", nSessionId, nHandleId, Text(pszUser), nStatus, nCallFlag, Text(pszReferTo), nDirection));
}
void CEventRecorder::OnTerminated(int)
{
  // The hook runs before the line is added, so it never sees "OnTerminated" among the recorded
  // lines.
  if (m_fnOnTerminated) m_fnOnTerminated();
  Add("OnTerminated");
}
void CEventRecorder::OnNewSubscription(int, const char* pszSubscriber)
{
  Add(Line("OnNewSubscription", Text(pszSubscriber)));
}
void CEventRecorder::OnEarlyMedia(int)
{
  Add("OnEarlyMedia");
}
void CEventRecorder::OnHold(int, int nSessionId, int nHandleId, int nVoice, int nVideo)
{
  Add(Line("OnHold", nSessionId, nHandleId, nVoice, nVideo));
}
void CEventRecorder::OnUnHold(int, int nSessionId, int nHandleId, int nVoice, int nVideo)
{
  Add(Line("OnUnHold", nSessionId, nHandleId, nVoice, nVideo));
}
void CEventRecorder::OnRefer(int, int nSessionId, int nVoice, int nVideo, const char* pszReferTo)
{
  Add(Line("OnRefer", nSessionId, nVoice, nVideo, Text(pszReferTo)));
}
void CEventRecorder::OnTransferFailed(int, int nSessionId, int nStatus)
{
  Add(Line("OnTransferFailed", nSessionId, nStatus));
}
void CEventRecorder::OnSentHoldComplete(int, int nSessionId, int nVoice, int nVideo)
{
  Add(Line("OnSentHoldComplete", nSessionId, nVoice, nVideo));
}
void CEventRecorder::OnSentUnHoldComplete(int, int nSessionId, int nVoice, int nVideo)
{
  Add(Line("OnSentUnHoldComplete", nSessionId, nVoice, nVideo));
}
void CEventRecorder::OnMessagesWaiting(int bWaiting)
{
  Add(Line("OnMessagesWaiting", bWaiting));
}

}  // namespace siptest
