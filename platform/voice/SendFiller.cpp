/*
 * Pushes silent blocks into a pad on a periodic timer of the pipeline's clock until real blocks
 * arrive, and OnBlock lets the real source stop it on its first block. A thread-local flag, set
 * only while the filler pushes, lets OnBlock and IsOwnBlock tell its own blocks from real ones.
 * The state sits in a shared SState, so the clock callback holds its own reference. Start, Stop
 * and OnTick serialize on the state's mutex, but the push itself happens outside it.
 */
#include "platform/voice/SendFiller.h"

#include "platform/voice/VoiceGraph.h"

#include <atomic>
#include <mutex>

namespace voice {

namespace {

// True only around gst_pad_chain in OnTick, on that thread.
thread_local bool t_bOwnBlock = false;

bool HasSticky(GstPad* pPad, GstEventType eType)
{
  // The sticky event comes back with a reference, which is dropped at once.
  GstEvent* pEvent = gst_pad_get_sticky_event(pPad, eType, 0);
  if (pEvent != nullptr) gst_event_unref(pEvent);
  return pEvent != nullptr;
}

// What an input nothing has fed yet lacks (a source that has only agreed its format has sent no time
// line): the stream's start, format and time line, as the microphone gives them.
void SendMissingEvents(GstPad* pInput)
{
  if (!HasSticky(pInput, GST_EVENT_STREAM_START)) {
    gchar* pszStream = gst_pad_create_stream_id(pInput, nullptr, "sendfill");
    gst_pad_send_event(pInput, gst_event_new_stream_start(pszStream));
    g_free(pszStream);
  }
  if (!gst_pad_has_current_caps(pInput)) {
    GstCaps* pCaps = gst_caps_from_string(kGraphCaps);
    gst_pad_send_event(pInput, gst_event_new_caps(pCaps));
    gst_caps_unref(pCaps);
  }
  if (!HasSticky(pInput, GST_EVENT_SEGMENT)) {
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    // A time segment from zero matches buffer timestamps taken as running time.
    gst_pad_send_event(pInput, gst_event_new_segment(&segment));
  }
}

}  // namespace

struct CSendFiller::SState {
  // Atomic so IsFilling can read it without the lock.
  std::atomic<bool> bActive{false};
  std::mutex lock;
  GstClock* pClock = nullptr;
  GstClockID id = nullptr;
  GstPad* pInput = nullptr;
  GstClockTime nBase = 0;
  GstClockTime nNextPts = GST_CLOCK_TIME_NONE;
  gsize nBytes = 320;
  GstClockTime nDuration = 20 * GST_MSECOND;
  bool bEventsSent = false;

  // Drops the clock entry and the pad; with lock held.
  void Release()
  {
    // Unscheduling stops further ticks; a tick already running sees the id changed once it gets
    // the lock.
    bActive = false;
    if (id != nullptr) {
      gst_clock_id_unschedule(id);
      gst_clock_id_unref(id);
      id = nullptr;
    }
    if (pInput != nullptr) gst_object_unref(pInput);
    if (pClock != nullptr) gst_object_unref(pClock);
    pInput = nullptr;
    pClock = nullptr;
  }
};

CSendFiller::CSendFiller() : m_state(std::make_shared<SState>()) {}

CSendFiller::~CSendFiller()
{
  Stop();
}

bool CSendFiller::IsFilling() const
{
  return m_state->bActive.load(std::memory_order_relaxed);
}

bool CSendFiller::OnBlock()
{
  // A block pushed by the filler itself must not stop it.
  if (t_bOwnBlock || !IsFilling()) return false;
  Stop();
  return true;
}

bool CSendFiller::IsOwnBlock()
{
  return t_bOwnBlock;
}

void CSendFiller::Start(GstElement* pPipeline, GstPad* pInput, int nSamples)
{
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->Release();
  // The clock comes back with a reference, or null when the pipeline has none; it is released on
  // the failure path.
  GstClock* pClock = pPipeline != nullptr ? gst_element_get_clock(pPipeline) : nullptr;
  if (pClock == nullptr || pInput == nullptr || nSamples <= 0) {
    if (pClock != nullptr) gst_object_unref(pClock);
    return;
  }
  m_state->pClock = pClock;
  m_state->pInput = GST_PAD(gst_object_ref(pInput));
  m_state->nBase = gst_element_get_base_time(pPipeline);
  m_state->nBytes = gsize(nSamples) * 2;
  // 160 samples give 320 bytes and 20 ms.
  m_state->nDuration = GstClockTime(nSamples) * GST_SECOND / 8000;
  m_state->nNextPts = GST_CLOCK_TIME_NONE;
  m_state->bEventsSent = false;
  // The first block now, then one a packet.
  m_state->id = gst_clock_new_periodic_id(pClock, gst_clock_get_time(pClock), m_state->nDuration);
  m_state->bActive = true;
  // The callback gets its own heap shared_ptr, freed by the destroy notify, so SState outlives the
  // filler while ticks are pending.
  gst_clock_id_wait_async(m_state->id, OnTick, new std::shared_ptr<SState>(m_state),
                          [](gpointer p) { delete static_cast<std::shared_ptr<SState>*>(p); });
}

void CSendFiller::Stop()
{
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->Release();
}

gboolean CSendFiller::OnTick(GstClock*, GstClockTime nTime, GstClockID id, gpointer pData)
{
  SState& state = **static_cast<std::shared_ptr<SState>*>(pData);
  GstPad* pInput = nullptr;
  GstClockTime nPts = 0;
  GstClockTime nDuration = 0;
  gsize nBytes = 0;
  bool bEvents = false;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // A tick of an earlier id or after Stop, or one before the base time, pushes nothing.
    if (state.id != id || state.pInput == nullptr || nTime < state.nBase) return TRUE;
    pInput = GST_PAD(gst_object_ref(state.pInput));
    // Blocks follow each other without gaps whatever the clock's wake-up did.
    nPts = GST_CLOCK_TIME_IS_VALID(state.nNextPts) ? state.nNextPts : nTime - state.nBase;
    state.nNextPts = nPts + state.nDuration;
    nDuration = state.nDuration;
    nBytes = state.nBytes;
    bEvents = !state.bEventsSent;
    state.bEventsSent = true;
  }
  // The missing events are sent once, before the first block and outside the lock.
  if (bEvents) SendMissingEvents(pInput);
  GstBuffer* pBlock = gst_buffer_new_allocate(nullptr, nBytes, nullptr);
  gst_buffer_memset(pBlock, 0, 0, nBytes);
  GST_BUFFER_PTS(pBlock) = nPts;
  GST_BUFFER_DURATION(pBlock) = nDuration;
  t_bOwnBlock = true;
  // gst_pad_chain takes ownership of the buffer, so only the pad's reference is released
  // afterward.
  gst_pad_chain(pInput, pBlock);
  t_bOwnBlock = false;
  gst_object_unref(pInput);
  return TRUE;
}

}  // namespace voice
