// Shared by the account tests: a private registry and program folder, and a trace capture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/registry/RegistryStore.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"

namespace account_test {

// Points the registry store and the program folder at a fresh temporary folder.
class TempHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override
  {
    std::string strTemplate = (std::filesystem::temp_directory_path() / "velorin-account-XXXXXX").string();
    ASSERT_NE(mkdtemp(strTemplate.data()), nullptr);
    m_dir = strTemplate;
    std::filesystem::create_directories(m_dir / "config");
    std::filesystem::create_directories(m_dir / "home");
    setenv("VELORIN_CONFIG", (m_dir / "config").c_str(), 1);
    setenv("VELORIN_HOME", (m_dir / "home").c_str(), 1);
    InitAppDir();
    platform::registry::RegistryStore::User().Reload();
  }
  void TearDown() override
  {
    CloseDialerLog();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  static const std::filesystem::path& Dir() { return m_dir; }

 private:
  static inline std::filesystem::path m_dir;
};

// Every trace line of the process, whatever the logging switches say.
class TraceCapture {
 public:
  TraceCapture()
  {
    Clear();
    SetTraceDebugSink(&TraceCapture::Sink);
  }
  ~TraceCapture() { SetTraceDebugSink(nullptr); }
  static std::string Text()
  {
    std::lock_guard lock(Mutex());
    return Buffer();
  }
  static void Clear()
  {
    std::lock_guard lock(Mutex());
    Buffer().clear();
  }
  static bool Contains(const std::string& str) { return Text().find(str) != std::string::npos; }

 private:
  static void Sink(const std::string& strText)
  {
    std::lock_guard lock(Mutex());
    Buffer() += strText;
  }
  static std::mutex& Mutex()
  {
    static std::mutex m;
    return m;
  }
  static std::string& Buffer()
  {
    static std::string s;
    return s;
  }
};

}  // namespace account_test
