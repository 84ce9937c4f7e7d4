/*
 * Configures the engine, starts the SIP stack, routes its events and shuts it down. The setters
 * only store values, and GIPSSipVoice_Init turns them into the profile, the handlers and a running
 * CSipStack. The stack thread delivers every event to OnNuaEvent. An event on a handle with magic
 * goes to that usage; the rest go to the out-of-dialog, invite, presence and refer paths.
 * Terminate ends the calls, the registration and presence on the stack thread, waits up to a
 * second for the m_nEnding count to reach zero, then shuts the stack down. OnStackEnded sets
 * m_bTerminated, after which the application may call GIPSSipVoice_Delete.
 */
#include "sipengine/SipVoiceEngine.h"

#include "sipengine/CClientRegistration.h"
#include "sipengine/CInviteSession.h"
#include "sipengine/GipsInviteSessionHandler.h"
#include "sipengine/GipsOutOfDialogHandler.h"
#include "sipengine/GipsRegistrationHandler.h"
#include "sipengine/GipsSubscriptionHandler.h"
#include "sipengine/SipLibraryLog.h"
#include "sipengine/SipStack.h"
#include "sipengine/SipUri.h"
#include "sipengine/SipUsage.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace {
// How long Terminate lets the unREGISTER and the other closing requests take.
constexpr std::chrono::milliseconds kEndingWait{1000};
// How long after a usage ends the memory it held is given back.
constexpr int kTrimDelayMs = 40000;
}  // namespace

// The library log is opened only for a non-empty file name; the engine is null when its allocation
// fails.
GipsSipVoiceEngine* CreateSipVoiceEngine(GipsVoiceEngineLib* pVoiceEngine, VideoEngineWrapper* pVideoEngine,
                                         const char* pszSipLogFile)
{
  if (pszSipLogFile && *pszSipLogFile) SipOpenLibraryLog(pszSipLogFile);
  return new (std::nothrow) SipVoiceEngine(pVoiceEngine, pVideoEngine);
}

// The session ender captures only a weak handle and runs End on the stack thread, so the table
// never touches a session from the caller's thread.
SipVoiceEngine::SipVoiceEngine(GipsVoiceEngineLib* pVoiceEngine, VideoEngineWrapper* pVideoEngine)
    : m_pVideoEngine(pVideoEngine), m_pVoiceEngine(pVoiceEngine), m_CallTable(pVoiceEngine, pVideoEngine)
{
  // The table ends sessions through the stack thread.
  m_CallTable.SetSessionEnder([this](const InviteSessionHandle& hSession) {
    // Before Init, after a failed Init and after the destructor has reset the stack, ending a
    // session does nothing.
    if (!m_pStack) return;
    m_pStack->Execute([hSession] {
      // A session destroyed before the task runs fails the lock and is skipped.
      if (std::shared_ptr<CInviteSession> pSession = hSession.lock()) pSession->End();
      return 0;
    });
  });
}

// On the stack thread itself no shutdown is requested, and the stack is simply reset.
SipVoiceEngine::~SipVoiceEngine()
{
  // The stack thread goes first, while everything its callbacks use still exists.
  if (m_pStack && !m_pStack->IsStackThread()) ShutdownStack();
  m_pStack.reset();
  m_usages.clear();
}

// Runs synchronously on the stack thread through Execute. The final answer to nua_shutdown comes
// back as nua_r_shutdown in OnNuaEvent, which notifies the shutdown handler and wakes the stack.
void SipVoiceEngine::ShutdownStack()
{
  m_pStack->Execute([this] {
    // Like a forced shutdown: requests still unanswered are dropped with their handles, so the
    // library has nothing left to wait for.
    for (const std::shared_ptr<CSipUsage>& pUsage : m_usages) pUsage->ReleaseHandle();
    m_usages.clear();
    nua_shutdown(m_pStack->Nua());
    return 0;
  });
}

// A null user name or third value becomes empty. Only a null password leaves none: an empty
// password with a user name still gives Init a credential.
int SipVoiceEngine::GIPSSipVoice_SetCredentials(const char* pszUserName, const char* pszPassword, const char* pszThird)
{
  m_strUserName = pszUserName ? pszUserName : "";
  m_strThirdCredential = pszThird ? pszThird : "";
  if (pszPassword)
    m_strPassword = pszPassword;
  else
    m_strPassword.reset();
  return 0;
}

