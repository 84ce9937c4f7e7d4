/*
 * Runs end-to-end UI tests: it starts Xvfb, WebKitWebDriver and the program as processes in groups
 * of their own, talks WebDriver's JSON over a small HTTP/1.1 client, and inspects and drives the X
 * display directly. Process underlies Xvfb and WebDriver. Xvfb::Start yields the display name,
 * which TestEnvironment puts into DISPLAY for the other processes. Every WebDriver call goes
 * through Call and, apart from NewSession, carries the session id, so the order is Start, then
 * NewSession, then the rest. Screen opens its own X connection and registers it with a shared
 * error handler, so that windows vanishing mid-query do not end the test.
 */
#include "E2eHarness.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <json-glib/json-glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/ui/HtmlView.h"

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Every string placed into a WebDriver request body goes through this.
std::string Json(const std::string& s)
{
  return platform::ui::JsString(s);
}

// Owns the parsed tree and releases it on destruction; root is null when the text is not JSON.
struct JsonDoc {
  JsonNode* root = nullptr;
  explicit JsonDoc(const std::string& text) { root = json_from_string(text.c_str(), nullptr); }
  ~JsonDoc()
  {
    if (root) json_node_unref(root);
  }
  // WebDriver replies wrap their result in a "value" member; null when the reply has none or is
  // not an object.
  JsonNode* Value() const
  {
    if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return nullptr;
    JsonObject* o = json_node_get_object(root);
    return json_object_has_member(o, "value") ? json_object_get_member(o, "value") : nullptr;
  }
};

// Writes compact JSON (FALSE: not pretty-printed). A null node gives "null", so a 200 reply
// without "value" reaches the caller as the text "null", not as nullopt.
std::string NodeToJson(JsonNode* n)
{
  if (!n) return "null";
  gchar* s = json_to_string(n, FALSE);
  std::string out = s ? s : "null";
  g_free(s);
  return out;
}

// Empty when n is not an object, lacks the member, or the member is not a string.
std::string MemberString(JsonNode* n, const char* name)
{
  if (!n || !JSON_NODE_HOLDS_OBJECT(n)) return {};
  JsonObject* o = json_node_get_object(n);
  if (!json_object_has_member(o, name)) return {};
  JsonNode* m = json_object_get_member(o, name);
  return JSON_NODE_HOLDS_VALUE(m) && json_node_get_value_type(m) == G_TYPE_STRING ? json_node_get_string(m) : "";
}

// 0 when the member is missing or not a scalar. json-glib holds integers as int64, so these are
// read as integers and widened; other scalars are read as double.
double MemberNumber(JsonNode* n, const char* name)
{
  if (!n || !JSON_NODE_HOLDS_OBJECT(n)) return 0;
  JsonObject* o = json_node_get_object(n);
  if (!json_object_has_member(o, name)) return 0;
  JsonNode* m = json_object_get_member(o, name);
  if (!JSON_NODE_HOLDS_VALUE(m)) return 0;
  return json_node_get_value_type(m) == G_TYPE_INT64 ? static_cast<double>(json_node_get_int(m))
                                                     : json_node_get_double(m);
}

// Screen keeps its Display as void*, and this casts it back.
Display* Dpy(void* p)
{
  return static_cast<Display*>(p);
}

// Errors on the connections the tests look at the screen through. A window of the program may go
// away between listing it and asking for its name: that is no fault, while Xlib's own handler
// would end the test program on it and leave its servers and the program running.
std::mutex g_screensMutex;
// The connections Screen opened. OnXError quiets errors only for these.
std::set<Display*> g_screens;
// The handler that was in place before OnXError was installed; errors on other connections go to
// it.
XErrorHandler g_pfnOtherXErrors = nullptr;

// On a registered connection, BadWindow is dropped and other errors are printed. Returning 0 lets
// the test go on instead of Xlib exiting. Errors on unregistered connections go to the earlier
// handler, or are dropped when there was none.
int OnXError(Display* d, XErrorEvent* e)
{
  bool bScreen;
  {
    // The lock covers only the lookup, so the earlier handler is called without holding it.
    std::lock_guard<std::mutex> lock(g_screensMutex);
    bScreen = g_screens.count(d) > 0;
  }
  if (!bScreen) return g_pfnOtherXErrors ? g_pfnOtherXErrors(d, e) : 0;
  if (e->error_code != BadWindow) {
    char text[128] = "";
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X error on the test's connection: %s (request %d.%d, resource 0x%lx)\n", text,
                 e->request_code, e->minor_code, e->resourceid);
  }
  return 0;
}

