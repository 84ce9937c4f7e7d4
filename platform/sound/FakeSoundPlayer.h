// A PlaySound player for unit tests: records every call and plays nothing.
//   auto fake = std::make_shared<platform::sound::FakeSoundPlayer>();
//   platform::sound::SetSoundPlayer(fake);   ...   platform::sound::SetSoundPlayer(nullptr);
#pragma once

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/PlaySound.h"

namespace platform::sound {

// Every member takes m_mutex, so a test thread may read the record while the code under test plays
// from another thread.
class FakeSoundPlayer : public ISoundPlayer {
 public:
  // One recorded Play. A stop has bStop true and an empty strName, and the defaulted == lets a
  // test compare whole lists of calls.
  struct Call {
    bool bStop = false;  // PlaySound(NULL, ...)
    std::string strName;
    uint32_t fdwSound = 0;
    bool operator==(const Call&) const = default;
  };

  // The call is recorded before its outcome is decided, and the playing state is cleared first. A
  // stop and a failed play both leave nothing playing, as PlaySound's contract says.
  bool Play(const char* pszSound, uint32_t fdwSound) override
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(Call{pszSound == nullptr, pszSound ? pszSound : "", fdwSound});
    m_bPlaying = false;
    if (pszSound == nullptr) return true;
    // An empty name fails like an unknown one.
    if (m_bFail || *pszSound == '\0') {
      errno = ENOENT;
      return false;
    }
    m_bPlaying = true;
    m_strPlaying = pszSound;
    return true;
  }
  bool IsPlaying() override
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bPlaying;
  }

  std::vector<Call> Calls() const
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  void ClearCalls()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
  }
  // The sound playing now ("" when none).
  std::string Playing() const
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bPlaying ? m_strPlaying : std::string();
  }
  // Every later play fails with ENOENT.
  void SetFail(bool bFail)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFail = bFail;
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
  bool m_bPlaying = false;
  std::string m_strPlaying;
  bool m_bFail = false;
};

}  // namespace platform::sound