int SipVoiceEngine::GIPSSipVoice_SetProxy(const char* pszProxy)
{
  // A null proxy becomes "" and then "sip:", whose four characters Init's length test rejects, so
  // no outbound proxy is set.
  m_strProxyUri = SipAddScheme(pszProxy ? pszProxy : "");
  return 0;
}

void SipVoiceEngine::GIPSSipVoice_SetProxyPort(int nPort)
{
  m_nProxyPort = nPort;
}

// The values are cut to 16 bits, and the media ports are kept as int16_t. A second media port of 0
// stays 0 in m_nGivenMediaPort2 but becomes -1 in m_nMediaPort2.
int SipVoiceEngine::GIPSSipVoice_SetLocalPorts(int nSipPort, int nMediaPort, int nMediaPort2, const char* pszLocalIp)
{
  // A null IP keeps the earlier value. An empty one makes Init bind to the host's own address.
  if (pszLocalIp) m_strLocalIp = pszLocalIp;
  m_nSipPort = static_cast<uint16_t>(nSipPort);
  m_nMediaPort = static_cast<int16_t>(nMediaPort);
  m_nGivenMediaPort2 = static_cast<uint16_t>(nMediaPort2);
  m_nMediaPort2 = m_nGivenMediaPort2 == 0 ? static_cast<int16_t>(-1) : static_cast<int16_t>(m_nGivenMediaPort2);
  return 0;
}

void SipVoiceEngine::GIPSSipVoice_SetPublicAddress(int nPublicPort, const char* pszPublicHost)
{
  // A null host clears the public address; Init then sets no decorator.
  m_nPublicPort = static_cast<uint16_t>(nPublicPort);
  if (pszPublicHost)
    m_strPublicHost = pszPublicHost;
  else
    m_strPublicHost.reset();
}

int SipVoiceEngine::GIPSSipVoice_SetCallback(int nCookie, GIPS_callback_handler* pCallback)
{
  m_nCookie = nCookie;
  m_pCallback = pCallback;
  return 0;
}

// The decorator is set only for a non-empty host and a non-zero port; otherwise an earlier one is
// removed. A construction failure is logged and gives false.
bool SipVoiceEngine::addViaToProfile(int nPublicPort, const char* pszPublicHost)
{
  try {
    if (pszPublicHost && *pszPublicHost && nPublicPort != 0)
      m_Profile.pOutboundDecorator = std::make_unique<CMyMessageDecorator>(pszPublicHost, nPublicPort);
    else
      m_Profile.pOutboundDecorator.reset();
    return true;
  } catch (...) {
    RaiseLog(3, "ERROR! addViaToProfile: exception");
    return false;
  }
}

