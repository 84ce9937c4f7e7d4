// One held or conferenced call: what the current-call members of the main window hold while the
// call is current, kept while it waits on hold or takes part in the local conference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "contacts/CallDataEntry.h"
#include "sipengine/GipsSipVoiceEngine.h"

class CHoldDataEntry {
 public:
  CHoldDataEntry() = default;
  CHoldDataEntry(const CHoldDataEntry& other) { *this = other; }
  CHoldDataEntry(CHoldDataEntry&&) = default;
  CHoldDataEntry& operator=(CHoldDataEntry&&) = default;
  CHoldDataEntry& operator=(const CHoldDataEntry& other)
  {
    if (this == &other) return *this;
    m_pRecord = other.m_pRecord ? std::make_unique<CCallDataEntry>(*other.m_pRecord) : nullptr;
    m_nSessionId = other.m_nSessionId;
    m_Channel = other.m_Channel;
    m_nId = other.m_nId;
    m_nPort = other.m_nPort;
    m_tAnswered = other.m_tAnswered;
    m_tHeld = other.m_tHeld;
    m_strDialedNumber = other.m_strDialedNumber;
    m_strCallerName = other.m_strCallerName;
    m_bHeldByRemote = other.m_bHeldByRemote;
    m_nMappedPort = other.m_nMappedPort;
    m_bCallMappedPort = other.m_bCallMappedPort;
    return *this;
  }

  std::unique_ptr<CCallDataEntry> m_pRecord;  // the call's call-log record
  int m_nSessionId = 0;
  GIPSChannel m_Channel;  // both -1 when constructed
  int m_nId = 0;          // serial number in the held-calls view
  uint16_t m_nPort = 0;   // the call's receive port
  int64_t m_tAnswered = 0;
  int64_t m_tHeld = 0;
  std::string m_strDialedNumber;  // outgoing calls
  std::string m_strCallerName;    // incoming calls
  bool m_bHeldByRemote = false;
  uint16_t m_nMappedPort = 0;  // the call's own UPnP mapping, when it made one
  bool m_bCallMappedPort = false;
};
