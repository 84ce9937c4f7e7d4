// The registry store: .reg text form, typed values, atomic rewrites, damaged files read in part, the CLI.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "TestStore.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace platform::registry;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Joins n copies of s; an n of 0 or less gives an empty string.
std::string Repeat(const std::string& s, int n)
{
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// nStatus is the tool's exit code, or -1 when it did not exit normally.
struct RunResult {
  int nStatus;
  std::string strOut;
};

// Runs velorin-reg with the store folder of this test.
RunResult RunReg(const fs::path& configDir, const std::string& args, const std::string& stdinText = "")
{
  // The tool is found under VELORIN_BINARY_DIR, which must be set for these tests.
  const fs::path tool = fs::path(std::getenv("VELORIN_BINARY_DIR")) / "tools/velorin-reg/velorin-reg";
  const fs::path outFile = configDir.parent_path() / "reg-out.txt";
  // VELORIN_CONFIG points the tool at the test's store folder. args reach the shell as they stand,
  // so callers wrap words holding blanks or backslashes in single quotes. Output and errors share
  // one file beside the config folder, which is read back after the run.
  const std::string cmd = "VELORIN_CONFIG='" + configDir.string() + "' '" + tool.string() + "' " + args + " >'" +
                          outFile.string() + "' 2>&1";
  (void)stdinText;
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(outFile)};
}

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Each test gets its own folder, named after the test and wiped first, so a rerun starts from
    // an empty store.
    m_dir = TestScratchDir(std::string("store-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "config");
  }
  fs::path Config() const { return m_dir / "config"; }
  fs::path StoreFile() const { return Config() / "registry.reg"; }
  fs::path m_dir;
};

const char kAllTypes[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\n"
    "\"Plain\"=\"C:\\\\dir \\\"quoted\\\"\"\n"
    "\"Chinese\"=\"%s 已注册 — ünïcode\"\n"
    "\"Empty\"=\"\"\n"
    "\"Logging\"=dword:0000002a\n"
    "\"Max\"=dword:ffffffff\n"
    "\"Blob\"=hex:00,01,fe,ff\n"
    "\"NoBytes\"=hex:\n"
    "\"Expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
    "@=\"default\"\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Velorin\\Position]\n"
    "\"Dialer\"=hex:2c,00,00,00,00,00,00,00,01,00,00,00,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,\\\n"
    "  64,00,00,00,64,00,00,00,c8,00,00,00,c8,00,00,00\n";

}  // namespace

TEST_F(RegistryStoreTest, ImportThenExportRoundTripsEveryType)
{
  WriteFile(m_dir / "in.reg", kAllTypes);
  // The import runs in the tool's own process, and the export below reads the file it left.
  ASSERT_EQ(RunReg(Config(), "import '" + (m_dir / "in.reg").string() + "'").nStatus, 0);
  RunResult exported = RunReg(Config(), "export");
  ASSERT_EQ(exported.nStatus, 0) << exported.strOut;

  // The export parses to exactly the values imported.
  RegistryStore fromFile(StoreFile());
  // A null error pointer asks for no error details.
  auto a = ParseRegText(kAllTypes, nullptr);
  auto b = ParseRegText(exported.strOut, nullptr);
  ASSERT_TRUE(a && b);
  RegistryStore viaExport(m_dir / "second.reg");
  ASSERT_TRUE(viaExport.Apply(*b));
  // Only SetValue ops carry values, and each must read back equal in type and bytes from the store
  // built from the export.
  for (const auto& op : a->ops) {
    if (op.kind != RegDocument::Op::SetValue) continue;
    auto v = viaExport.GetValue(op.strKey, op.strName);
    ASSERT_TRUE(v) << op.strName;
    EXPECT_EQ(*v, op.value) << op.strName;
  }
  // The %s stays literal text through import and reading.
  EXPECT_EQ(fromFile.GetValue("Software\\Velorin\\Config", "Chinese")->Text(), "%s 已注册 — ünïcode");
  EXPECT_EQ(fromFile.GetValue("Software\\Velorin\\Config", "Expand")->nType, uint32_t(REG_EXPAND_SZ));
  EXPECT_EQ(fromFile.GetValue("Software\\Velorin\\Config", "Expand")->Text(), "%PATH%");
  EXPECT_TRUE(fromFile.GetValue("Software\\Velorin\\Config", "NoBytes")->data.empty());
  EXPECT_EQ(fromFile.GetValue("Software\\Velorin\\Position", "Dialer")->data.size(), 44u);
  EXPECT_EQ(RunReg(Config(), "get Config Chinese").strOut, "REG_SZ %s 已注册 — ünïcode\n");
  // The value name matches whatever its case, and dword:0000002a prints in decimal as 42.
  EXPECT_EQ(RunReg(Config(), "get Config logging").strOut, "REG_DWORD 42\n");
}

