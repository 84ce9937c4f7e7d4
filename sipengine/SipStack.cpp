#include "sipengine/SipStack.h"

#include "platform/system/CloseOnExec.h"
#include "sipengine/GipsShutdownHandler.h"
#include "sipengine/SipFloodGate.h"
#include "sipengine/SipUri.h"

#include <sofia-sip/nta_tag.h>
#include <sofia-sip/su.h>
#include <sofia-sip/tport_tag.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

namespace {

// The stack thread sleeps until a socket, a timer of the library or a message from another thread
// (Execute, Post, Wake) needs it. The user agent's own once-a-second tick, which only looks for
// refreshes that are due, is deferrable: it runs when the thread wakes anyway, and at the latest
// after the defer time, which a registration sets to the end of its refresh window, or to a
// fraction of its refresh interval (DeferRefreshes).
constexpr su_duration_t kIdleDeferMs = 15000;
constexpr su_duration_t kShutdownDeferMs = 1000;       // the shutdown's progress is checked by that tick
constexpr long long kMaxDeferMs = 24LL * 3600 * 1000;  // a day: far below the library's duration type's limit
constexpr int kPastTheSecondMs = 50;                   // the window's end after the library's whole second

struct CExecuteTask {
  const std::function<int()>* pfn;
  std::exception_ptr pException;
};

int RunTask(void* pArg)
{
  auto* pTask = static_cast<CExecuteTask*>(pArg);
  try {
    return (*pTask->pfn)();
  } catch (...) {
    pTask->pException = std::current_exception();
    return -1;
  }
}

// The descriptor of the datagram socket bound to the address and port (the library's transport);
// -1 when there is none.
int FindBoundUdpSocket(const std::string& strIp, int nPort)
{
  sockaddr_storage wanted{};
  const bool bV6 = strIp.find(':') != std::string::npos;
  void* pWantedAddress = bV6 ? static_cast<void*>(&reinterpret_cast<sockaddr_in6*>(&wanted)->sin6_addr)
                             : static_cast<void*>(&reinterpret_cast<sockaddr_in*>(&wanted)->sin_addr);
  if (inet_pton(bV6 ? AF_INET6 : AF_INET, strIp.c_str(), pWantedAddress) != 1) return -1;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int nFd = std::atoi(entry.path().filename().c_str());
    int nType = 0;
    socklen_t nTypeLength = sizeof nType;
    sockaddr_storage bound{};
    socklen_t nLength = sizeof bound;
    if (getsockopt(nFd, SOL_SOCKET, SO_TYPE, &nType, &nTypeLength) != 0 || nType != SOCK_DGRAM ||
        getsockname(nFd, reinterpret_cast<sockaddr*>(&bound), &nLength) != 0)
      continue;
    if (!bV6 && bound.ss_family == AF_INET) {
      const auto* pIn = reinterpret_cast<const sockaddr_in*>(&bound);
      if (ntohs(pIn->sin_port) == nPort && std::memcmp(&pIn->sin_addr, pWantedAddress, sizeof pIn->sin_addr) == 0)
        return nFd;
    } else if (bV6 && bound.ss_family == AF_INET6) {
      const auto* pIn6 = reinterpret_cast<const sockaddr_in6*>(&bound);
      if (ntohs(pIn6->sin6_port) == nPort && std::memcmp(&pIn6->sin6_addr, pWantedAddress, sizeof pIn6->sin6_addr) == 0)
        return nFd;
    }
  }
  return -1;
}

}  // namespace

CRefreshDeferral PlanRefreshDeferral(unsigned nRefreshSeconds, bool bRegistrationOnly)
{
  const long long nMs = static_cast<long long>(nRefreshSeconds) * 1000;
  const long long nFifth = std::clamp<long long>(nMs / 5, 1000, kIdleDeferMs);
  // The library refreshes a registration at a whole second it picks at random, counted from the
  // whole second of the answer: at the latest (n + 2) / 4 + (n + 1) / 2 seconds in (three quarters
  // rounded up: eight of ten), or half a minute before the end for intervals of 91 to 299 seconds.
  // The window's end is that second, counted from the same whole second (DeferRefreshes), so the
  // tick there finds the refresh due.
  const unsigned long long n = nRefreshSeconds;
  const unsigned long long nLatest = n > 90 && n < 300 ? n - 30 : (n + 2) / 4 + (n + 1) / 2;
  const long long nWindowEnd = static_cast<long long>(std::min<unsigned long long>(nLatest * 1000, kMaxDeferMs));
  if (!bRegistrationOnly || nWindowEnd <= nFifth) return {static_cast<int>(nFifth), static_cast<int>(nFifth)};
  return {static_cast<int>(nWindowEnd), static_cast<int>(nFifth)};
}

