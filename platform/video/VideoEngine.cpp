/*
 * Runs the video side of the engine on GStreamer: CVideoEngine keeps channels, the chosen capture
 * device, renderers and codecs under one mutex, and nearly every setter ends in Rebuild, which
 * tears the whole pipeline down and builds it again from that state. Nothing is built until
 * GIPSVideo_Run sets the running flag. One capture chain (camera, scaling, rate, caps, colour
 * balance, tee) feeds a local renderer and one encode-and-send branch per sending channel. Each
 * rendering channel with open sockets gets a receive chain whose per-payload-type decode branches
 * are added later by demux signals on streaming threads, reading an SPadContext copy of the
 * channel. Codec-change events go to a worker thread before reaching the program's callback.
 */
#include "platform/video/VideoEngine.h"

#include "platform/voice/GstUtil.h"

#include <gio/gio.h>
#include <gst/gst.h>
#include <gst/video/colorbalance.h>
#include <gst/video/videooverlay.h>
#include <gtk/gtk.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <fcntl.h>
#include <unistd.h>

namespace video {

namespace {

// Defaults GIPSVideo_GetCodec fills in; the frame rate is also the capture rate when only a local
// renderer needs the camera.
constexpr int kDefaultWidth = 352;
constexpr int kDefaultHeight = 288;
constexpr int kDefaultFrameRate = 15;

// The few toolkit calls of the capture settings window, looked up in a toolkit the process has loaded
// already: a process without one (the engine's test drivers) has no display to show the window on, and
// does not load the toolkit's eighty libraries for it.
struct SToolkit {
  // Each pointer mirrors the signature of the toolkit function of the same role; all of them must
  // resolve, or Toolkit gives null.
  GdkDisplay* (*pfnDefaultDisplay)() = nullptr;
  GtkWidget* (*pfnWindowNew)(GtkWindowType) = nullptr;
  void (*pfnWindowSetTitle)(GtkWindow*, const gchar*) = nullptr;
  GtkWidget* (*pfnGridNew)() = nullptr;
  void (*pfnGridSetRowSpacing)(GtkGrid*, guint) = nullptr;
  void (*pfnGridSetColumnSpacing)(GtkGrid*, guint) = nullptr;
  void (*pfnGridAttach)(GtkGrid*, GtkWidget*, gint, gint, gint, gint) = nullptr;
  void (*pfnSetBorderWidth)(GtkContainer*, guint) = nullptr;
  void (*pfnContainerAdd)(GtkContainer*, GtkWidget*) = nullptr;
  GtkWidget* (*pfnScaleNew)(GtkOrientation, gdouble, gdouble, gdouble) = nullptr;
  void (*pfnSetSizeRequest)(GtkWidget*, gint, gint) = nullptr;
  void (*pfnSetName)(GtkWidget*, const gchar*) = nullptr;
  void (*pfnRangeSetValue)(GtkRange*, gdouble) = nullptr;
  gdouble (*pfnRangeGetValue)(GtkRange*) = nullptr;
  GtkWidget* (*pfnLabelNew)(const gchar*) = nullptr;
  gboolean (*pfnHideOnDelete)(GtkWidget*) = nullptr;
  void (*pfnShowAll)(GtkWidget*) = nullptr;
  void (*pfnDestroy)(GtkWidget*) = nullptr;
};

// Looks pszName up in the open library handle and stores it cast to the pointer type F; false when
// the symbol is absent.
template <class F>
bool Resolve(void* pLib, const char* pszName, F& pfn)
{
  pfn = reinterpret_cast<F>(dlsym(pLib, pszName));
  return pfn != nullptr;
}

// Null when the process has no toolkit loaded.
const SToolkit* Toolkit()
{
  // Resolved once per process by the static initializer; later calls reuse the result, including a
  // null one.
  static const SToolkit* s_pToolkit = []() -> const SToolkit* {
    // RTLD_NOLOAD returns a handle only when the library is already mapped, so a process without
    // the toolkit gets null here instead of loading it.
    void* pLib = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (pLib == nullptr) return nullptr;
    static SToolkit s_toolkit;
    SToolkit& t = s_toolkit;
    bool bOk =
        Resolve(pLib, "gdk_display_get_default", t.pfnDefaultDisplay) &&
        Resolve(pLib, "gtk_window_new", t.pfnWindowNew) && Resolve(pLib, "gtk_window_set_title", t.pfnWindowSetTitle) &&
        Resolve(pLib, "gtk_grid_new", t.pfnGridNew) &&
        Resolve(pLib, "gtk_grid_set_row_spacing", t.pfnGridSetRowSpacing) &&
        Resolve(pLib, "gtk_grid_set_column_spacing", t.pfnGridSetColumnSpacing) &&
        Resolve(pLib, "gtk_grid_attach", t.pfnGridAttach) &&
        Resolve(pLib, "gtk_container_set_border_width", t.pfnSetBorderWidth) &&
        Resolve(pLib, "gtk_container_add", t.pfnContainerAdd) &&
        Resolve(pLib, "gtk_scale_new_with_range", t.pfnScaleNew) &&
        Resolve(pLib, "gtk_widget_set_size_request", t.pfnSetSizeRequest) &&
        Resolve(pLib, "gtk_widget_set_name", t.pfnSetName) &&
        Resolve(pLib, "gtk_range_set_value", t.pfnRangeSetValue) &&
        Resolve(pLib, "gtk_range_get_value", t.pfnRangeGetValue) && Resolve(pLib, "gtk_label_new", t.pfnLabelNew) &&
        Resolve(pLib, "gtk_widget_hide_on_delete", t.pfnHideOnDelete) &&
        Resolve(pLib, "gtk_widget_show_all", t.pfnShowAll) && Resolve(pLib, "gtk_widget_destroy", t.pfnDestroy);
    // The handle stays open: the toolkit was loaded before and stays loaded.
    return bOk ? &t : nullptr;
  }();
  return s_pToolkit;
}

// True when a factory of that name is installed; a null name counts as present, so codecs without
// an encoder or decoder pass the check.
bool HasElement(const char* pszFactory)
{
  // The lookup reference is released at once: only its existence is wanted.
  if (pszFactory == nullptr) return true;
  GstElementFactory* p = gst_element_factory_find(pszFactory);
  if (p != nullptr) gst_object_unref(p);
  return p != nullptr;
}

// Wraps a duplicate of the channel's socket in a GSocket, so the element that owns the GSocket can
// close its copy without closing the channel's own descriptor. Gives null for a negative or
// failing descriptor.
GObject* SocketFromFd(int fd)
{
  int nDup = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;  // inherited by no child process
  if (nDup < 0) return nullptr;
  GSocket* p = g_socket_new_from_fd(nDup, nullptr);
  if (p == nullptr) close(nDup);
  return G_OBJECT(p);
}

// Copies with truncation and always terminates: with nSize 5, "Test Camera" becomes "Test". nSize
// must be at least 1.
void CopyName(char* szTo, size_t nSize, const char* pszFrom)
{
  std::strncpy(szTo, pszFrom, nSize - 1);
  szTo[nSize - 1] = 0;
}

// Case-insensitive prefix match against each available codec name: "h264" and "H264" both find the
// H264 entry. Null when the codec is not installed.
const SVideoCodec* FindCodec(const char* pszName)
{
  for (const auto& c : AvailableVideoCodecs())
    if (strncasecmp(c.pszName, pszName, std::strlen(c.pszName)) == 0) return &c;
  return nullptr;
}

// Asks the device monitor for every video source and keeps its display name, device path and each
// size with its rate.
std::vector<SCaptureDevice> ListDevices()
{
  std::vector<SCaptureDevice> list;
  GstDeviceMonitor* pMonitor = gst_device_monitor_new();
  // Only video sources are listed; microphones and other devices are filtered out by the monitor.
  gst_device_monitor_add_filter(pMonitor, "Video/Source", nullptr);
  GList* pDevices = gst_device_monitor_get_devices(pMonitor);
  for (GList* p = pDevices; p != nullptr; p = p->next) {
    GstDevice* pDevice = GST_DEVICE(p->data);
    SCaptureDevice d;
    gchar* pszName = gst_device_get_display_name(pDevice);
    d.strName = pszName != nullptr ? pszName : "";
    g_free(pszName);
    GstStructure* pProps = gst_device_get_properties(pDevice);
    const char* pszPath = pProps != nullptr ? gst_structure_get_string(pProps, "device.path") : nullptr;
    // Some providers expose the path under a different key, so the second key is tried when the
    // first is missing.
    if (pszPath == nullptr && pProps != nullptr) pszPath = gst_structure_get_string(pProps, "api.v4l2.path");
    d.strPath = pszPath != nullptr ? pszPath : "";
    if (pProps != nullptr) gst_structure_free(pProps);
    GstCaps* pCaps = gst_device_get_caps(pDevice);
    for (guint i = 0; pCaps != nullptr && i < gst_caps_get_size(pCaps); ++i) {
      const GstStructure* s = gst_caps_get_structure(pCaps, i);
      GIPSVideoCaptureCapability cap;
      int nNum = 0, nDen = 1;
      if (gst_structure_get_int(s, "width", &cap.width) && gst_structure_get_int(s, "height", &cap.height)) {
        // The frame rate is rounded down: 30000/1001 becomes 29. A size without a fraction rate
        // keeps maxFrameRate 0.
        if (gst_structure_get_fraction(s, "framerate", &nNum, &nDen) && nDen > 0) cap.maxFrameRate = nNum / nDen;
        d.caps.push_back(cap);
      }
    }
    if (pCaps != nullptr) gst_caps_unref(pCaps);
    // A device without a path cannot be opened by v4l2src later, so it is not offered at all.
    if (!d.strPath.empty()) list.push_back(d);
  }
  g_list_free_full(pDevices, gst_object_unref);
  gst_object_unref(pMonitor);
  // The test camera comes last, so its index follows every real device; its path "test" makes
  // BuildCapture use a generated picture.
  const char* pszTest = std::getenv("VELORIN_VIDEO_TEST_CAMERA");
  if (pszTest != nullptr && std::strcmp(pszTest, "1") == 0) {
    SCaptureDevice d{"Test Camera", "test", {}};
    for (auto [w, h] : {std::pair{128, 96}, {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}})
      d.caps.push_back({w, h, 30});
    list.push_back(d);
  }
  return list;
}

// Lets unique_ptr own a GstElement reference and drop it with gst_object_unref.
struct SObjectUnref {
  void operator()(GstElement* p) const { gst_object_unref(p); }
};
using ElementRef = std::unique_ptr<GstElement, SObjectUnref>;

// The bin's elements from the sinks up to the sources.
std::vector<ElementRef> SortedElements(GstBin* pBin)
{
  // Each element is kept with a reference of its own, so elements stay valid while their states
  // change.
  std::vector<ElementRef> list;
  GstIterator* pIt = gst_bin_iterate_sorted(pBin);
  GValue item = G_VALUE_INIT;
  for (bool bDone = false; !bDone;) switch (gst_iterator_next(pIt, &item)) {
      case GST_ITERATOR_OK:
        list.emplace_back(GST_ELEMENT(g_value_dup_object(&item)));
        g_value_reset(&item);
        break;
      // The bin changed while iterating: the partial list is dropped and the walk starts over.
      case GST_ITERATOR_RESYNC:
        list.clear();
        gst_iterator_resync(pIt);
        break;
      default:
        bDone = true;
        break;
    }
  g_value_unset(&item);
  gst_iterator_free(pIt);
  return list;
}

}  // namespace

// Codecs usable on this machine, in table order: an entry is kept only when every element it names
// is installed.
const std::vector<SVideoCodec>& AvailableVideoCodecs()
{
  static const std::vector<SVideoCodec> s_codecs = [] {
    std::vector<SVideoCodec> all = {
        {"H264", "openh264enc", "rtph264pay", "rtph264depay", "openh264dec", "H264", 122},
        {"I420", nullptr, "rtpvrawpay", "rtpvrawdepay", nullptr, "RAW", 110},
    };
    std::vector<SVideoCodec> found;
    // If the media framework cannot start the empty list is returned, and it stays cached for the
    // life of the process.
    if (!voice::InitMediaFramework()) return found;
    // I420 names no encoder or decoder, so raw frames go straight from the tee to the raw-video
    // payloader.
    for (const auto& c : all)
      if (HasElement(c.pszEncoder) && HasElement(c.pszPayloader) && HasElement(c.pszDepayloader) &&
          HasElement(c.pszDecoder))
        found.push_back(c);
    return found;
  }();
  return s_codecs;
}

// What a pad handler of the receive part needs, without references to elements.
struct CVideoEngine::SPadContext {
  // Copied from the channel when the receive chain is built; later channel changes reach the
  // handlers only through the next rebuild.
  CVideoEngine* pEngine = nullptr;
  int nChannel = -1;
  unsigned nGeneration = 0;
  // Receive codecs by payload type, as they were when the chain was built.
  std::map<int, GIPSVideoCodecInst> codecs;
  GIPSVideoWindow window = 0;
  std::string strPrefix;
};

CVideoEngine::CVideoEngine() = default;

// Terminate first stops the pipeline and the worker; the settings windows go last because their
// sliders call back into this engine.
CVideoEngine::~CVideoEngine()
{
  GIPSVideo_Terminate();
  CloseSettingsWindows();
}

// A camera-settings window: a slider per colour-balance channel of the capture.
struct CVideoEngine::SSettingsWindow {
  // Lets the slider handler reach SetBalance.
  CVideoEngine* pEngine = nullptr;
  GtkWidget* pWindow = nullptr;
  // Each label lives in its own heap string so the pointer stored on a slider stays valid as the
  // vector grows.
  std::vector<std::unique_ptr<std::string>> channels;  // the labels the sliders stand for
};

// Destroys every settings window, with its sliders, and forgets them; only called when the toolkit
// resolved, since a window exists.
void CVideoEngine::CloseSettingsWindows()
{
  for (auto& w : m_settingsWindows) {
    g_signal_handlers_disconnect_matched(w->pWindow, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, w.get());
    Toolkit()->pfnDestroy(w->pWindow);  // a window was made: the toolkit is there
  }
  m_settingsWindows.clear();
}

// Called from a slider's value-changed handler. The value is stored first so BuildCapture applies
// it to the next pipeline, then set on the running balance element if there is one.
void CVideoEngine::SetBalance(const std::string& strChannel, int nValue)
{
  std::lock_guard<std::mutex> g(m_lock);
  // Stored even when no pipeline runs, so the setting survives a stop or rebuild.
  m_balance[strChannel] = nValue;
  GstElement* pBalance = m_pPipeline != nullptr ? gst_bin_get_by_name(GST_BIN(m_pPipeline), "balance") : nullptr;
  if (pBalance == nullptr) return;
  for (const GList* l = gst_color_balance_list_channels(GST_COLOR_BALANCE(pBalance)); l != nullptr; l = l->next) {
    GstColorBalanceChannel* c = GST_COLOR_BALANCE_CHANNEL(l->data);
    if (strChannel == c->label) gst_color_balance_set_value(GST_COLOR_BALANCE(pBalance), c, nValue);
  }
  gst_object_unref(pBalance);
}

// Records the error code for GIPSVideo_GetLastError and gives the -1 the API returns; callers hold
// m_lock.
int CVideoEngine::Fail(int nError)
{
  m_nLastError = nError;
  return -1;
}

// Channel lookup for the API calls; caller holds m_lock. On null the last error is already set, so
// callers just return -1.
CVideoEngine::SChannel* CVideoEngine::Channel(int nChannel)
{
  if (!m_bInited) {
    Fail(VIE_NOT_INITED);
    return nullptr;
  }
  auto it = m_channels.find(nChannel);
  if (it == m_channels.end()) {
    Fail(VIE_INVALID_CHANNEL);
    return nullptr;
  }
  return it->second.get();
}

// Starts the media framework, takes the device list and starts the worker thread; a second call
// succeeds without doing anything.
int CVideoEngine::GIPSVideo_Init(GipsVoiceEngineLib*)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (m_bInited) return 0;
  if (!voice::InitMediaFramework()) return Fail(VIE_MEDIA_ERROR);
  // The device list is a snapshot: cameras plugged in later are not seen until Terminate and Init
  // again.
  m_devices = ListDevices();
  m_worker.Start();
  m_bInited = true;
  return 0;
}

