// TPL reader: checks a texture file in place and hands out its images. One
// function (ReadImage) checks and reads an image, so that binding (which
// checks them all) and fetching can never disagree. Offsets and sizes are
// added in 64 bits, so no sum wraps past the file's end.

#include "host/tpl.h"

#include <cmath>

#include "host/bereader.h"
#include "host/os.h"

namespace {

// The magic and the count take 4 bytes each, which puts the table offset at 8. TPLPalette does not
// keep that offset, so ReadImage reads it again for each image.
constexpr u32 kTableOffsetAt = 8;  // the header: magic, image count, table offset

bool IsCIFormat(u32 format) { return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2; }

// Formats are accepted by name because the value is later cast to a GX enum and decides the texel
// size. Colour-index formats pass through the default case.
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
  // Both sides halve, rounding down and stopping at 1, until both are 1: 8 x 2 goes to 4 x 1, 2 x
  // 1 and 1 x 1, which makes 4 levels.
  u32 n = 1;
  while (w > 1 || h > 1) w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1, n++;
  return n;
}

// Fills only the palette fields of img, and only once the header and the entries are known to lie
// inside the file.
bool ReadPalette(const TPLPalette& pal, u32 id, u32 offset, TPLImage* img) {
  if (!RangeInside(pal.size, offset, TPL_PALETTE_HEADER_SIZE))
    return HostBEReader::Refuse("TPL", "image %u: palette header outside the file", id);
  HostBEReader h(pal.file + offset, TPL_PALETTE_HEADER_SIZE, "TPLPalette");
  u32 entries = h.U16();
  // Steps over the two single bytes after the count, so that the format is read at offset 4.
  h.Skip(2);
  u32 format = h.U32(), dataOffset = h.U32();
  if (entries == 0) return HostBEReader::Refuse("TPL", "image %u: palette without entries", id);
  if (format > GX_TL_RGB5A3) return HostBEReader::Refuse("TPL", "image %u: unknown palette format", id);
  // Entries are 2 bytes each, so 256 of them need 512 bytes.
  if (!RangeInside(pal.size, dataOffset, 2ull * entries))
    return HostBEReader::Refuse("TPL", "image %u: palette data outside the file", id);
  img->palette = pal.file + dataOffset;
  img->paletteEntries = (u16)entries;
  img->paletteFormat = format;
  return true;
}

// Expects a non-null file whose image table was already checked and an id below the count; TPLBind
// and TPLGet see to that. On failure img may be left partly filled.
bool ReadImage(const TPLPalette& pal, u32 id, TPLImage* img) {
  HostBEReader file(pal.file, pal.size, "TPL");
  file.Seek(kTableOffsetAt);
  // The table offset is read first, then the seek goes to the entry: with the table at 12, image 3
  // has its entry at 12 + 3 * 8 = 36.
  file.Seek(file.U32() + (u64)id * TPL_TABLE_ENTRY_SIZE);
  u32 headerOffset = file.U32(), paletteOffset = file.U32();
  if (!RangeInside(pal.size, headerOffset, TPL_IMAGE_HEADER_SIZE))
    return HostBEReader::Refuse("TPL", "image %u: image header outside the file", id);
  HostBEReader h(pal.file + headerOffset, TPL_IMAGE_HEADER_SIZE, "TPLImage");
  *img = {};
  // The file stores height before width.
  img->height = h.U16();
  img->width = h.U16();
  img->format = h.U32();
  u32 dataOffset = h.U32();
  img->wrapS = h.U32();
  img->wrapT = h.U32();
  img->minFilter = h.U32();
  img->magFilter = h.U32();
  img->lodBias = h.F32();
  img->edgeLod = h.U8();
  img->minLod = h.U8();
  img->maxLod = h.U8();

  // The sides are bounded before MaxLevels and GXGetTexBufferSize work from them.
  if (!img->width || !img->height || img->width > GX_MAX_TEXTURE_SIZE || img->height > GX_MAX_TEXTURE_SIZE)
    return HostBEReader::Refuse("TPL", "image %u: size outside 1..1024", id);
  if (!IsTexFormat(img->format)) return HostBEReader::Refuse("TPL", "image %u: unknown texel format", id);
  if (img->wrapS > GX_MIRROR || img->wrapT > GX_MIRROR)
    return HostBEReader::Refuse("TPL", "image %u: unknown wrap mode", id);
  // Magnification has no mipmap modes, so its limit is lower than that of the minifying filter.
  if (img->minFilter > GX_LIN_MIP_LIN || img->magFilter > GX_LINEAR)
    return HostBEReader::Refuse("TPL", "image %u: unknown filter", id);
  // Refuses infinities as well as NaN.
  if (!std::isfinite(img->lodBias)) return HostBEReader::Refuse("TPL", "image %u: LOD bias not a number", id);
  // maxLod is the index of the last level, not a count: a 64 x 64 image has 7 levels, so 6 is the
  // highest allowed.
  if (img->minLod > img->maxLod || img->maxLod >= MaxLevels(img->width, img->height))
    return HostBEReader::Refuse("TPL", "image %u: LOD range outside the image's levels", id);
  img->dataSize = GXGetTexBufferSize(img->width, img->height, img->format, img->maxLod > 0, img->maxLod);
  if (!RangeInside(pal.size, dataOffset, img->dataSize))
    return HostBEReader::Refuse("TPL", "image %u: texel data outside the file", id);
  img->data = pal.file + dataOffset;

  // Offset 0 means no palette, which only direct formats may have.
  if (IsCIFormat(img->format) && paletteOffset == 0)
    return HostBEReader::Refuse("TPL", "image %u: colour-index image without a palette", id);
  // A palette named by a direct-format image is checked too, so a malformed one refuses the image
  // although its fields are cleared just below.
  if (paletteOffset != 0 && !ReadPalette(pal, id, paletteOffset, img)) return false;
  if (!IsCIFormat(img->format)) img->palette = nullptr, img->paletteEntries = 0, img->paletteFormat = 0;
  return true;
}

}  // namespace

