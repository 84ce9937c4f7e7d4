// The values the main window exchanges with its page.
#include <cstdlib>

#include "contacts/CallDataEntry.h"
#include "platform/ui/BidiText.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowText.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

namespace {

constexpr size_t kDialFieldChars = 35;
constexpr const char* kNoCallLength = "00:00:00";
constexpr size_t kDialFieldScroll = 13;

// A decimal value read back from the page; nullopt when the page has none or it is not a number.
std::optional<long> ReadNumber(platform::ui::IHtmlView* pView, const char* pszId)
{
  if (!pView) return std::nullopt;
  const auto value = pView->GetValue(pszId);
  if (!value || value->empty()) return std::nullopt;
  char* pEnd = nullptr;
  const long n = std::strtol(value->c_str(), &pEnd, 10);
  if (pEnd == value->c_str() || n < 0) return std::nullopt;
  return n;
}

}  // namespace

// A text the page shows: read back, or written when it differs from the one written last, so that
// the once-a-second update sends only what changed.
void CHtmlDlg::ExchangeText(CDataExchange* pDX, const char* pszId, std::string& strText)
{
  if (pDX->m_bSaveAndValidate) {
    DDX_DHtml_ElementInnerText(pDX, pszId, strText);
    return;
  }
  platform::ui::IHtmlView* pView = GetHtmlView();
  if (!pView) return;
  const auto it = m_pageTexts.find(pszId);
  if (it != m_pageTexts.end() && it->second == strText) return;
  m_pageTexts[pszId] = strText;
  pView->SetInnerText(pszId, strText);
}

// A form value: written when the page holds another one (the user's own changes included).
void CHtmlDlg::WriteValue(const char* pszId, const std::string& strValue)
{
  platform::ui::IHtmlView* pView = GetHtmlView();
  if (!pView) return;
  if (const auto value = pView->GetValue(pszId); value && *value == strValue) return;
  pView->SetValue(pszId, strValue);
}

