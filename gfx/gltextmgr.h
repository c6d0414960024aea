// glTextMgr: the game's screen text, drawn with one TrueType font that
// FreeType rasterises on demand into a cache of small I8 glyph textures (one
// per character and pixel size), plus the bitmap button icons of the current
// font set (gfx/fontset.h). Lines are either queued for the frame's text
// pass (print, printWrap; drawn by Render in render bin 14) or drawn at once
// from a render callback (printNow, printWrapNow, printWrapNowWithTime).
// Text rendered into textures for mesh materials (the script global
// "textmgr") lives in gltextmgr_texture.cpp.
//
// The singleton (mpMgr) is made by the first call of any entry point. The
// font file (the "ingame" desc of type "freetype", its file name + ".ttf")
// is read into a 65,536-byte buffer; FreeType is set up at the next Update.
// A font file FreeType refuses is a damaged disc file (reported by path).
// Glyph elements come from "Font Heap 2" and their cell images from "Font
// Texture Heap" (both MEM2); each bucket of the glyph cache is trimmed once
// every 101 frames of glyphs unused for 91 frames.
//
// Main thread only; the font read completes inside the stream manager's
// update on the main thread.
#pragma once

#include <cstdarg>

#include "core/crc32.h"
#include "host/types.h"
#include "script/vm.h"

struct Fontset;
struct FontPage;
struct TexStr;
struct HashTab;
struct Heap;
struct WiiFile;
class StreamDataEntry;
typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

// ---- The "freetype" desc ------------------------------------------------------------

constexpr u32 GLTEXTMGRDESC_TYPE = 0xAC2059B6;    // Keystone::Crc32("freetype")
constexpr u32 GLTEXTMGRDESC_INGAME = 0xBA54D88D;  // Keystone::Crc32("ingame")

struct GLTextMgrDesc {
  char file[16];  // font file name without ".ttf"
  s32 bigSize;    // pixels, 1..50
  s32 normalSize;
  s32 smallSize;
  f32 wideScreenIncrease;  // not used by the manager
};
static_assert(sizeof(GLTextMgrDesc) == 32, "the freetype desc record is 32 bytes");

// Registers the desc type "freetype" with DescMgr; false when it refuses.
bool GLTextMgrDesc_Register();

// ---- Queued lines and cached glyphs ----------------------------------------------------

class glTextBase {
 public:
  // Bits 0-2 horizontal, bits 3-5 vertical.
  typedef u32 AlignFlags_t;
  static constexpr AlignFlags_t CENTRE = 1, LEFT = 2, RIGHT = 4;
  static constexpr AlignFlags_t TOP = 8, BOTTOM = 16, MIDDLE = 32;
  static constexpr u32 TEXT_SIZE = 64;

  glTextBase();

  f32 matrix[16];  // column-major placement; x, y, z in elements 12-14
  f32 scaleX, scaleY;
  AlignFlags_t align;
  f32 r, g, b, a;
  TexStr* textObj;
  char* textPtr;  // points at text
  char text[TEXT_SIZE];
};

struct FontBufferCacheElement {
  f32 uExtent;  // bitmap width / cell width
  f32 vExtent;  // bitmap rows / cell height
  u8 advance;   // pixels
  s8 drop;      // pixels below the baseline (negative for descenders)
  u8 halfCapHeight;
  u8 character;
  u8 width, rows;  // bitmap
  u8 leftBearing, rightGap;
  u8* bitmap;   // cell image (screen glyphs) or tight image (text-texture glyphs); may be null
  u32 key;      // also the GL texture name of a screen glyph
  u32 lastUse;  // frame counter
};

// ---- The manager -------------------------------------------------------------------------

class glTextMgr {
 public:
  static constexpr int MAX_LINES = 100;
  static constexpr int MAX_WRAP_LINES = 16;
  static constexpr int WRAP_LINE_SIZE = 128;
  static constexpr u32 FONT_FILE_SIZE = 65536;
  static constexpr u32 FONT_TEXTURE_HEAP_SIZE = 154200;
  static constexpr u32 FONT_HEAP_SIZE = 4800;
  static constexpr u32 WORK_IMAGE_SIZE = 256 * 1024;
  static constexpr u32 CACHE_BUCKETS = 101;
  static constexpr u32 EXPIRY_FRAMES = 91;
  static constexpr u32 TEXT_TEXTURE_KEY = 0x1000000;
  static constexpr int NUM_TEXT_TEXTURES = 5;
  static constexpr u32 SIZE_BIG = 0xD3FBE249;        // Keystone::Crc32("big")
  static constexpr u32 SIZE_NORMAL = 0x218568E4;     // Keystone::Crc32("normal")
  static constexpr u32 SIZE_SMALL = 0x7545EA13;      // Keystone::Crc32("small")
  static constexpr u32 GLOBAL_TEXTMGR = 0x24359C69;  // Keystone::Crc32("textmgr")