// Stops the pipeline and forgets all channels, the device choice and the callback; fails with
// VIE_NOT_INITED when not initialised.
int CVideoEngine::GIPSVideo_Terminate()
{
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_bInited) return Fail(VIE_NOT_INITED);
    StopPipeline();
    m_channels.clear();
    m_bRunning = false;
    m_bInited = false;
    m_nDevice = -1;
    m_pCallback = nullptr;
  }
  // Outside the lock, since tasks posted to the worker take m_lock themselves.
  m_worker.Stop();
  return 0;
}

int CVideoEngine::GIPSVideo_SetTrace(int)
{
  return 0;
}

int CVideoEngine::GIPSVideo_GetLastError()
{
  std::lock_guard<std::mutex> g(m_lock);
  return m_nLastError;
}

int CVideoEngine::GIPSVideo_SetCallback(GIPSVideoCallback* pCallback)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bInited) return Fail(VIE_NOT_INITED);
  m_pCallback = pCallback;
  return 0;
}

int CVideoEngine::GIPSVideo_EnableMixingRender(int)
{
  return 0;
}  // one picture per window

// An index past the last device fails, which is how callers find the end of the list.
int CVideoEngine::GIPSVideo_GetCaptureDevice(int nIndex, char* szName, int nLength)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bInited) return Fail(VIE_NOT_INITED);
  // Returns VIE_NO_DEVICE both for a bad index and for a bad buffer.
  if (nIndex < 0 || nIndex >= int(m_devices.size()) || szName == nullptr || nLength <= 0) return Fail(VIE_NO_DEVICE);
  CopyName(szName, size_t(nLength), m_devices[size_t(nIndex)].strName.c_str());
  return 0;
}

