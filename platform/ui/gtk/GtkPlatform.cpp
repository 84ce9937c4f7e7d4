#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <dlfcn.h>

#include <cstring>
#include <thread>

#include "platform/ui/Loop.h"
#include "platform/ui/Platform.h"
#include "platform/ui/Resources.h"
#include "platform/ui/gtk/GtkClassicDialog.h"
#include "platform/ui/gtk/GtkHtmlView.h"
#include "platform/ui/gtk/GtkState.h"
#include "platform/ui/gtk/GtkTray.h"
#include "platform/ui/gtk/GtkWindow.h"

namespace platform::ui {

namespace gtk {

GtkState& State()
{
  static GtkState state;
  return state;
}

void Log(const std::string& strText)
{
  if (State().log) State().log(strText);
}

namespace {

// Pages load nothing from outside the program: scripts, styles and images come from res: only.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src res: 'unsafe-inline'; style-src res: 'unsafe-inline'; "
    "img-src res: data:; font-src res:; media-src res:";

void OnResRequest(WebKitURISchemeRequest* request, gpointer)
{
  const char* p = webkit_uri_scheme_request_get_path(request);
  std::string path = p ? p : "";
  std::optional<std::string> bytes = LoadResource(path);
  if (!bytes) {
    // "res:/gui/347" names an image by its id whatever its file type
    const size_t slash = path.find('/', 1);
    if (slash != std::string::npos && path.find('.', slash) == std::string::npos)
      if (auto found = FindResourcePath(path.substr(1, slash - 1), path.substr(slash + 1))) {
        path = *found;
        bytes = LoadResource(path);
      }
  }
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no resource %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    Log("no resource " + path);
    return;
  }
  GBytes* data = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  const std::string mime = ResourceMimeType(path);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  if (mime == "text/html") {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
    soup_message_headers_append(headers, "Content-Type", "text/html; charset=utf-8");
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

WebKitWebView* OnAutomationCreateWebView(WebKitAutomationSession*, gpointer)
{
  // The driver asks for a page to control: hand it the newest window of the program, waiting
  // a little for one when it asks before the program has opened any.
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (State().views.empty() && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10000);
  }
  // the newest window whose page is not released
  for (auto it = State().views.rbegin(); it != State().views.rend(); ++it)
    if ((*it)->View()) return (*it)->View();
  return nullptr;
}

void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer)
{
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "velorin");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateWebView), nullptr);
  Log("automation session started");
}

// The web engine's context, with the res: scheme and, under WebDriver, automation. Its start-up
// takes some milliseconds: it waits for the first web view, unless a WebDriver session may ask for
// one before.
void SetUpWebContext()
{
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, "res", OnResRequest, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, "res");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "res");
  webkit_security_manager_register_uri_scheme_as_local(security, "res");
  if (State().bAutomation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(OnAutomationStarted), nullptr);
  }
}

// The event a pop-up menu opens on: the one being handled, else (a page's click reaches the program
// from the loop, after GTK has handled it) a press of no button on the pointer, now.
GdkEvent* MenuTrigger()
{
  if (GdkEvent* pCurrent = gtk_get_current_event()) return pCurrent;
  GdkEvent* pEvent = gdk_event_new(GDK_BUTTON_PRESS);
  GdkWindow* pRoot = gdk_get_default_root_window();
  pEvent->button.window = GDK_WINDOW(g_object_ref(pRoot));
  pEvent->button.send_event = TRUE;
  pEvent->button.time = GDK_CURRENT_TIME;
  pEvent->button.button = 0;
  gdk_event_set_device(pEvent, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(pRoot))));
  return pEvent;
}