void AddScreen(Display* d)
{
  std::lock_guard<std::mutex> lock(g_screensMutex);
  // Runs once per process, on the first Screen, under the mutex: the handler is installed and the
  // previous one saved exactly once.
  static const bool bInstalled = [] {
    g_pfnOtherXErrors = XSetErrorHandler(OnXError);
    return true;
  }();
  (void)bInstalled;
  g_screens.insert(d);
}

void RemoveScreen(Display* d)
{
  std::lock_guard<std::mutex> lock(g_screensMutex);
  g_screens.erase(d);
}

}  // namespace

void SleepMs(int nMs)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
}

std::string SaveArtifact(const std::string& strName, const std::string& strPng)
{
  // $VELORIN_BINARY_DIR/test-artifacts/ui/<name>, or ./test-artifacts/ui when the variable is
  // unset. A failed folder creation or write is not reported; the path is returned either way.
  const char* bin = std::getenv("VELORIN_BINARY_DIR");
  const std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "test-artifacts" / "ui";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path file = dir / strName;
  std::ofstream(file, std::ios::binary) << strPng;
  return file.string();
}

// ---- Process ----

Process::~Process()
{
  Kill();
}

bool Process::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::string& strLogFile)
{
  if (argv.empty()) return false;
  // The child's environment is the parent's entries whose keys env does not name, followed by
  // env's own, so env overrides. For example, DISPLAY from env replaces the inherited one.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (!env.count(key)) envStrings.push_back(entry);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  // All argv and envp arrays are built before fork, so after fork the child makes only setpgid,
  // prctl, getppid, open, dup2 and exec calls.
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envStrings) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  // Taken before fork, so the child can tell whether the parent that started it is still there.
  const pid_t nParent = getpid();
  m_pid = fork();
  if (m_pid < 0) return false;
  if (m_pid == 0) {
    setpgid(0, 0);  // its own group: ending it ends every process it started
    // a test program that dies takes its servers and the program under test with it
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the death signal would never come, and the
    // child would now have a different parent. It exits rather than running on unowned.
    if (getppid() != nParent) _exit(127);
    if (!strLogFile.empty()) {
      // O_CLOEXEC closes this descriptor at exec, while the dup2 copies on 1 and 2 stay open,
      // because dup2 does not carry the flag over.
      const int fd = open(strLogFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
    }
    execvpe(cargv[0], cargv.data(), cenv.data());
    // exec failed; Wait reports 127. Start has already returned true in the parent by then.
    _exit(127);
  }
  // The parent sets the group too, so that kill(-pid) in Wait or Kill reaches the group even if
  // the child has not yet run its own setpgid.
  setpgid(m_pid, m_pid);
  return true;
}

std::optional<int> Process::Wait(int nTimeoutMs)
{
  // nullopt when never started or already reaped.
  if (m_pid <= 0) return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
  for (;;) {
    int status = 0;
    // Polls every 20 ms with WNOHANG until the deadline.
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      const pid_t pid = m_pid;
      m_pid = -1;
      kill(-pid, SIGTERM);  // helpers it left behind
      // The exit code, or 128 plus the signal number for a killed process: SIGTERM (15) gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // On timeout or a waitpid error the process keeps running, and m_pid is kept so Kill can still
    // end it.
    if (r < 0 || Clock::now() >= deadline) return std::nullopt;
    SleepMs(20);
  }
}