int SipVoiceEngine::GIPSSipVoice_Init(const char* pszAor, const char* pszDisplayName, int bRoute,
                                      const char* pszUserAgent)
{
  try {
    // A second Init, or one without an AOR, returns -1 through the catch and leaves the first
    // setup untouched.
    if (m_bInitDone || !pszAor) throw std::logic_error("Init");

    // The own address.
    m_Profile.strAor = pszAor;
    // For example, "alice@host" gives the own URI "sip:alice@host", the registrar "sip:host" and
    // the user "alice".
    m_Profile.strOwnUri = SipAddScheme(pszAor);
    m_Profile.strDisplayName = pszDisplayName ? pszDisplayName : "";
    m_Profile.strFrom = SipNameAddr(m_Profile.strDisplayName, m_Profile.strOwnUri);
    m_Profile.strRegistrar = SipDomainUri(m_Profile.strOwnUri);

    // One UDP transport on the SIP port, bound to the local IP or to the host's own address.
    std::string strBindIp = m_strLocalIp.empty() ? SipGetLocalIpAddress() : m_strLocalIp;
    std::string strUser = SipUserPart(m_Profile.strOwnUri);
    // A port picked here may be taken by another program before the stack binds it: then another is picked.
    const bool bPickedPort = m_nSipPort == 0;
    auto useSipPort = [&](uint16_t nPort) {
      m_nSipPort = nPort;
      std::string strHostPort = strBindIp + ":" + std::to_string(m_nSipPort);
      // An IPv6 address gets brackets. With "fe80::1" and port 5070 the Contact is
      // "<sip:alice@[fe80::1]:5070>".
      if (strBindIp.find(':') != std::string::npos) strHostPort = "[" + strBindIp + "]:" + std::to_string(m_nSipPort);
      m_Profile.strContact = "<sip:" + (strUser.empty() ? std::string() : strUser + "@") + strHostPort + ">";
    };
    // the Contact needs the real port
    useSipPort(bPickedPort ? static_cast<uint16_t>(SipPickFreeUdpPort(strBindIp)) : m_nSipPort);

    // The account's credential; the password is used whole.
    m_Profile.credential = CSipCredential{};
    // The "user:password" text is hidden from the library log before the stack can write any
    // message containing it.
    if (m_strPassword && !m_strUserName.empty()) {
      m_Profile.credential = CSipCredential{m_strUserName, *m_strPassword, true};
      SipLibraryLogHide(m_strUserName + ":" + *m_strPassword);
    }

    // Anything longer than the bare "sip:" scheme counts as a proxy.
    if (m_strProxyUri.size() > 4) m_Profile.strOutboundProxy = m_strProxyUri;
    m_Profile.nDefaultRegistrationRetryTime = m_nRegistrationRetryTime;
    m_Profile.nDefaultRegistrationTime = 60;
    m_Profile.nDefaultSubscriptionTime = 600;
    addViaToProfile(m_nPublicPort, m_strPublicHost ? m_strPublicHost->c_str() : nullptr);
    m_Profile.strUserAgent = pszUserAgent ? pszUserAgent : "";

    m_pRegistrationHandler = std::make_unique<GipsRegistrationHandler>(*this);
    m_pOutOfDialogHandler = std::make_unique<GipsOutOfDialogHandler>(*this);
    m_pInviteHandler = std::make_unique<GipsInviteSessionHandler>(*this, m_CallTable, m_pVideoEngine, m_pVoiceEngine,
                                                                  strBindIp, static_cast<uint16_t>(m_nMediaPort),
                                                                  static_cast<uint16_t>(m_nMediaPort2));
    m_bRoute = bRoute != 0;  // for the presence subscriptions
    m_pSubscriptionHandler = std::make_unique<GipsSubscriptionHandler>(*this, m_bRoute);

    CSipStackSettings settings;
    settings.strBindIp = strBindIp;
    settings.nBindPort = m_nSipPort;
    settings.strUserAgent = m_Profile.strUserAgent;
    settings.strFrom = m_Profile.strFrom;
    settings.strRegistrar = m_Profile.strRegistrar;
    settings.strProxy = m_Profile.strOutboundProxy;
    settings.strContactUser = strUser;
    settings.strAllow = kSipAllow;
    // The stack is told to leave Via to the engine only when the public-address decorator exists.
    settings.bUserVia = m_Profile.pOutboundDecorator != nullptr;
    settings.bLogMessages = SipLibraryLogIsOpen();

    // The shutdown handler and flags are reset here because a failed Init leaves m_bInitDone false
    // and may be called again.
    m_ShutdownHandler.Reset();
    m_bTerminated = false;
    m_bTerminating = false;
    // With a given port, the first failure throws. With a picked port, up to five stacks are
    // tried, each on a newly picked port, and the fifth failure throws.
    for (int nTry = 1;; ++nTry) {
      // These callbacks capture this and run on the stack thread, so the engine must outlive the
      // stack; the destructor shuts the stack down first for that reason.
      m_pStack = std::make_unique<CSipStack>(
          m_ShutdownHandler, [this](const CNuaEvent& ev) { OnNuaEvent(ev); }, [this] { OnStackClosing(); },
          [this](bool bHard) { OnStackEnded(bHard); });
      if (m_pStack->Start(settings)) break;
      // The failed stack is destroyed before the shutdown handler is reset and the next port is
      // picked.
      m_pStack.reset();
      if (!bPickedPort || nTry == 5) throw std::runtime_error("stack");
      m_ShutdownHandler.Reset();
      useSipPort(static_cast<uint16_t>(SipPickFreeUdpPort(strBindIp)));
      settings.nBindPort = m_nSipPort;
    }
    // Set only after a stack has started, so every failure above leaves Init callable again.
    m_bInitDone = true;
    return 0;
  } catch (...) {
    RaiseLog(3, "ERROR! GIPSSipVoice_Init: exception");
    return -1;
  }
}

bool SipVoiceEngine::GIPSSipVoice_IsTerminated()
{
  // The acquire load pairs with the release store in OnStackEnded, so whatever was written before
  // it is seen once this returns true.
  return m_bTerminated.load(std::memory_order_acquire);
}