CSipStack::CSipStack(GipsShutdownHandler& shutdown, EventSink sink, ClosingHook onClosing, EndedHook onEnded)
    : m_Shutdown(shutdown), m_fnSink(std::move(sink)), m_fnClosing(std::move(onClosing)), m_fnEnded(std::move(onEnded))
{
}

CSipStack::~CSipStack()
{
  if (!m_Thread.joinable()) return;
  if (!IsStackThread()) {
    Shutdown();
    m_Thread.join();
  } else {
    m_Thread.detach();  // deleted from its own callback: the thread ends by itself
  }
}

bool CSipStack::Start(const CSipStackSettings& settings)
{
  if (m_Thread.joinable()) return false;
  m_Thread = std::thread(&CSipStack::Run, this, settings);
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [this] { return m_eStart != EStart::Pending; });
  if (m_eStart == EStart::Failed) {
    lock.unlock();
    m_Thread.join();
    return false;
  }
  return true;
}

int CSipStack::Execute(const std::function<int()>& fn)
{
  if (IsStackThread()) return fn();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bOpen) return -1;
    ++m_nInFlight;
  }
  CExecuteTask task{&fn, nullptr};
  int nResult = -1;
  if (su_task_execute(su_root_task(m_pRoot), RunTask, &task, &nResult) < 0) nResult = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nInFlight;
  }
  m_cv.notify_all();
  if (task.pException) std::rethrow_exception(task.pException);
  return nResult;
}

namespace {
struct CPostedTask {
  CSipStack* pStack;
  std::function<void()>* pfn;
};
}  // namespace

bool CSipStack::Post(std::function<void()> fn)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bOpen) return false;
    ++m_nInFlight;
  }
  su_msg_r msg = SU_MSG_R_INIT;
  if (su_msg_create(msg, su_root_task(m_pRoot), su_task_null, &CSipStack::RunPosted, sizeof(CPostedTask)) == 0) {
    auto* pTask = static_cast<CPostedTask*>(su_msg_data(msg));
    pTask->pStack = this;
    pTask->pfn = new std::function<void()>(std::move(fn));
    if (su_msg_send(msg) == 0) return true;
    delete pTask->pfn;
    su_msg_destroy(msg);
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nInFlight;
  }
  m_cv.notify_all();
  return false;
}

void CSipStack::PostDelayed(int nMilliseconds, std::function<void()> fn)
{
  if (!m_pRoot) return;
  auto pTimer = std::make_unique<CTimer>();
  pTimer->pStack = this;
  pTimer->fn = std::move(fn);
  pTimer->pTimer = su_timer_create(su_root_task(m_pRoot), 0);
  if (!pTimer->pTimer) return;
  if (su_timer_set_interval(pTimer->pTimer, &CSipStack::RunTimer, reinterpret_cast<su_timer_arg_t*>(pTimer.get()),
                            static_cast<su_duration_t>(nMilliseconds)) != 0) {
    su_timer_destroy(pTimer->pTimer);
    return;
  }
  m_timers.push_back(std::move(pTimer));
}

void CSipStack::RunTimer(su_root_magic_t* /*pMagic*/, su_timer_t* /*pTimer*/, su_timer_arg_t* pArg)
{
  auto* pTimer = reinterpret_cast<CTimer*>(pArg);
  CSipStack* pStack = pTimer->pStack;
  std::function<void()> fn = std::move(pTimer->fn);
  su_timer_destroy(pTimer->pTimer);
  pStack->m_timers.remove_if([pTimer](const std::unique_ptr<CTimer>& p) { return p.get() == pTimer; });
  try {
    fn();
  } catch (...) {
    // A delayed task reports its own failures.
  }
}

void CSipStack::DropTimers()
{
  for (const std::unique_ptr<CTimer>& pTimer : m_timers) su_timer_destroy(pTimer->pTimer);
  m_timers.clear();
}

