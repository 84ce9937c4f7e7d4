// The service's announcements: the message box that shows them and the timer that asks for them,
// 3 seconds after the start-up and then every hour.
#include <cerrno>

#include "shell/mainwindow/HtmlDlg.h"
#include "shell/ui/MsgBox.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/Trace.h"

namespace {

constexpr UINT kFirstAnnouncementMs = 3000;
constexpr UINT kAnnouncementPeriodMs = 3600000;

void AnnouncementTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
  CFunctionTimeStamp ts("AnnouncementTimerProc()");
  if (g_pdlgHtml) g_pdlgHtml->OnAnnouncementTimer();
}

}  // namespace

void CHtmlDlg::InitAnnouncements()
{
  // icon 4, OK labelled with string 172, no Cancel; the box waits on nothing opened after it
  m_Announcements.SetShowFunction([this](const std::string& strText) {
    WaitForMainPage();
    if (CMsgBox::ShowNotice(this, CMsgBox::IconStop, strText, 0, [this] { m_bAnnouncementShown = false; }))
      m_bAnnouncementShown = true;
  });
  m_Announcements.SetWaitFunction([this](const std::function<void()>& fnWork) { WaitForService(fnWork); });
}

void CHtmlDlg::StartAnnouncementTimer()
{
  if (m_nAnnouncementTimer != 0) return;
  DialerTrace("StartAnnouncementTimer \r\n");
  m_nAnnouncementTimer = SetTimerFunction(IDT_ANNOUNCEMENT_TIMER, kAnnouncementPeriodMs, AnnouncementTimerProc);
  if (!m_nAnnouncementTimer) DialerTrace("SetTimer failed with %d\r\n", errno);
}

void CHtmlDlg::StartFirstAnnouncementTimer()
{
  if (m_nAnnouncementTimer != 0) return;
  DialerTrace("StartAnnouncementTimer \r\n");
  m_nAnnouncementTimer = SetTimerFunction(IDT_ANNOUNCEMENT_TIMER, kFirstAnnouncementMs, AnnouncementTimerProc);
  if (!m_nAnnouncementTimer) DialerTrace("SetTimer failed with %d\r\n", errno);
}

void CHtmlDlg::StopAnnouncementTimer()
{
  DialerTrace("StopAnnouncementTimer \r\n");
  KillTimer(IDT_ANNOUNCEMENT_TIMER);
  m_nAnnouncementTimer = 0;
}

void CHtmlDlg::OnAnnouncementTimer()
{
  // stopped while it asks and while a box it opened is shown; an announcement box that is
  // already open (after a call) means nothing is asked this time
  KillTimer(IDT_ANNOUNCEMENT_TIMER);
  if (!m_bAnnouncementShown) m_Announcements.GetAnnouncements();
  m_nAnnouncementTimer = 0;
  if (!m_bShuttingDown) StartAnnouncementTimer();
}
