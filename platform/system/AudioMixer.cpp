/*
 * Keeps a cached view of the PulseAudio default sink (Speakers) and default source (Microphone),
 * so reads never wait. The context runs on the default GLib main context, and callbacks arrive
 * only while that context is iterated. Once connected, any server, sink or source event starts a
 * refresh: server info names the defaults, whose info is then fetched. Each outstanding request is
 * counted, and when the count returns to zero the lines whose state differs are reported.
 * OpenAudioMixer blocks until the first refresh completes.
 */
#include "platform/system/AudioMixer.h"

#include <glib.h>
#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>

#include <map>
#include <set>

namespace platform::system {

uint32_t MixerVolumeFromServer(uint32_t nServerVolume)
{
  // E.g. half of PA_VOLUME_NORM gives 32767; anything at or above normal is full scale. The
  // product is computed in 64 bits.
  if (nServerVolume >= PA_VOLUME_NORM) return 65535;
  return static_cast<uint32_t>(static_cast<uint64_t>(nServerVolume) * 65535 / PA_VOLUME_NORM);
}

namespace {

struct LineState {
  // False also when the server has no default device of this kind, so reads then give nullopt.
  bool bKnown = false;
  std::string strDevice;       // the server's name of the device
  std::string strDescription;  // what the user sees
  bool bMuted = false;
  uint32_t nVolume = 0;
  bool operator==(const LineState&) const = default;
};

// libpulse on the default GLib main context; the state of the default sink and source is kept
// current from the server's change events, so reads never wait.
class PulseMixer final : public IAudioMixer {
 public:
  explicit PulseMixer(MixerChangeCallback onChange) : m_onChange(std::move(onChange))
  {
    m_pLoop = pa_glib_mainloop_new(nullptr);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Velorin");
    m_pContext = pa_context_new_with_proplist(pa_glib_mainloop_get_api(m_pLoop), "Velorin mixer", props);
    pa_proplist_free(props);
    pa_context_set_state_callback(m_pContext, &PulseMixer::OnState, this);
    pa_context_set_subscribe_callback(m_pContext, &PulseMixer::OnEvent, this);
    // With PA_CONTEXT_NOAUTOSPAWN no server is started; a refused connection marks the mixer
    // failed at once.
    if (pa_context_connect(m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) m_bFailed = true;
  }
  ~PulseMixer() override
  {
    *m_pAlive = false;
    // Callbacks are detached before disconnecting, so the terminated state never reaches this
    // dying object.
    pa_context_set_state_callback(m_pContext, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_pContext, nullptr, nullptr);
    pa_context_disconnect(m_pContext);
    pa_context_unref(m_pContext);
    pa_glib_mainloop_free(m_pLoop);
  }

  // Runs the main context until the first state of both lines is known or the server failed.
  bool WaitReady(int nWaitMs)
  {
    bool bTimedOut = false;
    const guint nTimer = g_timeout_add(
        static_cast<guint>(nWaitMs),
        [](gpointer p) -> gboolean {
          *static_cast<bool*>(p) = true;
          return G_SOURCE_REMOVE;
        },
        &bTimedOut);
    while (!m_bFailed && !bTimedOut && !(m_bReady && m_nPending == 0)) g_main_context_iteration(nullptr, TRUE);
    // A timer that never fired is removed, so it cannot later write to the finished stack
    // variable.
    if (!bTimedOut) g_source_remove(nTimer);
    // Ready only once the first refresh has fully answered, not merely on connection.
    return !m_bFailed && m_bReady && m_nPending == 0;
  }

  bool IsConnected() const override { return m_bReady && !m_bFailed; }
  std::optional<std::string> LineName(MixerLine line) const override
  {
    const LineState* p = Known(line);
    if (!p) return std::nullopt;
    return p->strDescription;
  }
  std::optional<bool> GetMute(MixerLine line) const override
  {
    const LineState* p = Known(line);
    if (!p) return std::nullopt;
    return p->bMuted;
  }
  bool SetMute(MixerLine line, bool bMuted) override
  {
    const LineState* p = Known(line);
    if (!p) return false;
    // The request is sent by device name and not awaited; true means it was queued. The cache
    // changes only when the server's resulting event refreshes it.
    pa_operation* op =
        line == MixerLine::Speakers
            ? pa_context_set_sink_mute_by_name(m_pContext, p->strDevice.c_str(), bMuted, nullptr, nullptr)
            : pa_context_set_source_mute_by_name(m_pContext, p->strDevice.c_str(), bMuted, nullptr, nullptr);
    if (!op) return false;
    pa_operation_unref(op);
    return true;
  }
  std::optional<uint32_t> GetVolume(MixerLine line) const override
  {
    const LineState* p = Known(line);
    if (!p) return std::nullopt;
    return p->nVolume;
  }

 private:
  const LineState* Known(MixerLine line) const
  {
    // Any line reads as unknown once the server is lost.
    if (!IsConnected()) return nullptr;
    const auto it = m_lines.find(line);
    return it != m_lines.end() && it->second.bKnown ? &it->second : nullptr;
  }

  void Track(pa_operation* op)
  {
    // The ref is dropped at once while the callback still runs. A request that could not be sent
    // is not counted, so it never holds the count up.
    if (!op) return;
    ++m_nPending;
    pa_operation_unref(op);
  }

  // Overlapping refreshes share one count, so nothing is reported until all of them are in.
  void RefreshAll() { Track(pa_context_get_server_info(m_pContext, &PulseMixer::OnServerInfo, this)); }

  void Store(MixerLine line, const LineState& state)
  {
    LineState& stored = m_lines[line];
    // m_lines[line] creates a default entry, and only a real difference marks the line changed.
    if (stored == state) return;
    stored = state;
    m_changed.insert(line);
  }

  // One answer of a refresh is in; the changes are reported once the whole refresh is.
  void Done()
  {
    if (m_nPending > 0) --m_nPending;
    if (m_nPending != 0 || !m_onChange) return;
    // Moved out before any callback runs, so changes stored during callbacks go into the next
    // report.
    const std::set<MixerLine> changed = std::move(m_changed);
    m_changed.clear();
    auto alive = m_pAlive;
    for (MixerLine line : changed) {
      m_onChange(line);
      // A callback may destroy the mixer; the copied flag outlives it.
      if (!*alive) return;
    }
  }

  static void OnState(pa_context* c, void* p)
  {
    auto* self = static_cast<PulseMixer*>(p);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        pa_operation* op = pa_context_subscribe(
            c,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr);
        // The subscription is not awaited, and m_bReady is set after RefreshAll has counted its
        // request.
        if (op) pa_operation_unref(op);
        self->RefreshAll();
        self->m_bReady = true;
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        // Reports each line once, after m_bFailed is set, so callbacks already read nullopt; this
        // happens only if the mixer had been ready.
        if (!self->m_bFailed) {
          self->m_bFailed = true;
          if (self->m_bReady && self->m_onChange) {
            auto alive = self->m_pAlive;
            self->m_onChange(MixerLine::Speakers);
            if (*alive) self->m_onChange(MixerLine::Microphone);
          }
        }
        break;
      default:
        break;
    }
  }

