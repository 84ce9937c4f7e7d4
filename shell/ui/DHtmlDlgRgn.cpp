/*
 * Shapes an HTML dialog to a skin image and drags it by its page. The image at m_strRegionImage
 * becomes region bytes in OnInitDialog, and ApplyRegion sets them as the window region and sizes
 * the window to that region before the page loads. A mouse-down on the page's background moves the
 * window. The debug button reads the page's debug element into the trace. A named placement is
 * restored when the window is first shown and saved when the dialog closes.
 */
#include "shell/ui/DHtmlDlgRgn.h"

#include "platform/ui/Region.h"
#include "shell/settings/Trace.h"
#include "shell/ui/HtmlMouseDown.h"
#include "shell/ui/RegionFromBitmap.h"
#include "shell/ui/WindowPlacement.h"

namespace ui = platform::ui;

bool LoadRegionImage(COlePic& pic, const std::string& strPath, COLORREF crTolerance, std::vector<uint8_t>& regionData)
{
  BOOL bLoaded = FALSE;
  // A path starting "res:" loads a resource picture of type "GUI"; any other path loads a file. A
  // resource path too short to hold an id loads nothing.
  if (strPath.rfind("res:", 0) == 0)
    bLoaded = strPath.size() > 10 && pic.LoadResourcePicture(strPath.substr(10), "GUI");
  else
    bLoaded = pic.LoadFilePicture(strPath);
  if (!bLoaded) {
    DialerTrace("Can't create region from image file %s\r\n", strPath);
    return false;
  }
  return RegionFromBitmap(pic.m_hBitmap, crTolerance, regionData);
}

CDHtmlDlgRgn::CDHtmlDlgRgn() = default;

CDHtmlDlgRgn::CDHtmlDlgRgn(UINT nIDTemplate, UINT nHtmlResID, CWnd* pParentWnd)
    : CDHtmlDialog(nIDTemplate, nHtmlResID, pParentWnd)
{
}

BOOL CDHtmlDlgRgn::OnInitDialog()
{
  // The base initialises first, and the region is applied before the page loads. The page comes
  // from m_nHtmlResId, this class's own member, not the base's m_nHtmlResID that the constructor
  // sets.
  CDHtmlDialog::OnInitDialog();
  // a skin that does not load leaves the window rectangular; the page loads all the same
  LoadRegion(m_strRegionImage);
  ApplyRegion();
  DialerTrace("OnInitDialog() LoadFromResource()\r\n");
  LoadFromResource(static_cast<UINT>(m_nHtmlResId));
  return TRUE;
}

bool CDHtmlDlgRgn::LoadRegion(const std::string& strPath)
{
  std::vector<uint8_t> data;
  // When the image fails to load, the earlier region bytes are kept.
  if (!LoadRegionImage(m_pic, strPath, RGB(16, 16, 16), data)) return false;
  m_hRegionData = std::move(data);
  m_nRegionDataSize = static_cast<int>(m_hRegionData.size());
  DialerTrace("LoadRegion() from [%s]\r\n", strPath);
  return true;
}

bool CDHtmlDlgRgn::ApplyRegion()
{
  if (m_hRegionData.empty()) return false;
  auto region = ui::Region::FromRegionData(m_hRegionData.data(), m_hRegionData.size());
  if (!region) return false;
  const RECT box = region->Box();
  DialerTrace("GetRgnBox (%d,%d)\n", box.right, box.bottom);
  // The window's width becomes the box's right edge and its height the bottom edge plus 5. For a
  // box (0,0,300,200) the window is 300 x 205. An empty region is still set, and true is returned,
  // but the window is not resized.
  if (!SetWindowRgn(&*region, TRUE)) {
    DialerTrace("SetWindowRgn FAILED!\r\n");
    return false;
  }
  if (region->Type() != NULLREGION) {
    SetWindowPos(nullptr, 0, 0, box.right, box.bottom + 5, SWP_NOMOVE);
    DialerTrace("DHtmlDlgRgn Change window size to width=%d, height=%d.\r\n", box.right - box.left,
                box.bottom - box.top);
  } else {
    DialerTrace("Region error or empty!\r\n");
  }
  return true;
}

bool CDHtmlDlgRgn::TestRgn()
{
  ui::Region rgn;
  // Only traces the current region's box; false only when the window region cannot be read.
  if (GetWindowRgn(rgn) == RGN_ERROR) return false;
  const RECT box = rgn.Box();
  DialerTrace("TestRgn() GetRgnBox (%d,%d)\n", box.right, box.bottom);
  return true;
}

LRESULT CDHtmlDlgRgn::ReloadPage()
{
  DialerTrace("ReloadPage() LoadFromResource()\r\n");
  LoadFromResource(static_cast<UINT>(m_nHtmlResId));
  return 0;
}

