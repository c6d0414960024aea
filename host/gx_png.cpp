// PNG files for presented frames and test images, over libpng. RGBA bytes,
// rows from the top. Errors are reported, never thrown. Any thread.

#include <cstdio>
#include <png.h>

#include "host/gx.h"
#include "host/os.h"

// Wraps libpng's simplified API: the writer encodes a tightly packed buffer in one call, while the
// reader takes the header first, sizes the caller's vector from it, then decodes.
bool GXHostWritePNG(const char* path, const u8* rgba, u32 width, u32 height, bool fast) {
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  img.width = width;
  img.height = height;
  img.format = PNG_FORMAT_RGBA;
  img.flags = fast ? PNG_IMAGE_FLAG_FAST : 0;
  if (!png_image_write_to_file(&img, path, 0, rgba, (png_int_32)(width * 4), nullptr)) {
    OSReport("GXHostWritePNG: cannot write %s: %s\n", path, img.message);
    return false;
  }
  return true;
}

bool GXHostReadPNG(const char* path, std::vector<u8>* rgba, u32* width, u32* height) {
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path)) {
    OSReport("GXHostReadPNG: cannot read %s: %s\n", path, img.message);
    return false;
  }
  // Replaces the file's own format, filled in by the header read, so any PNG decodes to four bytes
  // a pixel: 3 x 2 needs 24 bytes.
  img.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgba->data(), 0, nullptr)) {
    OSReport("GXHostReadPNG: cannot decode %s: %s\n", path, img.message);
    png_image_free(&img);
    // The vector is already resized here, but width and height keep the caller's values.
    return false;
  }
  *width = img.width;
  *height = img.height;
  return true;
}