void SipVoiceEngine::GIPSSipVoice_Delete()
{
  // Nothing of the engine may be used after this call.
  delete this;
}

// Without a started stack this returns -1. The ending requests are started on the stack thread,
// and this call waits for them on the caller's thread.
int SipVoiceEngine::GIPSSipVoice_Terminate()
{
  try {
    if (!m_pStack) throw std::logic_error("no stack");
    m_bTerminating = true;
    GIPSSipVoice_HangUpAll();
    int nResult = m_pStack->Execute([this] {
      m_pQueuedRegistration.reset();
      if (std::shared_ptr<CClientRegistration> pRegistration = m_pRegistrationHandler->ValidHandle())
        pRegistration->End();
      EndPresence();
      return 0;
    });
    // A negative result means Execute did not run the task; no wait or shutdown follows.
    if (nResult < 0) throw std::runtime_error("stack closed");
    {
      // Give the closing requests their answers, for a second at most.
      std::unique_lock<std::mutex> lock(m_mxEnding);
      // The predicate guards against spurious wakeups. After one second the shutdown goes ahead
      // even if answers are still missing.
      m_cvEnding.wait_for(lock, kEndingWait, [this] { return m_nEnding == 0; });
    }
    ShutdownStack();
    return 0;
  } catch (...) {
    RaiseLog(3, "ERROR! GIPSSipVoice_Terminate: exception");
    return -1;
  }
}

void SipVoiceEngine::BeginEnding()
{
  std::lock_guard<std::mutex> lock(m_mxEnding);
  ++m_nEnding;
}

// The count never goes below zero. Waiters are notified after the lock is released so they can
// take it at once.
void SipVoiceEngine::EndEnding()
{
  {
    std::lock_guard<std::mutex> lock(m_mxEnding);
    if (m_nEnding > 0) --m_nEnding;
  }
  m_cvEnding.notify_all();
}

// Must run on the stack thread, which owns m_usages. The vector holds the only reference this code
// keeps, so the usage lives until OnNuaEvent sees it done.
void SipVoiceEngine::AddUsage(std::shared_ptr<CSipUsage> pUsage)
{
  // a call, a subscription or a publication may have refreshes of its own
  if (!dynamic_cast<CClientRegistration*>(pUsage.get())) m_pStack->ShortenDeferral();
  m_usages.push_back(std::move(pUsage));
}

bool SipVoiceEngine::OnlyRegistrations() const
{
  // True for an empty list. Finished usages do not count against it.
  return std::all_of(m_usages.begin(), m_usages.end(), [](const std::shared_ptr<CSipUsage>& p) {
    return p->IsDone() || dynamic_cast<const CClientRegistration*>(p.get()) != nullptr;
  });
}