TEST_F(RegistryStoreTest, KeysAndValuesIgnoreCase)
{
  RegistryStore store(StoreFile());
  ASSERT_TRUE(store.SetValue("Software\\Velorin\\Config", "Log Level", Value::Dword(3)));
  // This write names the same key and value in other letter case, so it replaces the 3 written
  // before.
  ASSERT_TRUE(store.SetValue("SOFTWARE\\velorin\\CONFIG", "log level", Value::Dword(4)));
  EXPECT_EQ(store.GetValue("software\\VELORIN\\config", "LOG LEVEL")->AsDword(), 4u);
  // the spelling first written is kept
  const std::string text = ReadFile(StoreFile());
  // The file keeps the first write's spelling of both key and name, and the second spelling
  // appears nowhere.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Velorin\\Config]"), std::string::npos);
  EXPECT_NE(text.find("\"Log Level\"=dword:00000004"), std::string::npos);
  EXPECT_EQ(text.find("log level"), std::string::npos);
}

TEST_F(RegistryStoreTest, ImportDeletesValuesAndKeys)
{
  RegistryStore store(StoreFile());
  store.SetValue("Software\\Velorin\\Config", "Gone", Value::Dword(1));
  store.SetValue("Software\\Velorin\\Config", "Kept", Value::Dword(2));
  store.SetValue("Software\\Velorin\\Alarms\\Sub", "X", Value::Dword(3));
  // CRLF line ends are accepted. "=-" deletes one value, and a header starting with "[-" deletes
  // the key together with every key below it.
  WriteFile(m_dir / "del.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\r\n\"Gone\"=-\r\n\r\n"
            "[-HKEY_CURRENT_USER\\Software\\Velorin\\Alarms]\r\n");
  ASSERT_EQ(RunReg(Config(), "import '" + (m_dir / "del.reg").string() + "'").nStatus, 0);
  // The store opened before the import sees its effects, so reads follow changes made by another
  // process.
  EXPECT_FALSE(store.GetValue("Software\\Velorin\\Config", "Gone"));
  EXPECT_TRUE(store.GetValue("Software\\Velorin\\Config", "Kept"));
  EXPECT_FALSE(store.KeyExists("Software\\Velorin\\Alarms\\Sub"));
  EXPECT_FALSE(store.KeyExists("Software\\Velorin\\Alarms"));
}

TEST_F(RegistryStoreTest, BadInputChangesNothingAndExitsTwo)
{
  RegistryStore store(StoreFile());
  store.SetValue("Software\\Velorin\\Config", "Logging", Value::Dword(1));
  // Every bad case below must leave these bytes exactly as they are.
  const std::string before = ReadFile(StoreFile());
  WriteFile(m_dir / "noheader.reg", "[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\n\"A\"=dword:1\n");
  WriteFile(m_dir / "badline.reg",
            "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\n\"A\"=dword:1\n"
            "\"B\"=qword:5\n");
  WriteFile(m_dir / "outside.reg",
            "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Other]\n\"A\"=dword:1\n");
  WriteFile(m_dir / "machine.reg",
            "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\Velorin]\n\"A\"=dword:1\n");
  WriteFile(m_dir / "slash.reg", "Windows Registry Editor Version 5.00\n[-HKEY_CURRENT_USER\\Software\\Velorin\\/]\n");
  WriteFile(m_dir / "lf.reg",
            "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\n"
            "\"A\"=dword:1\n\"B\rC\"=dword:1\n");
  std::string deep = "Software\\Velorin";
  for (int i = 2; i < 512; ++i) deep += "\\k";
  WriteFile(m_dir / "deep.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + deep + "\\k]\n");
  // This is 128 letters plus 64 characters outside the basic plane. The NamesAreKept cases show
  // each such character counts as two toward the 255 limit, making 256 here.
  WriteFile(m_dir / "long.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Velorin\\" +
                                    std::string(128, 'x') + Repeat("\U0001F600", 64) + "]\n");
  // 4294967296 is 2^32, one past the largest dword, and "012" has an odd number of hex digits.
  const struct {
    std::string strArgs;
    std::string strMessage;
  } cases[] = {
      {"set Config Logging REG_QWORD 1", "unknown type"},
      {"set Config Logging REG_DWORD abc", "must be a number"},
      {"set Config Logging REG_DWORD 4294967296", "out of range"},
      {"set Config Blob REG_BINARY 0g", "hex bytes"},
      {"set Config Blob REG_BINARY 012", "whole bytes"},
      {"set 'Software\\Other' X REG_SZ y", "outside"},
      {"set 'HKEY_LOCAL_MACHINE\\Software\\Velorin\\Config' X REG_SZ y", "outside"},
      {"delete 'Software\\Velorin'", "refusing"},
      {"get Config", "usage"},
      {"frobnicate", "unknown command"},
      {"import '" + (m_dir / "noheader.reg").string() + "'", ":1:"},
      {"import '" + (m_dir / "badline.reg").string() + "'", ":4:"},
      {"import '" + (m_dir / "outside.reg").string() + "'", "outside"},
      {"import '" + (m_dir / "machine.reg").string() + "'", "outside HKEY_CURRENT_USER"},
      {"import '" + (m_dir / "missing.reg").string() + "'", "cannot open"},
      // names the store refuses, and refusals checked on the normalised key
      {"set Config 'evil\nname' REG_SZ x", "CR, LF or NUL"},
      {"set Config 'evil\rname' REG_SZ x", "CR, LF or NUL"},
      {"set 'Con\nfig' X REG_SZ x", "CR, LF or NUL"},
      {"set " + std::string(256, 'k') + " X REG_SZ x", "longer than 255"},
      {"delete Config 'a\nb'", "CR, LF or NUL"},
      {"delete 'Software\\Velorin\\/'", "refusing"},
      {"delete 'Software//Velorin'", "refusing"},
      {"delete 'HKCU\\\\Software\\Velorin\\'", "refusing"},
      {"import '" + (m_dir / "slash.reg").string() + "'", "refusing"},
      {"import '" + (m_dir / "lf.reg").string() + "'", ":4: CR, LF or NUL"},
      {"import '" + (m_dir / "deep.reg").string() + "'", ":3: key deeper than 512 levels below HKEY_CURRENT_USER"},
      // the tool's keys are named below Software\Velorin: its two levels are not the user's to give
      {"set '" + Repeat("k\\", 510) + "k' X REG_SZ y", "key deeper than 510 levels below Software\\Velorin"},
      {"set 'HKCU\\Software\\Velorin\\" + Repeat("k\\", 510) + "k' X REG_SZ y", "deeper than 510 levels"},
      {"import '" + (m_dir / "long.reg").string() + "'", ":3: key name longer than 255"},
  };
  // Each case must exit with status 2, print a message holding the given text and leave the store
  // file byte for byte unchanged.
  for (const auto& c : cases) {
    RunResult r = RunReg(Config(), c.strArgs);
    EXPECT_EQ(r.nStatus, 2) << c.strArgs << "\n" << r.strOut;
    EXPECT_NE(r.strOut.find(c.strMessage), std::string::npos) << c.strArgs << "\n" << r.strOut;
    EXPECT_EQ(ReadFile(StoreFile()), before) << c.strArgs;
  }
}

