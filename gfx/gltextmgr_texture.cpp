// Text textures: a wrapped, aligned text rasterised into an I8 texture of
// one of five slots, and the script global "textmgr" that builds, clears and
// binds them to mesh materials once the mesh data has streamed in.
//
// A slot's texture lives until the slot is cleared or built again; then it
// is taken off every material it was applied to (those materials are hidden,
// as resetmeshtexture hides them), so no material keeps a deleted texture
// object. resetmeshtexture also drops the texture from the material.
//
// Script arguments are checked before use: slot numbers outside 0-4, sizes
// that do not fit the 256 KB work image or GX's 1024-texel limit, format
// texts with other than integer conversions, and material numbers past the
// mesh's materials are refused with a VM::Error message.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstring>

#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/meshcomponent.h"
#include "core/brixheap.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "core/streamdataentry.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/fontset.h"
#include "gfx/gl.h"
#include "gfx/gltextmgr.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/texobj.h"
#include "host/os.h"
#include "script/scriptargs.h"

namespace {

const u32 vTexIDs[glTextMgr::NUM_TEXT_TEXTURES] = {0xBD938535, 0x249AD48F, 0x539DE419, 0xCDF971BA, 0xBAFE412C};

struct MaterialRequest {
  StreamDataEntry* entry;
  int material;
  int slot;
  u32 colour;  // A << 24 | B << 16 | G << 8 | R
};

constexpr u32 kMeshDataTextTexture = 0x40;  // format-word bit: a material changed at run time
constexpr u16 kMaterialSkipped = 0x8000;
constexpr u16 kMaterialOpaque = 0x20;
constexpr u32 kEntryOwnColour = 0x200;

// The 32-bit word of a CRC argument: a userdata's raw word, a number, or 0
// for nil; refused (reported) when missing or a number with no int.
u32 ArgWord(ScriptArgs& a, int i) { return VM::IsNumber(a.Arg(i)) ? (u32)a.CheckInt(i) : a.RawWord(i); }

// A colour byte from a 0..1 channel, NaN giving 0.
u32 ColourByte(float v) { return (u32)(v <= 0.0f ? 0 : v >= 1.0f ? 255 : ScriptArgs_Trunc(255.0f * v)); }

u32 AlignFlag(u32 crc) {
  switch (crc) {
    case 0x66D24070: return 1;
    case 0x35D3B237: return 2;
    case 0x4F518D24: return 4;
    case 0x757E1269: return 8;
    case 0xAF7DD9F0: return 16;
    default: return 0;
  }
}

// True when fmt holds only integer conversions (flags, width, precision),
// "%%", and at most n of them.
bool IntegerFormat(const char* fmt, int n) {
  int used = 0;
  for (const char* p = fmt; *p; p++) {
    if (*p != '%') continue;
    if (*++p == '%') continue;
    while (*p && strchr("-+ #0", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    if (!*p || !strchr("diouxXc", *p) || ++used > n) return false;
  }
  return true;
}

bool ValidSlot(int slot, const char* native) {
  if (slot >= 0 && slot < glTextMgr::NUM_TEXT_TEXTURES) return true;
  VM::Error("*** glTextMgr::%s - Error, no text-texture slot %d ***\n", native, slot);
  return false;
}

// The mesh component of the container with that id, or null (reported).
MeshComponent* MeshOf(u32 id, const char* native) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)id);
  MeshComponent* mesh = c ? static_cast<MeshComponent*>(c->GetComponentByType(MeshComponent::TYPE)) : nullptr;
  if (!mesh || !mesh->GetMesh3dStr()) {
    VM::Error("*** glTextMgr::%s - Error, no mesh on container %u ***\n", native, id);
    return nullptr;
  }
  return mesh;
}

// The unit whose record holds the mesh's materials: its mesh data's unit,
// or, for a mesh resident in a data set (its mesh data has no unit of its
// own), the mesh unit; null until the mesh record has arrived.
StreamDataEntry* MaterialUnit(Mesh3dStr* mesh) {
  if (mesh->meshData) return mesh->meshData;
  return mesh->TestFlags(SDE_RESIDENT) ? mesh : nullptr;
}

