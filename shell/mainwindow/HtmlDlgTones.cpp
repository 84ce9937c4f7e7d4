// The timed side of a call: the ring of an incoming call, the ringback of an outgoing call that
// waits for its answer, and the running call duration. Each timer has an id of its own.
#include <cerrno>

#include "contacts/CallDataEntry.h"
#include "platform/sound/PlaySound.h"
#include "platform/ui/BidiText.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/ReadAudioResource.h"
#include "shell/settings/Trace.h"

int g_nRingCount = 0;

namespace {

void RingTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
  CFunctionTimeStamp ts("RingTimerProc()");
  if (g_pdlgHtml) g_pdlgHtml->OnRingTimer();
}

void RingbackDelayTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
  CFunctionTimeStamp ts("RingbackDelayTimerProc()");
  if (g_pdlgHtml) g_pdlgHtml->OnRingbackDelayTimer();
}

void RingbackTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
  CFunctionTimeStamp ts("RingbackTimerProc()");
  if (g_pdlgHtml) g_pdlgHtml->OnRingbackTimer();
}

void CallTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
  CFunctionTimeStamp ts("CallTimerProc()");
  if (g_pdlgHtml) g_pdlgHtml->UpdateCallTimer();
}

}  // namespace

UINT_PTR CHtmlDlg::StartWindowTimer(UINT_PTR nId, UINT nPeriodMs, void (*pfnProc)(HWND, UINT, UINT_PTR, DWORD))
{
  const UINT_PTR nTimer = SetTimerFunction(nId, nPeriodMs, pfnProc);
  if (!nTimer) DialerTrace("SetTimer failed with %d\r\n", errno);
  return nTimer;
}

void CHtmlDlg::StopWindowTimer(UINT_PTR nId, UINT_PTR& nHandle)
{
  KillTimer(nId);
  nHandle = 0;
}

// ---- ring ----

void CHtmlDlg::PlayRing()
{
  DialerTrace("PlayRing \r\n");
  if (!PlaySound("#640", nullptr, SND_RESOURCE | SND_ASYNC)) DialerTrace("PlaySound Failed with %d\r\n", errno);
}

void CHtmlDlg::StopPlayingRing()
{
  DialerTrace("PlayRing \r\n");
  if (!PlaySound(nullptr, nullptr, SND_RESOURCE | SND_ASYNC))
    DialerTrace("CHtmlDlg::StopPlayingRing: PlaySound Failed with %d\r\n", errno);
}

void CHtmlDlg::StartRingTimer()
{
  DialerTrace("StartRingTimer \r\n");
  StartRingCount();
  SetDialerState(DIALER_STATE_CALL, "ringing");
  SetDialerState(DIALER_STATE_STATUS, "Ringing");
}

void CHtmlDlg::StartRingCount()
{
  m_nRingTimer = StartWindowTimer(IDT_RING_TIMER, kRingPeriodMs, RingTimerProc);
  g_nRingCount = 0;
}

void CHtmlDlg::OnRingTimer()
{
  if (m_IncomingDlg.GetSafeHwnd() && g_nRingCount > 6) {
    m_IncomingDlg.OnCancel();
    return;
  }
  // a waiting call is counted without a sound: the answered call goes on
  if (!m_bCallWaiting) PlayRing();
  ++g_nRingCount;
}

void CHtmlDlg::StopRingTimer()
{
  DialerTrace("StopRingTimer \r\n");
  StopWindowTimer(IDT_RING_TIMER, m_nRingTimer);
  StopPlayingRing();
}

// ---- ringback ----

void CHtmlDlg::StartRingbackDelayTimer()
{
  if (m_nCallState != 2) {
    DialerTrace("StartRingbackDelayTimer() wrong call state: %s\r\n", GetCallStateName());
    return;
  }
  DialerTrace("StartRingbackDelayTimer \r\n");
  m_nCallState = 3;
  m_nRingbackDelayTimer = StartWindowTimer(IDT_RINGBACK_DELAY_TIMER, kRingbackDelayMs, RingbackDelayTimerProc);
  SetDialerState(DIALER_STATE_CALL, "ringing");
  SetDialerState(DIALER_STATE_STATUS, "Ringing");
}

void CHtmlDlg::OnRingbackDelayTimer()
{
  StopWindowTimer(IDT_RINGBACK_DELAY_TIMER, m_nRingbackDelayTimer);
  StartRingbackTimer();
  DialerTrace("RingbackDelayTimerProc()\r\n");
}

void CHtmlDlg::StartRingbackTimer()
{
  DialerTrace("StartRingbackTimer \r\n");
  if (IsAudioRecieved()) return;
  m_nRingbackTimer = StartWindowTimer(IDT_RINGBACK_TIMER, kRingbackPeriodMs, RingbackTimerProc);
}

void CHtmlDlg::OnRingbackTimer()
{
  if (IsAudioRecieved()) {
    StopRingbackTimer();
    DialerTrace("RingbackTimerProc() stop ringback due to audio packet count\r\n");
    return;
  }
  const int64_t tNow = MainWindowServices().Now();
  if (tNow - m_tRingBackStartTime > kRingbackRestartSeconds) {
    DialerTrace("RingbackTimerProc() restart ringback audio %d %d \r\n", static_cast<int>(tNow),
                static_cast<int>(m_tRingBackStartTime));
    PlayRingback();
  }
}

