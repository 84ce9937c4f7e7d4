/*
 * Builds a window region from a skin bitmap, taking the colour of pixel (0, 0) widened by a
 * tolerance per channel as see-through, and returns the region as a data block.
 */
#include "shell/ui/RegionFromBitmap.h"

#include <algorithm>

#include "platform/ui/Region.h"

bool RegionFromBitmap(HBITMAP hBitmap, COLORREF crTolerance, std::vector<uint8_t>& regionData)
{
  if (!hBitmap || !hBitmap->IsValid()) return false;
  const platform::ui::Bitmap& bmp = *hBitmap;
  const uint32_t key = bmp.At(0, 0);
  const int keyR = (key >> 16) & 0xFF, keyG = (key >> 8) & 0xFF, keyB = key & 0xFF;
  const int tolR = GetRValue(crTolerance), tolG = GetGValue(crTolerance), tolB = GetBValue(crTolerance);
  // Each channel's band is clamped to 0..255: with a tolerance of 16, a key red of 250 gives
  // 234..255 and a key red of 8 gives 0..24.
  const int loR = std::max(0, keyR - tolR), hiR = std::min(255, keyR + tolR);
  const int loG = std::max(0, keyG - tolG), hiG = std::min(255, keyG + tolG);
  const int loB = std::max(0, keyB - tolB), hiB = std::min(255, keyB + tolB);
  auto transparent = [&](int x, int y) {
    const uint32_t p = bmp.At(x, y);
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r >= loR && r <= hiR && g >= loG && g <= hiG && b >= loB && b <= hiB;
  };

  // Runs of opaque pixels, row by row from the top, become one-pixel-high rectangles; every
  // kRegionBatchRects of them are merged into the region built so far.
  platform::ui::Region region;
  std::vector<RECT> batch;
  batch.reserve(100);
  auto flush = [&] {
    region.Union(platform::ui::Region::FromRects(batch));
    batch.clear();
  };
  for (int y = 0; y < bmp.nHeight; ++y) {
    for (int x = 0; x < bmp.nWidth; ++x) {
      const int x0 = x;
      while (x < bmp.nWidth && !transparent(x, y)) ++x;
      if (x > x0) {
        batch.push_back({x0, y, x, y + 1});
        // Merging every kRegionBatchRects rectangles keeps each batch bounded; the flush after the
        // loops takes whatever remains.
        if (static_cast<int>(batch.size()) == kRegionBatchRects) flush();
      }
    }
  }
  flush();
  regionData = region.ToRegionData();
  return true;
}
