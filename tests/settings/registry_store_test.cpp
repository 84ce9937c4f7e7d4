// The registry store: .reg text form, typed values, atomic rewrites, damaged files, the CLI.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "TestStore.h"
#include "platform/registry/RegistryStore.h"

namespace fs = std::filesystem;
using namespace platform::registry;

namespace {

std::string ReadFile(const fs::path& p)
{
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text)
{
  std::ofstream out(p, std::ios::binary);
  out << text;
}

struct RunResult {
  int nStatus;
  std::string strOut;
};

// Runs velorin-reg with the store folder of this test.
RunResult RunReg(const fs::path& configDir, const std::string& args, const std::string& stdinText = "")
{
  const fs::path tool = fs::path(std::getenv("VELORIN_BINARY_DIR")) / "tools/velorin-reg/velorin-reg";
  const fs::path outFile = configDir.parent_path() / "reg-out.txt";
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
  ASSERT_EQ(RunReg(Config(), "import '" + (m_dir / "in.reg").string() + "'").nStatus, 0);
  RunResult exported = RunReg(Config(), "export");
  ASSERT_EQ(exported.nStatus, 0) << exported.strOut;

  // The export parses to exactly the values imported.
  RegistryStore fromFile(StoreFile());
  auto a = ParseRegText(kAllTypes, nullptr);
  auto b = ParseRegText(exported.strOut, nullptr);
  ASSERT_TRUE(a && b);
  RegistryStore viaExport(m_dir / "second.reg");
  ASSERT_TRUE(viaExport.Apply(*b));
  for (const auto& op : a->ops) {
    if (op.kind != RegDocument::Op::SetValue) continue;
    auto v = viaExport.GetValue(op.strKey, op.strName);
    ASSERT_TRUE(v) << op.strName;
    EXPECT_EQ(*v, op.value) << op.strName;
  }
  EXPECT_EQ(fromFile.GetValue("Software\\Velorin\\Config", "Chinese")->Text(), "%s 已注册 — ünïcode");
  EXPECT_EQ(fromFile.GetValue("Software\\Velorin\\Config", "Expand")->nType, uint32_t(REG_EXPAND_SZ));
  EXPECT_EQ(fromFile.GetValue("Software\\Velorin\\Config", "Expand")->Text(), "%PATH%");
  EXPECT_TRUE(fromFile.GetValue("Software\\Velorin\\Config", "NoBytes")->data.empty());
  EXPECT_EQ(fromFile.GetValue("Software\\Velorin\\Position", "Dialer")->data.size(), 44u);
  EXPECT_EQ(RunReg(Config(), "get Config Chinese").strOut, "REG_SZ %s 已注册 — ünïcode\n");
  EXPECT_EQ(RunReg(Config(), "get Config logging").strOut, "REG_DWORD 42\n");
}

TEST_F(RegistryStoreTest, KeysAndValuesIgnoreCase)
{
  RegistryStore store(StoreFile());
  ASSERT_TRUE(store.SetValue("Software\\Velorin\\Config", "Log Level", Value::Dword(3)));
  ASSERT_TRUE(store.SetValue("SOFTWARE\\velorin\\CONFIG", "log level", Value::Dword(4)));
  EXPECT_EQ(store.GetValue("software\\VELORIN\\config", "LOG LEVEL")->AsDword(), 4u);
  // the spelling first written is kept
  const std::string text = ReadFile(StoreFile());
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
  WriteFile(m_dir / "del.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\r\n\"Gone\"=-\r\n\r\n"
            "[-HKEY_CURRENT_USER\\Software\\Velorin\\Alarms]\r\n");
  ASSERT_EQ(RunReg(Config(), "import '" + (m_dir / "del.reg").string() + "'").nStatus, 0);
  EXPECT_FALSE(store.GetValue("Software\\Velorin\\Config", "Gone"));
  EXPECT_TRUE(store.GetValue("Software\\Velorin\\Config", "Kept"));
  EXPECT_FALSE(store.KeyExists("Software\\Velorin\\Alarms\\Sub"));
  EXPECT_FALSE(store.KeyExists("Software\\Velorin\\Alarms"));
}

TEST_F(RegistryStoreTest, BadInputChangesNothingAndExitsTwo)
{
  RegistryStore store(StoreFile());
  store.SetValue("Software\\Velorin\\Config", "Logging", Value::Dword(1));
  const std::string before = ReadFile(StoreFile());
  WriteFile(m_dir / "noheader.reg", "[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\n\"A\"=dword:1\n");
  WriteFile(m_dir / "badline.reg",
            "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Velorin\\Config]\n\"A\"=dword:1\n"
            "\"B\"=qword:5\n");
  WriteFile(m_dir / "outside.reg",
            "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Other]\n\"A\"=dword:1\n");
  WriteFile(m_dir / "machine.reg",
            "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\Velorin]\n\"A\"=dword:1\n");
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
  };
  for (const auto& c : cases) {
    RunResult r = RunReg(Config(), c.strArgs);
    EXPECT_EQ(r.nStatus, 2) << c.strArgs << "\n" << r.strOut;
    EXPECT_NE(r.strOut.find(c.strMessage), std::string::npos) << c.strArgs << "\n" << r.strOut;
    EXPECT_EQ(ReadFile(StoreFile()), before) << c.strArgs;
  }
}

