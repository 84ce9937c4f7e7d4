// Callers whose name carries a right-to-left override (U+202E), sipdrive and baresip, under Xvfb: the
// ring dialog and the main window's call line show the name in its own order and the text after it in
// its own, read through WebDriver as the page lays the characters out and compared on the screen;
// call_log.db keeps the name as it came. A caller's number and name with an override in the call log and
// the phone book read in order in the detailed call log and the phone book, opened with real clicks.

#include <algorithm>
#include <sstream>
#include <utility>

#include "VelorinCallsE2eFixture.h"
#include "platform/ui/Image.h"

using namespace velorin_e2e;

namespace {

const std::string kOverride = "\u202E";

class VelorinPeerTextE2eTest : public VelorinCallsE2eTest {
 protected:
  // The left edges of the characters of strText where it first stands in the element's text, in
  // the page's order of the text; empty when the element has no such text.
  std::vector<double> LeftEdges(const std::string& strCss, const std::string& strText)
  {
    auto r = m_pDriver->Execute(
        "var e = document.querySelector(arguments[0]); if (!e) return null;"
        "var w = document.createTreeWalker(e, NodeFilter.SHOW_TEXT), n;"
        "while ((n = w.nextNode())) {"
        "  var i = n.data.indexOf(arguments[1]); if (i < 0) continue;"
        "  var xs = [];"
        "  for (var k = 0; k < arguments[1].length; ++k) {"
        "    var r = document.createRange(); r.setStart(n, i + k); r.setEnd(n, i + k + 1);"
        "    xs.push(r.getBoundingClientRect().left);"
        "  }"
        "  return xs.join(' ');"
        "}"
        "return null;",
        {strCss, strText});
    std::vector<double> edges;
    if (!r || r->size() < 2 || (*r)[0] != '"') return edges;
    std::istringstream in(r->substr(1, r->size() - 2));
    for (double x = 0; in >> x;) edges.push_back(x);
    return edges;
  }
  static bool LeftToRight(const std::vector<double>& edges)
  {
    for (size_t i = 1; i < edges.size(); ++i)
      if (edges[i] <= edges[i - 1]) return false;
    return !edges.empty();
  }
  static std::string Shown(const std::vector<double>& edges)
  {
    std::ostringstream out;
    for (double x : edges) out << x << " ";
    return out.str();
  }
  // The element as drawn on the screen.
  std::optional<platform::ui::Bitmap> Drawn(const std::string& strCss)
  {
    auto r = m_pDriver->Execute(
        "var b = document.querySelector(arguments[0]).getBoundingClientRect();"
        "return [b.left, b.top, b.width, b.height].map(Math.round).join(' ');",
        {strCss});
    const auto rcWindow = m_pDriver->WindowRect();
    m_pScreen->Sync();
    const auto screen = m_pScreen->Capture();
    if (!r || !rcWindow || !screen) {
      ADD_FAILURE() << "no element rectangle, window or screen: " << m_pDriver->LastError();
      return std::nullopt;
    }
    int x = 0, y = 0, w = 0, h = 0;
    std::istringstream(r->substr(1)) >> x >> y >> w >> h;
    x += rcWindow->left;
    y += rcWindow->top;
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > screen->nWidth || y + h > screen->nHeight) {
      ADD_FAILURE() << "element " << *r << " outside the screen";
      return std::nullopt;
    }
    platform::ui::Bitmap part(w, h);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) part.Set(i, j, screen->At(x + i, y + j));
    return part;
  }
  // The ring dialog of a call from the name: the name reads left to right and is drawn as the plain
  // name is; then the call is accepted.
  void AcceptShowingTheNameInOrder(const std::string& strMain)
  {
    std::vector<std::string> found;
    ASSERT_TRUE(WaitFor([&] { return !(found = WindowsWith(strMain, "129.html")).empty(); })) << Trace();
    ASSERT_TRUE(m_pDriver->SwitchToWindow(found[0]));
    std::vector<double> name;
    EXPECT_TRUE(WaitFor([&] { return LeftToRight(name = LeftEdges("#caller_name", "Mallory")); }, 5000))
        << Shown(name) << Text("#caller_name");
    // the name as drawn once the dialog has stopped changing
    auto shown = Drawn("#caller_name");
    ASSERT_TRUE(shown);
    for (int i = 0; i < 20; ++i) {
      e2e::SleepMs(150);
      auto again = Drawn("#caller_name");
      ASSERT_TRUE(again);
      if (std::exchange(shown, again)->pixels == again->pixels) break;
    }
    e2e::SaveArtifact("peer-text-ring-dialog-name.png", platform::ui::EncodePng(*shown));
    m_pDriver->Execute("document.querySelector('#caller_name').textContent = 'Mallory';", {});
    std::optional<platform::ui::Bitmap> plain;
    EXPECT_TRUE(WaitFor([&] { return (plain = Drawn("#caller_name")) && plain->pixels == shown->pixels; }, 3000))
        << "the name is drawn otherwise than the plain name";
    ASSERT_TRUE(Click("#accept")) << m_pDriver->LastError();
    m_pDriver->SwitchToWindow(strMain);
  }
  // The newest call line: the name, then its time, both left to right.
  void ExpectTheCallLineInOrder()
  {
    ASSERT_TRUE(InCall("")) << Text("#status") << Trace();
    std::vector<double> name, time;
    EXPECT_TRUE(WaitFor(
        [&] {
          name = LeftEdges("#status", "Mallory");
          time = LeftEdges("#status", " 00:00:0");
          return LeftToRight(name) && LeftToRight(time) && name.back() < time.front();
        },
        5000))
        << Shown(name) << "| " << Shown(time) << Text("#status");
    if (auto bmp = m_pScreen->Capture()) e2e::SaveArtifact("peer-text-call-line.png", platform::ui::EncodePng(*bmp));
  }
  // What the element shows: an input's value, else its text.
  std::string ShownText(const std::string& strCss)
  {
    auto r = m_pDriver->Execute(
        "var e = document.querySelector(arguments[0]); if (!e) return null;"
        "return e.tagName == 'INPUT' ? e.value : e.textContent;",
        {strCss});
    std::string s = r.value_or("");
    return s.size() >= 2 && s.front() == '"' ? JsonText(s.substr(1, s.size() - 2)) : s;
  }
  static std::string JsonText(const std::string& s)
  {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '\\' || i + 1 == s.size()) {
        out += s[i];
        continue;
      }
      const char c = s[++i];
      if (c != 'u' || i + 4 >= s.size()) {
        out += c == 'n' ? '\n' : c;
        continue;
      }
      const auto u = static_cast<char32_t>(std::stoul(s.substr(i + 1, 4), nullptr, 16));
      i += 4;
      if (u < 0x80) {
        out += static_cast<char>(u);
      } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    return out;
  }
  // The element shows the text in its own order: on the page, no override is left in it and without
  // its isolate marks it is the text; on the screen, it is drawn as the plain text is.
  void ExpectShownInOrder(const std::string& strCss, const std::string& strText, const std::string& strArtifact)
  {
    std::string strShown;
    const auto plain = [](std::string s) {
      for (const std::string& strMark : {std::string("\u2068"), std::string("\u2069")})
        for (size_t i; (i = s.find(strMark)) != std::string::npos;) s.erase(i, strMark.size());
      return s;
    };
    EXPECT_TRUE(WaitFor([&] { return plain(strShown = ShownText(strCss)) == strText; }, 5000))
        << strCss << " shows " << strShown;
    EXPECT_EQ(strShown.find(kOverride), std::string::npos) << strCss;
    auto shown = Drawn(strCss);
    ASSERT_TRUE(shown) << strCss;
    for (int i = 0; i < 20; ++i) {
      e2e::SleepMs(150);
      auto again = Drawn(strCss);
      ASSERT_TRUE(again);
      if (std::exchange(shown, again)->pixels == again->pixels) break;
    }
    e2e::SaveArtifact(strArtifact, platform::ui::EncodePng(*shown));
    m_pDriver->Execute(
        "var e = document.querySelector(arguments[0]);"
        "if (e.tagName == 'INPUT') e.value = arguments[1]; else e.textContent = arguments[1];",
        {strCss, strText});
    std::optional<platform::ui::Bitmap> reference;
    EXPECT_TRUE(WaitFor([&] { return (reference = Drawn(strCss)) && reference->pixels == shown->pixels; }, 3000))
        << strCss << " is drawn otherwise than the plain text";
  }
  // The user clicks the element of the window the driver is on, which opens the page in a new window.
  std::string OpenByClick(const std::string& strId, const std::string& strPage)
  {
    const auto before = m_pDriver->WindowHandles();
    EXPECT_TRUE(ClickElement(strId)) << m_pDriver->LastError();
    const std::string strFound = SwitchToNew(before, strPage);
    EXPECT_FALSE(strFound.empty()) << strPage << " not opened by " << strId << Trace();
    return strFound;
  }
  size_t CallsEnded() const
  {
    const std::string strTrace = Trace();
    size_t n = 0;
    for (size_t i = strTrace.find("Disconnected answered call\r\n"); i != std::string::npos;
         i = strTrace.find("Disconnected answered call\r\n", i + 1))
      ++n;
    return n;
  }
};

}  // namespace

