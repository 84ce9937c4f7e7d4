// Decoded pictures: what a skin image or a button bitmap is once loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

struct Bitmap {
  int nWidth = 0;
  int nHeight = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom

  Bitmap() = default;
  Bitmap(int w, int h, uint32_t fill = 0) : nWidth(w), nHeight(h), pixels(static_cast<size_t>(w) * h, fill) {}
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * nWidth + x]; }
  void Set(int x, int y, uint32_t rgb) { pixels[static_cast<size_t>(y) * nWidth + x] = rgb; }
  bool IsValid() const { return nWidth > 0 && nHeight > 0; }
};

// PNG, GIF, JPEG or BMP bytes; nothing when they are not a picture. Transparency is dropped:
// skins mark their cut-out parts with a colour, not with an alpha channel.
std::optional<Bitmap> DecodeImage(const uint8_t* pData, size_t nBytes);
// PNG bytes of a bitmap (for screenshots and tests).
std::string EncodePng(const Bitmap& bitmap);

}  // namespace platform::ui
