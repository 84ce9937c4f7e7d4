/*
 * Runs the phone book window over a list model shared with other holders of the same file. This
 * window's edits go through OwnChange, and OnModelChanged skips its redraw while m_bOwnChange is
 * set; other holders' changes redraw the tree. The tree is HTML, with a group per first letter: a
 * heading, then rows whose ids carry the entry id, which PhoneBookRowId reads back on a click. The
 * form, bound by DoDataExchange, edits m_entry, and m_nOperationType (0 none, 1 add, 2 edit)
 * decides what OnSaveEntry does. Calls go to a transfer or three-way target when one is given,
 * otherwise to the main dialog.
 */
#include "contacts/PhoneBook.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "contacts/PhoneBookEntry.h"
#include "platform/registry/Utf16.h"
#include "platform/ui/BidiText.h"
#include "platform/ui/HtmlView.h"
#include "shell/settings/DataFileLines.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "shell/ui/MsgBox.h"

using platform::text::Utf16ToUtf8;
using platform::text::Utf8ToUtf16;
using platform::ui::BidiIsolate;
using platform::ui::HtmlEscape;

namespace {

// "Some contacts could not be read; the old file is kept."
constexpr int kDamagedFileText = 744;

// Closes the span and table that kTreeGroupOpen opened.
const char* const kTreeGroupEnd = "                </table>               </span>";
// Filled with the group key four times, then the escaped heading. The key forms the div id, the
// SetTree argument and both input ids, so it must suit an id. Percent signs are doubled because
// FormatWin reads the text as a format.
const char* const kTreeGroupHead =
    "              <div id=\"div_top_%s\" class=\"treetop\" nowrap=\"true\" onClick=\"SetTree('%s')\">                 "
    "<table width=\"100%%\" border=\"0\">                   <tr border=\"0\">                     <td border=\"0\" "
    "width=\"16px\" height=\"16px\" nowrap=\"true\">                       <input id=\"top_image_%s\" name=\"closed\" "
    "type=\"image\" src=\"res:/gui/461\" height=\"16\" width=\"18\" border=\"0\">                     </td>             "
    "        <td border=\"0\" nowrap=\"true\">                       <input id=\"top_text_%s\" readonly=\"true\" "
    "class=\"treetoptext\" value=\"%s\">                     </td>                   </tr>                 </table>    "
    "           </div>";
// Opens the group's span, which kTreeGroupEnd closes.
const char* const kTreeGroupOpen =
    "              <span width=\"100%%\" class=\"treenode\" id=\"subtree_%s\">                 <table width=\"100%%\" "
    "border=\"0\">";
// Takes the entry id twice, for the tii_ image and the ti_ text, then the escaped name. These are
// the ids PhoneBookRowId parses.
const char* const kTreeRow =
    "                  <tr border=\"0\">                     <td border=\"0\" width=\"16px\" hieght=\"16px\" "
    "nowrap=\"true\">                       <input type=\"image\" id=\"tii_%i\" src=\"res:/gui/462\" height=\"16\" "
    "width=\"18\" border=\"0\">                     </td>                     <td border=\"0\" nowrap=\"true\">         "
    "              <input id=\"ti_%i\" readonly=\"true\" class=\"treenodetext\" value=\"%s\">                     </td>  "
    "                 </tr>";

// The first character of a text, a surrogate pair kept whole.
std::string FirstCharacter(const std::string& str)
{
  // Decoded to UTF-16 so that a character outside the basic plane, a high surrogate followed by a
  // low one, is cut as 2 units; "Ab" gives 1 unit.
  const std::u16string text = Utf8ToUtf16(str);
  if (text.empty()) return std::string();
  // A lone high surrogate at the end is taken as a single unit.
  const size_t n = text.size() > 1 && text[0] >= 0xD800 && text[0] <= 0xDBFF ? 2 : 1;
  return Utf16ToUtf8(text.substr(0, n));
}

// The letter as the heading shows it.
std::string LetterText(const PhoneBookGroupInfo& group)
{
  // An entry with letter 0 is headed "#".
  if (group.m_chLetter == 0) return "#";
  // A surrogate letter is only half a character, so the heading takes the first full character of
  // the group's first last name, or of its first first name when that is empty.
  if (group.m_chLetter >= 0xD800 && group.m_chLetter <= 0xDFFF)
    return FirstCharacter(!group.m_strFirstLastName.empty() ? group.m_strFirstLastName : group.m_strFirstFirstName);
  return Utf16ToUtf8(std::u16string(1, group.m_chLetter));
}

}  // namespace