void CHtmlDlg::DoDataExchange(CDataExchange* pDX)
{
  platform::ui::IHtmlView* pView = GetHtmlView();
  if (m_bDebugMessage) {
    if (pDX->m_bSaveAndValidate) {
      DDX_DHtml_ElementValue(pDX, "debug_message", m_strDebugMessage);
      // the page's text is traced as it stands, never used as a format
      DialerTrace("%s", "JSDEBUG:" + m_strDebugMessage + "\r\n");
    }
    return;
  }

  // the address is shown once it is known (it may change with the network)
  if (!pDX->m_bSaveAndValidate && !m_strLocalIp.empty()) m_strLocalIpText = m_strLocalIp;
  ExchangeText(pDX, "phone_number", m_strPhoneNumber);
  ExchangeText(pDX, "account_balance", m_strAccountBalance);
  ExchangeText(pDX, "local_ip", m_strLocalIpText);
  // the length of the answered call on the line; none while a call is set up or rings
  if (!pDX->m_bSaveAndValidate && m_nCallState != 4 && !IsParkedCallOnLine()) m_strCallLength = kNoCallLength;
  ExchangeText(pDX, "call_length", m_strCallLength);

  if (!pDX->m_bSaveAndValidate) {
    std::string strShown = m_strToDial;
    const size_t nChars = Utf8Length(strShown);
    if (nChars > kDialFieldChars) strShown = Utf8Prefix(strShown, kDialFieldChars);
    const auto shown = pView ? pView->GetValue("todial") : std::nullopt;
    if (!shown || *shown != strShown) {
      if (nChars <= kDialFieldChars && nChars >= kDialFieldScroll) SetDialerState(DIALER_STATE_DIGIT_SCROLL, "1");
      WriteValue("todial", strShown);
    }
  } else if (pView) {
    // a full field (35 characters) is read back as well
    const auto value = pView->GetValue("todial");
    if (value && Utf8Length(*value) <= kDialFieldChars && *value != m_strToDial) {
      m_strToDial = *value;
      SetDialerState(DIALER_STATE_CALL, HasCallOrDialString() ? "dialing" : "none");
    }
  }

  if (!pDX->m_bSaveAndValidate) {
    // the party on the line; the page only shows it
    std::string strName;
    GetCallParty(strName, m_strCallerId);
    std::string strNameShown = platform::ui::BidiIsolate(strName),
                strIdShown = platform::ui::BidiIsolate(m_strCallerId);
    ExchangeText(pDX, "caller_name", strNameShown);
    ExchangeText(pDX, "caller_id", strIdShown);
  }

  if (!pDX->m_bSaveAndValidate) {
    WriteValue("call_type", CallTypeName(m_nCallType));
    SetDialerState(DIALER_STATE_CALL_TYPE, CallTypeStateValue(m_nCallType));
  }

  if (!pDX->m_bSaveAndValidate) {
    WriteValue("transparency", std::to_string(g_nTransparency));
  } else if (const auto n = ReadNumber(pView, "transparency"); n && *n >= 0 && *n <= 100) {
    SetTransparency(static_cast<int>(*n));
  }

  if (!pDX->m_bSaveAndValidate) {
    WriteValue("speaker_volume", std::to_string(g_nSpeakerVolume));
    WriteValue("microphone_volume", std::to_string(g_nMicVolume));
  } else {
    if (const auto n = ReadNumber(pView, "speaker_volume"); n && *n != g_nSpeakerVolume && *n <= 65535) {
      g_nSpeakerVolume = static_cast<int>(*n);
      DialerTrace("Recieved speaker_volume of %ld\r\n", *n);
      // the slider's state is the page's own now: a page given back and restored shows it
      SetDialerState(DIALER_STATE_SPEAKER_VOLUME, std::to_string(g_nSpeakerVolume));
      if (m_pVoiceEngine) {
        if (const int r = m_pVoiceEngine->GIPSVE_SetSpeakerVolume(g_nSpeakerVolume / 256); r != 0)
          DialerTrace("GIPSVE_SetSpeakerVolume() returns %d, error %d\r\n", r, m_pVoiceEngine->GIPSVE_GetLastError());
      }
    }
    if (const auto n = ReadNumber(pView, "microphone_volume"); n && *n != g_nMicVolume && *n <= 65535) {
      g_nMicVolume = static_cast<int>(*n);
      DialerTrace("Recieved microphone_volume of %ld\r\n", *n);
      SetDialerState(DIALER_STATE_MICROPHONE_VOLUME, std::to_string(g_nMicVolume));
      if (m_pVoiceEngine) {
        if (const int r = m_pVoiceEngine->GIPSVE_SetMicVolume(g_nMicVolume / 256); r != 0)
          DialerTrace("GIPSVE_SetMicVolume() returns %d, error %d\r\n", r, m_pVoiceEngine->GIPSVE_GetLastError());
      }
    }
  }

  // the status lines keep their line ends: the page only shows them
  if (!pDX->m_bSaveAndValidate) ExchangeText(pDX, "status", m_strStatusText);
}

bool CHtmlDlg::IsParkedCallOnLine() const
{
  return m_nCallState != 4 && m_SavedCall.m_nSessionId != 0 && m_nSavedCallState == 4;
}

void CHtmlDlg::GetCallParty(std::string& strName, std::string& strNumber) const
{
  strName.clear();
  strNumber.clear();
  if (m_nCurrentSessionId == 0) return;
  // a second call that rings is named by its ring dialog, beside nobody else's time
  const bool bParked = IsParkedCallOnLine();
  const CCallDataEntry* pRecord = bParked ? m_SavedCall.m_pRecord.get() : m_pCallRecord.get();
  if (pRecord && pRecord->m_bOutgoing) {
    // the number as it was called (a transfer or voice mail calls another than the one typed)
    strNumber = UserPartOfUri(pRecord->m_strNumber);
    return;
  }
  strName = bParked ? m_SavedCall.m_strCallerName : m_strCallerName;
  strNumber = pRecord ? pRecord->m_strNumber : bParked ? std::string() : m_strCallerNumber;
}

void CHtmlDlg::ShowCallEnded()
{
  if (m_nCurrentSessionId == 0 && m_nCallType != m_nChosenCallType) {
    DialerTrace("Call type back to %d\r\n", m_nChosenCallType);
    m_nCallType = m_nChosenCallType;
  }
  UpdateData(FALSE);
}

void CHtmlDlg::ShowAccountBalance()
{
  m_strAccountBalance = g_strBalance;
  UpdateData(FALSE);
}
