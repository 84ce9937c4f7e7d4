// The sofia-sip user agent on a thread of its own: the thread owns su_root and nua and sleeps until
// the library has work; other threads reach it only through Execute and Post. Internal to sipengine/.
#pragma once

#include "sipengine/SipFloodGate.h"

#include <sofia-sip/nua.h>
#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/su_wait.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class GipsShutdownHandler;

// One event of the user agent, valid only during the callback.
struct CNuaEvent {
  nua_event_t event;
  int nStatus;
  const char* pszPhrase;
  nua_t* pNua;
  nua_handle_t* pHandle;
  void* pHandleMagic;
  const sip_t* pSip;
  tagi_t* pTags;
};

struct CSipStackSettings {
  std::string strBindIp;  // the one UDP transport's address and port
  int nBindPort = 0;
  std::string strUserAgent;  // empty: no User-Agent header
  std::string strFrom;       // default From, with display name
  std::string strRegistrar;  // Request-URI of REGISTER
  std::string strProxy;      // outbound proxy, empty for none
  std::string strContactUser;
  std::string strAllow;
  bool bUserVia = false;      // requests carry the Via the engine gives them
  bool bLogMessages = false;  // dump every message into the library's log
};

// How long the user agent's refresh tick may be deferred after a registration was granted: first,
// and from the end of the first stretch on (milliseconds; the same when there is one stretch only).
struct CRefreshDeferral {
  int nFirstMs;
  int nThenMs;
  bool operator==(const CRefreshDeferral&) const = default;
};
CRefreshDeferral PlanRefreshDeferral(unsigned nRefreshSeconds, bool bRegistrationOnly);

class CSipStack {
 public:
  using EventSink = std::function<void(const CNuaEvent&)>;
  using ClosingHook = std::function<void()>;
  using EndedHook = std::function<void(bool bHard)>;

  CSipStack(GipsShutdownHandler& shutdown, EventSink sink, ClosingHook onClosing, EndedHook onEnded);
  ~CSipStack();
  CSipStack(const CSipStack&) = delete;
  CSipStack& operator=(const CSipStack&) = delete;

  // Starts the stack thread and waits until the user agent exists. False when it could not be
  // made (address in use, bad address); no thread is left running then.
  bool Start(const CSipStackSettings& settings);
  // Runs fn on the stack thread and returns its result; directly when called on that thread.
  // -1 when the stack is not running. An exception of fn is thrown again here.
  int Execute(const std::function<int()>& fn);
  // Queues fn to run on the stack thread and returns at once (for callers that hold a lock the
  // stack thread may need); tasks run in the order posted. False when the stack is not running.
  bool Post(std::function<void()> fn);
  // Runs fn on the stack thread after nMilliseconds (stack thread only); dropped when the stack
  // ends first.
  void PostDelayed(int nMilliseconds, std::function<void()> fn);
  // Makes the current wait of the stack thread return at once, so that it sees a change of the
  // shutdown flag made by a callback (stack thread).
  void Wake();
  // Asks a running stack to shut down (nua_shutdown); the thread ends when that is done.
  void Shutdown();
  // How long the user agent's refresh tick may sleep while nothing else happens, after a
  // registration for nRefreshSeconds was granted (stack thread). With bRegistrationOnly (nothing
  // but registrations to refresh) it sleeps to the end of the window in which the library refreshes
  // that registration, then as below; otherwise refreshes come at most a fifth of the interval late.
  void DeferRefreshes(unsigned nRefreshSeconds, bool bRegistrationOnly);
  // Something other than a registration may need refreshing: back to the fifth at once.
  void ShortenDeferral();
  bool IsStackThread() const { return std::this_thread::get_id() == m_StackThreadId; }
  // The user agent; only on the stack thread.
  nua_t* Nua() const { return m_pNua; }
  bool HasThread() const { return m_Thread.joinable(); }

 private:
  void Run(CSipStackSettings settings);
  static void RunBreak(su_root_magic_t* pMagic, su_msg_r msg, su_msg_arg_t* pArg);
  struct CTimer {
    CSipStack* pStack = nullptr;
    su_timer_t* pTimer = nullptr;
    std::function<void()> fn;
  };
  static void RunTimer(su_root_magic_t* pMagic, su_timer_t* pTimer, su_timer_arg_t* pArg);
  void DropTimers();
  static void RunPosted(su_root_magic_t* pMagic, su_msg_r msg, su_msg_arg_t* pArg);
  static void Callback(nua_event_t event, int nStatus, char const* pszPhrase, nua_t* pNua, nua_magic_t* pMagic,
                       nua_handle_t* pHandle, nua_hmagic_t* pHandleMagic, sip_t const* pSip, tagi_t tags[]);

  GipsShutdownHandler& m_Shutdown;
  EventSink m_fnSink;
  ClosingHook m_fnClosing;
  EndedHook m_fnEnded;

  std::thread m_Thread;
  std::thread::id m_StackThreadId;
  su_root_t* m_pRoot = nullptr;
  nua_t* m_pNua = nullptr;
  std::list<std::unique_ptr<CTimer>> m_timers;  // stack thread
  bool m_bShuttingDown = false;                 // stack thread
  unsigned m_nRefreshSeconds = 0;               // stack thread: the last registration's interval
  unsigned m_nDeferral = 0;                     // stack thread: counts the deferrals set
  CFloodGate m_FloodGate;                       // stack thread

  std::mutex m_mutex;  // guards the fields below
  std::condition_variable m_cv;
  enum class EStart { Pending, Running, Failed } m_eStart = EStart::Pending;
  bool m_bOpen = false;  // Execute may reach the thread
  int m_nInFlight = 0;   // Execute calls and posted tasks on their way
};
