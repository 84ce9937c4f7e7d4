// One engine event copied for the user-interface thread: made by CResipCallback on the engine's
// thread, posted to the main window with WM_RESIP_EVENT and deleted there after handling.
#pragma once

#include <atomic>
#include <string>

// Event kinds (m_nType).
inline constexpr int RESIP_EVENT_REGISTRATION = 1;
inline constexpr int RESIP_EVENT_SESSION = 2;
inline constexpr int RESIP_EVENT_HOLD = 3;
inline constexpr int RESIP_EVENT_UNHOLD = 4;
inline constexpr int RESIP_EVENT_REFER = 5;
inline constexpr int RESIP_EVENT_ERROR = 6;
inline constexpr int RESIP_EVENT_RESPONSE = 7;
inline constexpr int RESIP_EVENT_TRANSFER_FAILED = 8;  // the own REFER did not transfer the call

// Registration states (m_nRegState).
inline constexpr int RESIP_REG_EVENT_NOT_REGISTERED = 1;
inline constexpr int RESIP_REG_EVENT_REGISTERING = 2;
inline constexpr int RESIP_REG_EVENT_REGISTERED = 3;

// Session states (m_nSessionState).
inline constexpr int RTCSS_INPROGRESS = 3;
inline constexpr int RESIP_SESS_STATE_CONNECTED = 5;
inline constexpr int RESIP_SESS_STATE_INCOMING = 6;
inline constexpr int RESIP_SESS_STATE_DISCONNECTED = 7;
inline constexpr int RESIP_SESS_STATE_HOLD = 8;
inline constexpr int RESIP_SESS_STATE_REFER = 9;
inline constexpr int RESIP_SESS_STATE_SENT_HOLD_COMPLETE = 10;
inline constexpr int RESIP_SESS_STATE_SENT_UNHOLD_COMPLETE = 11;
inline constexpr int RESIP_SESS_STATE_MESSAGES_WAITING = 12;

class CResipEvent {
 public:
  CResipEvent() { ++s_nLive; }
  ~CResipEvent() { --s_nLive; }
  CResipEvent(const CResipEvent&) = delete;
  CResipEvent& operator=(const CResipEvent&) = delete;
  // Records made and not yet deleted (a diagnostic: every record is deleted exactly once).
  static int GetLiveCount() { return s_nLive; }

  int m_nType = 0;
  int m_nRegState = 0;
  int m_nSessionState = 1;
  int m_nSessionId = 0;
  int m_nCallId = 0;           // the engine's dialog handle id of the call
  std::string m_strRemoteUri;  // caller's address of record (new incoming call)
  std::string m_strText;       // caller's display name, or the text of an error or response
  std::string m_strReason;     // Refer-To target
  int m_nVoiceChannel = -1;
  int m_nVideoChannel = -1;
  int m_nStatusCode = 0;
  bool m_bNoReport = false;  // the user is told nothing about the failure
  int m_nDirection = 0;      // 1 outgoing, anything else incoming
  int m_bMessagesWaiting = 0;
  unsigned m_nEngine = 0;  // the engine that raised it (CResipCallback::EngineNumber)

 private:
  static inline std::atomic<int> s_nLive{0};
};
