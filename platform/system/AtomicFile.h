// Whole-file rewrites that a crash cannot tear: the registry store, the call log, the phone book
// and the IM log all replace their files through this one writer.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform::system {

// Replaces the file's content in one step: a temporary file beside it is written and synced,
// renamed over the file, and the folder synced. A kill at any moment leaves the old or the new
// content, never a mix. The file gets nMode (before the umask) when it is created; an existing
// file keeps its permission bits. False on failure with errno set; the old file is then untouched.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view data, unsigned nMode = 0600);

}  // namespace platform::system
