/*
 * Backs the preferences dialog. The constructor loads the country list from a compiled-in
 * resource. OnInitDialog copies the g_ settings into members through ReadData, DoDataExchange
 * binds them to page controls, and OnButtonOK pulls the page back into the members and sets m_bOK.
 * SaveData writes the members back to the globals and passes the camera name to the video engine.
 * Once the page loads, RebuildDevices replaces the speaker and microphone selects with the host's
 * devices, marking the stored choice.
 */
#include "account/Preferences.h"

#include <strings.h>

#include <cstdio>
#include <functional>

#include "platform/ui/HtmlView.h"
#include "platform/ui/Resources.h"
#include "shell/settings/DataFileLines.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"
#include "sipengine/VideoEngineWrapper.h"

namespace {

// Names longer than this many characters are cut and given "..." for display.
constexpr size_t kShownDeviceChars = 35;
constexpr const char* kCountryListResource = "res:/data/country_list.db";

const char* YesNo(bool b)
{
  return b ? "TRUE" : "FALSE";
}

// Number of characters (code points) of UTF-8 text, and its first n characters.
size_t CharCount(const std::string& s)
{
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts
  // once.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string FirstChars(const std::string& s, size_t nChars)
{
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cuts at the lead byte of character nChars+1, so a multibyte character is never split.
      // Shorter text comes back whole.
      if (n == nChars) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}

// The list file opened for reading: a file path, or a compiled-in resource.
std::FILE* OpenCountryList(const std::string& strFile, std::string& strResource)
{
  // After "res:" comes a resource name. The data is moved into strResource because the memory
  // stream reads that buffer, so the caller must keep it alive until fclose.
  if (strFile.rfind("res:", 0) == 0) {
    auto data = platform::ui::LoadResource(strFile.substr(4));
    if (!data || data->empty()) return nullptr;
    strResource = std::move(*data);
    return fmemopen(strResource.data(), strResource.size(), "rb");
  }
  // The "e" mode flag asks glibc to open the file close-on-exec.
  return std::fopen(strFile.c_str(), "rbe");
}

}  // namespace

bool CDeviceData::IsDefault() const
{
  // Returns true only when each byte of m_guid is zero, which is how RebuildDevices leaves devices
  // the host reports as default.
  for (uint8_t b : m_guid)
    if (b != 0) return false;
  return true;
}

BEGIN_DHTML_EVENT_MAP(CPreferences)
DHTML_EVENT_ONCLICK("exit", OnButtonClose)
DHTML_EVENT_ONCLICK("ok", OnButtonOK)
DHTML_EVENT_ONCLICK("cancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("advanced", OnButtonAdvanced)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CPreferences::CPreferences(CWnd* pParent, CPreferencesHost* pHost)
    : CDHtmlDlgRgn(IDD, IDR_HTML, pParent), m_advanced(nullptr), m_pHost(pHost)
{
  // The list is read at construction, so it exists before the dialog window is made.
  m_strCountryFile = kCountryListResource;
  ReadDataFromFile();
}

void CPreferences::ReadDataFromFile()
{
  DialerTrace("CPreference::ReadDataFromFile\r\n");
  // The list is cleared first, so a missing file leaves it empty rather than stale.
  m_lstCountries.clear();
  std::string strResource;
  std::FILE* pFile = OpenCountryList(m_strCountryFile, strResource);
  if (!pFile) return;
  std::string strLine;
  while (ReadLine(pFile, strLine)) {
    // Blank lines are skipped.
    if (!strLine.empty()) m_lstCountries.push_back(strLine);
  }
  std::fclose(pFile);
}

void CPreferences::ReadData()
{
  m_strCountry = g_strCountryRegion;
  m_nDenyIncomingCall = static_cast<int>(g_bDenyIncomingCall);
  m_bAlwaysOnTop = static_cast<int>(g_bAlwaysOnTop);
  m_bRememberPassword = static_cast<int>(g_bRememberUserPassword);
  m_bClearCallLogNoPrompt = static_cast<int>(g_bClearCalllogNoPrompt);
  m_bStoreConfiguration = static_cast<int>(g_bStoreConfiguration);
  m_bAccountCallCheck = static_cast<int>(g_bAccountCallCheck);
  m_bActivateOnCall = static_cast<int>(g_bActivateDialerIncomingCall);
  m_bTrayIcon = static_cast<int>(g_bTrayIcon);
  m_strSpeaker = g_strSpeaker;
  m_strCamera = g_strCamera;
  m_strMicrophone = g_strMicrophone;
  // The advanced page loads its own settings along with these.
  m_advanced.ReadData();
}

void CPreferences::SaveData()
{
  g_strCountryRegion = m_strCountry;
  g_bDenyIncomingCall = static_cast<uint32_t>(m_nDenyIncomingCall);
  g_bAlwaysOnTop = static_cast<uint32_t>(m_bAlwaysOnTop);
  g_bRememberUserPassword = static_cast<uint32_t>(m_bRememberPassword);
  g_bClearCalllogNoPrompt = static_cast<uint32_t>(m_bClearCallLogNoPrompt);
  g_bStoreConfiguration = static_cast<uint32_t>(m_bStoreConfiguration);
  g_bAccountCallCheck = static_cast<uint32_t>(m_bAccountCallCheck);
  g_bActivateDialerIncomingCall = static_cast<uint32_t>(m_bActivateOnCall);
  g_bTrayIcon = static_cast<uint32_t>(m_bTrayIcon);
  g_strSpeaker = m_strSpeaker;
  g_strCamera = m_strCamera;
  g_strMicrophone = m_strMicrophone;
  // The camera change reaches the engine at once only when one is attached.
  if (m_pVideoEngine) m_pVideoEngine->SetCaptureDeviceName(m_strCamera.c_str());
}

BOOL CPreferences::OnInitDialog()
{
  DialerTrace("CPreferences::OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  m_strPlacementName = "Preferences";
  // Reset on every open, so a run that ends by cancel or close leaves it false.
  m_bOK = false;
  // ReadData runs before the base OnInitDialog, so the members hold the settings before any
  // exchange.
  ReadData();
  CDHtmlDlgRgn::OnInitDialog();
  return TRUE;
}

void CPreferences::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDlgRgn::DoDataExchange(pDX);
  DialerTrace("CPreferences::DoDataExchange() SaveAndValidate=%s, m_bDebugMessage=%s\r\n",
              YesNo(pDX->m_bSaveAndValidate), YesNo(m_bDebugMessage));
  if (m_bDebugMessage) return;
  // Stores the index of whichever of the two radio buttons is checked.
  DDX_DHtml_Radio(pDX, {"incoming_call1", "incoming_call2"}, m_nDenyIncomingCall);
  DDX_DHtml_CheckBox(pDX, "always_on_top", m_bAlwaysOnTop);
  DDX_DHtml_CheckBox(pDX, "remember_pwd", m_bRememberPassword);
  DDX_DHtml_CheckBox(pDX, "prompt_call_history_clear", m_bClearCallLogNoPrompt);
  DDX_DHtml_CheckBox(pDX, "store_info", m_bStoreConfiguration);
  DDX_DHtml_CheckBox(pDX, "activate_on_call", m_bActivateOnCall);
  DDX_DHtml_SelectValue(pDX, "speakers", m_strSpeaker);
  DDX_DHtml_SelectValue(pDX, "microphones", m_strMicrophone);
}

void CPreferences::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  // The selects are rebuilt before UpdateData(FALSE), so the exchange finds the new options.
  RebuildDevices(false);
  RebuildDevices(true);
  UpdateData(FALSE);
}

std::string CPreferences::ShownDeviceName(const std::string& strName)
{
  // A 40-character name becomes its first 35 characters plus "...". Exactly 35 is kept whole.
  if (CharCount(strName) <= kShownDeviceChars) return strName;
  return FirstChars(strName, kShownDeviceChars) + "...";
}

std::string CPreferences::DeviceSelectHtml(const char* pszOpenTag,
                                           const std::vector<std::unique_ptr<CDeviceData>>& devices,
                                           std::string& strChosen)
{
  std::string strHtml = pszOpenTag;
  // An empty stored choice marks the first default device. Otherwise the first name equal to it,
  // ignoring case, is marked, and strChosen takes that device's exact spelling, so "usb mic"
  // becomes "USB Mic". With no match, strChosen stays as it was.
  const bool bNoChoice = strChosen.empty();
  bool bSelected = false;
  for (const auto& pDevice : devices) {
    const bool bThis = !bSelected && (bNoChoice ? pDevice->IsDefault()
                                                : strcasecmp(pDevice->m_strFullName.c_str(), strChosen.c_str()) == 0);
    if (bThis) {
      bSelected = true;
      strChosen = pDevice->m_strFullName;
    }
    // The option value is the full name and its text is the shortened one, so the exchange stores
    // full names.
    strHtml += "<OPTION value=\"" + platform::ui::HtmlEscape(pDevice->m_strFullName) + "\"" +
               (bThis ? " selected>" : ">") + platform::ui::HtmlEscape(pDevice->m_strName) + "</OPTION>";
  }
  return strHtml + "</select>";
}

void CPreferences::RebuildDevices(bool bCapture)
{
  auto& devices = bCapture ? m_lstMicrophones : m_lstSpeakers;
  devices.clear();
  std::vector<voice::SSoundDevice> found;
  // With no host or a failed listing, a warning shows, with different text for capture and
  // playback. The select is still rebuilt from whatever found holds.
  if (!m_pHost || !m_pHost->ListSoundDevices(bCapture, found)) {
    CMsgBox box(this);
    box.m_nIcon = CMsgBox::IconExclamation;
    box.m_strText = LoadStringRes(bCapture ? 139 : 138);
    box.m_strOKText = LoadStringRes(172);
    box.m_bShowOK = true;
    box.DoModal();
  }
  for (const auto& d : found) {
    auto pData = std::make_unique<CDeviceData>();
    pData->m_strFullName = d.strName;
    pData->m_strName = ShownDeviceName(d.strName);
    // Hash bytes repeat across the 16 bytes, low byte first. Byte 15 is forced to 1, so even a
    // zero hash leaves the id nonzero and IsDefault false.
    if (!d.bDefault) {
      // any id but zero: the server's name, hashed
      const size_t h = std::hash<std::string>()(d.strInternal.empty() ? d.strName : d.strInternal);
      for (size_t i = 0; i < pData->m_guid.size(); ++i) pData->m_guid[i] = static_cast<uint8_t>(h >> (8 * (i % 8)));
      pData->m_guid[15] = 1;
    }
    devices.push_back(std::move(pData));
  }
  if (bCapture) {
    SetElementOuterHtml(
        "microphones",
        DeviceSelectHtml("<select id=\"microphones\" name=\"microphones\" class=\"text\">", devices, m_strMicrophone));
  } else {
    SetElementOuterHtml("speakers", DeviceSelectHtml("<select id=\"speakers\" name=\"speakers\" class=\"text\">",
                                                     devices, m_strSpeaker));
  }
}

void CPreferences::Close(int nResult)
{
  // Every close path saves the placement before the dialog ends.
  SaveWindowPlacement("Preferences");
  EndDialog(nResult);
}

HRESULT CPreferences::OnButtonOK(IHTMLElement*)
{
  DialerTrace("CPreferences::OnButtonOK()\r\n");
  // Only OK pulls the page into the members. Cancel and close leave them as ReadData set them.
  UpdateData(TRUE);
  m_bOK = true;
  Close(IDOK);
  return S_OK;
}

HRESULT CPreferences::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CPreferences::OnButtonCancel()\r\n");
  Close(IDCANCEL);
  return S_OK;
}

HRESULT CPreferences::OnButtonClose(IHTMLElement*)
{
  DialerTrace("CPreferences::OnButtonClose()\r\n");
  Close(IDCANCEL);
  return S_OK;
}

HRESULT CPreferences::OnButtonAdvanced(IHTMLElement*)
{
  DialerTrace("CPreferences::OnButtonAdvanced()\r\n");
  // The advanced dialog runs modally on top, and its result is not checked here.
  m_advanced.DoModal();
  return S_OK;
}

HRESULT CPreferences::OnHtmlMouseDown(IHTMLElement* pElement)
{
  DialerTrace("CPreferences::OnHtmlMouseDown()\r\n");
  std::string strTag;
  if (pElement && SUCCEEDED(pElement->get_tagName(&strTag))) DialerTrace("OnHtmlMouseDown <%s>\r\n", strTag);
  // A press on a select stops here. Any other tag, or an empty one when get_tagName fails, goes to
  // the base handler.
  if (strcasecmp(strTag.c_str(), "SELECT") == 0) {
    DialerTrace("OnHtmlMouseDown SELECT\r\n");
    return S_OK;
  }
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
