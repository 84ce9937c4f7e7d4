// CToolBox: the tools menu (template 340, page 300, skin 302). Each entry runs a command of the
// main window (its host); one opens the transparency page. It stays open until it is closed, and while one
// of its commands runs its other entries do nothing.
#pragma once

#include <functional>

#include "shell/dialogs/ToolBoxHost.h"
#include "shell/ui/DHtmlDlgRgn.h"

class CToolBox : public CDHtmlDlgRgn {
 public:
  enum { IDD = 340, IDR_HTML = 300, IDR_SKIN = 302 };

  // Without a host the entries run nothing.
  explicit CToolBox(CToolBoxHost* pHost);

  BOOL OnInitDialog() override;
  void OnCancel() override;
  HRESULT OnButtonExit(IHTMLElement* pElement);
  HRESULT OnToolAudioWizard(IHTMLElement* pElement);
  HRESULT OnToolConnectionWizard(IHTMLElement* pElement);
  HRESULT OnToolPreferences(IHTMLElement* pElement);
  HRESULT OnToolConnect(IHTMLElement* pElement);
  HRESULT OnToolErasePIN(IHTMLElement* pElement);
  HRESULT OnToolChangeAccount(IHTMLElement* pElement);
  HRESULT OnToolAccountBalance(IHTMLElement* pElement);
  HRESULT OnToolMembersArea(IHTMLElement* pElement);
  HRESULT OnToolAddressBook(IHTMLElement* pElement);
  HRESULT OnToolAddAddress(IHTMLElement* pElement);
  HRESULT OnToolCallHistory(IHTMLElement* pElement);
  HRESULT OnToolClearHistory(IHTMLElement* pElement);
  HRESULT OnToolHelpTopics(IHTMLElement* pElement);
  HRESULT OnToolFAQ(IHTMLElement* pElement);
  HRESULT OnToolAbout(IHTMLElement* pElement);
  HRESULT OnToolTransparency(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  bool m_bBusy = false;  // one of its commands runs

  DECLARE_DHTML_EVENT_MAP()

 private:
  // Traces the handler, then runs the command unless another one runs.
  void RunTool(const char* pszHandler, const std::function<void()>& command);
  // The host's command, when there is a host.
  std::function<void()> HostCommand(ToolCommand command);

  CToolBoxHost* m_pHost;
};
