// The active-call registry.
#include <gtest/gtest.h>

#include <thread>

#include "shell/mainwindow/CallStorage.h"
#include "shell/settings/Trace.h"

namespace {

// Collects every trace line written through the debug sink, so a test can compare the whole log
// text; SetUp empties it before each test.
std::string g_strDebug;
void CaptureDebug(const std::string& s)
{
  g_strDebug += s;
}

class CallStorageTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    g_strDebug.clear();
    // Routing the trace into CaptureDebug lets a test check the exact lines; TearDown sets the
    // sink back to nullptr so no later test writes into this buffer.
    SetTraceDebugSink(CaptureDebug);
  }
  void TearDown() override { SetTraceDebugSink(nullptr); }
};

}  // namespace

TEST_F(CallStorageTest, AddDeleteAndCountKeepOneEntryPerSession)
{
  CCallStorage storage;
  // Session ids are traced in decimal: 0x10 is logged as sid 16, 0x20 as 32 and 0x30 as 48.
  EXPECT_TRUE(storage.AddCall(0x10, 3, -1));
  EXPECT_FALSE(storage.AddCall(0x10, 7, 8));  // the first channels stay
  EXPECT_TRUE(storage.AddCall(0x20, 4, 5));
  EXPECT_EQ(storage.GetCount(), 2);
  // Deleting an id that was never added returns false, leaves the count at 2 and still writes an
  // error line.
  EXPECT_FALSE(storage.DeleteCall(0x30));
  EXPECT_EQ(storage.GetCount(), 2);
  EXPECT_TRUE(storage.DeleteCall(0x10));
  EXPECT_FALSE(storage.DeleteCall(0x10));
  EXPECT_EQ(storage.GetCount(), 1);
  EXPECT_EQ(g_strDebug,
            "----------------Adding new call to storage sid 16 cnl 3 vcnl -1\r\n"
            "----------------Error trying to add call to storage that already exist sid 16 cnl 7 vcnl 8\r\n"
            "----------------Adding new call to storage sid 32 cnl 4 vcnl 5\r\n"
            "----------------Storage call count 2\r\n"
            "----------------Error trying to delete a call from storage sid 48\r\n"
            "----------------Storage call count 2\r\n"
            "----------------Deleting call from storage sid 16 cnl 3 vcnl -1\r\n"
            "----------------Error trying to delete a call from storage sid 16\r\n"
            "----------------Storage call count 1\r\n");
}

TEST_F(CallStorageTest, VideoWindowFlagByVideoChannel)
{
  CCallStorage storage;
  storage.AddCall(30, 1, 7);
  storage.AddCall(20, 2, -1);
  storage.AddCall(10, 3, -1);
  EXPECT_FALSE(storage.GetShow(30));
  // SetShowByVideoChannel returns the session id of the call it flagged, here 30 for video channel
  // 7, and 0 when no call matches.
  EXPECT_EQ(storage.SetShowByVideoChannel(7, true), 30);
  EXPECT_TRUE(storage.GetShow(30));
  // -1 matches the first voice-only call in session-id order
  EXPECT_EQ(storage.SetShowByVideoChannel(-1, true), 10);
  EXPECT_TRUE(storage.GetShow(10));
  // Only one call is flagged per request: session 20 also has video channel -1 but stays
  // unflagged, because 10 comes first.
  EXPECT_FALSE(storage.GetShow(20));
  // an unknown channel changes nothing
  EXPECT_EQ(storage.SetShowByVideoChannel(99, false), 0);
  EXPECT_TRUE(storage.GetShow(30));
  // Asking for an id that was never added gives false.
  EXPECT_FALSE(storage.GetShow(12345));
  EXPECT_EQ(storage.SetShowByVideoChannel(7, false), 30);
  EXPECT_FALSE(storage.GetShow(30));
}

TEST_F(CallStorageTest, ConcurrentUseKeepsTheMapConsistent)
{
  // The threads write about 2000 trace lines; an empty sink keeps them out of g_strDebug.
  SetTraceDebugSink([](const std::string&) {});
  CCallStorage storage;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&storage, t] {
      for (int i = 0; i < 500; ++i) {
        // Ids t*1000+i never overlap between threads because i stays below 500, so every AddCall
        // must succeed.
        const int sid = t * 1000 + i;
        EXPECT_TRUE(storage.AddCall(sid, i, -1));
        storage.GetShow(sid);
        // The flag setter and reader also touch the map while the other threads add and delete.
        storage.SetShowByVideoChannel(-1, true);
        if (i % 2) {
          EXPECT_TRUE(storage.DeleteCall(sid));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // Each thread deletes the calls with an odd i, 250 of its 500, which leaves 4*250 = 1000
  // entries.
  EXPECT_EQ(storage.GetCount(), 4 * 250);
}