void CSipStack::RunPosted(su_root_magic_t* /*pMagic*/, su_msg_r /*msg*/, su_msg_arg_t* pArg)
{
  auto* pTask = static_cast<CPostedTask*>(pArg);
  std::unique_ptr<std::function<void()>> pfn(pTask->pfn);
  try {
    (*pfn)();
  } catch (...) {
    // A posted task reports its own failures.
  }
  {
    std::lock_guard<std::mutex> lock(pTask->pStack->m_mutex);
    --pTask->pStack->m_nInFlight;
  }
  pTask->pStack->m_cv.notify_all();
}

void CSipStack::RunBreak(su_root_magic_t* /*pMagic*/, su_msg_r msg, su_msg_arg_t* /*pArg*/)
{
  su_root_break(su_task_root(su_msg_to(msg)));
}

void CSipStack::DeferRefreshes(unsigned nRefreshSeconds, bool bRegistrationOnly)
{
  if (!m_pRoot || !IsStackThread() || m_bShuttingDown) return;
  m_nRefreshSeconds = nRefreshSeconds;
  const unsigned nDeferral = ++m_nDeferral;
  const CRefreshDeferral plan = PlanRefreshDeferral(nRefreshSeconds, bRegistrationOnly);
  if (plan.nFirstMs == plan.nThenMs) {
    su_root_set_max_defer(m_pRoot, plan.nFirstMs);
    return;
  }
  // The library counts its seconds from the whole second of the answer (the wall clock's, as
  // sip_now): so does the window, which ends just past the library's latest second.
  const auto tNow = std::chrono::system_clock::now().time_since_epoch();
  const int nIntoSecond = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(tNow).count() % 1000);
  const int nWindowMs = plan.nFirstMs - nIntoSecond + kPastTheSecondMs;
  su_root_set_max_defer(m_pRoot, nWindowMs);
  // Wakes the thread at the end of the window: the tick runs then, and after it the shorter bound.
  PostDelayed(nWindowMs, [this, nDeferral, nThenMs = plan.nThenMs] {
    if (nDeferral == m_nDeferral && !m_bShuttingDown) su_root_set_max_defer(m_pRoot, nThenMs);
  });
}

void CSipStack::ShortenDeferral()
{
  if (!m_pRoot || !IsStackThread() || m_bShuttingDown) return;
  ++m_nDeferral;
  su_root_set_max_defer(m_pRoot,
                        m_nRefreshSeconds ? PlanRefreshDeferral(m_nRefreshSeconds, false).nThenMs : kIdleDeferMs);
}

void CSipStack::Wake()
{
  // A queued message makes the library's step wait no longer; one handled at the start of a step
  // is followed by a full wait otherwise.
  su_msg_r msg = SU_MSG_R_INIT;
  if (m_pRoot && su_msg_create(msg, su_root_task(m_pRoot), su_task_null, &CSipStack::RunBreak, 0) == 0)
    su_msg_send(msg);
}

void CSipStack::Shutdown()
{
  Execute([this] {
    m_bShuttingDown = true;
    su_root_set_max_defer(m_pRoot, kShutdownDeferMs);
    nua_shutdown(m_pNua);
    return 0;
  });
}

void CSipStack::Callback(nua_event_t event, int nStatus, char const* pszPhrase, nua_t* pNua, nua_magic_t* pMagic,
                         nua_handle_t* pHandle, nua_hmagic_t* pHandleMagic, sip_t const* pSip, tagi_t tags[])
{
  auto* pThis = static_cast<CSipStack*>(pMagic);
  if (!pThis || !pThis->m_fnSink) return;
  CNuaEvent ev{event, nStatus, pszPhrase, pNua, pHandle, pHandleMagic, pSip, tags};
  try {
    pThis->m_fnSink(ev);
  } catch (...) {
    // The sink reports its own failures; nothing may cross the library's C frames.
  }
}