// The mesh data record of such a unit; null for a mesh unit not usable.
Mesh3dData_Wii* MaterialData(StreamDataEntry* unit) {
  if (unit && unit->type == Mesh3dStr::kType) {
    Mesh3d_Wii* mesh = static_cast<Mesh3dStr*>(unit)->Mesh();
    return mesh ? mesh->data.get() : nullptr;
  }
  return static_cast<Mesh3dData_Wii*>(unit ? unit->Data() : nullptr);
}

// A request made before the mesh record arrived waits on the mesh unit,
// which resolves once its mesh data is usable; then it goes to the data.
void MeshResolvedCB(StreamDataEntry* unit, void* request) {
  Mesh3dStr* mesh = static_cast<Mesh3dStr*>(unit);
  StreamDataEntry* data = mesh->meshData ? mesh->meshData : unit;
  static_cast<MaterialRequest*>(request)->entry = data;
  glTextMgr::TextTextureMeshDataResolveCallBack(data, request);
}

// Material i of the mesh data, or null when there is none.
Mesh3dMaterial* MaterialOf(Mesh3dData_Wii* data, int i) {
  if (!data || i < 0 || i >= data->numMaterials) return nullptr;
  Mesh3dMaterial* m = data->materials.get();
  while (m && i-- > 0) m = m->Next();
  return m;
}

// The slot's texture object; null when the slot has none.
TextureObject_t* SlotObject(int slot) {
  u32 name = glTextMgr::mpMgr ? glTextMgr::mpMgr->slots[slot].name : 0;
  return name ? _glTextureManager_Find(name) : nullptr;
}

// The material a record names while its unit is alive and resolved (the
// unit is found again by id, so a unit that went is never touched); null
// otherwise.
Mesh3dMaterial* LiveMaterial(const glTextMgr::AppliedMaterial& a) {
  if (!a.unit || StreamMgr::FindEntry(a.id, a.type) != a.unit || !a.unit->TestFlags(SDE_RESOLVED)) return nullptr;
  return MaterialOf(MaterialData(a.unit), a.material);
}

bool Holds(const Mesh3dMaterial* m, const TextureObject_t* t) {
  return m && t && m->numTextures > 0 && m->Entries()[0].Object() == t;
}

// Notes that the slot's object t goes on material i of the unit's mesh data.
// Records whose material no longer holds it are dropped first. False (with
// a report) when the slot's list is full.
bool RecordApplied(int slot, StreamDataEntry* unit, int material, const TextureObject_t* t) {
  glTextMgr* m = glTextMgr::mpMgr;
  glTextMgr::AppliedMaterial* list = m->applied[slot];
  int& n = m->numApplied[slot];
  for (int i = n - 1; i >= 0; i--) {
    if (list[i].unit == unit && list[i].id == unit->Name() && list[i].type == unit->type &&
        list[i].material == material)
      return true;
    if (!Holds(LiveMaterial(list[i]), t)) list[i] = list[--n];
  }
  if (n >= glTextMgr::MAX_APPLIED) {
    OSReport("glTextMgr - Error, text texture %d is on %d materials already\n", slot, n);
    return false;
  }
  list[n++] = {unit, unit->Name(), unit->type, material};
  return true;
}

// Hides every material that still shows the slot's texture and drops it
// from them.
void DetachMaterials(int slot) {
  glTextMgr* m = glTextMgr::mpMgr;
  TextureObject_t* t = SlotObject(slot);
  for (int i = 0; i < m->numApplied[slot]; i++) {
    Mesh3dMaterial* mat = LiveMaterial(m->applied[slot][i]);
    if (!Holds(mat, t)) continue;
    mat->Entries()[0].texture = nullptr;
    mat->flags |= kMaterialSkipped;
  }
  m->numApplied[slot] = 0;
}

}  // namespace

void glTextMgr::ReleaseTextTexture(int slot) {
  TextTextureSlot& s = mpMgr->slots[slot];
  if (s.name && glIsTexture(s.name)) {
    DetachMaterials(slot);
    glDeleteTextures(1, &s.name);
  }
  Mem_Free(s.releasing);  // a release still counting goes now: the slot keeps one
  s.releasing = s.image;
  s.frames = 0;
  s.name = 0;
  s.image = nullptr;
}