  struct TextTextureSlot {
    u32 name;       // 0 = none
    u8* image;      // MEM2
    u8* releasing;  // freed at the second update after the clear
    int frames;
  };

  // The bitmap font state (all zero at program start).
  struct Fonts {
    Fontset* set;
    FontPage* page;
    f32 glyphW, glyphH;  // the page texture's size
    TexStr* text;        // the shared text object
  };

  // First call: makes the manager and queues the font read. Later calls do
  // nothing. A manager whose desc or font file is missing stays without
  // FreeType (prints draw nothing).
  static void Create();
  // Frees everything the manager owns, FreeType included.
  static void Destroy();
  static void Update(float dt);
  // Render callback of bin 14.
  static void Render(void*);

  static void SetScale(float x, float y);
  static void GetScale(float& x, float& y);
  static void SetSize(Keystone::Crc32 size);
  static void GetSize(u8& w, u8& h);
  static u32 GetFrameCount();

  static void print(float x, float y, float r, float g, float b, float a, glTextBase::AlignFlags_t align,
                    const char* fmt, ...) __attribute__((format(printf, 8, 9)));
  static void printWrap(float x, float y, float lineHeight, float width, float r, float g, float b, float a,
                        glTextBase::AlignFlags_t align, Keystone::Crc32 size, const char* fmt, ...)
      __attribute__((format(printf, 11, 12)));
  static void printNow(float x, float y, float r, float g, float b, float a, glTextBase::AlignFlags_t align,
                       Keystone::Crc32 size, const char* fmt, ...) __attribute__((format(printf, 9, 10)));
  static void printWrapNow(float x, float y, float lineHeight, float width, float r, float g, float b, float a,
                           glTextBase::AlignFlags_t align, Keystone::Crc32 size, const char* fmt, ...)
      __attribute__((format(printf, 11, 12)));
  static void printWrapNowWithTime(float x, float y, float lineHeight, float width, float r, float g, float b, float a,
                                   glTextBase::AlignFlags_t align, int linesPerPage, float totalTime, float time,
                                   Keystone::Crc32 size, const char* fmt, ...) __attribute__((format(printf, 14, 15)));

  // Widest line of text in pixels (its glyphs must be cached).
  static float CalcWidth(const char* text, float);
  static float CalcHeight(float lines);
  // Splits text into the line buffers (see GetWrapLine).
  static void WordWrap(const char* text, float width);
  static int GetWrapLineCount();
  static const char* GetWrapLine(int i);

  static void SetFont(Fontset* set);
  // Makes set current and builds the shared text object; a set without a
  // page is refused with a report.
  static void AddFont(Fontset* set);

  // Caches the glyph of each character of text at the current size; control
  // bytes get none, so they draw nothing.
  static void CacheStringTextureBuffers(const char* text);
  // The cached glyph of key, or null.
  static FontBufferCacheElement* FindGlyph(u32 key);
  // c << 16 | w << 8 | h.
  static u32 ComputeKeyCodeForCache(u8 c, u8 w, u8 h);
  // The key of c at the current size (with the text-texture bit while a
  // text texture is built).
  static u32 CurrentKey(u8 c);
  static void RenderString(glTextBase* element, unsigned);
  static void RenderInternal();
  static void TTFLoadedCB(void* user);
  static void SetupFreetype();
  static bool IsFreetypeReady();
  // Host: true once FreeType refused the font file (a damaged disc): no
  // text can be drawn.
  static bool HostIsFontRefused();
  // Host: true when the manager can draw no text for good: its font file
  // was refused, or the disc lacks its font record or the button glyphs'
  // font set.
  static bool HostLacksFont();

