// TPL reader: checks a texture file in place and hands out its images. One
// function (ReadImage) checks and reads an image, so that binding (which
// checks them all) and fetching can never disagree. Offsets and sizes are
// added in 64 bits, so no sum wraps past the file's end.

#include "host/tpl.h"

#include <cmath>

#include "host/byteorder.h"
#include "host/os.h"

namespace {

bool IsCIFormat(u32 format) { return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2; }

bool IsTexFormat(u32 format) {
  switch (format) {
    case GX_TF_I4:
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_RGBA8:
    case GX_TF_CMPR: return true;
    default: return IsCIFormat(format);
  }
}

// Levels a w x h texture can have (down to 1 x 1).
u32 MaxLevels(u32 w, u32 h) {
  u32 n = 1;
  while (w > 1 || h > 1) w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1, n++;
  return n;
}

bool Fail(u32 id, const char* what) {
  OSReport("TPL: image %u: %s\n", id, what);
  return false;
}

bool ReadPalette(const TPLPalette& pal, u32 id, u32 offset, TPLImage* img) {
  if (!RangeInside(pal.size, offset, TPL_PALETTE_HEADER_SIZE)) return Fail(id, "palette header outside the file");
  const u8* h = pal.file + offset;
  u32 entries = ReadBE16(h), format = ReadBE32(h + 4), dataOffset = ReadBE32(h + 8);
  if (entries == 0) return Fail(id, "palette without entries");
  if (format > GX_TL_RGB5A3) return Fail(id, "unknown palette format");
  if (!RangeInside(pal.size, dataOffset, 2ull * entries)) return Fail(id, "palette data outside the file");
  img->palette = pal.file + dataOffset;
  img->paletteEntries = (u16)entries;
  img->paletteFormat = format;
  return true;
}

bool ReadImage(const TPLPalette& pal, u32 id, TPLImage* img) {
  const u8* entry = pal.file + ReadBE32(pal.file + 8) + (u64)id * TPL_TABLE_ENTRY_SIZE;
  u32 headerOffset = ReadBE32(entry), paletteOffset = ReadBE32(entry + 4);
  if (!RangeInside(pal.size, headerOffset, TPL_IMAGE_HEADER_SIZE)) return Fail(id, "image header outside the file");
  const u8* h = pal.file + headerOffset;
  *img = {};
  img->height = ReadBE16(h);
  img->width = ReadBE16(h + 2);
  img->format = ReadBE32(h + 4);
  u32 dataOffset = ReadBE32(h + 8);
  img->wrapS = ReadBE32(h + 12);
  img->wrapT = ReadBE32(h + 16);
  img->minFilter = ReadBE32(h + 20);
  img->magFilter = ReadBE32(h + 24);
  img->lodBias = ReadBEF32(h + 28);
  img->edgeLod = h[32];
  img->minLod = h[33];
  img->maxLod = h[34];

  if (!img->width || !img->height || img->width > GX_MAX_TEXTURE_SIZE || img->height > GX_MAX_TEXTURE_SIZE)
    return Fail(id, "size outside 1..1024");
  if (!IsTexFormat(img->format)) return Fail(id, "unknown texel format");
  if (img->wrapS > GX_MIRROR || img->wrapT > GX_MIRROR) return Fail(id, "unknown wrap mode");
  if (img->minFilter > GX_LIN_MIP_LIN || img->magFilter > GX_LINEAR) return Fail(id, "unknown filter");
  if (!std::isfinite(img->lodBias)) return Fail(id, "LOD bias not a number");
  if (img->minLod > img->maxLod || img->maxLod >= MaxLevels(img->width, img->height))
    return Fail(id, "LOD range outside the image's levels");
  img->dataSize = GXGetTexBufferSize(img->width, img->height, img->format, img->maxLod > 0, img->maxLod);
  if (!RangeInside(pal.size, dataOffset, img->dataSize)) return Fail(id, "texel data outside the file");
  img->data = pal.file + dataOffset;

  if (IsCIFormat(img->format) && paletteOffset == 0) return Fail(id, "colour-index image without a palette");
  if (paletteOffset != 0 && !ReadPalette(pal, id, paletteOffset, img)) return false;
  if (!IsCIFormat(img->format)) img->palette = nullptr, img->paletteEntries = 0, img->paletteFormat = 0;
  return true;
}

}  // namespace

BOOL TPLBind(TPLPalette* pal, const void* data, u32 size) {
  *pal = {};
  const u8* file = static_cast<const u8*>(data);
  if (!file || size < TPL_HEADER_SIZE || ReadBE32(file) != TPL_MAGIC) {
    OSReport("TPL: not a texture file\n");
    return FALSE;
  }
  u32 count = ReadBE32(file + 4), tableOffset = ReadBE32(file + 8);
  if (count == 0 || !RangeInside(size, tableOffset, (u64)count * TPL_TABLE_ENTRY_SIZE)) {
    OSReport("TPL: image table of %u entries at %u outside the file\n", count, tableOffset);
    return FALSE;
  }
  TPLPalette checked = {file, size, count};
  for (u32 id = 0; id < count; id++) {
    TPLImage img;
    if (!ReadImage(checked, id, &img)) return FALSE;
  }
  *pal = checked;
  return TRUE;
}

BOOL TPLGet(const TPLPalette* pal, u32 id, TPLImage* out) {
  if (!pal || !pal->file || id >= pal->count) return FALSE;
  return ReadImage(*pal, id, out) ? TRUE : FALSE;
}

BOOL TPLInitTexObj(const TPLImage* img, GXTexObj* obj, GXTlutObj* tlut, u32 tlutName) {
  BOOL mipmap = img->maxLod > 0;
  if (IsCIFormat(img->format)) {
    if (!tlut) return FALSE;
    GXInitTlutObj(tlut, img->palette, (GXTlutFmt)img->paletteFormat, img->paletteEntries);
    GXInitTexObjCI(obj, img->data, img->width, img->height, (GXCITexFmt)img->format, (GXTexWrapMode)img->wrapS,
                   (GXTexWrapMode)img->wrapT, mipmap, tlutName);
  } else {
    GXInitTexObj(obj, img->data, img->width, img->height, (GXTexFmt)img->format, (GXTexWrapMode)img->wrapS,
                 (GXTexWrapMode)img->wrapT, mipmap);
  }
  GXInitTexObjLOD(obj, (GXTexFilter)img->minFilter, (GXTexFilter)img->magFilter, img->minLod, img->maxLod, img->lodBias,
                  FALSE, img->edgeLod, GX_ANISO_1);
  return TRUE;
}
