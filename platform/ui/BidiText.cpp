#include "platform/ui/BidiText.h"

#include <cstddef>
#include <vector>

namespace platform::ui {

namespace {

constexpr std::string_view kFsi = "\xE2\x81\xA8";  // U+2068 FIRST STRONG ISOLATE
constexpr std::string_view kPdi = "\xE2\x81\xA9";  // U+2069 POP DIRECTIONAL ISOLATE

enum class Control { None, Embedding, PopEmbedding, Isolate, PopIsolate };

// The directional control at the start of text (all are three bytes in UTF-8).
Control ControlAt(std::string_view text)
{
  if (text.size() < 3 || text[0] != '\xE2') return Control::None;
  const auto c1 = static_cast<unsigned char>(text[1]), c2 = static_cast<unsigned char>(text[2]);
  if (c1 == 0x80 && c2 >= 0xAA && c2 <= 0xAE) return c2 == 0xAC ? Control::PopEmbedding : Control::Embedding;
  if (c1 == 0x81 && c2 >= 0xA6 && c2 <= 0xA9) return c2 == 0xA9 ? Control::PopIsolate : Control::Isolate;
  return Control::None;
}

// The length of the paragraph separator at the start of text, 0 when there is none: the bidi
// algorithm's paragraph ends every embedding and isolate.
size_t SeparatorAt(std::string_view text)
{
  if (text.empty()) return 0;
  const char c = text[0];
  if (c == '\r') return text.size() > 1 && text[1] == '\n' ? 2 : 1;
  if (c == '\n' || c == '\x1C' || c == '\x1D' || c == '\x1E') return 1;
  if (text.size() >= 2 && c == '\xC2' && text[1] == '\x85') return 2;                       // U+0085
  if (text.size() >= 3 && c == '\xE2' && text[1] == '\x80' && text[2] == '\xA9') return 3;  // U+2029
  return 0;
}

// True for a direction control or a right-to-left character (Hebrew, Arabic and the other scripts
// of the right-to-left blocks, their presentation forms, RLM) at the start of text; nLength its bytes.
bool IsRightToLeftOrControlAt(std::string_view text, size_t& nLength)
{
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  nLength = 1;
  if (b(0) < 0x80) return false;
  nLength = b(0) >= 0xF0 ? 4 : b(0) >= 0xE0 ? 3 : 2;
  if (nLength > text.size()) {
    nLength = 1;
    return false;
  }
  char32_t c = b(0) & (0x7F >> nLength);
  for (size_t i = 1; i < nLength; ++i) c = (c << 6) | (b(i) & 0x3F);
  return (c >= 0x0590 && c <= 0x08FF) || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

// One line: its controls paired as the bidi algorithm pairs them, the unpaired ones left out.
void AppendIsolatedLine(std::string_view line, std::string& out)
{
  struct Open {
    size_t nAt;
    bool bIsolate;
  };
  std::vector<Open> open;
  size_t nOpenIsolates = 0;
  std::vector<size_t> dropped;
  for (size_t i = 0; i < line.size(); ++i) {
    switch (ControlAt(line.substr(i))) {
      case Control::None:
        continue;
      case Control::Embedding:
        open.push_back({i, false});
        break;
      case Control::Isolate:
        open.push_back({i, true});
        ++nOpenIsolates;
        break;
      case Control::PopEmbedding:
        // closes the innermost embedding, never across an isolate
        if (!open.empty() && !open.back().bIsolate)
          open.pop_back();
        else
          dropped.push_back(i);
        break;
      case Control::PopIsolate:
        if (nOpenIsolates == 0) {
          dropped.push_back(i);
          break;
        }
        // the embeddings opened inside the isolate end with it unpaired
        while (!open.back().bIsolate) {
          dropped.push_back(open.back().nAt);
          open.pop_back();
        }
        open.pop_back();
        --nOpenIsolates;
        break;
    }
    i += 2;
  }
  for (const Open& o : open) dropped.push_back(o.nAt);
  if (dropped.size() * 3 == line.size()) return;  // nothing but controls
  std::vector<bool> skip(line.size(), false);
  for (size_t nAt : dropped) skip[nAt] = true;
  out += kFsi;
  size_t nFrom = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (!skip[i]) continue;
    out.append(line.substr(nFrom, i - nFrom));
    nFrom = i + 3;
    i += 2;
  }
  out.append(line.substr(nFrom));
  out += kPdi;
}

}  // namespace

std::string BidiIsolate(std::string_view text)
{
  bool bCanReorder = false;
  for (size_t i = 0, nLength = 1; i < text.size() && !bCanReorder; i += nLength)
    bCanReorder = IsRightToLeftOrControlAt(text.substr(i), nLength);
  if (!bCanReorder) return std::string(text);
  std::string out;
  out.reserve(text.size() + 6);
  size_t nLine = 0;
  for (size_t i = 0; i <= text.size();) {
    const size_t nSeparator = i < text.size() ? SeparatorAt(text.substr(i)) : 0;
    if (i < text.size() && nSeparator == 0) {
      ++i;
      continue;
    }
    AppendIsolatedLine(text.substr(nLine, i - nLine), out);
    if (i == text.size()) break;
    out.append(text.substr(i, nSeparator));
    i += nSeparator;
    nLine = i;
  }
  return out;
}

}  // namespace platform::ui