int CVideoEngine::GIPSVideo_GetCaptureCapabilities(int nDevice, int nIndex, GIPSVideoCaptureCapability* pCap)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bInited) return Fail(VIE_NOT_INITED);
  if (nDevice < 0 || nDevice >= int(m_devices.size()) || pCap == nullptr || nIndex < 0 ||
      nIndex >= int(m_devices[size_t(nDevice)].caps.size()))
    return Fail(VIE_INVALID_ARGUMENT);
  *pCap = m_devices[size_t(nDevice)].caps[size_t(nIndex)];
  return 0;
}

// Selects the device whose display name equals szName exactly; the first match wins when names
// repeat.
int CVideoEngine::GIPSVideo_SetCaptureDevice(const char* szName)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bInited) return Fail(VIE_NOT_INITED);
  // A null name matches nothing and ends in VIE_NO_DEVICE.
  for (size_t i = 0; szName != nullptr && i < m_devices.size(); ++i)
    if (m_devices[i].strName == szName) {
      if (m_nDevice != int(i)) {
        m_nDevice = int(i);
        Rebuild();
      }
      return 0;
    }
  return Fail(VIE_NO_DEVICE);
}

// Opens a window with one slider per colour-balance channel of the running capture. It needs a
// running capture with its balance element and a toolkit with a display, else VIE_NOT_SUPPORTED.
int CVideoEngine::GIPSVideo_ShowCaptureSettings(const char* szTitle)
{
  std::unique_lock<std::mutex> g(m_lock);
  if (!m_bInited) return Fail(VIE_NOT_INITED);
  GstElement* pBalance = m_pPipeline != nullptr ? gst_bin_get_by_name(GST_BIN(m_pPipeline), "balance") : nullptr;
  const SToolkit* t = Toolkit();
  if (pBalance == nullptr || t == nullptr || t->pfnDefaultDisplay() == nullptr) {
    if (pBalance != nullptr) gst_object_unref(pBalance);
    return Fail(VIE_NOT_SUPPORTED);  // no capture running, or no display to show the sliders on
  }
  auto w = std::make_unique<SSettingsWindow>();
  w->pEngine = this;
  w->pWindow = t->pfnWindowNew(GTK_WINDOW_TOPLEVEL);
  t->pfnWindowSetTitle(reinterpret_cast<GtkWindow*>(w->pWindow), szTitle != nullptr ? szTitle : "");
  GtkWidget* pGrid = t->pfnGridNew();
  auto* grid = reinterpret_cast<GtkGrid*>(pGrid);
  t->pfnGridSetRowSpacing(grid, 6);
  t->pfnGridSetColumnSpacing(grid, 8);
  t->pfnSetBorderWidth(reinterpret_cast<GtkContainer*>(pGrid), 10);
  int nRow = 0;
  for (const GList* l = gst_color_balance_list_channels(GST_COLOR_BALANCE(pBalance)); l != nullptr; l = l->next) {
    GstColorBalanceChannel* c = GST_COLOR_BALANCE_CHANNEL(l->data);
    GtkWidget* pScale = t->pfnScaleNew(GTK_ORIENTATION_HORIZONTAL, c->min_value, c->max_value, 1);
    t->pfnSetSizeRequest(pScale, 220, -1);
    t->pfnSetName(pScale, c->label);
    // The starting value is set before the handler is connected, so it cannot fire here while
    // m_lock is held; SetBalance takes the same lock.
    t->pfnRangeSetValue(reinterpret_cast<GtkRange*>(pScale),
                        gst_color_balance_get_value(GST_COLOR_BALANCE(pBalance), c));
    // The label is stored on the slider, so one handler serves every channel and finds which one
    // moved.
    w->channels.push_back(std::make_unique<std::string>(c->label));
    g_object_set_data(G_OBJECT(pScale), "velorin-channel", w->channels.back().get());
    // The handler runs later on the toolkit's thread, with the window record as data; the record
    // lives in m_settingsWindows until CloseSettingsWindows.
    g_signal_connect(pScale, "value-changed", G_CALLBACK(+[](GtkRange* r, gpointer p) {
                       auto* sw = static_cast<SSettingsWindow*>(p);
                       auto* label = static_cast<std::string*>(g_object_get_data(G_OBJECT(r), "velorin-channel"));
                       sw->pEngine->SetBalance(*label, static_cast<int>(Toolkit()->pfnRangeGetValue(r)));
                     }),
                     w.get());
    t->pfnGridAttach(grid, t->pfnLabelNew(c->label), 0, nRow, 1, 1);
    t->pfnGridAttach(grid, pScale, 1, nRow, 1, 1);
    ++nRow;
  }
  gst_object_unref(pBalance);
  t->pfnContainerAdd(reinterpret_cast<GtkContainer*>(w->pWindow), pGrid);
  // closing the window only hides it; it goes with the engine
  g_signal_connect(w->pWindow, "delete-event", G_CALLBACK(t->pfnHideOnDelete), nullptr);
  t->pfnShowAll(w->pWindow);
  m_settingsWindows.push_back(std::move(w));
  return 0;
}

