// Provisioning of the signed-in account, and the signed-out page before a new sign-in.
#include <optional>

#include "account/Account.h"
#include "account/ProvisionDialer.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

namespace {

constexpr int EVENTLOG_ERROR_TYPE = 1;

}  // namespace

bool CHtmlDlg::DoProvisioning()
{
  m_bAccountValid = m_bAccountActive = m_bRegistrationEnabled = false;
  if (g_bProvisionFlag) {
    // the web call runs off the user-interface thread; the window keeps painting meanwhile
    std::optional<ProvisionDialer> provision;
    WaitForNetwork([&provision] { provision.emplace(g_strProvisionURL); });
    m_bAccountValid = provision->m_bValid;
    m_bAccountActive = provision->m_bActive;
    m_bRegistrationEnabled = provision->m_bSipRegister;
    if (g_nLogFlag != 0) SetDialerLogging(1, g_nLogFlag);
  } else {
    // the stored settings stand for the reply
    m_bAccountValid = m_bAccountActive = true;
    m_bRegistrationEnabled = !g_strRegistrarAddress.empty();
    g_strDid = g_strSipName;
  }

  // an account typed on the account page is stored only once the service has accepted it
  if (m_bAccountValid) {
    CAccount::SaveAcceptedAccount();
  } else {
    CAccount::DiscardTypedAccount();
  }

  if (!m_bAccountValid) {
    SetDialerState(DIALER_STATE_DIALER, "invalid");
    SetDialerState(DIALER_STATE_STATUS, "Offline");
    if ((g_strUserAccount.empty() || g_strUserPassword.empty()) && m_bStartedByCom) {
      m_nAlarmKind = 1;
    } else if (g_nProvisionError != 0) {
      const int nError = g_nProvisionError;
      ShowStopMessage(nError);
      if (nError == 165 || nError == 166) {
        // the service refused the sign-in: the user may give another account
        CAccount dlg(this);
        dlg.m_nType = CAccount::TypeChangeAccount;
        dlg.DoModal();
        // a refused change of account given up goes back to the account that worked
        if (dlg.m_bOK || CAccount::UseAcceptedAccount()) {
          Offline();
          return DoProvisioning();
        }
        AddStatusLine(FormatWin(g_strStatusInactive.c_str(), g_strUserAccount));
      }
    } else {
      ShowStopMessage(109);
      m_nAlarmKind = 1;
      OnSend();
      OnEventLog("Provisioning failed", EVENTLOG_ERROR_TYPE, EVENT_ID_PROVISIONING_FAILED);
    }
    SetDialerState(DIALER_STATE_FEATURES, "none");
    SetDialerState(DIALER_STATE_EXPAND, "no");
    return false;
  }

  if (!m_bAccountActive || g_strDid.empty()) {
    SetDialerState(DIALER_STATE_DIALER, "inactive");
    SetDialerState(DIALER_STATE_STATUS, "Offline");
    m_strBackground = "res://GUI/#296";
    SetDialerState(DIALER_STATE_FEATURES, "none");
    SetDialerState(DIALER_STATE_EXPAND, "no");
    AddStatusLine(FormatWin(g_strStatusInactive.c_str(), g_strUserAccount));
    ShowStopMessage(!m_bAccountActive ? 110 : 178);
    return false;
  }

  g_strProxyAddressInUse = g_strProxyAddress;
  g_strProxyProtocolInUse = g_strProxyProtocol;
  g_nProxyPortInUse = g_nProxyPort;
  g_strRegistrarAddressInUse = g_strRegistrarAddress;
  g_strRegistrarProtocolInUse = g_strRegistrarProtocol;
  g_nRegistrarPortInUse = g_nRegistrarPort;

  m_strBackground = "res://GUI/#296";
  SetDialerState(DIALER_STATE_FEATURES, "none");
  SetDialerState(DIALER_STATE_EXPAND, "no");
  SetDialerState(DIALER_STATE_MEMBER_CALL, g_bPaidServices ? "no" : "none");
  ReloadRegions(m_nViewStyle);

  AddStatusLine(FormatWin(g_strStatusActive.c_str(), g_strUserAccount));
  SetDialerState(DIALER_STATE_CALLERID, g_strCallerId);

  m_bNeedSignIn = false;
  SetLocalIp();
  // the reply's balance and the address are known now
  if (g_bProvisionFlag) m_strAccountBalance = g_strBalance;
  UpdateData(FALSE);
  if (g_bCallTransfer) m_page.CallScript("enableFeature", "CallTransfer");
  if (g_bVoiceMail) m_page.CallScript("enableFeature", "VoiceMail");
  if (g_bCallHold) m_page.CallScript("enableFeature", "CallHold");
  return true;
}

void CHtmlDlg::Offline()
{
  if (m_bRegistrationEnabled) UnRegister();
  SetDialerState(DIALER_STATE_DIALER, "invalid");
  SetDialerState(DIALER_STATE_STATUS, "Offline");
  m_bAccountValid = m_bAccountActive = m_bRegistrationEnabled = false;
  g_bPaidServices = g_bVoiceMail = g_bCallTransfer = g_bCallHold = g_bConferencing = g_bCallWaiting = false;
  g_bCallForward = g_bCallForwardFlag = g_bCallForwardAlways = g_bCallForwardNoAnswer = g_bCallForwardBusy = false;
  g_strCallForwardNumber.clear();
  m_strBackground = "res://GUI/#296";
  SetDialerState(DIALER_STATE_FEATURES, "none");
  SetDialerState(DIALER_STATE_EXPAND, "no");
  SetDialerState(DIALER_STATE_MEMBER_CALL, "no");
  ReloadRegions(m_nViewStyle);
}