void Process::Kill()
{
  if (m_pid <= 0) return;
  // The whole group gets SIGTERM; the leader gets up to 3 s before SIGKILL and a blocking wait.
  kill(-m_pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::milliseconds(3000);
  int status = 0;
  while (waitpid(m_pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(-m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
      break;
    }
    SleepMs(20);
  }
  kill(-m_pid, SIGKILL);  // anything of the group still there
  m_pid = -1;
}

// ---- Xvfb ----

Xvfb::~Xvfb()
{
  m_process.Kill();
}

bool Xvfb::Start()
{
  // With -displayfd, Xvfb picks a free display itself and writes its number and a newline to the
  // descriptor given.
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Only the read end is close-on-exec, so Xvfb inherits just the write end whose number it is
  // given.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const bool ok = m_process.Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp", "-br", "-noreset"});
  // The parent's copy of the write end is closed so that read sees end-of-file if Xvfb dies
  // without writing.
  close(fds[1]);
  if (!ok) {
    close(fds[0]);
    return false;
  }
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  // Reads one byte at a time, polling 100 ms at a time, until a newline, end-of-file or 15 s. For
  // example, "99\n" gives ":99".
  while (Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char c = 0;
      const ssize_t n = read(fds[0], &c, 1);
      if (n <= 0 || c == '\n') break;
      number += c;
    }
  }
  close(fds[0]);
  // No number came: false, and the started Xvfb is left for the destructor to kill.
  if (number.empty()) return false;
  m_strDisplay = ":" + number;
  return true;
}

std::map<std::string, std::string> TestEnvironment(const std::string& strDisplay, const std::string& strHome,
                                                   const std::string& strConfig)
{
  // Folder creation errors are ignored. The returned map overrides the parent's environment in
  // Process::Start.
  std::error_code ec;
  std::filesystem::create_directories(strHome, ec);
  std::filesystem::create_directories(strConfig, ec);
  return {{"DISPLAY", strDisplay},
          {"GDK_BACKEND", "x11"},
          {"NO_AT_BRIDGE", "1"},
          {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
          {"VELORIN_HOME", strHome},
          {"VELORIN_CONFIG", strConfig},
          {"XDG_RUNTIME_DIR", strHome},
          {"VELORIN_SYSLOG_SOCKET", strHome + "/no-syslog"}};  // event-log entries stay off the system's log
}

HttpReply HttpRequest(int nPort, const std::string& strMethod, const std::string& strPath, const std::string& strBody)
{
  HttpReply reply;
  // One request per connection with Connection: close, so the reply is read until the server
  // closes the connection.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(nPort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return reply;
  }
  std::string req = strMethod + " " + strPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // Only non-GET requests carry Content-Type and Content-Length, which are set even when the body
  // is empty.
  if (strMethod != "GET")
    req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n";
  req += "\r\n" + strBody;
  for (size_t sent = 0; sent < req.size();) {
    // MSG_NOSIGNAL: a connection the server already closed makes send fail instead of raising
    // SIGPIPE.
    const ssize_t n = send(s, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string resp;
  char buf[65536];
  for (;;) {
    pollfd p{s, POLLIN, 0};
    // Stops on the server closing, an error, or 60 s without data; whatever arrived is parsed.
    if (poll(&p, 1, 60000) <= 0) break;
    const ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    resp.append(buf, static_cast<size_t>(n));
  }
  close(s);
  const size_t sp = resp.find(' ');
  // The number after the first space of the status line: "HTTP/1.1 404 Not Found" gives 404. It
  // stays unset when nothing arrived.
  if (sp != std::string::npos) reply.nStatus = std::atoi(resp.c_str() + sp + 1);
  const size_t body = resp.find("\r\n\r\n");
  if (body == std::string::npos) return reply;
  std::string rest = resp.substr(body + 4);
  const std::string head = resp.substr(0, body);
  // Any "chunked" in the headers switches on de-chunking. Each chunk is a hex size line, the data
  // and a CRLF, so "5\r\nhello\r\n0\r\n\r\n" gives "hello". It stops at a size of 0 or an
  // incomplete line.
  if (head.find("chunked") != std::string::npos) {
    std::string out;
    size_t pos = 0;
    while (pos < rest.size()) {
      const size_t eol = rest.find("\r\n", pos);
      if (eol == std::string::npos) break;
      const size_t len = std::strtoul(rest.substr(pos, eol - pos).c_str(), nullptr, 16);
      if (len == 0) break;
      out += rest.substr(eol + 2, len);
      pos = eol + 2 + len + 2;
    }
    rest = out;
  }
  reply.strBody = rest;
  return reply;
}

// ---- WebDriver ----

WebDriver::~WebDriver()
{
  // The session is deleted while the driver still runs to answer, and only then is its process
  // group ended.
  if (HasSession()) DeleteSession();
  m_process.Kill();
}

bool WebDriver::Start(const std::map<std::string, std::string>& env, const std::string& strLogFile)
{
  // A free port in kFirstPort..kLastPort; it is only checked, so another process could take it
  // before the driver binds it.
  m_nPort = testsupport::FreeTcpPortIn(kFirstPort, kLastPort);
  if (!m_nPort) return false;
  if (!m_process.Start({"WebKitWebDriver", "--port=" + std::to_string(m_nPort), "--host=127.0.0.1"}, env, strLogFile))
    return false;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  // Ready once /status answers 200, polled every 50 ms for up to 15 s. On failure the process is
  // left for the destructor.
  while (Clock::now() < deadline) {
    if (HttpRequest(m_nPort, "GET", "/status", "").nStatus == 200) return true;
    SleepMs(50);
  }
  return false;
}

std::optional<std::string> WebDriver::Call(const std::string& strMethod, const std::string& strPath,
                                           const std::string& strBody)
{
  const HttpReply r = HttpRequest(m_nPort, strMethod, strPath, strBody);
  JsonDoc doc(r.strBody);
  // Any status but 200 becomes nullopt, with m_strError holding the method, path, status and the
  // first 400 characters of the body.
  if (r.nStatus != 200) {
    m_strError = strMethod + " " + strPath + " -> " + std::to_string(r.nStatus) + " " + r.strBody.substr(0, 400);
    return std::nullopt;
  }
  // The result is the reply's "value" as JSON text, which callers parse again as needed.
  return NodeToJson(doc.Value());
}

bool WebDriver::NewSession(const std::string& strBinary, const std::vector<std::string>& args)
{
  std::string a = "[";
  for (size_t i = 0; i < args.size(); ++i) a += (i ? "," : "") + Json(args[i]);
  a += "]";
  // For binary "/x/app" and args {"-v"} this gives
  // {"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":"/x/app","args":["-v"]}}}}.
  const std::string body = R"({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":)" +
                           Json(strBinary) + R"(,"args":)" + a + "}}}}";
  auto v = Call("POST", "/session", body);
  if (!v) return false;
  JsonDoc doc(*v);
  m_strSession = MemberString(doc.root, "sessionId");
  // A 200 reply without a session id still counts as failure, with the reply kept in m_strError.
  if (m_strSession.empty()) m_strError = "no session id in " + *v;
  return !m_strSession.empty();
}

void WebDriver::DeleteSession()
{
  if (m_strSession.empty()) return;
  // Sent directly rather than through Call, with the reply ignored; the session is forgotten
  // either way.
  HttpRequest(m_nPort, "DELETE", "/session/" + m_strSession, "");
  m_strSession.clear();
}

std::optional<std::string> WebDriver::FindElement(const std::string& strCss)
{
  auto v =
      Call("POST", "/session/" + m_strSession + "/element", R"({"using":"css selector","value":)" + Json(strCss) + "}");
  if (!v) return std::nullopt;
  JsonDoc doc(*v);
  // The element's reference is held under this member of the value; nullopt when the reply lacks
  // it.
  const std::string ref = MemberString(doc.root, "element-6066-11e4-a52e-4f735466cecf");
  if (ref.empty()) return std::nullopt;
  return ref;
}

bool WebDriver::Click(const std::string& strElement)
{
  // Clicks through WebDriver, not through the X pointer that Screen moves.
  return Call("POST", "/session/" + m_strSession + "/element/" + strElement + "/click", "{}").has_value();
}

std::optional<std::string> WebDriver::ElementProperty(const std::string& strElement, const std::string& strName)
{
  auto v = Call("GET", "/session/" + m_strSession + "/element/" + strElement + "/property/" + strName, "");
  if (!v) return std::nullopt;
  JsonDoc doc(*v);
  if (doc.root && JSON_NODE_HOLDS_VALUE(doc.root) && json_node_get_value_type(doc.root) == G_TYPE_STRING)
    return std::string(json_node_get_string(doc.root));
  return *v;
}

std::optional<std::string> WebDriver::Execute(const std::string& strScript, const std::vector<std::string>& args)
{
  std::string a = "[";
  for (size_t i = 0; i < args.size(); ++i) a += (i ? "," : "") + Json(args[i]);
  a += "]";
  // Args are passed to the script as JSON strings only.
  return Call("POST", "/session/" + m_strSession + "/execute/sync",
              R"({"script":)" + Json(strScript) + R"(,"args":)" + a + "}");
}

std::optional<RECT> WebDriver::WindowRect()
{
  auto v = Call("GET", "/session/" + m_strSession + "/window/rect", "");
  if (!v) return std::nullopt;
  JsonDoc doc(*v);
  const LONG x = static_cast<LONG>(MemberNumber(doc.root, "x")), y = static_cast<LONG>(MemberNumber(doc.root, "y"));
  // Fields missing from the reply count as 0.
  return RECT{x, y, x + static_cast<LONG>(MemberNumber(doc.root, "width")),
              y + static_cast<LONG>(MemberNumber(doc.root, "height"))};
}

std::optional<std::string> WebDriver::Url()
{
  auto v = Call("GET", "/session/" + m_strSession + "/url", "");
  if (!v) return std::nullopt;
  JsonDoc doc(*v);
  if (doc.root && JSON_NODE_HOLDS_VALUE(doc.root)) return std::string(json_node_get_string(doc.root));
  return std::nullopt;
}

std::optional<std::string> WebDriver::ScreenshotPng()
{
  auto v = Call("GET", "/session/" + m_strSession + "/screenshot", "");
  if (!v) return std::nullopt;
  JsonDoc doc(*v);
  if (!doc.root || !JSON_NODE_HOLDS_VALUE(doc.root)) return std::nullopt;
  gsize len = 0;
  // The screenshot arrives as base64 text and is returned as the decoded PNG bytes.
  guchar* data = g_base64_decode(json_node_get_string(doc.root), &len);
  std::string png(reinterpret_cast<char*>(data), len);
  g_free(data);
  return png;
}

std::vector<std::string> WebDriver::WindowHandles()
{
  std::vector<std::string> out;
  auto v = Call("GET", "/session/" + m_strSession + "/window/handles", "");
  if (!v) return out;
  JsonDoc doc(*v);
  if (!doc.root || !JSON_NODE_HOLDS_ARRAY(doc.root)) return out;
  JsonArray* arr = json_node_get_array(doc.root);
  // The handles in the order the driver lists them.
  for (guint i = 0; i < json_array_get_length(arr); ++i) out.push_back(json_array_get_string_element(arr, i));
  return out;
}

bool WebDriver::SwitchToWindow(const std::string& strHandle)
{
  return Call("POST", "/session/" + m_strSession + "/window", R"({"handle":)" + Json(strHandle) + "}").has_value();
}

// ---- Screen ----

Screen::Screen(const std::string& strDisplay) : m_strDisplay(strDisplay)
{
  // When the display cannot be opened, m_pDisplay stays null and every method returns empty,
  // nullopt or false, or does nothing.
  m_pDisplay = XOpenDisplay(strDisplay.c_str());
  // Registered so that BadWindow errors from windows going away are dropped on this connection.
  if (m_pDisplay) AddScreen(Dpy(m_pDisplay));
}

Screen::~Screen()
{
  if (!m_pDisplay) return;
  XCloseDisplay(Dpy(m_pDisplay));
  RemoveScreen(Dpy(m_pDisplay));
}

std::optional<platform::ui::Bitmap> Screen::Capture()
{
  if (!m_pDisplay) return std::nullopt;
  Display* d = Dpy(m_pDisplay);
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attrs;
  XGetWindowAttributes(d, root, &attrs);
  // The whole root window in one request.
  XImage* img = XGetImage(d, root, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                          AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  platform::ui::Bitmap bmp(attrs.width, attrs.height);
  for (int y = 0; y < attrs.height; ++y)
    for (int x = 0; x < attrs.width; ++x) bmp.Set(x, y, static_cast<uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF));
  XDestroyImage(img);
  return bmp;
}

namespace {

// XWD header fields are big-endian: bytes 00 00 04 00 give 1024.
uint32_t BigEndian32(const std::string& s, size_t at)
{
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// One colour channel of a pixel, by its mask, as 0..255.
uint32_t Channel(uint32_t pixel, uint32_t mask)
{
  if (!mask) return 0;
  // Shifts down to the mask's lowest set bit and scales the field to 0..255. With mask 0xFF0000,
  // pixel 0x800000 gives 128; with a 5-bit mask 0xF800, a full field of 31 gives 31*255/31 = 255.
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t max = mask >> shift;
  return ((pixel & mask) >> shift) * 255 / max;
}

// A true-colour ZPixmap in the XWD format, as xwd writes it.
std::optional<platform::ui::Bitmap> ParseXwd(const std::string& s)
{
  constexpr size_t kHeaderFields = 25;
  // The header is 25 32-bit fields; input shorter than that is rejected.
  if (s.size() < kHeaderFields * 4) return std::nullopt;
  uint32_t f[kHeaderFields];
  for (size_t i = 0; i < kHeaderFields; ++i) f[i] = BigEndian32(s, i * 4);
  const uint32_t nHeaderSize = f[0], nFormat = f[2], nWidth = f[4], nHeight = f[5], nByteOrder = f[7],
                 nBitsPerPixel = f[11], nBytesPerLine = f[12], nRed = f[14], nGreen = f[15], nBlue = f[16],
                 nColours = f[19];
  constexpr uint32_t kZPixmap = 2;
  if (nFormat != kZPixmap || (nBitsPerPixel != 32 && nBitsPerPixel != 24) || nWidth > 16384 || nHeight > 16384)
    return std::nullopt;
  // The pixels start after the header and the colour entries, which are 12 bytes each.
  const size_t nData = nHeaderSize + static_cast<size_t>(nColours) * 12;
  // Data too short for nBytesPerLine times nHeight bytes is rejected rather than read past its
  // end.
  if (s.size() < nData + static_cast<size_t>(nBytesPerLine) * nHeight) return std::nullopt;
  platform::ui::Bitmap bmp(static_cast<int>(nWidth), static_cast<int>(nHeight));
  // 4 bytes per pixel at 32 bits, 3 at 24.
  const size_t nBytes = nBitsPerPixel / 8;
  for (uint32_t y = 0; y < nHeight; ++y)
    for (uint32_t x = 0; x < nWidth; ++x) {
      const size_t at = nData + static_cast<size_t>(y) * nBytesPerLine + x * nBytes;
      uint32_t p = 0;
      for (size_t i = 0; i < nBytes; ++i) {
        const uint32_t b = static_cast<unsigned char>(s[at + i]);
        // With LSBFirst, bytes 11 22 33 00 make 0x00332211; otherwise the first byte is the most
        // significant.
        p |= nByteOrder == 0 ? b << (8 * i) : b << (8 * (nBytes - 1 - i));  // 0: LSBFirst
      }
      bmp.Set(static_cast<int>(x), static_cast<int>(y),
              Channel(p, nRed) << 16 | Channel(p, nGreen) << 8 | Channel(p, nBlue));
    }
  return bmp;
}

}  // namespace

std::optional<platform::ui::Bitmap> Screen::CaptureWithXwd()
{
  // The display name is single-quoted for the shell, and xwd's own messages are discarded.
  const std::string strCommand = "xwd -root -silent -display '" + m_strDisplay + "' 2>/dev/null";
  // xwd walks the window tree: a window that goes meanwhile fails it, and it is run again
  for (int nTry = 0; nTry < 5; ++nTry) {
    FILE* pipe = popen(strCommand.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string strData;
    char buf[65536];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) strData.append(buf, n);
    // A non-zero exit means a failed capture, tried again after 50 ms, up to five times. A parse
    // failure is not retried.
    if (pclose(pipe) == 0) return ParseXwd(strData);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

std::optional<uint32_t> Screen::PixelAt(int x, int y)
{
  if (!m_pDisplay) return std::nullopt;
  Display* d = Dpy(m_pDisplay);
  // A 1×1 image at the root position, masked to 0xRRGGBB as in Capture.
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  const uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0) & 0xFFFFFF);
  XDestroyImage(img);
  return p;
}

namespace {

// The window's names: WM_NAME (Latin-1 names only) and _NET_WM_NAME (UTF-8).
std::pair<std::string, std::string> NamesOf(Display* d, Window w)
{
  std::pair<std::string, std::string> names;
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    names.first = name;
    XFree(name);
  }
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int nFormat = 0;
  unsigned long nItems = 0, nAfter = 0;
  unsigned char* pData = nullptr;
  // Reads up to 1024 32-bit units, and only when the property's type is UTF8_STRING; otherwise the
  // second name stays empty.
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &nFormat, &nItems, &nAfter, &pData) == Success &&
      pData) {
    if (type == utf8) names.second.assign(reinterpret_cast<char*>(pData), nItems);
    XFree(pData);
  }
  return names;
}

// Mapped and able to show something (not an input-only window, such as a menu's grab window).
bool Viewable(Display* d, Window w)
{
  XWindowAttributes attrs;
  // A window gone meanwhile makes XGetWindowAttributes fail and counts as not viewable; its
  // BadWindow is dropped by OnXError.
  return XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable && attrs.c_class == InputOutput;
}

bool HasWmState(Display* d, Window w)
{
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  Atom type = 0;
  int nFormat = 0;
  unsigned long nItems = 0, nAfter = 0;
  unsigned char* pData = nullptr;
  if (XGetWindowProperty(d, w, wmState, 0, 2, False, AnyPropertyType, &type, &nFormat, &nItems, &nAfter, &pData) !=
      Success)
    return false;
  if (pData) XFree(pData);
  // Only whether the property exists matters, of any type; its content is not read.
  return type != None;
}

// A mapped window of the root as the program made it: the window inside a window manager's frame
// (the one that has WM_STATE) instead of the frame.
Window ClientOf(Display* d, Window topLevel)
{
  Window inner = 0;
  Window r = 0, p = 0;
  Window* kids = nullptr;
  unsigned int nKids = 0;
  // Looks only one level down, at the first viewable child with WM_STATE. A window without a frame
  // is returned as it is.
  if (!HasWmState(d, topLevel) && XQueryTree(d, topLevel, &r, &p, &kids, &nKids)) {
    for (unsigned int j = 0; j < nKids && !inner; ++j)
      if (HasWmState(d, kids[j]) && Viewable(d, kids[j])) inner = kids[j];
  }
  if (kids) XFree(kids);
  return inner ? inner : topLevel;
}

// The mapped windows of the root, bottom to top, each as the program made it.
std::vector<Window> ClientWindows(Display* d)
{
  std::vector<Window> out;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  // XQueryTree lists the root's children in stacking order, bottom first, which is the order kept
  // here.
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i)
    if (Viewable(d, children[i])) out.push_back(ClientOf(d, children[i]));
  if (children) XFree(children);
  return out;
}

}  // namespace

