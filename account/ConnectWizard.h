// CConnectWizard: the connection-test page (template 454, page 179, skin 409). "start" runs the
// tests one after the other and shows pass or fail in the page's rows: Internet connectivity
// (the time-server test), Firewall/NAT detection (STUN) and the audio devices (the tuning
// wizard). The main window runs it modally.
#pragma once

#include <array>
#include <string>

#include "account/ConnectWizardHost.h"
#include "shell/ui/DHtmlDlgRgn.h"

class CConnectWizard : public CDHtmlDlgRgn {
 public:
  enum { IDD = 454, IDR_HTML = 179, IDR_SKIN = 409 };
  enum Row { RowInternet, RowNat, RowPort, RowAudio, RowSignal, RowCount };
  enum State { StateTodo = 0, StatePass = 1, StateFail = 2 };

  CConnectWizard(CWnd* pParent, CConnectWizardHost* pHost);

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void DoDataExchange(CDataExchange* pDX) override;

  HRESULT OnButtonClose(IHTMLElement* pElement);
  HRESULT OnButtonStart(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  static const char* RowName(int nRow);
  static const char* StateName(int nState);

  std::array<int, RowCount> m_nStates{};
  std::string m_strPublicIp;

  DECLARE_DHTML_EVENT_MAP()

 private:
  bool SendState(int nRow);
  void SetState(int nRow, bool bPass);
  CConnectWizardHost* m_pHost;
};
