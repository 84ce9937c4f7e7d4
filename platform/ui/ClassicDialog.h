// The content of a classic (non-HTML) dialog window: picture areas that other code draws into
// through their X window (video), and image buttons whose faces the program paints. Positions
// are pixels inside the window. Input on a button comes back through IClassicEvents.
#pragma once

#include <cstdint>

#include "platform/ui/Image.h"
#include "platform/ui/WinDefs.h"

namespace platform::ui {

enum class ButtonInput { Enter, Leave, Down, Up };

class IClassicEvents {
 public:
  virtual ~IClassicEvents() = default;
  // Mouse input on an image button; for Up, bOver tells whether the pointer is still over it.
  virtual void OnButtonInput(int nId, ButtonInput input, bool bOver) = 0;
};

class IClassicContent {
 public:
  virtual ~IClassicContent() = default;
  virtual bool AddPicture(int nId, const RECT& rc) = 0;
  // The X window of a picture area, there before the dialog is first shown (0 for an unknown id).
  virtual uint64_t PictureWindowId(int nId) const = 0;
  virtual bool AddImageButton(int nId, const RECT& rc) = 0;
  virtual void SetButtonFace(int nId, const Bitmap& face) = 0;
  virtual void ShowControl(int nId, bool bShow) = 0;
  virtual bool IsControlVisible(int nId) const = 0;
};

}  // namespace platform::ui