const glTextMgr::TextTextureSlot* glTextMgr::GetTextTextureSlot(int slot) {
  return mpMgr && slot >= 0 && slot < NUM_TEXT_TEXTURES ? &mpMgr->slots[slot] : nullptr;
}

FontBufferCacheElement* glTextMgr::GenerateCharacterForTextTexture(char ch) {
  glTextMgr* m = mpMgr;
  u8 c = (u8)ch;
  u32 key = ComputeKeyCodeForCache(c, m->pixelW, m->pixelH) | TEXT_TEXTURE_KEY;
  if (FontBufferCacheElement* e = FindGlyph(key)) {
    e->lastUse = m->frameCount;
    return e;
  }
  auto* e = static_cast<FontBufferCacheElement*>(AllocIn(m->glyphHeap, sizeof(FontBufferCacheElement), 3));
  if (!e) return nullptr;
  memset(e, 0, sizeof *e);
  if (!LoadAndCacheGlyph(e, c, key, m->halfCap[m->sizeIndex])) {
    Mem_Free(e);
    return nullptr;
  }
  e->lastUse = 0;
  const FT_Bitmap& bm = m_Face->glyph->bitmap;
  if (e->width && e->rows && bm.buffer && bm.pitch > 0) {
    e->bitmap = static_cast<u8*>(AllocIn(m->textureHeap, (u32)e->width * e->rows, 5));
    if (e->bitmap)
      for (u32 y = 0; y < e->rows; y++)
        memcpy(e->bitmap + y * e->width, bm.buffer + (size_t)y * (u32)bm.pitch, e->width);
  }
  return e;
}

void glTextMgr::CreateTextTexture(int slot, int width, int height, unsigned lineStep, int hAlign, int vAlign,
                                  char* text) {
  glTextMgr* m = mpMgr;
  TextTextureSlot& s = m->slots[slot];
  // A slot that still holds a texture lets it go first, as a clear does.
  if (s.name || s.image) ReleaseTextTexture(slot);
  m->buildFlag = 1;
  s.name = 0;
  for (u32 id : vTexIDs) {
    if (!glIsTexture(id)) {
      s.name = id;
      break;
    }
  }
  if (!s.name) {
    OSReport("glTextMgr::CreateTextTexture - Error, all text-texture names are in use\n");
    m->buildFlag = 0;
    return;
  }
  int ascent = 0;
  for (const u8* p = reinterpret_cast<const u8*>(text); *p; p++) {
    if (Font_IsButtonCode(*p)) continue;
    if (const FontBufferCacheElement* g = GenerateCharacterForTextTexture((char)*p))
      ascent = g->rows + g->drop > ascent ? g->rows + g->drop : ascent;
  }
  WordWrap(text, (float)width);
  int lines = m->lineCount, widths[MAX_WRAP_LINES], widest = 0;
  for (int i = 0; i < lines; i++) {
    widths[i] = (int)ceilf(CalcWidth(m->lines[i], 0.0f));
    widest = widths[i] > widest ? widths[i] : widest;
  }
  long long textH = (long long)lineStep * lines;
  long long W = ((widest > width ? widest : width) + 7LL) & ~7LL;
  long long H = ((textH > height ? textH : (long long)height) + 3LL) & ~3LL;
  if (W <= 0 || H <= 0 || W > 1024 || H > 1024 || W * H > (long long)WORK_IMAGE_SIZE) {
    OSReport("glTextMgr::CreateTextTexture - Error, a %lld x %lld text texture does not fit\n", W, H);
    s.name = 0;
    m->buildFlag = 0;
    return;
  }
  memset(m->workImage, 0, (size_t)(W * H));
  long long top = vAlign == 16 ? H - textH : vAlign == 1 ? (H - textH) / 2 : 0;
  long long x = 0;
  for (int i = 0; i < lines; i++, top += lineStep) {
    if (hAlign == 2)
      x = 0;
    else if (hAlign == 4)
      x = W - widths[i];
    else if (hAlign == 1)
      x = (W - widths[i]) / 2;
    for (const u8* p = reinterpret_cast<const u8*>(m->lines[i]); *p; p++) {
      const FontBufferCacheElement* g = FindGlyph(CurrentKey(*p));
      if (!g) continue;
      long long left = x + g->leftBearing, firstRow = top + ascent - g->drop - g->rows;
      for (int r = 0; g->bitmap && r < g->rows; r++) {
        long long y = firstRow + r;
        if (y < 0 || y >= H) continue;
        for (int c = 0; c < g->width; c++) {
          long long px = left + c;
          if (px >= 0 && px < W) m->workImage[y * W + px] = g->bitmap[r * g->width + c];
        }
      }
      x += g->leftBearing + g->width + g->rightGap;
    }
  }
  u8* image = static_cast<u8*>(_Mem2_AllocAlign((u32)(W * H), 5));
  if (!image) {
    s.name = 0;
    m->buildFlag = 0;
    return;
  }
  SwizzleI8((u32)W, (u32)H, m->workImage, image);
  s.image = image;
  glBindTexture(0, s.name);
  glTexImage2D(0, 0, GX_TF_I8, (u32)W, (u32)H, 0, GX_TF_I8, 1, image);
  glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_CLAMP);
  glTexParameteri(0, GL_TEXTURE_WRAP_T, GX_CLAMP);
  glTexParameteri(0, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
  glTexParameteri(0, GL_TEXTURE_MIN_FILTER, GX_LINEAR);
  m->buildFlag = 0;
}