  // ---- Text textures (gltextmgr_texture.cpp) ----------------------------------------
  static void CreateTextTexture(int slot, int width, int height, unsigned lineStep, int hAlign, int vAlign, char* text);
  static FontBufferCacheElement* GenerateCharacterForTextTexture(char c);
  static void TextTextureMeshDataResolveCallBack(StreamDataEntry* entry, void* request);
  static const TextTextureSlot* GetTextTextureSlot(int slot);
  static void DSetTextTexture(int nArgs, int resultSlot);
  static void DClearTextTexture(int nArgs, int resultSlot);
  static void DResetMeshTexture(int nArgs, int resultSlot);
  static void DApplyTextTexture(int nArgs, int resultSlot);

  static glTextMgr* mpMgr;
  static FT_Library m_Library;
  static FT_Face m_Face;
  static u8* mp_FontFileBuffer;
  static HashTab* mp_FontBufferCache;
  static Fonts maFonts;
  static VM::VMObject* TextMgr_pClassTable;

 private:
  glTextMgr();
  ~glTextMgr();
  static void CalculateXYAlignedValues(float& x, float& y, float& lineHeight, glTextBase::AlignFlags_t align, float x0,
                                       float y0, float width, float lineHeight0);
  // Host: printWrap (queued, now false) and printWrapNow (drawn at once).
  static void HostPrintWrapped(bool now, float x, float y, float lineHeight, float width, float r, float g, float b,
                               float a, glTextBase::AlignFlags_t align, Keystone::Crc32 size, const char* fmt,
                               va_list ap);
  static bool LoadAndCacheGlyph(FontBufferCacheElement* e, u8 c, u32 key, u8 halfCap);
  static void CopyBitmapFromFreetype();
  static bool FlushIfExpired(HashTab* tab, u32 key, void* value, void* user);
  static void FreeGlyph(FontBufferCacheElement* e);
  static void SetupTexStr(const char* text, float x, float y, float r, float g, float b, float a,
                          glTextBase::AlignFlags_t align, float sx, float sy);
  static void PublishScriptGlobal();
  static void UpdateTextTextures();
  static void ReleaseTextTextures();
  // Host: takes the slot's texture off its materials, deletes its name and
  // moves its image to the delayed release.
  static void ReleaseTextTexture(int slot);
  static void LoadFontFile();
  // Host: the disc path of the desc's font file, in out.
  static const char* FontPath(const GLTextMgrDesc* desc, char* out, u32 size);
  static void* AllocIn(Heap* heap, u32 size, u32 alignLog2);

 public:
  // The record's fields, in order (host layout).
  u16 fontLoaded;
  u16 freetypeReady;
  f32 scaleX, scaleY;
  glTextBase* elements;  // MAX_LINES, 16-byte aligned
  int freeCount, queuedCount, drawnCount;
  glTextBase* freeList[MAX_LINES];
  glTextBase* queuedList[MAX_LINES];
  glTextBase* drawnList[MAX_LINES];
  u8 pixelW, pixelH;
  u8 bigSize, normalSize, smallSize;
  int lineCount;
  char (*lines)[WRAP_LINE_SIZE];  // MAX_WRAP_LINES
  u8* scratch;                    // glyph scratch image
  u8* workImage;                  // text-texture work image
  Heap* textureHeap;              // "Font Texture Heap"
  Heap* glyphHeap;                // "Font Heap 2"
  u32 expiryBucket;
  u32 frameCount;
  u8 halfCap[3];  // small, normal, big
  u8 sizeIndex;
  u32 sizeCrc;
  u16 cellW, cellH;
  TextTextureSlot slots[NUM_TEXT_TEXTURES];
  u32 buildFlag;
  const GLTextMgrDesc* desc;
  // Host: the open font file while its read is queued, and the heap
  // FreeType allocates from.
  WiiFile* fontFile;
  Heap* freetypeHeap;
  bool sizeReady;  // FreeType took the current pixel size
  bool hostFontRefused;  // Host: the font file was refused (its size, or FreeType)
  // Host: the materials each slot's texture was put on (found again through
  // their mesh data's stream unit), so that releasing the texture takes it
  // off them: no material keeps a deleted texture object.
  struct AppliedMaterial {
    StreamDataEntry* unit;
    u32 id;
    u32 type;
    int material;
  };
  static constexpr int MAX_APPLIED = 16;
  AppliedMaterial applied[NUM_TEXT_TEXTURES][MAX_APPLIED];
  int numApplied[NUM_TEXT_TEXTURES];
};