std::vector<unsigned long> Screen::FindWindows(const std::string& strName)
{
  std::vector<unsigned long> out;
  if (!m_pDisplay) return out;
  Display* d = Dpy(m_pDisplay);
  for (Window w : ClientWindows(d)) {
    const auto names = NamesOf(d, w);
    // Matches either name exactly, so every window with that name is returned.
    if (names.first == strName || names.second == strName) out.push_back(w);
  }
  return out;
}

std::vector<unsigned long> Screen::ShownWindows()
{
  std::vector<unsigned long> out;
  if (m_pDisplay)
    for (Window w : ClientWindows(Dpy(m_pDisplay))) out.push_back(w);
  return out;
}

Screen::Pointer Screen::PointerPlace()
{
  Pointer place;
  if (!m_pDisplay) return place;
  Display* d = Dpy(m_pDisplay);
  // XSync first, so motion sent through XTest has been handled before the pointer is asked for.
  XSync(d, False);
  Window root = 0, child = 0;
  int nWinX = 0, nWinY = 0;
  unsigned int nMask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &place.x, &place.y, &nWinX, &nWinY, &nMask)) return place;
  // the server's own answer, shapes and input-only windows counted
  if (child != None) place.window = ClientOf(d, child);
  return place;
}

std::string Screen::WindowName(unsigned long window)
{
  if (!m_pDisplay) return {};
  const auto names = NamesOf(Dpy(m_pDisplay), window);
  // The UTF-8 name is preferred; the Latin-1 one is used when that is empty.
  return names.second.empty() ? names.first : names.second;
}