void glTextMgr::UpdateTextTextures() {
  for (TextTextureSlot& s : mpMgr->slots) {
    if (!s.releasing || ++s.frames < 2) continue;
    Mem_Free(s.releasing);
    s.releasing = nullptr;
    s.frames = 0;
  }
}

void glTextMgr::ReleaseTextTextures() {
  for (int i = 0; i < NUM_TEXT_TEXTURES; i++) {
    ReleaseTextTexture(i);
    Mem_Free(mpMgr->slots[i].releasing);
    mpMgr->slots[i] = TextTextureSlot{};
  }
}

// ---- Script methods -------------------------------------------------------------------------

void glTextMgr::DSetTextTexture(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  Create();
  glTextMgr* m = mpMgr;
  ScriptArgs a(nArgs, "glTextMgr::DSetTextTexture");
  const int slot = a.CheckInt(1);
  if (!a.Ok() || !m || !ValidSlot(slot, "DSetTextTexture")) return;
  if (!m->freetypeReady || nArgs < 9) {
    VM::Error("*** glTextMgr::DSetTextTexture - Error, no font or too few arguments ***\n");
    return;
  }
  const int width = a.CheckInt(2), height = a.CheckInt(3), lineStep = a.CheckInt(4);
  const u32 hAlign = ArgWord(a, 6), vAlign = ArgWord(a, 7), size = ArgWord(a, 8);
  if (!a.Ok()) return;
  const VM::VarType* t = a.Arg(5);
  char number[VM::TEXT_SIZE];
  const char* source = VM::IsUserdata(t) ? DB_GetString(t->value) : VM::Var2String(t, number, sizeof number);
  if (!source) source = "";
  char text[1024];
  int extra = nArgs - 9;
  if (extra == 0 || (extra <= 4 && !IntegerFormat(source, extra))) {
    snprintf(text, sizeof text, "%s", source);
  } else if (extra <= 4) {
    int format[4] = {0, 0, 0, 0};
    for (int i = 0; i < extra; i++) format[i] = a.CheckInt(9 + i);
    if (!a.Ok()) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    snprintf(text, sizeof text, source, format[0], format[1], format[2], format[3]);
#pragma GCC diagnostic pop
  } else {
    VM::Error("*** glTextMgr::DSetTextTexture - Error, at most 4 format arguments ***\n");
    return;
  }
  // Host: a word its list lacks plays as the game plays it (no flag, the
  // size kept); said once, naming the script calling.
  for (const u32 i : {6u, 7u}) {
    const u32 align = i == 6 ? hAlign : vAlign;
    if (VM::IsUserdata(a.Arg((int)i)) && !AlignFlag(align)) HostNames_ReportLack("text texture alignment", align);
  }
  if (VM::IsUserdata(a.Arg(8)) && size != SIZE_SMALL && size != SIZE_NORMAL && size != SIZE_BIG)
    HostNames_ReportLack("text size", size);
  SetSize(Keystone::Crc32((int)size));
  CreateTextTexture(slot, width, height, (unsigned)lineStep, (int)AlignFlag(hAlign), (int)AlignFlag(vAlign), text);
}

