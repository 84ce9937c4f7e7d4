// CxSkinButton: a push button, check box or radio button painted with bitmaps for its states
// (normal, pressed, hover, disabled, focus) and shaped by a mask bitmap. The button's logic
// and its face: the window that shows it hands it the mouse and keyboard and paints the face
// that Render gives.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Region.h"
#include "platform/ui/WinDefs.h"

inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
inline constexpr DWORD BS_TYPEMASK = 0xF;
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

class CxSkinButton {
 public:
  CxSkinButton();
  virtual ~CxSkinButton();

  // Attaching to a control of this style: a check box, a radio button or a push button.
  void SubclassStyle(DWORD dwStyle);
  // Bitmaps are resources of the kind "BITMAP" (0 is none; no disabled bitmap: the normal one).
  // Draw mode: 0 with bit 15 set, 2 above 1, else as given; a margin with bit 15 set is 0.
  void SetSkin(UINT nNormal, UINT nDown, UINT nOver = 0, UINT nDisabled = 0, UINT nFocus = 0, UINT nMask = 0,
               short nDrawMode = 1, short nBorder = 1, short nFocusMargin = 0);
  // The same with pictures already loaded (tests, generated faces).
  void SetSkinBitmaps(std::optional<platform::ui::Bitmap> normal, std::optional<platform::ui::Bitmap> down,
                      std::optional<platform::ui::Bitmap> over, std::optional<platform::ui::Bitmap> disabled,
                      std::optional<platform::ui::Bitmap> focus, std::optional<platform::ui::Bitmap> mask,
                      short nDrawMode, short nBorder, short nFocusMargin);
  // Radio buttons that clear each other's check.
  static void MakeGroup(const std::vector<CxSkinButton*>& buttons);

  void SetCheck(int nCheck);
  int GetCheck() const { return m_bChecked ? BST_CHECKED : BST_UNCHECKED; }
  void EnableWindow(bool bEnable) { m_bEnabled = bEnable; }
  void SetFocus(bool bFocus);

  // Input. OnLButtonUp gives true when the release over the button is a click.
  void OnMouseMove(bool bOverButton);
  void OnMouseLeave();
  void OnLButtonDown();
  bool OnLButtonUp(bool bOverButton);
  void OnLButtonDblClk() { OnLButtonDown(); }
  void OnKeySpace();

  // What the face shows now, nullptr for the button-face colour.
  const platform::ui::Bitmap* CurrentBitmap() const;
  bool IsPushedLook() const { return m_bChecked || (m_bPressed && m_bHover); }
  // The face at the given size: the state's bitmap (disabled, pushed, hover, focus or normal)
  // in the draw mode, only where the mask is not white; the button-face colour elsewhere.
  platform::ui::Bitmap Render(int cx, int cy) const;
  // The button's shape (from the mask), and the size draw mode 0 gives the button.
  const std::optional<platform::ui::Region>& GetRegion() const { return m_region; }
  std::optional<SIZE> MaskSize() const;

  bool m_bChecked = false;
  int m_nButtonKind = 0;  // 0 push button, 2 check box, 4 radio button
  bool m_bHover = false;
  bool m_bPressed = false;
  int m_nFocusMargin = 0;
  COLORREF m_crText;
  bool m_bBorder = true;
  int m_nDrawMode = 1;  // 0 one-to-one, 1 stretched, 2 tiled

 private:
  void ClearOthersInGroup();
  std::optional<platform::ui::Bitmap> m_normal, m_down, m_disabled, m_mask, m_over, m_focus;
  std::optional<platform::ui::Region> m_region;
  bool m_bEnabled = true;
  bool m_bFocused = false;
  std::shared_ptr<std::vector<CxSkinButton*>> m_pGroup;
};

// The region of a mask: its non-white pixels, rows scanned from the bottom up.
platform::ui::Region RegionFromMask(const platform::ui::Bitmap& mask);
