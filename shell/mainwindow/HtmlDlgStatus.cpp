// The page's ring of ten status lines, the message boxes of the main window, and its icon.
#include "shell/ui/MsgBox.h"
#include "platform/ui/Window.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

void CHtmlDlg::AddStatusLine(const std::string& strText)
{
  // An index of -1 means the ring is empty, so the first line always lands in slot 0.
  if (!m_bCallLineOnTop || m_nStatusIndex < 0) {
    m_nStatusIndex = (m_nStatusIndex + 1) % static_cast<int>(m_astrStatusLines.size());
    m_astrStatusLines[m_nStatusIndex] = strText;
  } else {
    // the call's line stays the newest, the new text comes right below it
    const std::string strCallLine = m_astrStatusLines[m_nStatusIndex];
    // With the call's line in slot 3, the new text takes slot 3 and the call's line moves to slot
    // 4, so it remains the newest.
    m_astrStatusLines[m_nStatusIndex] = strText;
    m_nStatusIndex = (m_nStatusIndex + 1) % static_cast<int>(m_astrStatusLines.size());
    m_astrStatusLines[m_nStatusIndex] = strCallLine;
  }
  UpdateStatusText();
}

void CHtmlDlg::SetStatusLine(const std::string& strText)
{
  // On an empty ring the newest slot is taken to be slot 0.
  if (m_nStatusIndex < 0) m_nStatusIndex = 0;
  m_astrStatusLines[m_nStatusIndex] = strText;
  UpdateStatusText();
}

void CHtmlDlg::UpdateStatusText()
{
  m_strStatusText.clear();
  const int n = static_cast<int>(m_astrStatusLines.size());
  if (m_nStatusIndex >= 0) {
    for (int i = 0; i < n; ++i) {
      // Walks from the newest slot backwards, and adding n keeps the index non-negative: with the
      // index at 1 and ten lines, slots 1, 0, 9, 8 and so on follow, and empty slots are skipped.
      const std::string& strLine = m_astrStatusLines[(m_nStatusIndex - i + n) % n];
      if (!strLine.empty()) m_strStatusText += strLine + "\r\n";
    }
  }
  UpdateData(FALSE);
}

void CHtmlDlg::SetDialerIcon(int nIconId)
{
  // Nothing is reloaded when the icon with this id is already set.
  if (IconResourceId(m_hIcon) == nIconId) return;
  m_hIcon = LoadIcon(nIconId);
  if (auto* pWindow = GetNativeWindow()) pWindow->SetIcon("#" + std::to_string(nIconId));
  m_tray.SetIcon(m_hIcon);
}

void CHtmlDlg::ShowStopMessage(int nStringId)
{
  ShowStopMessageText(LoadStringRes(nStringId));
}

void CHtmlDlg::ShowStopMessageText(const std::string& strText)
{
  // The box opens over the main page once that page has loaded.
  WaitForMainPage();
  CMsgBox box(this);
  box.m_nIcon = CMsgBox::IconStop;
  box.m_strText = strText;
  box.m_strOKText = LoadStringRes(172);
  box.m_bShowOK = true;
  box.DoModal();
}