TEST_F(RegistryStoreTest, SetGetDeleteThroughTheTool)
{
  // A short key such as Config stands for that key under Software\Velorin, and the full HKCU form
  // is accepted too. 0x13c4 is read as hex and prints below as 5060.
  EXPECT_EQ(RunReg(Config(), "set Config 'Provision URL' REG_SZ 'http://127.0.0.1:8080/'").nStatus, 0);
  EXPECT_EQ(RunReg(Config(), "set 'HKCU\\Software\\Velorin\\SIP' 'Proxy Port' REG_DWORD 0x13c4").nStatus, 0);
  EXPECT_EQ(RunReg(Config(), "set Position Dialer REG_BINARY ''").nStatus, 0);
  EXPECT_EQ(RunReg(Config(), "get Config 'provision url'").strOut, "REG_SZ http://127.0.0.1:8080/\n");
  EXPECT_EQ(RunReg(Config(), "get SIP 'Proxy Port'").strOut, "REG_DWORD 5060\n");
  // An empty binary value prints its type, a blank and nothing after it.
  EXPECT_EQ(RunReg(Config(), "get Position Dialer").strOut, "REG_BINARY \n");
  EXPECT_EQ(RunReg(Config(), "delete Config 'Provision URL'").nStatus, 0);
  // A missing value exits with 1, set apart from the 2 given for bad input.
  EXPECT_EQ(RunReg(Config(), "get Config 'Provision URL'").nStatus, 1);
  // Deleting a key removes its values with it.
  EXPECT_EQ(RunReg(Config(), "delete SIP").nStatus, 0);
  EXPECT_EQ(RunReg(Config(), "get SIP 'Proxy Port'").nStatus, 1);
  // 510 levels below Software\Velorin are the deepest a key can be
  EXPECT_EQ(RunReg(Config(), "set '" + Repeat("k\\", 509) + "k' X REG_SZ y").nStatus, 0);
}

TEST_F(RegistryStoreTest, NewStoreIsTheUsersOwn)
{
  const fs::path folder = m_dir / "new" / "velorin";
  fs::create_directories(folder.parent_path());
  // The tool creates the missing velorin folder itself, giving the folder 0700 and the store file
  // 0600.
  ASSERT_EQ(RunReg(folder, "set Config Logging REG_DWORD 1").nStatus, 0);
  EXPECT_EQ(static_cast<unsigned>(fs::status(folder).permissions()) & 0777u, 0700u);
  EXPECT_EQ(static_cast<unsigned>(fs::status(folder / "registry.reg").permissions()) & 0777u, 0600u);
}

