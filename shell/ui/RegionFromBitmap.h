// The window region of a skin image: every pixel whose colour differs from the colour of
// pixel (0, 0) by more than the tolerance in some channel belongs to the window.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/ui/OlePic.h"

// Rectangles per region batch before they are merged into the result.
inline constexpr int kRegionBatchRects = 2000;

// crTolerance holds one tolerance per channel (0x00BBGGRR; 0x101010 is 16 for each).
// On success regionData is the region-data block (header and rectangles, as GetRegionData
// gives it); false for a missing or empty picture.
bool RegionFromBitmap(HBITMAP hBitmap, COLORREF crTolerance, std::vector<uint8_t>& regionData);
