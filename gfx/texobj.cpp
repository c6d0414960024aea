// Texture names, texture objects and the TexRom record.
//
// Objects and the name table live in the layer's heap; an object never owns
// image or palette memory. Binding marks the object dirty, so its GX objects
// are rebuilt once at the next flush. Names below 16 are fixed (defaults,
// effect, shadow and movie textures); glGenTextures hands out hashed names
// from 16 on. Main thread only.

#include <cstdio>
#include <cstring>
#include <new>

#include "core/brixhash.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "gfx/gl_local.h"
#include "gfx/texanim.h"
#include "host/os.h"

// Maps texture names to objects holding an image pointer, format and sampling settings, and turns
// those into GX texture objects when drawing needs them. The gl calls look an object up or make
// it, bind it and edit the bound object's fields; a flush then rebuilds the GX objects of a dirty
// one and loads them into its texture map. The TexRom half reads baked big-endian headers in
// place, checks sizes against the record, and feeds image and palettes through the same gl calls.
// The table must be set up by _glTextureManager_Init before a bind can succeed.
HashTab* g_pTexHashTable = nullptr;

namespace {

// 8 x 8 I8 checker: 0x80 in the top-left and bottom-right 4 x 4 blocks.
const u8 g_aDefaultTexels_I8[64] __attribute__((aligned(32))) = {
    0x80, 0x80, 0x80, 0x80, 0,    0,    0, 0, 0x80, 0x80, 0x80, 0x80, 0, 0, 0,    0,    0x80, 0x80, 0x80, 0x80, 0, 0,
    0,    0,    0x80, 0x80, 0x80, 0x80, 0, 0, 0,    0,    0,    0,    0, 0, 0x80, 0x80, 0x80, 0x80, 0,    0,    0, 0,
    0x80, 0x80, 0x80, 0x80, 0,    0,    0, 0, 0x80, 0x80, 0x80, 0x80, 0, 0, 0,    0,    0x80, 0x80, 0x80, 0x80,
};

// 4 x 4 RGB565 quadrants (big-endian): red, green / blue, white.
const u8 g_aDefaultTexels_RGB565[32] __attribute__((aligned(32))) = {
    0xF8, 0x00, 0xF8, 0x00, 0x07, 0xE0, 0x07, 0xE0, 0xF8, 0x00, 0xF8, 0x00, 0x07, 0xE0, 0x07, 0xE0,
    0x00, 0x1F, 0x00, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x1F, 0x00, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF,
};

// dirty starts at 1, so an object copied from a template has its GX objects built at its first
// flush.
TextureObject_t MakeTemplate(u8 pals, const void* image, u32 format, u16 w, u16 h, u32 wrap) {
  TextureObject_t t = {};
  t.numPalettes = pals;
  t.image = image;
  t.format = format;
  t.width = w;
  t.height = h;
  t.wrapS = t.wrapT = wrap;
  t.magFilter = t.minFilter = GX_NEAR;
  t.dirty = 1;
  return t;
}

// The palette count of 2 means nothing while the format is I8. It takes effect if glTexImage2D
// later turns the object into a C8 texture and wiiglSetNumPalettes is not called.
const TextureObject_t g_vDefaultTexObj_I8 = MakeTemplate(2, g_aDefaultTexels_I8, GX_TF_I8, 8, 8, GX_REPEAT);
const TextureObject_t g_vDefaultTexObj_RGB565 = MakeTemplate(1, g_aDefaultTexels_RGB565, GX_TF_RGB565, 4, 4, GX_CLAMP);

bool IsBuiltInImage(const void* p) { return p == g_aDefaultTexels_I8 || p == g_aDefaultTexels_RGB565; }

// Must follow the GXInitTexObj calls, which set default filters of their own. Both LOD limits are
// 0, so sampling stays on level 0 even when the mipmap flag is set.
void InitLOD(TextureObject_t* t, int i) {
  GXInitTexObjLOD(&t->gxTex[i], (GXTexFilter)t->minFilter, (GXTexFilter)t->magFilter, 0.0f, 0.0f, 0.0f, FALSE, FALSE,
                  GX_ANISO_1);
}

// Builds the GX palette and CI objects of palette i (dirty objects only).
void InitPalette(TextureObject_t* t, int i) {
  // A palette is 256 two-byte entries, so palette 1 starts at byte 512. A null base stays null for
  // both palettes instead of becoming a small bogus offset.
  const u8* pal = static_cast<const u8*>(t->palettes);
  GXInitTlutObj(&t->gxTlut[i], pal ? pal + 512 * i : nullptr, (GXTlutFmt)t->tlutFormat, 256);
  // The last argument names the palette slot, texMap + i, which is the slot FlushSelf loads the
  // palette into. This ties the built object to its map: a new texMap needs a rebuild.
  GXInitTexObjCI(&t->gxTex[i], t->image, t->width, t->height, GX_TF_C8, (GXTexWrapMode)t->wrapS,
                 (GXTexWrapMode)t->wrapT, FALSE, t->texMap + i);
  InitLOD(t, i);
}

}  // namespace