namespace {

// A store as the program leaves it, in parts that the damages below replace.
const char kHeaderLine[] = "Windows Registry Editor Version 5.00\n\n";
const char kAccountKey[] = "[HKEY_CURRENT_USER\\Software\\Velorin\\Account]\n";
const char kAccountValue[] = "\"User Account\"=hex(2):31,00,30,00,30,00,30,00,00,00\n";
const char kPasswordValue[] =
    "\"User Password\"=hex:0a,1b,2c,3d,4e,5f,60,71,\\\n"
    "  82,93\n";
const char kConfigKey[] = "\n[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\n";
const char kProvisionValue[] = "\"Provision URL\"=\"http://127.0.0.1:8080/axis\"\n";
const char kLoggingValue[] = "\"Logging\"=dword:00000001\n";
const char kSipKey[] = "\n[HKEY_CURRENT_USER\\Software\\Velorin\\SIP]\n";
const char kPortValue[] = "\"Proxy Port\"=dword:000013c4\n";
const char kRealmValue[] = "\"Realm\"=\"velorin.demo\"\n";

// Text joins the parts in a fixed order, giving these store lines: 1 version, 2 blank, 3 Account
// key, 4 User Account, 5 and 6 User Password with its continuation, 7 blank, 8 Config key, 9
// Provision URL, 10 Logging, 11 blank, 12 SIP key, 13 Proxy Port, 14 Realm. Each damage case
// replaces parts, and its nLine is counted on this layout.
struct StoreParts {
  std::string strHeader = kHeaderLine;
  std::string strAccountKey = kAccountKey;
  std::string strAccount = kAccountValue;
  std::string strPassword = kPasswordValue;
  std::string strConfigKey = kConfigKey;
  std::string strProvision = kProvisionValue;
  std::string strLogging = kLoggingValue;
  std::string strSipKey = kSipKey;
  std::string strPort = kPortValue;
  std::string strRealm = kRealmValue;
  std::string Text() const
  {
    return strHeader + strAccountKey + strAccount + strPassword + strConfigKey + strProvision + strLogging + strSipKey +
           strPort + strRealm;
  }
};

// Every value of the whole store, as "Key\Name".
const char* const kAllValues[] = {"Account\\User Account", "Account\\User Password", "Config\\Provision URL",
                                  "Config\\Logging",       "SIP\\Proxy Port",        "SIP\\Realm"};

// Splits "Key\Name" at its first backslash and reads Name from that key below Software\Velorin.
// Every entry of kAllValues has exactly one backslash.
std::optional<Value> ValueOf(RegistryStore& store, const std::string& strKeyAndName)
{
  const size_t sep = strKeyAndName.find('\\');
  return store.GetValue("Software\\Velorin\\" + strKeyAndName.substr(0, sep), strKeyAndName.substr(sep + 1));
}

// Lists the files ending in .bad, where a damaged store is kept aside.
std::vector<fs::path> KeptAside(const fs::path& folder)
{
  std::vector<fs::path> bad;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".bad") bad.push_back(e.path());
  return bad;
}

}  // namespace

