// The text manager (see gltextmgr.h): creation and the font read, FreeType
// set-up, the glyph cache and its expiry, the frame's text pass and the
// immediate prints.
//
// FreeType allocates through an FT_Memory over the heap that was current
// when the manager was made (see FtAlloc); the glyph cache's nodes come from
// that heap too, so that a caller's pushed heap never holds them. Glyph bitmaps are
// clipped to their cell, and every print formats its text once: wrapped
// lines are handed on as text, never as a format.

#include "gfx/gltextmgr.h"

#include <ft2build.h>

#include "components/namedrecords.h"
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "components/descmgr.h"
#include "core/boot_all.h"
#include "core/brixhash.h"
#include "core/brixheap.h"
#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/hostfields.h"
#include "core/iopstreamer.h"
#include "core/streammgr.h"
#include "gfx/fontset.h"
#include "gfx/gl.h"
#include "gfx/meadow.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/texobj.h"
#include "gfx/texstr.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptclass.h"

// Draws text with glyphs that FreeType renders on demand and a hash table caches as I8 textures.
// Create makes the manager and starts the font read; the finished read only sets a flag, and the
// next Update opens the face and builds the cache. Until then no glyph can be loaded. print queues
// a line for the frame's Render, while printNow draws at once, and both go through SetupTexStr,
// CacheStringTextureBuffers and TexStr_Render with the one shared TexStr in maFonts. The wrapped
// prints first break the text into the manager's line buffers. Pixel size and scale are shared
// settings that stay until changed.
glTextMgr* glTextMgr::mpMgr = nullptr;
FT_Library glTextMgr::m_Library = nullptr;
FT_Face glTextMgr::m_Face = nullptr;
u8* glTextMgr::mp_FontFileBuffer = nullptr;
HashTab* glTextMgr::mp_FontBufferCache = nullptr;
glTextMgr::Fonts glTextMgr::maFonts = {};
VM::VMObject* glTextMgr::TextMgr_pClassTable = nullptr;

namespace {

constexpr int kFormatSize = 1024;
DescriptorEntry gDescFields[6];

// ---- FreeType's memory ------------------------------------------------------------------

Heap* gFtHeap = nullptr;

// FreeType 2.12 does not survive every failed allocation (a failed small
// block inside FT_Load_Glyph is written through), so a request the font's
// heap refuses is tried once more in the MEM2 core heap before FreeType
// sees a failure.
void* FtAlloc(FT_Memory, long size) {
  // Rejects sizes that would not survive the cast to u32 or the rounding up to an aligned size.
  if (size <= 0 || size > 0x7FFFFFF0) return nullptr;
  void* p = Heap_AllocAlign(gFtHeap, (u32)size, 3);
  return p ? p : Heap_AllocAlign(Mem_pCore2Heap, (u32)size, 3);
}
void FtFree(FT_Memory, void* block) { Mem_Free(block); }
void* FtRealloc(FT_Memory, long curSize, long newSize, void* block) {
  void* p = FtAlloc(nullptr, newSize);
  // On failure the old block is left alone and still belongs to FreeType, as with the standard
  // realloc.
  if (!p) return nullptr;
  if (block) {
    memcpy(p, block, (size_t)(curSize < newSize ? curSize : newSize));
    Mem_Free(block);
  }
  return p;
}
FT_MemoryRec_ gFtMemory = {nullptr, FtAlloc, FtFree, FtRealloc};

Heap* CurrentHeap() { return Mem_apPushedHeap[Mem_iPushed]; }

// Rounds up: 16 stays 16, 20 becomes 32 and 0 becomes 1. Callers pass pixel sizes, which are
// small; above 2^31 the loop would not end.
u32 PowerOfTwo(u32 n) {
  u32 p = 1;
  while (p < n) p <<= 1;
  return p;
}

// With at most 50 pixels a glyph cell is never larger than 64 x 64.
u8 ClampSize(s32 v) { return (u8)(v < 1 ? 1 : v > 50 ? 50 : v); }

// Clamps where GL_FloatToByte wraps: 0.5 gives 127, 2.0 gives 255, and a negative value or NaN
// gives 0.
u8 ColourByte(float v) {
  float f = v * 255.0f;
  return (u8)(f >= 255.0f ? 255 : f > 0.0f ? (int)f : 0);
}

}  // namespace

// ---- The "freetype" desc ------------------------------------------------------------------

bool GLTextMgrDesc_Register() {
  // The numbers 0, 16, 20, 24 and 28 are byte offsets into GLTextMgrDesc and must follow its
  // layout; the file name takes the first 16 bytes.
  gDescFields[0] = DescEntry_Group("font", 0);
  gDescFields[1] = DescEntry_Sized(DESC_TEXT, "file", 0, 16);
  gDescFields[2] = DescEntry_Int(DESC_INT, "bigsize", 16, 20);
  gDescFields[3] = DescEntry_Int(DESC_INT, "normalsize", 20, 16);
  gDescFields[4] = DescEntry_Int(DESC_INT, "smallsize", 24, 16);
  gDescFields[5] = DescEntry_Float(DESC_FLOAT, "widescreenincrease", 28, 1.0f);
  for (int i = 2; i <= 4; i++) gDescFields[i].minimum = 1.0f, gDescFields[i].maximum = 50.0f;
  return DescMgr::RegisterType((int)GLTEXTMGRDESC_TYPE, "freetype", nullptr, nullptr, sizeof(GLTextMgrDesc),
                               gDescFields, 6, nullptr);
}

// ---- Elements ------------------------------------------------------------------------------

