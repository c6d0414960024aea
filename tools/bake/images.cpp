// PNG sources into 8-bit RGBA, and the texture records made from them.

#include <cstring>
#include <png.h>

#include "gfx/texobj.h"
#include "host/gx.h"
#include "tools/bake/bake.h"
#include "tools/bakelib/texwriter.h"
#include "tools/bakelib/tplwriter.h"

namespace disc {

bool LoadPNG(const std::string& file, Image* out, std::string* err) {
  bake::Bytes bytes;
  if (!ReadFile(file, &bytes, err)) return false;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    *err = Where(file, 0, "not a PNG image");
    return false;
  }
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    *err = Where(file, 0, "PNG image cannot be read (%s)", image.message);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  out->width = image.width;
  out->height = image.height;
  out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr)) {
    *err = Where(file, 0, "PNG image cannot be decoded (%s)", image.message);
    png_image_free(&image);
    return false;
  }
  if (!out->width || !out->height || out->width > GX_MAX_TEXTURE_SIZE || out->height > GX_MAX_TEXTURE_SIZE) {
    *err = Where(file, 0, "image of %u x %u: a side must be 1 to %u", out->width, out->height, GX_MAX_TEXTURE_SIZE);
    return false;
  }
  return true;
}

bool TexFormatByName(const std::string& name, u32* format) {
  static const struct {
    const char* name;
    u32 format;
  } kFormats[] = {{"I4", GX_TF_I4},         {"I8", GX_TF_I8},         {"IA4", GX_TF_IA4},     {"IA8", GX_TF_IA8},
                  {"RGB565", GX_TF_RGB565}, {"RGB5A3", GX_TF_RGB5A3}, {"RGBA8", GX_TF_RGBA8}, {"CMPR", GX_TF_CMPR},
                  {"C4", GX_TF_C4},         {"C8", GX_TF_C8}};
  for (const auto& f : kFormats) {
    if (name == f.name) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

bool TextureRecord(const std::string& file, const Image& image, const std::string& format, bake::Bytes* out,
                   std::string* err) {
  TexRomDesc d;
  d.width = (u16)image.width;
  d.height = (u16)image.height;
  d.flags = TEXROM_MIN_LINEAR;
  u32 gx;
  if (format == "RGBA8") {
    d.formatWord = 0x52048888u;  // class 5, 32 bits a texel, four components
    gx = GX_TF_RGBA8;
  } else if (format == "I8") {
    d.formatWord = 0x10810000u;  // class 1, 8 bits, one component
    gx = GX_TF_I8;
  } else {
    *err = Where(file, 0, "texture format '%s' is not one of RGBA8, I8", format.c_str());
    return false;
  }
  *out = TexWriter_Build(d, bake::TplEncode(image.rgba.data(), image.width, image.height, gx));
  return true;
}

}  // namespace disc
