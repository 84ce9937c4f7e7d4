#include "tests/net/NetTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"

namespace nettest {
namespace {

std::mutex s_traceMutex;
std::string s_strTrace;

void CaptureTrace(const std::string& strText)
{
  std::lock_guard lock(s_traceMutex);
  s_strTrace += strText;
}

}  // namespace

void PrepareProgramFolder()
{
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    namespace fs = std::filesystem;
    std::string strTemplate = (fs::temp_directory_path() / "velorin-net-XXXXXX").string();
    const char* pszDir = mkdtemp(strTemplate.data());
    if (!pszDir)
      std::abort();
    static std::string s_strDir = pszDir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(s_strDir, ec);
    });
    setenv("VELORIN_HOME", pszDir, 1);
    InitAppDir();
    SetTraceDebugSink(CaptureTrace);
  });
}

std::string CapturedTrace()
{
  std::lock_guard lock(s_traceMutex);
  return s_strTrace;
}

void ClearTrace()
{
  std::lock_guard lock(s_traceMutex);
  s_strTrace.clear();
}

std::string ConnectLogText()
{
  std::ifstream in(g_strAppDir + "connect.txt", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int CountOf(const std::string& strText, const std::string& strPart)
{
  int nCount = 0;
  for (size_t nPos = strText.find(strPart); nPos != std::string::npos;
       nPos = strText.find(strPart, nPos + strPart.size()))
    ++nCount;
  return nCount;
}

}  // namespace nettest