glTextBase::glTextBase() : scaleX(16.0f), scaleY(16.0f), align(1), r(0.9f), g(0.7f), b(0.5f), a(1.0f) {
  // Indices 0, 5, 10 and 15 are the diagonal, so this is the identity. The prints later put the
  // position into elements 12 to 14.
  for (int i = 0; i < 16; i++) matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  textObj = nullptr;
  // Points into the element itself, so a byte copy of an element would still point at the text of
  // the first one.
  textPtr = text;
  text[0] = 0;
}

// ---- Creation and destruction -----------------------------------------------------------------

glTextMgr::glTextMgr() {
  fontLoaded = freetypeReady = 0;
  scaleX = scaleY = 1.0f;
  elements = nullptr;
  freeCount = queuedCount = drawnCount = 0;
  pixelW = pixelH = 0;
  bigSize = 20, normalSize = 16, smallSize = 16;
  lineCount = 0;
  lines = nullptr;
  scratch = workImage = nullptr;
  textureHeap = glyphHeap = nullptr;
  expiryBucket = frameCount = 0;
  halfCap[0] = halfCap[1] = halfCap[2] = 0;
  sizeIndex = 1;
  // Stands for no size chosen yet, so that the first SetSize does not return early as unchanged.
  sizeCrc = 0xFFFFFFFFu;
  cellW = cellH = 1;
  memset(slots, 0, sizeof slots);
  memset(applied, 0, sizeof applied);
  memset(numApplied, 0, sizeof numApplied);
  buildFlag = 0;
  desc = nullptr;
  sizeReady = false;
  hostFontRefused = false;
  fontFile = nullptr;
  freetypeHeap = nullptr;
}

glTextMgr::~glTextMgr() = default;

void* glTextMgr::AllocIn(Heap* heap, u32 size, u32 alignLog2) {
  HeapScope in(heap);
  return Heap_AllocAlign(heap, size, alignLog2);
}

// Many of the static methods call this first, so the manager appears on first use. A failure part
// of the way goes through Destroy and leaves mpMgr null, which is why callers test mpMgr again
// afterwards; the next call then starts over.
void glTextMgr::Create() {
  if (mpMgr) return;
  void* mem = _Mem_AllocAlign(sizeof(glTextMgr), 4);
  if (!mem) return;
  mpMgr = new (mem) glTextMgr();
  glTextMgr* m = mpMgr;
  // Remembered because later calls may run with another heap pushed, while FreeType and the cache
  // table must keep using this one.
  m->freetypeHeap = gFtHeap = CurrentHeap();
  m->elements = static_cast<glTextBase*>(_Mem_AllocAlign(MAX_LINES * sizeof(glTextBase), 4));
  m->lines = static_cast<char(*)[WRAP_LINE_SIZE]>(_Mem_Alloc(MAX_WRAP_LINES * WRAP_LINE_SIZE));
  if (!m->elements || !m->lines) return Destroy();
  // All elements start on the free list. From here on each one is on exactly one of the free,
  // queued and drawn lists.
  for (int i = 0; i < MAX_LINES; i++) m->freeList[m->freeCount++] = new (&m->elements[i]) glTextBase();
  memset(m->lines, 0, MAX_WRAP_LINES * WRAP_LINE_SIZE);
  maFonts = {};

  if (FT_New_Library(&gFtMemory, &m_Library) != 0) {
    m_Library = nullptr;
    return Destroy();
  }
  // FT_New_Library takes our memory functions but registers no modules, so the font drivers and
  // renderers have to be added by hand.
  FT_Add_Default_Modules(m_Library);
  FT_Set_Default_Properties(m_Library);

  m->desc = static_cast<const GLTextMgrDesc*>(NamedRecord_Find(NamedRecordId::TEXT_FONT));
  // Without the record the sizes stay at 20, 16 and 16 and no font file is read, so the manager
  // exists but FreeType never becomes ready.
  if (m->desc) {
    m->bigSize = ClampSize(m->desc->bigSize);
    m->normalSize = ClampSize(m->desc->normalSize);
    m->smallSize = ClampSize(m->desc->smallSize);
  } else {
    OSReport("glTextMgr::Create - Error, no 'ingame' freetype desc\n");
  }
  m->textureHeap = Heap_NewInMem2(FONT_TEXTURE_HEAP_SIZE, "Font Texture Heap", 5);
  m->glyphHeap = Heap_NewInMem2(FONT_HEAP_SIZE, "Font Heap 2", 3);
  mp_FontFileBuffer = static_cast<u8*>(_Mem2_AllocAlign(FONT_FILE_SIZE, 5));
  if (!m->textureHeap || !m->glyphHeap || !mp_FontFileBuffer) return Destroy();
  memset(mp_FontFileBuffer, 0, FONT_FILE_SIZE);
  if (m->desc) LoadFontFile();
  if (mpMgr) PublishScriptGlobal();
}

const char* glTextMgr::FontPath(const GLTextMgrDesc* desc, char* out, u32 size) {
  // At most 15 characters are taken, which also bounds a name that fills its 16-byte field without
  // a terminator. With the suffix and the end mark that is 20 bytes, within the callers' 32.
  snprintf(out, size, "%.15s.ttf", desc->file);
  return out;
}