void CHtmlDlg::PlayRingback()
{
  DialerTrace("PlayRingback \r\n");
  if (!m_pVoiceEngine || !m_pRingbackSound) return;
  m_pRingbackSound->Rewind();
  const int nChannel = m_CurrentChannel.m_nVoiceChannel;
  if (const int r = m_pVoiceEngine->GIPSVE_PlayPCM(nChannel, m_pRingbackSound.get(), 1, 1.0f, 0, 0); r != 0)
    DialerTrace("GIPSVE_PlayPCM(%d,,true) returns %d, error %d\r\n", nChannel, r,
                m_pVoiceEngine->GIPSVE_GetLastError());
  m_tRingBackStartTime = MainWindowServices().Now();
  DialerTrace("PlayRingback() m_tRingBackStartTime = %d\r\n", static_cast<int>(m_tRingBackStartTime));
}

void CHtmlDlg::StopRingbackTimer()
{
  DialerTrace("StopRingbackTimer \r\n");
  if (m_pVoiceEngine && m_CurrentChannel.m_nVoiceChannel >= 0) {
    if (const int r = m_pVoiceEngine->GIPSVE_StopPlayingFile(m_CurrentChannel.m_nVoiceChannel); r != 0)
      DialerTrace("GIPSVE_StopPlayingFile() returns %d, error %d\r\n", r, m_pVoiceEngine->GIPSVE_GetLastError());
  }
  StopWindowTimer(IDT_RINGBACK_TIMER, m_nRingbackTimer);
  StopWindowTimer(IDT_RINGBACK_DELAY_TIMER, m_nRingbackDelayTimer);
}

bool CHtmlDlg::IsAudioRecieved()
{
  if (!m_pVoiceEngine) return false;
  unsigned int a = 0, b = 0, c = 0, d = 0;
  int e = 0, f = 0, g = 0, h = 0, nPackets = 0;
  const int nChannel = m_CurrentChannel.m_nVoiceChannel;
  if (const int r = m_pVoiceEngine->GIPSVE_RTCPStat(nChannel, &a, &b, &c, &d, &e, &f, &g, &h, &nPackets); r != 0) {
    DialerTrace("GIPSVE_RTCPStat(%d,) returns %d, error %d\r\n", nChannel, r, m_pVoiceEngine->GIPSVE_GetLastError());
    nPackets = 0;
  }
  if (nPackets == 0) return false;
  DialerTrace("IsAudioRecieved() audio packet count %d\r\n", nPackets);
  return true;
}

// ---- call duration ----

namespace {

// An outgoing call is named by the number dialled, an incoming one by the caller's name or, when
// the caller sent none, by the caller's number.
std::string NameOfCall(const CCallDataEntry* pRecord, const std::string& strDialedNumber,
                       const std::string& strCallerName, const std::string& strCallerNumber)
{
  if (pRecord && pRecord->m_bOutgoing) return strDialedNumber;
  if (!strCallerName.empty()) return strCallerName;
  return pRecord ? pRecord->m_strNumber : strCallerNumber;
}

}  // namespace

std::string CHtmlDlg::CallName() const
{
  return NameOfCall(m_pCallRecord.get(), m_strDialedNumber, m_strCallerName, m_strCallerNumber);
}

void CHtmlDlg::StartCallTimer()
{
  DialerTrace("StartCallTimer \r\n");
  m_nCallTimer = StartWindowTimer(IDT_CALL_TIMER, kCallTimerPeriodMs, CallTimerProc);
  SetDialerState(DIALER_STATE_CALL, "answered");
  SetDialerState(DIALER_STATE_STATUS, "Connected");
  // a call taken back shows the time it has run; one whose line is on top already (it waited for
  // a second call that did not come through) keeps its line
  m_strCallLength = CallDurationText(MainWindowServices().Now() - m_tCallStart);
  const std::string strLine = FormatWin("%s %s", platform::ui::BidiIsolate(CallName()), m_strCallLength);
  if (m_bCallLineOnTop)
    SetStatusLine(strLine);
  else
    AddStatusLine(strLine);
  m_bCallLineOnTop = true;
  UpdateData(FALSE);
}

void CHtmlDlg::UpdateCallTimer()
{
  // while a second call rings, the answered call parked for it is still the one on the line
  const bool bParked = IsParkedCallOnLine();
  if (m_nCallState != 4 && !bParked) return;
  const int64_t tStart = bParked ? m_SavedCall.m_tAnswered : m_tCallStart;
  const std::string strName =
      bParked ? NameOfCall(m_SavedCall.m_pRecord.get(), m_SavedCall.m_strDialedNumber, m_SavedCall.m_strCallerName, "")
              : CallName();
  const std::string strDuration = CallDurationText(MainWindowServices().Now() - tStart);
  // what changed reaches the page as one script: one drawing a second
  platform::ui::CHtmlWriteBatch batch(GetHtmlView());
  m_strCallLength = strDuration;
  UpdateData(FALSE);
  SetStatusLine(FormatWin("%s %s", platform::ui::BidiIsolate(strName), strDuration));
  SetDialerState(DIALER_STATE_STATUS, strDuration);
}

void CHtmlDlg::StopCallTimer()
{
  DialerTrace("StopCallTimer \r\n");
  StopWindowTimer(IDT_CALL_TIMER, m_nCallTimer);
  // the call leaves the line: the dial button follows the dial field alone
  SetDialerState(DIALER_STATE_CALL, m_strToDial.empty() ? "none" : "dialing");
  m_bCallLineOnTop = false;
}
