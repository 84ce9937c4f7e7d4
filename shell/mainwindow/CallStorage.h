// The calls currently set up in the media engines: session id -> channels and video-window flag.
// Its size is the number of active calls everywhere in the program. Every operation holds the lock.
#pragma once

#include <map>
#include <memory>

#include "shell/mainwindow/CallStorageEntry.h"
#include "shell/settings/Lock.h"

class CCallStorage {
 public:
  CCallStorage();
  ~CCallStorage();
  CCallStorage(const CCallStorage&) = delete;
  CCallStorage& operator=(const CCallStorage&) = delete;

  // False (and the existing entry unchanged) when the session id is already stored.
  bool AddCall(int nSessionId, int nVoiceChannel, int nVideoChannel);
  bool DeleteCall(int nSessionId);
  int GetCount();
  // The entry's video-window flag; false when there is no entry.
  bool GetShow(int nSessionId);
  // Sets the flag of the first entry (in session-id order) with that video channel and returns its
  // session id; 0 when no entry has that channel.
  int SetShowByVideoChannel(int nVideoChannel, bool bShow);

 private:
  std::map<int, std::unique_ptr<CCallStorageEntry>> m_mapCalls;
  CLock m_lock;
};
