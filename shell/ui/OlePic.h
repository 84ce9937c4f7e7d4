// COlePic: loads a picture (PNG, GIF, JPEG or bitmap) from the resources, a file or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/WinDefs.h"

using HBITMAP = const platform::ui::Bitmap*;

class COlePic {
 public:
  COlePic() = default;
  virtual ~COlePic() = default;
  // The resource of a kind ("GUI") and a name ("#347" selects the numeric id).
  BOOL LoadResourcePicture(const std::string& strName, const std::string& strType);
  BOOL LoadFilePicture(const std::string& strPath);
  BOOL LoadPictureData(const uint8_t* pData, size_t nSize);
  void FreePicture();

  HBITMAP m_hBitmap = nullptr;  // the loaded picture; owned by it

 private:
  std::unique_ptr<platform::ui::Bitmap> m_pPicture;
};
