// CDHtmlDlgRgn: the base of the program's HTML dialogs. A skin image shapes the window (its
// region is built in OnInitDialog and applied, the window then sized to it), the page comes
// from the resources, the page's background drags the window, and the page's debug element
// reaches the trace. Dialogs that remember their position name it in m_strPlacementName
// (restored when first shown) and call SaveWindowPlacement when they close.
#pragma once

#include <string>
#include <vector>

#include "shell/ui/DHtmlDialog.h"
#include "shell/ui/LayeredWindowHelperST.h"
#include "shell/ui/OlePic.h"
#include "shell/ui/WebPage.h"

class CDHtmlDlgRgn : public CDHtmlDialog {
 public:
  CDHtmlDlgRgn();
  CDHtmlDlgRgn(UINT nIDTemplate, UINT nHtmlResID, CWnd* pParentWnd);

  BOOL OnInitDialog() override;
  bool LoadRegion(const std::string& strPath);
  bool ApplyRegion();
  bool TestRgn();
  LRESULT ReloadPage();
  bool MakeWindowTransparent(unsigned int nPercent);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);
  HRESULT OnButtonDebugMessage(IHTMLElement* pElement);
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnDocumentComplete(const std::string& strUrl) override;
  // Calls the page's setOptionState(option, value), the way the pages take a state to show; the
  // outcome is traced. False when the page could not take it.
  bool SetOptionState(const std::string& strOption, const std::string& strValue);

  // The placement as the 44-byte value of that name under Software\Velorin\Position.
  void SaveWindowPlacement(const std::string& strName);
  // Applies a stored placement whose normal rectangle differs from the current one.
  bool RestoreWindowPlacement(const std::string& strName);
  // Ends the dialog with nResult and saves its placement under strName (m_strPlacementName when
  // not given), as a window that remembers its position closes.
  void CloseAndSavePlacement(int nResult);
  void CloseAndSavePlacement(int nResult, const std::string& strName);

  std::string m_strDebugMessage;
  std::string m_strRegionImage;  // "res://GUI/#<id>" or a file path
  int m_nHtmlResId = 0;
  std::vector<uint8_t> m_hRegionData;
  int m_nRegionDataSize = 0;
  COlePic m_pic;
  CWebPage m_page;
  CLayeredWindowHelperST m_layered;
  bool m_bDebugMessage = false;
  std::string m_strDebugTag = "JSDEBUG:";  // what precedes a debug text in the trace
  std::string m_strPlacementName;          // empty: the window remembers no position

 protected:
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
};

// Traces the outcome of a setOptionState call of a page and returns bDone.
bool TraceOptionState(const std::string& strOption, const std::string& strValue, bool bDone);

// The region of an image given as "res://GUI/#<id>" or as a file path, built with the
// tolerance; the picture stays loaded in pic. False (traced) when the image does not load.
bool LoadRegionImage(COlePic& pic, const std::string& strPath, COLORREF crTolerance, std::vector<uint8_t>& regionData);
