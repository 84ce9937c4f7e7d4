/*
 * Helpers for the voice engine's GStreamer graph. They cover one-time start-up together with the
 * engine's own elements, creating elements and a live mixer, and changing a running graph from its
 * streaming thread. RunInProbe drives those changes. It installs a one-shot pad probe that runs a
 * callback in the streaming thread between buffers and waits for it under a shared lock. On
 * timeout it runs the callback itself, and a flag makes sure the callback runs only once. Batch
 * removal, state syncing, a value-type check and running time complete the set.
 */
#include "platform/voice/GstUtil.h"

#include "platform/voice/G711Elements.h"
#include "platform/voice/G729Elements.h"
#include "platform/voice/WavMicSource.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace voice {

bool InitMediaFramework()
{
  static bool s_bOk = false;
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    GError* pError = nullptr;
    if (!gst_init_check(nullptr, nullptr, &pError)) {
      std::fprintf(stderr, "voice: GStreamer cannot start: %s\n", pError ? pError->message : "?");
      g_clear_error(&pError);
      return;
    }
    // The && stops at the first registration that fails.
    s_bOk = RegisterG729Elements() && RegisterG711Elements() && RegisterWavMicSource();
  });
  return s_bOk;
}

GstElement* MakeElement(const char* pszFactory, const std::string& strName)
{
  GstElement* p = gst_element_factory_make(pszFactory, strName.c_str());
  if (p == nullptr) std::fprintf(stderr, "voice: no GStreamer element '%s'\n", pszFactory);
  return p;
}

GstElement* MakeLiveMixer(const std::string& strName)
{
  GstElementFactory* pFactory = gst_element_factory_find("audiomixer");
  if (pFactory == nullptr) {
    std::fprintf(stderr, "voice: no GStreamer element 'audiomixer'\n");
    return nullptr;
  }
  // The factory's type stays invalid until its plugin is loaded, so the plugin is loaded on
  // demand.
  GType type = gst_element_factory_get_element_type(pFactory);
  if (type == G_TYPE_INVALID) {
    gst_plugin_feature_load(GST_PLUGIN_FEATURE(pFactory));
    type = gst_element_factory_get_element_type(pFactory);
  }
  gst_object_unref(pFactory);
  if (type == G_TYPE_INVALID) return nullptr;
  // Deadlines: 20 ms blocks, and 80 ms more for received audio, which the jitter buffer holds back.
  return GST_ELEMENT(g_object_new(type, "name", strName.c_str(), "force-live", TRUE, "latency",
                                  guint64(80 * GST_MSECOND), "output-buffer-duration", guint64(20 * GST_MSECOND),
                                  "start-time-selection", 1 /* first */, "ignore-inactive-pads", TRUE, nullptr));
}

namespace {

// Shared by the waiting caller and the probe: whichever holds the lock first while bDone is false
// runs the callback. The shared_ptr keeps it alive for a probe that fires after the caller has
// returned.
struct SIdleWait {
  std::mutex lock;
  std::condition_variable done;
  bool bDone = false;
  // This points at the caller's function, which lives only until RunInProbe returns. It is called
  // only while bDone is false, and bDone is true before the caller returns.
  const std::function<void()>* pfn = nullptr;
};

GstPadProbeReturn OnProbe(GstPad*, GstPadProbeInfo*, gpointer pData)
{
  auto& wait = **static_cast<std::shared_ptr<SIdleWait>*>(pData);
  std::lock_guard<std::mutex> guard(wait.lock);
  if (!wait.bDone) {
    (*wait.pfn)();
    wait.bDone = true;
  }
  wait.done.notify_all();
  // Removing the probe after its first call makes it one-shot and lets FreeIdleWait run.
  return GST_PAD_PROBE_REMOVE;
}

void FreeIdleWait(gpointer pData)
{
  delete static_cast<std::shared_ptr<SIdleWait>*>(pData);
}

void Relink(GstPad* pPad, GstPad* pNewPeer)
{
  // gst_pad_get_peer returns a reference, which is dropped after the unlink.
  GstPad* pPeer = gst_pad_get_peer(pPad);
  if (pPeer != nullptr) {
    gst_pad_unlink(pPad, pPeer);
    gst_object_unref(pPeer);
  }
  if (pNewPeer != nullptr) gst_pad_link(pPad, pNewPeer);
}

// Runs fn in the first call of a probe of the given type on a linked source pad (waits at most
// nTimeoutMs, then runs it here).
void RunInProbe(GstPad* pSrc, GstPadProbeType eType, const std::function<void()>& fn, int nTimeoutMs)
{
  // An unlinked pad has no data flow for a probe to wait on, so fn runs at once on this thread.
  if (pSrc == nullptr || !gst_pad_is_linked(pSrc)) {
    fn();
    return;
  }
  auto wait = std::make_shared<SIdleWait>();
  wait->pfn = &fn;
  gulong nId = gst_pad_add_probe(pSrc, eType, OnProbe, new std::shared_ptr<SIdleWait>(wait), FreeIdleWait);
  // The lock is taken only after the probe is added. An IDLE probe on an idle pad fires inside
  // gst_pad_add_probe on this same thread and takes this lock.
  std::unique_lock<std::mutex> lock(wait->lock);
  if (!wait->done.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] { return wait->bDone; })) {
    // Runs here instead; a probe that fires later finds it done.
    fn();
    wait->bDone = true;
    lock.unlock();
    // The lock is released first, so a probe callback waiting on it can return.
    if (nId != 0) gst_pad_remove_probe(pSrc, nId);
  }
}

}  // namespace

