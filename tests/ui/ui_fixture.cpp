// The overlay tests' fixture (see ui_fixture.h) and the stand-in for the
// animated-texture manager that the GL layer calls.

#include "tests/ui/ui_fixture.h"

#include <cstdlib>
#include <cstring>
#include <png.h>

#include "components/descmgr.h"
#include "gfx/draw.h"
#include "gfx/gltextmgr.h"
#include "gfx/wiigl_new.h"
#include "tests/support/reference.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/texwriter.h"
#include "ui/checkboxelement.h"
#include "ui/effectdesc.h"
#include "ui/overlaydesc.h"

// Builds the world an overlay test runs in and dismantles it afterwards: host GL with rasterising
// on, a 640 x 480 screen, then the render, script and overlay managers. Small helpers load script
// text, pass arguments and results through VM slots, and render the overlay's queue. The texture
// builders lay texels out as RGBA8 tiles and share RegisterRGBA8, which gives GL an engine copy.
// Copies made through the fixture's SolidTexture are freed by TearDown; those from the free
// functions belong to the caller.
int TestElement::sDeleted = 0;
VM::VMObject* TestElement::spClass = nullptr;

VM::VMObject* TestElement::GetZephyrClass() { return ScriptClass_Build(&spClass, "testelement", {BaseZephyrRows()}); }

void TestElement::DestroyZephyrClass() { ScriptClass_Release(&spClass); }

void OverlayTest::SetUp() {
  GXHostSetRasterEnabled(true);
  ASSERT_TRUE(wiiglInit());
  Quickstep_isWideScreen = 0;
  Meadow_SetScreenWidth(640);
  Meadow_SetScreenHeight(480);
  ASSERT_NE(RenderMgr_New(), nullptr);
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  ASSERT_TRUE(Overlay::Create(nullptr));
  TestElement::sDeleted = 0;
  // Restarts rand() at the same sequence, so a test's result does not depend on which tests ran
  // before it.
  srand(1);
}

// Goes roughly backwards through SetUp: the overlay leaves while scripts and GL still exist, and
// the texel copies are freed after the render manager, before GL shuts down.
void OverlayTest::TearDown() {
  Overlay::Destroy();
  glTextMgr::Destroy();
  TestElement::DestroyZephyrClass();
  DScriptMgr::Destroy();
  RenderMgr_HostDestroy();
  for (u8* t : textures) Mem_Free(t);
  textures.clear();
  OSHostSetReportEnabled(true);
  Quickstep_isWideScreen = 0;
  Meadow_SetScreenWidth(640);
  wiiglHostShutdown();
}

bool OverlayTest::Script(const std::string& source) {
  return DScriptMgr::LoadScript(source.data(), (int)source.size(), "test/scripts/ui.ds") == 1;
}

VM::VarType OverlayTest::Call(const char* fn, std::vector<VM::VarType> args) {
  // Arguments start at slot 1 because slot 0 takes the result: two arguments fill slots 1 and 2.
  // Slot 0 is cleared before the call, so a function that returns nothing reads as nil and not as
  // a leftover value.
  for (size_t i = 0; i < args.size(); i++) *VM::Slot(1 + (int)i) = args[i];
  VM::SetNil(0);
  VM::Call(H(fn), 1, (int)args.size(), 0);
  return *VM::Slot(0);
}

float OverlayTest::Global(const char* name) {
  VM::VarType* v = VM::GetVar(H(name));
  // -12345 stands for a missing or non-numeric global, so a comparison with an expected number
  // fails without reading through null.
  return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -12345.0f;
}

VM::VMObject* OverlayTest::Function(const char* name) {
  VM::VarType* v = VM::GetVar(H(name));
  return v ? VM::GetFunction(v) : nullptr;
}

VM::VMObject* OverlayTest::Add(OverlayElement* e) { return Overlay::mpOverlay->AddElement(e); }

void OverlayTest::SolidTexture(u32 name, u8 r, u8 g, u8 b, u8 a, u32 size) {
  u8* engine = OverlayTest_SolidTexture(name, r, g, b, a, size);
  ASSERT_NE(engine, nullptr);
  textures.push_back(engine);
}

namespace {

// An engine copy of RGBA8 tiles registered as texture name (nearest
// filtering); null without memory.
u8* RegisterRGBA8(u32 name, const std::vector<u8>& tiles, u32 w, u32 h) {
  // The caller's vector dies on return while the texture goes on using its texels, hence a
  // separate copy.
  u8* engine = static_cast<u8*>(_Mem_AllocAlign((u32)tiles.size(), 5));
  if (!engine) return nullptr;
  memcpy(engine, tiles.data(), tiles.size());
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GX_TF_RGBA8, w, h, 0, GX_TF_RGBA8, 0, engine);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GX_NEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GX_NEAR);
  return engine;
}

}  // namespace

