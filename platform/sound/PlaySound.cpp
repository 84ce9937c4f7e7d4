/*
 * Chooses the player behind PlaySound under one mutex: a test's player while one is set, or else a
 * single GStreamer player made on first use and kept for later.
 */
#include "platform/sound/PlaySound.h"

#include <mutex>

namespace platform::sound {

namespace {

std::mutex g_playerMutex;
std::shared_ptr<ISoundPlayer> g_pPlayer;     // set by a test
std::shared_ptr<ISoundPlayer> g_pGstPlayer;  // made on first use

}  // namespace

void SetSoundPlayer(std::shared_ptr<ISoundPlayer> pPlayer)
{
  std::lock_guard<std::mutex> lock(g_playerMutex);
  g_pPlayer = std::move(pPlayer);
}

std::shared_ptr<ISoundPlayer> GetSoundPlayer()
{
  std::lock_guard<std::mutex> lock(g_playerMutex);
  if (g_pPlayer) return g_pPlayer;
  if (!g_pGstPlayer) g_pGstPlayer = CreateGstSoundPlayer();
  return g_pGstPlayer;
}

}  // namespace platform::sound

bool PlaySound(const char* pszSound, void* /*hModule*/, uint32_t fdwSound)
{
  // The returned shared_ptr keeps the player alive through Play, even if SetSoundPlayer swaps it
  // meanwhile.
  return platform::sound::GetSoundPlayer()->Play(pszSound, fdwSound);
}
