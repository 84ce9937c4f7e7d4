// Answers the OPTIONS and NOTIFY requests that arrive outside any dialog, and turns a
// message-summary NOTIFY into OnMessagesWaiting.
#pragma once

#include "sipengine/SipStack.h"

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

 private:
  SipVoiceEngine& m_Engine;
};
