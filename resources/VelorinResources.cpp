/*
 * Registers the compiled-in resource bundle at most once per process, whichever thread calls
 * first.
 */
#include "resources/VelorinResources.h"

#include <mutex>

extern "C" void velorin_res_register_resource(void);

void RegisterVelorinResources()
{
  static std::once_flag once;
  std::call_once(once, [] { velorin_res_register_resource(); });
}
