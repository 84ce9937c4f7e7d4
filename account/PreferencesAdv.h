// CPreferencesAdv: the advanced preferences page (template 370, page 371, skin 364): ports,
// UPnP, Internet proxy, NAT, echo cancellation and bandwidth. Opened from the preferences page;
// its members are copies of the settings, applied by SaveData.
#pragma once

#include <string>

#include "shell/ui/DHtmlDlgRgn.h"

// The SIP port the advanced page shows; only that page reads and writes it, and it is not stored.
extern int g_nPreferencesSipPort;

class CPreferencesAdv : public CDHtmlDlgRgn {
 public:
  enum { IDD = 370, IDR_HTML = 371, IDR_SKIN = 364 };
  // The range the port fields accept.
  static constexpr int kPortMin = 1024;
  static constexpr int kPortMax = 65535;

  explicit CPreferencesAdv(CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void DoDataExchange(CDataExchange* pDX) override;

  void ReadData();
  void SaveData();

  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonClose(IHTMLElement* pElement);
  HRESULT OnDefault(IHTMLElement* pElement);
  HRESULT OnNatDetect(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  // A port field's text as a port: a whole number from kPortMin to kPortMax, else -1.
  static int ParsePort(const std::string& strText);

  bool m_bOK = false;
  int m_nSipPort = 0;
  int m_nVoicePortFrom = 0;
  int m_nVoicePortTo = 0;
  int m_nNatDetect = 0;
  int m_nNatManual = 0;
  int m_nBandwidthMode = 0;
  int m_bInternetProxy = 0;
  int m_bUPnP = 1;
  std::string m_strBandwidth;
  int m_nEchoCancel = 0;
  std::string m_strBandwidthLow;
  std::string m_strBandwidthHigh;
  std::string m_strBandwidthCustom1;
  std::string m_strBandwidthCustom2;

  DECLARE_DHTML_EVENT_MAP()

 private:
  void OnBandwidth();
  void OnNAT();
  void SetDisabled(const char* pszId, bool bDisabled);
  void Close(int nResult);
};