TEST_F(VelorinPeerTextE2eTest, AnOverrideInTheCallersNameReordersNothingAroundIt)
{
  // the callers, sipdrive 1001 and baresip 1002, give their name with an override left open
  const std::string strName = kOverride + "Mallory";
  siptest::CTempDir callerDir;
  m_pPeer->Send("quit");
  m_pPeer->Quit();
  m_pPeer = std::make_unique<siptest::CDrive>(
      callerDir, "1001", m_registrar.Port(),
      std::vector<std::string>{"--password", "demo", "--display", strName, "--rtp-port",
                               std::to_string(siptest::RtpWalkStart()), "--mic-file",
                               (m_peerDir.Path() / "peer-mic.wav").string()});
  m_pPeer->Send("register");
  ASSERT_TRUE(m_pPeer->WaitFor("OnRegistered 1")) << m_pPeer->Output();
  CBaresip baresip;
  ASSERT_TRUE(baresip.Start("1002", m_registrar.Port(), m_peerDir.Path() / "peer-mic.wav", false, strName));
  ASSERT_TRUE(WaitFor([&] { return Registers("1002", false) >= 1; })) << baresip.Output() << m_registrar.Text();
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();

  m_pPeer->Send("call sip:1000@127.0.0.1");
  auto out = m_pPeer->WaitFor("GIPSSipVoice_Connect 0 ([0-9]+) ([0-9]+)");
  ASSERT_TRUE(out) << m_pPeer->Output();
  const std::string strSession = (*out)[1];
  AcceptShowingTheNameInOrder(strMain);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_pPeer->WaitFor("OnNewParticipant " + strSession + " .*")) << m_pPeer->Output();
  ExpectTheCallLineInOrder();
  m_pPeer->Send("hangup " + strSession);
  EXPECT_TRUE(WaitFor([&] { return CallsEnded() == 1; })) << Trace();
  EXPECT_TRUE(WaitFor([&] { return WindowsWith(strMain, "129.html").empty(); }, 5000));

  baresip.Command("/dial sip:1000@127.0.0.1:" + std::to_string(m_registrar.Port()));
  AcceptShowingTheNameInOrder(strMain);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitFor([&] { return baresip.Output().find("Call established: sip:1000@") != std::string::npos; }))
      << baresip.Output();
  ExpectTheCallLineInOrder();
  baresip.Command("/hangup");
  EXPECT_TRUE(WaitFor([&] { return CallsEnded() == 2; })) << Trace() << baresip.Output();

  // the call log keeps the name as it came
  EXPECT_TRUE(WaitFor([&] { return CallLog().size() == 2; }, 5000));
  for (const std::string& strRecord : CallLog()) EXPECT_NE(strRecord.find(strName), std::string::npos) << strRecord;
  m_pPeer->Send("quit");
  m_pPeer->Quit();
  m_pPeer.reset();
}

