// One SIP usage (a registration, a call, a subscription): owns its nua handle, whose magic points
// back to it, and receives that handle's events. Lives on the stack thread only.
#pragma once

#include "sipengine/SipStack.h"

class CSipUsage {
 public:
  CSipUsage() = default;
  virtual ~CSipUsage();
  CSipUsage(const CSipUsage&) = delete;
  CSipUsage& operator=(const CSipUsage&) = delete;

  virtual void OnEvent(const CNuaEvent& ev) = 0;
  // Finished: the engine drops the usage once the current event has been handled.
  bool IsDone() const { return m_bDone; }
  // Gives up the handle at once (the stack is closing); no request is sent.
  void ReleaseHandle();

 protected:
  void SetHandle(nua_handle_t* pHandle) { m_pHandle = pHandle; }
  nua_handle_t* Handle() const { return m_pHandle; }
  // Marks the usage finished and destroys its handle.
  void Finish();

 private:
  nua_handle_t* m_pHandle = nullptr;
  bool m_bDone = false;
};
