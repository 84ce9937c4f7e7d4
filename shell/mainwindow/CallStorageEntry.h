// One live call in the active-call registry.
#pragma once

class CCallStorageEntry {
 public:
  int m_nSessionId = 0;
  int m_nVoiceChannel = -1;
  int m_nVideoChannel = -1;  // -1 for a voice-only call
  bool m_bShow = false;      // the call's video window is shown
};