// ---- TextureObject_t -----------------------------------------------------------

namespace {

// Returns how many texture maps were filled, counting up from texMap. A C8 texture with two
// palettes takes two: with texMap 3 the same image goes into maps 3 and 4, once per palette. A
// palette count other than 2 is treated as one.
int FlushSelf(TextureObject_t* t) {
  if (t->format == GX_TF_C8) {
    int n = t->numPalettes == 2 ? 2 : 1;
    if (t->dirty) {
      for (int i = 0; i < n; i++) InitPalette(t, i);
      t->dirty = 0;
    }
    // Loading happens on each flush, not just after a rebuild, because another texture may have
    // taken the map or palette slot in between.
    for (int i = 0; i < n; i++) GXLoadTlut(&t->gxTlut[i], t->texMap + i);
    for (int i = 0; i < n; i++) GXLoadTexObj(&t->gxTex[i], (GXTexMapID)(t->texMap + i));
    return n;
  }
  if (t->dirty) {
    GXInitTexObj(&t->gxTex[0], t->image, t->width, t->height, (GXTexFmt)t->format, (GXTexWrapMode)t->wrapS,
                 (GXTexWrapMode)t->wrapT, t->mipmaps);
    InitLOD(t, 0);
    t->dirty = 0;
  }
  GXLoadTexObj(&t->gxTex[0], (GXTexMapID)t->texMap);
  return 1;
}

}  // namespace

// A redirect chain is followed for a few hops only, so a cycle cannot hang.
int TextureObject_t::Flush() {
  TextureObject_t* t = this;
  // An object that redirects to itself draws its own image. After eight hops the object reached is
  // drawn, even if it redirects further.
  for (int hops = 0; t->redirect && t->redirect != t && hops < 8; hops++) t = t->redirect;
  return FlushSelf(t);
}

// Draws a two-palette texture through its second palette alone, in the first map. The palette
// still goes to slot texMap + 1, since InitPalette built gxTex[1] to look there. Other textures
// take the normal path, and redirects are not followed.
int TextureObject_t::FlushAlphaTexture() {
  if (format != GX_TF_C8 || numPalettes != 2) return FlushSelf(this);
  // Both palettes are built although one is loaded: dirty covers the pair, and clearing it after
  // half the work would leave gxTex[0] stale for the next Flush.
  if (dirty) {
    InitPalette(this, 0);
    InitPalette(this, 1);
    dirty = 0;
  }
  GXLoadTlut(&gxTlut[1], texMap + 1);
  GXLoadTexObj(&gxTex[1], (GXTexMapID)texMap);
  return 1;
}

// ---- Names and the table ------------------------------------------------------------

namespace {

TextureObject_t* NewObject(u32 name, const TextureObject_t& tmpl) {
  TextureObject_t* t;
  bool ok;
  {
    // The scope covers the insert as well as the object, so whatever the table allocates for the
    // entry comes from the same heap.
    HeapScope in(__gl.heap);
    t = new (std::nothrow) TextureObject_t(tmpl);
    ok = t && g_pTexHashTable && HashTab_Insert(g_pTexHashTable, name, t);
  }
  // Covers a failed allocation, a missing table and a refused insert; deleting null does nothing.
  if (!ok) {
    delete t;
    OSReport("_glTextureObject_New - Error, no memory for texture %08x\n", name);
    return nullptr;
  }
  t->name = name;
  return t;
}

}  // namespace