// Z-order and the rectangle are ignored: the picture fills the window. The local renderer, once
// added, stays on.
int CVideoEngine::GIPSVideo_AddLocalRenderer(GIPSVideoWindow window, int, float, float, float, float)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bInited) return Fail(VIE_NOT_INITED);
  m_localWindow = window;
  m_bLocalRenderer = true;
  Rebuild();
  return 0;
}

// The window reaches the receive side only through the rebuild, which copies it into the pad
// context.
int CVideoEngine::GIPSVideo_AddRemoteRenderer(int nChannel, GIPSVideoWindow window, int, float, float, float, float)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  ch->remoteWindow = window;
  Rebuild();
  return 0;
}

// A receive chain is built only for channels with rendering on and an open receive socket, and
// only while running.
int CVideoEngine::GIPSVideo_StartRender(int nChannel)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  ch->bRender = true;
  return Rebuild() ? 0 : Fail(VIE_MEDIA_ERROR);
}

int CVideoEngine::GIPSVideo_StopRender(int nChannel)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  ch->bRender = false;
  Rebuild();
  return 0;
}

// Nothing is built before this: Rebuild stops and returns early while m_bRunning is false.
int CVideoEngine::GIPSVideo_Run()
{
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bInited) return Fail(VIE_NOT_INITED);
  m_bRunning = true;
  return Rebuild() ? 0 : Fail(VIE_MEDIA_ERROR);
}

int CVideoEngine::GIPSVideo_Stop()
{
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bInited) return Fail(VIE_NOT_INITED);
  m_bRunning = false;
  StopPipeline();
  return 0;
}

// Channel ids come from a counter and are never reused in one engine; the voice channel is only
// recorded, not checked against the voice engine.
int CVideoEngine::GIPSVideo_CreateChannel(int nVoiceChannel)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bInited) return Fail(VIE_NOT_INITED);
  if (nVoiceChannel < 0) return Fail(VIE_INVALID_ARGUMENT);
  // First id is whatever m_nNextChannel starts at; each new channel takes the next value.
  int n = m_nNextChannel++;
  m_channels[n] = std::make_unique<SChannel>();
  m_channels[n]->nVoiceChannel = nVoiceChannel;
  return n;
}

// The pipeline goes down before the channel is erased, since its elements and pad contexts refer
// to the channel's sockets and number.
int CVideoEngine::GIPSVideo_DeleteChannel(int nChannel)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (Channel(nChannel) == nullptr) return -1;
  StopPipeline();
  m_channels.erase(nChannel);
  Rebuild();
  return 0;
}

