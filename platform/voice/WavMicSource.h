// A WAVE file as a live microphone ("velorin_wavmicsrc"): read 20 ms at a time from the disk on the
// source's own streaming thread, in real time, over and over. Caps are the file's own format.
#pragma once

namespace voice {

// Registers the element once per process; false when GStreamer refuses.
bool RegisterWavMicSource();

}  // namespace voice
