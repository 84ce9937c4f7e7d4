// The account page against the fake page: what it stores, what it leaves alone, its refusals,
// its focus and its placement names.
#include <gtest/gtest.h>

#include <functional>

#include "account/Account.h"
#include "account/StoredPassword.h"
#include "platform/registry/RegistryStore.h"
#include "platform/ui/fake/FakePlatform.h"
#include "resources/VelorinResources.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

using namespace platform::ui;

namespace {

// Fixture for the account page run against fake pages. Each SetUp empties the user store and the
// trace, so every case and every loop iteration starts with no stored account.
class AccountPageTest : public ::testing::Test {
 protected:
  // Tests that loop over cases call SetUp and TearDown again for each case, so this must reset
  // everything a previous case could leave: trace, store file, settings and the typed account.
  void SetUp() override
  {
    RegisterVelorinResources();
    // Cleared here so Traced only matches lines written by the current case.
    Trace().clear();
    SetDialerLogging(0, 1);
    SetTraceDebugSink(&AccountPageTest::Capture);
    namespace fs = std::filesystem;
    // Deleting the store file and then reloading makes StoredUser and StoredPassword return empty
    // strings. The error_code overloads keep a missing directory or file from throwing.
    const fs::path file = platform::registry::RegistryStore::User().File();
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::remove(file, ec);
    platform::registry::RegistryStore::User().Reload();
    CDialerSettings::ResetToDefaults();
    CAccount::DiscardTypedAccount();
    // The page whose URL contains "422" is the account page. user and pwd are text edits that
    // UserTypes can fill. The defined script functions return nothing; the tests read the calls
    // made to them through Calls().
    ui.platform.DefinePage("res:/html/422.html", [this](FakeHtmlView& v) {
      v.Element("user", "INPUT").bTextEdit = true;
      v.Element("pwd", "INPUT").bTextEdit = true;
      for (const char* id : {"remember_pwd", "ok", "cancel", "exit", "debug_message"}) v.Element(id, "INPUT");
      v.Element("image", "TABLE");
      v.DefineFunction("setOptionState", [](const std::vector<std::string>&) { return std::string(); });
      v.DefineFunction("selectPwd", [](const std::vector<std::string>&) { return std::string(); });
    });
    // A second page with only ok, cancel and exit and a setOptionState function. The refusal tests
    // close a nested box by firing ok on a page like this.
    ui.platform.DefinePage("res:/html/344.html", [](FakeHtmlView& v) {
      for (const char* id : {"ok", "cancel", "exit"}) v.Element(id, "INPUT");
      v.DefineFunction("setOptionState", [](const std::vector<std::string>&) { return std::string(); });
    });
  }
  void TearDown() override { SetTraceDebugSink(nullptr); }

  // Runs the page; each step is what the user does the next time the page waits for input.
  INT_PTR Run(CAccount& dlg, std::vector<std::function<void(FakeHtmlView&)>> steps)
  {
    // The steps are queued before DoModal and taken one per modal wait, in order. A modal opened
    // inside a step's click, such as the refusal box, takes the next step. Each lambda copies its
    // step because the loop variable is gone when it runs.
    for (auto& step : steps) ui.loop.WhenModal([this, step] { step(*ui.platform.LastView()); });
    return dlg.DoModal();
  }
  // The checkbox is set directly, without firing an event, so the page reads it only when OK is
  // handled.
  static void Type(FakeHtmlView& v, const std::string& strUser, const std::string& strPwd, bool bRemember)
  {
    v.UserTypes("user", strUser);
    v.UserTypes("pwd", strPwd);
    v.Element("remember_pwd", "INPUT").bChecked = bRemember;
  }
  static std::string StoredPassword()
  {
    std::string s;
    CLoginDlg::ReadUserPassword(s);
    return s;
  }
  static std::string StoredUser()
  {
    std::string s;
    RegGetString(kRegSoftware, kRegCompany, kRegAccount, "User Account", s);
    return s;
  }
  // True only when a 44-byte record is stored under pszName. n goes in as the buffer size and
  // comes back as the stored size.
  static bool HasPlacement(const char* pszName)
  {
    uint8_t buf[64];
    uint32_t n = sizeof buf;
    return RegGetBinaryValue(kRegSoftware, kRegCompany, kRegPosition, pszName, buf, n) && n == 44;
  }

  // Static so the static Capture can be passed as a plain sink function.
  static std::string& Trace()
  {
    static std::string trace;
    return trace;
  }
  static bool Traced(const std::string& s) { return Trace().find(s) != std::string::npos; }
  static void Capture(const std::string& s) { Trace() += s; }

  FakeUi ui;
};

}  // namespace

