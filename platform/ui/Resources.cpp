/*
 * Looks up files in the GResource bundle compiled into the program, all below /velorin.
 * LoadResource copies a resource's bytes into a string, and ListResources names the children of a
 * folder in sorted order. FindResourcePath maps a kind and a name or numeric id to a path by
 * scanning the lower-cased kind folder through ListResources. ResourcePageUrl and ResourceMimeType
 * build a res: page address and a content type from an extension.
 */
#include "platform/ui/Resources.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

namespace platform::ui {

namespace {

constexpr const char* kRoot = "/velorin";

std::string Lower(std::string s)
{
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<std::string> LoadResource(const std::string& strPath)
{
  // A path must be absolute, and any path containing /../ is refused before lookup.
  if (strPath.empty() || strPath[0] != '/' || strPath.find("/../") != std::string::npos) return std::nullopt;
  GBytes* bytes = g_resources_lookup_data((kRoot + strPath).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The bytes are copied with their size, so embedded zero bytes survive; the GBytes is released
  // right after.
  std::string out(data ? data : "", size);
  g_bytes_unref(bytes);
  return out;
}

std::vector<std::string> ListResources(const std::string& strFolder)
{
  std::vector<std::string> out;
  gchar** names = g_resources_enumerate_children((kRoot + strFolder).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  // A missing folder gives a null list, which yields an empty result.
  for (gchar** n = names; n && *n; ++n) out.push_back(strFolder + "/" + *n);
  g_strfreev(names);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> FindResourcePath(const std::string& strType, const std::string& strName)
{
  if (strType.empty() || strName.empty()) return std::nullopt;
  // Kinds ignore case because they are lower-cased: "GUI" searches /gui.
  const std::string folder = "/" + Lower(strType);
  // A leading # is dropped. A name containing a slash is refused, so it cannot reach another
  // folder.
  std::string name = strName[0] == '#' ? strName.substr(1) : strName;
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const bool bNumeric =
      std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  for (const std::string& path : ListResources(folder)) {
    const std::string file = path.substr(folder.size() + 1);
    // Exact file names match regardless of case, so "347.PNG" finds /gui/347.png.
    if (Lower(file) == Lower(name)) return path;
    if (bNumeric) {
      const size_t dot = file.find('.');
      // A numeric name also matches a file whose part before the first dot is exactly that id:
      // "347" finds 347.png but not 3470.png. The list is sorted, so the first such file wins.
      if (dot != std::string::npos && file.compare(0, dot, name) == 0 && dot == name.size()) return path;
    }
  }
  return std::nullopt;
}

std::string ResourcePageUrl(int nId)
{
  return "res:/html/" + std::to_string(nId) + ".html";
}

std::string ResourceMimeType(const std::string& strPath)
{
  const std::string p = Lower(strPath);
  auto ends = [&](const char* ext) {
    const std::string e(ext);
    return p.size() >= e.size() && p.compare(p.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html") || ends(".htm")) return "text/html";
  if (ends(".css")) return "text/css";
  if (ends(".js")) return "text/javascript";
  if (ends(".png")) return "image/png";
  if (ends(".gif")) return "image/gif";
  if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
  if (ends(".bmp")) return "image/bmp";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".wav")) return "audio/wav";
  return "application/octet-stream";
}

}  // namespace platform::ui
