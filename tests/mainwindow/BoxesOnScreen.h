// The program's windows as the user sees them on the X screen, each tied to the page the driver
// shows in it: which are shown, where an element of a page is on the screen, a click there, and
// waits for a window to come with its page ready or to leave the screen.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/E2eHarness.h"

namespace velorin_e2e {

class CBoxesOnScreen {
 public:
  static constexpr int kScreenWidth = 1024;  // the tests' Xvfb

  CBoxesOnScreen(e2e::Screen& screen, e2e::WebDriver& driver) : m_screen(screen), m_driver(driver) {}

  // The shown top-level windows, bottom to top: the program's windows and boxes, not its menus and
  // tooltips.
  std::vector<unsigned long> Windows()
  {
    std::vector<unsigned long> out;
    for (unsigned long w : m_screen.ShownWindows())
      if (!m_screen.IsPopup(w)) out.push_back(w);
    return out;
  }
  std::vector<unsigned long> WindowsSince(const std::vector<unsigned long>& before)
  {
    std::vector<unsigned long> out;
    for (unsigned long w : Windows())
      if (std::find(before.begin(), before.end(), w) == before.end()) out.push_back(w);
    return out;
  }
  bool IsShown(unsigned long w)
  {
    const auto shown = m_screen.ShownWindows();
    return std::find(shown.begin(), shown.end(), w) != shown.end();
  }
  // Whether it leaves the screen within the time.
  bool GoesWithin(unsigned long w, int nMs)
  {
    return e2e::WaitFor([&] { return !IsShown(w); }, nMs);
  }
  // Whether a is above b on the screen.
  bool Above(unsigned long a, unsigned long b)
  {
    const auto shown = m_screen.ShownWindows();
    const auto pa = std::find(shown.begin(), shown.end(), a), pb = std::find(shown.begin(), shown.end(), b);
    return pa != shown.end() && pb != shown.end() && pa > pb;
  }
  std::optional<std::string> Url(const std::string& strHandle)
  {
    return m_driver.SwitchToWindow(strHandle) ? m_driver.Url() : std::nullopt;
  }
  // The driver's windows whose page address holds the text.
  std::vector<std::string> Handles(const std::string& strPage)
  {
    std::vector<std::string> out;
    for (const std::string& h : m_driver.WindowHandles())
      if (Url(h).value_or("").find(strPage) != std::string::npos) out.push_back(h);
    return out;
  }
  // A window of the driver not among those given, on the screen, showing the page, loaded and with
  // the element, waited for.
  std::optional<std::string> WaitForPage(const std::string& strPage, const std::vector<std::string>& before,
                                         const std::string& strElement, int nTimeoutMs = 15000)
  {
    std::optional<std::string> found;
    e2e::WaitFor(
        [&] {
          for (const std::string& h : m_driver.WindowHandles()) {
            if (std::find(before.begin(), before.end(), h) != before.end() ||
                Url(h).value_or("").find(strPage) == std::string::npos)
              continue;
            if (m_driver.Execute("return document.readyState == 'complete' && !!document.getElementById(arguments[0]);",
                                 {strElement})
                        .value_or("") == "true" &&
                WindowOf(h))
              found = h;
          }
          return found.has_value();
        },
        nTimeoutMs);
    return found;
  }
  // The X window showing the page of a driver window: one of its size, the nearest to where the
  // driver places it (a window manager's frame puts it lower).
  std::optional<unsigned long> WindowOf(const std::string& strHandle)
  {
    if (!m_driver.SwitchToWindow(strHandle)) return std::nullopt;
    const auto rc = m_driver.WindowRect();
    if (!rc) return std::nullopt;
    std::optional<unsigned long> best;
    long nBest = 0;
    for (unsigned long w : Windows()) {
      const auto r = m_screen.WindowRect(w);
      if (!r || r->right - r->left != rc->right - rc->left || r->bottom - r->top != rc->bottom - rc->top) continue;
      const long nOff = std::labs(r->left - rc->left) + std::labs(r->top - rc->top);
      if (!best || nOff < nBest) {
        best = w;
        nBest = nOff;
      }
    }
    return best;
  }
  // Where an element of a driver window's page is in the page: half its height down, and a share of
  // its width across (its middle by default).
  std::optional<POINT> PointInPage(const std::string& strHandle, const std::string& strId, double dAcross = 0.5)
  {
    if (!m_driver.SwitchToWindow(strHandle)) return std::nullopt;
    std::string s =
        m_driver
            .Execute(
                "var e = document.getElementById(arguments[0]); if (!e) return '';"
                "e.scrollIntoView({block: 'nearest'}); var r = e.getBoundingClientRect();"
                "return Math.round(r.left + r.width * arguments[1]) + ',' + Math.round(r.top + r.height / 2);",
                {strId, std::to_string(dAcross)})
            .value_or("");
    int x = 0, y = 0;
    if (s.size() >= 2 && s.front() == '"') s = s.substr(1, s.size() - 2);
    if (std::sscanf(s.c_str(), "%d,%d", &x, &y) != 2) return std::nullopt;
    return POINT{x, y};
  }
  // Where it is on the screen.
  std::optional<POINT> PointOf(const std::string& strHandle, const std::string& strId, double dAcross = 0.5)
  {
    const auto w = WindowOf(strHandle);
    const auto rc = w ? m_screen.WindowRect(*w) : std::nullopt;
    const auto pt = rc ? PointInPage(strHandle, strId, dAcross) : std::nullopt;
    if (!pt) return std::nullopt;
    return POINT{rc->left + pt->x, rc->top + pt->y};
  }
  // A click there, or a quick double click.
  void Click(const POINT& pt, bool bDouble = false)
  {
    m_screen.MoveMouse(pt.x, pt.y);
    e2e::SleepMs(100);
    for (int i = 0; i < (bDouble ? 2 : 1); ++i) {
      if (i > 0) e2e::SleepMs(10);
      m_screen.Button(1, true);
      e2e::SleepMs(20);
      m_screen.Button(1, false);
    }
  }
  // A click on an element of a driver window's page; a window over it is first dragged aside, as
  // the user would. Whether it was reached.
  bool ClickOn(const std::string& strHandle, const std::string& strId, double dAcross = 0.5)
  {
    const auto w = WindowOf(strHandle);
    auto pt = PointOf(strHandle, strId, dAcross);
    for (int nTry = 0; w && pt && TopAt(*pt) != w && nTry < 3; ++nTry) {
      const auto top = TopAt(*pt);
      const auto rc = top ? m_screen.WindowRect(*top) : std::nullopt;
      if (!rc) break;
      // beside the point, where the window fits on the screen
      const int nWidth = rc->right - rc->left;
      const int dx = pt->x + 30 + nWidth <= kScreenWidth ? pt->x + 30 - rc->left : pt->x - 30 - nWidth - rc->left;
      Drag(*top, dx);
      pt = PointOf(strHandle, strId, dAcross);
    }
    if (!pt || TopAt(*pt) != w) return false;
    Click(*pt);
    return true;
  }
  // A click on the element of a page in a window that shows that page (one of several alike).
  bool ClickIn(unsigned long w, const std::string& strHandle, const std::string& strId)
  {
    const auto rc = m_screen.WindowRect(w);
    const auto pt = rc ? PointInPage(strHandle, strId) : std::nullopt;
    if (pt) Click({rc->left + pt->x, rc->top + pt->y});
    return pt.has_value();
  }
  // Whether the point lies in the window.
  bool Covers(unsigned long w, const POINT& pt)
  {
    const auto rc = m_screen.WindowRect(w);
    return rc && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
  }
  // The top window at the point.
  std::optional<unsigned long> TopAt(const POINT& pt)
  {
    const auto windows = Windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      if (Covers(*it, pt)) return *it;
    return std::nullopt;
  }
  // The window dragged across by dx with the mouse, held where its page has no control (near its
  // top); whether it moved there.
  bool Drag(unsigned long w, int dx)
  {
    std::optional<std::string> handle;
    for (const std::string& h : m_driver.WindowHandles())
      if (WindowOf(h) == w) handle = h;
    const auto rc = m_screen.WindowRect(w);
    if (!handle || !rc || !m_driver.SwitchToWindow(*handle)) return false;
    std::string s = m_driver
                        .Execute(
                            "for (var y = 4; y < Math.min(40, innerHeight); y += 6)"
                            "  for (var x = 10; x < innerWidth - 10; x += 15) {"
                            "    var e = document.elementFromPoint(x, y), ok = !!e;"
                            "    if (e && e.id && !/title|caption|image|frame/.test(e.id)) ok = false;"
                            "    for (var p = e; ok && p; p = p.parentElement)"
                            "      if (/^(INPUT|TEXTAREA|SELECT|A|BUTTON)$/.test(p.tagName)) ok = false;"
                            "    if (ok) return x + ',' + y;"
                            "  }"
                            "return '';")
                        .value_or("");
    int x = 0, y = 0;
    if (s.size() >= 2 && s.front() == '"') s = s.substr(1, s.size() - 2);
    if (std::sscanf(s.c_str(), "%d,%d", &x, &y) != 2) return false;
    x += rc->left;
    y += rc->top;
    m_screen.MoveMouse(x, y);
    e2e::SleepMs(100);
    m_screen.Button(1, true);
    e2e::SleepMs(150);  // the drag starts once the press is handled
    for (int i = 1; i <= 10; ++i) {
      m_screen.MoveMouse(x + dx * i / 10, y);
      e2e::SleepMs(20);
    }
    e2e::SleepMs(50);
    m_screen.Button(1, false);
    return e2e::WaitFor(
        [&] {
          const auto now = m_screen.WindowRect(w);
          return now && std::abs(now->left - (rc->left + dx)) < 10;
        },
        5000);
  }
  // Closes the windows shown since before as a window manager's close box does, each asked in turn
  // from the top until one goes (a box may go only after those opened over it); whether they all went.
  bool CloseAllSince(const std::vector<unsigned long>& before)
  {
    return e2e::WaitFor(
        [&] {
          const auto extra = WindowsSince(before);
          if (extra.empty()) return true;
          for (auto it = extra.rbegin(); it != extra.rend(); ++it) {
            m_screen.RequestClose(*it);
            if (GoesWithin(*it, 1000)) break;
          }
          return false;
        },
        60000);
  }

 private:
  e2e::Screen& m_screen;
  e2e::WebDriver& m_driver;
};

}  // namespace velorin_e2e
