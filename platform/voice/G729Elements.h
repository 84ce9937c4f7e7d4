// G.729 encoder and decoder elements over bcg729 ("velorin_g729enc", "velorin_g729dec").
#pragma once

namespace voice {

// Registers both elements once per process; false when GStreamer refuses.
bool RegisterG729Elements();

}  // namespace voice