  static void OnEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* p)
  {
    // Any event, whatever its kind or index, refreshes both lines entirely.
    static_cast<PulseMixer*>(p)->RefreshAll();
  }

  static void OnServerInfo(pa_context* c, const pa_server_info* info, void* p)
  {
    auto* self = static_cast<PulseMixer*>(p);
    if (info) {
      // An empty default name stores the unknown state for that line.
      if (info->default_sink_name && *info->default_sink_name)
        self->Track(pa_context_get_sink_info_by_name(c, info->default_sink_name, &PulseMixer::OnSink, self));
      else
        self->Store(MixerLine::Speakers, {});
      if (info->default_source_name && *info->default_source_name)
        self->Track(pa_context_get_source_info_by_name(c, info->default_source_name, &PulseMixer::OnSource, self));
      else
        self->Store(MixerLine::Microphone, {});
    }
    // The lookups were counted first, so the count cannot reach zero early: 1, then 2, then 3, and
    // this Done makes it 2; each lookup's end then makes it 1 and then 0, which reports.
    self->Done();
  }

  static void OnSink(pa_context*, const pa_sink_info* info, int eol, void* p)
  {
    auto* self = static_cast<PulseMixer*>(p);
    // The end-of-list call counts the lookup done; the entry itself arrived in an earlier call.
    if (eol) {
      self->Done();
      return;
    }
    if (!info) return;
    // The loudest channel stands for the whole line's volume.
    self->Store(MixerLine::Speakers, {true, info->name ? info->name : "", info->description ? info->description : "",
                                      info->mute != 0, MixerVolumeFromServer(pa_cvolume_max(&info->volume))});
  }

  static void OnSource(pa_context*, const pa_source_info* info, int eol, void* p)
  {
    auto* self = static_cast<PulseMixer*>(p);
    if (eol) {
      self->Done();
      return;
    }
    if (!info) return;
    // As OnSink, for the microphone.
    self->Store(MixerLine::Microphone, {true, info->name ? info->name : "", info->description ? info->description : "",
                                        info->mute != 0, MixerVolumeFromServer(pa_cvolume_max(&info->volume))});
  }

  MixerChangeCallback m_onChange;
  pa_glib_mainloop* m_pLoop = nullptr;
  pa_context* m_pContext = nullptr;
  bool m_bReady = false;
  bool m_bFailed = false;
  int m_nPending = 0;
  std::map<MixerLine, LineState> m_lines;
  std::set<MixerLine> m_changed;
  // Shared with running callbacks so they can tell that the mixer is gone.
  std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<IAudioMixer> OpenAudioMixer(MixerChangeCallback onChange, int nWaitMs)
{
  auto pMixer = std::make_unique<PulseMixer>(std::move(onChange));
  // On timeout or failure the mixer is destroyed and null is returned.
  if (!pMixer->WaitReady(nWaitMs)) return nullptr;
  return pMixer;
}

}  // namespace platform::system
