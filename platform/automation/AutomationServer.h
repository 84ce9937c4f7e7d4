// An automation object served on the D-Bus session bus: one object path, one interface whose
// methods take strings and return nothing. Method calls run on the main loop context of the thread
// that started the server, between the loop's other events.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::automation {

struct AutomationMethod {
  std::string strName;
  std::vector<std::string> args;  // names of the string arguments, in order
};

struct AutomationClass {
  std::string strBusName;     // the well-known name owned on the bus
  std::string strObjectPath;  // where the object lives
  std::string strInterface;   // its interface
  std::vector<AutomationMethod> methods;
};

// Called for each method call with the method's name and its string arguments.
using AutomationInvoke = std::function<void(const std::string& strMethod, const std::vector<std::string>& args)>;

class AutomationServer {
 public:
  enum class Result {
    Started,       // object exported, bus name requested
    NoSessionBus,  // no session bus to connect to: runs without the object
    Failed,        // the bus is there but the object could not be exported
  };

  AutomationServer();
  ~AutomationServer();
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // Connects to the session bus, exports the object and asks for the bus name; strDetail explains
  // anything but Started. A name that another program owns is reported through the log function.
  Result Start(const AutomationClass& cls, AutomationInvoke fnInvoke, std::string& strDetail);
  // Unexports the object and gives the name back.
  void Stop();
  bool IsStarted() const;
  // Receives lines about the bus name (acquired, lost).
  void SetLog(std::function<void(const std::string&)> fnLog);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

}  // namespace platform::automation
