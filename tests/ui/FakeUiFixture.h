// A test with the fake window platform and loop, the real resources, and the trace captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/fake/FakePlatform.h"
#include "resources/VelorinResources.h"
#include "shell/settings/Trace.h"

class FakeUiTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    RegisterVelorinResources();
    Trace().clear();
    SetDialerLogging(0, 1);
    SetTraceDebugSink(&FakeUiTest::Capture);
  }
  void TearDown() override { SetTraceDebugSink(nullptr); }

  static std::string& Trace()
  {
    static std::string trace;
    return trace;
  }
  static bool Traced(const std::string& strLine) { return Trace().find(strLine) != std::string::npos; }
  static void Capture(const std::string& s) { Trace() += s; }

  platform::ui::FakeUi ui;  // first: it outlives the test's windows
};