// Spells the counter as eight characters, the low nibbles of its four bytes and then the high
// nibbles, each added to 0x30, and hashes the text. Counter 16 (0x10) gives "00000001"; nibbles
// above 9 give the characters after '9'. Only names are made: the object appears at the first
// bind.
void glGenTextures(u32 n, u32* names) {
  for (u32 i = 0; i < n; i++) {
    u32 c = __gl.texNameCounter++;
    char text[9];
    for (int b = 0; b < 4; b++) {
      u32 byte = (c >> (24 - 8 * b)) & 0xFF;
      text[b] = (char)(0x30 + (byte & 15));
      text[4 + b] = (char)(0x30 + (byte >> 4));
    }
    text[8] = 0;
    names[i] = Keystone::Crc32(text).Value();
  }
}

// Name 0 answers 0 even though a default object is stored under it.
int glIsTexture(u32 name) { return name != 0 && _glTextureManager_Find(name) ? 1 : 0; }

bool _glTextureManager_Init() {
  if (g_pTexHashTable) {
    // Again after a reset: the table and its objects stay.
    __gl.texNameCounter = 16;
    return true;
  }
  {
    HeapScope in(__gl.heap);
    g_pTexHashTable = HashTab_New(512);
  }
  if (!g_pTexHashTable) {
    OSReport("_glTextureManager_Init - Error, no memory\n");
    return false;
  }
  static const u32 kDefaults[] = {0, 1, 2, 12};
  for (u32 name : kDefaults) {
    if (!NewObject(name, g_vDefaultTexObj_I8)) return false;
  }
  // Overwriting the object in place keeps the address the table holds, but also replaces its name
  // with the template's, so the name has to be set again.
  TextureObject_t* t12 = _glTextureManager_Find(12);
  *t12 = g_vDefaultTexObj_RGB565;
  t12->name = 12;
  // Both paths through this function restart the counter here, so glGenTextures repeats the same
  // sequence of names after a reset.
  __gl.texNameCounter = 16;
  return true;
}

// Host: forgets the table and its objects, which went with the layer's heap.
void _glTextureManager_HostFree() {
  g_pTexHashTable = nullptr;
  // Left set, the next call that edits the bound object would write into memory that is gone.
  __gl.bound = nullptr;
}

TextureObject_t* _glTextureManager_Find(u32 name) {
  if (!g_pTexHashTable) return nullptr;
  return static_cast<TextureObject_t*>(HashTab_Find(g_pTexHashTable, name));
}

TextureObject_t* _glTextureObject_New(u32 name) { return NewObject(name, g_vDefaultTexObj_I8); }

namespace {

void ClearRedirectTo(HashTab*, u32, void* value, void* gone) {
  TextureObject_t* t = static_cast<TextureObject_t*>(value);
  if (t->redirect == gone) t->redirect = nullptr;
}

}  // namespace

// Objects that redirect to the deleted one draw their own image again.
void TextureObject_Delete(u32 name) {
  TextureObject_t* t = _glTextureManager_Find(name);
  if (!t) return;
  // Order matters. The object leaves the table first, so lookups and the walk below no longer meet
  // it, and redirects to it are cleared before the delete, so no flush follows a dangling pointer.
  HashTab_Remove(g_pTexHashTable, name);
  if (__gl.bound == t) __gl.bound = nullptr;
  HashTab_Call(g_pTexHashTable, ClearRedirectTo, t);
  delete t;
}

void glDeleteTextures(u32 n, const u32* names) {
  // Name 0 is skipped, which keeps the default object alive.
  for (u32 i = 0; i < n; i++)
    if (names[i]) TextureObject_Delete(names[i]);
}

// An unknown name gets a new object showing the checker, so a missing texture is visible and not
// fatal. If that allocation fails nothing is bound, and the calls that edit the bound object do
// nothing.
void glBindTexture(u32, u32 name) {
  TextureObject_t* t = _glTextureManager_Find(name);
  if (!t) t = _glTextureObject_New(name);
  if (t) t->dirty = 1;
  __gl.bound = t;
}

