/*
 * Builds, writes and deletes the per-user D-Bus service file that names a bus name and the command
 * the session bus runs for it. WriteActivationFile and RemoveActivationFile both find the file
 * through ActivationFilePath, so the two always act on the same location. A write goes to a
 * sibling ".tmp" file that is then renamed over the target. SelfExecutable reads /proc/self/exe,
 * which gives a caller a path to pass on as the executable.
 */
#include "platform/automation/ActivationFile.h"

#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace platform::automation {

namespace fs = std::filesystem;

namespace {

// g_shell_quote returns a newly allocated string that must go back through g_free, so it is copied
// into a std::string first. Quoting keeps an argument that holds spaces as one word on the Exec
// line.
std::string Quote(const std::string& s)
{
  gchar* p = g_shell_quote(s.c_str());
  std::string out(p);
  g_free(p);
  return out;
}

}  // namespace

std::string ActivationFilePath(const std::string& strBusName)
{
  fs::path base;
  // Only an absolute XDG_DATA_HOME is used; an empty or relative value falls back to HOME. For
  // example, with XDG_DATA_HOME unset, HOME=/home/u and name org.x.Y, the result is
  // /home/u/.local/share/dbus-1/services/org.x.Y.service.
  if (const char* p = std::getenv("XDG_DATA_HOME"); p && *p == '/') {
    base = p;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : "/tmp") / ".local" / "share";
  }
  return (base / "dbus-1" / "services" / (strBusName + ".service")).string();
}

bool WriteActivationFile(const std::string& strBusName, const std::string& strExecutable,
                         const std::vector<std::string>& args, std::string& strError)
{
  const fs::path file = ActivationFilePath(strBusName);
  std::error_code ec;
  // create_directories leaves ec clear when the folders already exist, so only a real failure
  // stops the write.
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    strError = "cannot create " + file.parent_path().string() + ": " + ec.message();
    return false;
  }
  std::string strExec = Quote(strExecutable);
  for (const std::string& a : args) strExec += " " + Quote(a);
  // The content is written beside the target and renamed over it, so a reader never sees a
  // half-written service file.
  const fs::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << "[D-BUS Service]\nName=" << strBusName << "\nExec=" << strExec << "\n";
    // Flushing before the state check makes errors on still-buffered output show up in the stream
    // state.
    out.flush();
    if (!out) {
      strError = "cannot write " + temp.string();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, file, ec);
  if (ec) {
    strError = "cannot rename to " + file.string() + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

bool RemoveActivationFile(const std::string& strBusName, std::string& strError)
{
  std::error_code ec;
  // The error_code overload of remove reports a missing file as false with ec left clear, so only
  // real failures return false.
  fs::remove(ActivationFilePath(strBusName), ec);
  if (ec) {
    strError = ec.message();
    return false;
  }
  return true;
}

std::string SelfExecutable()
{
  char buf[4096];
  // readlink does not add a terminator, so its return value is used as the length; -1 on failure
  // gives an empty string.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace platform::automation
