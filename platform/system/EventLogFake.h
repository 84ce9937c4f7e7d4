// A recording event log for tests: the sources that were registered and the entries written,
// each as the datagram the real log would receive; registering or reporting can be made to fail.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/system/EventLog.h"

namespace platform::system {

class FakeEventLog {
 public:
  std::unique_ptr<IEventSource> Register(const std::string& strSource)
  {
    registrations.push_back(strSource);
    if (bRegisterFails) return nullptr;
    return std::make_unique<Source>(*this, strSource);
  }

  std::vector<std::string> registrations;  // source names, in order
  std::vector<std::string> entries;        // the datagrams of the entries written
  bool bRegisterFails = false;
  bool bReportFails = false;

 private:
  class Source final : public IEventSource {
   public:
    Source(FakeEventLog& log, std::string strSource) : m_log(log), m_strSource(std::move(strSource)) {}
    bool Report(int nType, int, uint32_t nEventId) override
    {
      if (m_log.bReportFails) return false;
      m_log.entries.push_back(FormatEventLogEntry(m_strSource, nType, nEventId));
      return true;
    }

   private:
    FakeEventLog& m_log;
    std::string m_strSource;
  };
};

}  // namespace platform::system