void glHostBindDataTexture(u32 name, const char* recordType, u32 recordName) {
  if (name >= 16) HostNames_LookedUp("texture", name);
  // The lookup has to come before the bind, which would create the object and hide that it was
  // missing. Fixed names below 16 are not reported.
  if (name >= 16 && g_pTexHashTable && !_glTextureManager_Find(name)) {
    char record[96], giver[112];
    if (recordType)
      snprintf(giver, sizeof giver, "the record %s", HostNames_Record(recordType, recordName, record, sizeof record));
    HostNames_ReportLack("texture", name, recordType ? giver : nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, name);
}

TextureObject_t* glGetBoundTextureObject() { return __gl.bound; }

void glTexParameteri(u32, u32 pname, int value) {
  TextureObject_t* t = __gl.bound;
  if (!t) return;
  u32* field = nullptr;
  switch (pname) {
    case GL_TEXTURE_MAG_FILTER: field = &t->magFilter; break;
    case GL_TEXTURE_MIN_FILTER: field = &t->minFilter; break;
    case GL_TEXTURE_WRAP_S: field = &t->wrapS; break;
    case GL_TEXTURE_WRAP_T: field = &t->wrapT; break;
    default: return;
  }
  // Setting a value the object already has does not ask for a rebuild.
  if (*field != (u32)value) {
    *field = (u32)value;
    t->dirty = 1;
  }
}

// Keeps the pixel pointer without copying, so the memory must stay valid as long as the object can
// be drawn. format is a GX format, and a non-zero level only switches the mipmap flag on.
void glTexImage2D(u32, int level, int, u32 width, u32 height, int, u32 format, u32 type, const void* pixels) {
  TextureObject_t* t = __gl.bound;
  if (!t) return;
  t->format = format;
  t->width = (u16)width;
  t->height = (u16)height;
  t->image = pixels;
  t->mipmaps = level != 0;
  t->dirty = 1;
  // Palettes are taken to lie right after the one-byte texels: for a 64 x 32 image at byte 2048,
  // with the second at 2560. In other cases the old palette pointer stays.
  if (format == GX_TF_C8 && type == 1 && pixels) t->palettes = static_cast<const u8*>(pixels) + (size_t)width * height;
}

void glCompressedTexImage2D(u32 target, int level, int internalFormat, u32 width, u32 height, int border, u32,
                            const void* data) {
  glTexImage2D(target, level, internalFormat, width, height, border, GX_TF_CMPR, 0, data);
}

void wiiglSetNumPalettes(u8 n) {
  if (!__gl.bound) return;
  __gl.bound->numPalettes = n;
  __gl.bound->dirty = 1;
}

void wiiglSetTLUTFormat(u32 format) {
  if (!__gl.bound) return;
  __gl.bound->tlutFormat = format;
  __gl.bound->dirty = 1;
}

void glTexEnvi(u32, u32, int mode) { __gl.texEnvMode = (u32)mode; }
void glActiveTexture(u32) {}

void glCopyTexImage2D(u32, int, u32 format, int x, int y, u32 width, u32 height, int clear) {
  TextureObject_t* t = __gl.bound;
  if (!t) return;
  if (!t->image || IsBuiltInImage(t->image)) {
    // The default objects point at read-only texels: there is nothing to copy into.
    OSReport("glCopyTexImage2D - Error, texture %08x has no buffer\n", t->name);
    return;
  }
  t->format = format;
  t->width = (u16)width;
  t->height = (u16)height;
  t->dirty = 1;
  // GX clears depth with a copy only while depth writes are on, so the mask is set and committed
  // before the copy. It is left on afterwards.
  glDepthMask(1);
  glState_Commit();
  GL_CopyFilterOff();
  GXSetTexCopySrc((u16)x, (u16)((s32)GL_EfbHeight() - y - (s32)height), (u16)width, (u16)height);
  GXSetTexCopyDst((u16)width, (u16)height, format, FALSE);
  GXCopyTex(const_cast<void*>(t->image), clear ? TRUE : FALSE);
  // Makes the GPU finish the copy before later drawing samples the texture.
  GXPixModeSync();
  GL_CopyFilterRestore();
  // The flush below leaves the fresh copy loaded in map 0 with its new size and format.
  if (t->texMap != 0) {
    t->texMap = 0;
    t->dirty = 1;
  }
  t->Flush();
}

bool _glTexturing_Init() {
  __gl.texture2D = 0;
  if (!_glTextureManager_Init()) return false;
  GXSetNumIndStages(0);
  GXSetNumChans(1);
  __gl.fixedAlpha = 1.0f;
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  // Tables 1 to 3 spread red, green or blue over all three colour channels and keep alpha, so a
  // stage can read one channel as grey. The stages set below start with the unchanged order of
  // table 0.
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  for (u32 i = 0; i < 4; i++) GXSetTevSwapMode((GXTevStageID)i, GX_TEV_SWAP0, GX_TEV_SWAP0);
  _glMatrix_UpdateTextureMatrix();
  return true;
}

int GL_FlushIntoMap(TextureObject_t* obj, u32 map) {
  if (!obj) return 0;
  if (obj->texMap != map) {
    obj->texMap = map;
    obj->dirty = 1;
  }
  return obj->Flush();
}

// ---- TexRom --------------------------------------------------------------------------

namespace {

const u8* Bytes(const TexRom* t) { return t->header; }

// Shifting a 32-bit value by 32 or more is undefined in C++. A shift of 31 already brings any
// 16-bit size to 0, which the callers raise to the block minimum.
u32 ClampShift(u32 level) { return level > 31 ? 31 : level; }

void MinBlock(u32 word, u32* bw, u32* bh) {
  *bw = *bh = 1;
  if (word == 0x41838880u || word == 0x52048888u) *bw = *bh = 4;
  if (word == 0x70848000u || word == 0x60434000u) *bw = *bh = 8;
}

bool IsCompressedWord(u32 word) { return word == 0x60434000u || word == 0x70848000u || word == 0x80528004u; }

// Compressed words are tested first because the top four bits alone would mislead: 0x80528004 has
// class 8 and would come out as RGBA8.
u32 GXFormatOf(u32 word) {
  if (IsCompressedWord(word)) return GX_TF_CMPR;
  switch (word >> 28) {
    case 1: return GX_TF_I8;
    case 2: return GX_TF_IA8;
    case 3: return GX_TF_C8;
    case 4: return GX_TF_RGB565;
    case 5:
    case 8: return GX_TF_RGBA8;
    default: return GX_TF_RGB565;
  }
}

// The value matters most when it is 1: glTexImage2D looks for palettes behind the texels only for
// that type, and TexRom_IsValid makes the same distinction.
u32 TypeOf(u32 word) {
  switch (word & 0x0FFFFFFFu) {
    case 0x01044444u: return 8;
    case 0x01045551u: return 9;
    case 0x01035650u: return 10;
    case 0x00528004u: return 9;
    default: return 1;
  }
}

// Must agree with GL_AddTexRom, which also gives two palettes to a record with neither flag.
u32 NumPalettes(u16 flags) { return (flags & (TEXROM_PAL_RGB565 | TEXROM_PAL_IA8)) ? 1 : 2; }

}  // namespace

u32 TexRom_FormatWord(const TexRom* t) { return ReadBE32(Bytes(t) + 0); }
u16 TexRom_Flags(const TexRom* t) { return ReadBE16(Bytes(t) + 4); }
u16 TexRom_Width(const TexRom* t) { return ReadBE16(Bytes(t) + 6); }
u16 TexRom_Height(const TexRom* t) { return ReadBE16(Bytes(t) + 8); }
u32 TexRom_PaletteDistance(const TexRom* t) { return ReadBE32(Bytes(t) + 12); }
u32 TexRom_GLName(const TexRom* t) { return ReadBE32(Bytes(t) + 44); }
// Offset 56 holds the id of the first extra frame, so one non-zero id there makes the texture
// animated.
bool TexRom_IsAnimated(const TexRom* t) { return ReadBE32(Bytes(t) + 56) != 0; }
u32 TexRom_BitsPerTexel(const TexRom* t) { return (TexRom_FormatWord(t) >> 20) & 0xFF; }
u32 TexRom_Class(const TexRom* t) { return TexRom_FormatWord(t) >> 28; }

const u8* TexRom_Palettes(const TexRom* t) {
  return Bytes(t) + TEXROM_HEADER_SIZE + TexRom_MipMapSizeofLevel(t, 0) + TexRom_PaletteDistance(t);
}

// Small levels stop at the block size: width 32 at level 4 is 2, raised to 4 for a format with 4 x
// 4 blocks.
u32 TexRom_MipMapWidth(const TexRom* t, u32 level) {
  u32 bw, bh, w = (u32)TexRom_Width(t) >> ClampShift(level);
  MinBlock(TexRom_FormatWord(t), &bw, &bh);
  return w < bw ? bw : w;
}

u32 TexRom_MipMapHeight(const TexRom* t, u32 level) {
  u32 bw, bh, h = (u32)TexRom_Height(t) >> ClampShift(level);
  MinBlock(TexRom_FormatWord(t), &bw, &bh);
  return h < bh ? bh : h;
}

// Bytes per row are rounded down before multiplying by the height. Format word 0x60434000 has 4
// bits per texel, so an 8 x 8 level takes 8 * 4 = 32 bytes.
u32 TexRom_MipMapSizeofLevel(const TexRom* t, u32 level) {
  return TexRom_MipMapHeight(t, level) * ((TexRom_MipMapWidth(t, level) * TexRom_BitsPerTexel(t)) >> 3);
}

const u8* TexRom_MipMapImage(const TexRom* t, u32 level) {
  const u8* p = Bytes(t) + TEXROM_HEADER_SIZE;
  for (u32 i = 0; i < level; i++) p += TexRom_MipMapSizeofLevel(t, i);
  return p;
}

bool TexRom_IsValid(const TexRom* t, u32 size) {
  if (!t || size < TEXROM_HEADER_SIZE) {
    OSReport("TexRom - Error, record of %u bytes has no header\n", size);
    return false;
  }
  u32 w = TexRom_Width(t), h = TexRom_Height(t), word = TexRom_FormatWord(t);
  if (w == 0 || h == 0 || w > GX_MAX_TEXTURE_SIZE || h > GX_MAX_TEXTURE_SIZE) {
    OSReport("TexRom - Error, size %u x %u refused\n", w, h);
    return false;
  }
  // 64-bit sums keep a huge palette distance from wrapping round to a small value that would pass
  // the checks below.
  u64 body = (u64)size - TEXROM_HEADER_SIZE;
  u32 format = GXFormatOf(word);
  u64 level0 = TexRom_MipMapSizeofLevel(t, 0);
  // GX fetches whole tiles, which can exceed the size worked out from the header: a 5 x 5 I8 image
  // is 25 bytes, but GX reads two 8 x 4 tiles, 64 bytes. Both must fit.
  u64 read = GXGetTexBufferSize((u16)w, (u16)h, format, FALSE, 0);
  if (level0 > body || read > body) {
    OSReport("TexRom - Error, level 0 (%llu bytes) past the record's %u bytes\n",
             (unsigned long long)(read > level0 ? read : level0), size);
    return false;
  }
  if (format == GX_TF_C8) {
    u64 pals = 512ull * NumPalettes(TexRom_Flags(t));
    // Palettes are reached in two ways, by TexRom_Palettes through the stored distance and by
    // glTexImage2D directly behind the texels, so both ranges are checked. A 64 x 64 image with
    // two palettes and distance 0 needs 4096 + 1024 bytes.
    u64 atDistance = level0 + TexRom_PaletteDistance(t) + pals;
    u64 afterTexels = (TypeOf(word) == 1 ? (u64)w * h + pals : 0);
    if (atDistance > body || afterTexels > body) {
      OSReport("TexRom - Error, palettes past the record's %u bytes\n", size);
      return false;
    }
  }
  return true;
}

namespace {

// The palettes both records hold and the range cut to 0..255: no palettes
// unless both are palettised (a one-palette record has no second).
u32 SharedPalettes(const TexRom* dst, const TexRom* src, int* first, int* count) {
  // A negative start is cut together with its share of the count: first -10 with count 20 becomes
  // 0 and 10. At the top end, first 250 with count 20 keeps 6 entries, and a start past 255 leaves
  // none.
  if (*first < 0) {
    *count += *first;
    *first = 0;
  }
  if (*count > 256 - *first) *count = 256 - *first;
  if (*count <= 0) return 0;
  if (GXFormatOf(TexRom_FormatWord(dst)) != GX_TF_C8 || GXFormatOf(TexRom_FormatWord(src)) != GX_TF_C8) return 0;
  const u32 a = NumPalettes(TexRom_Flags(dst)), b = NumPalettes(TexRom_Flags(src));
  return a < b ? a : b;
}

}  // namespace

// Returns the entries copied per palette after cutting, not the total over both, and 0 when
// nothing could be copied.
int TexRom_Palettized_CopyPalette(TexRom* dst, TexRom* src, int first, int count) {
  const u32 n = SharedPalettes(dst, src, &first, &count);
  if (n == 0) return 0;
  u8* d = const_cast<u8*>(TexRom_Palettes(dst));
  const u8* s = TexRom_Palettes(src);
  for (u32 p = 0; p < n; p++) {
    // memmove allows both records to be the same one. The store after it writes the new entries
    // from the CPU cache to memory, where GX reads them.
    memmove(d + 512 * p + 2 * first, s + 512 * p + 2 * first, 2 * (size_t)count);
    DCStoreRange(d + 512 * p + 2 * first, 2 * count);
  }
  return count;
}

// Also true when there is nothing to compare, such as an empty range or a record without palettes.
bool TexRom_HostPaletteHeld(const TexRom* dst, const TexRom* src, int first, int count) {
  const u32 n = SharedPalettes(dst, src, &first, &count);
  const u8* d = TexRom_Palettes(dst);
  const u8* s = TexRom_Palettes(src);
  for (u32 p = 0; p < n; p++)
    if (memcmp(d + 512 * p + 2 * first, s + 512 * p + 2 * first, 2 * (size_t)count) != 0) return false;
  return true;
}

void GL_AddTexRom(TexRom* t, u32 name) {
  // The name has to be in the header before AddTexRom below, which files the animation under the
  // header's name. A name already there is kept.
  if (TexRom_GLName(t) == 0) WriteBE32(t->header + 44, name);
  u16 flags = TexRom_Flags(t);
  if (flags & TEXROM_NOT_OWNED) return;
  if (TexRom_IsAnimated(t)) TexAnimMgr::AddTexRom(t);
  // The calls from here on edit the bound object, so no other bind may come between them. The
  // object ends up pointing into the record, which must stay in memory until GL_RemoveTex.
  glBindTexture(0, name);
  glTexParameteri(0, GL_TEXTURE_WRAP_S, (flags & TEXROM_WRAP_S_REPEAT) ? GX_REPEAT : GX_CLAMP);
  glTexParameteri(0, GL_TEXTURE_WRAP_T, (flags & TEXROM_WRAP_T_REPEAT) ? GX_REPEAT : GX_CLAMP);
  glTexParameteri(0, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
  glTexParameteri(0, GL_TEXTURE_MIN_FILTER, (flags & TEXROM_MIN_LINEAR) ? GX_LINEAR : GX_NEAR);
  u32 word = TexRom_FormatWord(t), w = TexRom_Width(t), h = TexRom_Height(t);
  const u8* level0 = TexRom_MipMapImage(t, 0);
  if (IsCompressedWord(word)) {
    glCompressedTexImage2D(0, 0, 14, w, h, 0, TexRom_MipMapSizeofLevel(t, 0), level0);
  } else {
    glTexImage2D(0, 0, (word >> 16) & 15, w, h, 0, GXFormatOf(word), TypeOf(word), level0);
  }
  // The palette count is set in each branch because a reused object may carry another one. For
  // formats other than C8 the flush ignores these settings.
  if (flags & TEXROM_PAL_RGB565) {
    wiiglSetNumPalettes(1);
    wiiglSetTLUTFormat(GX_TL_RGB565);
  } else if (flags & TEXROM_PAL_IA8) {
    wiiglSetNumPalettes(1);
    wiiglSetTLUTFormat(GX_TL_IA8);
  } else {
    wiiglSetNumPalettes(2);
    wiiglSetTLUTFormat(GX_TL_IA8);
  }
}

void GL_RemoveTex(TexRom* t, u32 name) {
  if (TexRom_Flags(t) & TEXROM_NOT_OWNED) return;
  // Goes before the deletion so that the animation can still find the base object and clear its
  // redirect.
  if (TexRom_IsAnimated(t)) TexAnimMgr::RemoveTexRom(name);
  glDeleteTextures(1, &name);
}
