// The content of a classic (non-HTML) dialog window: picture areas that other code draws into
// through their X window (video), and image buttons whose faces the program paints. Positions
// are pixels inside the window. Input on a button comes back through IClassicEvents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/WinDefs.h"

namespace platform::ui {

enum class ButtonInput { Enter, Leave, Down, Up };

// The standard controls of a classic dialog page. A slider runs from 0 to 100 with a tick every
// 10; a push button is the dialog's default one when its text is given with a leading '*'. A list
// box shows its items in a scrolled list, one chosen at a time.
enum class ControlKind { Label, CheckBox, ComboBox, Slider, PushButton, ListBox };
// What a standard control reports: a click (push button, check box; a double click or Enter on a
// list box's item), a new choice (combo box, list box), a new position (slider).
enum class ControlNotify { Clicked, SelectionChanged, PositionChanged };

class IClassicEvents {
 public:
  virtual ~IClassicEvents() = default;
  // Mouse input on an image button; for Up, bOver tells whether the pointer is still over it.
  virtual void OnButtonInput(int nId, ButtonInput input, bool bOver) = 0;
  // A standard control changed by the user (never for changes the program makes).
  virtual void OnControlNotify(int /*nId*/, ControlNotify /*notify*/) {}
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

  // Standard controls (not every content offers them: false when not).
  virtual bool AddControl(int /*nId*/, ControlKind /*kind*/, const RECT& /*rc*/, const std::string& /*strText*/)
  {
    return false;
  }
  virtual void SetControlText(int /*nId*/, const std::string& /*strText*/) {}
  virtual std::string GetControlText(int /*nId*/) const { return {}; }
  virtual void EnableControl(int /*nId*/, bool /*bEnable*/) {}
  virtual bool IsControlEnabled(int /*nId*/) const { return false; }
  virtual void SetCheck(int /*nId*/, bool /*bChecked*/) {}
  virtual bool GetCheck(int /*nId*/) const { return false; }
  virtual void SetComboItems(int /*nId*/, const std::vector<std::string>& /*items*/) {}
  virtual void SetSelection(int /*nId*/, int /*nIndex*/) {}  // -1: none
  virtual int GetSelection(int /*nId*/) const { return -1; }
  virtual void SetPosition(int /*nId*/, int /*nPos*/) {}
  virtual int GetPosition(int /*nId*/) const { return 0; }
  virtual void FocusControl(int /*nId*/) {}
};

}  // namespace platform::ui