class CGtkPlatform final : public IPlatform {
 public:
  std::unique_ptr<IWindow> CreateWindow(const WindowParams& params, IWindowEvents* pEvents) override
  {
    return std::make_unique<CGtkWindow>(params, pEvents);
  }
  std::unique_ptr<IHtmlView> CreateHtmlView(IWindow& host, IHtmlEvents* pEvents) override
  {
    SetUpWebContext();
    return std::make_unique<CGtkHtmlView>(static_cast<CGtkWindow&>(host), pEvents, State().bAutomation);
  }
  std::unique_ptr<IClassicContent> CreateClassicContent(IWindow& host, IClassicEvents* pEvents) override
  {
    return CreateGtkClassicContent(static_cast<CGtkWindow&>(host), pEvents);
  }
  std::unique_ptr<ITrayIcon> CreateTrayIcon(ITrayEvents* pEvents) override
  {
    return std::make_unique<CGtkTray>(pEvents);
  }
  RECT GetWorkArea() const override
  {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {0, 0, 1024, 768};
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
  }
  POINT GetCursorPos() const override
  {
    int x = 0, y = 0;
    GdkDisplay* display = gdk_display_get_default();
    if (display) {
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      gdk_window_get_device_position(gdk_get_default_root_window(), pointer, &x, &y, nullptr);
    }
    return {x, y};
  }
  bool IsKeyDown(int nVirtualKey) const override
  {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    if (nVirtualKey == VK_LBUTTON || nVirtualKey == VK_RBUTTON || nVirtualKey == VK_MBUTTON) {
      GdkModifierType mask = static_cast<GdkModifierType>(0);
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
      const guint want = nVirtualKey == VK_LBUTTON   ? GDK_BUTTON1_MASK
                         : nVirtualKey == VK_RBUTTON ? GDK_BUTTON3_MASK
                                                     : GDK_BUTTON2_MASK;
      return (mask & want) != 0;
    }
    const guint state = gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(display));
    switch (nVirtualKey) {
      case VK_SHIFT:
        return (state & GDK_SHIFT_MASK) != 0;
      case VK_CONTROL:
        return (state & GDK_CONTROL_MASK) != 0;
      case VK_MENU:
        return (state & GDK_MOD1_MASK) != 0;
      default:
        return false;
    }
  }
  void Beep() override
  {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
  }
  void PopupMenu(const std::vector<MenuItem>& items, POINT pt, std::function<void(UINT)> onChoose) override
  {
    struct Choice {
      UINT id = 0;
      std::function<void(UINT)> done;
    };
    auto* choice = new Choice{0, std::move(onChoose)};
    GtkWidget* menu = gtk_menu_new();
    for (const MenuItem& item : items) {
      GtkWidget* w =
          item.IsSeparator() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.strText.c_str());
      if (!item.IsSeparator()) {
        if (item.bDefault) {
          gchar* markup = g_markup_printf_escaped("<b>%s</b>", item.strText.c_str());
          gtk_label_set_markup(GTK_LABEL(gtk_bin_get_child(GTK_BIN(w))), markup);
          g_free(markup);
        }
        gtk_widget_set_sensitive(w, item.bEnabled);
        g_object_set_data(G_OBJECT(w), "velorin-id", GUINT_TO_POINTER(item.nId));
        g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer p) {
                           static_cast<Choice*>(p)->id =
                               GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(mi), "velorin-id"));
                         }),
                         choice);
      }
      gtk_widget_show(w);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    // the menu owns the choice; it is freed with the menu
    g_object_set_data_full(G_OBJECT(menu), "velorin-choice", choice,
                           [](gpointer p) { delete static_cast<Choice*>(p); });
    g_signal_connect(menu, "selection-done", G_CALLBACK(+[](GtkMenuShell* m, gpointer p) {
                       auto* c = static_cast<Choice*>(p);
                       const UINT id = c->id;
                       auto done = std::move(c->done);
                       c->done = nullptr;
                       Loop().Post([w = GTK_WIDGET(m)] { gtk_widget_destroy(w); });
                       if (done) done(id);
                     }),
                     choice);
    const GdkRectangle at{pt.x, pt.y, 1, 1};
    GdkEvent* pTrigger = MenuTrigger();
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, pTrigger);
    gdk_event_free(pTrigger);
  }
  void SetLogSink(std::function<void(const std::string&)> sink) override { State().log = std::move(sink); }
};

CGtkPlatform& GtkPlatform()
{
  static CGtkPlatform platform;
  return platform;
}

}  // namespace
}  // namespace gtk

namespace {
IPlatform* g_pPlatform = nullptr;
}

IPlatform& Platform()
{
  return g_pPlatform ? *g_pPlatform : gtk::GtkPlatform();
}

void SetPlatform(IPlatform* pPlatform)
{
  g_pPlatform = pPlatform;
}