void glTextMgr::DClearTextTexture(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  Create();
  ScriptArgs a(nArgs, "glTextMgr::DClearTextTexture");
  const int slot = a.CheckInt(1);
  if (!a.Ok() || !mpMgr || !ValidSlot(slot, "DClearTextTexture")) return;
  TextTextureSlot& s = mpMgr->slots[slot];
  if (!s.name || !glIsTexture(s.name)) return;
  ReleaseTextTexture(slot);
}

void glTextMgr::DApplyTextTexture(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  Create();
  ScriptArgs a(nArgs, "glTextMgr::DApplyTextTexture");
  const int slot = a.CheckInt(1);
  if (!a.Ok() || !mpMgr || !ValidSlot(slot, "DApplyTextTexture")) return;
  if (nArgs < 8) {
    VM::Error(
        "*** glTextMgr::DApplyTextTexture - Error, Syntax is textmgr:applytexttexture(slot, id, material, r, g, b, a) "
        "***\n");
    return;
  }
  const u32 id = a.RawWord(2);
  const int material = a.CheckInt(3);
  const float r = a.CheckNumber(4), g = a.CheckNumber(5), b = a.CheckNumber(6), alpha = a.CheckNumber(7);
  if (!a.Ok()) return;
  MeshComponent* mesh = MeshOf(id, "DApplyTextTexture");
  if (!mesh) return;
  StreamDataEntry* data = MaterialUnit(mesh->GetMesh3dStr());
  StreamDataEntry* entry = data ? data : mesh->GetMesh3dStr();
  auto* req = static_cast<MaterialRequest*>(_Mem_Alloc(sizeof(MaterialRequest)));
  if (!req) return;
  req->entry = entry;
  req->material = material;
  req->slot = slot;
  req->colour = ColourByte(alpha) << 24 | ColourByte(b) << 16 | ColourByte(g) << 8 | ColourByte(r);
  bool resolved = entry->TestFlags(SDE_RESOLVED);
  StreamResolveFn fn = data ? TextTextureMeshDataResolveCallBack : MeshResolvedCB;
  if (!entry->AddResolveCallback(fn, req, req) && !resolved) Mem_Free(req);
}

void glTextMgr::TextTextureMeshDataResolveCallBack(StreamDataEntry* entry, void* request) {
  MaterialRequest* req = static_cast<MaterialRequest*>(request);
  Mesh3dData_Wii* data = MaterialData(entry);
  Mesh3dMaterial* mat = MaterialOf(data, req->material);
  TextureObject_t* t = SlotObject(req->slot);
  if (!mat || mat->numTextures == 0) {
    OSReport("glTextMgr - Error, the mesh has no textured material %d\n", req->material);
  } else if (!t || RecordApplied(req->slot, entry, req->material, t)) {
    data->format |= kMeshDataTextTexture;
    mat->flags &= (u16) ~(kMaterialSkipped | kMaterialOpaque);
    Mesh3dTexEntry& tex = mat->Entries()[0];
    // The entry is bound: the draw reads the object even where the mesh
    // never bound a texture to it.
    tex.flags |= kEntryOwnColour | MESH3D_TEX_RESOLVED;
    tex.texture = t;
    tex.param = req->colour;
  }
  Mem_Free(req);
}

void glTextMgr::DResetMeshTexture(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  ScriptArgs a(nArgs, "glTextMgr::DResetMeshTexture");
  const u32 id = a.RawWord(1);
  const int material = a.CheckInt(2);
  if (!a.Ok()) return;
  MeshComponent* mesh = MeshOf(id, "DResetMeshTexture");
  StreamDataEntry* entry = mesh ? MaterialUnit(mesh->GetMesh3dStr()) : nullptr;
  bool resolved = entry && entry->TestFlags(SDE_RESOLVED);
  Mesh3dData_Wii* data = resolved ? MaterialData(entry) : nullptr;
  Mesh3dMaterial* mat = MaterialOf(data, material);
  if (!mat) return;
  data->format |= kMeshDataTextTexture;
  mat->flags |= kMaterialSkipped;
  // The material lets go of a text texture it shows.
  for (int i = 0; i < NUM_TEXT_TEXTURES; i++)
    if (Holds(mat, SlotObject(i))) mat->Entries()[0].texture = nullptr;
}