// A call in the log and a contact from a caller whose number and name carry an override, opened as
// the user opens them: the detailed call log's cells and the phone book's number and row read in
// their own order, on the page and on the screen; the files keep the texts as they were.
TEST_F(VelorinPeerTextE2eTest, TheCallLogAndThePhoneBookShowAnOverriddenNumberInOrder)
{
  const std::string strPeer = "1001" + kOverride + "gnp.exe";
  const std::string strCallLog =
      testsupport::Utf16Le("sip:" + strPeer + "@velorin.demo;0;12/13/2026;10:00;0:10;0;1;OK;" + strPeer + ";\r\n");
  const std::string strBook = testsupport::Utf16Le(strPeer + ";" + kOverride + "Mallory;Ann;;;;;;;;\r\n");
  fs::create_directories(m_dir / "home");
  ASSERT_TRUE(testsupport::WriteFile(m_dir / "home" / "call_log.db", strCallLog));
  ASSERT_TRUE(testsupport::WriteFile(m_dir / "home" / "phone_book.db", strBook));
  StartRegistered();
  if (HasFatalFailure()) return;
  const std::string strMain = MainHandle();

  // the call log strip, then its detailed view
  ASSERT_FALSE(OpenByClick("call_history", "568.html").empty());
  ASSERT_TRUE(WaitForTrace("CCallHistoryCondensed::OnDocumentComplete()")) << Trace();
  ASSERT_FALSE(OpenByClick("detailed_view", "398.html").empty());
  ASSERT_TRUE(WaitFor([&] { return ShownText("#area_data_div td:nth-child(7) input") == "OK"; })) << Trace();
  struct Shown {
    std::string strCss, strText, strArtifact;
  };
  const Shown detailed[] = {
      {"#area_data_div td:nth-child(1) input", "1001gnp.exe", "peer-text-call-log-number.png"},
      {"#area_data_div td:nth-child(2) input", "1001gnp.exe", "peer-text-call-log-name.png"},
  };
  for (const Shown& c : detailed) ExpectShownInOrder(c.strCss, c.strText, c.strArtifact);
  ASSERT_TRUE(ClickElement("exit")) << m_pDriver->LastError();
  ASSERT_TRUE(m_pDriver->SwitchToWindow(strMain));
  ASSERT_TRUE(WaitFor([&] { return WindowsWith(strMain, "398.html").empty(); })) << Trace();

  // the phone book, its contact's group opened and the contact selected by clicks on their rows
  ASSERT_FALSE(OpenByClick("address_book", "427.html").empty());
  ASSERT_TRUE(WaitForTrace("CPhoneBook::OnDocumentComplete()")) << Trace();
  const std::string strGroup = "[id^=\"top_text_\"]", strRow = "[id^=\"ti_\"]";
  ASSERT_TRUE(WaitFor([&] { return !ShownText(strGroup).empty(); })) << Trace();
  ASSERT_TRUE(ClickSettled(strGroup)) << m_pDriver->LastError();
  ASSERT_TRUE(ClickSettled(strRow)) << m_pDriver->LastError();
  ASSERT_TRUE(WaitFor([&] { return !ShownText("#phone").empty(); })) << Trace();
  const Shown book[] = {
      {"#phone", "1001gnp.exe", "peer-text-phone-book-number.png"},
      {strGroup, "(1)MalloryA", "peer-text-phone-book-group.png"},  // the override is the group's letter
      {strRow, "MalloryAnn", "peer-text-phone-book-row.png"},
  };
  for (const Shown& c : book) ExpectShownInOrder(c.strCss, c.strText, c.strArtifact);

  // the files as they were
  EXPECT_EQ(ReadFile(m_dir / "home" / "call_log.db"), strCallLog);
  EXPECT_EQ(ReadFile(m_dir / "home" / "phone_book.db"), strBook);
}
