// The process-wide libpurple core: started once on the GLib main loop, with only the XMPP
// protocol, GIO name lookups, and a private user folder that is removed at exit.
#pragma once

#include <string>

typedef struct _PurplePlugin PurplePlugin;

namespace platform::im {

class PurpleCore {
 public:
  // Starts the core on first use; null when libpurple or its XMPP protocol cannot start.
  static PurpleCore* Get();

  PurplePlugin* Xmpp() const { return m_pXmpp; }
  // A handle the IM clients connect their signals with.
  void* Handle() { return this; }

  PurpleCore(const PurpleCore&) = delete;
  PurpleCore& operator=(const PurpleCore&) = delete;

 private:
  PurpleCore() = default;
  ~PurpleCore() = default;
  bool Start();

  PurplePlugin* m_pXmpp = nullptr;
};

}  // namespace platform::im