void SipVoiceEngine::OnNuaEvent(const CNuaEvent& ev)
{
  try {
    // OPTIONS inside a dialog never reaches the usage. Only the request (status below 200) is
    // answered, and the handle stays with its usage.
    if (ev.pHandleMagic && ev.event == nua_i_options) {
      // An OPTIONS in a call or subscription (a keep-alive) is answered like one outside.
      if (ev.nStatus < 200) m_pOutOfDialogHandler->AnswerWithCapabilities(ev);
      return;
    }
    if (ev.pHandleMagic) {
      // The handle's magic is taken as the CSipUsage that owns the handle.
      auto* pUsage = static_cast<CSipUsage*>(ev.pHandleMagic);
      pUsage->OnEvent(ev);
      // Drop usages that have finished.
      if (std::erase_if(m_usages, [](const std::shared_ptr<CSipUsage>& p) { return p->IsDone(); }) > 0)
        ScheduleMemoryTrim();
      return;
    }
    // Only requests of these three kinds are rate-checked; INVITE, SUBSCRIBE and REFER outside a
    // dialog are not.
    if ((ev.event == nua_i_options || ev.event == nua_i_notify || ev.event == nua_i_message) && ev.nStatus < 200) {
      // An out-of-dialog request keeps its transaction for 32 s: what a flood of them held is
      // given back after it, and one past the limits is turned away at once.
      ScheduleMemoryTrim();
      if (!m_pOutOfDialogHandler->Admit(GipsOutOfDialogHandler::SourceOf(ev))) {
        m_pOutOfDialogHandler->AnswerBusy(ev);
        // A turned-away request is answered busy, its handle is destroyed, and it is not passed
        // on.
        nua_handle_destroy(ev.pHandle);
        return;
      }
    }
    switch (ev.event) {
      case nua_i_options:
        m_pOutOfDialogHandler->onReceivedRequest(ev);
        // No usage owns an out-of-dialog OPTIONS handle, so it is destroyed once answered.
        nua_handle_destroy(ev.pHandle);
        break;
      case nua_i_notify:
        // An unsolicited NOTIFY is left to the engine (status below 200); the library answers the
        // ones of its own subscriptions.
        if (ev.nStatus < 200) {
          m_pOutOfDialogHandler->onReceivedRequest(ev);
          nua_handle_destroy(ev.pHandle);
        }
        break;
      case nua_r_shutdown:
        // Only the final status ends the shutdown; the stack thread is woken so it can see that
        // and finish.
        if (ev.nStatus >= 200) {
          m_ShutdownHandler.onDumCanBeDeleted();
          m_pStack->Wake();
        }
        break;
      case nua_i_invite:
        OnIncomingInvite(ev);
        break;
      case nua_i_subscribe:
      case nua_i_message:
        OnIncomingPresenceRequest(ev);
        break;
      case nua_i_refer:
        OnIncomingRefer(ev);
        break;
      default:
        break;
    }
  } catch (...) {
    // Exceptions are logged with the event name and go no further than this callback.
    RaiseLog(3, "ERROR! SipVoiceEngine: exception in event %s", nua_event_name(ev.event));
  }
}

// At most one trim is queued; later calls only move m_tLastUsageEnd forward. With no stack, only
// the time is recorded.
void SipVoiceEngine::ScheduleMemoryTrim()
{
  // An ended dialog's transactions stay for up to 32 seconds; once the last ones have gone, what a
  // burst of calls held is given back to the system instead of staying with the process.
  m_tLastUsageEnd = std::chrono::steady_clock::now();
  if (m_bTrimQueued || !m_pStack) return;
  m_bTrimQueued = true;
  m_pStack->PostDelayed(kTrimDelayMs, [this] { TrimMemory(); });
}

void SipVoiceEngine::TrimMemory()
{
  // For example, a usage ends at 0 s, so a trim is posted for 40 s. If another ends at 30 s, the
  // run at 40 s finds the due time at 70 s and posts itself again in 30001 ms.
  auto tDue = m_tLastUsageEnd + std::chrono::milliseconds(kTrimDelayMs);
  auto tNow = std::chrono::steady_clock::now();
  if (tDue > tNow) {
    auto nWait = std::chrono::duration_cast<std::chrono::milliseconds>(tDue - tNow).count();
    // The extra millisecond makes up for the truncation of duration_cast, so the next run is not
    // early.
    m_pStack->PostDelayed(static_cast<int>(nWait) + 1, [this] { TrimMemory(); });
    return;
  }
  m_bTrimQueued = false;
  // glibc's malloc_trim(0) gives free heap memory back to the system.
  malloc_trim(0);
}

void SipVoiceEngine::OnStackClosing()
{
  // The user agent has shut down: give every handle back before it is destroyed.
  for (const std::shared_ptr<CSipUsage>& pUsage : m_usages) pUsage->ReleaseHandle();
  m_usages.clear();
}

void SipVoiceEngine::OnStackEnded(bool bHard)
{
  RaiseLog(1, bHard ? "ERROR! SipVoiceEngine terminated hard" : "ERROR! SipVoiceEngine terminated");
  // The application hears OnTerminated before the flag is set, so it must not delete the engine
  // from inside that callback on the strength of the flag alone.
  if (m_pCallback) m_pCallback->OnTerminated(m_nCookie);
  // Only now may the application delete the engine.
  m_bTerminated.store(true, std::memory_order_release);
}

void SipVoiceEngine::RaiseLog(int nLevel, const char* pszFormat, ...)
{
  // Nothing is formatted while no callback is set.
  if (!m_pCallback) return;
  char szText[1024];
  va_list args;
  va_start(args, pszFormat);
  // Longer text is cut to 1023 characters plus the terminator.
  std::vsnprintf(szText, sizeof szText, pszFormat, args);
  va_end(args);
  m_pCallback->OnLog(m_nCookie, nLevel, szText);
}

