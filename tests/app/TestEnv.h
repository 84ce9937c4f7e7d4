// Scratch folders and small process helpers shared by the application tests.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path AppScratchDir(const std::string& strName)
{
  const char* bin = std::getenv("VELORIN_BINARY_DIR");
  std::filesystem::path dir = std::filesystem::path(bin ? bin : "/tmp") / "test-scratch" / strName;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  return dir;
}
