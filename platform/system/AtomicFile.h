// Whole-file rewrites that a crash cannot tear: the registry store, the call log, the phone book
// and the IM log all replace their files through this one writer.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform::system {

// The permission bits of the file written.
enum class FileModeRule {
  KeepExisting,  // an existing file keeps its bits; a new one gets nMode before the umask
  Always,        // the file gets exactly nMode, also in place of a symbolic link or an existing file
};

// Replaces the file's content in one step: a temporary file beside it is written and synced,
// renamed over the file, and the folder synced. A kill at any moment leaves the old or the new
// content, never a mix. A symbolic link in the file's place is replaced by a file of its own. False
// on failure with errno set; the old file is then untouched.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view data, unsigned nMode = 0600,
                         FileModeRule rule = FileModeRule::KeepExisting);

}  // namespace platform::system