void SipVoiceEngine::RaiseRegistered(int bRegistered)
{
  if (m_pCallback) m_pCallback->OnRegistered(m_nCookie, bRegistered);
}

void SipVoiceEngine::RaiseMessagesWaiting(int bWaiting)
{
  if (m_pCallback) m_pCallback->OnMessagesWaiting(bWaiting);
}

void SipVoiceEngine::RaiseNewCall(SessionId nSessionId, const char* pszCaller, int nVoiceChannel, int nVideoChannel,
                                  const char* pszDisplayName)
{
  if (m_pCallback)
    m_pCallback->OnNewCall(m_nCookie, nSessionId, pszCaller, nVoiceChannel, nVideoChannel, pszDisplayName);
}

void SipVoiceEngine::RaiseNewParticipant(SessionId nSessionId, int nHandleId, int nVoiceChannel, int nVideoChannel,
                                         const char* pszRemote)
{
  if (m_pCallback)
    m_pCallback->OnNewParticipant(m_nCookie, nSessionId, nHandleId, nVoiceChannel, nVideoChannel, pszRemote);
}

void SipVoiceEngine::RaiseCalling(bool bProgress, SessionId nSessionId, int nHandleId, const char* pszRemote,
                                  int nStatus)
{
  if (m_pCallback) m_pCallback->OnCalling(m_nCookie, bProgress, nSessionId, nHandleId, pszRemote, nStatus);
}

void SipVoiceEngine::RaiseHangUp(SessionId nSessionId, int nHandleId, const char* pszRemoteUser, int nStatus,
                                 int nCallFlag, const char* pszReferTo, int nDirection)
{
  if (m_pCallback)
    m_pCallback->OnHangUp(m_nCookie, nSessionId, nHandleId, pszRemoteUser, nStatus, nCallFlag, pszReferTo, nDirection);
}

std::string SipVoiceEngine::CodecPriority() const
{
  // A copy is returned under the mutex, so a thread setting the priority cannot change the text
  // while a reader holds it.
  std::lock_guard<std::mutex> lock(m_mxCodecPriority);
  return m_strCodecPriority;
}

std::string SipVoiceEngine::IncomingMediaIp() const
{
  // An empty public host falls through to the local IP, then to the host's own address.
  if (m_strPublicHost && !m_strPublicHost->empty()) return *m_strPublicHost;
  if (!m_strLocalIp.empty()) return m_strLocalIp;
  return SipGetLocalIpAddress();
}

void SipVoiceEngine::RaiseHold(bool bHold, SessionId nSessionId, int nHandleId, int nVoiceChannel, int nVideoChannel)
{
  if (!m_pCallback) return;
  if (bHold)
    m_pCallback->OnHold(m_nCookie, nSessionId, nHandleId, nVoiceChannel, nVideoChannel);
  else
    m_pCallback->OnUnHold(m_nCookie, nSessionId, nHandleId, nVoiceChannel, nVideoChannel);
}

void SipVoiceEngine::RaiseSentHoldComplete(bool bHold, SessionId nSessionId, int nVoiceChannel, int nVideoChannel)
{
  if (!m_pCallback) return;
  if (bHold)
    m_pCallback->OnSentHoldComplete(m_nCookie, nSessionId, nVoiceChannel, nVideoChannel);
  else
    m_pCallback->OnSentUnHoldComplete(m_nCookie, nSessionId, nVoiceChannel, nVideoChannel);
}

void SipVoiceEngine::RaiseRefer(SessionId nSessionId, int nVoiceChannel, int nVideoChannel, const char* pszReferTo)
{
  if (m_pCallback) m_pCallback->OnRefer(m_nCookie, nSessionId, nVoiceChannel, nVideoChannel, pszReferTo);
}

void SipVoiceEngine::RaiseTransferFailed(SessionId nSessionId, int nStatus)
{
  if (m_pCallback) m_pCallback->OnTransferFailed(m_nCookie, nSessionId, nStatus);
}

void SipVoiceEngine::RaiseBuddyUpdate(const char* pszBuddy, int nState)
{
  if (m_pCallback) m_pCallback->OnBuddyUpdate(m_nCookie, pszBuddy, nState);
}

void SipVoiceEngine::RaiseNewSubscription(const char* pszSubscriber)
{
  if (m_pCallback) m_pCallback->OnNewSubscription(m_nCookie, pszSubscriber);
}
