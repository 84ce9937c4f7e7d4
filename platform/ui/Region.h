// A window region: a set of pixels kept as y-x bands of rectangles, the way Windows keeps one.
// Two regions with the same pixels have the same rectangles, so the serialized region-data
// block (the bytes GetRegionData returns) does not depend on how the region was built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/WinDefs.h"

namespace platform::ui {

class Region {
 public:
  Region() = default;
  static Region FromRect(const RECT& rc);
  // The union of any number of rectangles (empty or inverted ones add nothing).
  static Region FromRects(const std::vector<RECT>& rects);
  // A region-data block: the 32-byte header (dwSize 32, iType RDH_RECTANGLES, nCount,
  // nRgnSize, rcBound) followed by nCount rectangles. Nothing when the block is malformed.
  static std::optional<Region> FromRegionData(const uint8_t* pData, size_t nBytes);

  void Union(const Region& other);  // CombineRgn with RGN_OR
  bool IsEmpty() const { return m_bands.empty(); }
  RECT Box() const;  // bounding box; all zero for an empty region
  int Type() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
  bool Contains(int x, int y) const;
  std::vector<RECT> Rects() const;  // banded, top to bottom, left to right
  std::vector<uint8_t> ToRegionData() const;

  bool operator==(const Region& other) const = default;

 private:
  struct Span {
    LONG left;
    LONG right;
    bool operator==(const Span&) const = default;
  };
  struct Band {
    LONG top;
    LONG bottom;
    std::vector<Span> spans;
    bool operator==(const Band&) const = default;
  };
  void Coalesce();
  std::vector<Band> m_bands;
};

}  // namespace platform::ui
