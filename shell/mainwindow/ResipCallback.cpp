/*
 * Turns SIP engine callbacks into CResipEvent objects posted to the main window as WM_RESIP_EVENT.
 * Each callback sets a type and a session state, copies the C strings it needs into std::string
 * fields, and hands ownership over through Post. The window's handler deletes the event; Post
 * deletes it itself when posting fails. The IM, buddy, terminated, subscription and early-media
 * callbacks are only traced.
 */
#include "shell/mainwindow/ResipCallback.h"

#include <memory>
#include <string>

#include "platform/ui/WinApi.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/mainwindow/ResipEvent.h"
#include "shell/settings/Trace.h"

namespace {

std::string Text(const char* psz)
{
  // Null becomes an empty string, so a missing text never reaches a std::string constructor.
  return psz ? std::string(psz) : std::string();
}

std::unique_ptr<CResipEvent> MakeEvent(int nType, int nSessionState)
{
  auto p = std::make_unique<CResipEvent>();
  p->m_nType = nType;
  p->m_nSessionState = nSessionState;
  return p;
}

}  // namespace

void CResipCallback::Post(CResipEvent* pEvent)
{
  // The engine number is stamped at posting time by an atomic load.
  pEvent->m_nEngine = m_nEngine.load();
  // On success the window owns the event; on failure it is deleted here.
  if (!::PostMessage(m_hWnd, WM_RESIP_EVENT, 0, reinterpret_cast<LPARAM>(pEvent))) {
    DialerTrace("Resiprocate: CResipCallback event %d not posted: no main window\r\n", pEvent->m_nType);
    delete pEvent;
  }
}

bool CResipCallback::OnIM(int, const char*, const char*)
{
  DialerTrace("Resiprocate: CResipCallback::OnIM\r\n");
  // IM is acknowledged with true but not passed on.
  return true;
}

void CResipCallback::OnBuddyUpdate(int, const char*, int)
{
  DialerTrace("Resiprocate: CResipCallback::OnBuddyUpdate\r\n");
}

void CResipCallback::OnLog(int, int nLevel, const char* pszText)
{
  const std::string strText = Text(pszText);
  DialerTrace("%s", "Resiprocate: " + strText + "\r\n");
  // Only levels 5 and 6 reach the window, 5 as an error event and 6 as a response, both carrying
  // the log text; other levels are only traced.
  if (nLevel != 5 && nLevel != 6) return;
  auto p = MakeEvent(nLevel == 5 ? RESIP_EVENT_ERROR : RESIP_EVENT_RESPONSE, 1);
  p->m_strText = strText;
  Post(p.release());
}

bool CResipCallback::OnNewCall(int, int nSessionId, const char* pszCaller, int nVoiceChannel, int nVideoChannel,
                               const char* pszDisplayName)
{
  DialerTrace("Resiprocate: CResipCallback::OnNewCall\r\n");
  auto p = MakeEvent(RESIP_EVENT_SESSION, RESIP_SESS_STATE_INCOMING);
  p->m_nSessionId = nSessionId;
  // For an incoming call the session id doubles as the call id.
  p->m_nCallId = nSessionId;
  p->m_strRemoteUri = Text(pszCaller);
  // The display name travels in m_strText.
  p->m_strText = Text(pszDisplayName);
  p->m_nVoiceChannel = nVoiceChannel;
  p->m_nVideoChannel = nVideoChannel;
  Post(p.release());
  return true;
}

void CResipCallback::OnNewParticipant(int, int nSessionId, int nSessionHandleId, int, int, const char*)
{
  DialerTrace("Resiprocate: CResipCallback::OnNewParticipant\r\n");
  auto p = MakeEvent(RESIP_EVENT_SESSION, RESIP_SESS_STATE_CONNECTED);
  p->m_nSessionId = nSessionId;
  p->m_nCallId = nSessionHandleId;
  Post(p.release());
}

void CResipCallback::OnCalling(int, bool bProgress, int nSessionId, int nSessionHandleId, const char*, int nStatusCode)
{
  DialerTrace("Resiprocate: CResipCallback::OnCalling\r\n");
  // bProgress chooses between an in-progress event and a disconnected one; both carry the status
  // code.
  auto p = MakeEvent(RESIP_EVENT_SESSION, bProgress ? RTCSS_INPROGRESS : RESIP_SESS_STATE_DISCONNECTED);
  p->m_nSessionId = nSessionId;
  p->m_nCallId = nSessionHandleId;
  p->m_nStatusCode = nStatusCode;
  Post(p.release());
}

void CResipCallback::OnRegistered(int, int bRegistered)
{
  DialerTrace("Resiprocate: CResipCallback::OnRegistered\r\n");
  auto p = MakeEvent(RESIP_EVENT_REGISTRATION, 1);
  // The event carries only the flag: bRegistered 0 gives NOT_REGISTERED, any other value
  // REGISTERED.
  p->m_nRegState = bRegistered ? RESIP_REG_EVENT_REGISTERED : RESIP_REG_EVENT_NOT_REGISTERED;
  Post(p.release());
}

