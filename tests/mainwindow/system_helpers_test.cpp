// The system helpers of the start-up: detached helper programs, the interface listing, the local
// address towards a peer and the UDP port check.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/system/NetworkInterfaces.h"
#include "platform/system/ProcessLauncher.h"
#include "tests/support/TestSupport.h"

using namespace platform::system;
namespace fs = std::filesystem;

namespace {

fs::path Scratch()
{
  return testsupport::ScratchDir("system_helpers_test");
}

// Polls every 10 ms for nMs / 10 rounds (5000 gives 500 checks) and succeeds only once the file
// exists and is non-empty, so a file that is created but not yet written does not count; an nMs
// under 10 gives no rounds and false.
bool WaitForFile(const fs::path& p, int nMs)
{
  for (int i = 0; i < nMs / 10; ++i) {
    if (fs::exists(p) && fs::file_size(p) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(ProcessLauncherTest, StartsTheProgramDetachedWithItsArgumentsAndLeavesNoChild)
{
  const fs::path dir = Scratch();
  const fs::path out = dir / "ran.txt";
  // The shell takes 'a b' as $0, c'd as $1 and the output path as $2, so the text "a b|c'd" shows
  // that the blank inside single quotes and the quote inside double quotes survived the launcher's
  // splitting.
  std::string strError;
  // quoting as a shell would: one argument with a blank, one with quotes inside
  ASSERT_TRUE(
      StartDetachedProcess("sh -c 'printf \"%s|%s\" \"$0\" \"$1\" > \"$2\"' 'a b' \"c'd\" " + out.string(), strError))
      << strError;
  ASSERT_TRUE(WaitForFile(out, 5000));
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "a b|c'd");
  // the program was started through an intermediate process that was already reaped: nothing
  // is left for this process to wait for
  errno = 0;
  // waitpid on any child with WNOHANG gives -1 and ECHILD only when this process has no children
  // at all; a running or unreaped child would give 0 or its pid.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessLauncherTest, ReportsWhatCannotBeStarted)
{
  // Empty, blank-only, a program not on the path and an unterminated quote must each fail and fill
  // strError.
  for (const char* line : {"", "   ", "velorin-no-such-program --start", "sh -c 'unterminated"}) {
    std::string strError;
    EXPECT_FALSE(StartDetachedProcess(line, strError)) << line;
    EXPECT_FALSE(strError.empty()) << line;
  }
}

TEST(NetworkInterfacesTest, ListingShowsTheLoopbackAddress)
{
  const auto addresses = ListInterfaceAddresses();
  bool bLoopback = false;
  for (const auto& a : addresses)
    if (a.strAddress == "127.0.0.1" && !a.bIPv6) {
      bLoopback = true;
      EXPECT_EQ(a.nPrefixLength, 8);
      EXPECT_TRUE(a.bUp);
    }
  EXPECT_TRUE(bLoopback);
  const std::string text = FormatInterfaceListing(addresses);
  EXPECT_NE(text.find("IPv4 Address. . . . : 127.0.0.1/8\r\n"), std::string::npos) << text;

  // Fields in the order name, address, prefix length, IPv6 flag, up flag; the expected text groups
  // addresses under their interface, ends lines with CRLF and puts an empty line between
  // interfaces.
  const std::vector<InterfaceAddress> two = {{"lo", "127.0.0.1", 8, false, true},
                                             {"tun0", "10.8.0.6", 24, false, false},
                                             {"tun0", "fe80::1", 64, true, false}};
  EXPECT_EQ(FormatInterfaceListing(two),
            "Interface lo (up)\r\n   IPv4 Address. . . . : 127.0.0.1/8\r\n\r\n"
            "Interface tun0 (down)\r\n   IPv4 Address. . . . : 10.8.0.6/24\r\n"
            "   IPv6 Address. . . . : fe80::1/64\r\n");
}

TEST(NetworkInterfacesTest, LocalAddressIsTheOneThatRoutesToThePeer)
{
  EXPECT_EQ(LocalAddressTowards("127.0.0.1", 5060), std::optional<std::string>("127.0.0.1"));
  // A host name is resolved too, and port 0 is accepted.
  EXPECT_EQ(LocalAddressTowards("localhost", 0), std::optional<std::string>("127.0.0.1"));
  EXPECT_EQ(LocalAddressTowards("", 5060), std::nullopt);
}

TEST(NetworkInterfacesTest, PortCheckSeesABoundPort)
{
  // Binding to port 0 on loopback lets the system pick a free port, which getsockname then reads
  // back.
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
  const uint16_t nPort = ntohs(a.sin_port);
  EXPECT_FALSE(IsUdpPortFree("127.0.0.1", nPort));
  // An empty or unparsable address reports the port as not free rather than free.
  EXPECT_FALSE(IsUdpPortFree("", nPort));
  EXPECT_FALSE(IsUdpPortFree("not an address", nPort));
  ::close(s);
  // Once the socket is closed, the same port reads as free again.
  EXPECT_TRUE(IsUdpPortFree("127.0.0.1", nPort));
}