int CVideoEngine::GIPSVideo_SetChannelCallback(int nChannel, GIPSVideoChannelCallback* pCallback)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  ch->pCallback = pCallback;
  return 0;
}

// RTCP, NACK and picture-loss requests are kept as switches: video goes as plain RTP here.
int CVideoEngine::GIPSVideo_EnableRTCP(int nChannel, int nEnable)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  // Stores the switch and returns 0, or -1 for an unknown channel; nothing else reads it in this
  // file.
  return ch == nullptr ? -1 : (ch->bRtcp = nEnable != 0, 0);
}

int CVideoEngine::GIPSVideo_EnableNACK(int nChannel, int nEnable)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  return ch == nullptr ? -1 : (ch->bNack = nEnable != 0, 0);
}

int CVideoEngine::GIPSVideo_EnablePLI(int nChannel, int nEnable)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  return ch == nullptr ? -1 : (ch->bPli = nEnable != 0, 0);
}

// Binds the new socket pair before touching the channel, so on failure the old sockets and
// pipeline stay as they were. The RTCP port and multicast address are ignored.
int CVideoEngine::GIPSVideo_SetLocalReceiver(int nChannel, int nPort, int, const char* szIp, const char*)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  voice::CRtpSocketPair sockets;
  if (!sockets.Bind(nPort, szIp != nullptr ? szIp : "")) return Fail(VIE_SOCKET_ERROR);
  // The running elements use duplicates of the old descriptors, so the pipeline is stopped before
  // the sockets are swapped in.
  StopPipeline();
  ch->sockets.Swap(sockets);
  Rebuild();
  return 0;
}

// Adds or replaces the codec for one payload type; it is used from the next rebuild on, when the
// pad context copies the map.
int CVideoEngine::GIPSVideo_SetReceiveCodec(int nChannel, const GIPSVideoCodecInst* pCodec)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  // RTP payload types are seven bits, so 0 to 127.
  if (pCodec == nullptr || pCodec->pltype < 0 || pCodec->pltype > 127) return Fail(VIE_INVALID_ARGUMENT);
  if (FindCodec(pCodec->plname) == nullptr) return Fail(VIE_UNKNOWN_CODEC);
  ch->receiveCodecs[pCodec->pltype] = *pCodec;
  return 0;
}

// Only an IPv4 literal and a port in 1 to 65535 are accepted; the RTCP port is ignored.
int CVideoEngine::GIPSVideo_SetSendDestination(int nChannel, int nPort, const char* szIp, int)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  if (szIp == nullptr || !voice::IsIpv4Literal(szIp) || nPort <= 0 || nPort > 65535) return Fail(VIE_INVALID_ARGUMENT);
  ch->strSendIp = szIp;
  ch->nSendPort = nPort;
  Rebuild();
  return 0;
}

// Sending needs a destination, a send codec, bound sockets and a capture device; the first three
// fail as VIE_DESTINATION_NOT_SET.
int CVideoEngine::GIPSVideo_StartSend(int nChannel)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  if (ch->strSendIp.empty() || !ch->bHaveSendCodec || !ch->sockets.IsOpen()) return Fail(VIE_DESTINATION_NOT_SET);
  if (m_nDevice < 0) return Fail(VIE_NO_DEVICE);
  ch->bSend = true;
  return Rebuild() ? 0 : Fail(VIE_MEDIA_ERROR);
}

int CVideoEngine::GIPSVideo_StopSend(int nChannel)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  ch->bSend = false;
  Rebuild();
  return 0;
}

int CVideoEngine::GIPSVideo_GetNofCodecs()
{
  return int(AvailableVideoCodecs().size());
}

// Describes the nIndex-th available codec with default size, rate and bitrates; the lock is taken
// only to record a failure.
int CVideoEngine::GIPSVideo_GetCodec(int nIndex, GIPSVideoCodecInst* pCodec)
{
  const auto& codecs = AvailableVideoCodecs();
  if (pCodec == nullptr || nIndex < 0 || nIndex >= int(codecs.size())) {
    std::lock_guard<std::mutex> g(m_lock);
    return Fail(VIE_INVALID_ARGUMENT);
  }
  const SVideoCodec& c = codecs[size_t(nIndex)];
  *pCodec = GIPSVideoCodecInst();
  // The table's own payload type: 122 for H264, 110 for I420.
  pCodec->pltype = c.nPayload;
  CopyName(pCodec->plname, sizeof(pCodec->plname), c.pszName);
  pCodec->width = kDefaultWidth;
  pCodec->height = kDefaultHeight;
  pCodec->frameRate = kDefaultFrameRate;
  pCodec->startBitrate = 300;
  pCodec->maxBitrate = 1000;
  // For H264 the first specific value is 1, packetization mode 1 as the header describes.
  pCodec->codecSpecific[0] = std::strcmp(c.pszName, "H264") == 0 ? 1 : 0;
  return 0;
}

// Validates and stores the codec for the channel; the follow-peer flag is ignored. The size and
// rate drive the capture caps when this channel is the first sender.
int CVideoEngine::GIPSVideo_SetSendCodec(int nChannel, const GIPSVideoCodecInst* pCodec, int)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  // Size and rate must be positive, since they become the capture caps string.
  if (pCodec == nullptr || pCodec->pltype < 0 || pCodec->pltype > 127 || pCodec->width <= 0 || pCodec->height <= 0 ||
      pCodec->frameRate <= 0)
    return Fail(VIE_INVALID_ARGUMENT);
  if (FindCodec(pCodec->plname) == nullptr) return Fail(VIE_UNKNOWN_CODEC);
  ch->sendCodec = *pCodec;
  ch->bHaveSendCodec = true;
  Rebuild();
  return 0;
}

int CVideoEngine::GIPSVideo_GetSendCodec(int nChannel, GIPSVideoCodecInst* pCodec)
{
  std::lock_guard<std::mutex> g(m_lock);
  SChannel* ch = Channel(nChannel);
  if (ch == nullptr) return -1;
  if (pCodec == nullptr || !ch->bHaveSendCodec) return Fail(VIE_UNKNOWN_CODEC);
  *pCodec = ch->sendCodec;
  return 0;
}

// ---- the pipeline ----

