// A gateway's answers: the device description (its URLs made absolute against a URL base that may
// be anything), the service description, the reply headers of a GENA subscription and an event
// notification read from a socket.
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/net/UpnpDescription.h"
#include "platform/net/UpnpHttp.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace velorin::net;

namespace {

void CheckAbsolute(const std::string& strUrl, const std::string& strXml)
{
  FUZZ_CHECK_SHOWING(strUrl.empty() || strUrl.find("://") != std::string::npos, strXml + "\n=> " + strUrl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  const std::string strInput(reinterpret_cast<const char*>(pData), nSize);
  if (const UpnpDevicePtr pRoot = ParseDeviceDescription(strInput, "http://127.0.0.1:5000/desc/root.xml")) {
    std::vector<const UpnpService*> services;
    CollectUpnpServices(*pRoot, services);
    for (const UpnpService* pService : services) {
      CheckAbsolute(pService->strControlUrl, strInput);
      CheckAbsolute(pService->strScpdUrl, strInput);
      CheckAbsolute(pService->strEventSubUrl, strInput);
    }
    std::vector<UpnpDevicePtr> found;
    FindUpnpDevices(pRoot, "urn:schemas-upnp-org:device:WANConnectionDevice:1", found);
  }
  (void)ParseActionNames(strInput);

  if (const auto subscription = GenaSubscriptionOf(strInput, "uuid:old")) {
    FUZZ_CHECK(!subscription->strSid.empty());
    FUZZ_CHECK(subscription->timeout.count() > 0);
  }
  FUZZ_CHECK(!GenaSubscriptionOf(strInput, "") || !GenaSubscriptionOf(strInput, "")->strSid.empty());

  // the notification over a socket, the sender gone after it
  int fds[2];
  if (nSize <= 64 * 1024 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
    const int nBuffer = 256 * 1024;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &nBuffer, sizeof nBuffer);
    ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &nBuffer, sizeof nBuffer);
    const ssize_t nSent = ::send(fds[0], pData, nSize, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)nSent;
    ::shutdown(fds[0], SHUT_WR);
    UpnpAnswerNotify(fds[1], std::chrono::milliseconds(200));
    ::close(fds[0]);
    ::close(fds[1]);
  }
  return 0;
}