// Opens and checks the font, then reads it through the streamer if there is one, or at once. Both
// routes end in TTFLoadedCB, which closes the file; the failure branches close it here.
void glTextMgr::LoadFontFile() {
  glTextMgr* m = mpMgr;
  if (!m->desc->file[0]) {
    // No font named, no text: the record's file is damaged, named with the
    // record and its field (not as a file ".ttf" that is not there).
    m->hostFontRefused = true;
    const NamedRecord* r = NamedRecord_Get(NamedRecordId::TEXT_FONT);
    HostFields_DamageLeftOut(HostNeeded::FONT_FILE, r->file, Keystone::Crc32(r->name).Value());
    return;
  }
  char path[32];
  FontPath(m->desc, path, sizeof path);
  CFile* files = CFile::GetInstance();
  WiiFile* f = files ? files->OpenFile(path, 0) : nullptr;
  if (!f) {
    OSReport("glTextMgr::Create - Error, cannot open font file '%s'\n", path);
    // A disc without the font named is damaged as one with a font that does
    // not fit: no text would ever show.
    m->hostFontRefused = true;
    ContentMgr::HostReportBadFile(path);
    return;
  }
  u32 length = files->Length(f);
  if (length == 0 || length > FONT_FILE_SIZE) {
    OSReport("glTextMgr::Create - Error, font file '%s' is %u bytes (1 to %u fit)\n", path, length, FONT_FILE_SIZE);
    files->CloseFile(f);
    // No font fits: the font file on the disc is damaged.
    m->hostFontRefused = true;
    ContentMgr::HostReportBadFile(path);
    return;
  }
  // Set before the request is made, because the callback ignores a read for which no file is
  // recorded.
  m->fontFile = f;
  IopStreamer* q = StreamMgr::mpMgr ? StreamMgr::GetStreamer() : nullptr;
  if (q) {
    if (!q->AddRequest(f, 0, 0, length, mp_FontFileBuffer, TTFLoadedCB, nullptr, 1)) {
      files->CloseFile(f);
      m->fontFile = nullptr;
    }
    return;
  }
  // No streaming manager yet: read at once, as the file database does.
  if (files->Read(f, reinterpret_cast<char*>(mp_FontFileBuffer), length) == length) {
    TTFLoadedCB(nullptr);
  } else {
    OSReport("glTextMgr::Create - Error, cannot read font file '%s'\n", path);
    files->CloseFile(f);
    m->fontFile = nullptr;
  }
}

// Only closes the file and raises a flag. The FreeType work waits for the next Update, so it does
// not run inside the streamer's callback.
void glTextMgr::TTFLoadedCB(void*) {
  if (!mpMgr || !mpMgr->fontFile) return;
  CFile::GetInstance()->CloseFile(mpMgr->fontFile);
  mpMgr->fontFile = nullptr;
  mpMgr->fontLoaded = 1;
}

