// The message box against the fake page: what it tells the page, how it closes, what it escapes.
#include "FakeUiFixture.h"
#include "platform/ui/Loop.h"
#include "shell/settings/StringTable.h"
#include "shell/ui/MsgBox.h"

using namespace platform::ui;

namespace {

// Registers a fake 344.html page with the elements the box uses and runs the box modally against
// it. m_bPageHasFunction is read inside the page callback, so a test has to change it before
// running the box.
class MsgBoxTest : public FakeUiTest {
 protected:
  void SetUp() override
  {
    FakeUiTest::SetUp();
    ui.platform.DefinePage("res:/html/344.html", [this](FakeHtmlView& v) {
      // The three buttons and debug_message are INPUT elements that are not text fields.
      for (const char* id : {"ok", "cancel", "exit"}) v.Element(id, "INPUT").bTextEdit = false;
      v.Element("graphic", "IMG");
      v.Element("message_text", "TD");
      v.Element("debug_message", "INPUT").bTextEdit = false;
      if (m_bPageHasFunction)
        v.DefineFunction("setOptionState", [](const std::vector<std::string>&) { return std::string(); });
    });
  }
  // Runs the box; the step does what the user does once the page is there.
  INT_PTR Run(CMsgBox& box, std::function<void(FakeHtmlView&)> step)
  {
    // WhenModal runs the step once DoModal's loop is running, on the view created last; DoModal
    // then returns whatever result the step's click produced.
    ui.loop.WhenModal([this, step] { step(*ui.platform.LastView()); });
    return box.DoModal();
  }
  // Script calls are copied inside the step, before the click closes the box.
  std::vector<ScriptCall> m_calls;
  bool m_bPageHasFunction = true;
};

}  // namespace

TEST_F(MsgBoxTest, PageGetsTheSevenOptionsInOrder)
{
  CMsgBox box;
  box.m_nIcon = CMsgBox::IconQuestion;
  box.m_nTitleImage = 1;
  box.m_strText = LoadStringRes(114);
  box.m_strOKText = LoadStringRes(170);
  box.m_strCancelText = LoadStringRes(171);
  box.m_bShowOK = true;
  box.m_bShowCancel = true;
  Run(box, [&](FakeHtmlView& v) {
    m_calls = v.Calls();
    v.Fire("click", "ok");
  });
  // The options arrive in this order: icon, title image, text, the two labels, then visibility.
  // String 171 keeps its trailing space, and m_nTitleImage 1 maps to "about".
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"image", "question"},         {"image_title", "about"}, {"text", LoadStringRes(114)}, {"buttonTextOK", "是的"},
      {"buttonTextCancel", "不是 "}, {"buttonOK", "yes"},      {"buttonCancel", "yes"}};
  ASSERT_EQ(m_calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m_calls[i].strFunction, "setOptionState");
    EXPECT_EQ(m_calls[i].args, (std::vector<std::string>{expected[i].first, expected[i].second}));
  }
  EXPECT_TRUE(Traced("HTML JS MsgBox Option State changed buttonTextCancel to 不是 \r\n"));
  // The box initialises and then loads its shape from skin 347.
  EXPECT_TRUE(Traced("OnInitDialog()\r\nLoadRegion() from [res://GUI/#347]\r\n"));
}

TEST_F(MsgBoxTest, IconKindsAndDefaults)
{
  // Kinds 0 to 4 each have a name; 5 falls back to "none", as 0 does.
  const std::pair<int, const char*> cases[] = {{0, "none"},        {1, "exclamation"}, {2, "question"},
                                               {3, "information"}, {4, "stop"},        {5, "none"}};
  for (auto [nIcon, option] : cases) {
    CMsgBox box;
    box.m_nIcon = nIcon;
    Run(box, [&](FakeHtmlView& v) {
      m_calls = v.Calls();
      v.Fire("click", "exit");
    });
    ASSERT_EQ(m_calls.size(), 7u);
    EXPECT_EQ(m_calls[0].args[1], option) << nIcon;
    // A fresh box sends "none" for the title image and "no" for both buttons.
    EXPECT_EQ(m_calls[1].args[1], "none");
    EXPECT_EQ(m_calls[5].args[1], "no");  // both buttons hidden unless shown
    EXPECT_EQ(m_calls[6].args[1], "no");
  }
}