void CSipStack::Run(CSipStackSettings s)
{
  m_StackThreadId = std::this_thread::get_id();
  pthread_setname_np(pthread_self(), "sip-stack");  // for tools that list threads
  su_init();
  SetThreadFloodGate(&m_FloodGate);
  su_root_t* pRoot = su_root_create(nullptr);
  if (pRoot) su_root_set_max_defer(pRoot, kIdleDeferMs);
  nua_t* pNua = nullptr;
  // The library does not give everything back when it cannot bind: an address or port that cannot
  // be bound is found here first.
  bool bCanBind = !s.strBindIp.empty() && s.nBindPort > 0 && SipUdpPortIsFree(s.strBindIp, s.nBindPort);
  std::string strHost = s.strBindIp.find(':') != std::string::npos ? "[" + s.strBindIp + "]" : s.strBindIp;
  std::string strBindUrl = "sip:" + strHost + ":" + std::to_string(s.nBindPort) + ";transport=udp";
  if (pRoot && bCanBind) {
    su_root_threading(pRoot, 0);  // the user agent runs on this very thread
    m_pRoot = pRoot;
    // Allow is replaced, not extended: set, cleared, set again.
    pNua = nua_create(pRoot, &CSipStack::Callback, this, NUTAG_URL(strBindUrl.c_str()), NUTAG_MEDIA_ENABLE(0),
                      NUTAG_AUTOANSWER(0), NUTAG_AUTOALERT(0), NUTAG_AUTOACK(0), NUTAG_ENABLEINVITE(1),
                      NUTAG_ENABLEMESSAGE(1),
                      TAG_IF(!s.strUserAgent.empty(), SIPTAG_USER_AGENT_STR(s.strUserAgent.c_str())),
                      SIPTAG_ALLOW_STR(s.strAllow.c_str()), SIPTAG_ALLOW((sip_allow_t const*)SIP_NONE),
                      SIPTAG_ALLOW_STR(s.strAllow.c_str()), SIPTAG_SUPPORTED((sip_supported_t const*)SIP_NONE),
                      NUTAG_EARLY_MEDIA(0), NUTAG_SESSION_TIMER(0), NUTAG_PATH_ENABLE(0), NUTAG_SUB_EXPIRES(600),
                      NUTAG_ALLOW_EVENTS("presence"), NUTAG_APPL_METHOD("OPTIONS, NOTIFY, REFER, MESSAGE"),
                      TAG_IF(!s.strFrom.empty(), SIPTAG_FROM_STR(s.strFrom.c_str())),
                      TAG_IF(!s.strRegistrar.empty(), NUTAG_REGISTRAR(s.strRegistrar.c_str())),
                      TAG_IF(!s.strProxy.empty(), NUTAG_PROXY(s.strProxy.c_str())),
                      NUTAG_OUTBOUND("no-options-keepalive, no-validate, no-natify"),
                      TAG_IF(!s.strContactUser.empty(), NUTAG_M_USERNAME(s.strContactUser.c_str())),
                      NUTAG_M_PARAMS((char const*)NULL), NUTAG_MAX_RETRY_AFTER(0), NUTAG_DEFERRABLE_TIMERS(1),
                      NTATAG_UDP_MTU(65535), TAG_IF(s.bUserVia, NTATAG_USER_VIA(1)),
                      TAG_IF(s.bLogMessages, TPTAG_LOG(1)), NTATAG_MCLASS(FloodGateMessageClass()), TAG_NULL());
  }
  platform::system::MarkDescriptorsCloseOnExec();  // the library's event loop and random source
  if (pNua) m_FloodGate.SetStack(FindBoundUdpSocket(s.strBindIp, s.nBindPort), pNua);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pNua = pNua;
    m_eStart = pNua ? EStart::Running : EStart::Failed;
    m_bOpen = pNua != nullptr;
  }
  m_cv.notify_all();
  if (!pNua) {
    if (pRoot) su_root_destroy(pRoot);
    m_pRoot = nullptr;
    su_deinit();
    return;
  }

  bool bHard = false;
  try {
    while (!m_Shutdown.CanBeDeleted()) su_root_run(pRoot);  // until Wake breaks it
  } catch (...) {
    bHard = true;
  }

  // No new work from other threads; finish what is on its way.
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bOpen = false;
    lock.unlock();
    su_root_step(pRoot, 0);  // messages still queued (a wake-up) hold on to the root
    lock.lock();
    while (m_nInFlight > 0) {
      lock.unlock();
      su_root_step(pRoot, 10);
      lock.lock();
    }
  }
  if (m_fnClosing) m_fnClosing();
  DropTimers();
  m_FloodGate.SetStack(-1, nullptr);
  if (!bHard) {
    // After a failure the user agent may still be in use by the library: it is left as it is.
    nua_destroy(pNua);
    su_root_step(pRoot, 0);
    su_root_destroy(pRoot);
  }
  m_pNua = nullptr;
  m_pRoot = nullptr;
  su_deinit();
  if (m_fnEnded) m_fnEnded(bHard);
}
