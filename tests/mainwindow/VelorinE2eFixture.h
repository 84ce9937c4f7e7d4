// The program under Xvfb through WebKitWebDriver against the demo service: the fixture shared by
// the end-to-end tests of the main window (start, sign-in and registration; calls).
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VelorinDemoService.h"

namespace velorin_e2e {

namespace fs = std::filesystem;

// "User Account" as the store writes the account's string value (UTF-16, with its terminator).
inline std::string StoredAccountValue(const std::string& strAccount)
{
  std::string s = "\"User Account\"=hex(2):";
  char buf[8];
  for (char c : strAccount) {
    std::snprintf(buf, sizeof buf, "%02x,00,", static_cast<unsigned char>(c));
    s += buf;
  }
  return s + "00,00";
}

// The pid of the program the driver started: the one whose environment names the test's own files.
inline int ProgramPid(const std::string& strOwnFile)
{
  DIR* pDir = opendir("/proc");
  int nPid = -1;
  while (dirent* p = pDir != nullptr ? readdir(pDir) : nullptr) {
    const int n = std::atoi(p->d_name);
    if (n <= 0) continue;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(n) + "/exe", ec);
    if (!ec && fs::equivalent(exe, VELORIN_EXE, ec) &&
        ReadFile("/proc/" + std::to_string(n) + "/environ").find(strOwnFile) != std::string::npos)
      nPid = n;
  }
  if (pDir != nullptr) closedir(pDir);
  return nPid;
}

// Whether a process another one started has ended: it is gone, or a zombie its parent has not reaped yet.
inline bool ProcessEnded(int nPid)
{
  const std::string strStat = ReadFile("/proc/" + std::to_string(nPid) + "/stat");
  const size_t nClose = strStat.rfind(')');
  return nClose == std::string::npos || strStat.compare(nClose + 1, 3, " Z ") == 0;
}

// The screen points a window shows: its rectangles (its shape, or the whole window) on the screen.
inline std::vector<RECT> ShownRects(const RECT& window, const std::optional<std::vector<RECT>>& shape)
{
  if (!shape) return {window};
  std::vector<RECT> out;
  for (const RECT& r : *shape)
    out.push_back({window.left + r.left, window.top + r.top, window.left + r.right, window.top + r.bottom});
  return out;
}

// Calls fn(x, y) for each point of the rectangles that lies on the screen.
template <typename Fn>
void ForEachPoint(const platform::ui::Bitmap& shot, const std::vector<RECT>& rects, Fn fn)
{
  for (const RECT& rc : rects)
    for (int y = std::max<int>(rc.top, 0); y < std::min<int>(rc.bottom, shot.nHeight); ++y)
      for (int x = std::max<int>(rc.left, 0); x < std::min<int>(rc.right, shot.nWidth); ++x) fn(x, y);
}

// Whether the screen shows more than one colour there.
inline bool ShowsMoreThanOneColour(const platform::ui::Bitmap& shot, const std::vector<RECT>& rects)
{
  std::optional<uint32_t> first;
  bool bMore = false;
  ForEachPoint(shot, rects, [&](int x, int y) {
    if (!first) first = shot.At(x, y);
    bMore = bMore || shot.At(x, y) != *first;
  });
  return bMore;
}

// The share of the points there that differ between two screens.
inline double ChangedShare(const platform::ui::Bitmap& a, const platform::ui::Bitmap& b, const std::vector<RECT>& rects)
{
  int nChanged = 0, nAll = 0;
  ForEachPoint(b, rects, [&](int x, int y) {
    ++nAll;
    if (a.At(x, y) != b.At(x, y)) ++nChanged;
  });
  return nAll ? static_cast<double>(nChanged) / nAll : 0.0;
}

