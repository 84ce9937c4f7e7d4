/*
 * A UPnP control point driven by one loop thread. Run executes posted tasks and discovers devices
 * (by SSDP or a fixed description URL). It then renews GENA event subscriptions and polls an
 * eventfd and the notify listener until the next discovery or renewal is due. Other threads reach
 * Impl only through Post and Stop, which take the mutex and write the eventfd; the device map,
 * subscriptions and listener are used only on the loop thread. Port-mapping actions and
 * subscriptions are queued as tasks, so their callbacks and onAdded/onRemoved run on the loop
 * thread.
 */
#include "platform/net/UpnpControlPoint.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/net/UpnpDescription.h"
#include "platform/net/UpnpHttp.h"

namespace velorin::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kHttpTimeout{2000};
constexpr milliseconds kNotifyReadTimeout{1000};
// A device missing from one discovery round is kept; a second consecutive miss removes it.
constexpr int kMissedRoundsForRemoval = 2;

// Owns one descriptor and closes it on Reset or destruction. -1 means none, and copying is
// disabled so the descriptor is closed only once.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return m_fd; }
  void Reset(int fd = -1)
  {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

}  // namespace

class UpnpControlPoint::Impl {
 public:
  // If eventfd fails, m_wake holds -1, Wake does nothing, and poll ignores the negative
  // descriptor.
  Impl(Config config, DeviceCallback onAdded, DeviceCallback onRemoved)
      : m_config(std::move(config)),
        m_onAdded(std::move(onAdded)),
        m_onRemoved(std::move(onRemoved)),
        m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
  {
  }

  void Run();
  void Stop()
  {
    {
      // The flag is set under the lock before waking, so the loop sees it at its next check or
      // right after poll returns.
      std::lock_guard lock(m_mutex);
      m_bStop = true;
    }
    Wake();
  }
  void Post(std::function<void()> task)
  {
    {
      std::lock_guard lock(m_mutex);
      // After Stop, posted tasks are discarded and their callbacks never run.
      if (m_bStop) return;
      m_tasks.push_back(std::move(task));
    }
    Wake();
  }
  void SubscribeNow(const UpnpService& service);

 private:
  struct KnownDevice {
    UpnpDevicePtr pDevice;
    std::string strDescriptionUrl;
    // Consecutive discovery rounds without this device; reset to 0 when it is seen.
    int nMissed = 0;
  };
  struct Subscription {
    std::string strEventUrl;
    std::string strSid;  // empty: to be subscribed afresh
    // When Renew must next subscribe or renew; a time in the past means at once.
    Clock::time_point renewAt;
  };

  void Wake()
  {
    const uint64_t nOne = 1;
    // Adds 1 to the eventfd counter, so several wakes before the read collapse into one readable
    // event.
    if (m_wake.Get() >= 0) [[maybe_unused]]
      auto n = write(m_wake.Get(), &nOne, sizeof(nOne));
  }
  bool Stopping()
  {
    std::lock_guard lock(m_mutex);
    return m_bStop;
  }
  std::vector<std::string> DescriptionUrls();
  void Discover();
  void Renew();
  bool EnsureListener(const std::string& strEventUrl);
  void AcceptNotify();
  void DropSubscriptions(const UpnpDevice& device);
  Clock::time_point NextRenewal() const;

  const Config m_config;
  const DeviceCallback m_onAdded;
  const DeviceCallback m_onRemoved;
  FileDescriptor m_wake;

  std::mutex m_mutex;
  std::deque<std::function<void()>> m_tasks;
  bool m_bStop = false;
  // Makes a second Run call return at once.
  std::atomic<bool> m_bRan{false};

  // Loop-thread state.
  std::map<std::string, KnownDevice> m_devices;  // by UDN
  std::vector<Subscription> m_subscriptions;
  FileDescriptor m_listener;
  std::string m_strCallbackUrl;
  std::string m_strListenAddress;
};

