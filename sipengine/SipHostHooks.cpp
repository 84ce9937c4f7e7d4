/*
 * Keeps the installed hooks behind an atomic pointer that always points to an object: installing
 * null puts back the built-in defaults, so SipHostHooks never dereferences null. SipTrace formats
 * into 1024 bytes and truncates longer text.
 */
#include "sipengine/SipHostHooks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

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

void SipTrace(const char* pszFormat, ...)
{
  char szText[1024];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(szText, sizeof szText, pszFormat, args);
  va_end(args);
  SipHostHooks().Trace(szText);
}
