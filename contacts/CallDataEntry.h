// One call of the call log: who, when, how long, how it ended.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Texts are UTF-8.
class CCallDataEntry {
 public:
  CCallDataEntry();
  CCallDataEntry(const CCallDataEntry&) = default;
  CCallDataEntry& operator=(const CCallDataEntry&) = default;  // every field, m_nId too

  // Cleared state: texts empty, call type 0, outgoing, not connected, id 0.
  void Clear();
  // m_strUser from m_strNumber: the text before the first "@" and of that the text after the
  // first ":"; the whole number when it holds no "@" ("sip:1002" stays "sip:1002").
  void SetUserFromNumber();

  std::string m_strNumber;    // as dialled or as it called
  std::string m_strUser;      // never stored
  int32_t m_nCallType;        // 0 telephone number, 1 IP address, 2 SIP alias (0 for incoming calls)
  std::string m_strCallerId;  // incoming calls only
  std::string m_strDate;      // CallDateText
  std::string m_strTime;      // CallTimeText
  std::string m_strDuration;  // CallDurationText; empty until the call ends
  std::string m_strStatus;    // end-status text
  bool m_bOutgoing;
  bool m_bConnected;
  int32_t m_nId;  // serial number within its list; never stored
};

// The records' text forms, made when a call starts and ends.
// Date: strftime with strPattern (string 313, "%Y-AA-%m-BB-%d-CC-"), then the markers "-AA-",
// "-BB-", "-CC-" replaced by strings 314, 315, 316: "2009年07月03日".
std::string CallDateText(const std::tm& tmLocal, const std::string& strPattern);
// "%I:%M:%S %p" in the C locale whatever the user's locale: "02:15:07 PM".
std::string CallTimeText(const std::tm& tmLocal);
// "%02d:%02d:%02d" of hours, minutes, seconds; the hours take more digits when needed.
std::string CallDurationText(int64_t nSeconds);