TEST_F(AccountPageTest, OkSetsTheRunStoresOnceAcceptedAndSavesThePlacementOfItsMode)
{
  struct Case {
    int nType;
    const char* option;
    const char* saved;
  };
  // Each case pairs an m_nType with the option the page is first told to show and the placement
  // name saved for that mode. For example, type 2 gives "change" and "Change Account".
  for (const Case& c :
       {Case{0, "login", "Login"}, Case{1, "account", "Account"}, Case{2, "change", "Change Account"}}) {
    SetUp();
    CAccount dlg;
    dlg.m_nType = c.nType;
    std::vector<ScriptCall> calls;
    // The calls are copied before typing, so calls[0] is the first script call the page made while
    // opening.
    EXPECT_EQ(Run(dlg, {[&](FakeHtmlView& v) {
                    calls = v.Calls();
                    Type(v, "1000", "demo", true);
                    v.Fire("click", "ok");
                  }}),
              IDOK);
    EXPECT_TRUE(dlg.m_bOK);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].strFunction, "setOptionState");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"type", c.option}));
    EXPECT_EQ(g_strUserAccount, "1000");
    EXPECT_EQ(g_strUserPassword, "demo");
    // nothing is stored until the service has accepted the account
    EXPECT_EQ(StoredUser(), "");
    EXPECT_EQ(StoredPassword(), "");
    EXPECT_TRUE(CAccount::HasTypedAccount());
    // This writes both the user and the password and drops the typed account, so a second
    // SaveAcceptedAccount would have nothing to store.
    CAccount::SaveAcceptedAccount();
    EXPECT_EQ(StoredUser(), "1000");
    EXPECT_EQ(StoredPassword(), "demo");
    EXPECT_FALSE(CAccount::HasTypedAccount());
    EXPECT_TRUE(HasPlacement(c.saved)) << c.saved;
    // The password shows in the trace only as eight asterisks, whatever its length.
    EXPECT_TRUE(Traced("CAccount::CheckUser UserName=1000, Password=********\r\n"));
    EXPECT_EQ(Trace().find("demo"), std::string::npos);  // the password never reaches the trace
    TearDown();
  }
}

TEST_F(AccountPageTest, AnEmptyFieldIsRefusedWithTheMessageAndTheStoredAccountStays)
{
  // The store and the globals are seeded first, so the test can show that a refused OK changes
  // neither of them.
  RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", "old");
  CLoginDlg::SaveUserPassword("oldpw");
  g_strUserAccount = "old";
  g_strUserPassword = "oldpw";
  CAccount dlg;
  std::vector<ScriptCall> box;
  const INT_PTR r = Run(dlg, {[&](FakeHtmlView& v) {
                                Type(v, "1000", "", true);
                                v.Fire("click", "ok");  // the message box runs inside this click
                              },
                              [&](FakeHtmlView& v) {  // the message box
                                box = v.Calls();
                                v.Fire("click", "ok");
                              },
                              [&](FakeHtmlView& v) {  // the account page again: still open
                                EXPECT_NE(v.GetUrl().find("422"), std::string::npos);
                                v.Fire("click", "cancel");
                              }});
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_FALSE(dlg.m_bOK);
  // Only the first and third calls to the box are checked: its image and its text, string resource
  // 102.
  ASSERT_GE(box.size(), 3u);
  EXPECT_EQ(box[0].args, (std::vector<std::string>{"image", "stop"}));
  EXPECT_EQ(box[2].args, (std::vector<std::string>{"text", LoadStringRes(102)}));
  EXPECT_TRUE(Traced("CLoginDlg::CheckUser() failed.\r\n"));
  EXPECT_EQ(StoredUser(), "old");
  EXPECT_EQ(StoredPassword(), "oldpw");
  EXPECT_EQ(g_strUserAccount, "old");
  EXPECT_EQ(g_strUserPassword, "oldpw");
  EXPECT_TRUE(HasPlacement("Login"));  // a cancelled page saves its placement too
}

TEST_F(AccountPageTest, CancelAndCloseStoreNothing)
{
  for (const char* id : {"cancel", "exit"}) {
    SetUp();
    CAccount dlg;
    // Typing a new user and then cancelling or closing must leave the empty store from SetUp
    // untouched.
    dlg.m_nType = CAccount::TypeChangeAccount;
    EXPECT_EQ(Run(dlg, {[&](FakeHtmlView& v) {
                    Type(v, "2000", "pw", true);
                    v.Fire("click", id);
                  }}),
              IDCANCEL);
    EXPECT_FALSE(dlg.m_bOK);
    EXPECT_EQ(StoredUser(), "");
    EXPECT_EQ(g_strUserAccount, "");
    TearDown();
  }
}

