// The program's compiled-in resources: a GResource bundle under /velorin/, one folder per kind
// (html/ for pages, gui/ for skin images, ...). Files are named after their numeric id
// ("344.html", "347.png"), so a resource is found by its kind and id as on Windows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// Bytes of the resource at a path below /velorin/, for example "/html/344.html".
std::optional<std::string> LoadResource(const std::string& strPath);
// Path of the resource of a kind ("GUI", "HTML", "ICON", ...) and a name: "#347" or "347"
// select the numeric id whatever the file's extension is; other names are file names.
std::optional<std::string> FindResourcePath(const std::string& strType, const std::string& strName);
// The page address of an HTML resource: "res:/html/344.html".
std::string ResourcePageUrl(int nId);
// Content type by extension.
std::string ResourceMimeType(const std::string& strPath);
// Every file below a folder, sorted ("/gui" -> {"/gui/238.png", ...}).
std::vector<std::string> ListResources(const std::string& strFolder);

}  // namespace platform::ui
