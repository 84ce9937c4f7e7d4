/*
 * Keeps a skinned button's state (kind, check, focus, hover, press, enabled) and picks, from up to
 * five bitmaps, the one to paint. It draws that bitmap clipped, stretched or tiled, cut by an
 * optional mask whose non-white pixels also give the button's region. Mouse and key handlers
 * change the state, and OnLButtonUp reports a finished click and toggles or sets the check as the
 * kind requires. Radio buttons joined by MakeGroup share one list, so checking one clears the
 * others, and each button leaves the list when it is destroyed.
 */
#include "shell/ui/SkinButton.h"

#include <algorithm>

#include "platform/ui/Resources.h"

namespace ui = platform::ui;

namespace {

constexpr uint32_t kButtonFace = 0xF0F0F0;  // RGB, as the face colour of the desktop's buttons
constexpr uint32_t kWhite = 0xFFFFFF;

std::optional<ui::Bitmap> LoadBitmapResource(UINT nId)
{
  // Id 0 means no bitmap for that state.
  if (!nId) return std::nullopt;
  auto path = ui::FindResourcePath("BITMAP", std::to_string(nId));
  if (!path) return std::nullopt;
  auto bytes = ui::LoadResource(*path);
  if (!bytes) return std::nullopt;
  return ui::DecodeImage(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

}  // namespace

ui::Region RegionFromMask(const ui::Bitmap& mask)
{
  ui::Region region;
  // Rows run from the bottom up. Each run of non-white pixels becomes a one-pixel-high rectangle
  // added to the region, so a row of white, black, black, white gives x from 1 to 3.
  for (int y = mask.nHeight - 1; y >= 0; --y) {
    for (int x = 0; x < mask.nWidth;) {
      while (x < mask.nWidth && mask.At(x, y) == kWhite) ++x;
      const int x0 = x;
      while (x < mask.nWidth && mask.At(x, y) != kWhite) ++x;
      if (x > x0) region.Union(ui::Region::FromRect({x0, y, x, y + 1}));
    }
  }
  return region;
}

CxSkinButton::CxSkinButton() : m_crText(RGB(0, 0, 0)) {}

CxSkinButton::~CxSkinButton()
{
  // The button is removed from the shared list, so the others keep no pointer to it.
  if (m_pGroup) m_pGroup->erase(std::remove(m_pGroup->begin(), m_pGroup->end(), this), m_pGroup->end());
}

void CxSkinButton::SubclassStyle(DWORD dwStyle)
{
  switch (dwStyle & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX:
      // 2 marks an automatic check box and 4 an automatic radio button; every other style is a
      // push button (0).
      m_nButtonKind = 2;
      break;
    case BS_AUTORADIOBUTTON:
      m_nButtonKind = 4;
      break;
    default:
      m_nButtonKind = 0;
      break;
  }
}

void CxSkinButton::SetSkin(UINT nNormal, UINT nDown, UINT nOver, UINT nDisabled, UINT nFocus, UINT nMask,
                           short nDrawMode, short nBorder, short nFocusMargin)
{
  SetSkinBitmaps(LoadBitmapResource(nNormal), LoadBitmapResource(nDown), LoadBitmapResource(nOver),
                 LoadBitmapResource(nDisabled), LoadBitmapResource(nFocus), LoadBitmapResource(nMask), nDrawMode,
                 nBorder, nFocusMargin);
}

void CxSkinButton::SetSkinBitmaps(std::optional<ui::Bitmap> normal, std::optional<ui::Bitmap> down,
                                  std::optional<ui::Bitmap> over, std::optional<ui::Bitmap> disabled,
                                  std::optional<ui::Bitmap> focus, std::optional<ui::Bitmap> mask, short nDrawMode,
                                  short nBorder, short nFocusMargin)
{
  m_normal = std::move(normal);
  m_down = std::move(down);
  m_over = std::move(over);
  m_focus = std::move(focus);
  // Without a disabled bitmap the normal one is copied, so a disabled button still shows its face.
  m_disabled = disabled ? std::move(disabled) : m_normal;
  const uint16_t mode = static_cast<uint16_t>(nDrawMode);
  // A negative value (high bit set) gives 0, and 0 and 1 stay as they are, while 2 or more becomes
  // 2 (tiled): -1 gives 0 and 5 gives 2.
  m_nDrawMode = (mode & 0x8000) ? 0 : (mode > 1 ? 2 : mode);
  m_bBorder = nBorder != 0;
  // A negative margin is taken as 0.
  m_nFocusMargin = (static_cast<uint16_t>(nFocusMargin) & 0x8000) ? 0 : nFocusMargin;
  // Without a new mask, the previous mask and region stay.
  if (mask) {
    m_mask = std::move(mask);
    m_region = RegionFromMask(*m_mask);
  }
}

void CxSkinButton::MakeGroup(const std::vector<CxSkinButton*>& buttons)
{
  auto group = std::make_shared<std::vector<CxSkinButton*>>(buttons);
  // All the buttons share the one list, owned jointly through the shared pointer.
  for (CxSkinButton* b : buttons) b->m_pGroup = group;
}

void CxSkinButton::ClearOthersInGroup()
{
  if (!m_pGroup) return;
  for (CxSkinButton* b : *m_pGroup)
    if (b != this) b->m_bChecked = false;
}

void CxSkinButton::SetCheck(int nCheck)
{
  if (m_nButtonKind == 0) return;  // a push button is never checked
  m_bChecked = nCheck != BST_UNCHECKED;
  // Only a radio button that becomes checked clears its group; unchecking clears nothing.
  if (m_bChecked && m_nButtonKind == 4) ClearOthersInGroup();
}

void CxSkinButton::SetFocus(bool bFocus)
{
  m_bFocused = bFocus;
  if (!bFocus) m_bPressed = false;  // losing the focus releases the mouse capture
}

void CxSkinButton::OnMouseMove(bool bOverButton)
{
  m_bHover = bOverButton;
}

void CxSkinButton::OnMouseLeave()
{
  m_bHover = false;
}

void CxSkinButton::OnLButtonDown()
{
  if (!m_bEnabled) return;
  m_bPressed = true;
  m_bHover = true;
}

bool CxSkinButton::OnLButtonUp(bool bOverButton)
{
  // Only a press that started on this button counts; releasing outside the button or while
  // disabled ends the press with no click.
  if (!m_bPressed) return false;
  m_bPressed = false;
  if (!bOverButton || !m_bEnabled) return false;
  // A check box toggles and a radio button is set, which clears the rest of its group.
  if (m_nButtonKind == 2)
    SetCheck(m_bChecked ? BST_UNCHECKED : BST_CHECKED);
  else if (m_nButtonKind == 4)
    SetCheck(BST_CHECKED);
  return true;
}

void CxSkinButton::OnKeySpace()
{
  if (!m_bEnabled) return;
  if (m_nButtonKind == 2)
    SetCheck(m_bChecked ? BST_UNCHECKED : BST_CHECKED);
  else if (m_nButtonKind == 4)
    SetCheck(BST_CHECKED);
}

const ui::Bitmap* CxSkinButton::CurrentBitmap() const
{
  // The order is disabled, pushed look, hover, focus, normal. A missing disabled or down bitmap
  // gives null and so a plain face, while a missing hover or focus bitmap falls through to the
  // next state.
  if (!m_bEnabled) return m_disabled ? &*m_disabled : nullptr;
  if (IsPushedLook()) return m_down ? &*m_down : nullptr;
  if (m_bHover && m_over) return &*m_over;
  if (m_bFocused && m_focus) return &*m_focus;
  return m_normal ? &*m_normal : nullptr;
}

std::optional<SIZE> CxSkinButton::MaskSize() const
{
  if (!m_mask) return std::nullopt;
  return SIZE{m_mask->nWidth, m_mask->nHeight};
}

ui::Bitmap CxSkinButton::Render(int cx, int cy) const
{
  ui::Bitmap face(std::max(0, cx), std::max(0, cy), kButtonFace);
  const ui::Bitmap* src = CurrentBitmap();
  if (src && src->IsValid()) {
    for (int y = 0; y < face.nHeight; ++y) {
      for (int x = 0; x < face.nWidth; ++x) {
        int sx = x, sy = y;
        if (m_nDrawMode == 1) {
          // Mode 1 stretches by nearest pixel: a 20-pixel-wide source on a 40-pixel face reads
          // column x / 2.
          sx = x * src->nWidth / std::max(1, face.nWidth);
          sy = y * src->nHeight / std::max(1, face.nHeight);
        } else if (m_nDrawMode == 2) {
          // Mode 2 tiles the source from the top-left corner.
          sx = x % src->nWidth;
          sy = y % src->nHeight;
        } else if (x >= src->nWidth || y >= src->nHeight) {
          // Mode 0 leaves the face colour wherever the source does not reach.
          continue;
        }
        // with a mask, only the pixels where the mask is not white are drawn
        if (m_mask && (x >= m_mask->nWidth || y >= m_mask->nHeight || m_mask->At(x, y) == kWhite)) continue;
        face.Set(x, y, src->At(sx, sy));
      }
    }
  }
  return face;
}
