// CFileVersionInfo: the version of an executable. Linux executables carry no version
// resource; the program's own version is compiled in (the project's version), so Open
// succeeds for the running program (its file, or a file of its name) and fails, leaving
// everything zero, for others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/WinDefs.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature = 0;
  DWORD dwStrucVersion = 0;
  DWORD dwFileVersionMS = 0;
  DWORD dwFileVersionLS = 0;
  DWORD dwProductVersionMS = 0;
  DWORD dwProductVersionLS = 0;
  DWORD dwFileFlagsMask = 0;
  DWORD dwFileFlags = 0;
  DWORD dwFileOS = 0;
  DWORD dwFileType = 0;
  DWORD dwFileSubtype = 0;
  DWORD dwFileDateMS = 0;
  DWORD dwFileDateLS = 0;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;

class CFileVersionInfo {
 public:
  CFileVersionInfo() = default;
  virtual ~CFileVersionInfo() = default;
  BOOL Open(const char* pszPath);
  // The version block as a version resource holds it (fixed information, translations).
  BOOL OpenData(const VS_FIXEDFILEINFO& info, const std::vector<DWORD>& translations);
  void Reset();
  BOOL IsValid() const { return m_bValid; }
  WORD GetFileVersionMajor() const { return HIWORD(m_info.dwFileVersionMS); }
  WORD GetFileVersionMinor() const { return LOWORD(m_info.dwFileVersionMS); }
  WORD GetFileVersionBuild() const { return HIWORD(m_info.dwFileVersionLS); }
  WORD GetFileVersionQFE() const { return LOWORD(m_info.dwFileVersionLS); }

  VS_FIXEDFILEINFO m_info;
  std::vector<DWORD> m_translations;  // the translation table
  int m_nTranslation = 0;
  int m_nTranslations = 0;
  BOOL m_bValid = FALSE;
};

// The fixed version information of this program, from the build's version number.
VS_FIXEDFILEINFO ProgramVersionInfo();
