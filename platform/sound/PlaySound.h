// PlaySound: one sound at a time for the whole process. A sound is a WAVE resource named "#<id>"
// (resources/sound/<id>.wav, compiled into the program). A new sound replaces the playing one.
// Played through GStreamer (wavparse to pulsesink); without a sound server the sound goes to a
// discarding sink at its own pace, so a play always takes its real time. VELORIN_VOICE_DEVICE=null
// keeps the sounds off the sound server too, as it does the voice engine's.
#pragma once

#include <cstdint>
#include <memory>

// The flags of the Windows call that the program uses.
inline constexpr uint32_t SND_SYNC = 0x0000;          // not supported: PlaySound fails with EINVAL
inline constexpr uint32_t SND_ASYNC = 0x0001;         // returns at once, the sound plays on its own
inline constexpr uint32_t SND_NODEFAULT = 0x0002;     // accepted; there is never a default sound
inline constexpr uint32_t SND_LOOP = 0x0008;          // repeats until the next PlaySound (with SND_ASYNC)
inline constexpr uint32_t SND_RESOURCE = 0x00040004;  // the name is a resource name ("#640")

// Plays the named sound and returns at once; pszSound null stops the playing sound (any flags).
// False with errno set when the sound cannot be played: ENOENT for an unknown or empty name,
// EINVAL for flags without SND_ASYNC or SND_RESOURCE. The playing sound stops in either case.
// hModule is ignored (the program's own resources).
bool PlaySound(const char* pszSound, void* hModule, uint32_t fdwSound);

namespace platform::sound {

// What PlaySound hands its work to; tests put a fake in its place.
class ISoundPlayer {
 public:
  virtual ~ISoundPlayer() = default;
  // PlaySound's contract, without the module handle.
  virtual bool Play(const char* pszSound, uint32_t fdwSound) = 0;
  // Whether a sound is playing now (a looping one until it is stopped).
  virtual bool IsPlaying() = 0;
};

// The player PlaySound uses: the GStreamer player unless one was set. Setting null restores it.
void SetSoundPlayer(std::shared_ptr<ISoundPlayer> pPlayer);
std::shared_ptr<ISoundPlayer> GetSoundPlayer();

// A new GStreamer player (PlaySound makes its own on first use).
std::shared_ptr<ISoundPlayer> CreateGstSoundPlayer();

}  // namespace platform::sound
