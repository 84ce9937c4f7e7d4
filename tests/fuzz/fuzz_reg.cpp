// The .reg text round trip on the real store: text -> store file -> export text -> second store.
// Both stores hold the same keys and values, the strict reader takes what the export writes,
// the salvaging reader (the store's own) never drops a line the strict one takes but a last line
// without its line end, and a store file holding the text reads as the salvaged text and is left
// readable whole.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/registry/RegistryStore.h"
#include "tests/fuzz/FuzzCheck.h"

namespace reg = platform::registry;
namespace fs = std::filesystem;

namespace {

fs::path Folder()
{
  static const fs::path folder = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path dir = base / ("velorin-fuzz-reg-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
  }();
  return folder;
}

void WriteWhole(const fs::path& file, const std::string& strText)
{
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << strText;
  out.close();
  FUZZ_CHECK(out.good());
}

std::string ReadWhole(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SameKeys(const std::vector<reg::Key>& a, const std::vector<reg::Key>& b)
{
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].strPath != b[i].strPath || a[i].values.size() != b[i].values.size()) return false;
    for (size_t j = 0; j < a[i].values.size(); ++j) {
      if (a[i].values[j].strName != b[i].values[j].strName || !(a[i].values[j].value == b[i].values[j].value))
        return false;
    }
  }
  return true;
}

// A fresh store file holding the document; its keys as the store reads them back.
std::vector<reg::Key> Stored(const std::string& strName, const reg::RegDocument& doc)
{
  const fs::path file = Folder() / strName;
  std::error_code ec;
  fs::remove(file, ec);
  {
    reg::RegistryStore store(file);
    FUZZ_CHECK(store.Apply(doc));
  }
  return reg::RegistryStore(file).Snapshot();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  const std::string strText(reinterpret_cast<const char*>(pData), nSize);
  reg::ParseError error;
  const auto strict = reg::ParseRegText(strText, &error);
  std::vector<reg::ParseError> leftOut;
  const reg::RegDocument salvaged = reg::SalvageRegText(strText, &leftOut);
  // a last line without its line end (more than blanks or a comment) was cut off: the store
  // leaves it out even where the strict reader takes it
  std::string_view last(strText);
  if (last.substr(0, 3) == "\xEF\xBB\xBF") last.remove_prefix(3);
  if (const size_t nl = last.rfind('\n'); nl != std::string_view::npos) last.remove_prefix(nl + 1);
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\t' || last.back() == '\r')) last.remove_suffix(1);
  const bool bLastLineCut = !last.empty() && last.front() != ';';
  if (strict && !bLastLineCut) {
    FUZZ_CHECK(leftOut.empty() && salvaged.ops.size() == strict->ops.size());
  }
  if (bLastLineCut) FUZZ_CHECK(!leftOut.empty());
  for (const auto& op : salvaged.ops) FUZZ_CHECK(reg::KeyPathProblem(op.strKey).empty());

  const std::vector<reg::Key> first = Stored("first.reg", salvaged);
  // the text as the store's own file: read as salvaged; a damaged one is kept aside byte for byte
  // and rewritten whole
  std::error_code ec;
  const fs::path file = Folder() / "own.reg";
  for (const auto& entry : fs::directory_iterator(Folder(), ec))
    if (entry.path().extension() == ".bad") fs::remove(entry.path(), ec);
  WriteWhole(file, strText);
  reg::RegistryStore own(file);
  FUZZ_CHECK(SameKeys(own.Snapshot(), first));
  FUZZ_CHECK(own.TakeLeftOutNotice() == !leftOut.empty());
  FUZZ_CHECK(reg::ParseRegText(ReadWhole(file), &error));
  int nKept = 0;
  for (const auto& entry : fs::directory_iterator(Folder(), ec)) {
    if (entry.path().extension() != ".bad") continue;
    FUZZ_CHECK(ReadWhole(entry.path()) == strText);
    ++nKept;
  }
  FUZZ_CHECK(nKept == (leftOut.empty() ? 0 : 1));

  const std::string strExport = reg::FormatRegText(first);
  const auto reread = reg::ParseRegText(strExport, &error);
  FUZZ_CHECK(reread);
  FUZZ_CHECK(SameKeys(Stored("second.reg", *reread), first));
  return 0;
}
