// CProgressST: a progress bar whose filled part is a tiled bitmap (the level meters).
#pragma once

#include <optional>

#include "platform/ui/Image.h"
#include "platform/ui/WinDefs.h"

class CProgressST {
 public:
  CProgressST() = default;
  virtual ~CProgressST() = default;
  void SetRange(int nLower, int nUpper);
  int SetPos(int nPos);  // clamped into the range; the previous position
  int GetPos() const { return m_nPos; }
  // A resource of the kind "BITMAP"; false when it does not load.
  BOOL SetBitmap(UINT nBitmapId, BOOL bRepaint = TRUE);
  void SetBitmapPicture(const platform::ui::Bitmap& bitmap);

  // (|lower| + pos) * (100 / range), truncated.
  int Percent() const;
  // The right edge of the filled part in a client area of that width.
  int FilledRight(int nClientWidth) const;
  // The control's face: the tile over the filled part (inset by one pixel, drawn from (2, 2)),
  // the background elsewhere.
  platform::ui::Bitmap Render(int cx, int cy, uint32_t background = 0xF0F0F0) const;

  int m_nLower = 0;
  int m_nUpper = 100;
  int m_nRange = 100;
  int m_nStep = 10;
  int m_nPos = 0;

 private:
  std::optional<platform::ui::Bitmap> m_bitmap;
};