void RunWhenIdle(GstPad* pSrc, const std::function<void()>& fn, int nTimeoutMs)
{
  RunInProbe(pSrc, GST_PAD_PROBE_TYPE_IDLE, fn, nTimeoutMs);
}

void ReleaseMixerPad(GstElement* pMixer, GstPad* pPad, int nTimeoutMs)
{
  GstPad* pOut = gst_element_get_static_pad(pMixer, "src");
  // A BUFFER probe on the mixer's source fires in the mixer's own thread as it pushes a block.
  RunInProbe(
      pOut, GST_PAD_PROBE_TYPE_BUFFER, [pMixer, pPad] { gst_element_release_request_pad(pMixer, pPad); }, nTimeoutMs);
  if (pOut != nullptr) gst_object_unref(pOut);
}

void UnlinkWhenIdle(GstPad* pSrc, int nTimeoutMs)
{
  RelinkWhenIdle(pSrc, nullptr, nTimeoutMs);
}

void RelinkWhenIdle(GstPad* pSrc, GstPad* pNewPeer, int nTimeoutMs)
{
  // There is nothing to do when the pad is unlinked and no new peer is wanted.
  if (pSrc == nullptr || (!gst_pad_is_linked(pSrc) && pNewPeer == nullptr)) return;
  RunWhenIdle(
      pSrc, [pSrc, pNewPeer] { Relink(pSrc, pNewPeer); }, nTimeoutMs);
}

void RemoveElements(GstElement* pPipeline, std::vector<GstElement*>& elements)
{
  // Every element reaches NULL before any of them is removed.
  for (GstElement* p : elements) gst_element_set_state(p, GST_STATE_NULL);
  for (GstElement* p : elements)
    if (GST_OBJECT_PARENT(p) == GST_OBJECT(pPipeline)) gst_bin_remove(GST_BIN(pPipeline), p);
  elements.clear();
}

bool SyncElements(const std::vector<GstElement*>& elements)
{
  bool bOk = true;
  // The sync call comes before && bOk, so every element is synced even after a failure.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) bOk = gst_element_sync_state_with_parent(*it) && bOk;
  return bOk;
}

bool IsValueArray(const GValue* pValue)
{
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return pValue != nullptr && G_VALUE_HOLDS(pValue, g_value_array_get_type());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

GstClockTime RunningTime(GstElement* pPipeline)
{
  GstClock* pClock = gst_element_get_clock(pPipeline);
  // Without a clock, and whenever the clock reads earlier than the base time, the result is 0.
  if (pClock == nullptr) return 0;
  GstClockTime now = gst_clock_get_time(pClock);
  gst_object_unref(pClock);
  GstClockTime base = gst_element_get_base_time(pPipeline);
  return now > base ? now - base : 0;
}

}  // namespace voice