TEST_F(MsgBoxTest, ClosingPaths)
{
  struct Case {
    const char* id;
    INT_PTR result;
    bool bOK;
    const char* trace;
  };
  // The Cancel button and the close button both give IDCANCEL; only OK sets m_bOK.
  const Case cases[] = {{"ok", IDOK, true, "CMsgBox::OnButtonOK()\r\n"},
                        {"cancel", IDCANCEL, false, "CMsgBox::OnButtonCancel()\r\n"},
                        {"exit", IDCANCEL, false, "CMsgBox::OnButtonClose()\r\n"}};
  for (const Case& c : cases) {
    // Clearing the trace makes each case's Traced check see only its own close.
    Trace().clear();
    CMsgBox box;
    box.m_bShowOK = box.m_bShowCancel = true;
    EXPECT_EQ(Run(box, [&](FakeHtmlView& v) { v.Fire("click", c.id); }), c.result) << c.id;
    EXPECT_EQ(box.m_bOK, c.bOK) << c.id;
    EXPECT_TRUE(Traced(c.trace)) << c.id;
  }
}

// A press on the background image returns true and starts one drag on the host; a press on the OK
// button returns false and starts none.
TEST_F(MsgBoxTest, BackgroundDragsTheBoxAndButtonsDoNot)
{
  CMsgBox box;
  int drags = -1;
  Run(box, [&](FakeHtmlView& v) {
    EXPECT_EQ(v.Fire("mousedown", "graphic", 0, 1), std::optional<bool>(true));
    EXPECT_EQ(v.Fire("mousedown", "ok", 0, 1), std::optional<bool>(false));
    drags = v.Host()->Drags();
    v.Fire("click", "exit");
  });
  EXPECT_EQ(drags, 1);
  EXPECT_TRUE(Traced("CMsgBox::OnHtmlMouseDown()\r\nOnHtmlMouseDown <IMG>\r\n"));
}

TEST_F(MsgBoxTest, PageWithoutTheFunctionStillClosesNormally)
{
  // Each option fails and is traced, yet the click still closes the box with IDOK.
  m_bPageHasFunction = false;
  CMsgBox box;
  box.m_strText = "hello";
  EXPECT_EQ(Run(box, [&](FakeHtmlView& v) { v.Fire("click", "ok"); }), IDOK);
  EXPECT_TRUE(box.m_bOK);
  EXPECT_TRUE(Traced("Failed to set HTML JS MsgBox Option State, text to hello\r\n"));
  EXPECT_TRUE(Traced("Failed to set HTML JS MsgBox Option State, buttonCancel to no\r\n"));
}

// Text loaded from the string table passes through unchanged. Any other text has <, >, & and "
// escaped, and each line break turned into <br>.
TEST_F(MsgBoxTest, OnlyTheProgramsOwnTextsAreTakenAsHtml)
{
  // a string-table text goes to the page unchanged (it may carry markup)
  EXPECT_EQ(MsgBoxTextHtml(LoadStringRes(152)), LoadStringRes(152));
  // anything else is shown as text, line breaks kept
  EXPECT_EQ(MsgBoxTextHtml("<img src=x onerror=alert(1)> & \"Bob\""),
            "&lt;img src=x onerror=alert(1)&gt; &amp; &quot;Bob&quot;");
  // Two \n give two <br>.
  EXPECT_EQ(MsgBoxTextHtml("Velorin 版本 1.0\n\n版权"), "Velorin 版本 1.0<br><br>版权");
  // \r\n counts as one break, not two.
  EXPECT_EQ(MsgBoxTextHtml("a\r\nb"), "a<br>b");
}