TEST_F(AccountPageTest, NotRememberingStoresNoPasswordButTheRunKeepsIt)
{
  CLoginDlg::SaveUserPassword("oldpw");
  CAccount dlg;
  Run(dlg, {[&](FakeHtmlView& v) {
        Type(v, "1000", "demo", false);
        v.Fire("click", "ok");
      }});
  EXPECT_TRUE(dlg.m_bOK);
  EXPECT_EQ(StoredPassword(), "oldpw");  // until the service accepted the account
  CAccount::SaveAcceptedAccount();
  EXPECT_EQ(StoredPassword(), "");
  EXPECT_EQ(g_strUserPassword, "demo");
  EXPECT_EQ(g_bRememberUserPassword, 0u);
  // The preset 9 matches the default passed to the read, so reading 0 shows that a 0 was actually
  // written.
  uint32_t n = 9;
  EXPECT_TRUE(RegGetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Remember User Password", n, 9));
  EXPECT_EQ(n, 0u);
}

TEST_F(AccountPageTest, APasswordLongerThanTheStoreKeepsIsRefusedWithTheMessage)
{
  RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", "old");
  CLoginDlg::SaveUserPassword("oldpw");
  g_strUserPassword = "oldpw";
  // 31 UTF-16 units are the most the store keeps; a character beyond the BMP counts two
  const std::string strMost(31, 'p');
  const std::string strLongMultiByte = std::string(30, 'p') + "\xF0\x9F\x98\x80";
  for (const std::string& strLong : {std::string(40, 'p'), std::string(32, 'p'), strLongMultiByte}) {
    CAccount dlg;
    std::vector<ScriptCall> box;
    // Each refusal takes three steps: OK, then the box's OK, then Cancel on the account page that
    // is still open.
    EXPECT_EQ(Run(dlg, {[&](FakeHtmlView& v) {
                          Type(v, "1000", strLong, true);
                          v.Fire("click", "ok");
                        },
                        [&](FakeHtmlView& v) {
                          box = v.Calls();
                          v.Fire("click", "ok");
                        },
                        [&](FakeHtmlView& v) { v.Fire("click", "cancel"); }}),
              IDCANCEL);
    EXPECT_FALSE(dlg.m_bOK);
    ASSERT_GE(box.size(), 3u);
    EXPECT_EQ(box[2].args, (std::vector<std::string>{"text", LoadStringRes(102)}));
    // A refused OK leaves no typed account behind for SaveAcceptedAccount to store.
    EXPECT_FALSE(CAccount::HasTypedAccount());
  }
  EXPECT_TRUE(Traced("CAccount::OnButtonOK() the password is longer than 31 characters\r\n"));
  EXPECT_EQ(StoredUser(), "old");
  EXPECT_EQ(StoredPassword(), "oldpw");
  EXPECT_EQ(g_strUserPassword, "oldpw");

  CAccount dlg;
  Run(dlg, {[&](FakeHtmlView& v) {
        Type(v, "1000", strMost, true);
        v.Fire("click", "ok");
      }});
  EXPECT_TRUE(dlg.m_bOK);
  CAccount::SaveAcceptedAccount();
  EXPECT_EQ(StoredPassword(), strMost);
}

TEST_F(AccountPageTest, PageOpensWithTheStoredAccountAndFocusOnTheEmptyField)
{
  bool bUserFocused = false, bPwdFocused = false;
  std::string strUser;
  {
    // Scoped so the first page, opened with an empty store, is gone before a user is stored.
    CAccount dlg;
    Run(dlg, {[&](FakeHtmlView& v) {
          bUserFocused = v.Element("user").bFocused;
          v.Fire("click", "cancel");
        }});
  }
  EXPECT_TRUE(bUserFocused);

  RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", "1000");
  CAccount dlg;
  std::vector<ScriptCall> calls;
  Run(dlg, {[&](FakeHtmlView& v) {
        strUser = v.Element("user").strValue;
        bPwdFocused = v.Element("pwd").bFocused;
        // Clearing the calls first means the single call checked below comes from the focus event
        // alone.
        v.ClearCalls();
        v.Fire("focus", "pwd");  // focusing the password selects its text
        calls = v.Calls();
        v.Fire("click", "cancel");
      }});
  EXPECT_EQ(strUser, "1000");
  EXPECT_TRUE(bPwdFocused);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].strFunction, "selectPwd");
}

TEST_F(AccountPageTest, EnterActsAsOkAndTheBackgroundDragsThePage)
{
  CAccount dlg;
  int nDrags = -1;
  Run(dlg, {[&](FakeHtmlView& v) {
        // Fire returns whether the page handled the mousedown. The background image reports true
        // and the user field false, and only the first of the two counts as a drag.
        EXPECT_EQ(v.Fire("mousedown", "image", 0, 1), std::optional<bool>(true));
        EXPECT_EQ(v.Fire("mousedown", "user", 0, 1), std::optional<bool>(false));
        nDrags = v.Host()->Drags();
        Type(v, "1000", "demo", true);
        // Return goes through the host as a key press, not through the page's ok button, and still
        // sets m_bOK.
        v.Host()->UserInput(WM_KEYDOWN, VK_RETURN);
      }});
  EXPECT_TRUE(dlg.m_bOK);
  EXPECT_EQ(nDrags, 1);
  EXPECT_TRUE(Traced("CAccount::OnHtmlMouseDown()\r\n"));
}
