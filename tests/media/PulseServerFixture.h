// A private PulseAudio server for the media tests, started and stopped around each test.
#pragma once

#include "tests/media/MediaTestUtil.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The current environment, which Spawn copies into every child so that a child also sees the
// PULSE_SERVER and PULSE_CLIENTCONFIG values SetUp has set.
extern char** environ;

namespace mediatest {

// Starts args[0], looked up in PATH, with this process's environment plus extraEnv. Returns the
// child's pid, or -1 when posix_spawnp fails. The child is not reaped here: the caller must
// waitpid it, as StopServer and StopProcess do.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
{
  std::vector<char*> argv;
  // The argv pointers point into the caller's strings, which stay alive for the whole call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  // The pointers point into the local copies in env, which outlive posix_spawnp.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

inline int Shell(const std::string& strCommand)
{
  // Runs the command through the shell. The result is the raw wait status, which is 0 only when
  // the command exits with 0.
  return std::system(strCommand.c_str());
}

// A private PulseAudio server with three null sinks: "speaker" (default), "mic" (its monitor is the
// default source) and "other".
class PulseServer : public ::testing::Test {
 protected:
  void SetUp() override
  {
    using namespace std::chrono_literals;
    m_strDir = TempDir("pulse");
    std::filesystem::create_directories(m_strDir + "/runtime");
    std::string strSocket = m_strDir + "/native";
    // With autospawn off, a client in this process fails while the private server is down instead
    // of starting a server of its own.
    std::ofstream(m_strDir + "/client.conf") << "autospawn = no\n";
    setenv("PULSE_SERVER", ("unix:" + strSocket).c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (m_strDir + "/client.conf").c_str(), 1);
    // Other tests in the same process set this variable to "null", so it is cleared here.
    unsetenv("VELORIN_VOICE_DEVICE");
    // -n skips the default configuration, so only the modules listed here load. An exit-idle-time
    // of -1 keeps the server running with no clients, and auth-anonymous=1 lets clients connect
    // without a cookie.
    std::vector<std::string> args = {
        "pulseaudio",
        "--daemonize=no",
        "-n",
        "--use-pid-file=no",
        "--exit-idle-time=-1",
        "--disable-shm=yes",
        "--log-target=file:" + m_strDir + "/pulse.log",
        "--load=module-native-protocol-unix socket=" + strSocket + " auth-anonymous=1",
        "--load=module-null-sink sink_name=speaker sink_properties=device.description=Speaker",
        "--load=module-null-sink sink_name=mic sink_properties=device.description=MicSink",
        "--load=module-null-sink sink_name=other sink_properties=device.description=Other"};
    for (const std::string& strModule : m_extraModules) args.push_back("--load=" + strModule);
    // The server's home, runtime and state paths all lie inside m_strDir.
    m_pid = Spawn(args, {"HOME=" + m_strDir, "XDG_RUNTIME_DIR=" + m_strDir + "/runtime",
                         "PULSE_RUNTIME_PATH=" + m_strDir + "/runtime", "PULSE_STATE_PATH=" + m_strDir + "/state"});
    // A fatal assertion in SetUp makes gtest skip the test body.
    ASSERT_GT(m_pid, 0) << "pulseaudio cannot be started";
    bool bUp = false;
    // The loop polls up to 100 times, 50 ms apart, so the server gets about 5 s to answer.
    for (int i = 0; i < 100 && !bUp; ++i) {
      std::this_thread::sleep_for(50ms);
      bUp = Shell("pactl info >/dev/null 2>&1") == 0;
    }
    ASSERT_TRUE(bUp) << "pulseaudio does not answer";
    // The defaults can only be set once the server answers.
    Shell("pactl set-default-sink speaker && pactl set-default-source mic.monitor");
  }
  void TearDown() override
  {
    StopServer();
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_CLIENTCONFIG");
  }
  // Resetting m_pid to -1 makes a second call do nothing, so a test may stop the server and
  // TearDown can still call this.
  void StopServer()
  {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      // waitpid blocks until the server has exited and reaps it.
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
  }
  // Records a sink's monitor for the given time into a WAVE file (8 kHz mono).
  pid_t StartRecording(const std::string& strSink, const std::string& strFile)
  {
    // The recorder runs until StopProcess ends it.
    return Spawn({"parec", "--device=" + strSink + ".monitor", "--latency-msec=20", "--rate=8000", "--channels=1",
                  "--format=s16le", "--file-format=wav", strFile});
  }
  static void StopProcess(pid_t pid)
  {
    kill(pid, SIGINT);
    // waitpid reaps the process so that no zombie is left behind.
    waitpid(pid, nullptr, 0);
  }

  std::string m_strDir;
  pid_t m_pid = -1;
  // Loaded after the sinks ("module-name arguments"); set before SetUp.
  std::vector<std::string> m_extraModules;
};

}  // namespace mediatest
