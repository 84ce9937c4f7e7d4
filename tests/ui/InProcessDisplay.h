// For test programs that open the program's windows in their own process: an Xvfb of their own for
// the whole run, with the program's resources and GTK set up on it. Add it once per program:
//   const auto* g_env = ::testing::AddGlobalTestEnvironment(new e2e::InProcessDisplay("my_e2e_test"));
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "E2eHarness.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Platform.h"
#include "resources/VelorinResources.h"

namespace e2e {

class InProcessDisplay : public ::testing::Environment {
 public:
  explicit InProcessDisplay(const char* pszProgram) : m_strProgram(pszProgram) {}
  void SetUp() override
  {
    Server() = std::make_unique<Xvfb>();
    ASSERT_TRUE(Server()->Start());
    setenv("DISPLAY", Server()->Display().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    RegisterVelorinResources();
    int argc = 1;
    char* argv0[] = {m_strProgram.data(), nullptr};
    char** argv = argv0;
    ASSERT_TRUE(platform::ui::InitGtkPlatform(&argc, &argv, false));
  }
  void TearDown() override { Server().reset(); }
  // The display the program's windows are on.
  static const std::string& Name() { return Server()->Display(); }

 private:
  static std::unique_ptr<Xvfb>& Server()
  {
    static std::unique_ptr<Xvfb> pXvfb;
    return pXvfb;
  }
  std::string m_strProgram;
};

// Runs the program's loop for a while.
inline void Pump(int nMs)
{
  bool bTimeUp = false;
  const uint64_t id = platform::ui::Loop().AddTimer(static_cast<uint32_t>(nMs), [&] { bTimeUp = true; });
  platform::ui::Loop().RunUntil([&] { return bTimeUp; });
  platform::ui::Loop().RemoveTimer(id);
}

}  // namespace e2e