void CResipCallback::OnHangUp(int, int nSessionId, int nSessionHandleId, const char*, int nStatusCode, int nCallFlag,
                              const char* pszReferTo, int nDirection)
{
  DialerTrace("Resiprocate: CResipCallback::OnHangUp\r\n");
  auto p = MakeEvent(RESIP_EVENT_SESSION, RESIP_SESS_STATE_DISCONNECTED);
  p->m_nSessionId = nSessionId;
  p->m_nCallId = nSessionHandleId;
  p->m_nStatusCode = nStatusCode;
  // A nonzero call flag marks the hang-up as not to be reported. The Refer-To text goes in
  // m_strReason, as in OnRefer.
  p->m_bNoReport = nCallFlag != 0;
  p->m_strReason = Text(pszReferTo);
  p->m_nDirection = nDirection;
  Post(p.release());
}

void CResipCallback::OnTransferFailed(int, int nSessionId, int nStatusCode)
{
  DialerTrace("Resiprocate: CResipCallback::OnTransferFailed\r\n");
  // Posted with state CONNECTED, since the call stays up after a failed transfer.
  auto p = MakeEvent(RESIP_EVENT_TRANSFER_FAILED, RESIP_SESS_STATE_CONNECTED);
  p->m_nSessionId = nSessionId;
  p->m_nStatusCode = nStatusCode;
  Post(p.release());
}

void CResipCallback::OnTerminated(int)
{
  DialerTrace("Resiprocate: CResipCallback::OnTerminated\r\n");
}

void CResipCallback::OnNewSubscription(int, const char*)
{
  DialerTrace("Resiprocate: CResipCallback::OnNewSubscription\r\n");
}

void CResipCallback::OnEarlyMedia(int)
{
  DialerTrace("Resiprocate: CResipCallback::OnEarlyMedia\r\n");
}

void CResipCallback::OnHold(int, int nSessionId, int nSessionHandleId, int nVoiceChannel, int nVideoChannel)
{
  DialerTrace("Resiprocate: CResipCallback::OnHold\r\n");
  auto p = MakeEvent(RESIP_EVENT_HOLD, RESIP_SESS_STATE_HOLD);
  p->m_nSessionId = nSessionId;
  p->m_nCallId = nSessionHandleId;
  p->m_nVoiceChannel = nVoiceChannel;
  p->m_nVideoChannel = nVideoChannel;
  Post(p.release());
}

void CResipCallback::OnUnHold(int, int nSessionId, int nSessionHandleId, int nVoiceChannel, int nVideoChannel)
{
  DialerTrace("Resiprocate: CResipCallback::OnUnHold\r\n");
  auto p = MakeEvent(RESIP_EVENT_UNHOLD, RESIP_SESS_STATE_CONNECTED);
  p->m_nSessionId = nSessionId;
  p->m_nCallId = nSessionHandleId;
  p->m_nVoiceChannel = nVoiceChannel;
  p->m_nVideoChannel = nVideoChannel;
  Post(p.release());
}

void CResipCallback::OnRefer(int, int nSessionId, int nVoiceChannel, int nVideoChannel, const char* pszReferTo)
{
  DialerTrace("Resiprocate: CResipCallback::OnRefer\r\n");
  auto p = MakeEvent(RESIP_EVENT_REFER, RESIP_SESS_STATE_CONNECTED);
  p->m_nSessionId = nSessionId;
  p->m_nVoiceChannel = nVoiceChannel;
  p->m_nVideoChannel = nVideoChannel;
  // OnSessionReferredEvent parses this m_strReason for the target's user.
  p->m_strReason = Text(pszReferTo);
  Post(p.release());
}

void CResipCallback::OnSentHoldComplete(int, int nSessionId, int nVoiceChannel, int nVideoChannel)
{
  DialerTrace("Resiprocate: CResipCallback::OnSentHoldComplete\r\n");
  // Sent-hold and sent-unhold completions arrive as session events with their own states, not as
  // hold events.
  auto p = MakeEvent(RESIP_EVENT_SESSION, RESIP_SESS_STATE_SENT_HOLD_COMPLETE);
  p->m_nSessionId = nSessionId;
  p->m_nVoiceChannel = nVoiceChannel;
  p->m_nVideoChannel = nVideoChannel;
  Post(p.release());
}

void CResipCallback::OnSentUnHoldComplete(int, int nSessionId, int nVoiceChannel, int nVideoChannel)
{
  DialerTrace("Resiprocate: CResipCallback::OnSentUnHoldComplete\r\n");
  auto p = MakeEvent(RESIP_EVENT_SESSION, RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE);
  p->m_nSessionId = nSessionId;
  p->m_nVoiceChannel = nVoiceChannel;
  p->m_nVideoChannel = nVideoChannel;
  Post(p.release());
}

void CResipCallback::OnMessagesWaiting(int bWaiting)
{
  DialerTrace("Resiprocate: CResipCallback::OnMessagesWaiting<%d>\r\n", bWaiting);
  // No session is set; the event carries only the waiting flag.
  auto p = MakeEvent(RESIP_EVENT_SESSION, RESIP_SESS_STATE_MESSAGES_WAITING);
  p->m_bMessagesWaiting = bWaiting;
  Post(p.release());
}
