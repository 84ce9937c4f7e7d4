// The D-Bus service activation file that lets the session bus start the program for a bus name.
#pragma once

#include <string>
#include <vector>

namespace platform::automation {

// "$XDG_DATA_HOME/dbus-1/services/<bus name>.service" (~/.local/share when XDG_DATA_HOME is unset).
std::string ActivationFilePath(const std::string& strBusName);

// Writes the file (atomically) so that the bus starts strExecutable with the given arguments.
bool WriteActivationFile(const std::string& strBusName, const std::string& strExecutable,
                         const std::vector<std::string>& args, std::string& strError);
// Removes the file; a missing file is no error.
bool RemoveActivationFile(const std::string& strBusName, std::string& strError);

// The running program's own executable (absolute path).
std::string SelfExecutable();

}  // namespace platform::automation
