// Dialling: the dial button, the allowed call length, outgoing calls, the call's record, the dial
// command of the automation object and the call state's names.
#include <ctime>

#include "account/MaxCallDuration.h"
#include "contacts/CallDataEntry.h"
#include "shell/dialogs/CallLength.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

namespace {

// Indexed by m_nCallState from 0 to 4. MakeCall sets 2 ("setup"), and the conference code requires
// 4 ("answered").
constexpr const char* kCallStateNames[] = {"none", "dialing", "setup", "ringing", "answered"};

}  // namespace

int CHtmlDlg::OnButtonDial()
{
  // Refuses when not registered or when the call storage already holds two calls. UpdateData(TRUE)
  // then pulls the dial field into m_strToDial.
  if (!m_bRegistered || m_CallStorage.GetCount() >= 2) return 0;
  UpdateData(TRUE);
  DialerTrace("OnButtonDial \r\n");
  if (m_nCurrentSessionId != 0 || m_strToDial.empty()) return 0;
  // A member call prefixes "10", so "5551234" becomes "105551234". The prefixed number is what
  // gets compared and dialled.
  const std::string strNumber = m_bMemberCall ? "10" + m_strToDial : m_strToDial;
  if (strNumber == g_strDid) {
    ShowStopMessage(225);
    return 0;
  }
  if (!IsSipUserPart(strNumber)) {
    // nothing of such a number would reach the callee; "@" would name another host
    ShowStopMessage(191);
    return 0;
  }
  // Returns false when the call-length box ends other than with IDOK, so the call is dropped.
  if (!CheckMaxCallLength(strNumber)) return 0;
  // Keeps the field text without the member prefix for the call-duration line, while the URI uses
  // the prefixed number.
  m_strDialedNumber = m_strToDial;
  MakeCall(m_nCallType, FormatWin("sip:%s@%s", strNumber, g_strSipRealm), false);
  return 0;
}

bool CHtmlDlg::CheckMaxCallLength(const std::string& strNumber)
{
  // All three settings must hold, or the call proceeds without asking.
  if (!(g_bAccountCallCheck && g_nAccountMaxCallLengthFlag != 0 && g_bPaidServices)) return true;
  CCallLength dlg(this);
  dlg.m_strCallTo = strNumber;
  dlg.m_strMaxCallLength = "00:00:00";
  dlg.m_bCheck = g_bAccountCallCheck != 0;
  const INT_PTR nResult = dlg.DoModal();
  // The box's check box can switch the check off. The change goes to the registry even when the
  // box is cancelled, so later calls skip the box.
  if (dlg.m_bCheck != (g_bAccountCallCheck != 0)) {
    g_bAccountCallCheck = dlg.m_bCheck ? 1 : 0;
    RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Account Call Check", g_bAccountCallCheck);
  }
  return nResult == IDOK;
}

int CHtmlDlg::MakeCall(int nCallType, const std::string& strNumberIn, bool bShowNumber)
{
  DialerTrace("MakeCall \r\n");
  CFunctionTimeStamp ts("MakeCall()");
  if (m_bAudioWizardRunning) {
    ShowStopMessage(282);
    return 0;
  }
  if (m_nCurrentSessionId != 0) {
    ShowStopMessage(103);
    return 0;
  }
  // With registration enabled, a call is refused until the dialer state is "active".
  if (m_bRegistrationEnabled && m_strDialerStateValue != "active") {
    ShowStopMessage(179);
    return 0;
  }
  std::string strNumber = strNumberIn;
  if (bShowNumber) {
    // The shown number strips the host and scheme, so "sip:555@realm" gives "sip:555" and then
    // "555". The scheme is removed only when an '@' was found; a bare "sip:555" stays whole.
    const size_t nAt = strNumber.find('@');
    std::string strShown = strNumber.substr(0, nAt);
    if (nAt != std::string::npos) {
      const size_t nColon = strShown.find(':');
      if (nColon != std::string::npos) strShown = strShown.substr(nColon + 1);
    }
    if (strShown != m_strToDial) {
      m_strToDial = strShown;
      UpdateData(FALSE);
    }
    // the call-duration line names this call, not the one dialled before
    m_strDialedNumber = strShown;
  }
  if (m_pSipEngine) m_pSipEngine->GIPSSipVoice_SetCodecPriority(g_strCodecPriority.c_str());
  // A failed session leaves m_nCurrentSessionId at 0, so the next dial is not blocked.
  if (const int nResult = MakeSession(); nResult != 0) {
    ShowStopMessage(191);
    DialerTrace("MakeCall MakeSession failed with 0x%8x\r\n", nResult);
    return 0;
  }
  // A bare number gets the configured realm, so "555" becomes "sip:555@" followed by
  // g_strSipRealm.
  if (strNumber.find('@') == std::string::npos) strNumber = FormatWin("sip:%s@%s", strNumber, g_strSipRealm);
  // The public address is advertised when known; otherwise the local one is used.
  const std::string& strLocal = m_strPublicIp.empty() ? m_strLocalIp : m_strPublicIp;
  // with a UPnP mapping the far end sends to the mapped port
  const int nAdvertisedPort = m_bCallMappedPort ? m_nMappedPort : ListenPort();
  // The id is taken before Connect so the session can be named in it. On failure SessionCleanup
  // runs before returning.
  m_nCurrentSessionId = m_pSipEngine->GIPSSipVoice_SessIdGenerator();
  const int nConnect = m_pSipEngine->GIPSSipVoice_Connect(strNumber.c_str(), strLocal.c_str(), nAdvertisedPort,
                                                          m_CurrentChannel.m_nVoiceChannel,
                                                          m_CurrentChannel.m_nVideoChannel, m_nCurrentSessionId);
  if (nConnect != 0) {
    SessionCleanup();
    DialerTrace("MakeCall GIPSSipVoice_Connect failed with 0x%8x\r\n", nConnect);
    return 0;
  }
  // Only after a successful Connect is the call stored (OnButtonDial counts these), its record
  // started and its state set to 2.
  m_CallStorage.AddCall(m_nCurrentSessionId, m_CurrentChannel.m_nVoiceChannel, m_CurrentChannel.m_nVideoChannel);
  CreateCallRecord(strNumber, nCallType, "", true);
  m_nCallType = nCallType;
  UpdateData(FALSE);
  m_nCallState = 2;
  SetDialerState(DIALER_STATE_CALL_DIRECTION, "outbound");
  SetDialerState(DIALER_STATE_CALL, "setup");
  SetDialerState(DIALER_STATE_STATUS, "Connecting");
  SetDialerIcon(501);
  return 0;
}

