// Engine events on the user-interface thread: each record is handed to the handler of its kind
// and deleted.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <memory>

#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

namespace {

constexpr int kIconExclamation = 1;
constexpr int kIconStop = 4;

// Decimal text to int as the C runtime reads it: leading blanks, a sign, digits; 0 for no number.
int ParseStatusCode(const std::string& strText)
{
  errno = 0;
  const long n = std::strtol(strText.c_str(), nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// A notice an event raised: it waits on nothing opened after it.
void ShowNotice(CHtmlDlg* pParent, int nIcon, const std::string& strText)
{
  CMsgBox::ShowNotice(pParent, nIcon, strText);
}

}  // namespace

LRESULT CHtmlDlg::OnSIPSignalingEvent(CResipEvent* pEvent)
{
  const std::unique_ptr<CResipEvent> pRecord(pEvent);
  if (!pRecord) return 0;
  switch (pRecord->m_nType) {
    case RESIP_EVENT_REGISTRATION: {
      CFunctionTimeStamp ts("OnRegistrationStateChangeEvent()");
      OnRegistrationStateChangeEvent(pRecord.get());
      break;
    }
    case RESIP_EVENT_SESSION: {
      CFunctionTimeStamp ts("OnSessionStateChangeEvent()");
      OnSessionStateChangeEvent(pRecord.get());
      break;
    }
    case RESIP_EVENT_HOLD:
    case RESIP_EVENT_UNHOLD: {
      DialerTrace("OnSIPSignalingEvent RESIP_EVT_SESS_STATE_HELD/UNHELD_BY_REMOTE_END \r\n");
      CFunctionTimeStamp ts("OnReInviteEvent()");
      OnReInviteEvent(pRecord.get());
      break;
    }
    case RESIP_EVENT_REFER: {
      DialerTrace("OnSIPSignalingEvent RESIP_EVT_SESS_STATE_REFERRED_BY_REMOTE_END \r\n");
      CFunctionTimeStamp ts("OnSessionReferredEvent()");
      OnSessionReferredEvent(pRecord.get());
      break;
    }
    case RESIP_EVENT_TRANSFER_FAILED:
      OnTransferFailedEvent(pRecord.get());
      break;
    case RESIP_EVENT_ERROR:
      ShowNotice(this, kIconStop, pRecord->m_strText);
      break;
    case RESIP_EVENT_RESPONSE:
      // the failure of an outgoing call in set-up or ringing is shown by its disconnect event
      if (m_nCurrentSessionId != 0 && (m_nCallState == 2 || m_nCallState == 3)) {
        DialerTrace("OnSIPSignalingEvent response %s left to the call's end\r\n", pRecord->m_strText);
        break;
      }
      try {
        std::string strErrorCode, strMessage;
        GetSipErrorText(ParseStatusCode(pRecord->m_strText), strErrorCode, strMessage);
        ShowNotice(this, kIconExclamation, strMessage + " Code: " + pRecord->m_strText);
      } catch (const std::exception&) {
        DialerTrace("CHtmlDlg::OnSIPSignalingEvent exception while trying to display error msg to user\r\n");
      }
      break;
    default:
      DialerTrace("OnSIPSignalingEvent UNKNOWN! \r\n");
      break;
  }
  return 0;
}
