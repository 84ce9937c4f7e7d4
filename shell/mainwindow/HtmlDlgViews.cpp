// The call-log views of the run and the sounds that live as long as the main window; the mixer's close.
#include "contacts/CallHistory.h"
#include "contacts/CallHistoryCondensed.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/ReadAudioResource.h"
#include "shell/settings/Trace.h"

void CHtmlDlg::CreateViews()
{
  if (!m_pCallHistory) m_pCallHistory = std::make_unique<CCallHistory>(this);
  if (!m_pCallHistoryCondensedView) {
    m_pCallHistoryCondensedView = std::make_unique<CCallHistoryCondensed>(this, m_pCallHistory.get());
    m_pCallHistoryCondensed = m_pCallHistoryCondensedView.get();
  }
  UpdateRecentCallsList();
}

void CHtmlDlg::DeleteViews()
{
  if (m_pCallHistoryCondensedView) {
    m_pCallHistoryCondensedView->DeleteAllEntries();
    if (m_pCallHistoryCondensedView->GetSafeHwnd()) m_pCallHistoryCondensedView->DestroyWindow();
  }
  m_pCallHistoryCondensed = nullptr;
  m_pCallHistoryCondensedView.reset();
  if (m_pCallHistory) m_pCallHistory->DeleteAllEntries();
  m_pCallHistory.reset();
}

void CHtmlDlg::CreateSounds()
{
  m_pRingbackSound = std::make_unique<CReadAudioResource>("#522");
  m_pBeepSound = std::make_unique<CReadAudioResource>("#535");
}

void CHtmlDlg::DeleteSounds()
{
  m_pRingbackSound.reset();
  m_pBeepSound.reset();
}

bool CHtmlDlg::CloseMixer()
{
  if (!m_bMixerOpen) return true;
  m_bMixerOpen = false;
  return true;
}
