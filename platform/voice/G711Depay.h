// RTP PCMU and PCMA depayloaded and decoded by one element ("velorin_g711depay").
#pragma once

namespace voice {

// Registers the element once per process; false when GStreamer refuses.
bool RegisterG711Depay();

}  // namespace voice
