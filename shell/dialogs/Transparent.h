// CTransparent: the transparency page (template 467, page 466, skin 471). Its slider sets the
// main window's opacity while it moves; OK stores the setting.
#pragma once

#include <string>

#include "shell/dialogs/ToolBoxHost.h"
#include "shell/ui/DHtmlDlgRgn.h"

class CTransparent : public CDHtmlDlgRgn {
 public:
  enum { IDD = 467, IDR_HTML = 466, IDR_SKIN = 471 };

  // The slider sets the host's opacity; without a host it sets nothing.
  explicit CTransparent(CTransparencyHost* pHost);

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void DoDataExchange(CDataExchange* pDX) override;
  HRESULT OnButtonClose(IHTMLElement* pElement);
  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonRefresh(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  // The transparency percentage of a slider value (0 to 65535 as decimal text; not a number is 0).
  static int PercentOfSliderValue(const std::string& strValue);
  // The slider value of a percentage, as the page's "transparent" option takes it.
  static std::string SliderValueOfPercent(uint32_t nPercent);

  bool m_bOK = false;
  std::string m_strValue;

  DECLARE_DHTML_EVENT_MAP()

 private:
  CTransparencyHost* m_pHost;
};
