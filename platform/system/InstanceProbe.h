// The single-instance probe between two starts of the program: the running instance listens on a
// Unix socket named after the probe message in the runtime folder; a second start asks it who it is
// and, when it answers with the message's name, asks it to come to the front.
//
// Wire form (one line each, "\n"-terminated): the prober sends the message name; the listener
// answers with its handler's text; the prober then sends "activate" when the answer matched.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::system {

class ProbeListener {
 public:
  struct Handlers {
    std::function<std::string()> fnAnswer;  // the text answered to a probe
    std::function<void()> fnActivate;       // a prober found us and asks us to come to the front
  };

  ProbeListener(std::string strMessageName, Handlers handlers);
  ~ProbeListener();
  ProbeListener(const ProbeListener&) = delete;
  ProbeListener& operator=(const ProbeListener&) = delete;

  // Listens on "<runtime folder>/<message name>" (a stale socket there is replaced). The handlers
  // run on the thread-default main loop context of the calling thread, so a busy loop answers late.
  bool Start(std::string& strError);
  // Stops listening and removes the socket; open probe connections are closed.
  void Stop();
  const std::string& GetPath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

// Probes the running instance: true when it answered with the message's name within nTimeoutMs;
// it is then asked to come to the front. False when nothing listens or the answer is late or other.
bool ProbeRunningInstance(const std::string& strMessageName, int nTimeoutMs);

}  // namespace platform::system
