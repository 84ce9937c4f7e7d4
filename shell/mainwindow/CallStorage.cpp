/*
 * Keeps the active calls in a map from session id to an owned entry holding the voice channel, the
 * video channel and a video-window flag. Entries are held through unique_ptr, so erasing one frees
 * it. Add and delete write a debug line for every attempt, including a refused one, and GetCount
 * writes one on each call.
 */
#include "shell/mainwindow/CallStorage.h"

#include "shell/settings/Trace.h"

CCallStorage::CCallStorage() = default;

CCallStorage::~CCallStorage()
{
  CAutoLock lock(m_lock);
  m_mapCalls.clear();
}

bool CCallStorage::AddCall(int nSessionId, int nVoiceChannel, int nVideoChannel)
{
  CAutoLock lock(m_lock);
  // A duplicate session id is refused, and the stored entry keeps its channels and flag.
  if (m_mapCalls.count(nSessionId)) {
    OutputDebugText(
        FormatWin("----------------Error trying to add call to storage that already exist sid %d cnl %d vcnl %d\r\n",
                  nSessionId, nVoiceChannel, nVideoChannel));
    return false;
  }
  auto pEntry = std::make_unique<CCallStorageEntry>();
  pEntry->m_nSessionId = nSessionId;
  pEntry->m_nVoiceChannel = nVoiceChannel;
  pEntry->m_nVideoChannel = nVideoChannel;
  // A new call's video window starts as not shown.
  pEntry->m_bShow = false;
  m_mapCalls.emplace(nSessionId, std::move(pEntry));
  OutputDebugText(FormatWin("----------------Adding new call to storage sid %d cnl %d vcnl %d\r\n", nSessionId,
                            nVoiceChannel, nVideoChannel));
  return true;
}

bool CCallStorage::DeleteCall(int nSessionId)
{
  CAutoLock lock(m_lock);
  auto it = m_mapCalls.find(nSessionId);
  if (it == m_mapCalls.end()) {
    OutputDebugText(FormatWin("----------------Error trying to delete a call from storage sid %d\r\n", nSessionId));
    return false;
  }
  // The entry is moved out before the erase so that its channels can still be logged afterwards;
  // it is freed when pEntry goes out of scope.
  const std::unique_ptr<CCallStorageEntry> pEntry = std::move(it->second);
  m_mapCalls.erase(it);
  OutputDebugText(FormatWin("----------------Deleting call from storage sid %d cnl %d vcnl %d\r\n",
                            pEntry->m_nSessionId, pEntry->m_nVoiceChannel, pEntry->m_nVideoChannel));
  return true;
}

int CCallStorage::GetCount()
{
  CAutoLock lock(m_lock);
  const int nCount = static_cast<int>(m_mapCalls.size());
  OutputDebugText(FormatWin("----------------Storage call count %d\r\n", nCount));
  return nCount;
}

bool CCallStorage::GetShow(int nSessionId)
{
  CAutoLock lock(m_lock);
  auto it = m_mapCalls.find(nSessionId);
  return it != m_mapCalls.end() && it->second->m_bShow;
}

int CCallStorage::SetShowByVideoChannel(int nVideoChannel, bool bShow)
{
  CAutoLock lock(m_lock);
  // std::map iterates in ascending session id order. If two calls share one video channel, the one
  // with the lower session id is changed and returned; if no entry matches, 0 is returned.
  for (auto& [nSessionId, pEntry] : m_mapCalls) {
    if (pEntry->m_nVideoChannel == nVideoChannel) {
      pEntry->m_bShow = bShow;
      return nSessionId;
    }
  }
  return 0;
}
