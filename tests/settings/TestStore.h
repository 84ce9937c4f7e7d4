// Each test program keeps its registry store and program folder in a private temp folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry/RegistryStore.h"

inline std::filesystem::path TestScratchDir(const std::string& name)
{
  const char* bin = std::getenv("VELORIN_BINARY_DIR");
  std::filesystem::path dir = std::filesystem::path(bin ? bin : "/tmp") / "test-scratch" / name;
  std::filesystem::create_directories(dir);
  return dir;
}

// Points the user store at a fresh empty file before each test.
class UserStoreTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    namespace fs = std::filesystem;
    const fs::path file = platform::registry::RegistryStore::User().File();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(file.parent_path(), ec)) fs::remove(e.path(), ec);
    platform::registry::RegistryStore::User().Reload();
  }
};
