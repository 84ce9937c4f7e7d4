// Blocking work (web calls, name lookups, STUN, UPnP) asked for by the user-interface thread runs
// on a thread of its own while the caller waits in a nested loop, as under a modal dialog: the
// windows keep painting and timers and posted messages keep running. Input to the main window
// is off and the wait cursor shows meanwhile.
#pragma once

#include <functional>

// Runs fnWork to its end and returns then; an exception it throws is thrown again here. Called
// from another thread than the user-interface thread, it runs fnWork in place.
void WaitOffUiThread(const std::function<void()>& fnWork);
// As WaitOffUiThread, but the windows keep taking input meanwhile, handled in the order it comes:
// for the waits that must never hold the user up (the service's queries, alarm mails).
void WaitOffUiThreadLive(const std::function<void()>& fnWork);
// A wait of WaitOffUiThread or WaitOffUiThreadLive is running (on the user-interface thread, at any depth).
bool IsWaitingOffUiThread();
// Runs fn on the user-interface thread once no wait runs any more: posted now when none runs, else
// posted when the outermost one ends (a close from outside during a wait is so carried out after it).
void AfterOffUiThreadWaits(std::function<void()> fn);