TEST_F(RegistryStoreTest, SetGetDeleteThroughTheTool)
{
  EXPECT_EQ(RunReg(Config(), "set Config 'Provision URL' REG_SZ 'http://127.0.0.1:8080/'").nStatus, 0);
  EXPECT_EQ(RunReg(Config(), "set 'HKCU\\Software\\Velorin\\SIP' 'Proxy Port' REG_DWORD 0x13c4").nStatus, 0);
  EXPECT_EQ(RunReg(Config(), "set Position Dialer REG_BINARY ''").nStatus, 0);
  EXPECT_EQ(RunReg(Config(), "get Config 'provision url'").strOut, "REG_SZ http://127.0.0.1:8080/\n");
  EXPECT_EQ(RunReg(Config(), "get SIP 'Proxy Port'").strOut, "REG_DWORD 5060\n");
  EXPECT_EQ(RunReg(Config(), "get Position Dialer").strOut, "REG_BINARY \n");
  EXPECT_EQ(RunReg(Config(), "delete Config 'Provision URL'").nStatus, 0);
  EXPECT_EQ(RunReg(Config(), "get Config 'Provision URL'").nStatus, 1);
  EXPECT_EQ(RunReg(Config(), "delete SIP").nStatus, 0);
  EXPECT_EQ(RunReg(Config(), "get SIP 'Proxy Port'").nStatus, 1);
}

TEST_F(RegistryStoreTest, DamagedFileIsMovedAsideNeverOverwritten)
{
  const std::string damaged = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Velorin\\Config\n";
  WriteFile(StoreFile(), damaged);
  RegistryStore store(StoreFile());
  std::string logged;
  store.SetLogSink([&](const std::string& m) { logged += m; });
  EXPECT_FALSE(store.GetValue("Software\\Velorin\\Config", "Logging"));
  EXPECT_NE(logged.find("moved aside"), std::string::npos);
  EXPECT_TRUE(store.SetValue("Software\\Velorin\\Config", "Logging", Value::Dword(1)));

  int bad = 0;
  for (const auto& e : fs::directory_iterator(Config())) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".bad") {
      ++bad;
      EXPECT_EQ(ReadFile(e.path()), damaged);
    }
    EXPECT_EQ(name.find(".tmp."), std::string::npos) << "temporary file left: " << name;
  }
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(RegistryStore(StoreFile()).GetValue("Software\\Velorin\\Config", "Logging")->AsDword(), 1u);
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing)
{
  constexpr int kProcesses = 6;
  constexpr int kWrites = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      RegistryStore store(StoreFile());
      for (int i = 0; i < kWrites; ++i) {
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
  EXPECT_EQ(store.GetValue("Software\\Velorin\\Config", "VPN")->AsDword(), 2u);
}