// pal is cleared first, so after any failure its file is null and TPLGet refuses it.
BOOL TPLBind(TPLPalette* pal, const void* data, u32 size) {
  *pal = {};
  const u8* file = static_cast<const u8*>(data);
  HostBEReader r(file, size, "TPLBind");
  // The null and size tests come before the first read and must stay in that order.
  if (!file || size < TPL_HEADER_SIZE || r.U32() != TPL_MAGIC) {
    HostBEReader::Refuse("TPL", "not a texture file");
    return FALSE;
  }
  u32 count = r.U32(), tableOffset = r.U32();
  // In 32 bits, 0x20000000 entries of 8 bytes would wrap to 0 and pass; the 64-bit product does
  // not.
  if (count == 0 || !RangeInside(size, tableOffset, (u64)count * TPL_TABLE_ENTRY_SIZE)) {
    HostBEReader::Refuse("TPL", "image table of %u entries at %u outside the file", count, tableOffset);
    return FALSE;
  }
  // The images are checked through a local binding, and pal receives it only when all of them
  // pass. One bad image refuses the whole file.
  TPLPalette checked = {file, size, count};
  for (u32 id = 0; id < count; id++) {
    TPLImage img;
    if (!ReadImage(checked, id, &img)) return FALSE;
  }
  *pal = checked;
  return TRUE;
}

// Nothing is cached: each call reads and checks the image again from the file's bytes. An unbound
// pal or an id out of range leaves out untouched.
BOOL TPLGet(const TPLPalette* pal, u32 id, TPLImage* out) {
  if (!pal || !pal->file || id >= pal->count) return FALSE;
  return ReadImage(*pal, id, out) ? TRUE : FALSE;
}

BOOL TPLInitTexObj(const TPLImage* img, GXTexObj* obj, GXTlutObj* tlut, u32 tlutName) {
  BOOL mipmap = img->maxLod > 0;
  if (IsCIFormat(img->format)) {
    // Tested before either object is set up, so this failure leaves both as they were.
    if (!tlut) return FALSE;
    GXInitTlutObj(tlut, img->palette, (GXTlutFmt)img->paletteFormat, img->paletteEntries);
    // Only the name ties the texture to its palette, so tlutName must be the one later given to
    // GXLoadTlut.
    GXInitTexObjCI(obj, img->data, img->width, img->height, (GXCITexFmt)img->format, (GXTexWrapMode)img->wrapS,
                   (GXTexWrapMode)img->wrapT, mipmap, tlutName);
  } else {
    GXInitTexObj(obj, img->data, img->width, img->height, (GXTexFmt)img->format, (GXTexWrapMode)img->wrapS,
                 (GXTexWrapMode)img->wrapT, mipmap);
  }
  // Must follow the init calls above, which set up the object that this one then gives its filters
  // and LOD range.
  GXInitTexObjLOD(obj, (GXTexFilter)img->minFilter, (GXTexFilter)img->magFilter, img->minLod, img->maxLod, img->lodBias,
                  FALSE, img->edgeLod, GX_ANISO_1);
  return TRUE;
}
