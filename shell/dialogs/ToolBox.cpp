/*
 * Turns each tools-menu click into a command run through RunTool. RunTool sets m_bBusy for the
 * length of the command and ignores clicks while another one runs. Most commands are closures from
 * HostCommand that forward a ToolCommand value to the host; transparency instead opens a modal
 * CTransparent page. Exit and Cancel close the box and save its placement, but only while no
 * command runs.
 */
#include "shell/dialogs/ToolBox.h"

#include "shell/dialogs/Transparent.h"
#include "shell/settings/Trace.h"

BEGIN_DHTML_EVENT_MAP(CToolBox)
DHTML_EVENT_ONCLICK("exit", OnButtonExit)
DHTML_EVENT_ONCLICK("audio_wizard", OnToolAudioWizard)
DHTML_EVENT_ONCLICK("connection_wizard", OnToolConnectionWizard)
DHTML_EVENT_ONCLICK("preferences", OnToolPreferences)
DHTML_EVENT_ONCLICK("connect", OnToolConnect)
DHTML_EVENT_ONCLICK("erase_pin", OnToolErasePIN)
DHTML_EVENT_ONCLICK("change_account", OnToolChangeAccount)
DHTML_EVENT_ONCLICK("account_balance", OnToolAccountBalance)
DHTML_EVENT_ONCLICK("members_area", OnToolMembersArea)
DHTML_EVENT_ONCLICK("address_book", OnToolAddressBook)
DHTML_EVENT_ONCLICK("add_address", OnToolAddAddress)
DHTML_EVENT_ONCLICK("call_history", OnToolCallHistory)
DHTML_EVENT_ONCLICK("clear_history", OnToolClearHistory)
DHTML_EVENT_ONCLICK("help_topics", OnToolHelpTopics)
DHTML_EVENT_ONCLICK("faq", OnToolFAQ)
DHTML_EVENT_ONCLICK("about", OnToolAbout)
DHTML_EVENT_ONCLICK("transparency", OnToolTransparency)
DHTML_EVENT_ONCLICK("debug_message", OnButtonDebugMessage)
DHTML_EVENT_TAG_ALL("mousedown", OnHtmlMouseDown)
END_DHTML_EVENT_MAP()

CToolBox::CToolBox(CToolBoxHost* pHost) : CDHtmlDlgRgn(IDD, IDR_HTML, nullptr), m_pHost(pHost)
{
  m_strPlacementName = "ToolBox";
}

BOOL CToolBox::OnInitDialog()
{
  DialerTrace("OnInitDialog() LoadFromResource()\r\n");
  m_strRegionImage = "res://GUI/#" + std::to_string(IDR_SKIN);
  m_nHtmlResId = IDR_HTML;
  MakeWindowTransparent(0);
  return CDHtmlDlgRgn::OnInitDialog();
}

void CToolBox::OnCancel()
{
  // Closing is refused while a command runs, so the box is not closed under it.
  if (m_bBusy) return;
  DialerTrace("CToolBox::OnCancel()\r\n");
  CloseAndSavePlacement(IDCANCEL);
}

HRESULT CToolBox::OnButtonExit(IHTMLElement*)
{
  OnCancel();
  return S_OK;
}

void CToolBox::RunTool(const char* pszHandler, const std::function<void()>& command)
{
  // The handler is traced before the busy check, so ignored clicks are traced as well.
  DialerTrace("CToolBox::%s()\r\n", pszHandler);
  if (m_bBusy) return;
  m_bBusy = true;
  // A copy of m_pAlive is kept across the command, and its flag is read afterwards. m_bBusy is
  // cleared only while that flag is still set.
  auto alive = m_pAlive;
  command();
  if (*alive) m_bBusy = false;
}

std::function<void()> CToolBox::HostCommand(ToolCommand command)
{
  // Captures the host pointer by value, not this, so the closure never reads the toolbox. A null
  // host makes it do nothing.
  return [pHost = m_pHost, command] {
    if (pHost) pHost->RunToolCommand(command);
  };
}

HRESULT CToolBox::OnToolAudioWizard(IHTMLElement*)
{
  RunTool("OnToolAudioWizard", HostCommand(ToolCommand::AudioWizard));
  return S_OK;
}

HRESULT CToolBox::OnToolConnectionWizard(IHTMLElement*)
{
  RunTool("OnToolConnectionWizard", HostCommand(ToolCommand::ConnectionWizard));
  return S_OK;
}

HRESULT CToolBox::OnToolPreferences(IHTMLElement*)
{
  RunTool("OnToolPreferences", HostCommand(ToolCommand::Preferences));
  return S_OK;
}

HRESULT CToolBox::OnToolConnect(IHTMLElement*)
{
  RunTool("OnToolConnect", HostCommand(ToolCommand::Connect));
  return S_OK;
}

HRESULT CToolBox::OnToolErasePIN(IHTMLElement*)
{
  RunTool("OnToolErasePIN", HostCommand(ToolCommand::ErasePIN));
  return S_OK;
}

HRESULT CToolBox::OnToolChangeAccount(IHTMLElement*)
{
  RunTool("OnToolChangeAccount", HostCommand(ToolCommand::ChangeAccount));
  return S_OK;
}

HRESULT CToolBox::OnToolAccountBalance(IHTMLElement*)
{
  RunTool("OnToolAccountBalance", HostCommand(ToolCommand::AccountBalance));
  return S_OK;
}

HRESULT CToolBox::OnToolMembersArea(IHTMLElement*)
{
  RunTool("OnToolMembersArea", HostCommand(ToolCommand::MembersArea));
  return S_OK;
}

HRESULT CToolBox::OnToolAddressBook(IHTMLElement*)
{
  RunTool("OnToolAddressBook", HostCommand(ToolCommand::AddressBook));
  return S_OK;
}

HRESULT CToolBox::OnToolAddAddress(IHTMLElement*)
{
  RunTool("OnToolAddAddress", HostCommand(ToolCommand::AddAddress));
  return S_OK;
}

HRESULT CToolBox::OnToolCallHistory(IHTMLElement*)
{
  RunTool("OnToolCallHistory", HostCommand(ToolCommand::CallHistory));
  return S_OK;
}

HRESULT CToolBox::OnToolClearHistory(IHTMLElement*)
{
  RunTool("OnToolClearHistory", HostCommand(ToolCommand::ClearHistory));
  return S_OK;
}

HRESULT CToolBox::OnToolHelpTopics(IHTMLElement*)
{
  RunTool("OnToolHelpTopics", HostCommand(ToolCommand::HelpTopics));
  return S_OK;
}

HRESULT CToolBox::OnToolFAQ(IHTMLElement*)
{
  RunTool("OnToolFAQ", HostCommand(ToolCommand::FAQ));
  return S_OK;
}

HRESULT CToolBox::OnToolAbout(IHTMLElement*)
{
  RunTool("OnToolAbout", HostCommand(ToolCommand::About));
  return S_OK;
}

HRESULT CToolBox::OnToolTransparency(IHTMLElement*)
{
  // The page runs modally inside RunTool, so m_bBusy stays set and the other entries and Cancel
  // are ignored until it closes.
  RunTool("OnToolTransparency", [this] {
    CTransparent page(m_pHost);
    page.DoModal();
  });
  return S_OK;
}

HRESULT CToolBox::OnHtmlMouseDown(IHTMLElement* pElement)
{
  DialerTrace("CToolBox::OnHtmlMouseDown()\r\n");
  return CDHtmlDlgRgn::OnHtmlMouseDown(pElement);
}
