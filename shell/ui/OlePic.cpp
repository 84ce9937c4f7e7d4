/*
 * Each loader gathers the picture's bytes and passes them to LoadPictureData, which decodes them
 * into a bitmap the object owns and points the public m_hBitmap at it. Every loader frees the old
 * picture first, so a load that fails at any step leaves no picture.
 */
#include "shell/ui/OlePic.h"

#include <fstream>
#include <iterator>

#include "platform/ui/Resources.h"

BOOL COlePic::LoadResourcePicture(const std::string& strName, const std::string& strType)
{
  FreePicture();
  auto path = platform::ui::FindResourcePath(strType, strName);
  if (!path) return FALSE;
  auto bytes = platform::ui::LoadResource(*path);
  if (!bytes) return FALSE;
  return LoadPictureData(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

BOOL COlePic::LoadFilePicture(const std::string& strPath)
{
  FreePicture();
  std::ifstream in(strPath, std::ios::binary);
  if (!in) return FALSE;
  // The whole file is read into memory before it is decoded.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadPictureData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

BOOL COlePic::LoadPictureData(const uint8_t* pData, size_t nSize)
{
  FreePicture();
  auto bitmap = platform::ui::DecodeImage(pData, nSize);
  if (!bitmap || !bitmap->IsValid()) return FALSE;
  // m_hBitmap borrows from m_pPicture, so it stays valid only until the next load or FreePicture.
  m_pPicture = std::make_unique<platform::ui::Bitmap>(std::move(*bitmap));
  m_hBitmap = m_pPicture.get();
  return TRUE;
}

void COlePic::FreePicture()
{
  m_hBitmap = nullptr;
  m_pPicture.reset();
}
