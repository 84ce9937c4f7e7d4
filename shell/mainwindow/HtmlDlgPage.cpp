// The bridge to the main page: the event map, the page states, the keyboard filter, the dial
// field and its keys, member calls, the call type, the country-code picker's hand-over, debug
// texts and the page-wide mouse handlers.
#include <strings.h>

#include <utility>

#include "account/AccountBalance.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowText.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"
#include "shell/ui/HtmlMouseDown.h"

// Last value sent for each state below kRememberedStates, indexed by state number;
// RestorePageStates replays entries 1 to 9 once the page has loaded.
std::array<std::string, 11> g_astrDialerStateValues;

namespace {

// The index is the state number, so the order must follow the DIALER_STATE_ numbers; each name is
// what the page's setDialerState script receives.
constexpr const char* kStateNames[DIALER_STATE_COUNT] = {"none",
                                                         "dialer",
                                                         "microphone_state",
                                                         "speaker_state",
                                                         "microphone_volume",
                                                         "speaker_volume",
                                                         "call_type",
                                                         "call",
                                                         "call_direction",
                                                         "style",
                                                         "mouse_down",
                                                         "mouse_up",
                                                         "features",
                                                         "member_call",
                                                         "expand",
                                                         "callerid",
                                                         "status",
                                                         "digit_insert",
                                                         "digit_delete",
                                                         "digit_scroll"};

// States 0 to 9 are remembered and sent only when they change; from index 10 ("mouse_down" onward)
// every call reaches the page, so repeated key presses and digit edits are never dropped.
constexpr int kRememberedStates = 10;

// Top-row digit keys 0x30 to 0x39 and numeric-pad keys 0x60 to 0x69 name the same element, e.g.
// 0x65 gives "keypad_5"; any other key gives nullptr.
const char* KeypadElement(WPARAM nKey)
{
  static const char* const digits[] = {"keypad_0", "keypad_1", "keypad_2", "keypad_3", "keypad_4",
                                       "keypad_5", "keypad_6", "keypad_7", "keypad_8", "keypad_9"};
  if (nKey >= 0x30 && nKey <= 0x39) return digits[nKey - 0x30];
  if (nKey >= 0x60 && nKey <= 0x69) return digits[nKey - 0x60];
  return nullptr;
}

}  // namespace

// An out-of-range state gives an empty name rather than reading past kStateNames.
const char* DialerStateName(int nState)
{
  return nState >= 0 && nState < DIALER_STATE_COUNT ? kStateNames[nState] : "";
}