TEST_F(RegistryStoreTest, DamagedFileKeepsWhatCanBeReadAndIsKeptAsideWhole)
{
  // the values every case reads when nothing is damaged
  WriteFile(StoreFile(), StoreParts().Text());
  // whole holds each value as read from the undamaged text, the reference every case compares
  // against.
  std::map<std::string, Value> whole;
  {
    RegistryStore store(StoreFile());
    for (const char* pszValue : kAllValues) whole[pszValue] = *ValueOf(store, pszValue);
    // An undamaged file raises no left-out notice and keeps nothing aside.
    EXPECT_FALSE(store.TakeLeftOutNotice());
  }
  ASSERT_TRUE(KeptAside(Config()).empty());

  // A case must miss only the values in lost, and every other value must equal its undamaged
  // reading. A broken key header, or one outside the user's keys, loses every value under it. Junk
  // lines between values lose none, yet they are still reported from their first line.
  const struct {
    const char* pszCase;
    std::function<void(StoreParts&)> damage;
    std::vector<std::string> lost;  // the values left out
    int nLine;                      // the first line left out
  } cases[] = {
      {"a value cut mid-string and junk added",
       [](StoreParts& p) { p.strPassword = "\"User Password\"=hex:0a,1b,2c,\\\n\x8f\x02junk\xff\x01\n"; },
       {"Account\\User Password"},
       5},
      {"a string value cut",
       [](StoreParts& p) { p.strProvision = "\"Provision URL\"=\"http://127.0.\n"; },
       {"Config\\Provision URL"},
       9},
      {"junk lines between values",
       [](StoreParts& p) { p.strLogging += "\xef\xbf\xbdjunk\n=\n\"unterminated\n[\n\"Nul\" dword:1\n@@\n"; },
       {},
       11},
      {"a broken key header",
       [](StoreParts& p) { p.strConfigKey = "\n[HKEY_CURRENT_USER\\Software\\Velorin\\Con\n"; },
       {"Config\\Provision URL", "Config\\Logging"},
       8},
      {"a key header outside the user's keys",
       [](StoreParts& p) { p.strSipKey = "\n[HKEY_CURR\x01NT_USER\\Software\\Velorin\\SIP]\n"; },
       {"SIP\\Proxy Port", "SIP\\Realm"},
       12},
      {"a bad hex value",
       [](StoreParts& p) { p.strPassword = "\"User Password\"=hex:0a,1g,2c\n"; },
       {"Account\\User Password"},
       5},
      {"a bad dword", [](StoreParts& p) { p.strLogging = "\"Logging\"=dword:0000zz01\n"; }, {"Config\\Logging"}, 10},
      {"hex data going on in a value line",
       [](StoreParts& p) { p.strPassword = "\"User Password\"=hex:0a,1b,\\\n\"Junk\"=dword:1\n"; },
       {"Account\\User Password"},
       5},
      {"a truncated file", [](StoreParts& p) { p.strRealm = "\"Realm\"=\"velo"; }, {"SIP\\Realm"}, 14},
      {"a file cut inside hex data",
       [](StoreParts& p) {
         // The file ends on a hex continuation with nothing after it, so the password and
         // everything that would follow are lost. The first line left out is 5, where the password
         // starts.
         p.strPassword = "\"User Password\"=hex:0a,1b,2c,\\";
         p.strConfigKey = p.strProvision = p.strLogging = p.strSipKey = p.strPort = p.strRealm = "";
       },
       {"Account\\User Password", "Config\\Provision URL", "Config\\Logging", "SIP\\Proxy Port", "SIP\\Realm"},
       5},
      {"a file cut inside a hex list, in its last line",
       [](StoreParts& p) {
         p.strPassword = "\"User Password\"=hex:0a,1b,2c,3d,4e,5f,60,71,\\\n  82";
         p.strConfigKey = p.strProvision = p.strLogging = p.strSipKey = p.strPort = p.strRealm = "";
       },
       {"Account\\User Password", "Config\\Provision URL", "Config\\Logging", "SIP\\Proxy Port", "SIP\\Realm"},
       5},
      {"a file cut inside a dword",
       [](StoreParts& p) {
         p.strPort = "\"Proxy Port\"=dword:000013";
         p.strRealm = "";
       },
       {"SIP\\Proxy Port", "SIP\\Realm"},
       13},
      {"a file cut just before its last line end",
       [](StoreParts& p) { p.strRealm = "\"Realm\"=\"velorin.demo\""; },
       {"SIP\\Realm"},
       14},
      {"an unknown type",
       [](StoreParts& p) { p.strPort = "\"Proxy Port\"=qword:00000000000013c4\n"; },
       {"SIP\\Proxy Port"},
       13},
      {"a damaged first line", [](StoreParts& p) { p.strHeader = "Windows Registry Edi\x01tor\n\n"; }, {}, 1},
      {"an empty file",
       [](StoreParts& p) { p = StoreParts{"", "", "", "", "", "", "", "", "", ""}; },
       {kAllValues, kAllValues + 6},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    // .bad files from the previous case are removed, so exactly one can be counted afterwards.
    for (const fs::path& bad : KeptAside(Config())) fs::remove(bad);
    StoreParts parts;
    c.damage(parts);
    const std::string damaged = parts.Text();
    WriteFile(StoreFile(), damaged);

    RegistryStore store(StoreFile());
    std::string logged;
    // The sink is attached after the constructor, yet the first left-out line is expected to be
    // reported through it.
    store.SetLogSink([&](const std::string& m) { logged += m + "\n"; });
    for (const char* pszValue : kAllValues) {
      const bool bLost = std::find(c.lost.begin(), c.lost.end(), pszValue) != c.lost.end();
      EXPECT_EQ(ValueOf(store, pszValue), bLost ? std::nullopt : std::optional<Value>(whole[pszValue])) << pszValue;
    }
    EXPECT_NE(logged.find("line " + std::to_string(c.nLine) + " left out"), std::string::npos) << logged;
    // The notice is given once, and a second call finds it cleared.
    EXPECT_TRUE(store.TakeLeftOutNotice());
    EXPECT_FALSE(store.TakeLeftOutNotice());

    // the damaged file is kept whole; the store holds what was read, and keeps it through writes
    const std::vector<fs::path> bad = KeptAside(Config());
    ASSERT_EQ(bad.size(), 1u);
    // The kept copy is the damaged text byte for byte, readable by its owner only.
    EXPECT_EQ(ReadFile(bad[0]), damaged);
    EXPECT_EQ(static_cast<unsigned>(fs::status(bad[0]).permissions()) & 0777u, 0600u);
    ParseError error;
    // The store file itself has been rewritten into a form the strict parser accepts.
    EXPECT_TRUE(ParseRegText(ReadFile(StoreFile()), &error)) << error.nLine << ": " << error.strMessage;
    // A write after the damage keeps every value that was read. A fresh store sees those values
    // plus the new one, gets no notice, and no second .bad file appears.
    ASSERT_TRUE(store.SetValue("Software\\Velorin\\Config", "Written", Value::Dword(7)));
    RegistryStore next(StoreFile());
    for (const char* pszValue : kAllValues) {
      const bool bLost = std::find(c.lost.begin(), c.lost.end(), pszValue) != c.lost.end();
      EXPECT_EQ(ValueOf(next, pszValue), bLost ? std::nullopt : std::optional<Value>(whole[pszValue])) << pszValue;
    }
    EXPECT_EQ(next.GetValue("Software\\Velorin\\Config", "Written")->AsDword(), 7u);
    EXPECT_FALSE(next.TakeLeftOutNotice());
    EXPECT_EQ(KeptAside(Config()).size(), 1u);
  }
}

TEST_F(RegistryStoreTest, StoreIsWrittenAsTheUsersOwnWhateverStoodInItsPlace)
{
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\n"
      "\"Logging\"=dword:00000001\n";
  const fs::path target = m_dir / "elsewhere.reg";
  const struct {
    const char* pszCase;
    std::string strText;
    unsigned nMode;  // of the file in the store's place, or of the link's target
    bool bLink;
  } cases[] = {
      {"a file others may read", text, 0644, false},
      {"a read-only file", text, 0400, false},
      {"a link to a file others may read", text, 0644, true},
      {"a link to a damaged file others may read", text + "junk\n", 0644, true},
  };
  // Something other than a private store file stands in the store's place: a file others may read,
  // a read-only file, or a link to one. After one write the store must be a regular 0600 file
  // holding both the old value and the new one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    fs::remove_all(Config());
    fs::create_directories(Config());
    fs::remove(target);
    const fs::path written = c.bLink ? target : StoreFile();
    WriteFile(written, c.strText);
    // With a link, the mode is set on its target, since the link itself is made afterwards.
    fs::permissions(written, static_cast<fs::perms>(c.nMode));
    if (c.bLink) fs::create_symlink(target, StoreFile());

    RegistryStore store(StoreFile());
    ASSERT_TRUE(store.SetValue("Software\\Velorin\\Config", "Written", Value::Dword(7)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(StoreFile())));
    EXPECT_EQ(static_cast<unsigned>(fs::status(StoreFile()).permissions()) & 07777u, 0600u);
    // The damaged case leaves a .bad copy, which must be private too.
    for (const fs::path& bad : KeptAside(Config()))
      EXPECT_EQ(static_cast<unsigned>(fs::status(bad).permissions()) & 07777u, 0600u) << bad;
    RegistryStore next(StoreFile());
    EXPECT_EQ(next.GetValue("Software\\Velorin\\Config", "Logging")->AsDword(), 1u);
    EXPECT_EQ(next.GetValue("Software\\Velorin\\Config", "Written")->AsDword(), 7u);
    if (c.bLink) {
      // the link's target is not the store's to change
      EXPECT_EQ(ReadFile(target), c.strText);
      EXPECT_EQ(static_cast<unsigned>(fs::status(target).permissions()) & 07777u, c.nMode);
    }
  }
}