void CHtmlDlg::DialNumber(const std::string& strNumber)
{
  m_strToDial = FormatWin("%s", strNumber);
  UpdateData(FALSE);
  OnButtonDial();
}

const char* CHtmlDlg::GetCallStateName()
{
  // Reading the name also changes state: an idle call with text in the dial field becomes 1,
  // "dialing".
  if (m_nCallState == 0 && !m_strToDial.empty()) m_nCallState = 1;
  return m_nCallState >= 0 && m_nCallState <= 4 ? kCallStateNames[m_nCallState] : "";
}

std::string CHtmlDlg::UserPartOfUri(const std::string& strUri)
{
  // rfind at position 0 tests for the prefix, so "sip:555@host" gives "555". A URI without '@'
  // keeps everything after the prefix.
  std::string s = strUri.rfind("sip:", 0) == 0 ? strUri.substr(4) : strUri;
  return s.substr(0, s.find('@'));
}

void CHtmlDlg::CallRecordTimes(int64_t tWhen, std::string& strDate, std::string& strTime)
{
  const std::time_t t = static_cast<std::time_t>(tWhen);
  std::tm tmLocal{};
  localtime_r(&t, &tmLocal);
  // An empty g_strDatePattern falls back to string resource 313.
  strDate = CallDateText(tmLocal, g_strDatePattern.empty() ? LoadStringRes(313) : g_strDatePattern);
  strTime = CallTimeText(tmLocal);
}

void CHtmlDlg::CreateCallRecord(const std::string& strNumber, int nCallType, const std::string& strCallerId,
                                bool bOutgoing)
{
  // Only one record exists at a time; a second request is ignored while m_pCallRecord is set.
  // Duration and connected start empty and false.
  if (m_pCallRecord) {
    DialerTrace("CreateCallRecord() record already exists!\r\n");
    return;
  }
  auto pRecord = std::make_unique<CCallDataEntry>();
  pRecord->m_nCallType = nCallType;
  pRecord->m_strNumber = strNumber;
  pRecord->m_strCallerId = strCallerId;
  pRecord->m_bOutgoing = bOutgoing;
  CallRecordTimes(MainWindowServices().Now(), pRecord->m_strDate, pRecord->m_strTime);
  pRecord->m_strDuration.clear();
  pRecord->m_bConnected = false;
  DialerTrace("Start Call Record at %s %s\r\n", pRecord->m_strDate, pRecord->m_strTime);
  m_pCallRecord = std::move(pRecord);
}

LRESULT CHtmlDlg::OnComCall(WPARAM, LPARAM)
{
  if (g_strCallNumber.empty()) return 0;
  const std::string& s = g_strCallNumber;
  // Accepts a prefix only when it starts at index 0 or 1. For "x+44", '+' at 1 gives "44"; for
  // "555+1", '+' at 3 does not count.
  const auto at = [&](const char* psz) -> size_t {
    const size_t n = s.find(psz);
    return n <= 1 ? n : std::string::npos;
  };
  std::string strNumber;
  const size_t nPlus = at("+"), n011 = at("011"), n00 = at("00"), n0 = at("0");
  // "011" is tested before "00" and "0" because it also starts with them. For example, "01144"
  // gives "44", "0044" gives "44", "02079" gives "12079", and "2079" gives "12079".
  if (nPlus != std::string::npos)
    strNumber = s.substr(nPlus + 1);
  else if (n011 != std::string::npos)
    strNumber = s.substr(n011 + 3);
  else if (n00 != std::string::npos)
    strNumber = s.substr(n00 + 2);
  else if (n0 != std::string::npos)
    strNumber = "1" + s.substr(n0 + 1);
  else
    strNumber = "1" + s;
  // a number that is no SIP user part is refused without a word, as an empty one is
  if (!IsSipUserPart(strNumber)) {
    // The request is cleared on every path past the empty check, so one request dials at most
    // once.
    g_strCallNumber.clear();
    return 0;
  }
  // The window comes forward, then the number goes through the same checks as the dial button.
  BringToFront();
  m_strToDial = FormatWin("%s", strNumber);
  UpdateData(FALSE);
  OnButtonDial();
  g_strCallNumber.clear();
  return 0;
}
