/*
 * Converts between encoded pictures and Bitmap through gdk-pixbuf. Decoding feeds all the bytes to
 * a loader, accepts only 8-bit RGB results, and packs the first three channels of each pixel into
 * 0x00RRGGBB. Any fourth (alpha) byte is skipped. Encoding fills a new three-channel pixbuf and
 * saves it as PNG; an invalid bitmap or a failed save gives an empty string.
 */
#include "platform/ui/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform::ui {

std::optional<Bitmap> DecodeImage(const uint8_t* pData, size_t nBytes)
{
  if (!pData || nBytes == 0) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  // Close runs only after a successful write; the loader's pixbuf is complete only once both have
  // succeeded.
  const bool ok = gdk_pixbuf_loader_write(loader, pData, nBytes, &error) && gdk_pixbuf_loader_close(loader, &error);
  if (error) g_error_free(error);
  std::optional<Bitmap> result;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    Bitmap bmp(w, h);
    for (int y = 0; y < h; ++y) {
      // Rows are addressed by rowstride, which may exceed width × channels because of padding; the
      // size_t cast keeps y × stride from overflowing int.
      const guchar* row = data + static_cast<size_t>(y) * stride;
      for (int x = 0; x < w; ++x) {
        const guchar* p = row + x * channels;
        bmp.Set(x, y, (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2]);
      }
    }
    result = std::move(bmp);
  } else if (!ok) {
    // a failed load leaves the loader half-open; closing it again is harmless
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return result;
}

std::string EncodePng(const Bitmap& bitmap)
{
  if (!bitmap.IsValid()) return {};
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, bitmap.nWidth, bitmap.nHeight);
  // Stride is used again, since a new pixbuf's rows may also be padded.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* data = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < bitmap.nHeight; ++y)
    for (int x = 0; x < bitmap.nWidth; ++x) {
      guchar* p = data + static_cast<size_t>(y) * stride + x * 3;
      const uint32_t c = bitmap.At(x, y);
      p[0] = (c >> 16) & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = c & 0xFF;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  std::string out;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) out.assign(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

}  // namespace platform::ui