void UpnpControlPoint::Impl::Run()
{
  // The task batch is swapped out under the lock and run without it, so tasks may call Post. A
  // Stop between tasks abandons the rest of the batch.
  if (m_bRan.exchange(true)) return;
  Clock::time_point nextDiscovery = Clock::now();
  while (true) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(m_mutex);
      if (m_bStop) break;
      tasks.swap(m_tasks);
    }
    for (auto& task : tasks) {
      if (Stopping()) return;
      task();
    }
    if (Clock::now() >= nextDiscovery) {
      Discover();
      nextDiscovery = Clock::now() + m_config.discoveryInterval;
    }
    Renew();
    if (Stopping()) break;

    // NextRenewal is the maximum time point when there are no subscriptions, so only discovery
    // bounds the wait.
    const Clock::time_point until = std::min(nextDiscovery, NextRenewal());
    const auto wait = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    pollfd fds[2] = {{m_wake.Get(), POLLIN, 0}, {m_listener.Get(), POLLIN, 0}};
    const nfds_t nCount = m_listener.Get() >= 0 ? 2 : 1;
    {
      std::lock_guard lock(m_mutex);
      if (m_bStop) break;
      // Skips the wait when tasks arrived while the previous batch ran.
      if (!m_tasks.empty()) continue;
    }
    // An overdue deadline gives a zero time-out, so poll returns at once. Reading the eventfd
    // resets its counter so the next poll blocks again.
    if (poll(fds, nCount, std::max<int>(0, static_cast<int>(wait.count()))) > 0) {
      if (fds[0].revents & POLLIN) {
        uint64_t nValue = 0;
        [[maybe_unused]] auto n = read(m_wake.Get(), &nValue, sizeof(nValue));
      }
      if (nCount > 1 && (fds[1].revents & POLLIN)) AcceptNotify();
    }
  }
}