void CVideoEngine::StopPipeline()
{
  if (m_pPipeline == nullptr) return;
  // Upstream first: each streaming thread has ended before the elements it feeds go down. Going down from
  // the sinks (the bin's own order) takes an element's source pad, with the caps it just set, away while a
  // buffer or caps are still on their way through it; the raw video depayloader then uses freed caps.
  std::vector<ElementRef> sorted = SortedElements(GST_BIN(m_pPipeline));
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) gst_element_set_state(it->get(), GST_STATE_NULL);
  // Then what the receive side added meanwhile.
  gst_element_set_state(m_pPipeline, GST_STATE_NULL);
  // Drops the engine's own reference; the pipeline and its elements go with it.
  gst_object_unref(m_pPipeline);
  m_pPipeline = nullptr;
  // Safe to free the pad contexts only now: no element is left that could raise a signal with
  // them.
  m_contexts.clear();
}

// A sink for one picture: a fakesink when there is no window, else a bin of videoconvert and
// ximagesink with a "sink" ghost pad.
GstElement* CVideoEngine::MakeSink(GIPSVideoWindow window, const std::string& strName)
{
  // sync and async off: frames are dropped at once, and the sink does not hold up the pipeline's
  // state change waiting for a first frame.
  if (window == 0) {
    GstElement* p = voice::MakeElement("fakesink", strName);
    if (p != nullptr) g_object_set(p, "sync", FALSE, "async", FALSE, nullptr);
    return p;
  }
  // the window is an X window, so the X sink draws into it (behind a converter to its formats):
  // autovideosink tries every sink it knows, DirectFB's among them, whose start brings the process
  // down on an X display
  GstElement* pSink = voice::MakeElement("ximagesink", strName + "_x");
  GstElement* pConvert = voice::MakeElement("videoconvert", strName + "_convert");
  if (pSink == nullptr || pConvert == nullptr) {
    if (pSink != nullptr) gst_object_unref(pSink);
    if (pConvert != nullptr) gst_object_unref(pConvert);
    GstElement* p = voice::MakeElement("fakesink", strName);
    if (p != nullptr) g_object_set(p, "sync", FALSE, "async", FALSE, nullptr);
    return p;
  }
  // Live video is shown as it arrives rather than timed against the clock.
  g_object_set(pSink, "sync", FALSE, "async", FALSE, nullptr);
  // The sync bus handler in Rebuild finds this window id when the sink asks where to draw.
  g_object_set_data(G_OBJECT(pSink), "velorin-window", reinterpret_cast<gpointer>(window));
  GstElement* pBin = gst_bin_new(strName.c_str());
  gst_bin_add_many(GST_BIN(pBin), pConvert, pSink, nullptr);
  gst_element_link(pConvert, pSink);
  GstPad* pPad = gst_element_get_static_pad(pConvert, "sink");
  // The ghost pad lets callers link to the bin as if it were the sink.
  gst_element_add_pad(pBin, gst_ghost_pad_new("sink", pPad));
  gst_object_unref(pPad);
  return pBin;
}

// Tears down the pipeline and, while running, builds a new one from the current state: capture
// first, then a receive chain per rendering channel. False when any part failed, though what did
// build is still started.
bool CVideoEngine::Rebuild()
{
  StopPipeline();
  // Stopped engine: nothing to build, and that counts as success.
  if (!m_bRunning) return true;
  // Names the pipeline by generation (video1, video2, …) and stamps it into each pad context.
  ++m_nGeneration;
  m_pPipeline = gst_pipeline_new(("video" + std::to_string(m_nGeneration)).c_str());
  gst_object_ref_sink(m_pPipeline);
  // Renderers find their window when the sink asks for one.
  GstBus* pBus = gst_element_get_bus(m_pPipeline);
  // The sync handler runs on the thread that posts the message, which is what the overlay needs to
  // get its window before it first draws.
  gst_bus_set_sync_handler(
      pBus,
      [](GstBus*, GstMessage* pMessage, gpointer) -> GstBusSyncReply {
        if (gst_is_video_overlay_prepare_window_handle_message(pMessage)) {
          // Climbs from the posting element through its parents until one carries a window id.
          for (GstObject* p = GST_MESSAGE_SRC(pMessage); p != nullptr; p = GST_OBJECT_PARENT(p)) {
            gpointer pWindow = g_object_get_data(G_OBJECT(p), "velorin-window");
            if (pWindow != nullptr) {
              gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(GST_MESSAGE_SRC(pMessage)),
                                                  reinterpret_cast<guintptr>(pWindow));
              break;
            }
          }
        }
        // A dropped message is the handler's to free: it holds its source element.
        gst_message_unref(pMessage);
        return GST_BUS_DROP;
      },
      nullptr, nullptr);
  gst_object_unref(pBus);

  std::vector<GstElement*> all;
  bool bOk = BuildCapture(all);
  for (auto& [n, ch] : m_channels)
    if (ch->bRender && ch->sockets.IsOpen()) bOk = BuildReceive(n, *ch) && bOk;
  // Setting to PLAYING also starts the elements added by the builders; an empty pipeline with no
  // capture and no receivers still runs.
  if (gst_element_set_state(m_pPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) bOk = false;
  if (!bOk) std::fprintf(stderr, "video: the pipeline does not run\n");
  return bOk;
}

