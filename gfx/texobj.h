// GL-style texture names over GX texture objects, and the baked texture
// record TexRom.
//
// A texture name (u32) owns one TextureObject_t in the layer's texture table.
// Changes mark the object dirty; its GX objects are rebuilt when it is next
// flushed for drawing. Image and palette memory always belongs to the caller.
// A palettised (C8) texture may carry two 256-entry palettes whose lookups a
// material combines into one 32-bit colour.
//
// TexRom records stay big-endian in memory, as loaded from the disc: the
// accessors below read their fields, and the texels and palettes are read by
// GX as they are. A record from outside is checked once with TexRom_IsValid
// before it is registered. Main thread only.
#pragma once

#include "host/gx.h"
#include "host/types.h"

struct HashTab;

struct TextureObject_t {
  u32 name;
  u8 numPalettes;  // 1 or 2
  const void* image;
  const void* palettes;  // palette 0; palette 1 follows 512 bytes later
  u32 texMap;            // GX texture map and palette name; palette 1 uses map + 1
  GXTexObj gxTex[2];
  GXTlutObj gxTlut[2];
  u32 format;
  u32 tlutFormat;
  u16 width, height;
  u32 wrapS, wrapT;
  u32 magFilter, minFilter;
  u8 mipmaps;
  u8 dirty;
  TextureObject_t* redirect;

  // Loads the object into GX; the number of texture maps used (1 or 2).
  int Flush();
  // As Flush without the redirect, but a two-palette object loads only its
  // second palette and object, into its own map.
  int FlushAlphaTexture();
};

// ---- TexRom ------------------------------------------------------------------

// The 128-byte header of a baked texture; level 0 follows it, then the other
// levels; the palettes lie after level 0 at the palette distance. Fields are
// big-endian: read them with the accessors.
struct TexRom {
  u8 header[128];
};
static_assert(sizeof(TexRom) == 128);

constexpr u32 TEXROM_HEADER_SIZE = 128;
constexpr u16 TEXROM_WRAP_S_REPEAT = 0x0008;
constexpr u16 TEXROM_WRAP_T_REPEAT = 0x0010;
constexpr u16 TEXROM_MIN_LINEAR = 0x0100;
constexpr u16 TEXROM_NOT_OWNED = 0x0400;
constexpr u16 TEXROM_PAL_RGB565 = 0x2000;
constexpr u16 TEXROM_PAL_IA8 = 0x4000;

u32 TexRom_FormatWord(const TexRom* t);
u16 TexRom_Flags(const TexRom* t);
u16 TexRom_Width(const TexRom* t);
u16 TexRom_Height(const TexRom* t);
u32 TexRom_PaletteDistance(const TexRom* t);
u32 TexRom_GLName(const TexRom* t);
bool TexRom_IsAnimated(const TexRom* t);
// Bits per texel, class and the palettes' address.
u32 TexRom_BitsPerTexel(const TexRom* t);
u32 TexRom_Class(const TexRom* t);
const u8* TexRom_Palettes(const TexRom* t);

// True when a record of size bytes holds its header, a level 0 of a size GX
// accepts (1..1024 texels a side), and, for palettised records, its palettes.
// False with a report otherwise.
bool TexRom_IsValid(const TexRom* t, u32 size);

const u8* TexRom_MipMapImage(const TexRom* t, u32 level);
u32 TexRom_MipMapWidth(const TexRom* t, u32 level);
u32 TexRom_MipMapHeight(const TexRom* t, u32 level);
u32 TexRom_MipMapSizeofLevel(const TexRom* t, u32 level);
// Copies entries first .. first + count - 1 of the palettes both records hold
// (nothing unless both are palettised); a range outside 0..255 is cut to it.
// Returns the entries copied into each palette (0: nothing was).
int TexRom_Palettized_CopyPalette(TexRom* dst, TexRom* src, int first, int count);
// Host: true when the copy above would change nothing: dst holds src's
// entries in that range already, or nothing would be copied.
bool TexRom_HostPaletteHeld(const TexRom* dst, const TexRom* src, int first, int count);

// Registers the record under name (storing the name in the record when it
// has none) and loads its level 0 into the bound texture object.
void GL_AddTexRom(TexRom* t, u32 name);
void GL_RemoveTex(TexRom* t, u32 name);

// ---- Texture names -------------------------------------------------------------

extern HashTab* g_pTexHashTable;

void glGenTextures(u32 n, u32* names);
int glIsTexture(u32 name);
// Creates the table (once) and the default objects 0, 1, 2 and 12. False when
// out of memory.
bool _glTextureManager_Init();
TextureObject_t* _glTextureManager_Find(u32 name);
// Null when the layer's heap is exhausted.
TextureObject_t* _glTextureObject_New(u32 name);
// Unregisters and frees the object; objects that redirect to it stop doing so.
void TextureObject_Delete(u32 name);
void glDeleteTextures(u32 n, const u32* names);
// Finds or creates the object and binds it (dirty). When no object can be
// made, nothing is bound and texture operations do nothing until the next
// successful bind.
void glBindTexture(u32 target, u32 name);
TextureObject_t* glGetBoundTextureObject();
// Host: glBindTexture of a texture name that data gave: the record of
// recordType named recordName, or a script's overlay element when recordType
// is null. A name that no texture holds (above the fixed names) is reported
// once as missing from the disc; the bind goes on alike.
void glHostBindDataTexture(u32 name, const char* recordType = nullptr, u32 recordName = 0);

enum GLTexParam : u32 {
  GL_TEXTURE_MAG_FILTER = 35,
  GL_TEXTURE_MIN_FILTER = 36,
  GL_TEXTURE_WRAP_S = 37,
  GL_TEXTURE_WRAP_T = 38,
};
void glTexParameteri(u32 target, u32 pname, int value);
void glTexImage2D(u32 target, int level, int internalFormat, u32 width, u32 height, int border, u32 format, u32 type,
                  const void* pixels);
void glCompressedTexImage2D(u32 target, int level, int internalFormat, u32 width, u32 height, int border, u32 imageSize,
                            const void* data);
void wiiglSetNumPalettes(u8 n);
void wiiglSetTLUTFormat(u32 format);
// Mode 16 draws textured immediate primitives with the movie material.
void glTexEnvi(u32 target, u32 pname, int mode);
void glActiveTexture(u32 unit);
// Copies an EFB rectangle (GL bottom-left origin) into the bound object's
// buffer, which must be large enough.
void glCopyTexImage2D(u32 target, int level, u32 format, int x, int y, u32 width, u32 height, int clear);
bool _glTexturing_Init();
