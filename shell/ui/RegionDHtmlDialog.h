// CRegionDHtmlDialog: the main window's base. A layered HTML dialog whose keyboard is filtered
// so that browser shortcuts never reach the page, which accepts no dropped files, and whose
// region is built from skin images under numeric keys and applied when the window asks.
// The current region is the one built last; ApplyRegion applies it whatever key it is given.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "shell/ui/DHtmlDialog.h"
#include "shell/ui/LayeredWindowHelperST.h"
#include "shell/ui/OlePic.h"
#include "shell/ui/WebPage.h"

class CRegionDHtmlDialog : public CDHtmlDialog {
 public:
  CRegionDHtmlDialog();
  CRegionDHtmlDialog(UINT nIDTemplate, UINT nHtmlResID, CWnd* pParentWnd);

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void DoDataExchange(CDataExchange* pDX) override {}
  // The browser's download settings: images, videos and background sounds (0x70).
  BOOL OnAmbientProperty(int nDispId, long* pnValue);
  bool MakeWindowTransparent(unsigned int nPercent);
  bool AddRegion(int nKey, const std::string& strImagePath);
  bool ApplyRegion(int nKey, bool bApply);
  void ClearRegions() { m_mapRegionFiles.clear(); }
  bool RemoveRegion();
  int GetRegionKey() const { return m_nRegionKey; }

  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);

  CWebPage m_page;
  std::vector<uint8_t> m_hRegionData;
  int m_nRegionDataSize = 0;
  COlePic m_pic;
  std::map<int, std::string> m_mapRegionFiles;  // key -> name of the region file of its image
  int m_nRegionKey = -1;
  CLayeredWindowHelperST m_layered;

  DECLARE_DHTML_EVENT_MAP()

 protected:
  void OnViewCreatedLate() override;

 private:
  // no dropped files, the download settings
  void SetUpView();
};

inline constexpr int DISPID_AMBIENT_DLCONTROL = -5512;
inline constexpr long DLCTL_DLIMAGES = 0x10;
inline constexpr long DLCTL_VIDEOS = 0x20;
inline constexpr long DLCTL_BGSOUNDS = 0x40;