inline bool SameRect(const RECT& a, const RECT& b)
{
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A selector for an element id (ids of these pages may start with a digit).
inline std::string Id(const std::string& strId)
{
  return "[id=\"" + strId + "\"]";
}

// A window of the program and a point of it where the user clicks.
struct ScreenTarget {
  unsigned long window = 0;
  int x = 0, y = 0;
};

// How long a window, its element and what the screen shows there stay the same before a click
// there counts as aimed: a box is placed, sized and shaped again as its page fills. Longer than the
// double-click time (400 ms without a desktop's settings): a box takes no press that soon after a
// click opened it.
inline constexpr int kHeldStillMs = 450;

class VelorinE2eTest : public ::testing::Test {
 protected:
  // A call in the call log and a contact (Smith) in the phone book, before the program starts.
  void SeedLists()
  {
    fs::create_directories(m_dir / "home");
    ASSERT_TRUE(
        testsupport::WriteFile(m_dir / "home" / "call_log.db",
                               testsupport::Utf16Le("1001;0;12/13/2026;10:00;0:10;1;1;sip:1001@velorin.demo;OK;\r\n")));
    ASSERT_TRUE(
        testsupport::WriteFile(m_dir / "home" / "phone_book.db", testsupport::Utf16Le("1001;Smith;John;;;;;;;;\r\n")));
  }
  static void SetUpTestSuite()
  {
    s_pXvfb = new e2e::Xvfb;
    if (!s_pXvfb->Start()) {
      delete s_pXvfb;
      s_pXvfb = nullptr;
    }
  }
  static void TearDownTestSuite()
  {
    delete s_pXvfb;
    s_pXvfb = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(s_pXvfb) << "Xvfb did not start";
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_dir = testsupport::ScratchDir("velorin_e2e/" + name);
    ASSERT_TRUE(m_registrar.Start(m_dir / "kamailio")) << m_registrar.Text();
    m_pService =
        std::make_unique<account_test::ProvisioningService>(m_dir / "provisioning", DemoAccounts(m_registrar.Port()));
    ASSERT_GT(m_pService->Port(), 0);
    m_env = e2e::TestEnvironment(s_pXvfb->Display(), (m_dir / "home").string(), (m_dir / "config").string());
    m_pScreen = std::make_unique<e2e::Screen>(s_pXvfb->Display());
  }
  void TearDown() override
  {
    if (HasFailure()) {
      const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      if (m_pScreen)
        if (auto bmp = m_pScreen->Capture())
          std::cerr << "screen saved as " << e2e::SaveArtifact(name + "-screen.png", platform::ui::EncodePng(*bmp))
                    << "\n";
      std::cerr << "trace:\n" << Trace() << "\nregistrar:\n" << m_registrar.Text() << "\n";
    }
    if (m_pDriver) m_pDriver->DeleteSession();
    m_pDriver.reset();
  }

  std::string ProvisionUrl() const
  {
    return "http://127.0.0.1:" + std::to_string(m_pService->Port()) + "/axis/provision/dialerOrvService.jws";
  }
  // The values every run has: the provisioning service, and the trace file.
  std::string ConfigValues() const
  {
    return RegKey("Config") + "\"Provision URL\"=\"" + ProvisionUrl() + "\"\r\n\"Logging\"=dword:00000001\r\n\r\n";
  }
  // The program on a session bus of the test (a tray host's): the values every run has, with the
  // tray icon on.
  std::string TrayIconValues(const std::string& strBusAddress)
  {
    m_env["DBUS_SESSION_BUS_ADDRESS"] = strBusAddress;
    m_env["XDG_RUNTIME_DIR"] = (m_dir / "run").string();
    fs::create_directories(m_dir / "run");
    fs::permissions(m_dir / "run", fs::perms::owner_all);
    std::string strValues = ConfigValues();
    strValues.insert(strValues.size() - 2, "\"Tray Icon\"=dword:00000001\r\n");
    return strValues;
  }
  std::string Trace() const { return ReadFile(m_dir / "home" / "dialer.txt"); }
  bool WaitForTrace(const std::string& s, int nTimeoutMs = 20000) const
  {
    return WaitFor([&] { return Trace().find(s) != std::string::npos; }, nTimeoutMs);
  }

  // Starts the program through the driver.
  void Launch()
  {
    m_nAccountPages = 0;  // the run's trace starts afresh
    m_pDriver = std::make_unique<e2e::WebDriver>();
    ASSERT_TRUE(m_pDriver->Start(m_env, (m_dir / "webdriver.log").string()));
    ASSERT_TRUE(m_pDriver->NewSession(VELORIN_EXE, {"--webdriver"})) << m_pDriver->LastError();
    const auto handles = m_pDriver->WindowHandles();
    m_strMainWindow = handles.empty() ? std::string() : handles[0];
  }
  // The first answer of a script that is not empty on one of the program's other windows (a
  // message box, the account page), waited for; fnThere runs while the driver looks at that
  // window, before it goes back to the main window.
  std::string RunOnOtherWindow(const std::string& strScript, const std::function<void()>& fnThere = {})
  {
    std::string strAnswer;
    WaitFor([&] {
      for (const std::string& h : m_pDriver->WindowHandles()) {
        if (h == m_strMainWindow || !m_pDriver->SwitchToWindow(h)) continue;
        strAnswer = Run(strScript);
        if (!strAnswer.empty()) return true;
      }
      return false;
    });
    if (!strAnswer.empty() && fnThere) fnThere();
    m_pDriver->SwitchToWindow(m_strMainWindow);
    return strAnswer;
  }
  // The text of the message box that opens next, read on its own page; the user closes it
  // with OK.
  std::string BoxTextClosedWithOk()
  {
    return RunOnOtherWindow("var e = document.querySelector('#message_text'); return e ? e.innerText : '';", [&] {
      ScreenTarget ok;
      if (ClickSettled(Id("ok"), 1, 0.5, &ok)) {
        EXPECT_TRUE(WaitForGone({ok.window})) << "the box stays open";
      }
    });
  }
  // Waits for the windows to leave the screen (a click meant for what lay beneath would reach them).
  bool WaitForGone(const std::vector<unsigned long>& windows, int nTimeoutMs = 20000)
  {
    return WaitFor(
        [&] {
          const auto shown = m_pScreen->ShownWindows();
          return std::none_of(windows.begin(), windows.end(),
                              [&](unsigned long w) { return std::find(shown.begin(), shown.end(), w) != shown.end(); });
        },
        nTimeoutMs);
  }
  // Switches to a window that was not there before, whose page is this one, within the time given.
  // Only new windows are asked: a page whose event opened a modal window answers nothing until that
  // window closes.
  std::string SwitchToNew(const std::vector<std::string>& before, const std::string& strPage, int nTimeoutMs = 20000)
  {
    std::string found;
    WaitFor(
        [&] {
          for (const std::string& h : m_pDriver->WindowHandles()) {
            if (std::find(before.begin(), before.end(), h) != before.end() || !m_pDriver->SwitchToWindow(h)) continue;
            if (m_pDriver->Url().value_or("").find(strPage) != std::string::npos) {
              found = h;
              return true;
            }
          }
          return false;
        },
        nTimeoutMs);
    return found;
  }
  // Switches the driver to the window showing that page.
  bool SwitchTo(const std::string& strPage)
  {
    return WaitFor([&] {
      for (const std::string& h : m_pDriver->WindowHandles()) {
        m_pDriver->SwitchToWindow(h);
        if (m_pDriver->Url().value_or("").find(strPage) != std::string::npos) return true;
      }
      return false;
    });
  }
  // The text of an element of the page the driver looks at.
  std::string Text(const std::string& strCss)
  {
    auto r =
        m_pDriver->Execute("var e = document.querySelector(arguments[0]); return e ? e.innerText : null;", {strCss});
    return r.value_or("");
  }
  std::string ClassOf(const std::string& strCss)
  {
    auto r =
        m_pDriver->Execute("var e = document.querySelector(arguments[0]); return e ? e.className : null;", {strCss});
    return r.value_or("");
  }
  // A script's string result (the driver hands it over as a JSON string).
  std::string Run(const std::string& strScript, const std::vector<std::string>& args = {})
  {
    std::string s = m_pDriver->Execute(strScript, args).value_or("");
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
  }
  // The screen point of an element of the page the driver looks at, at a share of its width and
  // half its height.
  std::optional<std::pair<int, int>> ScreenPoint(const std::string& strId, double dAcross = 0.5)
  {
    auto rc = m_pDriver->WindowRect();
    const std::string strPos =
        Run("var r = document.getElementById(arguments[0]).getBoundingClientRect();"
            "return Math.round(r.left + r.width * arguments[1]) + ',' +"
            " Math.round(r.top + r.height / 2);",
            {strId, std::to_string(dAcross)});
    const size_t nComma = strPos.find(',');
    if (!rc || nComma == std::string::npos) return std::nullopt;
    return std::make_pair(rc->left + std::stoi(strPos), rc->top + std::stoi(strPos.substr(nComma + 1)));
  }
  // An element's box on the screen, in the page the driver looks at.
  std::optional<RECT> ScreenBox(const std::string& strId)
  {
    auto window = m_pDriver->WindowRect();
    const std::string s =
        Run("var r = document.getElementById(arguments[0]).getBoundingClientRect();"
            "return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)].join(',');",
            {strId});
    RECT rc{};
    if (!window || std::sscanf(s.c_str(), "%d,%d,%d,%d", &rc.left, &rc.top, &rc.right, &rc.bottom) != 4)
      return std::nullopt;
    return RECT{window->left + rc.left, window->top + rc.top, window->left + rc.right, window->top + rc.bottom};
  }
  void ClickAt(const std::pair<int, int>& pt)
  {
    m_pScreen->MoveMouse(pt.first, pt.second);
    m_pScreen->Button(1, true);
    m_pScreen->Button(1, false);
  }
  // The X window showing the page the driver looks at: of the driver's window size, the one
  // nearest to where the driver places it (a window manager's frame puts the page lower); of two
  // there (a box of the same size over another), the upper one.
  std::optional<unsigned long> PageWindow()
  {
    const auto rc = m_pDriver->WindowRect();
    if (!rc) return std::nullopt;
    std::optional<unsigned long> best;
    long nBest = 0;
    for (unsigned long w : m_pScreen->ShownWindows()) {
      const auto r = m_pScreen->WindowRect(w);
      if (!r || r->right - r->left != rc->right - rc->left || r->bottom - r->top != rc->bottom - rc->top) continue;
      const long nOff = std::labs(r->left - rc->left) + std::labs(r->top - rc->top);
      if (!best || nOff <= nBest) {
        best = w;
        nBest = nOff;
      }
    }
    return best;
  }
  // What a click at a point of a window is aimed by: the window's place, size and shape, and what
  // the screen shows in a box of it (screen coordinates) around the point.
  struct Aim {
    ScreenTarget target;
    RECT rcWindow{}, rcBox{};
    std::vector<RECT> area;  // what the window shows of itself
    std::vector<uint32_t> pixels;
    bool Same(const Aim& o) const
    {
      return target.window == o.target.window && target.x == o.target.x && target.y == o.target.y &&
             SameRect(rcWindow, o.rcWindow) && SameRect(rcBox, o.rcBox) &&
             std::equal(area.begin(), area.end(), o.area.begin(), o.area.end(), SameRect) && pixels == o.pixels;
    }
  };
  // The aim at a point of a window, with the box around it, both in the window's coordinates;
  // nothing (and why) while the window is not mapped or not drawn (one colour only).
  std::optional<Aim> AimAt(unsigned long window, int x, int y, const RECT& rcBox, std::string& strWhyNot)
  {
    const auto rc = m_pScreen->WindowRect(window);
    const auto shot = rc ? m_pScreen->Capture() : std::nullopt;
    if (!shot) {
      strWhyNot = "its window is not mapped";
      return std::nullopt;
    }
    Aim aim;
    aim.target = {window, rc->left + x, rc->top + y};
    aim.rcWindow = *rc;
    aim.rcBox = {rc->left + rcBox.left, rc->top + rcBox.top, rc->left + rcBox.right, rc->top + rcBox.bottom};
    aim.area = ShownRects(*rc, m_pScreen->ShapeRects(window));
    if (!ShowsMoreThanOneColour(*shot, aim.area)) {
      strWhyNot = "its window is not drawn";
      return std::nullopt;
    }
    ForEachPoint(*shot, {aim.rcBox}, [&](int px, int py) { aim.pixels.push_back(shot->At(px, py)); });
    return aim;
  }
  // The target of the aim once it has stayed the same for kHeldStillMs; nothing (and why) when it
  // does not come to that in the time.
  std::optional<ScreenTarget> HeldStill(const std::function<std::optional<Aim>(std::string&)>& aimNow, int nTimeoutMs,
                                        std::string* pWhyNot = nullptr)
  {
    std::optional<Aim> held;
    auto heldSince = std::chrono::steady_clock::now();
    std::string strWhyNot;
    const bool bHeld = WaitFor(
        [&] {
          auto aim = aimNow(strWhyNot);
          const auto now = std::chrono::steady_clock::now();
          if (!aim) {
            held.reset();
            return false;
          }
          if (!held || !held->Same(*aim)) {
            held = std::move(aim);
            heldSince = now;
            strWhyNot = "it does not hold still";
            return false;
          }
          return now - heldSince >= std::chrono::milliseconds(kHeldStillMs);
        },
        nTimeoutMs);
    if (!bHeld) {
      if (pWhyNot) *pWhyNot = strWhyNot;
      return std::nullopt;
    }
    return held->target;
  }
  // Where the user clicks an element of the page the driver looks at (its middle, at a share of
  // its width), once the page has loaded, its window is mapped and drawn, and the window's place,
  // size and shape, the element's box and what the screen shows of it hold still.
  std::optional<ScreenTarget> SettledTarget(const std::string& strCss, double dAcross = 0.5, int nTimeoutMs = 20000,
                                            std::string* pWhyNot = nullptr)
  {
    return HeldStill(
        [&](std::string& strWhyNot) -> std::optional<Aim> {
          const std::string s = Run(
              "var e = document.querySelector(arguments[0]);"
              "if (document.readyState != 'complete' || !e) return '';"
              "e.scrollIntoView({block: 'nearest'}); var r = e.getBoundingClientRect();"
              "return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)].join(',');",
              {strCss});
          RECT rc{};
          if (std::sscanf(s.c_str(), "%d,%d,%d,%d", &rc.left, &rc.top, &rc.right, &rc.bottom) != 4) {
            strWhyNot = "the page has not loaded, or has no " + strCss;
            return std::nullopt;
          }
          if (rc.right <= rc.left || rc.bottom <= rc.top) {
            strWhyNot = strCss + " is not shown";
            return std::nullopt;
          }
          const auto window = PageWindow();
          if (!window) {
            strWhyNot = "its window is not mapped";
            return std::nullopt;
          }
          return AimAt(*window, rc.left + static_cast<int>(std::lround((rc.right - rc.left) * dAcross)),
                       (rc.top + rc.bottom) / 2, rc, strWhyNot);
        },
        nTimeoutMs, pWhyNot);
  }
  // A real click (the left button, or another) at a target, aimed again and again until a click
  // there reaches its window: nothing lies over it there (a box that is still closing, or one
  // opened meanwhile) and it has not moved since it was aimed at.
  bool ClickAimed(const std::function<std::optional<ScreenTarget>(int nTimeoutMs, std::string& strWhyNot)>& aim,
                  int nButton = 1, ScreenTarget* pClicked = nullptr)
  {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto msLeft = [&] {
      return static_cast<int>(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count()));
    };
    std::string strWhyNot;
    while (msLeft() > 0) {
      const auto target = aim(msLeft(), strWhyNot);
      if (!target) break;
      m_pScreen->MoveMouse(target->x, target->y);
      e2e::Screen::Pointer place;
      if (WaitFor(
              [&] {
                place = m_pScreen->PointerPlace();
                return place.x == target->x && place.y == target->y && place.window == target->window;
              },
              2000)) {
        m_pScreen->Button(nButton, true);
        m_pScreen->Button(nButton, false);
        if (pClicked) *pClicked = *target;
        return true;
      }
      char szWindows[64];
      std::snprintf(szWindows, sizeof szWindows, " (0x%lx, not 0x%lx)", place.window.value_or(0), target->window);
      strWhyNot = "a click at " + std::to_string(target->x) + "," + std::to_string(target->y) + " reaches " +
                  (place.window ? "the window \"" + m_pScreen->WindowName(*place.window) + "\" there"
                                : std::string("the bare screen")) +
                  szWindows;
    }
    ADD_FAILURE() << strWhyNot;
    return false;
  }
  // The user clicks the middle of an element of the page the driver looks at (at a share of its
  // width), once it is there to be clicked.
  bool ClickElement(const std::string& strId, int nButton = 1, double dAcross = 0.5)
  {
    return ClickSettled(Id(strId), nButton, dAcross);
  }
  bool ClickSettled(const std::string& strCss, int nButton = 1, double dAcross = 0.5, ScreenTarget* pClicked = nullptr)
  {
    return ClickAimed(
        [&](int nTimeoutMs, std::string& strWhyNot) {
          auto target = SettledTarget(strCss, dAcross, nTimeoutMs, &strWhyNot);
          if (!target) strWhyNot = "no click on " + strCss + ": " + strWhyNot;
          return target;
        },
        nButton, pClicked);
  }
  // The user clicks a point of a window (window coordinates) once the window is drawn and it and
  // what it shows around the point hold still.
  bool ClickWindowAt(unsigned long window, int x, int y)
  {
    return ClickAimed([&](int nTimeoutMs, std::string& strWhyNot) {
      auto target = HeldStill(
          [&](std::string& strWhy) {
            return AimAt(window, x, y, RECT{x - 8, y - 8, x + 8, y + 8}, strWhy);
          },
          nTimeoutMs, &strWhyNot);
      if (!target) strWhyNot = "no click at " + std::to_string(x) + "," + std::to_string(y) + ": " + strWhyNot;
      return target;
    });
  }
  bool Click(const std::string& strCss)
  {
    auto e = m_pDriver->FindElement(strCss);
    return e && m_pDriver->Click(*e);
  }
  // The registered main page: the light shows the account active and the newest status line is
  // the account's "ready" line.
  bool WaitForRegistered(const std::string& strAccount)
  {
    return WaitFor([&] {
      return ClassOf("#dialer_light").find("active") != std::string::npos &&
             Text("#status").find(strAccount + " 已准备") != std::string::npos;
    });
  }
  // The account page: a second top-level window of the program, 360 pixels wide, whose page has
  // loaded (it has set its mode; typing before that would be lost on a loaded machine).
  std::optional<RECT> WaitForAccountPage()
  {
    std::optional<RECT> found;
    WaitFor([&] {
      for (unsigned long w : m_pScreen->FindWindows("Velorin"))
        if (auto rc = m_pScreen->WindowRect(w); rc && rc->right - rc->left == 360) found = rc;
      return found.has_value();
    });
    ++m_nAccountPages;
    WaitFor([&] { return Count(Trace(), "Option State changed type to") >= m_nAccountPages; });
    e2e::SleepMs(200);  // its initial focus
    return found;
  }
  static int Count(const std::string& strText, const std::string& strPart)
  {
    int n = 0;
    for (size_t i = strText.find(strPart); i != std::string::npos; i = strText.find(strPart, i + 1)) ++n;
    return n;
  }
  // Types into the account page as the user would, and presses its OK button.
  void SignInOnThePage(const RECT& rc, const std::string& strUser, const std::string& strPassword)
  {
    // its window: of its size, the one nearest to where it was seen
    std::optional<unsigned long> page;
    long nBest = 0;
    for (unsigned long w : m_pScreen->FindWindows("Velorin")) {
      const auto r = m_pScreen->WindowRect(w);
      if (!r || r->right - r->left != rc.right - rc.left || r->bottom - r->top != rc.bottom - rc.top) continue;
      const long nOff = std::labs(r->left - rc.left) + std::labs(r->top - rc.top);
      if (!page || nOff < nBest) {
        page = w;
        nBest = nOff;
      }
    }
    ASSERT_TRUE(page) << "no account page";
    auto type = [&](int x, int y, const std::string& strText) {
      ClickWindowAt(*page, x, y);
      e2e::SleepMs(300);
      // one key at a time, as a person types: a loaded machine drops keys sent in one burst
      for (int i = 0; i < 20; ++i) {
        m_pScreen->TypeKey("BackSpace");
        e2e::SleepMs(10);
      }
      for (char c : strText) {
        m_pScreen->TypeKey(std::string(1, c));
        e2e::SleepMs(40);
      }
      e2e::SleepMs(300);
    };
    type(200, 52, strUser);
    type(200, 84, strPassword);
    ClickWindowAt(*page, 120, 150);  // OK
  }
  int Registers(const std::string& strAccount, bool bExpiresZero) const
  {
    int n = 0;
    std::istringstream in(m_registrar.Text());
    for (std::string line; std::getline(in, line);) {
      if (line.find("RPL 200") == std::string::npos || line.find("to=sip:" + strAccount + "@") == std::string::npos)
        continue;
      if ((line.find("expires=0") != std::string::npos) == bExpiresZero) ++n;
    }
    return n;
  }

  static e2e::Xvfb* s_pXvfb;
  fs::path m_dir;
  CDemoRegistrar m_registrar;
  std::unique_ptr<account_test::ProvisioningService> m_pService;
  std::map<std::string, std::string> m_env;
  std::unique_ptr<e2e::Screen> m_pScreen;
  std::unique_ptr<e2e::WebDriver> m_pDriver;
  int m_nAccountPages = 0;      // account pages seen in this run
  std::string m_strMainWindow;  // the driver's handle of the main window
};
inline e2e::Xvfb* VelorinE2eTest::s_pXvfb = nullptr;

// Whether two screen pixels show the same: a shade off by a step or two is the renderer's.
inline bool SamePixel(uint32_t a, uint32_t b)
{
  for (int nShift = 0; nShift < 24; nShift += 8)
    if (std::abs(static_cast<int>((a >> nShift) & 0xff) - static_cast<int>((b >> nShift) & 0xff)) > 16) return false;
  return true;
}

}  // namespace velorin_e2e
