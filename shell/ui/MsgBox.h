// CMsgBox: the program's message box (template 343, page 344, skin 347): an icon, a text, an
// optional title image and up to two buttons. Fill the members, DoModal, read m_bOK.
#pragma once

#include <functional>
#include <string>

#include "shell/ui/DHtmlDlgRgn.h"

class CMsgBox : public CDHtmlDlgRgn {
 public:
  enum { IDD = 343, IDR_HTML = 344, IDR_SKIN = 347 };
  enum Icon { IconNone = 0, IconExclamation = 1, IconQuestion = 2, IconInformation = 3, IconStop = 4 };

  explicit CMsgBox(CWnd* pParent = nullptr);

  // A notice (no Cancel button) whose icon and text a box on screen shows already is not shown
  // again: IDCANCEL at once.
  INT_PTR DoModal() override;
  // A notice (icon, text, OK labelled with string 172) shown without a nested loop: the box
  // deletes itself once closed, then fnClosed runs. Bound to a call (nCallSessionId not 0) it
  // closes when that call ends. False when it was not shown (the same notice is on screen).
  static bool ShowNotice(CWnd* pParent, int nIcon, const std::string& strText, int nCallSessionId = 0,
                         std::function<void()> fnClosed = {});
  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonClose(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  bool m_bOK = false;
  int m_nIcon = 0;
  int m_nTitleImage = 0;
  std::string m_strText;  // the program's own string-table texts are HTML, any other text is shown as text
  std::string m_strOKText;
  bool m_bShowOK = false;
  std::string m_strCancelText;
  bool m_bShowCancel = false;

  DECLARE_DHTML_EVENT_MAP()
};

// The text as the page's "text" option receives it: a string-table text unchanged (it may hold
// markup), any other text escaped, its line breaks kept.
std::string MsgBoxTextHtml(const std::string& strText);