std::vector<std::string> UpnpControlPoint::Impl::DescriptionUrls()
{
  // A configured URL replaces SSDP. Otherwise both the configured type and the gateway type are
  // searched for ssdpWait milliseconds, and repeated description URLs are dropped.
  if (!m_config.strDescriptionUrl.empty()) return {m_config.strDescriptionUrl};
  std::vector<std::string> urls;
  const char* const types[] = {m_config.strDeviceType.c_str(), "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                               nullptr};
  int nError = 0;
  UPNPDev* pList =
      upnpDiscoverDevices(types, static_cast<int>(m_config.ssdpWait.count()), nullptr, nullptr, 0, 0, 2, &nError, 0);
  for (UPNPDev* p = pList; p; p = p->pNext)
    if (p->descURL && std::find(urls.begin(), urls.end(), p->descURL) == urls.end()) urls.emplace_back(p->descURL);
  freeUPNPDevlist(pList);
  return urls;
}

// Each description is first parsed without actions, only to learn device keys (the UDN, or the URL
// when it is empty). A second parse that fetches every SCPD happens only when a new key appears,
// so known devices cost one GET per round.
void UpnpControlPoint::Impl::Discover()
{
  std::set<std::string> seen;
  std::vector<UpnpDevicePtr> added;
  for (const std::string& strUrl : DescriptionUrls()) {
    if (Stopping()) return;
    const auto body = UpnpHttpGet(strUrl, kHttpTimeout);
    if (!body) continue;
    std::vector<UpnpDevicePtr> matches;
    FindUpnpDevices(ParseDeviceDescription(*body, strUrl), m_config.strDeviceType, matches);
    bool bNew = false;
    for (const auto& pDevice : matches) {
      const std::string strKey = pDevice->strUdn.empty() ? strUrl : pDevice->strUdn;
      seen.insert(strKey);
      bNew = bNew || !m_devices.count(strKey);
    }
    if (!bNew) continue;
    // A new device: read the description again with the actions of every service.
    const ScpdReader readActions = [](const std::string& strScpdUrl) {
      const auto scpd = UpnpHttpGet(strScpdUrl, kHttpTimeout);
      return scpd ? ParseActionNames(*scpd) : std::vector<std::string>();
    };
    matches.clear();
    FindUpnpDevices(ParseDeviceDescription(*body, strUrl, readActions), m_config.strDeviceType, matches);
    for (const auto& pDevice : matches) {
      const std::string strKey = pDevice->strUdn.empty() ? strUrl : pDevice->strUdn;
      if (m_devices.count(strKey)) continue;
      m_devices[strKey] = KnownDevice{pDevice, strUrl, 0};
      added.push_back(pDevice);
    }
  }
  // Example: a device absent once goes to nMissed 1 and stays; absent again, it reaches 2 and is
  // erased, its subscriptions are dropped, and then onRemoved fires.
  for (auto it = m_devices.begin(); it != m_devices.end();) {
    if (seen.count(it->first)) {
      it->second.nMissed = 0;
      ++it;
      continue;
    }
    if (++it->second.nMissed < kMissedRoundsForRemoval) {
      ++it;
      continue;
    }
    const UpnpDevicePtr pGone = it->second.pDevice;
    it = m_devices.erase(it);
    DropSubscriptions(*pGone);
    if (m_onRemoved) m_onRemoved(pGone);
  }
  // onAdded fires after all URLs and the removal pass, so a callback sees the updated map.
  for (const auto& pDevice : added)
    if (m_onAdded) m_onAdded(pDevice);
}

// Forgets subscriptions whose event URL belongs to the device or to a device on its pNext chain;
// no unsubscribe is sent.
void UpnpControlPoint::Impl::DropSubscriptions(const UpnpDevice& device)
{
  std::vector<const UpnpService*> services;
  CollectUpnpServices(device, services);
  for (const UpnpDevice* p = device.pNext.get(); p; p = p->pNext.get()) CollectUpnpServices(*p, services);
  std::erase_if(m_subscriptions, [&](const Subscription& s) {
    return std::any_of(services.begin(), services.end(),
                       [&](const UpnpService* pService) { return pService->strEventSubUrl == s.strEventUrl; });
  });
}

bool UpnpControlPoint::Impl::EnsureListener(const std::string& strEventUrl)
{
  const auto local = UpnpLocalAddressToward(strEventUrl);
  if (!local) return false;
  // The listener is reused while the local address toward this event URL is unchanged.
  if (m_listener.Get() >= 0 && *local == m_strListenAddress) return true;
  m_listener.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (m_listener.Get() < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  socklen_t nLen = sizeof(addr);
  if (inet_pton(AF_INET, local->c_str(), &addr.sin_addr) != 1 ||
      bind(m_listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(m_listener.Get(), 8) != 0 ||
      getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
    m_listener.Reset();
    return false;
  }
  m_strListenAddress = *local;
  m_strCallbackUrl = "http://" + *local + ":" + std::to_string(ntohs(addr.sin_port)) + "/";
  return true;
}

void UpnpControlPoint::Impl::AcceptNotify()
{
  // Accepts one connection per readiness and answers it inline with a 1 s read time-out. The
  // connection closes when connection leaves scope.
  FileDescriptor connection(accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (connection.Get() >= 0) UpnpAnswerNotify(connection.Get(), kNotifyReadTimeout);
}

void UpnpControlPoint::Impl::SubscribeNow(const UpnpService& service)
{
  // A service without an event URL, or with one already tracked, is ignored. renewAt set to now
  // makes the Renew call subscribe immediately.
  if (service.strEventSubUrl.empty()) return;
  const bool bKnown = std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
                                  [&](const Subscription& s) { return s.strEventUrl == service.strEventSubUrl; });
  if (bKnown) return;
  m_subscriptions.push_back(Subscription{service.strEventSubUrl, {}, Clock::now()});
  Renew();
}

// Each due subscription is renewed with its SID, or subscribed afresh when the SID is empty.
void UpnpControlPoint::Impl::Renew()
{
  const auto now = Clock::now();
  for (Subscription& s : m_subscriptions) {
    if (s.renewAt > now) continue;
    std::optional<GenaSubscription> result;
    if (EnsureListener(s.strEventUrl)) result = UpnpSubscribe(s.strEventUrl, m_strCallbackUrl, s.strSid, kHttpTimeout);
    if (!result && !s.strSid.empty())  // the renewal was refused: start afresh
      result = UpnpSubscribe(s.strEventUrl, m_strCallbackUrl, {}, kHttpTimeout);
    if (result) {
      s.strSid = result->strSid;
      // Success renews at half the granted time-out, at least 1 s: 1800 s gives 900 s.
      s.renewAt = Clock::now() + std::max<std::chrono::seconds>(result->timeout / 2, std::chrono::seconds(1));
    } else {
      // Failure clears the SID and retries after one discovery interval.
      s.strSid.clear();
      s.renewAt = Clock::now() + m_config.discoveryInterval;
    }
  }
}

Clock::time_point UpnpControlPoint::Impl::NextRenewal() const
{
  Clock::time_point next = Clock::time_point::max();
  for (const Subscription& s : m_subscriptions) next = std::min(next, s.renewAt);
  return next;
}

UpnpControlPoint::UpnpControlPoint(Config config, DeviceCallback onAdded, DeviceCallback onRemoved)
    : m_pImpl(std::make_unique<Impl>(std::move(config), std::move(onAdded), std::move(onRemoved)))
{
}

UpnpControlPoint::~UpnpControlPoint() = default;

void UpnpControlPoint::Run()
{
  m_pImpl->Run();
}

void UpnpControlPoint::Stop()
{
  m_pImpl->Stop();
}

// Searches only the device's own services list and returns the first match.
const UpnpService* UpnpControlPoint::FindService(const UpnpDevice& device, const std::string& strServiceType)
{
  for (const auto& service : device.services)
    if (service.strServiceType == strServiceType) return &service;
  return nullptr;
}

void UpnpControlPoint::InvokeAddPortMapping(const UpnpService& service, const UpnpPortMappingArgs& args,
                                            AnswerCallback onAnswer)
{
  // The control URL, service type and arguments are copied into the task, so the service may be
  // gone when it runs. onAnswer receives the miniupnpc result code.
  m_pImpl->Post([strControl = service.strControlUrl, strType = service.strServiceType, args,
                 onAnswer = std::move(onAnswer)] {
    const std::string strExternal = std::to_string(args.nExternalPort);
    const std::string strInternal = std::to_string(args.nInternalPort);
    const std::string strLease = std::to_string(args.nLeaseDuration);
    // miniupnpc always sends NewEnabled 1.
    const int nResult = UPNP_AddPortMapping(
        strControl.c_str(), strType.c_str(), strExternal.c_str(), strInternal.c_str(), args.strInternalClient.c_str(),
        args.strDescription.c_str(), args.strProtocol.c_str(), args.strRemoteHost.c_str(), strLease.c_str());
    if (onAnswer) onAnswer(nResult);
  });
}

void UpnpControlPoint::InvokeDeletePortMapping(const UpnpService& service, const std::string& strRemoteHost,
                                               uint16_t nExternalPort, const std::string& strProtocol,
                                               AnswerCallback onAnswer)
{
  // Same pattern as InvokeAddPortMapping: values are copied and the call runs on the loop thread.
  m_pImpl->Post([strControl = service.strControlUrl, strType = service.strServiceType, strRemoteHost,
                 strExternal = std::to_string(nExternalPort), strProtocol, onAnswer = std::move(onAnswer)] {
    const int nResult = UPNP_DeletePortMapping(strControl.c_str(), strType.c_str(), strExternal.c_str(),
                                               strProtocol.c_str(), strRemoteHost.c_str());
    if (onAnswer) onAnswer(nResult);
  });
}

void UpnpControlPoint::Subscribe(const UpnpService& service)
{
  // The service is copied into the task and subscribed on the loop thread, which owns
  // m_subscriptions.
  m_pImpl->Post([this, service] { m_pImpl->SubscribeNow(service); });
}

}  // namespace velorin::net
