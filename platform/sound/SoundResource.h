// The program's WAVE resources: "#522" (or "522") is resources/sound/522.wav, compiled in.
#pragma once

#include <optional>
#include <string>

namespace platform::sound {

// The resource's path in the compiled-in bundle ("/velorin/sound/522.wav"); nullopt for a name
// that is not "#<digits>" or "<digits>".
std::optional<std::string> SoundResourcePath(const std::string& strName);
// The whole file, RIFF header included; nullopt when there is no such resource.
std::optional<std::string> LoadSoundResource(const std::string& strName);

}  // namespace platform::sound