std::string PhoneBookGroupKey(char16_t chLetter)
{
  // ASCII letters and digits stand for themselves. Any other letter becomes "x" plus hex, so 0xE9
  // gives "xe9", which keeps the key usable in ids and in the SetTree call.
  if ((chLetter >= u'A' && chLetter <= u'Z') || (chLetter >= u'a' && chLetter <= u'z') ||
      (chLetter >= u'0' && chLetter <= u'9'))
    return std::string(1, static_cast<char>(chLetter));
  // Eight bytes hold "x", up to 4 hex digits of a char16_t and the terminator.
  char sz[8];
  std::snprintf(sz, sizeof sz, "x%x", static_cast<unsigned>(chLetter));
  return sz;
}

int PhoneBookRowId(const std::string& strId)
{
  // The number is read just after the first nSkip characters, so "ti_42" gives 42, "tii_7" gives
  // 7, and an id without either prefix gives 0.
  size_t nSkip = 0;
  if (strId.find("tii_") != std::string::npos)
    nSkip = 4;
  else if (strId.find("ti_") != std::string::npos)
    nSkip = 3;
  else
    return 0;
  // A bare prefix such as "ti_" gives 0.
  if (strId.size() <= nSkip) return 0;
  const long n = std::strtol(strId.c_str() + nSkip, nullptr, 10);
  // Zero, negative and out-of-range numbers all give 0, which callers treat as no row.
  return n > 0 && n <= INT32_MAX ? static_cast<int>(n) : 0;
}

// Catching mousedown on every element is what lets clicks on rows select entries.
BEGIN_DHTML_EVENT_MAP(CPhoneBook)
DHTML_EVENT_ONCLICK("exit", OnButtonCancel)
DHTML_EVENT_ONCLICK("add", OnButtonAdd)
DHTML_EVENT_ONCLICK("edit", OnButtonEdit)
DHTML_EVENT_ONCLICK("delete", OnButtonDelete)
DHTML_EVENT_ONCLICK("clear", OnButtonClear)
DHTML_EVENT_ONCLICK("call", OnButtonCall)
DHTML_EVENT_ONCLICK("save", OnSaveEntry)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CPhoneBook::CPhoneBook(CContactsHost* pMainDlg, CCallNumberTarget* pTransferDlg, CCallNumberTarget* p3WayDlg,
                       CWnd* pParent)
    : CDHtmlDlgRgn(IDD, IDR_HTML, pParent),
      m_pMainDlg(pMainDlg),
      m_pTransferDlg(pTransferDlg),
      m_p3WayDlg(p3WayDlg),
      m_pModel(CPhoneBookModel::Shared(g_strAppDir + "phone_book.db"))
{
  m_strPlacementName = "Phone Book";
  // The listener id is kept for the destructor. The lambda captures this, so it must be
  // unsubscribed before the window goes.
  m_nModelListener = m_pModel->Subscribe([this] { OnModelChanged(); });
}

CPhoneBook::~CPhoneBook()
{
  // After this the shared model no longer calls into this window.
  m_pModel->Unsubscribe(m_nModelListener);
}

// ---- Store ----

void CPhoneBook::ReadData()
{
  OwnChange([this] { m_pModel->ReadData(); });
}

bool CPhoneBook::SaveData()
{
  return m_pModel->SaveData();
}

void CPhoneBook::InsertSorted(std::unique_ptr<CPhoneBookEntryData> pEntry)
{
  // pEntry is captured by reference and moved into the model during the call.
  OwnChange([this, &pEntry] { m_pModel->InsertSorted(std::move(pEntry)); });
}

void CPhoneBook::ClearPhoneBook(int nMode)
{
  OwnChange([this, nMode] { m_pModel->ClearPhoneBook(nMode); });
}

std::optional<CPhoneBook::EntryList::iterator> CPhoneBook::FindEntry(int nId)
{
  return m_pModel->FindEntry(nId);
}

void CPhoneBook::RemoveEntry(EntryList::iterator pos)
{
  OwnChange([this, pos] { m_pModel->RemoveEntry(pos); });
}

void CPhoneBook::OnModelChanged()
{
  // Runs for every change, own or not. A selection whose entry has gone is cleared so that later
  // actions do not use a missing id.
  if (m_nSelectedId != 0 && !FindEntry(m_nSelectedId)) m_nSelectedId = 0;
  // Skipped for this window's own changes and while there is no HWND; OnDocumentComplete fills the
  // tree when the page loads.
  if (m_bOwnChange || !GetSafeHwnd()) return;
  DialerTrace("CPhoneBook::OnModelChanged\r\n");
  FillTree();
}