TEST_F(RegistryStoreTest, DamagedFileThatCannotBeKeptAsideIsNeverOverwritten)
{
  // the values are read and the loss is told, but nothing is written: a folder the reader may not
  // write to (root reads as another user)
  char tmpl[] = "/tmp/velorin-keepless-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const fs::path file = dir / "registry.reg";
  const std::string damaged = StoreParts().Text() + "junk\n";
  WriteFile(file, damaged);
  // Others may read the file and list the folder, but the owner's write bit is removed from the
  // folder, so no .bad copy can be added beside the file.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Root ignores file modes, so a root child drops to user and group 65534, and exit code 9
    // marks a failed drop.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(9);
    RegistryStore store(file);
    std::string logged;
    store.SetLogSink([&](const std::string& m) { logged += m + "\n"; });
    // Each failed check sets its own bit, so the exit status tells which checks failed.
    int fails = 0;
    if (store.GetValue("Software\\Velorin\\Config", "Logging") != Value::Dword(1)) fails |= 1;
    if (!store.TakeLeftOutNotice()) fails |= 2;
    if (logged.find("cannot be kept") == std::string::npos) fails |= 4;
    // The write must fail, because the damaged file could not be kept aside first.
    if (store.SetValue("Software\\Velorin\\Config", "Logging", Value::Dword(2))) fails |= 8;
    _exit(fails);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(file), damaged);
  // Owner write is given back so the folder can be removed.
  fs::permissions(dir, fs::perms::owner_all);
  fs::remove_all(dir);
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing)
{
  // Six processes each add 25 values under names of their own. All 150 must be found afterwards,
  // so each save keeps values that other processes wrote meanwhile.
  constexpr int kProcesses = 6;
  constexpr int kWrites = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      RegistryStore store(StoreFile());
      for (int i = 0; i < kWrites; ++i) {
        // A failed write exits with 1 at once, which the status check below catches.
        if (!store.SetValue("Software\\Velorin\\Config", "p" + std::to_string(p) + "-" + std::to_string(i),
                            Value::Dword(static_cast<uint32_t>(p * 1000 + i))))
          _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryStore store(StoreFile());
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      auto v = store.GetValue("Software\\Velorin\\Config", "p" + std::to_string(p) + "-" + std::to_string(i));
      ASSERT_TRUE(v) << p << "-" << i;
      // p * 1000 + i is different for every write, so a value landing under another name would
      // show.
      EXPECT_EQ(v->AsDword(), uint32_t(p * 1000 + i));
    }
  }
}

TEST_F(RegistryStoreTest, SeesChangesMadeByAnotherProcess)
{
  RegistryStore store(StoreFile());
  store.SetValue("Software\\Velorin\\Config", "VPN", Value::Dword(0));
  EXPECT_EQ(store.GetValue("Software\\Velorin\\Config", "VPN")->AsDword(), 0u);
  ASSERT_EQ(RunReg(Config(), "set Config VPN REG_DWORD 2").nStatus, 0);
  // The store object stays open while the tool changes the value, and its next read must return 2,
  // not the 0 it wrote.
  EXPECT_EQ(store.GetValue("Software\\Velorin\\Config", "VPN")->AsDword(), 2u);
}

