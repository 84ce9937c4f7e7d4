/*
 * Runs an HTML dialog in a layered window, sets the view to refuse dropped files, attaches each
 * loaded document to m_page, and drops browser keys before the base class sees them. Regions come
 * from skin images: AddRegion turns an image into region data and keeps it as the single current
 * block, and ApplyRegion turns that block into the window region and resizes the window to fit it.
 * The page's OK, Cancel and close elements end the dialog through the event map.
 */
#include "shell/ui/RegionDHtmlDialog.h"

#include "platform/ui/Region.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"
#include "shell/ui/DHtmlDlgRgn.h"

namespace ui = platform::ui;

BEGIN_DHTML_EVENT_MAP(CRegionDHtmlDialog)
DHTML_EVENT_ONCLICK("RegionButtonOK", OnButtonOK)
DHTML_EVENT_ONCLICK("RegionButtonCancel", OnButtonCancel)
DHTML_EVENT_ONCLICK("RegionButtonClose", OnButtonCancel)
END_DHTML_EVENT_MAP()

CRegionDHtmlDialog::CRegionDHtmlDialog() = default;

CRegionDHtmlDialog::CRegionDHtmlDialog(UINT nIDTemplate, UINT nHtmlResID, CWnd* pParentWnd)
    : CDHtmlDialog(nIDTemplate, nHtmlResID, pParentWnd)
{
}

BOOL CRegionDHtmlDialog::OnInitDialog()
{
  CDHtmlDialog::OnInitDialog();
  m_layered.SetLayeredStyle(m_hWnd);
  m_bUseHtmlTitle = TRUE;
  // The view may not exist yet at this point; OnViewCreatedLate runs the same setup once it does.
  SetUpView();
  return TRUE;
}

void CRegionDHtmlDialog::OnViewCreatedLate()
{
  SetUpView();
}

void CRegionDHtmlDialog::SetUpView()
{
  if (ui::IHtmlView* pView = GetHtmlView()) {
    pView->SetDropTarget(false);  // a dropped file never replaces the page
    long nDownload = 0;
    OnAmbientProperty(DISPID_AMBIENT_DLCONTROL, &nDownload);
  }
}

BOOL CRegionDHtmlDialog::OnAmbientProperty(int nDispId, long* pnValue)
{
  if (nDispId != DISPID_AMBIENT_DLCONTROL || !pnValue) return FALSE;
  *pnValue = DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS;
  DialerTrace("Internet server settings modified\r\n");
  return TRUE;
}

void CRegionDHtmlDialog::OnDocumentComplete(const std::string& strUrl)
{
  CDHtmlDialog::OnDocumentComplete(strUrl);
  IHTMLDocument2* pDocument = nullptr;
  GetDHtmlDocument(&pDocument);
  // A failed attach is only traced; the dialog goes on.
  if (!m_page.AttachDocument(pDocument)) DialerTrace("Failed to SetDocument\r\n");
}

BOOL CRegionDHtmlDialog::PreTranslateMessage(MSG* pMsg)
{
  if (!pMsg) return FALSE;
  const UINT m = pMsg->message;
  const bool bKey = m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
  const int nKey = static_cast<int>(pMsg->wParam);
  if (bKey) {
    DialerTrace("Key event %d pMsg->wParam=0x%X\r\n", static_cast<int>(m), static_cast<unsigned>(pMsg->wParam));
    // Escape, Help and F2 to F12 are swallowed on key down and key up alike; F1 and all other keys
    // go on.
    if (nKey == VK_ESCAPE || nKey == VK_HELP || (nKey >= VK_F2 && nKey <= VK_F12)) {
      DialerTrace("Function key ignored\r\n");
      return TRUE;
    }
  }
  // as the original filter does, these look at wParam whatever the message is
  const bool bCtrl = ui::Platform().IsKeyDown(VK_CONTROL);
  const bool bAlt = ui::Platform().IsKeyDown(VK_MENU);
  // Ctrl-N, Ctrl-P and Ctrl-D, and Alt with the left or right arrow, are swallowed when the
  // modifier is down at the moment the message is filtered.
  if (bCtrl && nKey == 'N') {
    DialerTrace("Ctrl-N ignored\r\n");
    return TRUE;
  }
  if (bCtrl && nKey == 'P') {
    DialerTrace("Ctrl-P ignored\r\n");
    return TRUE;
  }
  if (bCtrl && nKey == 'D') {
    DialerTrace("Ctrl-D ignored\r\n");
    return TRUE;
  }
  if (bAlt && nKey == VK_LEFT) {
    DialerTrace("Atl-Left ignored\r\n");
    return TRUE;
  }
  if (bAlt && nKey == VK_RIGHT) {
    DialerTrace("Atl-Right ignored\r\n");
    return TRUE;
  }
  if (bKey) DialerTrace("Process key event in base class\r\n");
  return CDHtmlDialog::PreTranslateMessage(pMsg);
}