bool CDHtmlDlgRgn::MakeWindowTransparent(unsigned int nPercent)
{
  // nPercent is transparency, so opacity is its complement: 30 gives 70 percent opaque. Above 100
  // is refused.
  if (nPercent > 100) {
    DialerTrace("MakeWindowTransparent parameter error\r\n");
    return false;
  }
  m_layered.SetOpacityPercent(m_hWnd, static_cast<BYTE>(100 - nPercent));
  return true;
}

HRESULT CDHtmlDlgRgn::OnHtmlMouseDown(IHTMLElement* pElement)
{
  const CHtmlMouseDown press(pElement);
  // Presses that the element takes for itself, and presses on links, leave the window where it is.
  // Any other press starts a window move.
  if (press.IsForElement()) return S_OK;
  if (press.IsTag("A")) {
    DialerTrace("OnHtmlMouseDown A\r\n");
    return S_OK;
  }
  return CHtmlMouseDown::StartWindowMove(*this);
}

HRESULT CDHtmlDlgRgn::OnButtonDebugMessage(IHTMLElement*)
{
  DialerTrace("OnButtonDebugMessage \r\n");
  // The flag holds only for this UpdateData(TRUE), so ordinary data exchanges never read or trace
  // the debug element.
  m_bDebugMessage = true;
  UpdateData(TRUE);
  m_bDebugMessage = false;
  return S_OK;
}

BOOL CDHtmlDlgRgn::PreTranslateMessage(MSG* pMsg)
{
  if (pMsg) {
    switch (pMsg->message) {
      case WM_KEYDOWN:
        // The Scroll Lock key, the middle button, the wheel and the scroll messages are swallowed
        // before the base sees them.
        if (pMsg->wParam == static_cast<WPARAM>(VK_SCROLL)) return TRUE;
        break;
      case WM_MBUTTONDOWN:
      case WM_MOUSEWHEEL:
      case WM_HSCROLL:
      case WM_VSCROLL:
        return TRUE;
      default:
        break;
    }
  }
  return CDHtmlDialog::PreTranslateMessage(pMsg);
}

void CDHtmlDlgRgn::DoDataExchange(CDataExchange* pDX)
{
  CDHtmlDialog::DoDataExchange(pDX);
  DialerTrace("DoDataExchange() SaveAndValidate=%s, m_bDebugMessage=%s\r\n", pDX->m_bSaveAndValidate ? "true" : "false",
              m_bDebugMessage ? "true" : "false");
  if (m_bDebugMessage && pDX->m_bSaveAndValidate) {
    DDX_DHtml_ElementValue(pDX, "debug_message", m_strDebugMessage);
    // the page's text is traced as it stands, never used as a format
    DialerTrace("%s", m_strDebugTag + m_strDebugMessage + "\r\n");
  }
}

void CDHtmlDlgRgn::OnDocumentComplete(const std::string& strUrl)
{
  // The base's handling runs first. The page's document is then attached to m_page so that
  // CallScript can reach the page's script. A failure is only traced.
  CDHtmlDialog::OnDocumentComplete(strUrl);
  IHTMLDocument2* pDocument = nullptr;
  GetDHtmlDocument(&pDocument);
  if (!m_page.AttachDocument(pDocument)) DialerTrace("Failed to SetDocument\r\n");
}

bool TraceOptionState(const std::string& strOption, const std::string& strValue, bool bDone)
{
  if (bDone)
    DialerTrace("HTML JS MsgBox Option State changed %s to %s\r\n", strOption, strValue);
  else
    DialerTrace("Failed to set HTML JS MsgBox Option State, %s to %s\r\n", strOption, strValue);
  return bDone;
}

bool CDHtmlDlgRgn::SetOptionState(const std::string& strOption, const std::string& strValue)
{
  return TraceOptionState(strOption, strValue, m_page.CallScript("setOptionState", strOption, strValue));
}

void CDHtmlDlgRgn::SaveWindowPlacement(const std::string& strName)
{
  ::SaveWindowPlacement(*this, strName);
}

bool CDHtmlDlgRgn::RestoreWindowPlacement(const std::string& strName)
{
  return ::RestoreWindowPlacement(*this, strName);
}

void CDHtmlDlgRgn::CloseAndSavePlacement(int nResult)
{
  CloseAndSavePlacement(nResult, m_strPlacementName);
}

void CDHtmlDlgRgn::CloseAndSavePlacement(int nResult, const std::string& strName)
{
  // The dialog ends first, and its placement is saved afterwards under the given name.
  EndDialog(nResult);
  SaveWindowPlacement(strName);
}

void CDHtmlDlgRgn::OnShowWindow(BOOL bShow, UINT nStatus)
{
  CDHtmlDialog::OnShowWindow(bShow, nStatus);
  // Restores the placement only when the window is being shown while not yet visible, and only
  // when a placement name was set.
  if (bShow && !IsWindowVisible() && !m_strPlacementName.empty()) RestoreWindowPlacement(m_strPlacementName);
}