TEST_F(RegistryStoreTest, NamesAreKeptExactlyOrRefused)
{
  const std::string config = "Software\\Velorin\\Config";
  // The loop adds 510 levels to Software\Velorin, making 512, the deepest accepted key; one level
  // more is refused.
  std::string deep512 = "Software\\Velorin";
  for (int i = 2; i < 512; ++i) deep512 += "\\d";
  // Leading and trailing blanks or tabs are kept as part of a name, and CR, LF or NUL anywhere is
  // refused. NUL cases are built with an explicit length so the NUL stays in the string. 255
  // two-byte characters pass, so the limit is not on bytes; 127 characters outside the basic plane
  // plus one letter pass, while 128 of them fail. Value names may be up to 16383 characters long.
  const struct {
    std::string strKey;
    std::string strName;
    bool bTaken;
  } cases[] = {
      {config + " ", "X", true},
      {config + "\t", "X", true},
      {"Software\\Velorin\\ Config", "X", true},
      {config, "Logging ", true},
      {config, "\tLogging", true},
      {config + "\r", "X", false},
      {std::string("Software\\Velorin\\Con\0fig", 24), "X", false},
      {config, "Log\nging", false},
      {config, "Logging\r", false},
      {config, std::string("Logging\0X", 9), false},
      {"Software\\Velorin\\" + Repeat("\xC3\xA9", 255), "X", true},
      {"Software\\Velorin\\" + Repeat("\U0001F600", 127) + "x", "X", true},
      {"Software\\Velorin\\" + Repeat("\U0001F600", 128), "X", false},
      {"Software\\Velorin\\" + std::string(256, 'k'), "X", false},
      {deep512, "X", true},
      {deep512 + "\\d", "X", false},
      {config, std::string(16383, 'n'), true},
      {config, std::string(16384, 'n'), false},
  };
  RegistryStore store(StoreFile());
  // A known value under Config lets each case check that nothing else was disturbed.
  ASSERT_TRUE(store.SetValue(config, "Logging", Value::Dword(1)));
  for (const auto& c : cases) {
    // The trace shows at most 60 characters of each name, escaped, since some names are thousands
    // long.
    SCOPED_TRACE(testing::PrintToString(c.strKey.substr(0, 60)) + " / " +
                 testing::PrintToString(c.strName.substr(0, 60)));
    const std::string before = ReadFile(StoreFile());
    EXPECT_EQ(store.SetValue(c.strKey, c.strName, Value::Dword(7)), c.bTaken);
    if (!c.bTaken) {
      // When only the key is bad, creating a subkey under it must fail as well.
      if (c.strName == "X") {
        EXPECT_FALSE(store.CreateKey(c.strKey + "\\sub"));
      }
      // A refused write leaves the file byte for byte unchanged.
      EXPECT_EQ(ReadFile(StoreFile()), before);
      continue;
    }
    // read back from the file, exactly where it was written, and nowhere else
    RegistryStore fresh(StoreFile());
    EXPECT_EQ(fresh.GetValue(c.strKey, c.strName)->AsDword(), 7u);
    EXPECT_EQ(fresh.GetValue(config, "Logging")->AsDword(), 1u);
    // The spellings that differ from Config by blanks are separate keys, so X never lands under
    // Config itself.
    EXPECT_FALSE(fresh.GetValue(config, "X"));
  }
}

TEST_F(RegistryStoreTest, DeepTreeImportsAndReadsBackWhole)
{
  std::string text = "Windows Registry Editor Version 5.00\n";
  std::string key = "Software\\Velorin";
  // Levels 3 to 512 each add an eight-letter key of the letter 'a' + level % 26, holding a Level
  // value. The dword text is level in decimal, but dword data is hex, so level 512 reads back as
  // 0x512.
  for (int level = 3; level <= 512; ++level) {
    key += "\\" + std::string(8, static_cast<char>('a' + level % 26));
    text += "\n[HKEY_CURRENT_USER\\" + key + "]\n\"Level\"=dword:" + std::to_string(level) + "\n";
  }
  WriteFile(m_dir / "deep.reg", text);
  ASSERT_EQ(RunReg(Config(), "import '" + (m_dir / "deep.reg").string() + "'").nStatus, 0);
  RegistryStore store(StoreFile());
  EXPECT_EQ(store.GetValue(key, "Level")->AsDword(), 0x512u);
  // Snapshot gives 512 entries here. Deleting the level-3 key, eight d's since 3 % 26 picks 'd',
  // removes everything below it and leaves 2.
  EXPECT_EQ(store.Snapshot().size(), 512u);
  ASSERT_TRUE(store.DeleteKey("Software\\Velorin\\" + std::string(8, 'd')));
  EXPECT_EQ(RegistryStore(StoreFile()).Snapshot().size(), 2u);
}

