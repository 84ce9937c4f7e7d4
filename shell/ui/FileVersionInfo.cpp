/*
 * Builds this program's fixed version block from the build's version macros, and gives it only to
 * a path that is the running program. Open resets the object, tests the path against
 * /proc/self/exe, and passes the block with one translation to OpenData. OpenData keeps the block
 * only when its signature matches and at least one translation is given. Any failed step leaves
 * every field zero and the object invalid.
 */
#include "shell/ui/FileVersionInfo.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <string>

#ifndef VELORIN_VERSION_MAJOR
#error "the build gives the program's version"
#endif

namespace {

std::string BaseName(const std::string& path)
{
  // The part after the last '/', or the whole path when there is none: "/opt/x/prog" gives "prog".
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The running program's file, or a file of its name (the program is asked for by its name
// in the folder it writes to).
bool IsRunningProgram(const char* pszPath)
{
  char self[PATH_MAX] = {};
  // readlink writes no terminator, so the zeroed buffer and the size-1 bound keep self terminated
  // for stat, and n gives the name's length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  struct stat file {};
  struct stat exe {};
  if (stat(pszPath, &file) == 0 && stat(self, &exe) == 0 && file.st_dev == exe.st_dev && file.st_ino == exe.st_ino)
    return true;
  // The first test compares device and inode. When the path cannot be stat'ed, or is another file,
  // a matching last part still counts as the program.
  return BaseName(pszPath) == BaseName(std::string(self, static_cast<size_t>(n)));
}

}  // namespace

VS_FIXEDFILEINFO ProgramVersionInfo()
{
  VS_FIXEDFILEINFO info;
  info.dwSignature = VS_FFI_SIGNATURE;
  info.dwStrucVersion = 0x00010000;
  info.dwFileVersionMS = (VELORIN_VERSION_MAJOR << 16) | VELORIN_VERSION_MINOR;
  info.dwFileVersionLS = (VELORIN_VERSION_PATCH << 16) | VELORIN_VERSION_TWEAK;
  info.dwProductVersionMS = info.dwFileVersionMS;
  info.dwProductVersionLS = info.dwFileVersionLS;
  info.dwFileFlagsMask = 0x3F;
  info.dwFileOS = 0x40004;  // VOS_NT_WINDOWS32, as the version block always said
  info.dwFileType = 1;      // VFT_APP
  return info;
}

BOOL CFileVersionInfo::Open(const char* pszPath)
{
  if (!pszPath) return FALSE;
  // Resetting before the path test means a failed Open leaves none of an earlier block.
  Reset();
  if (!IsRunningProgram(pszPath)) return FALSE;         // no version information
  return OpenData(ProgramVersionInfo(), {0x04B00409});  // US English, Unicode
}

BOOL CFileVersionInfo::OpenData(const VS_FIXEDFILEINFO& info, const std::vector<DWORD>& translations)
{
  Reset();
  m_info = info;
  m_bValid = m_info.dwSignature == VS_FFI_SIGNATURE;
  if (m_bValid) {
    // A block with a valid signature but no translations is refused and reset.
    if (translations.empty()) {
      Reset();
      return FALSE;
    }
    m_translations = translations;
    m_nTranslations = static_cast<int>(translations.size());
  }
  // A wrong signature also clears the m_info copied above.
  if (!m_bValid) Reset();
  return m_bValid;
}

void CFileVersionInfo::Reset()
{
  m_info = VS_FIXEDFILEINFO();
  m_translations.clear();
  m_nTranslation = 0;
  m_nTranslations = 0;
  m_bValid = FALSE;
}
