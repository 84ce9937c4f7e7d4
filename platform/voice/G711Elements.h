// G.711 elements of the engine: RTP PCMU and PCMA depayloaded and decoded by one element
// ("velorin_g711depay"), and a mu-law encoder that marks its output as the stock one does
// ("velorin_mulawenc").
#pragma once

namespace voice {

// Registers both elements once per process; false when GStreamer refuses.
bool RegisterG711Elements();

}  // namespace voice
