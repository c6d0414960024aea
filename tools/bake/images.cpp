// PNG sources into 8-bit RGBA, and the texture records made from them.
// PNGs are read with libpng's full API, not the simplified one: that one
// treats 16-bit files without a gAMA chunk as linear light and brightens
// them on the way to 8 bits.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <png.h>

#include "gfx/texobj.h"
#include "host/gx.h"
#include "tools/bake/bake.h"
#include "tools/bakelib/texwriter.h"
#include "tools/bakelib/tplwriter.h"

namespace disc {

namespace {

// libpng's error path: the message kept, then a jump back to the read.
struct PngRead {
  const u8* data;
  size_t size, at;
  char message[256];
};

void PngError(png_structp png, png_const_charp message) {
  PngRead* r = static_cast<PngRead*>(png_get_error_ptr(png));
  snprintf(r->message, sizeof r->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngData(png_structp png, png_bytep out, png_size_t n) {
  PngRead* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (n > r->size - r->at) png_error(png, "the file is cut short");
  memcpy(out, r->data + r->at, n);
  r->at += n;
}

// An indexed PNG's rows read as one index a byte, then its colours from the
// palette (alpha from tRNS, 0xFF past it): the RGBA png_set_expand gives.
// An index past the palette is refused. Frees the read structures.
bool DecodeIndexed(png_structp png, png_infop info, PngRead* r, Image* out) {
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  png_colorp plte = nullptr;
  int entries = 0;
  png_get_PLTE(png, info, &plte, &entries);
  png_bytep trns = nullptr;
  int alphas = 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &trns, &alphas, nullptr);
  png_set_packing(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != (size_t)width) png_error(png, "unexpected row layout");
  out->indices.assign((size_t)width * height, 0);
  for (int pass = 0; pass < passes; pass++)
    for (png_uint_32 y = 0; y < height; y++) png_read_row(png, &out->indices[(size_t)y * width], nullptr);
  png_read_end(png, nullptr);
  out->palette.assign((size_t)entries * 4, 0xFF);
  for (int i = 0; i < entries; i++) {
    out->palette[4 * i] = plte[i].red;
    out->palette[4 * i + 1] = plte[i].green;
    out->palette[4 * i + 2] = plte[i].blue;
    if (i < alphas) out->palette[4 * i + 3] = trns[i];
  }
  out->rgba.assign((size_t)width * height * 4, 0);
  for (size_t p = 0; p < out->indices.size(); p++) {
    if (out->indices[p] >= entries) {
      snprintf(r->message, sizeof r->message, "pixel %zu's index %u is past the palette's %d colours", p,
               out->indices[p], entries);
      png_destroy_read_struct(&png, &info, nullptr);
      return false;
    }
    memcpy(&out->rgba[4 * p], &out->palette[4 * (size_t)out->indices[p]], 4);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Decodes into 8-bit RGBA with no gamma change: 16-bit samples are scaled
// (0x8080 gives 0x80), grey is spread to RGB, missing alpha is 0xFF. The
// size is checked before any pixel memory is taken. Holds no C++ object
// across the jump.
bool DecodePng(PngRead* r, Image* out, bool* tooLarge) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    snprintf(r->message, sizeof r->message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, r, PngData);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  out->width = width;
  out->height = height;
  if (!width || !height || width > GX_MAX_TEXTURE_SIZE || height > GX_MAX_TEXTURE_SIZE) {
    *tooLarge = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  int colour = png_get_color_type(png, info);
  if (colour == PNG_COLOR_TYPE_PALETTE) return DecodeIndexed(png, info, r, out);
  png_set_expand(png);
  if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
  if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != (size_t)width * 4) png_error(png, "unexpected row layout");
  out->rgba.assign((size_t)width * height * 4, 0);
  for (int pass = 0; pass < passes; pass++)
    for (png_uint_32 y = 0; y < height; y++) png_read_row(png, &out->rgba[(size_t)y * width * 4], nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// C8's texels are whole 8 x 4 tiles with the palettes right after them.
bool FitsC8Tiles(const Image& image) { return image.width % 8 == 0 && image.height % 4 == 0; }

// A C8 record: 8-bit indices in GX's 8 x 4 blocks, right after them two
// palettes of 256 IA8 entries (the GL layer's default for class 3), red and
// green in the first (intensity red, alpha green), blue and alpha in the
// second, which the two-map materials add back into the colour. The
// palettes sit where the GL layer reads them, texels + width x height, so
// only whole blocks are taken.
bool PalettisedRecord(const std::string& file, const Image& image, TexRomDesc d, bake::Bytes* out, std::string* err) {
  if (!FitsC8Tiles(image)) {
    *err = Where(file, 0,
                 "C8 texture of %u x %u: its width must be a multiple of 8 and its height of 4 (RGBA8 on its "
                 "texture line keeps it in full colour)",
                 image.width, image.height);
    return false;
  }
  std::vector<u8> indices = image.indices, colours = image.palette;
  if (indices.empty()) {
    std::map<u32, u8> seen;
    for (size_t p = 0; p < image.rgba.size(); p += 4) {
      u32 c = ReadBE32(&image.rgba[p]);
      auto it = seen.find(c);
      if (it == seen.end()) {
        if (seen.size() == 256) {
          *err = Where(file, 0, "more than 256 colours: a C8 texture holds 256");
          return false;
        }
        it = seen.emplace(c, (u8)seen.size()).first;
        colours.insert(colours.end(), &image.rgba[p], &image.rgba[p + 4]);
      }
      indices.push_back(it->second);
    }
  }
  std::vector<std::vector<u16>> palettes(2, std::vector<u16>(256, 0));
  for (size_t i = 0; i < colours.size() / 4 && i < 256; i++) {
    const u8* c = &colours[4 * i];
    palettes[0][i] = (u16)(c[1] << 8 | c[0]);
    palettes[1][i] = (u16)(c[3] << 8 | c[2]);
  }
  std::vector<u8> texels(indices.size());
  for (u32 y = 0; y < image.height; y++)
    for (u32 x = 0; x < image.width; x++)
      texels[TexWriter_TiledOffset(image.width, x, y, 8, 4, 1)] = indices[(size_t)y * image.width + x];
  d.formatWord = 0x30810000u;  // class 3, 8 bits a texel, one component
  *out = TexWriter_Build(d, texels, palettes);
  return true;
}

}  // namespace

bool LoadPNG(const std::string& file, Image* out, std::string* err) {
  bake::Bytes bytes;
  if (!ReadFile(file, &bytes, err)) return false;
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    *err = Where(file, 0, "not a PNG image");
    return false;
  }
  PngRead r{bytes.data(), bytes.size(), 0, ""};
  bool tooLarge = false;
  if (!DecodePng(&r, out, &tooLarge)) {
    if (tooLarge)
      *err = Where(file, 0, "image of %u x %u: a side must be 1 to %u", out->width, out->height, GX_MAX_TEXTURE_SIZE);
    else
      *err = Where(file, 0, "PNG image cannot be decoded (%s)", r.message);
    return false;
  }
  return true;
}

bool PngBakesPalettised(const std::string& file, const std::string& format) {
  if (format == "C8") return true;
  if (!format.empty()) return false;
  // An indexed PNG of C8's tiles: IHDR's sides and colour type, read from
  // the header alone.
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return false;
  u8 header[26] = {};
  const bool read = fread(header, 1, sizeof header, f) == sizeof header;
  fclose(f);
  if (!read || png_sig_cmp(header, 0, 8) != 0 || memcmp(header + 12, "IHDR", 4) != 0) return false;
  Image sides;
  sides.width = ReadBE32(header + 16);
  sides.height = ReadBE32(header + 20);
  return header[25] == PNG_COLOR_TYPE_PALETTE && FitsC8Tiles(sides);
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
                   std::string* err, u16 wrap) {
  TexRomDesc d;
  d.width = (u16)image.width;
  d.height = (u16)image.height;
  d.flags = (u16)(TEXROM_MIN_LINEAR | wrap);
  u32 gx;
  // An indexed image keeps its palette where C8's tiles hold it; any other
  // size bakes in full colour, as it draws the same where no blend reaches it.
  if (format == "C8" || (format.empty() && !image.indices.empty() && FitsC8Tiles(image)))
    return PalettisedRecord(file, image, d, out, err);
  if (format == "RGBA8" || format.empty()) {
    d.formatWord = 0x52048888u;  // class 5, 32 bits a texel, four components
    gx = GX_TF_RGBA8;
  } else if (format == "I8") {
    d.formatWord = 0x10810000u;  // class 1, 8 bits, one component
    gx = GX_TF_I8;
  } else {
    *err = Where(file, 0, "texture format '%s' is not one of RGBA8, I8, C8", format.c_str());
    return false;
  }
  *out = TexWriter_Build(d, bake::TplEncode(image.rgba.data(), image.width, image.height, gx));
  return true;
}

bool SameWrap(const std::string& file, const bake::Bytes& record, const GltfTexture& wanted,
              const std::string& earlier, std::string* err) {
  const u16 wrap = TEXROM_WRAP_S_REPEAT | TEXROM_WRAP_T_REPEAT;
  u16 flags = record.size() >= 6 ? (u16)(record[4] << 8 | record[5]) : 0;
  if ((flags & wrap) == (wanted.wrap & wrap)) return true;
  auto modes = [](u16 f) {
    return std::string("S ") + (f & TEXROM_WRAP_S_REPEAT ? "repeat" : "clamp") + ", T " +
           (f & TEXROM_WRAP_T_REPEAT ? "repeat" : "clamp");
  };
  *err = Where(file, 0, "material '%s' asks for texture '%s' (%s) with other wrap modes than it was baked with for "
                        "an earlier item (%s here; %s by %s); give each its own copy of the PNG",
               wanted.material.c_str(), wanted.name.c_str(), wanted.png.c_str(), modes(wanted.wrap).c_str(),
               modes(flags).c_str(), earlier.c_str());
  return false;
}

}  // namespace disc
