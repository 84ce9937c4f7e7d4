// Silence on the engine's clock into a channel's send input, one packet's block at a time, from the
// moment sending starts until another block reaches that input: a call's first packets leave at once
// and do not wait on a sound device that is still coming up.
#pragma once

#include <gst/gst.h>

#include <memory>

namespace voice {

class CSendFiller {
 public:
  CSendFiller();
  CSendFiller(const CSendFiller&) = delete;
  CSendFiller& operator=(const CSendFiller&) = delete;
  ~CSendFiller();

  // Starts filling pInput (a sink pad of pPipeline, which must be playing) with blocks of nSamples.
  void Start(GstElement* pPipeline, GstPad* pInput, int nSamples);
  void Stop();
  bool IsFilling() const;
  // Called for every block that reaches the input: the first one that is not the filler's own stops it
  // (true then: that block takes over from the filler's).
  bool OnBlock();
  // Whether the current thread is handing on one of the filler's blocks.
  static bool IsOwnBlock();

 private:
  struct SState;
  static gboolean OnTick(GstClock* pClock, GstClockTime nTime, GstClockID id, gpointer pData);
  std::shared_ptr<SState> m_state;
};

}  // namespace voice
