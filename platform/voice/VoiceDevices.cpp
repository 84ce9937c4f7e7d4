/*
 * Decides whether a PulseAudio server can be reached, builds the device settings from the
 * environment, and lists sound devices through GStreamer's pulse device provider. Reachability is
 * checked with plain socket connects where the server's address is a local path. The sound
 * server's plugin is loaded only when the address is on the network, and only that client can tell
 * whether it answers. A device value of "null" in the environment turns off probing and listing
 * alike.
 */
#include "platform/voice/VoiceDevices.h"

#include "platform/voice/GstUtil.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace voice {

namespace {

std::string Env(const char* pszName)
{
  const char* p = std::getenv(pszName);
  // A variable that is unset and one that is set but empty both come back as an empty string.
  return p != nullptr ? p : "";
}

// Whether something listens on a local socket (a connect and nothing more).
bool SocketAnswers(const std::string& strPath)
{
  sockaddr_un sa{};
  // The path needs room for its terminating zero as well: a path as long as sun_path is refused.
  // The zeroed struct supplies that terminator.
  if (strPath.empty() || strPath.size() >= sizeof(sa.sun_path)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, strPath.c_str(), strPath.size());
  bool bOk = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
  close(fd);
  return bOk;
}

// Asks the server itself: loads the sound server's plugin and client library.
bool PulseClientConnects()
{
  if (!InitMediaFramework()) return false;
  GstElement* pSink = gst_element_factory_make("pulsesink", nullptr);
  if (pSink == nullptr) return false;
  // Taking the floating reference makes this function the owner, so the single unref below frees
  // the element.
  gst_object_ref_sink(pSink);
  // Opening the element connects to the server.
  bool bOk = gst_element_set_state(pSink, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
  // The element goes back to NULL before it is freed, which closes any connection it opened.
  gst_element_set_state(pSink, GST_STATE_NULL);
  gst_object_unref(pSink);
  return bOk;
}

}  // namespace

bool IsPulseReachable()
{
  // The server's socket is tried first, so that nothing of the sound server is loaded without one.
  std::string strServers = Env("PULSE_SERVER");
  if (!strServers.empty()) {
    std::istringstream is(strServers);
    std::string strEntry;
    // Entries are separated by whitespace and tried in order. For example, "unix:/tmp/s tcp:host"
    // tries the socket /tmp/s, and if that fails the next entry is not a path, so the client
    // decides.
    while (is >> strEntry) {
      // A "unix:" prefix is stripped and the rest is taken as a path.
      std::string strPath = strEntry.rfind("unix:", 0) == 0 ? strEntry.substr(5) : strEntry;
      if (!strPath.empty() && strPath[0] == '/') {
        if (SocketAnswers(strPath)) return true;
      } else
        return PulseClientConnects();  // a network server: only the client can tell
    }
    // Every entry was a local path and none of them answered.
    return false;
  }
  std::string strRuntime = Env("PULSE_RUNTIME_PATH");
  if (strRuntime.empty()) {
    std::string strXdg = Env("XDG_RUNTIME_DIR");
    // Without either variable this falls back to /run/user/<uid>/pulse, so a uid of 1000 gives
    // /run/user/1000/pulse/native.
    strRuntime = (strXdg.empty() ? "/run/user/" + std::to_string(getuid()) : strXdg) + "/pulse";
  }
  return SocketAnswers(strRuntime + "/native") || SocketAnswers("/run/pulse/native") ||
         SocketAnswers("/var/run/pulse/native");
}

SDeviceConfig ReadDeviceConfig()
{
  SDeviceConfig cfg;
  cfg.strMicFile = Env("VELORIN_VOICE_MIC_FILE");
  cfg.strSpeakerFile = Env("VELORIN_VOICE_SPEAKER_FILE");
  bool bNull = Env("VELORIN_VOICE_DEVICE") == "null";
  // A device value of "null" skips the probe entirely and selects null mode.
  cfg.eMode = !bNull && IsPulseReachable() ? EDeviceMode::Pulse : EDeviceMode::Null;
  return cfg;
}

std::vector<SSoundDevice> ListSoundDevices(bool bCapture)
{
  std::vector<SSoundDevice> list;
  // An empty list can mean no framework, forced null devices or no provider; only
  // EnumerateSoundDevices tells these cases apart from having no devices.
  if (!InitMediaFramework() || Env("VELORIN_VOICE_DEVICE") == "null") return list;
  GstDeviceProvider* pProvider = gst_device_provider_factory_get_by_name("pulsedeviceprovider");
  if (pProvider == nullptr) return list;
  // started, the provider also learns which devices are the server's defaults
  const bool bStarted = gst_device_provider_start(pProvider) != FALSE;
  GList* pDevices = gst_device_provider_get_devices(pProvider);
  // The list is a snapshot taken while the provider ran; the provider is stopped right away and
  // not kept watching.
  if (bStarted) gst_device_provider_stop(pProvider);
  for (GList* p = pDevices; p != nullptr; p = p->next) {
    GstDevice* pDevice = GST_DEVICE(p->data);
    bool bSource = gst_device_has_classes(pDevice, "Audio/Source");
    bool bSink = gst_device_has_classes(pDevice, "Audio/Sink");
    // A device is kept only if it has the requested direction's class.
    if ((bCapture && !bSource) || (!bCapture && !bSink)) continue;
    GstStructure* pProps = gst_device_get_properties(pDevice);
    bool bMonitor = false;
    gboolean bDefault = FALSE;
    if (pProps != nullptr) {
      const char* pszClass = gst_structure_get_string(pProps, "device.class");
      bMonitor = pszClass != nullptr && std::strcmp(pszClass, "monitor") == 0;
      // A missing or non-boolean "is-default" field counts as not the default.
      if (!gst_structure_get_boolean(pProps, "is-default", &bDefault)) bDefault = FALSE;
      gst_structure_free(pProps);
    }
    if (bMonitor) continue;
    SSoundDevice d;
    d.bDefault = bDefault != FALSE;
    gchar* pszName = gst_device_get_display_name(pDevice);
    d.strName = pszName != nullptr ? pszName : "";
    g_free(pszName);
    gchar* pszInternal = nullptr;
    // The property is read only if the device's class has it; without it the internal name stays
    // empty.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(pDevice), "internal-name") != nullptr)
      g_object_get(pDevice, "internal-name", &pszInternal, nullptr);
    d.strInternal = pszInternal != nullptr ? pszInternal : "";
    g_free(pszInternal);
    list.push_back(d);
  }
  // Each device in the list carries a reference, which is dropped here along with the list itself.
  g_list_free_full(pDevices, gst_object_unref);
  gst_object_unref(pProvider);
  return list;
}

bool EnumerateSoundDevices(bool bCapture, std::vector<SSoundDevice>& devices)
{
  devices.clear();
  // The probe runs before listing, so false means there was no server to ask, which is different
  // from a server that has no devices.
  if (Env("VELORIN_VOICE_DEVICE") == "null" || !IsPulseReachable()) return false;
  devices = ListSoundDevices(bCapture);
  return true;
}

}  // namespace voice
