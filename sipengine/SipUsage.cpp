/*
 * Unbinds and destroys a usage's nua handle once; Finish also marks the usage done.
 */
#include "sipengine/SipUsage.h"

CSipUsage::~CSipUsage()
{
  ReleaseHandle();
}

void CSipUsage::ReleaseHandle()
{
  if (m_pHandle) {
    nua_handle_bind(m_pHandle, nullptr);
    nua_handle_destroy(m_pHandle);
    m_pHandle = nullptr;
  }
}

void CSipUsage::Finish()
{
  m_bDone = true;
  ReleaseHandle();
}