// Builds the camera chain when a device is chosen and something consumes it: a local renderer or a
// sending channel. Returns true when there is nothing to build.
bool CVideoEngine::BuildCapture(std::vector<GstElement*>& all)
{
  std::vector<std::pair<int, SChannel*>> senders;
  for (auto& [n, ch] : m_channels)
    if (ch->bSend && ch->bHaveSendCodec && ch->sockets.IsOpen() && !ch->strSendIp.empty())
      senders.emplace_back(n, ch.get());
  bool bLocal = m_bLocalRenderer;
  // No device, or no consumer: the camera stays closed and this is not a failure.
  if (m_nDevice < 0 || (senders.empty() && !bLocal)) return true;
  const SCaptureDevice& d = m_devices[size_t(m_nDevice)];
  // Capture follows the first sending channel's codec; with only a local renderer it is 320x240 at
  // the default rate. With 352x288 at 15 fps the caps read width=(int)352, height=(int)288,
  // framerate=(fraction)15/1.
  int w = 320, h = 240, fps = kDefaultFrameRate;
  if (!senders.empty()) {
    w = senders[0].second->sendCodec.width;
    h = senders[0].second->sendCodec.height;
    fps = senders[0].second->sendCodec.frameRate;
  }
  GstElement* pSource =
      d.strPath == "test" ? voice::MakeElement("videotestsrc", "camera") : voice::MakeElement("v4l2src", "camera");
  if (pSource == nullptr) return false;
  if (d.strPath == "test")
    g_object_set(pSource, "is-live", TRUE, nullptr);
  else
    g_object_set(pSource, "device", d.strPath.c_str(), nullptr);
  // Scale, convert and rate ahead of the filter turn whatever the camera gives into exactly this
  // I420 size and rate.
  std::string strCaps = "video/x-raw, format=(string)I420, width=(int)" + std::to_string(w) + ", height=(int)" +
                        std::to_string(h) + ", framerate=(fraction)" + std::to_string(fps) + "/1";
  GstCaps* pCaps = gst_caps_from_string(strCaps.c_str());
  GstElement* pFilter = voice::MakeElement("capsfilter", "capturecaps");
  g_object_set(pFilter, "caps", pCaps, nullptr);
  gst_caps_unref(pCaps);
  // the camera's colour balance, as the settings window set it
  GstElement* pBalance = voice::MakeElement("videobalance", "balance");
  if (pBalance != nullptr)
    for (const GList* l = gst_color_balance_list_channels(GST_COLOR_BALANCE(pBalance)); l != nullptr; l = l->next) {
      GstColorBalanceChannel* c = GST_COLOR_BALANCE_CHANNEL(l->data);
      if (auto it = m_balance.find(c->label); it != m_balance.end())
        gst_color_balance_set_value(GST_COLOR_BALANCE(pBalance), c, it->second);
    }
  std::vector<GstElement*> chain = {pSource,
                                    voice::MakeElement("videoconvert", "captureconvert"),
                                    voice::MakeElement("videoscale", "capturescale"),
                                    voice::MakeElement("videorate", "capturerate"),
                                    pFilter,
                                    voice::MakeElement("tee", "capturetee")};
  if (pBalance != nullptr) chain.insert(chain.end() - 1, pBalance);  // without it the camera only has no settings
  // Any missing element aborts before anything is added to the pipeline.
  for (GstElement* p : chain)
    if (p == nullptr) return false;
  for (GstElement* p : chain) gst_bin_add(GST_BIN(m_pPipeline), p);
  bool bOk = true;
  for (size_t i = 1; i < chain.size(); ++i) bOk = gst_element_link(chain[i - 1], chain[i]) && bOk;
  GstElement* pTee = chain.back();
  // The tee keeps running when a branch is not linked, so the capture does not stop while outputs
  // are missing.
  g_object_set(pTee, "allow-not-linked", TRUE, nullptr);
  if (bLocal) {
    GstElement* pQueue = voice::MakeElement("queue", "localq");
    GstElement* pSink = MakeSink(m_localWindow, "local");
    gst_bin_add_many(GST_BIN(m_pPipeline), pQueue, pSink, nullptr);
    bOk = gst_element_link_many(pTee, pQueue, pSink, nullptr) && bOk;
  }
  for (auto& [n, ch] : senders) {
    const SVideoCodec* c = FindCodec(ch->sendCodec.plname);
    if (c == nullptr) continue;
    std::string s = "send" + std::to_string(n) + "_";
    GstElement* pQueue = voice::MakeElement("queue", s + "q");
    // Each sender's queue keeps at most three frames and drops the oldest when the encoder falls
    // behind, so one slow sender does not stall the tee.
    g_object_set(pQueue, "leaky", 2 /* downstream */, "max-size-buffers", 3, nullptr);
    GstElement* pEncoder = c->pszEncoder != nullptr ? voice::MakeElement(c->pszEncoder, s + "encoder") : nullptr;
    GstElement* pPayloader = voice::MakeElement(c->pszPayloader, s + "payloader");
    GstElement* pSink = voice::MakeElement("multiudpsink", s + "out");
    if (pQueue == nullptr || pPayloader == nullptr || pSink == nullptr || (c->pszEncoder && pEncoder == nullptr))
      return false;
    // maxBitrate is in kbit/s and the encoder takes bit/s, with a floor of 100 kbit/s: 1000 gives
    // 1000000, 50 gives 100000.
    if (pEncoder != nullptr)
      g_object_set(pEncoder, "bitrate", guint(std::max(ch->sendCodec.maxBitrate, 100) * 1000), nullptr);
    g_object_set(pPayloader, "pt", guint(ch->sendCodec.pltype), nullptr);
    // Parameter sets are sent with every keyframe, so a receiver that joins late can still decode.
    if (std::strcmp(c->pszName, "H264") == 0) g_object_set(pPayloader, "config-interval", -1, nullptr);
    // Sending from a duplicate of the channel's bound RTP socket makes packets leave from the
    // local receive port.
    GObject* pSocket = SocketFromFd(ch->sockets.RtpFd());
    std::string strClient = ch->strSendIp + ":" + std::to_string(ch->nSendPort);
    g_object_set(pSink, "socket", pSocket, "close-socket", FALSE, "sync", FALSE, "async", FALSE, "clients",
                 strClient.c_str(), nullptr);
    // The sink keeps its own reference to the socket; close-socket FALSE leaves the descriptor to
    // that GSocket.
    g_object_unref(pSocket);
    gst_bin_add_many(GST_BIN(m_pPipeline), pQueue, pPayloader, pSink, nullptr);
    if (pEncoder != nullptr) {
      gst_bin_add(GST_BIN(m_pPipeline), pEncoder);
      bOk = gst_element_link_many(pTee, pQueue, pEncoder, pPayloader, pSink, nullptr) && bOk;
    } else
      bOk = gst_element_link_many(pTee, pQueue, pPayloader, pSink, nullptr) && bOk;
  }
  all.insert(all.end(), chain.begin(), chain.end());
  return bOk;
}