// ---- Window ----

bool CPhoneBook::Box(int nIcon, int nTextId, bool bAsk)
{
  // Without a main dialog no box appears and the answer is no, so delete and clear stop there.
  if (!m_pMainDlg) return false;
  // An asking box gets two button texts; a plain one gets only the OK text and an empty second.
  return m_pMainDlg->ShowMessageBox(nIcon, LoadStringRes(nTextId), LoadStringRes(bAsk ? 170 : 172),
                                    bAsk ? LoadStringRes(171) : std::string());
}

bool CPhoneBook::CheckSelection()
{
  // An empty book and a missing selection get different messages.
  if (GetEntries().empty()) {
    Box(CONTACTS_ICON_STOP, 219, false);
    return false;
  }
  if (!FindEntry(m_nSelectedId)) {
    Box(CONTACTS_ICON_STOP, 159, false);
    return false;
  }
  return true;
}

bool CPhoneBook::SetOptionState(const std::string& strOption, const std::string& strValue)
{
  // a closed window's page is left alone: only the failure is traced
  const bool bDone =
      GetSafeHwnd() ? CDHtmlDlgRgn::SetOptionState(strOption, strValue) : TraceOptionState(strOption, strValue, false);
  // Pushes m_entry back into the page after each state change.
  if (GetSafeHwnd()) UpdateData(FALSE);
  return bDone;
}

void CPhoneBook::EnablePhoneEntry(int nMode)
{
  DialerTrace("CPhoneBook::EnablePhoneEntry(%d)\r\n", nMode);
  // Mode 1 (add) enables both groups, mode 2 (edit) enables only "basic", and mode 0 disables
  // both.
  if (nMode == 1) {
    SetOptionState("key", "enable");
    SetOptionState("basic", "enable");
  } else {
    SetOptionState("key", "disable");
    SetOptionState("basic", nMode != 0 ? "enable" : "disable");
  }
}

void CPhoneBook::GetTopTreeInfo()
{
  DialerTrace("CPhoneBook::GetTopTreeInfo\r\n");
  m_mapGroups.clear();
  // Every letter of string 133 gets a group with count 0 even when it has no entries. BuildTree
  // still heads only the letters its entries carry.
  for (char16_t c : Utf8ToUtf16(LoadStringRes(133))) m_mapGroups[c].m_chLetter = c;
  for (const auto& p : GetEntries()) {
    const char16_t c = p->GetGroupLetter();
    PhoneBookGroupInfo& group = m_mapGroups[c];
    group.m_chLetter = c;
    // Keeps each group's first name in order of last name, then first name: ("B","A") comes before
    // ("B","C"), which comes before ("C","A").
    const bool bFirst = group.m_nCount == 0 || p->m_strLastName < group.m_strFirstLastName ||
                        (p->m_strLastName == group.m_strFirstLastName && p->m_strFirstName < group.m_strFirstFirstName);
    ++group.m_nCount;
    if (bFirst) {
      group.m_strFirstLastName = p->m_strLastName;
      group.m_strFirstFirstName = p->m_strFirstName;
    }
  }
}

std::string CPhoneBook::BuildTree()
{
  GetTopTreeInfo();
  std::string strHtml;
  bool bOpen = false;
  char16_t chPrevious = 0;
  for (const auto& p : GetEntries()) {
    const char16_t c = p->GetGroupLetter();
    // Entries are walked in list order, so a new group opens whenever the letter changes from the
    // previous entry's.
    if (!bOpen || c != chPrevious) {
      if (bOpen) strHtml += kTreeGroupEnd;
      const PhoneBookGroupInfo& group = m_mapGroups[c];
      // The heading is the letter, the count in parentheses, then the group's first last name. It
      // ends with that entry's whole first name when the group has two or more entries, otherwise
      // only the first character. Each part is isolated so that mixed-direction names keep their
      // places.
      std::string strHeading = FormatWin("%s(%d)", BidiIsolate(LetterText(group)), group.m_nCount);
      strHeading += BidiIsolate(group.m_strFirstLastName);
      strHeading +=
          BidiIsolate(group.m_nCount >= 2 ? group.m_strFirstFirstName : FirstCharacter(group.m_strFirstFirstName));
      const std::string strKey = PhoneBookGroupKey(c);
      // The heading is escaped only here, after the isolation marks were added.
      strHtml += FormatWin(kTreeGroupHead, strKey, strKey, strKey, strKey, HtmlEscape(strHeading));
      strHtml += FormatWin(kTreeGroupOpen, strKey);
      bOpen = true;
      chPrevious = c;
    }
    const std::string strName = BidiIsolate(p->m_strLastName) + BidiIsolate(p->m_strFirstName);
    // The name is escaped before it goes into the value attribute.
    strHtml += FormatWin(kTreeRow, p->m_nId, p->m_nId, HtmlEscape(strName));
  }
  if (bOpen) strHtml += kTreeGroupEnd;
  return strHtml;
}