std::optional<RECT> Screen::WindowRect(unsigned long window)
{
  if (!m_pDisplay) return std::nullopt;
  Display* d = Dpy(m_pDisplay);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, window, &attrs)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
  // The origin is translated to root coordinates; width and height exclude the border.
  return RECT{x, y, x + attrs.width, y + attrs.height};
}

bool Screen::IsPopup(unsigned long window)
{
  if (!m_pDisplay) return false;
  XWindowAttributes attrs;
  // Override-redirect windows, such as menus, are placed without the window manager.
  return XGetWindowAttributes(Dpy(m_pDisplay), window, &attrs) && attrs.override_redirect;
}

std::optional<uint32_t> Screen::WindowOpacity(unsigned long window)
{
  if (!m_pDisplay) return std::nullopt;
  Display* d = Dpy(m_pDisplay);
  const Atom opacity = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<uint32_t> out;
  if (XGetWindowProperty(d, window, opacity, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32)
    out = static_cast<uint32_t>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return out;
}

std::optional<std::vector<RECT>> Screen::ShapeRects(unsigned long window)
{
  if (!m_pDisplay) return std::nullopt;
  Display* d = Dpy(m_pDisplay);
  Bool bShaped = False, cShaped = False;
  int bx, by, cx, cy;
  unsigned int bw, bh, cw, ch;
  // nullopt when the window has no bounding shape. The rectangles are relative to the window's
  // origin.
  if (!XShapeQueryExtents(d, window, &bShaped, &bx, &by, &bw, &bh, &cShaped, &cx, &cy, &cw, &ch) || !bShaped)
    return std::nullopt;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, window, ShapeBounding, &count, &ordering);
  std::vector<RECT> out;
  for (int i = 0; i < count; ++i)
    out.push_back({rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
  if (rects) XFree(rects);
  return out;
}

void Screen::MoveMouse(int x, int y)
{
  if (!m_pDisplay) return;
  // Screen -1 means the current screen, with no delay. XFlush sends the event now rather than with
  // the next request.
  XTestFakeMotionEvent(Dpy(m_pDisplay), -1, x, y, 0);
  XFlush(Dpy(m_pDisplay));
}

void Screen::Button(int nButton, bool bDown)
{
  if (!m_pDisplay) return;
  XTestFakeButtonEvent(Dpy(m_pDisplay), static_cast<unsigned>(nButton), bDown ? True : False, 0);
  XFlush(Dpy(m_pDisplay));
}

void Screen::TypeKey(const std::string& strKeysym)
{
  if (!m_pDisplay) return;
  Display* d = Dpy(m_pDisplay);
  // A keysym name such as "Return"; an unknown name gives keycode 0, and nothing is sent.
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(strKeysym.c_str()));
  if (!code) return;
  // A press followed by a release, as one keystroke.
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  XFlush(d);
}

void Screen::RequestClose(unsigned long window)
{
  // Popups are skipped. Others get WM_DELETE_WINDOW as a window manager would send it, so the
  // program may decline to close.
  if (!m_pDisplay || IsPopup(window)) return;
  Display* d = Dpy(m_pDisplay);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &ev);
  XFlush(d);
}

void Screen::DestroyWindow(unsigned long window)
{
  if (!m_pDisplay) return;
  XDestroyWindow(Dpy(m_pDisplay), window);
  // XSync makes the destruction, and any error it raises, happen before this returns.
  XSync(Dpy(m_pDisplay), False);
}

void Screen::Activate(unsigned long window)
{
  if (!m_pDisplay) return;
  Display* d = Dpy(m_pDisplay);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // from a pager or task bar
  ev.xclient.data.l[1] = CurrentTime;
  // Sent to the root with the substructure masks, so the window manager receives the request.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
}

void Screen::Sync()
{
  // Waits until the X server has handled every request sent so far.
  if (m_pDisplay) XSync(Dpy(m_pDisplay), False);
}

}  // namespace e2e
