// Helpers every test folder shares: scratch and temporary folders, whole files, UTF-16LE text,
// free ports on 127.0.0.1, waiting for a condition and a server run as a child process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// $VELORIN_BINARY_DIR/test-scratch/<strName> (under /tmp without a build tree), emptied and made
// again, readable by this user only.
fs::path ScratchDir(const std::string& strName);

// A folder of its own under the system's temporary folder, removed with everything in it at the end.
class CTempDir {
 public:
  explicit CTempDir(const std::string& strPrefix = "velorin-test");
  ~CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// The bytes of a file; empty when it cannot be read.
std::string ReadFile(const fs::path& path);
// Replaces the file's content with the bytes; false when it cannot be written.
bool WriteFile(const fs::path& path, const std::string& strBytes);

// UTF-8 text as the data files hold it: UTF-16LE bytes, no byte-order mark.
std::string Utf16Le(const std::string& strUtf8);
// UTF-16LE bytes as UTF-8.
std::string FromUtf16Le(const std::string& strBytes);

// A UDP port on 127.0.0.1 that nobody holds right now; 0 when none could be had.
int FreeUdpPort();
// A port on 127.0.0.1 free for UDP and for TCP both (below the ephemeral range): kamailio and sipp
// listen on both.
int FreeSipPort();
// A SIP port for baresip: free for UDP and TCP, and port + 1 free for TCP too, where baresip
// listens for TLS.
int FreeBaresipPort();
// An even UDP port, for a call's RTP bound at once, with the next one (RTCP) free too; never a SIP
// port that FreeSipPort hands out nor one that RtpWalkStart's walks pass through.
int EvenFreePort();
// The first port of a sipdrive's own walk (--rtp-port: each call takes the next even port it can
// open, 4 on), from a range of its own: a walk of a few hundred calls never takes a port that
// EvenFreePort or FreeSipPort handed out and that a peer binds again for each call.
int RtpWalkStart();
// The first of nCount consecutive UDP ports (even, below the ephemeral range) that nobody holds right
// now, for a peer's media (RTP, RTCP, video RTP, video RTCP); 0 when none could be had.
int FreeUdpPortBlock(int nCount);
// A TCP port on 127.0.0.1 that nobody holds right now; 0 when none could be had.
int FreeTcpPort();
// A free TCP port on 127.0.0.1 between nFirst and nLast, tried from a random place; 0 when none is.
int FreeTcpPortIn(int nFirst, int nLast);

// Polls the condition every step until it holds or the time is up; its value then.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds step = std::chrono::milliseconds(10));

// A child process with this one's environment, standard streams and folder; ended with SIGTERM and
// waited for when it goes.
class CChildProcess {
 public:
  CChildProcess() = default;
  ~CChildProcess() { Stop(); }
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;
  // args[0] is looked up in PATH; false when it could not be started.
  bool Start(const std::vector<std::string>& args);
  void Stop();
  bool Running() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

// The port a server writes to a file once it listens, waited for; 0 when none came in time.
int WaitForPortFile(const fs::path& file, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testsupport