// Builds udpsrc, jitter buffer and payload-type demux for one channel; decode branches are added
// per payload type by OnPtPad once packets arrive.
bool CVideoEngine::BuildReceive(int nChannel, SChannel& ch)
{
  std::string s = "recv" + std::to_string(nChannel) + "_";
  GstElement* pSource = voice::MakeElement("udpsrc", s + "in");
  GstElement* pJitter = voice::MakeElement("rtpjitterbuffer", s + "jitter");
  GstElement* pDemux = voice::MakeElement("rtpptdemux", s + "demux");
  if (pSource == nullptr || pJitter == nullptr || pDemux == nullptr) return false;
  // The same channel socket is read through a duplicate, so stopping the pipeline leaves the
  // channel's socket open.
  GObject* pSocket = SocketFromFd(ch.sockets.RtpFd());
  GstCaps* pCaps = gst_caps_from_string("application/x-rtp, media=(string)video, clock-rate=(int)90000");
  g_object_set(pSource, "socket", pSocket, "close-socket", FALSE, "caps", pCaps, nullptr);
  gst_caps_unref(pCaps);
  g_object_unref(pSocket);
  // The jitter buffer holds packets for 100 ms to reorder them before the demux.
  g_object_set(pJitter, "latency", 100, nullptr);
  // The context is shared with signal handlers on streaming threads; m_contexts keeps it alive
  // until StopPipeline clears it after the pipeline is down.
  auto context = std::make_shared<SPadContext>();
  context->pEngine = this;
  context->nChannel = nChannel;
  context->nGeneration = m_nGeneration;
  context->codecs = ch.receiveCodecs;
  context->window = ch.remoteWindow;
  context->strPrefix = s;
  m_contexts.push_back(context);
  // Both the jitter buffer and the demux ask for caps of a payload type, so both use the same map.
  g_signal_connect(pJitter, "request-pt-map", G_CALLBACK(OnRequestPtMap), context.get());
  g_signal_connect(pDemux, "request-pt-map", G_CALLBACK(OnRequestPtMap), context.get());
  g_signal_connect(pDemux, "pad-added", G_CALLBACK(OnPtPad), context.get());
  g_signal_connect(pDemux, "new-payload-type", G_CALLBACK(OnNewPayloadType), context.get());
  gst_bin_add_many(GST_BIN(m_pPipeline), pSource, pJitter, pDemux, nullptr);
  return gst_element_link_many(pSource, pJitter, pDemux, nullptr);
}

// Caps for payload type nPt from the channel's receive codecs; null when the type is not
// configured or its codec is not installed.
GstCaps* CVideoEngine::OnRequestPtMap(GstElement*, unsigned nPt, void* pData)
{
  auto* context = static_cast<SPadContext*>(pData);
  auto it = context->codecs.find(int(nPt));
  const SVideoCodec* c = it != context->codecs.end() ? FindCodec(it->second.plname) : nullptr;
  // An unknown payload type gets no caps.
  if (c == nullptr) return nullptr;
  GstCaps* pCaps =
      gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "clock-rate", G_TYPE_INT, 90000,
                          "encoding-name", G_TYPE_STRING, c->pszEncoding, "payload", G_TYPE_INT, int(nPt), nullptr);
  // Raw video needs its format in the caps, as strings: a 352x288 receive codec gives width "352"
  // and height "288".
  if (std::strcmp(c->pszName, "I420") == 0)
    gst_caps_set_simple(pCaps, "sampling", G_TYPE_STRING, "YCbCr-4:2:0", "depth", G_TYPE_STRING, "8", "width",
                        G_TYPE_STRING, std::to_string(it->second.width).c_str(), "height", G_TYPE_STRING,
                        std::to_string(it->second.height).c_str(), "colorimetry", G_TYPE_STRING, "BT601-5", nullptr);
  return pCaps;
}

// Runs on a streaming thread when the demux opens a pad for a new payload type, and builds
// depayloader, decoder if any, converter and renderer into the pipeline behind it.
void CVideoEngine::OnPtPad(GstElement* pDemux, GstPad* pPad, void* pData)
{
  auto* context = static_cast<SPadContext*>(pData);
  unsigned nPt = 0;
  gchar* pszPad = gst_pad_get_name(pPad);
  // The demux names its pads src_ and the type: "src_122" gives 122. A name that does not parse
  // leaves 0.
  std::sscanf(pszPad, "src_%u", &nPt);
  g_free(pszPad);
  auto it = context->codecs.find(int(nPt));
  const SVideoCodec* c = it != context->codecs.end() ? FindCodec(it->second.plname) : nullptr;
  GstObject* pParent = gst_object_get_parent(GST_OBJECT(pDemux));
  if (c == nullptr || pParent == nullptr) {
    if (pParent != nullptr) gst_object_unref(pParent);
    return;
  }
  std::string s = context->strPrefix + std::to_string(nPt) + "_";
  // Element names carry channel and payload type, so two types on one channel do not clash.
  std::vector<GstElement*> chain = {voice::MakeElement(c->pszDepayloader, s + "depay")};
  if (c->pszDecoder != nullptr) chain.push_back(voice::MakeElement(c->pszDecoder, s + "decoder"));
  chain.push_back(voice::MakeElement("videoconvert", s + "convert"));
  chain.push_back(context->pEngine->MakeSink(context->window, s + "render"));
  for (GstElement* p : chain)
    if (p == nullptr) {
      gst_object_unref(pParent);
      return;
    }
  // The demux's parent is the pipeline, so the branch joins the same bin and goes down with it in
  // StopPipeline.
  for (GstElement* p : chain) gst_bin_add(GST_BIN(pParent), p);
  for (size_t i = 1; i < chain.size(); ++i) gst_element_link(chain[i - 1], chain[i]);
  // The new elements are passed to voice::SyncElements before the demux pad is linked to the
  // branch.
  voice::SyncElements(chain);
  GstPad* pSink = gst_element_get_static_pad(chain[0], "sink");
  gst_pad_link(pPad, pSink);
  gst_object_unref(pSink);
  gst_object_unref(pParent);
}

// Passes a new incoming payload type to the channel's callback through the worker thread.
void CVideoEngine::OnNewPayloadType(GstElement*, unsigned nPt, GstPad*, void* pData)
{
  auto* context = static_cast<SPadContext*>(pData);
  CVideoEngine* self = context->pEngine;
  int nChannel = context->nChannel;
  // Plain values are captured, not the context: the pipeline and its contexts may be gone before
  // the task runs.
  unsigned nGeneration = context->nGeneration;
  // Raised on the engine's thread: the program may change the send codec from it.
  self->m_worker.Post([self, nChannel, nGeneration, nPt] {
    GIPSVideoChannelCallback* pCallback = nullptr;
    {
      std::lock_guard<std::mutex> g(self->m_lock);
      auto it = self->m_channels.find(nChannel);
      // The channel is looked up again under the lock, since it may have been deleted after the
      // task was posted.
      if (it == self->m_channels.end() || nGeneration > self->m_nGeneration) return;
      pCallback = it->second->pCallback;
    }
    // Called after the lock is released, so the program can call back into the engine from it.
    if (pCallback != nullptr) pCallback->OnIncomingCodecChanged(nChannel, int(nPt));
  });
}

}  // namespace video

// The header's factory: every engine made here is this GStreamer implementation.
std::unique_ptr<GipsVideoEngine> CreateGipsVideoEngine()
{
  return std::make_unique<video::CVideoEngine>();
}
