/*
 * Maps a sound name to its path in the compiled-in GResource bundle and copies that resource into
 * a string.
 */
#include "platform/sound/SoundResource.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

namespace platform::sound {

std::optional<std::string> SoundResourcePath(const std::string& strName)
{
  const std::string id = !strName.empty() && strName[0] == '#' ? strName.substr(1) : strName;
  // At most nine digits keep stoul within 32 bits. "#" alone or "#5a" gives nullopt.
  if (id.empty() || id.size() > 9 ||
      !std::all_of(id.begin(), id.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
    return std::nullopt;
  // stoul drops leading zeros, so "#0522" and "522" name the same file.
  return "/velorin/sound/" + std::to_string(std::stoul(id)) + ".wav";
}

std::optional<std::string> LoadSoundResource(const std::string& strName)
{
  const auto path = SoundResourcePath(strName);
  if (!path) return std::nullopt;
  GBytes* pBytes = g_resources_lookup_data(path->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!pBytes) return std::nullopt;
  gsize nSize = 0;
  const char* pData = static_cast<const char*>(g_bytes_get_data(pBytes, &nSize));
  // A null data pointer gives an empty string, which is still returned as found.
  std::string out(pData ? pData : "", pData ? nSize : 0);
  g_bytes_unref(pBytes);
  return out;
}

}  // namespace platform::sound
