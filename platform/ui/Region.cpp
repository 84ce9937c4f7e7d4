/*
 * Builds and queries regions stored as bands. Each band covers rows top..bottom-1 and holds
 * sorted, non-overlapping spans of columns left..right-1. FromRects sweeps the rectangles' y
 * boundaries to make bands and merges overlapping or touching spans; Coalesce then joins equal
 * neighbouring bands. Union, FromRegionData and ToRegionData all pass through Rects and FromRects.
 * The region-data block uses the same little-endian 32-bit layout for reading and writing.
 */
#include "platform/ui/Region.h"

#include <algorithm>
#include <cstring>

namespace platform::ui {

namespace {

// The size of the region-data header: eight 32-bit fields.
constexpr uint32_t kHeaderSize = 32;

// Writes v little-endian at offset at. The vector must already hold at+4 bytes.
void PutLong(std::vector<uint8_t>& out, size_t at, int32_t v)
{
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

// Reads four bytes little-endian; the caller makes sure they are there.
int32_t GetLong(const uint8_t* p)
{
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace

Region Region::FromRect(const RECT& rc)
{
  Region r;
  // An empty or inverted rectangle gives the empty region.
  if (rc.right > rc.left && rc.bottom > rc.top) r.m_bands.push_back({rc.top, rc.bottom, {{rc.left, rc.right}}});
  return r;
}

Region Region::FromRects(const std::vector<RECT>& rects)
{
  // Sweep: every y boundary starts a band whose spans are the union of the rectangles covering it.
  std::vector<LONG> ys;
  for (const RECT& rc : rects) {
    if (rc.right <= rc.left || rc.bottom <= rc.top) continue;
    ys.push_back(rc.top);
    ys.push_back(rc.bottom);
  }
  Region r;
  if (ys.empty()) return r;
  std::sort(ys.begin(), ys.end());
  // Duplicate boundaries would make zero-height bands, so each y value is kept once.
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // Rectangles sorted by top, so each band only looks at those that started.
  std::vector<const RECT*> byTop;
  for (const RECT& rc : rects)
    if (rc.right > rc.left && rc.bottom > rc.top) byTop.push_back(&rc);
  std::sort(byTop.begin(), byTop.end(), [](const RECT* a, const RECT* b) { return a->top < b->top; });
  std::vector<const RECT*> active;
  size_t next = 0;
  // Band i covers ys[i]..ys[i+1]. Rectangles (0,0,10,10) and (5,5,15,15) give ys 0,5,10,15 and
  // three bands: 0-5 with span 0-10, 5-10 with span 0-15, and 10-15 with span 5-15.
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const LONG y0 = ys[i], y1 = ys[i + 1];
    while (next < byTop.size() && byTop[next]->top <= y0) active.push_back(byTop[next++]);
    // Rectangles ending at or above the band's top leave the active set; none can end inside the
    // band.
    active.erase(std::remove_if(active.begin(), active.end(), [&](const RECT* rc) { return rc->bottom <= y0; }),
                 active.end());
    // A vertical gap between rectangles gets no band.
    if (active.empty()) continue;
    std::vector<Span> spans;
    spans.reserve(active.size());
    for (const RECT* rc : active) spans.push_back({rc->left, rc->right});
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
    std::vector<Span> merged;
    for (const Span& s : spans) {
      // Touching spans merge as well as overlapping ones, so 0-5 and 5-10 become 0-10.
      if (!merged.empty() && s.left <= merged.back().right)
        merged.back().right = std::max(merged.back().right, s.right);
      else
        merged.push_back(s);
    }
    r.m_bands.push_back({y0, y1, std::move(merged)});
  }
  // Without this step, a boundary of one rectangle that falls inside another would split bands
  // that have equal spans, and equal pixel sets would serialize differently.
  r.Coalesce();
  return r;
}

std::optional<Region> Region::FromRegionData(const uint8_t* pData, size_t nBytes)
{
  if (!pData || nBytes < kHeaderSize) return std::nullopt;
  // Only a 32-byte header with the rectangles type is accepted; the size and bounding-box fields
  // are not read.
  if (static_cast<uint32_t>(GetLong(pData)) != kHeaderSize ||
      static_cast<uint32_t>(GetLong(pData + 4)) != RDH_RECTANGLES)
    return std::nullopt;
  const uint32_t nCount = static_cast<uint32_t>(GetLong(pData + 8));
  // The count must fit in the bytes after the header at 16 per rectangle. Dividing instead of
  // multiplying avoids overflow of 16 * nCount. Trailing extra bytes are allowed.
  if (nCount > (nBytes - kHeaderSize) / 16) return std::nullopt;
  std::vector<RECT> rects(nCount);
  for (uint32_t i = 0; i < nCount; ++i) {
    const uint8_t* p = pData + kHeaderSize + 16 * i;
    rects[i] = {GetLong(p), GetLong(p + 4), GetLong(p + 8), GetLong(p + 12)};
  }
  // The stored rectangles are rebuilt through FromRects, so overlapping or unsorted input still
  // ends up in banded form.
  return FromRects(rects);
}

void Region::Union(const Region& other)
{
  if (other.IsEmpty()) return;
  // When this region is empty, a plain copy replaces the rebuild.
  if (IsEmpty()) {
    m_bands = other.m_bands;
    return;
  }
  // A union is computed by flattening both regions to rectangles and sweeping them again.
  std::vector<RECT> rects = Rects();
  const std::vector<RECT> more = other.Rects();
  rects.insert(rects.end(), more.begin(), more.end());
  *this = FromRects(rects);
}

void Region::Coalesce()
{
  // Vertically adjacent bands with the same spans become one band.
  std::vector<Band> out;
  for (Band& b : m_bands) {
    // Only bands that touch, with no vertical gap, and have equal spans are joined.
    if (!out.empty() && out.back().bottom == b.top && out.back().spans == b.spans)
      out.back().bottom = b.bottom;
    else
      out.push_back(std::move(b));
  }
  m_bands = std::move(out);
}

RECT Region::Box() const
{
  if (m_bands.empty()) return {};
  // Top and bottom come from the first and last bands because bands are sorted. Left and right
  // need the scan because each band has its own spans.
  RECT box{m_bands.front().spans.front().left, m_bands.front().top, m_bands.front().spans.back().right,
           m_bands.back().bottom};
  for (const Band& b : m_bands) {
    box.left = std::min(box.left, b.spans.front().left);
    box.right = std::max(box.right, b.spans.back().right);
  }
  return box;
}

int Region::Type() const
{
  if (m_bands.empty()) return NULLREGION;
  return (m_bands.size() == 1 && m_bands.front().spans.size() == 1) ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::Contains(int x, int y) const
{
  for (const Band& b : m_bands) {
    // Bands run top to bottom, so a y above this band lies in no later band either.
    if (y < b.top) return false;
    if (y >= b.bottom) continue;
    for (const Span& s : b.spans)
      if (x >= s.left && x < s.right) return true;
    // Only one band can hold y, so no later band is checked.
    return false;
  }
  return false;
}

std::vector<RECT> Region::Rects() const
{
  std::vector<RECT> out;
  for (const Band& b : m_bands)
    for (const Span& s : b.spans) out.push_back({s.left, b.top, s.right, b.bottom});
  return out;
}

std::vector<uint8_t> Region::ToRegionData() const
{
  const std::vector<RECT> rects = Rects();
  // The header plus 16 bytes per rectangle, zero-filled.
  std::vector<uint8_t> out(kHeaderSize + 16 * rects.size(), 0);
  const RECT box = Box();
  PutLong(out, 0, kHeaderSize);
  PutLong(out, 4, RDH_RECTANGLES);
  PutLong(out, 8, static_cast<int32_t>(rects.size()));
  // nRgnSize counts the rectangle bytes only, not the header.
  PutLong(out, 12, static_cast<int32_t>(16 * rects.size()));
  PutLong(out, 16, box.left);
  PutLong(out, 20, box.top);
  PutLong(out, 24, box.right);
  PutLong(out, 28, box.bottom);
  for (size_t i = 0; i < rects.size(); ++i) {
    const size_t at = kHeaderSize + 16 * i;
    PutLong(out, at, rects[i].left);
    PutLong(out, at + 4, rects[i].top);
    PutLong(out, at + 8, rects[i].right);
    PutLong(out, at + 12, rects[i].bottom);
  }
  return out;
}

}  // namespace platform::ui