// Binds page element ids to handlers. The hash key reacts to mousedown and mouseup instead of a
// click, "call_log" and "call_history" share one handler, and the three tag-wide entries apply to
// every element of the page.
BEGIN_DHTML_EVENT_MAP(CHtmlDlg)
DHTML_EVENT_ONCLICK("RegionButtonCancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("RegionButtonReloadRegions", OnButtonReloadRegions)
DHTML_EVENT_ONCLICK("RegionButtonReloadPage", OnButtoneReloadPage)
DHTML_EVENT_ONCLICK("RegionButtonFitTab", OnButtonFitTab)
DHTML_EVENT_ONCLICK("RegionButtonRestore", OnButtonRestoreRegion)
DHTML_EVENT_ONCLICK("RegionButtonFitTab1", OnButtonFitTab1)
DHTML_EVENT_ONCLICK("RegionButtonFitTab2", OnButtonFitTab2)
DHTML_EVENT_ONCLICK("RegionButtonFitTab3", OnButtonFitTab3)
DHTML_EVENT_ONCLICK("RegionButtonFitTab4", OnButtonFitTab4)
DHTML_EVENT_ONCLICK("RegionButtonFitTab5", OnButtonFitTab5)
DHTML_EVENT_ONCLICK("RegionButtonOK", OnButtonOK)
DHTML_EVENT_ONCLICK("RegionButtonClose", OnButtonClose)
DHTML_EVENT_ONCLICK("keypad_1", OnButtonKeypad1)
DHTML_EVENT_ONCLICK("keypad_2", OnButtonKeypad2)
DHTML_EVENT_ONCLICK("keypad_3", OnButtonKeypad3)
DHTML_EVENT_ONCLICK("keypad_4", OnButtonKeypad4)
DHTML_EVENT_ONCLICK("keypad_5", OnButtonKeypad5)
DHTML_EVENT_ONCLICK("keypad_6", OnButtonKeypad6)
DHTML_EVENT_ONCLICK("keypad_7", OnButtonKeypad7)
DHTML_EVENT_ONCLICK("keypad_8", OnButtonKeypad8)
DHTML_EVENT_ONCLICK("keypad_9", OnButtonKeypad9)
DHTML_EVENT_ONCLICK("keypad_0", OnButtonKeypad0)
DHTML_EVENT_ONCLICK("keypad_star", OnButtonKeypadStar)
DHTML_EVENT("mousedown", "keypad_hash", OnButtonKeypadHashDown)
DHTML_EVENT("mouseup", "keypad_hash", OnButtonKeypadHashUp)
DHTML_EVENT_ONCLICK("keypad_flash", OnButtonKeypadFlash)
DHTML_EVENT_ONCLICK("connect", OnButtonConnect)
DHTML_EVENT_ONCLICK("disconnect", OnButtonDisconnect)
DHTML_EVENT_ONCLICK("erase_pin", OnButtonErasePIN)
DHTML_EVENT_ONCLICK("change_account", OnButtonChangeAccount)
DHTML_EVENT_ONCLICK("call_log", OnButtonCallLog)
DHTML_EVENT_ONCLICK("account_balance", OnButtonAccountBalance)
DHTML_EVENT_ONCLICK("purchase_account", OnButtonPurchaseAccount)
DHTML_EVENT_ONCLICK("member_area", OnButtonMemberArea)
DHTML_EVENT_ONCLICK("popup_menu", OnButtonPopupMenu)
DHTML_EVENT_ONCLICK("view", OnButtonView)
DHTML_EVENT_ONCLICK("help", OnButtonHelp)
DHTML_EVENT_ONCLICK("gui_minimize", OnButtonMinimize)
DHTML_EVENT_ONCLICK("gui_maximize", OnButtonMaximize)
DHTML_EVENT_ONCLICK("gui_systray", OnButtonMinimizeToTray)
DHTML_EVENT_ONCLICK("exit", OnButtonExit)
DHTML_EVENT_ONCLICK("dial", OnButtonDialElement)
DHTML_EVENT_ONCLICK("hangup", OnButtonHangupElement)
DHTML_EVENT_ONCLICK("dial_hangup", OnButtonDialHangupElement)
DHTML_EVENT_ONCLICK("delete", OnButtonDeleteToDial)
DHTML_EVENT_ONCLICK("clear", OnButtonClearToDial)
DHTML_EVENT_ONCLICK("expand", OnButtonExpand)
DHTML_EVENT_ONCLICK("mute_speaker", OnButtonMuteSpeaker)
DHTML_EVENT_ONCLICK("mute_microphone", OnButtonMuteMicrophone)
DHTML_EVENT_ONCLICK("mute_all", OnButtonMuteAll)
DHTML_EVENT_ONCLICK("unmute_speaker", OnButtonUnMuteSpeaker)
DHTML_EVENT_ONCLICK("unmute_microphone", OnButtonUnMuteMicrophone)
DHTML_EVENT_ONCLICK("unmute_all", OnButtonUnMuteAll)
DHTML_EVENT_ONCLICK("microphone_state", OnButtonMicrophoneState)
DHTML_EVENT_ONCLICK("speaker_state", OnButtonSpeakerState)
DHTML_EVENT_ONCLICK("last_dialed", OnButtonLastDialed)
DHTML_EVENT_ONCLICK("country_code_popup", OnButtonCountryCodes)
DHTML_EVENT_ONCLICK("tools", OnButtonTools)
DHTML_EVENT_ONCLICK("audio_wizard", OnButtonAudioWizard)
DHTML_EVENT_ONCLICK("connect_wizard", OnButtonConnectWizard)
DHTML_EVENT_ONCLICK("address_book", OnButtonAddressBook)
DHTML_EVENT_ONCLICK("add_address_book", OnButtonAddAddressBook)
DHTML_EVENT_ONCLICK("call_history", OnButtonCallLog)
DHTML_EVENT_ONCLICK("clear_history", OnButtonCLearHistory)
DHTML_EVENT_ONCLICK("view_ip", OnButtonViewIP)
DHTML_EVENT_ONCLICK("view_phone", OnButtonViewPhone)
DHTML_EVENT_ONCLICK("preferences", OnButtonPreferences)
DHTML_EVENT_ONCLICK("help_topics", OnButtonHelpTopics)
DHTML_EVENT_ONCLICK("faq", OnButtonFAQ)
DHTML_EVENT_ONCLICK("rates", OnButtonRates)
DHTML_EVENT_ONCLICK("about", OnButtonAbout)
DHTML_EVENT_ONCLICK("refresh", OnButtonRefresh)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_ONCLICK("call_type", OnButtonCallType)
DHTML_EVENT("keydown", "todial", OnKeyDownToDial)
DHTML_EVENT("keypress", "todial", OnKeyPressToDial)
DHTML_EVENT("change", "todial", OnChangeToDial)
DHTML_EVENT_ONCLICK("member_call", OnButtonMemberCall)
DHTML_EVENT_ONCLICK("hold", OnButtonHoldElement)
DHTML_EVENT_ONCLICK("3waycall", OnButton3WayCallElement)
DHTML_EVENT_ONCLICK("transfer", OnButtonTransferElement)
DHTML_EVENT_ONCLICK("forward", OnButtonForwardElement)
DHTML_EVENT_ONCLICK("dnd", OnButtonDNDElement)
DHTML_EVENT_ONCLICK("voicemail", OnButtonVoiceMailElement)
DHTML_EVENT_ONCLICK("instant_messaging", OnButtonInstantMessaging)
DHTML_EVENT_ONCLICK("connect_im", OnButtonConnectIM)
DHTML_EVENT_TAG_ALL("selectstart", OnHtmlSelectStart)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
DHTML_EVENT_TAG_ALL("contextmenu", OnHtmlContextMenu)
END_DHTML_EVENT_MAP()

bool CHtmlDlg::SetDialerState(int nState, const std::string& strValue)
{
  if (nState < 0 || nState >= DIALER_STATE_COUNT) return false;
  const char* pszName = kStateNames[nState];
  // The icon and the balance query run before the document check, so they happen even while the
  // page loads. "active" sets one icon and any other value the other; the balance is asked for
  // only when the balance flag is set and paid services are on.
  if (nState == DIALER_STATE_DIALER) {
    m_strDialerStateValue = g_astrDialerStateValues[DIALER_STATE_DIALER];
    if (strValue == "active") {
      SetDialerIcon(129);
      if (g_nAccountBalanceFlag != 0 && g_bPaidServices) {
        if (QueryBalance()) {
          m_strAccountBalance = g_strBalance;
          AddStatusLine(FormatWin(g_strStatusBalance.c_str(), g_strBalance));
        }
      }
    } else {
      SetDialerIcon(128);
    }
  }
  // Before the page is complete nothing reaches the script. Remembered states are stored for
  // RestorePageStates, a status is kept apart in m_strStatusBeforePage, any other state is
  // dropped, and false is returned.
  if (!m_bDocumentComplete) {
    DialerTrace("Too early: HTML JS Dialer State change %s to %s\r\n", pszName, strValue);
    // the engines start while the page loads: the page gets the remembered states once it is there
    if (nState < kRememberedStates) {
      g_astrDialerStateValues[nState] = strValue;
      if (nState == DIALER_STATE_DIALER) m_strDialerStateValue = strValue;
    } else if (nState == DIALER_STATE_STATUS) {
      m_strStatusBeforePage = strValue;
    }
    return false;
  }
  if (nState < kRememberedStates) {
    // The comparison ignores case, so "Muted" after "muted" returns true without calling the
    // script.
    if (strcasecmp(g_astrDialerStateValues[nState].c_str(), strValue.c_str()) == 0) return true;
    // remembered before the call, so that a failed call is not repeated for the same value
    g_astrDialerStateValues[nState] = strValue;
    if (nState == DIALER_STATE_DIALER) m_strDialerStateValue = strValue;
  }
  // Returns the script call's result; for states from 10 up this call is all that is done.
  const bool bOk = m_page.CallScript("setDialerState", pszName, strValue);
  if (bOk)
    DialerTrace("HTML JS Dialer State changed %s to %s\r\n", pszName, strValue);
  else
    DialerTrace("Failed to set HTML JS Dialer State, %s to %s\r\n", pszName, strValue);
  return bOk;
}

void CHtmlDlg::RestorePageStates()
{
  // Copies and then clears the remembered values, because SetDialerState would otherwise see each
  // value as unchanged and skip it.
  std::array<std::string, 11> values = g_astrDialerStateValues;
  for (std::string& s : g_astrDialerStateValues) s.clear();
  // State 0 and empty values are not sent.
  for (int nState = 1; nState < kRememberedStates; ++nState)
    if (!values[nState].empty()) SetDialerState(nState, values[nState]);
  // a status told to a page is not remembered (its status lines show it); one told before the page was there is
  if (!m_strStatusBeforePage.empty()) SetDialerState(DIALER_STATE_STATUS, std::exchange(m_strStatusBeforePage, {}));
  // "compact" only when m_strBackground is exactly that resource address, case included.
  SetDialerState(DIALER_STATE_FEATURES, m_strBackground == "res://GUI/#502" ? "compact" : "none");
  SetDialerState(DIALER_STATE_EXPAND, "no");
  // Three values: "none" without paid services, otherwise "yes" or "no" from m_bMemberCall.
  SetDialerState(DIALER_STATE_MEMBER_CALL, !g_bPaidServices ? "none" : m_bMemberCall ? "yes" : "no");
  // The caller id and the feature buttons are shown only for an account that is both valid and
  // active.
  if (m_bAccountValid && m_bAccountActive) {
    SetDialerState(DIALER_STATE_CALLERID, g_strCallerId);
    if (g_bCallTransfer) m_page.CallScript("enableFeature", "CallTransfer");
    if (g_bVoiceMail) m_page.CallScript("enableFeature", "VoiceMail");
    if (g_bCallHold) m_page.CallScript("enableFeature", "CallHold");
  }
  UpdateData(FALSE);
}

// Returning TRUE swallows the message before the page sees it; anything not matched goes on to the
// base class.
BOOL CHtmlDlg::PreTranslateMessage(MSG* pMsg)
{
  if (!pMsg) return FALSE;
  if (m_bShuttingDown)
    DialerTrace("PreTranslateMessage() message = 0x%x, wParam = 0x%x\r\n", pMsg->message,
                static_cast<unsigned>(pMsg->wParam));
  const WPARAM nKey = pMsg->wParam;
  switch (pMsg->message) {
    case WM_KEYDOWN:
      // Enter dials on key down, and its key up is swallowed too, so the page gets neither half.
      if (nKey == static_cast<WPARAM>(VK_RETURN)) {
        OnButtonDial();
        return TRUE;
      }
      // Shift is tracked here because the hash and star keys are read as Shift with 3 or 8, on the
      // top row or the numeric pad (0x63, 0x68).
      if (nKey == static_cast<WPARAM>(VK_SHIFT)) {
        m_bShiftDown = true;
        return TRUE;
      }
      // These Shift tests come before KeypadElement, so Shift+3 gives the hash and not "keypad_3".
      // The hash handler is called with no element, which skips its mouse-button check.
      if (m_bShiftDown && (nKey == '3' || nKey == 0x63)) {
        SetDialerState(DIALER_STATE_MOUSE_DOWN, "keypad_hash");
        OnButtonKeypadHashDown(nullptr);
        return TRUE;
      }
      // Shift+8 only shows the star key pressed; no tone is sent from here.
      if (m_bShiftDown && (nKey == '8' || nKey == 0x68)) {
        SetDialerState(DIALER_STATE_MOUSE_DOWN, "keypad_star");
        return TRUE;
      }
      // A digit key only sets the pressed look of its keypad element.
      if (const char* pszElement = KeypadElement(nKey)) {
        SetDialerState(DIALER_STATE_MOUSE_DOWN, pszElement);
        return TRUE;
      }
      if (nKey == 0x2A) {
        SetDialerState(DIALER_STATE_MOUSE_DOWN, "keypad_star");
        return TRUE;
      }
      if (nKey == 0x23 && m_bShiftDown) {
        SetDialerState(DIALER_STATE_MOUSE_DOWN, "keypad_hash");
        return TRUE;
      }
      if (nKey == static_cast<WPARAM>(VK_SCROLL)) return TRUE;
      break;
    case WM_KEYUP:
      if (nKey == static_cast<WPARAM>(VK_RETURN)) return TRUE;
      if (nKey == static_cast<WPARAM>(VK_SHIFT)) {
        m_bShiftDown = false;
        return TRUE;
      }
      if (m_bShiftDown && (nKey == '3' || nKey == 0x63)) {
        SetDialerState(DIALER_STATE_MOUSE_UP, "keypad_hash");
        OnButtonKeypadHashUp(nullptr);
        return TRUE;
      }
      if (m_bShiftDown && (nKey == '8' || nKey == 0x68)) {
        SetDialerState(DIALER_STATE_MOUSE_UP, "keypad_star");
        return TRUE;
      }
      if (const char* pszElement = KeypadElement(nKey)) {
        SetDialerState(DIALER_STATE_MOUSE_UP, pszElement);
        return TRUE;
      }
      if (nKey == 0x2A) {
        SetDialerState(DIALER_STATE_MOUSE_UP, "keypad_star");
        return TRUE;
      }
      if (nKey == 0x23 && m_bShiftDown) {
        SetDialerState(DIALER_STATE_MOUSE_UP, "keypad_hash");
        return TRUE;
      }
      // F1 opens the help page on key up.
      if (nKey == static_cast<WPARAM>(VK_F1)) {
        OnButtonHelp();
        return TRUE;
      }
      break;
    // Scroll messages, the middle button and the wheel are swallowed for the whole dialog.
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_MBUTTONDOWN:
    case WM_MOUSEWHEEL:
      return TRUE;
    default:
      break;
  }
  return CRegionDHtmlDialog::PreTranslateMessage(pMsg);
}

// Decides m_bDialKeyAllowed, which OnKeyPressToDial reads for the same key; the length is that of
// the field's value before this key. Type 0 allows digit keys up to length 34 (so at most 35
// characters), type 1 digits or the period key 0xBE up to 14 (at most 15), and type 2 any key up
// to 254.
HRESULT CHtmlDlg::OnKeyDownToDial(IHTMLElement* pElement)
{
  std::string strText;
  const bool bText = pElement && SUCCEEDED(pElement->getAttribute("value", &strText));
  DialerTrace("OnKeyDownToDial \r\n");
  IHTMLEventObj* pEvent = nullptr;
  long nKey = 0;
  // Without the field text or the key event the previous decision stays in force, as it also does
  // for an unknown call type.
  if (!bText || FAILED(GetEvent(&pEvent)) || !pEvent || FAILED(pEvent->get_keyCode(&nKey))) return S_OK;
  DialerTrace("OnKeyDownToDial lKey = 0x%x\r\n", static_cast<unsigned>(nKey));
  const size_t nLength = Utf8Length(strText);
  const bool bDigit = nKey >= 0x30 && nKey <= 0x39;
  switch (m_nCallType) {
    case 0:
      m_bDialKeyAllowed = bDigit && nLength <= 34;
      break;
    case 1:
      m_bDialKeyAllowed = (bDigit || nKey == 0xBE) && nLength <= 14;
      break;
    case 2:
      m_bDialKeyAllowed = nLength <= 254;
      break;
    default:
      break;
  }
  return S_OK;
}

HRESULT CHtmlDlg::OnKeyPressToDial(IHTMLElement*)
{
  DialerTrace("OnKeyPressToDial \r\n");
  // A refused key beeps and returns S_FALSE.
  if (!m_bDialKeyAllowed) {
    platform::ui::Platform().Beep();
    return S_FALSE;
  }
  return S_OK;
}

HRESULT CHtmlDlg::OnChangeToDial(IHTMLElement*)
{
  DialerTrace("OnChangeToDial \r\n");
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonDeleteToDial(IHTMLElement*)
{
  // The page itself removes the digit on digit_delete; the call state is then recomputed from the
  // shortened dial string.
  SetDialerState(DIALER_STATE_DIGIT_DELETE, "");
  DialerTrace("OnButtonDeleteToDial \r\n");
  if (CanEditDialString()) SetDialerState(DIALER_STATE_CALL, HasCallOrDialString() ? "dialing" : "none");
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonClearToDial(IHTMLElement*)
{
  // Clears the member and pushes it to the page with UpdateData(FALSE) before the call state is
  // recomputed from it.
  m_strToDial.clear();
  UpdateData(FALSE);
  DialerTrace("OnButtonClearToDial \r\n");
  if (CanEditDialString()) SetDialerState(DIALER_STATE_CALL, HasCallOrDialString() ? "dialing" : "none");
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonRefresh(IHTMLElement*)
{
  DialerTrace("OnButtonRefresh \r\n");
  UpdateData(TRUE);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonDebugMessage(IHTMLElement*)
{
  DialerTrace("OnButtonDebugMessage \r\n");
  // m_bDebugMessage is set only for the span of this UpdateData(TRUE) call.
  m_bDebugMessage = true;
  UpdateData(TRUE);
  m_bDebugMessage = false;
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonCallType(IHTMLElement* pElement)
{
  // Reads the page into the members first, so the dial string and type are current.
  UpdateData(TRUE);
  // The element shows the current type by its name; a click moves on to the next type.
  std::string strValue;
  int nType = m_nCallType;
  if (pElement && SUCCEEDED(pElement->getAttribute("value", &strValue))) {
    const int nShown = CallTypeFromName(strValue);
    // Cycles 0, 1, 2 and back, e.g. a shown type 2 gives (2+1)%3 = 0; an unknown name keeps the
    // current type and nothing changes.
    if (nShown >= 0) nType = (nShown + 1) % 3;
  }
  // The chosen type is recorded even when it equals the current one.
  m_nChosenCallType = nType;
  if (nType != m_nCallType) {
    // A new type clears the dial string, since each type allows different keys and lengths.
    m_strToDial.clear();
    m_nCallType = nType;
    UpdateData(FALSE);
    if (CanEditDialString()) SetDialerState(DIALER_STATE_CALL, HasCallOrDialString() ? "dialing" : "none");
  }
  DialerTrace("OnButtonCallType %d\r\n", m_nCallType);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonKeypadHashDown(IHTMLElement* pElement)
{
  if (pElement) {
    IHTMLEventObj* pEvent = nullptr;
    long nButton = 0;
    // From the page only button value 1 counts; keyboard calls pass no element and skip the check.
    if (FAILED(GetEvent(&pEvent)) || !pEvent || FAILED(pEvent->get_button(&nButton)) || nButton != 1) return S_OK;
  }
  if (CanEditDialString())
    SetDialerState(DIALER_STATE_DIGIT_INSERT, m_nCallType == 0 ? "#" : m_nCallType == 1 ? "." : "");
  SendDTMF(11);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonKeypadHashUp(IHTMLElement*)
{
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonMemberCall(IHTMLElement*)
{
  // Without paid services the toggle leaves m_bMemberCall alone and the page shows "none".
  if (g_bPaidServices) {
    m_bMemberCall = !m_bMemberCall;
    SetDialerState(DIALER_STATE_MEMBER_CALL, m_bMemberCall ? "yes" : "no");
  } else {
    SetDialerState(DIALER_STATE_MEMBER_CALL, "none");
  }
  return S_OK;
}

void CHtmlDlg::OnMemberCallOn()
{
  if (g_bPaidServices) {
    m_bMemberCall = true;
    SetDialerState(DIALER_STATE_MEMBER_CALL, "yes");
  } else {
    SetDialerState(DIALER_STATE_MEMBER_CALL, "none");
  }
}

void CHtmlDlg::OnMemberCallOff()
{
  if (g_bPaidServices) {
    m_bMemberCall = false;
    SetDialerState(DIALER_STATE_MEMBER_CALL, "no");
  } else {
    SetDialerState(DIALER_STATE_MEMBER_CALL, "none");
  }
}

HRESULT CHtmlDlg::OnButtonLastDialed(IHTMLElement*)
{
  // Toggles the country-code picker; it is hidden only when its panel window exists, but the flag
  // is cleared either way.
  if (m_bCountryCodesShown) {
    m_bCountryCodesShown = false;
    if (m_pCountryCodes && m_pCountryCodes->HasPanelWindow()) m_pCountryCodes->HidePanel();
  } else {
    m_bCountryCodesShown = true;
    if (m_pCountryCodes) m_pCountryCodes->ShowPanel();
  }
  return S_OK;
}

void CHtmlDlg::SetToDial(const std::string& strCode)
{
  // The picker hands its code back here: the dial string is replaced, not appended to, and the
  // picker counts as closed.
  m_bCountryCodesShown = false;
  m_strToDial = strCode;
  DialerTrace("m_strToDial %s\r\n", m_strToDial);
  UpdateData(FALSE);
}

void CHtmlDlg::CountryCodesClosed()
{
  m_bCountryCodesShown = false;
}

namespace {

bool IsSliderId(const std::string& strId)
{
  // Case-insensitive, so "Speaker_Slider" matches too.
  return strcasecmp(strId.c_str(), "microphone_slider") == 0 || strcasecmp(strId.c_str(), "speaker_slider") == 0;
}

}  // namespace

HRESULT CHtmlDlg::OnHtmlSelectStart(IHTMLElement* pElement)
{
  std::string strTag;
  if (pElement && SUCCEEDED(pElement->get_tagName(&strTag))) DialerTrace("OnHtmlSelectStart <%s>\r\n", strTag);
  bool bTextEdit = false;
  // In a text field, selection goes ahead as usual.
  if (pElement && SUCCEEDED(pElement->get_isTextEdit(&bTextEdit)) && bTextEdit) {
    DialerTrace("OnHtmlSelectStart TextEdit\r\n");
    return S_OK;
  }
  // a drag that starts on a slider moves its knob, never the window
  std::string strId;
  if (pElement && SUCCEEDED(pElement->get_id(&strId)) && IsSliderId(strId)) return S_FALSE;
  DialerTrace("OnHtmlSelectStart SendMessage()\r\n");
  // WM_NCLBUTTONDOWN with HTCAPTION makes Windows treat the press as one on the caption, so the
  // drag moves the window; S_FALSE stops the selection.
  SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0);
  return S_FALSE;
}

HRESULT CHtmlDlg::OnHtmlContextMenu(IHTMLElement* pElement)
{
  std::string strTag;
  if (pElement && SUCCEEDED(pElement->get_tagName(&strTag))) DialerTrace("OnHtmlContextMenu <%s>\r\n", strTag);
  bool bTextEdit = false;
  // The context menu is allowed only in text fields.
  return pElement && SUCCEEDED(pElement->get_isTextEdit(&bTextEdit)) && bTextEdit ? S_OK : S_FALSE;
}

HRESULT CHtmlDlg::OnHtmlMouseDown(IHTMLElement* pElement)
{
  const CHtmlMouseDown press(pElement);
  const std::string& strId = press.GetId();
  // Any press away from last_dialed first closes an open country-code picker.
  if (m_bCountryCodesShown && strcasecmp(strId.c_str(), "last_dialed") != 0) {
    if (m_pCountryCodes && m_pCountryCodes->HasPanelWindow()) m_pCountryCodes->HidePanel();
    m_bCountryCodesShown = false;
  }
  if (press.IsForElement()) return S_OK;
  // Presses on the slider ids or "clear" (in any case) do not start a window move.
  if (IsSliderId(strId) || strcasecmp(strId.c_str(), "clear") == 0) {
    DialerTrace("Found ID=%s\r\n", strId);
    return S_OK;
  }
  // A press anywhere else starts a window move.
  return CHtmlMouseDown::StartWindowMove(*this);
}

// The region number is the view style plus an offset: 3 here and for tab 2, 2 for tab 1, and 4 to
// 6 for tabs 3 to 5.
HRESULT CHtmlDlg::OnButtonFitTab(IHTMLElement*)
{
  ApplyRegion(m_nViewStyle + 3, true);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonRestoreRegion(IHTMLElement*)
{
  RemoveRegion();
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonFitTab1(IHTMLElement*)
{
  ApplyRegion(m_nViewStyle + 2, true);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonFitTab2(IHTMLElement*)
{
  ApplyRegion(m_nViewStyle + 3, true);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonFitTab3(IHTMLElement*)
{
  ApplyRegion(m_nViewStyle + 4, true);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonFitTab4(IHTMLElement*)
{
  ApplyRegion(m_nViewStyle + 5, true);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonFitTab5(IHTMLElement*)
{
  ApplyRegion(m_nViewStyle + 6, true);
  return S_OK;
}
