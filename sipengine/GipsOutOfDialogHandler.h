// Answers the OPTIONS and NOTIFY requests that arrive outside any dialog, and turns a
// message-summary NOTIFY into OnMessagesWaiting.
#pragma once

#include "sipengine/SipStack.h"
#include "sipengine/SourceWindow.h"

#include <chrono>
#include <optional>
#include <string>

class SipVoiceEngine;

class GipsOutOfDialogHandler {
 public:
  explicit GipsOutOfDialogHandler(SipVoiceEngine& engine);
  virtual ~GipsOutOfDialogHandler();

  // An OPTIONS or an unsolicited NOTIFY (stack thread): answered 200 with the profile's
  // capabilities at once, then read as a message summary.
  virtual void onReceivedRequest(const CNuaEvent& ev);

  // The waiting flag of a message summary: 1 for "yes", 0 for "no", nothing when the Event is not
  // "message-summary" or the status line says neither.
  static std::optional<int> ParseMessagesWaiting(const char* pszEvent, const std::string& strBody);
  // Answers an OPTIONS or NOTIFY with 200 and the profile's Allow, Accept, Accept-Encoding,
  // Accept-Language and Allow-Events; in a dialog too (a peer's keep-alive).
  void AnswerWithCapabilities(const CNuaEvent& ev);

  // Out-of-dialog requests answered within the last transaction lifetime (32 s) at most, from all
  // sources and from one (address and port): each holds its transaction's memory that long.
  // Admit (stack thread) counts one more from the source and says whether it may be handled; one
  // beyond a limit is answered 503 with Retry-After (AnswerBusy) and goes no further.
  static constexpr size_t kMaxPending = 1000;
  static constexpr size_t kMaxPendingPerSource = 200;
  bool Admit(const std::string& strSource,
             std::chrono::steady_clock::time_point tNow = std::chrono::steady_clock::now());
  // "address:port" the request came from; empty when unknown.
  static std::string SourceOf(const CNuaEvent& ev);
  void AnswerBusy(const CNuaEvent& ev);

 private:
  SipVoiceEngine& m_Engine;
  CSourceWindow m_admitted;
};