// size should be a multiple of 4: 8 gives 256 bytes, four whole tiles, whereas 6 gives 144, two
// tiles and 16 bytes left at zero.
u8* OverlayTest_SolidTexture(u32 name, u8 r, u8 g, u8 b, u8 a, u32 size) {
  // RGBA8 tiles: 4 x 4 texels, 32 bytes of AR then 32 of GB.
  std::vector<u8> texels((size_t)size * size * 4);
  for (size_t tile = 0; tile < texels.size() / 64; tile++) {
    u8* t = &texels[tile * 64];
    for (int i = 0; i < 16; i++) {
      t[i * 2] = a;
      t[i * 2 + 1] = r;
      t[32 + i * 2] = g;
      t[32 + i * 2 + 1] = b;
    }
  }
  return RegisterRGBA8(name, texels, size, size);
}

u8* OverlayTest_QuadrantTexture(u32 name, const u8 colours[4][3]) {
  // 8 x 8 texels: four RGBA8 tiles, row by row, one colour each.
  std::vector<u8> texels(4 * 64);
  for (int tile = 0; tile < 4; tile++) {
    u8* t = &texels[tile * 64];
    for (int i = 0; i < 16; i++) {
      t[i * 2] = 255;
      t[i * 2 + 1] = colours[tile][0];
      t[32 + i * 2] = colours[tile][1];
      t[32 + i * 2 + 1] = colours[tile][2];
    }
  }
  return RegisterRGBA8(name, texels, 8, 8);
}

std::vector<u8> OverlayTest_DiscPngTiles(const char* discPath, u32* width, u32* height) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  const std::string path = Test_SourceDir() + "/disc/" + discPath;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path;
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<u8> rgba(PNG_IMAGE_SIZE(image));
  const u32 w = image.width, h = image.height;
  // The read comes first in the condition, so libpng has released its state even when the sides
  // are then refused.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) || w % 4 || h % 4) {
    ADD_FAILURE() << path;
    return {};
  }
  std::vector<u8> tiles((size_t)w * h * 4);
  u8* t = tiles.data();
  for (u32 ty = 0; ty < h; ty += 4) {
    for (u32 tx = 0; tx < w; tx += 4, t += 64) {
      for (u32 i = 0; i < 16; i++) {
        // With w = 8, tx = 4, ty = 0 and i = 6 the texel is row 1, column 6, so p is at byte (8 +
        // 6) * 4 = 56 and its channels go to t[12], t[13], t[44] and t[45].
        const u8* p = &rgba[((ty + i / 4) * w + tx + i % 4) * 4];
        t[i * 2] = p[3];
        t[i * 2 + 1] = p[0];
        t[32 + i * 2] = p[1];
        t[32 + i * 2 + 1] = p[2];
      }
    }
  }
  *width = w;
  *height = h;
  return tiles;
}

u8* OverlayTest_DiscPngTexture(u32 name, const char* discPath) {
  u32 w = 0, h = 0;
  std::vector<u8> tiles = OverlayTest_DiscPngTiles(discPath, &w, &h);
  if (tiles.empty()) return nullptr;
  return RegisterRGBA8(name, tiles, w, h);
}

void OverlayTest::RenderFrame() {
  Overlay::Render();
  RenderMgr_Render();
}

void OverlayTest_ExpectMatchesReference(const char* name, int tol) { Test_ExpectEfbMatchesReference("ui", name, tol); }

void OverlayTest_LoadDescs(const char* extra) {
  ASSERT_TRUE(DescMgr::Create(256 << 10));
  OverlayDesc_Register();
  EffectDesc_Register();
  std::string text = std::string("<descriptors><overlay name=\"overlay\"/>") + extra + "</descriptors>";
  DescMgr::AddXML(text.c_str(), (int)text.size(), 0);
  DescMgr::Fixup();
  Overlay::Update(0.0f);
  Overlay::Update(0.0f);
}

void OverlayTest_Backdrop(float r, float g, float b) {
  // The callback runs later, in RenderMgr_Render, and captures nothing, so the colour has to
  // outlive this call. A second backdrop queued before the frame is drawn changes the first one's
  // colour too.
  static float colour[3];
  colour[0] = r, colour[1] = g, colour[2] = b;
  RenderObj_AddCB(
      5, 0,
      [](void*) {
        GL_PushOrtho();
        glDisable(GL_TEXTURE_2D);
        glColor4f(colour[0], colour[1], colour[2], 1);
        Overlay::RenderPiece(0, 0, ORTHO_W, ORTHO_H, 0);
        GL_PopOrtho();
      },
      nullptr, nullptr);
}

std::vector<u8> OverlayTest_I8Texture(u8 value, u32 size) {
  TexRomDesc d;
  d.formatWord = 0x10810000u;  // I8
  d.width = d.height = size;
  return TexWriter_Build(d, std::vector<u8>((size_t)size * size, value));
}

void OverlayTest_HandleDiscFile(const char* name, DBExtensionHandler handler) {
  std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/disc/" + name);
  ASSERT_FALSE(text.empty()) << name;
  DBFileQEntry entry = {};
  entry.size = (u32)text.size();
  entry.data = _Mem_Alloc(entry.size);  // the handler frees it
  ASSERT_NE(entry.data, nullptr);
  memcpy(entry.data, text.data(), text.size());
  snprintf(entry.name, sizeof entry.name, "%s", name);
  // The extension keeps its dot, as in ".ds"; a name without a dot passes null.
  handler(&entry, strrchr(name, '.'), nullptr);
}
