#include "sipengine/SipHostHooks.h"

#include <atomic>

namespace {
CSipHostHooks g_DefaultHostHooks;
std::atomic<CSipHostHooks*> g_pHostHooks{&g_DefaultHostHooks};
}  // namespace

void SipSetHostHooks(CSipHostHooks* pHooks)
{
  g_pHostHooks.store(pHooks ? pHooks : &g_DefaultHostHooks, std::memory_order_release);
}

CSipHostHooks& SipHostHooks()
{
  return *g_pHostHooks.load(std::memory_order_acquire);
}