void CPhoneBook::FillTree()
{
  DialerTrace("CPhoneBook::FillTree\r\n");
  const std::string strHtml = BuildTree();
  // The tree is built even without a window, which still refreshes m_mapGroups; it is placed only
  // when the page has the div.
  if (GetSafeHwnd() && HasElement("area_data_div")) SetElementHtml("area_data_div", strHtml);
}

void CPhoneBook::SelectData(int nId)
{
  auto pos = FindEntry(nId);
  if (!pos) return;
  // Three dereferences: the optional, the iterator, then the entry pointer the list holds.
  const CPhoneBookEntryData& e = ***pos;
  DialerTrace("CPhoneBook::SelectData() selected %s %s\r\n", e.m_strFirstName, e.m_strLastName);
  // The old row's highlight is removed by the form's current id before m_entry is replaced.
  if (m_entry.m_nId != 0) SetOptionState("unselect", "ti_" + std::to_string(m_entry.m_nId));
  m_entry = e;
  SetOptionState("select", "ti_" + std::to_string(e.m_nId));
  m_nSelectedId = e.m_nId;
  // Selecting cancels any add or edit in progress and disables the form.
  m_nOperationType = 0;
  EnablePhoneEntry(0);
  if (GetSafeHwnd()) UpdateData(FALSE);
}

void CPhoneBook::ResetForm()
{
  m_entry.Clear();
  m_nOperationType = 0;
  EnablePhoneEntry(0);
  if (GetSafeHwnd()) UpdateData(FALSE);
}

void CPhoneBook::AddPhoneEntry(const std::string& strAddress, int nKind)
{
  DialerTrace("CPhoneBook::AddPhoneEntry\r\n");
  // a file the list could not be read from whole is told before the editor opens
  if (m_pModel->TakeDamageNotice()) Box(CONTACTS_ICON_EXCLAMATION, kDamagedFileText, false);
  // the shared list as it is now, with what an open phone book window holds; not read again
  if (m_pModel->IsFull()) {
    Box(CONTACTS_ICON_STOP, 140, false);
    return;
  }
  CPhoneBookEntryData entry;
  // nKind picks the field: 0 for phone number, 1 for IP address, 2 for SIP alias. Any other value
  // leaves the entry blank.
  if (nKind == 0)
    entry.m_strPhoneNumber = strAddress;
  else if (nKind == 1)
    entry.m_strIpAddress = strAddress;
  else if (nKind == 2)
    entry.m_strSipAlias = strAddress;
  // The editor runs modally on its own copy, and m_entry is read back only when it reports OK.
  CPhoneBookEntry editor(entry, m_pMainDlg, nullptr);
  editor.DoModal();
  if (!editor.m_bOK) return;
  // a phone book window may have filled the list while the editor was open
  if (m_pModel->IsFull()) {
    Box(CONTACTS_ICON_STOP, 140, false);
    return;
  }
  InsertSorted(std::make_unique<CPhoneBookEntryData>(editor.m_entry));
  // The new entry is stored and written to the file at once.
  SaveData();
}

