// CIncomingDlg: the ring dialog of an incoming call (template 129, page 129): the caller's name
// and number, accept, decline and, when enabled, conference. Enter accepts, Escape declines.
#pragma once

#include <string>

#include "shell/ui/DHtmlDlgRgn.h"

class CIncomingDlg : public CDHtmlDlgRgn {
 public:
  enum { IDD = 129, IDR_HTML = 129, IDR_SKIN = 130 };

  explicit CIncomingDlg(CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnOK() override;
  void OnCancel() override;
  HRESULT OnButtonAccept(IHTMLElement* pElement);
  HRESULT OnButtonDecline(IHTMLElement* pElement);
  HRESULT OnButtonConference(IHTMLElement* pElement);
  void OnConference();

  void EnableConference();
  void DisableConference();
  bool IsConference() const { return m_bConference; }

  std::string m_strCallerNumber;
  std::string m_strCallerName;
  bool m_bConferenceEnabled = false;
  bool m_bConference = false;

  DECLARE_DHTML_EVENT_MAP()
};
