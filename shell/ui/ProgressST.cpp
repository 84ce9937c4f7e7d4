/*
 * Keeps a range and a position clamped into it, turns them into a percentage and a filled width,
 * and paints that width with a bitmap tiled over it. The bitmap comes from a numbered "BITMAP"
 * resource or is copied in.
 */
#include "shell/ui/ProgressST.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/Resources.h"

void CProgressST::SetRange(int nLower, int nUpper)
{
  m_nLower = nLower;
  m_nUpper = nUpper;
  // The range is never zero, so Percent never divides by it: SetRange(50, 50) keeps 1, and
  // SetRange(100, 0) gives 100.
  m_nRange = std::max(1, std::abs(nUpper - nLower));
}

int CProgressST::SetPos(int nPos)
{
  const int old = m_nPos;
  // The bounds are sorted first, so a reversed range such as (100, 0) clamps as well.
  m_nPos = std::clamp(nPos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
  return old;
}

BOOL CProgressST::SetBitmap(UINT nBitmapId, BOOL)
{
  auto path = platform::ui::FindResourcePath("BITMAP", std::to_string(nBitmapId));
  auto bytes = path ? platform::ui::LoadResource(*path) : std::nullopt;
  auto bmp =
      bytes ? platform::ui::DecodeImage(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()) : std::nullopt;
  if (!bmp) return FALSE;
  m_bitmap = std::move(bmp);
  return TRUE;
}

void CProgressST::SetBitmapPicture(const platform::ui::Bitmap& bitmap)
{
  m_bitmap = bitmap;
}

int CProgressST::Percent() const
{
  return static_cast<int>((std::abs(m_nLower) + m_nPos) * (100.0 / m_nRange));
}

int CProgressST::FilledRight(int nClientWidth) const
{
  const int right = static_cast<int>(nClientWidth / 100.0 * Percent());
  // Width 200 at 50% gives 100. Only a percent over 100 can pass the width, and then the last
  // pixel column becomes the edge: 101% gives 199.
  return right > nClientWidth ? nClientWidth - 1 : right;
}

platform::ui::Bitmap CProgressST::Render(int cx, int cy, uint32_t background) const
{
  platform::ui::Bitmap face(std::max(0, cx), std::max(0, cy), background);
  if (!m_bitmap || !m_bitmap->IsValid()) return face;
  const int right = FilledRight(cx);
  // the filled rectangle shrunk by a pixel on each side, tiled from its top-left corner
  for (int y = 1; y < cy - 1; ++y)
    for (int x = 1; x < right - 1; ++x) {
      // Tile coordinates start at 0 for the first inner pixel, so x = 1 reads tile column 0.
      const int tx = (x - 1) % m_bitmap->nWidth, ty = (y - 1) % m_bitmap->nHeight;
      const int dx = x + 1, dy = y + 1;  // copied to the control at (2, 2)
      if (dx < cx && dy < cy) face.Set(dx, dy, m_bitmap->At(tx, ty));
    }
  return face;
}
