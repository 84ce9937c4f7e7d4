// The per-user folder for the program's run-time objects (lock files, sockets).
#pragma once

#include <string>

namespace platform::system {

// $XDG_RUNTIME_DIR when set and usable; otherwise a private folder /tmp/velorin-<uid> (created
// with mode 0700, refused unless owned by this user). "" when neither can be used.
std::string RuntimeDir();

// A file name for a system object's name: every "/" becomes "_" (names are not paths).
std::string RuntimeFileName(const std::string& strObjectName);

}  // namespace platform::system