namespace {

const ScriptClassRow kTextmgrClassRows[] = {
    {"settexttexture", nullptr, -1, glTextMgr::DSetTextTexture},
    {"cleartexttexture", nullptr, 2, glTextMgr::DClearTextTexture},
    {"resetmeshtexture", nullptr, 3, glTextMgr::DResetMeshTexture},
    {"applytexttexture", nullptr, -1, glTextMgr::DApplyTextTexture},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kTextmgrClassRowsListed("textmgr", {kTextmgrClassRows});

}  // namespace

// Does nothing when the script manager does not exist yet.
void glTextMgr::PublishScriptGlobal() {
  if (!DScriptMgr::IsCreated()) return;
  VM::VMObject* cls = ScriptClass_Build(&TextMgr_pClassTable, "textmgr", kTextmgrClassRows);
  if (VM::VMObject* g = cls ? VM::NewTable(cls) : nullptr) VM::SetVarTable(GLOBAL_TEXTMGR, g);
}

// Also takes down a manager that Create left half built, so the members may still be null. The
// order matters: users of a resource go before the resource, and the manager's own memory goes
// last.
void glTextMgr::Destroy() {
  glTextMgr* m = mpMgr;
  if (!m) return;
  if (m->fontFile) {
    // The request is withdrawn before its file is closed and the buffer it fills is freed.
    if (IopStreamer* q = StreamMgr::mpMgr ? StreamMgr::GetStreamer() : nullptr) q->RemoveRequest(TTFLoadedCB, nullptr);
    CFile::GetInstance()->CloseFile(m->fontFile);
  }
  TexStr_Delete(maFonts.text);
  maFonts = {};
  ReleaseTextTextures();
  if (mp_FontBufferCache) {
    // Only the GL textures are deleted one by one. The screen glyphs' records and images lie in
    // the glyph and texture heaps, which are deleted whole further down. Keys with the
    // text-texture bit have no GL texture of their own.
    HashTab_Call(
        mp_FontBufferCache,
        [](HashTab*, u32 key, void*, void*) {
          if (!(key & TEXT_TEXTURE_KEY)) glDeleteTextures(1, &key);
        },
        nullptr);
    {
      HeapScope in(m->freetypeHeap);
      HashTab_Delete(mp_FontBufferCache);
    }
    mp_FontBufferCache = nullptr;
  }
  // Closing the library also closes its faces, so m_Face is only cleared. This must come before
  // the font buffer is freed, because an open face reads from it.
  if (m_Library) FT_Done_Library(m_Library);
  m_Library = nullptr;
  m_Face = nullptr;
  Mem_Free(m->workImage);
  Mem_Free(m->scratch);
  Mem_Free(mp_FontFileBuffer);
  mp_FontFileBuffer = nullptr;
  Mem_Free(m->lines);
  Mem_Free(m->elements);
  if (m->textureHeap) Heap_Delete(m->textureHeap);
  if (m->glyphHeap) Heap_Delete(m->glyphHeap);
  if (DScriptMgr::IsCreated()) {
    if (VM::GetVar(GLOBAL_TEXTMGR)) {
      VM::VarType nil{VM::T_NIL, 0, 0};
      VM::SetVar(GLOBAL_TEXTMGR, &nil);
    }
  }
  ScriptClass_Release(&TextMgr_pClassTable);
  // The object was built by placement new in a heap block, so its destructor is called by hand
  // before the block is freed.
  m->~glTextMgr();
  Mem_Free(m);
  mpMgr = nullptr;
}

// ---- FreeType ----------------------------------------------------------------------------------

void glTextMgr::SetupFreetype() {
  glTextMgr* m = mpMgr;
  // A size may have been chosen while there was no face. Forgetting it makes the SetSize calls
  // below apply their size to the new face.
  m->sizeCrc = 0xFFFFFFFFu;
  // The length is that of the whole buffer, not of the file; Create cleared the buffer, so zeros
  // follow the font. FreeType does not copy the data, so the buffer must outlive the face.
  if (FT_New_Memory_Face(m_Library, mp_FontFileBuffer, (FT_Long)FONT_FILE_SIZE, 0, &m_Face) != 0) {
    OSReport("glTextMgr::SetupFreetype - Error, the font file is not a font FreeType can read\n");
    m_Face = nullptr;
    // The font file on the disc is damaged.
    m->hostFontRefused = true;
    char path[32];
    if (m->desc) ContentMgr::HostReportBadFile(FontPath(m->desc, path, sizeof path));
    return;
  }
  {
    HeapScope in(m->freetypeHeap);
    mp_FontBufferCache = HashTab_New(CACHE_BUCKETS);
  }
  // The scratch image holds a cell of the largest size, whichever that is.
  u8 largest = m->bigSize > m->normalSize ? m->bigSize : m->normalSize;
  largest = largest > m->smallSize ? largest : m->smallSize;
  // With the default sizes the largest is 20, so a cell is 32 x 32 and the scratch image takes
  // 1024 bytes.
  u32 b = PowerOfTwo(largest);
  m->scratch = static_cast<u8*>(_Mem_AllocAlign(b * b, 5));
  m->workImage = static_cast<u8*>(_Mem2_AllocAlign(WORK_IMAGE_SIZE, 5));
  // Undoes the steps above and leaves freetypeReady at 0. Update has already cleared fontLoaded,
  // so the set-up is not tried again.
  if (!mp_FontBufferCache || !m->scratch || !m->workImage) {
    OSReport("glTextMgr::SetupFreetype - Error, out of memory\n");
    {
      HeapScope in(m->freetypeHeap);
      HashTab_Delete(mp_FontBufferCache);
    }
    mp_FontBufferCache = nullptr;
    Mem_Free(m->scratch);
    Mem_Free(m->workImage);
    m->scratch = m->workImage = nullptr;
    FT_Done_Face(m_Face);
    m_Face = nullptr;
    return;
  }
  HashTab_DuplicatesDisable(mp_FontBufferCache);
  memset(m->scratch, 0, b * b);
  // Normal comes last so that it is the size left selected after the loop.
  const u32 sizes[3] = {SIZE_SMALL, SIZE_BIG, SIZE_NORMAL};
  for (u32 crc : sizes) {
    SetSize(Keystone::Crc32((int)crc));
    u32 height = 0;
    if (m->sizeReady && FT_Load_Glyph(m_Face, FT_Get_Char_Index(m_Face, 'A'), FT_LOAD_DEFAULT) == 0)
      height = (u32)(m_Face->glyph->metrics.height / 64);
    // FreeType measures in 1/64 pixel, hence the division above. A capital A 12 pixels high gives
    // 13 * 0.5 = 6.5, stored as 6; if the glyph cannot be loaded the result is 0.
    m->halfCap[m->sizeIndex] = (u8)((f32)(height + 1) * 0.5f);
  }
  m->buildFlag = 0;
  m->freetypeReady = 1;
}

bool glTextMgr::IsFreetypeReady() { return mpMgr && mpMgr->freetypeReady; }
bool glTextMgr::HostIsFontRefused() { return mpMgr && mpMgr->hostFontRefused; }

bool glTextMgr::HostLacksFont() { return mpMgr && (mpMgr->hostFontRefused || !mpMgr->desc || !maFonts.text); }

// Chooses the pixel size and the cell that holds it: 20 pixels use a 32 x 32 cell. An unknown size
// keeps the pixels and the index of the one before. sizeIndex is 0 for small, 1 for normal and 2
// for big, and selects the entry of halfCap.
void glTextMgr::SetSize(Keystone::Crc32 size) {
  Create();
  glTextMgr* m = mpMgr;
  if (!m || size.Value() == m->sizeCrc) return;
  m->sizeCrc = size.Value();
  u8 px = m->pixelW;
  if (size.Value() == SIZE_BIG)
    px = m->bigSize, m->sizeIndex = 2;
  else if (size.Value() == SIZE_NORMAL)
    px = m->normalSize, m->sizeIndex = 1;
  else if (size.Value() == SIZE_SMALL)
    px = m->smallSize, m->sizeIndex = 0;
  m->pixelW = m->pixelH = px;
  m->cellW = (u16)PowerOfTwo(px);
  m->cellH = (u16)PowerOfTwo(px);
  // A size FreeType could not set (out of memory) loads no glyphs.
  m->sizeReady = m_Face && FT_Set_Pixel_Sizes(m_Face, px, px) == 0;
}

void glTextMgr::GetSize(u8& w, u8& h) {
  Create();
  w = mpMgr ? mpMgr->pixelW : 0;
  h = mpMgr ? mpMgr->pixelH : 0;
}

u32 glTextMgr::GetFrameCount() {
  Create();
  return mpMgr ? mpMgr->frameCount : 0;
}

void glTextMgr::SetScale(float x, float y) {
  if (!mpMgr) return;
  mpMgr->scaleX = x;
  mpMgr->scaleY = y;
}

void glTextMgr::GetScale(float& x, float& y) {
  Create();
  x = mpMgr ? mpMgr->scaleX : 1.0f;
  y = mpMgr ? mpMgr->scaleY : 1.0f;
}

// ---- The glyph cache ---------------------------------------------------------------------------

u32 glTextMgr::ComputeKeyCodeForCache(u8 c, u8 w, u8 h) { return (u32)c << 16 | (u32)w << 8 | h; }

u32 glTextMgr::CurrentKey(u8 c) {
  if (!mpMgr) return 0;
  return ComputeKeyCodeForCache(c, mpMgr->pixelW, mpMgr->pixelH) | (mpMgr->buildFlag ? TEXT_TEXTURE_KEY : 0);
}

FontBufferCacheElement* glTextMgr::FindGlyph(u32 key) {
  // Null both for a glyph that is not cached and while there is no cache.
  return mp_FontBufferCache ? static_cast<FontBufferCacheElement*>(HashTab_Find(mp_FontBufferCache, key)) : nullptr;
}

// Renders the character into the face's glyph slot, fills in the metrics and enters the record in
// the table. On false the record and its image still belong to the caller, which must free them;
// on true the table refers to the record.
bool glTextMgr::LoadAndCacheGlyph(FontBufferCacheElement* e, u8 c, u32 key, u8 halfCap) {
  glTextMgr* m = mpMgr;
  // Control bytes (a line feed left at the end of a line, a stray CR) are
  // not characters: they get no glyph and draw nothing, rather than the
  // font's missing-glyph box.
  if (c < 0x20 || c == 0x7F) return false;
  if (!m_Face || !m->sizeReady || FT_Load_Glyph(m_Face, FT_Get_Char_Index(m_Face, c), FT_LOAD_DEFAULT) != 0 ||
      FT_Render_Glyph(m_Face->glyph, FT_RENDER_MODE_NORMAL) != 0 ||
      m_Face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
    return false;
  FT_GlyphSlot slot = m_Face->glyph;
  // Screen glyphs are clipped to their cell; text-texture glyphs keep their
  // tight bitmap (up to 255 pixels a side).
  u32 maxW = m->buildFlag ? 255 : m->cellW, maxH = m->buildFlag ? 255 : m->cellH;
  u32 width = slot->bitmap.width < maxW ? slot->bitmap.width : maxW;
  u32 rows = slot->bitmap.rows < maxH ? slot->bitmap.rows : maxH;
  long advance = slot->advance.x / 64;
  // The distance from the baseline to the glyph's lower edge, negative for a descender: a top 12
  // pixels above the baseline and a height of 16 give -4.
  long drop = (slot->metrics.horiBearingY - slot->metrics.height) / 64;
  e->advance = (u8)(advance < 0 ? 0 : advance > 255 ? 255 : advance);
  e->width = (u8)width;
  e->rows = (u8)rows;
  // The share of the cell that the bitmap covers: 10 pixels in a cell of 16 give 0.625.
  e->uExtent = (f32)width / (f32)m->cellW;
  e->vExtent = (f32)rows / (f32)m->cellH;
  e->drop = (s8)(drop < -128 ? -128 : drop > 127 ? 127 : drop);
  e->halfCapHeight = halfCap;
  e->character = c;
  e->key = key;
  e->lastUse = m->frameCount;
  // Keeps advance equal to left bearing + width + right gap. An advance of 12 with width 8 and
  // bearing 1 leaves a gap of 3; with a bearing of 6 the gap would be -2, so it becomes 0 and the
  // advance grows to 14.
  if (e->advance > e->width) {
    long left = slot->metrics.horiBearingX / 64;
    e->leftBearing = (u8)(left < 0 ? 0 : left > 255 ? 255 : left);
    int gap = (int)e->advance - (int)e->width - (int)e->leftBearing;
    if (gap < 0) {
      gap = 0;
      e->advance = (u8)(e->width + e->leftBearing);
    }
    e->rightGap = (u8)gap;
  } else {
    // A bitmap at least as wide as its advance gets no side space, and the advance becomes the
    // full width.
    e->advance = e->width;
    e->leftBearing = e->rightGap = 0;
  }
  HeapScope in(m->freetypeHeap);
  return HashTab_Insert(mp_FontBufferCache, key, e);
}

// Must directly follow a successful LoadAndCacheGlyph, since the next glyph loaded replaces the
// bitmap in the face's slot.
void glTextMgr::CopyBitmapFromFreetype() {
  glTextMgr* m = mpMgr;
  const FT_Bitmap& bm = m_Face->glyph->bitmap;
  u32 width = bm.width < m->cellW ? bm.width : m->cellW;
  u32 rows = bm.rows < m->cellH ? bm.rows : m->cellH;
  for (u32 y = 0; y < m->cellH; y++) {
    u8* dst = m->scratch + (size_t)y * m->cellW;
    u32 n = 0;
    // FreeType's rows may be longer than the glyph is wide, so the source steps by pitch and the
    // copy by width. The rest of the cell is cleared, or pixels of the glyph before would show.
    if (y < rows && bm.buffer && bm.pitch > 0) {
      memcpy(dst, bm.buffer + (size_t)y * (u32)bm.pitch, width);
      n = width;
    }
    memset(dst + n, 0, m->cellW - n);
  }
}

void glTextMgr::FreeGlyph(FontBufferCacheElement* e) {
  if (!(e->key & TEXT_TEXTURE_KEY)) glDeleteTextures(1, &e->key);
  Mem_Free(e->bitmap);
  Mem_Free(e);
}

bool glTextMgr::FlushIfExpired(HashTab*, u32, void* value, void*) {
  FontBufferCacheElement* e = static_cast<FontBufferCacheElement*>(value);
  // The unsigned difference stays right when the counter wraps: frame 3 minus last use 0xFFFFFFFE
  // is 5.
  if (mpMgr->frameCount - e->lastUse < EXPIRY_FRAMES) return false;
  // The record is gone after this, so true must make the table drop its entry.
  FreeGlyph(e);
  return true;
}

// Gives each character not yet cached at the current size a record, an image and a GL texture. It
// has to run before CalcWidth or TexStr_Render, which work from cached glyphs. A character that
// fails is skipped and tried again at the next call.
void glTextMgr::CacheStringTextureBuffers(const char* text) {
  Create();
  glTextMgr* m = mpMgr;
  if (!m || !m->freetypeReady || !text) return;
  for (const u8* p = reinterpret_cast<const u8*>(text); *p; p++) {
    // Button codes are measured through the bitmap font set and need no FreeType glyph.
    if (Font_IsButtonCode(*p)) continue;
    u32 key = ComputeKeyCodeForCache(*p, m->pixelW, m->pixelH);
    if (FindGlyph(key)) continue;
    auto* e = static_cast<FontBufferCacheElement*>(AllocIn(m->glyphHeap, sizeof(FontBufferCacheElement), 3));
    u8* image = e ? static_cast<u8*>(AllocIn(m->textureHeap, (u32)m->cellW * m->cellH, 5)) : nullptr;
    if (!image) {
      Mem_Free(e);
      continue;  // heaps full: the character is not drawn
    }
    memset(e, 0, sizeof *e);
    e->bitmap = image;
    if (!LoadAndCacheGlyph(e, *p, key, m->halfCap[m->sizeIndex])) {
      Mem_Free(image);
      Mem_Free(e);
      continue;
    }
    CopyBitmapFromFreetype();
    // The scratch image is in plain rows, while GX reads I8 textures in tiles of 8 x 4 texels.
    SwizzleI8(m->cellW, m->cellH, m->scratch, image);
    glBindTexture(0, key);
    glTexImage2D(0, 0, GX_TF_I8, m->cellW, m->cellH, 0, GX_TF_I8, 1, image);
  }
}

// ---- Bitmap font sets and measuring -----------------------------------------------------------

void glTextMgr::AddFont(Fontset* set) {
  Create();
  // Adding the current set again changes nothing and keeps its TexStr.
  if (!mpMgr || !set || set == maFonts.set) return;
  FontPage* page = Fontset_GetPage(set);
  if (!page) {
    OSReport("glTextMgr::AddFont - Error, the font set has no page\n");
    return;
  }
  maFonts.set = set;
  maFonts.page = page;
  maFonts.glyphW = (f32)TexRom_Width(page->texture);
  maFonts.glyphH = (f32)TexRom_Height(page->texture);
  TexStr_Delete(maFonts.text);
  maFonts.text = TexStr_New(set, nullptr, 0.0f, 0.0f, 0.0f);
}

void glTextMgr::SetFont(Fontset* set) {
  Create();
  maFonts.set = set;
}

float glTextMgr::CalcHeight(float lines) {
  Create();
  if (!maFonts.text) return 0.0f;
  // The height of one line is cut to whole pixels before it is multiplied: a scale of 1 and a
  // glyphH of 24 give 23, so two lines take 46.
  return lines * (f32)(int)(maFonts.text->scaleY * maFonts.glyphH - 0.5f);
}

// Returns the width of the widest line. A glyph that is not cached at the current size counts as
// 0, so the text must be cached first. The second argument is not used.
float glTextMgr::CalcWidth(const char* text, float) {
  Create();
  glTextMgr* m = mpMgr;
  if (!m || !text) return 0.0f;
  f32 widest = 0.0f, line = 0.0f;
  for (const u8* p = reinterpret_cast<const u8*>(text); *p; p++) {
    if (Font_IsButtonCode(*p)) {
      line += Fontset_CharW(maFonts.set, *p) * m->scaleX;
      continue;
    }
    if (const FontBufferCacheElement* g = FindGlyph(CurrentKey(*p))) line += (f32)g->advance * m->scaleX;
    // A line break is written as two characters, a backslash and an n, not as a line feed.
    if (*p == '\\' && p[1] && *++p == 'n') {
      widest = line > widest ? line : widest;
      line = 0.0f;
    }
  }
  return line > widest ? line : widest;
}

// Fills the lines greedily, measuring the current line again after each character. The results
// stay in the manager until the next wrap, and lineCount is at least 1, even for null or empty
// text.
void glTextMgr::WordWrap(const char* text, float width) {
  Create();
  glTextMgr* m = mpMgr;
  if (!m) return;
  int cur = 0, len = 0, breakAt = -1;
  m->lines[0][0] = 0;
  bool full = false;
  auto nextLine = [&]() {
    // Once all line buffers are used the wrap stops and the rest of the text is dropped.
    if (cur + 1 >= MAX_WRAP_LINES) return false;
    cur++;
    m->lines[cur][0] = 0;
    len = 0;
    breakAt = -1;
    return true;
  };
  for (const char* p = text ? text : ""; *p && !full; p++) {
    char c = *p;
    if (c == '\\' && p[1]) {
      // The backslash itself is not stored. Followed by n it starts a new line; another character
      // after it is taken as it stands.
      c = *++p;
      if (c == 'n') {
        full = !nextLine();
        continue;
      }
    }
    char* line = m->lines[cur];
    if (len >= WRAP_LINE_SIZE - 1) continue;  // a line holds 127 characters
    line[len++] = c;
    line[len] = 0;
    if (CalcWidth(line, 0.0f) < width) {
      // The index just after the last space that still fitted, where the line may be cut.
      if (c == ' ') breakAt = len;
    } else if (breakAt > 0) {
      char moved[WRAP_LINE_SIZE];
      strcpy(moved, line + breakAt);
      line[breakAt] = 0;
      if (!nextLine()) break;
      strcpy(m->lines[cur], moved);
      len = (int)strlen(moved);
    }
  }
  m->lineCount = cur + 1;
}

int glTextMgr::GetWrapLineCount() { return mpMgr ? mpMgr->lineCount : 0; }
// An index out of range gives an empty string, not null. The pointer refers to the shared line
// buffer, which the next wrap overwrites.
const char* glTextMgr::GetWrapLine(int i) { return mpMgr && i >= 0 && i < mpMgr->lineCount ? mpMgr->lines[i] : ""; }

void glTextMgr::CalculateXYAlignedValues(float& x, float& y, float& lineHeight, glTextBase::AlignFlags_t align,
                                         float x0, float y0, float width, float lineHeight0) {
  lineHeight = lineHeight0;
  u32 h = align & 7, v = align & 0x38;
  x = h == glTextBase::LEFT     ? x0
      : h == glTextBase::RIGHT  ? x0 + width
      : h == glTextBase::CENTRE ? x0 + 0.5f * width
                                : 0.0f;
  float t = lineHeight * (f32)((mpMgr ? mpMgr->lineCount : 1) - 1);
  // Lines are printed downwards by subtracting the line height, so y is that of the first line.
  // Three lines of height 20 at y0 = 100 start at 140 for BOTTOM, 120 for MIDDLE and 100
  // otherwise. The count comes from the last WordWrap, which must therefore run first.
  y = v == glTextBase::BOTTOM ? y0 + t : v == glTextBase::MIDDLE ? y0 + 0.5f * t : y0;
}

// ---- Printing ------------------------------------------------------------------------------------

void glTextMgr::SetupTexStr(const char* text, float x, float y, float r, float g, float b, float a,
                            glTextBase::AlignFlags_t align, float sx, float sy) {
  // The caller must have checked that maFonts.text exists. Centre and middle have no flag of their
  // own and are expressed by setting neither side.
  TexStr* ts = maFonts.text;
  u32 h = align & 7, v = align & 0x38;
  ts->flags = (h == glTextBase::LEFT    ? TEXSTR_LEFT
               : h == glTextBase::RIGHT ? TEXSTR_RIGHT
                                        : 0) |
              (v == glTextBase::TOP      ? TEXSTR_TOP
               : v == glTextBase::BOTTOM ? TEXSTR_BOTTOM
                                         : 0);
  ts->scaleX = sx;
  ts->scaleY = sy;
  // Red is the lowest byte and alpha the highest: opaque red gives 0xFF0000FF.
  ts->colour = (u32)ColourByte(r) | (u32)ColourByte(g) << 8 | (u32)ColourByte(b) << 16 | (u32)ColourByte(a) << 24;
  // Only the pointer is kept. The callers set it back to null after drawing, because it may refer
  // to a buffer on their stack.
  ts->text = text;
  ts->x = x, ts->y = y, ts->z = 0.0f;
}

namespace {

void PrintLine(glTextMgr* m, glTextBase* e, float x, float y, float r, float g, float b, float a,
               glTextBase::AlignFlags_t align, const char* text) {
  e->scaleX = m->scaleX;
  e->scaleY = m->scaleY;
  e->align = align;
  e->matrix[12] = x, e->matrix[13] = y, e->matrix[14] = 0.0f, e->matrix[15] = 1.0f;
  e->r = r, e->g = g, e->b = b, e->a = a;
  e->textObj = glTextMgr::maFonts.text;
  size_t n = strnlen(text, sizeof e->text - 1);  // cut to 63 characters
  // The element takes its own copy, since the caller's buffer is gone by the time the line is
  // drawn.
  memcpy(e->text, text, n);
  e->text[n] = 0;
}

}  // namespace

// Queues one line for the next Render. When no element is free the line is dropped without a
// report. Scale and colour are stored with the line but the pixel size is not: it is drawn at the
// size set when Render runs.
void glTextMgr::print(float x, float y, float r, float g, float b, float a, glTextBase::AlignFlags_t align,
                      const char* fmt, ...) {
  Create();
  glTextMgr* m = mpMgr;
  if (!m || m->freeCount == 0 || m->queuedCount >= MAX_LINES) return;
  char buf[kFormatSize];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  glTextBase* e = m->freeList[--m->freeCount];
  m->queuedList[m->queuedCount++] = e;
  PrintLine(m, e, x, y, r, g, b, a, align, buf);
}

// Draws before it returns and uses no element, so neither the element limit nor the 63-character
// cut applies. It does not push the orthographic projection as the queued pass does, so the
// caller's matrices are in force. The size stays selected afterwards.
void glTextMgr::printNow(float x, float y, float r, float g, float b, float a, glTextBase::AlignFlags_t align,
                         Keystone::Crc32 size, const char* fmt, ...) {
  Create();
  if (!mpMgr || !maFonts.text) return;
  char buf[kFormatSize];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  SetSize(size);
  SetupTexStr(buf, x, y, r, g, b, a, align, mpMgr->scaleX, mpMgr->scaleY);
  CacheStringTextureBuffers(buf);
  if (mp_FontBufferCache) TexStr_Render(maFonts.text, mp_FontBufferCache, 0);
  maFonts.text->text = nullptr;
}

namespace {

// The wrapped prints: format, size, cache, wrap and align; false when there
// is no manager.
bool WrapText(char* buf, float width, Keystone::Crc32 size, const char* fmt, va_list ap) {
  glTextMgr::Create();
  if (!glTextMgr::mpMgr) return false;
  vsnprintf(buf, kFormatSize, fmt, ap);
  glTextMgr::SetSize(size);
  // Caching comes before wrapping, because the wrap measures only cached glyphs, and after
  // SetSize, because the size is part of their key.
  glTextMgr::CacheStringTextureBuffers(buf);
  glTextMgr::WordWrap(buf, width);
  return true;
}

}  // namespace

void glTextMgr::HostPrintWrapped(bool now, float x, float y, float lineHeight, float width, float r, float g, float b,
                                 float a, glTextBase::AlignFlags_t align, Keystone::Crc32 size, const char* fmt,
                                 va_list ap) {
  char buf[kFormatSize];
  if (!WrapText(buf, width, size, fmt, ap)) return;
  float px, py, lh;
  CalculateXYAlignedValues(px, py, lh, align, x, y, width, lineHeight);
  for (int i = 0; i < mpMgr->lineCount; i++) {
    if (now)
      printNow(px, py - (f32)i * lh, r, g, b, a, align, size, "%s", mpMgr->lines[i]);
    else
      print(px, py - (f32)i * lh, r, g, b, a, align, "%s", mpMgr->lines[i]);
  }
}

void glTextMgr::printWrap(float x, float y, float lineHeight, float width, float r, float g, float b, float a,
                          glTextBase::AlignFlags_t align, Keystone::Crc32 size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  HostPrintWrapped(false, x, y, lineHeight, width, r, g, b, a, align, size, fmt, ap);
  va_end(ap);
}

void glTextMgr::printWrapNow(float x, float y, float lineHeight, float width, float r, float g, float b, float a,
                             glTextBase::AlignFlags_t align, Keystone::Crc32 size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  HostPrintWrapped(true, x, y, lineHeight, width, r, g, b, a, align, size, fmt, ap);
  va_end(ap);
}

// Shows a long text page by page: wraps all of it, then draws the first page whose time span holds
// the given time, or nothing if none does.
void glTextMgr::printWrapNowWithTime(float x, float y, float lineHeight, float width, float r, float g, float b,
                                     float a, glTextBase::AlignFlags_t align, int linesPerPage, float totalTime,
                                     float time, Keystone::Crc32 size, const char* fmt, ...) {
  char buf[kFormatSize];
  va_list ap;
  va_start(ap, fmt);
  bool ok = WrapText(buf, width, size, fmt, ap);
  va_end(ap);
  if (!ok || linesPerPage < 1) return;
  float px, py, lh;
  CalculateXYAlignedValues(px, py, lh, align, x, y, width, lineHeight);
  int n = mpMgr->lineCount;
  for (int p = 0; p < n; p += linesPerPage) {
    if (!(totalTime * (f32)p / (f32)n <= time && time < totalTime * (f32)(p + 2) / (f32)n)) continue;
    // Counting from p starts each page at the same height as the first.
    for (int i = p; i < p + linesPerPage && i < n; i++)
      printNow(px, py - (f32)(i - p) * lh, r, g, b, a, align, size, "%s", mpMgr->lines[i]);
    return;
  }
}

// ---- The frame ----------------------------------------------------------------------------------

void glTextMgr::RenderString(glTextBase* e, unsigned) {
  if (!e->text[0] || strlen(e->text) >= glTextBase::TEXT_SIZE || !e->textObj || !maFonts.text) return;
  SetupTexStr(e->text, e->matrix[12], e->matrix[13], e->r, e->g, e->b, e->a, e->align, e->scaleX, e->scaleY);
  // Called again for each queued line at draw time, so a glyph that has expired since it was last
  // used is loaded again here.
  CacheStringTextureBuffers(e->text);
  if (mp_FontBufferCache) TexStr_Render(maFonts.text, mp_FontBufferCache, 0);
  maFonts.text->text = nullptr;
}

// Moves the elements round: those drawn in the last pass become free, then the queued ones are
// drawn and listed as drawn. A drawn element thus keeps its contents until the next pass. Without
// a font set nothing moves, and the queue fills up until print drops lines.
void glTextMgr::RenderInternal() {
  glTextMgr* m = mpMgr;
  if (!m || !maFonts.set) return;
  while (m->drawnCount > 0) m->freeList[m->freeCount++] = m->drawnList[--m->drawnCount];
  if (!m->queuedCount) return;
  GL_PushOrtho();
  for (int i = 0; i < m->queuedCount; i++) {
    RenderString(m->queuedList[i], 0);
    m->drawnList[m->drawnCount++] = m->queuedList[i];
  }
  m->queuedCount = 0;
  GL_PopOrtho();
}

void glTextMgr::Render(void*) {
  Create();
  RenderInternal();
}

void glTextMgr::Update(float) {
  Create();
  glTextMgr* m = mpMgr;
  if (!m) return;
  if (m->fontLoaded) {
    // Cleared before the set-up so that a font that fails is not tried again every frame.
    m->fontLoaded = 0;
    SetupFreetype();
  }
  if (!m->freetypeReady) return;
  // Only one bucket is checked per frame, which spreads the work. A full round takes CACHE_BUCKETS
  // frames, so a glyph can stay that much longer than EXPIRY_FRAMES.
  HashTab_FlushBucket_Conditional(mp_FontBufferCache, FlushIfExpired, nullptr, m->expiryBucket);
  UpdateTextTextures();
  m->expiryBucket = m->expiryBucket >= CACHE_BUCKETS - 1 ? 0 : m->expiryBucket + 1;
  // This is the clock for glyph expiry; it stands still until FreeType is ready.
  m->frameCount++;
}