namespace {

// The program's own process draws nothing with GL: the pages are drawn in software in their web
// processes and handed over in shared memory. WebKit opens an EGL display here all the same, and
// with it Mesa and LLVM, about 12 MB of private memory. The EGL loader reads its list of drivers
// once, at its first call: made here with an empty list, this process loads no driver. The web
// processes, started later with the environment as it was, find theirs as usual.
void LoadNoGlDriverHere()
{
  if (g_getenv("__EGL_VENDOR_LIBRARY_DIRS") || g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES")) return;
  using QueryString = const char* (*)(void* display, int name);
  auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString"));
  if (!query) return;
  constexpr int kEglExtensions = 0x3055;
  g_setenv("__EGL_VENDOR_LIBRARY_DIRS", "/nonexistent", TRUE);
  query(nullptr, kEglExtensions);
  g_unsetenv("__EGL_VENDOR_LIBRARY_DIRS");
}

// Every window of the program takes the screen's default visual and colormap. GDK otherwise
// takes the visual that a GTK program found best for GL (kept on the root window), with a
// colormap of its own, and a program that reads the screen visual by visual (xwd) shows each of
// our windows that lies wholly over another of ours as solid black. The realize of every window,
// GTK's own popups, menus and tooltips too, passes here first.
GdkVisual* g_pDefaultVisual = nullptr;
void (*g_pWindowRealize)(GtkWidget*) = nullptr;

void OnWindowRealize(GtkWidget* pWidget)
{
  GdkScreen* pScreen = gtk_widget_get_screen(pWidget);
  if (gdk_visual_get_screen(g_pDefaultVisual) == pScreen &&
      gtk_widget_get_visual(pWidget) == gdk_screen_get_system_visual(pScreen))
    gtk_widget_set_visual(pWidget, g_pDefaultVisual);
  g_pWindowRealize(pWidget);
}

void UseScreenDefaultVisual()
{
  GdkScreen* pScreen = gdk_screen_get_default();
  if (!pScreen || !GDK_IS_X11_SCREEN(pScreen)) return;
  Display* pDisplay = GDK_SCREEN_XDISPLAY(pScreen);
  Visual* pXVisual = DefaultVisual(pDisplay, gdk_x11_screen_get_screen_number(pScreen));
  GdkVisual* pVisual = gdk_x11_screen_lookup_visual(pScreen, pXVisual->visualid);
  if (!pVisual || pVisual == gdk_screen_get_system_visual(pScreen)) return;
  g_pDefaultVisual = pVisual;
  // the class stays referenced for the life of the program, as its realize is replaced
  auto* pClass = GTK_WIDGET_CLASS(g_type_class_ref(GTK_TYPE_WINDOW));
  g_pWindowRealize = pClass->realize;
  pClass->realize = OnWindowRealize;
}

}  // namespace

bool InitGtkPlatform(int* pArgc, char*** pArgv, bool bAutomation)
{
  static bool bDone = false;
  if (bDone) return true;
  gdk_set_allowed_backends("x11");
  // Quiet when idle: no polling of the system's memory every few seconds, and the web process's
  // garbage collector marks on its own thread instead of waking a pool of helpers for a small page.
  // The web processes inherit the environment; a value the user set stays.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  g_setenv("JSC_numberOfGCMarkers", "1", FALSE);
  // The pages' scripts are small and run seldom: the interpreter serves them, and no compiler
  // threads start in a call for the once-a-second update.
  g_setenv("JSC_useJIT", "0", FALSE);
  // The web processes allocate with the C library: the web engine's own allocator returns memory
  // from a thread that wakes ten times a second for as long as the page allocates (in a call, the
  // once-a-second update keeps it awake).
  g_setenv("Malloc", "1", FALSE);
  // The pages are drawn in software (no hardware acceleration): the start-up does not load and
  // set up the GL drivers first.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  LoadNoGlDriverHere();
  // The windows draw with cairo, never with GL: GDK need not open GLX to pick a visual for GL.
  // The web processes start with the environment as it was.
  const bool bGlSet = g_getenv("GDK_GL") != nullptr;
  if (!bGlSet) g_setenv("GDK_GL", "disable", TRUE);
  const bool bInit = gtk_init_check(pArgc, pArgv);
  if (!bGlSet) g_unsetenv("GDK_GL");
  if (!bInit) return false;
  UseScreenDefaultVisual();
  bDone = true;
  GLibLoop();  // the loop belongs to this thread from now on
  gtk::State().bAutomation = bAutomation;
  if (bAutomation) gtk::SetUpWebContext();
  SetPlatform(&gtk::GtkPlatform());
  return true;
}

bool AutomationRequested(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--webdriver") == 0) return true;
  const char* env = std::getenv("VELORIN_WEBDRIVER");
  return env && std::strcmp(env, "1") == 0;
}

}  // namespace platform::ui