TEST_F(RegistryStoreTest, StoreThatCannotBeReadIsNeverReplaced)
{
  // a folder any user may write to, so only the store file's own state stops the reader
  char tmpl[] = "/tmp/velorin-unreadable-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  fs::permissions(dir, fs::perms::all);
  const fs::path file = dir / "registry.reg";
  const std::string kept =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\n"
      "\"Logging\"=dword:00000001\n";
  const struct {
    const char* pszCase;
    bool bFolder;
  } cases[] = {{"no read permission", false}, {"a folder in its place", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    fs::remove_all(file);
    if (c.bFolder) {
      fs::create_directory(file);
    } else {
      WriteFile(file, kept);
      // Root reads any file, so as root the file stays 0600 and the child drops to user 65534
      // below; for other users, no permission at all stops the owner.
      fs::permissions(file, geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // No user can read a folder as a store, so no drop is needed in that case.
      if (geteuid() == 0 && !c.bFolder && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(9);
      RegistryStore store(file);
      std::string logged;
      store.SetLogSink([&](const std::string& m) { logged += m; });
      int fails = 0;
      // Nothing may be read or written: the store acts as empty, and no write may replace what
      // stands there.
      if (store.SetValue("Software\\Velorin\\Config", "Logging", Value::Dword(5))) fails |= 1;
      if (store.CreateKey("Software\\Velorin\\SIP")) fails |= 2;
      if (store.GetValue("Software\\Velorin\\Config", "Logging")) fails |= 4;
      if (logged.find("cannot be read") == std::string::npos) fails |= 8;
      // the user is told once that the settings have their defaults
      if (!store.TakeLeftOutNotice()) fails |= 16;
      if (store.TakeLeftOutNotice()) fails |= 32;
      _exit(fails);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (c.bFolder) {
      EXPECT_TRUE(fs::is_directory(file));
    } else {
      EXPECT_EQ(ReadFile(file), kept);
    }
    int others = 0;
    // Only a .lock file may stand beside the store; anything else, such as a temporary file, is
    // counted.
    for (const auto& e : fs::directory_iterator(dir)) others += e.path() != file && e.path().extension() != ".lock";
    EXPECT_EQ(others, 0) << "files beside the store";
  }
  fs::remove_all(dir);
}

TEST_F(RegistryStoreTest, RefusedNamesInTheFileAreLeftOutAndTheRestKept)
{
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\n\"Logging\"=dword:00000001\n"
      "\"Nul" +
      std::string(1, '\0') +
      "Name\"=dword:00000002\n\n"
      "[HKEY_CURRENT_USER\\Software\\Velorin\\" +
      std::string(300, 'x') +
      "]\n"
      "\"Inside\"=dword:00000003\n\n"
      "[HKEY_CURRENT_USER\\Software\\Velorin\\SIP]\n\"Proxy Port\"=dword:000013c4\n";
  WriteFile(StoreFile(), text);
  RegistryStore store(StoreFile());
  std::string logged;
  store.SetLogSink([&](const std::string& m) { logged += m; });
  EXPECT_EQ(store.GetValue("Software\\Velorin\\Config", "Logging")->AsDword(), 1u);
  EXPECT_EQ(store.GetValue("Software\\Velorin\\SIP", "Proxy Port")->AsDword(), 5060u);
  EXPECT_FALSE(store.GetValue("Software\\Velorin\\Config", "Nul"));
  EXPECT_FALSE(store.GetValue("Software\\Velorin\\" + std::string(300, 'x'), "Inside"));
  EXPECT_NE(logged.find("3 damaged lines left out"), std::string::npos) << logged;
  // kept aside whole before the store is rewritten without them
  const std::vector<fs::path> bad = KeptAside(Config());
  ASSERT_EQ(bad.size(), 1u);
  // The .bad copy holds the original text, and the rewritten store lacks the value under the long
  // key.
  EXPECT_EQ(ReadFile(bad[0]), text);
  EXPECT_EQ(ReadFile(StoreFile()).find("Inside"), std::string::npos);
  ParseError error;
  EXPECT_FALSE(ParseRegText(text, &error));
  EXPECT_EQ(error.nLine, 5);
}

TEST_F(RegistryStoreTest, KilledSavesLeaveOldOrNewFileAndTheNextSaveClearsTemporaries)
{
  // a store of about a megabyte, so that kills land inside saves
  {
    // 2000 binary values of 160 bytes make 320000 bytes, and at two hex digits and a comma per
    // byte the file comes near a megabyte.
    RegistryStore store(StoreFile());
    RegDocument doc;
    for (int i = 0; i < 2000; ++i) {
      doc.ops.push_back({RegDocument::Op::SetValue, "Software\\Velorin\\Bulk", "v" + std::to_string(i),
                         Value::Binary(std::vector<uint8_t>(160, static_cast<uint8_t>(i)))});
    }
    ASSERT_TRUE(store.Apply(doc));
  }
  // A temporary file from a save no longer running, which the next completed save must clear away.
  WriteFile(StoreFile().string() + ".tmp.999999.0", "left by a save long gone");
  // Each of the 60 rounds kills a writer that keeps saving. The wait runs from 5 to 45 ms, and the
  // factor 7919 spreads it over that range from round to round.
  for (int kill = 0; kill < 60; ++kill) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      RegistryStore store(StoreFile());
      for (uint32_t n = 1;; ++n) store.SetValue("Software\\Velorin\\Config", "Counter", Value::Dword(n));
    }
    ::usleep(static_cast<useconds_t>(5000 + (kill * 7919) % 40000));
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ParseError error;
    // After every kill the file must still parse whole.
    ASSERT_TRUE(ParseRegText(ReadFile(StoreFile()), &error)) << "after kill " << kill << ": " << error.strMessage;
  }
  RegistryStore store(StoreFile());
  // The bulk values written before the kills are intact.
  EXPECT_EQ(store.GetValue("Software\\Velorin\\Bulk", "v1999")->data.size(), 160u);
  ASSERT_TRUE(store.SetValue("Software\\Velorin\\Config", "Counter", Value::Dword(0)));
  // After one completed save, only the store and its lock file remain in the folder.
  for (const auto& e : fs::directory_iterator(Config())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "registry.reg" || name == "registry.reg.lock") << name;
  }
}
