// The main window's window procedure: the private messages, then the base's message map.
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowMessages.h"
#include "shell/mainwindow/ResipEvent.h"
#include "shell/settings/Trace.h"

CHtmlDlg* g_pdlgHtml = nullptr;

// Messages handled here either return at once, skipping the base, or break and then also reach
// CRegionDHtmlDialog::WindowProc at the end. For example, WM_COM_MOVEFRONT is handled and then
// passed on, while WM_START_UP's result is returned without the base seeing it.
LRESULT CHtmlDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message) {
    case WM_RESIP_EVENT: {
      // The event record travels in lParam and whoever receives it owns it. OnSIPSignalingEvent
      // deletes it, including a null one, which it returns on at once.
      auto* pEvent = reinterpret_cast<CResipEvent*>(lParam);
      // The engine number is compared with the current callback's. A mismatching record never
      // reaches OnSIPSignalingEvent, so it must be deleted here or it leaks.
      if (pEvent && pEvent->m_nEngine != m_ResipCallback.EngineNumber()) {
        // raised by an engine that has ended since: its calls were ended here already
        DialerTrace("OnSIPSignalingEvent event %d of an ended SIP stack dropped\r\n", pEvent->m_nType);
        delete pEvent;
        break;
      }
      OnSIPSignalingEvent(pEvent);
      break;
    }
    case WM_VIDEO_SHOW:
      OnVideoShow(wParam, lParam);
      break;
    case WM_COM_LOGIN:
      // A request that cannot run yet is only marked in a flag. Its wParam and lParam are not
      // kept, and two held requests of one kind collapse into one.
      if (CanRunComRequest()) {
        OnComLogin(wParam, lParam);
      } else {
        m_bHeldComLogin = true;
        DialerTrace(m_bStartUpDone ? "WM_COM_LOGIN held until the running sign-in has finished\r\n"
                                   : "WM_COM_LOGIN held until the start-up has finished\r\n");
      }
      break;
    case WM_COM_CALL:
      if (CanRunComRequest()) {
        OnComCall(wParam, lParam);
      } else {
        m_bHeldComCall = true;
        DialerTrace(m_bStartUpDone ? "WM_COM_CALL held until the running sign-in has finished\r\n"
                                   : "WM_COM_CALL held until the start-up has finished\r\n");
      }
      break;
    case WM_COM_MOVEFRONT:
      OnComMoveFront(wParam, lParam);
      break;
    case WM_HTML_DOCUMENT_COMPLETE:
      return OnHtmlDocumentComplete(wParam, lParam);
    case WM_START_UP:
      return OnStartUp(wParam, lParam);
    case WM_CREATE:
      return OnCreate(reinterpret_cast<void*>(lParam));
    case WM_CANCELMODE:
      OnCancelMode();
      return 0;
    case WM_UPDATEUISTATE:
      OnUpdateUIState(wParam, lParam);
      return 0;
    case MM_MIXM_CONTROL_CHANGE:
      return OnMixerCtrlChange(wParam, lParam);
    case WM_SHOWWINDOW: {
      // The base handles the show first. The tray menu then takes visibility from wParam and the
      // minimized state from IsIconic.
      const LRESULT r = CRegionDHtmlDialog::WindowProc(message, wParam, lParam);
      UpdateTrayMenu(wParam != 0, IsIconic() != FALSE);
      return r;
    }
    case WM_SIZE: {
      // Here visibility comes from IsWindowVisible and minimized from the size type, for example
      // SIZE_MINIMIZED gives true.
      const LRESULT r = CRegionDHtmlDialog::WindowProc(message, wParam, lParam);
      UpdateTrayMenu(IsWindowVisible() != FALSE, wParam == SIZE_MINIMIZED);
      return r;
    }
    default:
      // These two messages are compared in the default branch. Anything else falls through to the
      // base.
      if (message == UWM_ARE_YOU_ME) return OnAreYouMe(wParam, lParam);
      if (message == UWM_TRAY_NOTIFY) return m_tray.OnTrayNotification(wParam, lParam);
      break;
  }
  return CRegionDHtmlDialog::WindowProc(message, wParam, lParam);
}

LRESULT CHtmlDlg::OnAreYouMe(WPARAM, LPARAM)
{
  // The message's own value is answered back, so a sender that gets it knows this window handles
  // the message.
  return UWM_ARE_YOU_ME;
}

// Frees the payload of a message that was removed from the queue undelivered. Only WM_RESIP_EVENT
// carries an owned record, so every other message is ignored.
void FreeDroppedMainWindowMessage(HWND, UINT nMsg, WPARAM, LPARAM lParam)
{
  if (nMsg == WM_RESIP_EVENT) delete reinterpret_cast<CResipEvent*>(lParam);
}