bool CRegionDHtmlDialog::MakeWindowTransparent(unsigned int nPercent)
{
  if (nPercent > 100) {
    DialerTrace("MakeWindowTransparent parameter error\r\n");
    return false;
  }
  // The argument is transparency, not opacity: 30 gives 70% opacity, 0 leaves the window opaque,
  // and anything over 100 is refused.
  m_layered.SetOpacityPercent(m_hWnd, static_cast<BYTE>(100 - nPercent));
  return true;
}

bool CRegionDHtmlDialog::AddRegion(int nKey, const std::string& strImagePath)
{
  std::string strRegionFile;
  // An image starting with "res:" gets the region file in the module's directory. Any other image
  // gets its own path plus ".rgn", so skin/main.bmp gives skin/main.bmp.rgn.
  if (strImagePath.rfind("res:", 0) != 0)
    strRegionFile = strImagePath + ".rgn";
  else
    strRegionFile = GetModuleDirectory(false) + "Dialer.rgn";
  std::vector<uint8_t> data;
  // RGB(16, 16, 16) is the tolerance for each channel. The new data replaces the previous block
  // only when loading succeeds, so a failed add keeps the old region.
  if (!LoadRegionImage(m_pic, strImagePath, RGB(16, 16, 16), data)) return false;
  m_hRegionData = std::move(data);
  m_nRegionDataSize = static_cast<int>(m_hRegionData.size());
  m_mapRegionFiles[nKey] = strRegionFile;
  return true;
}

bool CRegionDHtmlDialog::ApplyRegion(int, bool bApply)
{
  // With bApply false nothing changes and the call reports success; the key is never looked at.
  if (!bApply) return true;
  if (m_hRegionData.empty()) return false;
  auto region = ui::Region::FromRegionData(m_hRegionData.data(), m_hRegionData.size());
  if (!region) return false;
  const RECT box = region->Box();
  if (!SetWindowRgn(&*region, TRUE)) {
    DialerTrace("SetWindowRgn FAILED!\r\n");
    return false;
  }
  if (region->Type() != NULLREGION) {
    // The window keeps its position and is sized to the right and bottom edges of the region box,
    // made 5 pixels taller: a box of (0, 0)-(400, 300) gives 400 by 305.
    SetWindowPos(nullptr, 0, 0, box.right, box.bottom + 5, SWP_NOMOVE);
    DialerTrace("Change window size to width=%d, height=%d.\r\n", box.right - box.left, box.bottom - box.top);
  } else {
    DialerTrace("Region error or empty!\r\n");
  }
  return true;
}

bool CRegionDHtmlDialog::RemoveRegion()
{
  SetWindowRgn(nullptr, TRUE);
  return true;
}

HRESULT CRegionDHtmlDialog::OnButtonOK(IHTMLElement*)
{
  OnOK();
  return S_OK;
}

HRESULT CRegionDHtmlDialog::OnButtonCancel(IHTMLElement*)
{
  OnCancel();
  return S_OK;
}