BOOL CPhoneBook::OnInitDialog()
{
  DialerTrace("CPhoneBook::OnInitDialog()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  // the list is the shared model's, read from the file when the first holder made it
  return CDHtmlDlgRgn::OnInitDialog();
}

void CPhoneBook::OnDocumentComplete(const std::string& strUrl)
{
  DialerTrace("CPhoneBook::OnDocumentComplete()\r\n");
  CDHtmlDlgRgn::OnDocumentComplete(strUrl);
  // The tree is filled first so that its rows exist before any selection.
  FillTree();
  SetOptionState("key", "disable");
  SetOptionState("basic", "disable");
  m_nOperationType = 0;
  EnablePhoneEntry(0);
  // Set before the final SetOptionState, whose UpdateData(FALSE) puts it into the last_name field.
  m_entry.m_strLastName = LoadStringRes(312);
  SetOptionState("basic", "disable");
  // a file the list could not be read from whole is told over the window that shows the list
  if (m_pModel->TakeDamageNotice())
    CMsgBox::ShowNotice(this, CMsgBox::IconExclamation, LoadStringRes(kDamagedFileText));
}

void CPhoneBook::DoDataExchange(CDataExchange* pDX)
{
  // The base exchange runs even for the debug button; only the form fields are skipped then.
  CDHtmlDlgRgn::DoDataExchange(pDX);
  if (m_bDebugMessage) return;
  DDX_DHtml_ElementValue(pDX, "last_name", m_entry.m_strLastName);
  DDX_DHtml_ElementValue(pDX, "first_name", m_entry.m_strFirstName);
  // The phone field is exchanged as a peer value rather than an element value.
  DDX_DHtml_PeerValue(pDX, "phone", m_entry.m_strPhoneNumber);
  DDX_DHtml_ElementValue(pDX, "street", m_entry.m_strStreet);
  DDX_DHtml_ElementValue(pDX, "city", m_entry.m_strCity);
  DDX_DHtml_ElementValue(pDX, "state", m_entry.m_strState);
  DDX_DHtml_ElementValue(pDX, "postalcode", m_entry.m_strPostalCode);
  DDX_DHtml_ElementValue(pDX, "country", m_entry.m_strCountryCode);
  DDX_DHtml_CheckBox(pDX, "member_call", m_bMemberCall);
}

HRESULT CPhoneBook::OnHtmlMouseDown(IHTMLElement* pElement)
{
  std::string strTag, strId;
  if (pElement) {
    pElement->get_tagName(&strTag);
    pElement->get_id(&strId);
  }
  DialerTrace("CPhoneBook::OnHtmlMouseDown <%s>\r\n", strTag);
  DialerTrace("CPhoneBook::OnHtmlMouseDown id=%s\r\n", strId);
  // A click on the tree's background itself goes no further, not even to the base class.
  if (strcasecmp(strId.c_str(), "area_data_div") == 0) return S_OK;
  // Both a row's image and its text select the entry; any other id gives 0 and selects nothing.
  const int nId = PhoneBookRowId(strId);
  if (nId != 0) SelectData(nId);
  bool bTextEdit = false;
  if (pElement && SUCCEEDED(pElement->get_isTextEdit(&bTextEdit)) && bTextEdit) return S_OK;
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}

HRESULT CPhoneBook::OnButtonAdd(IHTMLElement*)
{
  DialerTrace("CPhoneBook::OnButtonAdd\r\n");
  // Checked before the form opens and again in OnSaveEntry, since another holder may fill the list
  // in between.
  if (m_pModel->IsFull()) {
    Box(CONTACTS_ICON_STOP, 140, false);
    return S_OK;
  }
  m_entry.Clear();
  m_nOperationType = 1;
  EnablePhoneEntry(1);
  if (GetSafeHwnd()) UpdateData(FALSE);
  return S_OK;
}

HRESULT CPhoneBook::OnButtonEdit(IHTMLElement*)
{
  DialerTrace("CPhoneBook::OnButtonEdit\r\n");
  if (!CheckSelection()) return S_OK;
  // A copy of the entry is kept to tell whether anything changed and whether the tree label
  // changed.
  m_entryBefore = m_entry;
  m_nOperationType = 2;
  EnablePhoneEntry(2);
  if (GetSafeHwnd()) UpdateData(FALSE);
  return S_OK;
}

HRESULT CPhoneBook::OnButtonDelete(IHTMLElement*)
{
  DialerTrace("CPhoneBook::OnButtonDelete\r\n");
  if (!CheckSelection()) return S_OK;
  if (!Box(CONTACTS_ICON_EXCLAMATION, 161, true)) return S_OK;
  if (auto pos = FindEntry(m_nSelectedId)) RemoveEntry(*pos);
  m_nSelectedId = 0;
  SaveData();
  FillTree();
  ResetForm();
  return S_OK;
}

HRESULT CPhoneBook::OnButtonClear(IHTMLElement*)
{
  DialerTrace("CPhoneBook::OnButtonClear\r\n");
  if (!Box(CONTACTS_ICON_EXCLAMATION, 158, true)) return S_OK;
  ClearPhoneBook(2);
  m_nSelectedId = 0;
  FillTree();
  ResetForm();
  return S_OK;
}

HRESULT CPhoneBook::OnSaveEntry(IHTMLElement*)
{
  if (GetSafeHwnd()) UpdateData(TRUE);
  DialerTrace("CPhoneBook::OnSaveEntry() m_nOperationType = %d\r\n", m_nOperationType);
  if (m_nOperationType == 1) {
    DialerTrace("CPhoneBook::OnSaveEntry() ADD\r\n");
    if (m_pModel->IsFull()) {
      // filled meanwhile through another window: the form stays as typed
      Box(CONTACTS_ICON_STOP, 140, false);
      return S_OK;
    }
    InsertSorted(std::make_unique<CPhoneBookEntryData>(m_entry));
    FillTree();
    SaveData();
  } else if (m_nOperationType == 2) {
    DialerTrace("CPhoneBookTreeDlg::OnSaveEntry() UPDATE\r\n");
    auto pos = FindEntry(m_nSelectedId);
    // An unchanged edit is neither written nor saved. The tree is redrawn only when the list label
    // differs.
    if (pos && !m_entry.Equals(m_entryBefore)) {
      // pos is captured by reference and used only during this call.
      OwnChange([this, &pos] { m_pModel->UpdateEntry(*pos, m_entry); });
      std::string strBefore, strAfter;
      m_entryBefore.GetListLabel(strBefore);
      m_entry.GetListLabel(strAfter);
      if (strBefore != strAfter) FillTree();
      SaveData();
    }
  }
  // Also reached when nothing changed or no operation was pending; only the full-book case returns
  // before this.
  m_nOperationType = 0;
  EnablePhoneEntry(0);
  if (GetSafeHwnd()) UpdateData(FALSE);
  return S_OK;
}

HRESULT CPhoneBook::OnButtonCall(IHTMLElement*)
{
  DialerTrace("CPhoneBook::OnButtonCall\r\n");
  if (GetSafeHwnd()) UpdateData(TRUE);
  // CheckSelection then shows the message that fits the case.
  if (GetEntries().empty() || !FindEntry(m_nSelectedId)) {
    DialerTrace("CPhoneBook::OnButtonCall() no data\r\n");
    CheckSelection();
    return S_OK;
  }
  const CPhoneBookEntryData entry = ***FindEntry(m_nSelectedId);
  std::string strNumber;
  int nCallType = 0;
  if (!entry.m_strPhoneNumber.empty()) {
    // A phone number takes precedence over the other fields, and a member call puts "10" in front
    // of it.
    strNumber = (m_bMemberCall ? "10" : "") + entry.m_strPhoneNumber;
  } else if (!entry.m_strIpAddress.empty()) {
    strNumber = entry.m_strIpAddress;
    nCallType = 1;
  } else {
    strNumber = entry.m_strSipAlias;
    nCallType = 2;
  }
  if (strNumber.empty()) {
    // nothing to dial: the editor's rule for a contact without a number
    Box(CONTACTS_ICON_EXCLAMATION, 155, false);
    return S_OK;
  }
  // The transfer target takes precedence over the three-way one. With either, the number is only
  // handed over and no call is made.
  CCallNumberTarget* pTarget = m_pTransferDlg ? m_pTransferDlg : m_p3WayDlg;
  if (pTarget) {
    DialerTrace("CPhoneBookTreeDlg::OnCall() Transfer Number(%s)\r\n", strNumber);
    pTarget->SetCallNumber(strNumber);
  } else {
    // A direct call needs a registered host and at most one active call; otherwise the window
    // stays open.
    if (!m_pMainDlg || !m_pMainDlg->IsHostRegistered() || m_pMainDlg->GetActiveCallCount() > 1) return S_OK;
    DialerTrace("CPhoneBookTreeDlg::OnCall() MakeCall(%d,%s)\r\n", nCallType, strNumber);
    m_pMainDlg->MakeCall(nCallType, strNumber, true);
  }
  if (m_pMainDlg) m_pMainDlg->SetMemberCall(m_bMemberCall != 0);
  // The window closes with IDOK only after the number was handed over or the call made.
  if (GetSafeHwnd()) EndDialog(IDOK);
  return S_OK;
}

HRESULT CPhoneBook::OnButtonCancel(IHTMLElement*)
{
  DialerTrace("CPhoneBook::OnButtonCancel\r\n");
  CloseAndSavePlacement(IDCANCEL);
  return S_OK;
}
