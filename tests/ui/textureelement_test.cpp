// Texture, streamed-texture and slider element tests: drawing through the
// software GX (texture modes, colour, the slider's knob), the script
// methods, and the streamed element and the bar waiting for their stream
// units (a stream manager over a baked texture stream file).

#include "ui/textureelement.h"

#include "core/inplay.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "tests/core/units_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "tools/bakelib/streamwriter.h"
#include "tools/bakelib/texwriter.h"
#include "ui/barelement.h"
#include "ui/elementeffect.h"

namespace {

constexpr u32 kMode0 = 0x32C8975D, kMode4 = 0x427D1D44, kMode6 = 0x1C1584BB;

GXColor At(u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); }

TEST_F(OverlayTest, TextureElementModesAndColour) {
  ASSERT_TRUE(
      Script("function mode(t, m) t:settexturemode(m) end function mode2(t, m, s) t:settexturemode(m, s) end "
             "function colour(t, r, g, b) t:setcolor(r, g, b) end"));
  SolidTexture(H("white"), 255, 255, 255, 255);
  SolidTexture(H("green"), 0, 255, 0, 255);
  Keystone::Crc32 white("white");
  TextureElement* e = new TextureElement(&white, 100, 100, 50, 200, 0, 1.0f, 1, 0);
  VM::VMObject* t = Add(e);
  Call("colour", {Tab(t), Num(1), Num(0), Num(0)});
  glClear(3);
  RenderFrame();
  EXPECT_EQ(At(150, 120).r, 255);
  EXPECT_EQ(At(150, 120).g, 0);
  EXPECT_EQ(At(99, 120).r, 0);
  // A separate mode without a second texture names the mode-4 hash.
  Call("mode", {Tab(t), Raw(0x31E826F0)});
  EXPECT_EQ(e->mMode, 5);
  EXPECT_EQ(e->mSecondTexture, kMode4);
  // Top and bottom separate: the second texture in the lower half.
  Call("colour", {Tab(t), Num(1), Num(1), Num(1)});
  Call("mode2", {Tab(t), Raw(kMode4), Raw(H("green"))});
  glClear(3);
  RenderFrame();
  EXPECT_EQ(At(150, 110).r, 0);
  EXPECT_EQ(At(150, 110).g, 255);
  EXPECT_EQ(At(150, 140).r, 255);
  // Tiles belong to the streamed element; unknown modes draw nothing.
  for (u32 m : {kMode6, 0x12345678u}) {
    Call("mode", {Tab(t), Raw(m)});
    glClear(3);
    RenderFrame();
    EXPECT_EQ(At(150, 120).g, 0) << std::hex << m;
  }
}

// The mirrored, side-by-side and tiled modes over a texture of four coloured
// quadrants (R, G over B, W; s across, t down the texture) and a yellow
// second texture: each row is the colours read at the centres of a 4 x 4
// grid over the element, top row first.
TEST_F(OverlayTest, MirrorSeparateAndTileModesPlaceTheTextureAsTheirCoordinatesSay) {
  ASSERT_TRUE(Script("function mode(t, m) t:settexturemode(m) end function mode2(t, m, s) t:settexturemode(m, s) end"));
  const u8 quadrants[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  u8* quad = OverlayTest_QuadrantTexture(H("quadrants"), quadrants);
  ASSERT_NE(quad, nullptr);
  textures.push_back(quad);
  SolidTexture(H("yellow"), 255, 255, 0, 255);
  // Tiles belong to the streamed element: this one draws them on its own
  // texture, two tiles each way.
  struct TilesElement : TestElement {
    TilesElement() : TestElement(100, 100, 160, 320, 0, 0, H("quadrants")) {}
    void RenderElement() override {
      vec2f c[4];
      for (int i = 0; i < 4; i++) GetPostEffectPos(i, &c[i].x, &c[i].y);
      float colour[4] = {1, 1, 1, 1};
      DrawTextureMode(6, (int)mName, 0, c, colour, vec2f{2, 2});
    }
  };
  const auto colourAt = [](u32 x, u32 y) {
    const GXColor c = At(x, y);
    const bool r = c.r > 200, g = c.g > 200, b = c.b > 200;
    return r && g && b ? 'W' : r && g ? 'Y' : r ? 'R' : g ? 'G' : b ? 'B' : '.';
  };
  const struct {
    const char* what;
    u32 mode;
    const char* rows[4];
  } cases[] = {
      {"1: quad mirror", 0x640A6A12, {"RGGR", "BWWB", "BWWB", "RGGR"}},
      {"2: vertical mirror", 0x8369B1E6, {"RRGG", "BBWW", "BBWW", "RRGG"}},
      {"5: left and right textures", 0x31E826F0, {"BWYY", "BWYY", "RGYY", "RGYY"}},
      {"6: tiles", kMode6, {"BWBW", "RGRG", "BWBW", "RGRG"}},
  };
  Keystone::Crc32 name("quadrants");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OverlayElement* e = nullptr;
    if (c.mode == kMode6) {
      e = new TilesElement;
      Add(e);
    } else {
      auto* t = new TextureElement(&name, 100, 100, 160, 320, 0, 1.0f, 1, 0);
      VM::VMObject* table = Add(t);
      if (c.mode == 0x31E826F0)
        Call("mode2", {Tab(table), Raw(c.mode), Raw(H("yellow"))});
      else
        Call("mode", {Tab(table), Raw(c.mode)});
      ASSERT_EQ(t->mMode, ModeCrc2Enum((int)c.mode));
      e = t;
    }
    glClear(3);
    RenderFrame();
    for (int row = 0; row < 4; row++) {
      std::string seen;
      for (int col = 0; col < 4; col++) seen += colourAt(140 + 80 * col, 120 + 40 * row);
      EXPECT_EQ(seen, c.rows[row]) << "row " << row;
    }
    EXPECT_EQ(colourAt(99, 120), '.') << "nothing outside the element";
    Overlay::mpOverlay->RemoveElement(e);
  }
}

TEST_F(OverlayTest, SliderScaleAndKnob) {
  ASSERT_TRUE(
      Script("function set(s, v) s:setscale(v) end function add(s, v) s:addscale(v) end "
             "function get(s) return s:getscale() end"));
  Keystone::Crc32 track("blue"), knob("red");
  SliderElement* s = new SliderElement(&track, 100, 100, 40, 400, 0, &knob, 0.5f, 10, 1.0f, 1);
  VM::VMObject* t = Add(s);
  // acts: the in-play count of the call, none for a knob left where it is.
  const struct {
    const char* fn;
    float arg, position;
    u32 acts;
  } steps[] = {{"set", 1.5f, 1, 1},    {"set", -0.2f, 0, 1}, {"set", 0.5f, 0.5f, 1},
               {"add", 0.3f, 0.8f, 1}, {"add", 0.3f, 1, 1},  {"add", 0.3f, 1, 0}};
  for (const auto& st : steps) {
    const u32 key = InPlay_NameKey(st.fn[0] == 's' ? "sliderelement_setscale" : "sliderelement_addscale");
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, key);
    Call(st.fn, {Tab(t), Num(st.arg)});
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, st.acts) << st.fn << " " << st.arg;
    EXPECT_NEAR(NumOf(Call("get", {Tab(t)})), st.position, 1e-6) << st.fn << " " << st.arg;
  }
  VM::VarType nan;
  VM::Put(&nan, VM::T_NUMBER, 0x7FC00000u);
  Call("set", {Tab(t), nan});
  EXPECT_EQ(s->mPosition, 0.0f);
  Call("set", {Tab(t), Raw(1)});
  EXPECT_STREQ(VM::GetLastError(), "*** SliderElement::DSetScale - Error, value passed in is not a number ***\n");
  // Position 0: the knob is centred on the track's left edge over its height.
  SolidTexture(H("blue"), 0, 0, 255, 255);
  SolidTexture(H("red"), 255, 0, 0, 255);
  glClear(3);
  RenderFrame();
  EXPECT_EQ(At(95, 101).r, 255);
  EXPECT_EQ(At(105, 138).r, 255);
  EXPECT_EQ(At(112, 120).b, 255);
  EXPECT_EQ(At(89, 120).r, 0);
  Call("set", {Tab(t), Num(1)});
  glClear(3);
  RenderFrame();
  EXPECT_EQ(At(505, 120).r, 255);
  EXPECT_EQ(At(105, 120).b, 255);
  // The table of a removed slider (kept by its holder) finds nothing.
  VM::LockObject(t);
  Overlay::mpOverlay->RemoveElement(s);
  Call("set", {Tab(t), Num(0.5f)});
  EXPECT_STREQ(VM::GetLastError(), "*** SliderElement::DSetScale - Error, could not find Zephyr Object ***\n");
  VM::UnlockObject(t);
}

// ---- The streamed element ------------------------------------------------------------

constexpr u32 kTexA = 0x7A01, kTexB = 0x7A02, kTexC = 0x7A03;

class StreamedTextureTest : public UnitsFixture {
 protected:
  void SetUp() override {
    UnitsFixture::SetUp();
    TexRomDesc d;
    d.formatWord = 0x10810000u;  // I8
    d.width = d.height = 8;
    std::vector<u8> tex = TexWriter_Build(d, std::vector<u8>(64, 200));
    WriteDiscFile("city_t.wii", bake::StreamFile({{kTexA, tex}, {kTexB, tex}, {kTexC, tex}}));
    Open({{TexRomStr::kType, "city_t"}});
    Meadow_SetScreenWidth(640);
    Meadow_SetScreenHeight(480);
    ASSERT_TRUE(InHeap([] { return DScriptMgr::Create(3072, 1280, 4096); }));
    ASSERT_TRUE(InHeap([] { return Overlay::Create(nullptr); }));
    sUnloaded = nullptr;
  }
  void TearDown() override {
    InHeap([] {
      Overlay::Destroy();
      DScriptMgr::Destroy();
      return 0;
    });
    UnitsFixture::TearDown();
  }
  static void Unloaded(OverlayElement* e) {
    sUnloaded = e;
    Overlay::mpOverlay->UnloadedStreamCB(e);
  }
  TextureStrElement* Make(u32 name) {
    Keystone::Crc32 n((int)name);
    return InHeap([&] { return new TextureStrElement(&n, 10, 10, 20, 20, 0, 0.0f, 1, Unloaded, 0); });
  }
  static u16 Refs(u32 id) {
    StreamDataEntry* u = StreamMgr::FindEntry(id, TexRomStr::kType);
    return u ? u->refs : 0;
  }
  static inline OverlayElement* sUnloaded = nullptr;
};

TEST_F(StreamedTextureTest, EffectsAndDeathWaitForTheTexture) {
  TextureStrElement* e = Make(kTexA);
  Overlay* o = Overlay::mpOverlay;
  ASSERT_TRUE(o->AddPreloadElement(e));
  e->AddFadeEffect(1.0f, (int)FadeEffect::DIR_IN, 1, nullptr);  // in over a second, then the element may die
  EXPECT_FALSE(e->IsReady());
  InHeap([] {
    Overlay::Update(0.25f);
    return 0;
  });
  EXPECT_EQ(e->mAlpha, 0.0f);
  EXPECT_EQ(o->mnPreload, 1);
  Settle();
  EXPECT_TRUE(e->IsReady());
  InHeap([] {
    Overlay::Update(0.25f);  // moved to its layer by the preload pass
    Overlay::Update(0.25f);
    return 0;
  });
  EXPECT_EQ(o->mnPreload, 0);
  EXPECT_EQ(o->mnStreamed, 1);
  EXPECT_FLOAT_EQ(e->mAlpha, 0.25f);
  for (int i = 0; i < 5; i++)
    InHeap([] {
      Overlay::Update(0.25f);
      return 0;
    });
  // The finished fade let the element die: its units go and the overlay forgets it.
  EXPECT_EQ(sUnloaded, e);
  EXPECT_EQ(o->mnStreamed, 0);
  EXPECT_EQ(o->manLayerCount[0], 0);
  EXPECT_EQ(Refs(kTexA), 0);
}

TEST_F(StreamedTextureTest, SeparateModesWaitForTheSecondTexture) {
  TextureStrElement* e = Make(kTexA);
  VM::VMObject* t = InHeap([&] { return e->GetZephyrTable(); });
  Settle();
  ASSERT_TRUE(e->IsReady());
  ASSERT_TRUE(InHeap([] {
    static const char kSource[] =
        "function mode(t, m) t:settexturemode(m) end function mode2(t, m, s) t:settexturemode(m, s) end "
        "function tiles(t, m, x, y) t:settexturemode(m, x, y) end "
        "function colour(t, r, g, b) t:setcolor(r, g, b) end";
    return DScriptMgr::LoadScript(kSource, (int)sizeof kSource - 1, "test/scripts/ui.ds") == 1;
  }));
  auto call = [&](const char* fn, std::vector<VM::VarType> args) {
    InHeap([&] {
      VM::SetTable(VM::Slot(1), t);
      for (size_t i = 0; i < args.size(); i++) *VM::Slot(2 + (int)i) = args[i];
      VM::Call(H(fn), 1, 1 + (int)args.size(), -1);
      return 0;
    });
  };
  VM::VarType mode4, texB, texC, mode0, mode6, two, three;
  VM::Put(&mode4, VM::T_USERDATA, kMode4);
  VM::Put(&mode0, VM::T_USERDATA, kMode0);
  VM::Put(&mode6, VM::T_USERDATA, kMode6);
  VM::Put(&texB, VM::T_USERDATA, kTexB);
  VM::Put(&texC, VM::T_USERDATA, kTexC);
  VM::SetNumber(&two, 2);
  VM::SetNumber(&three, 3);
  call("mode2", {mode4, texB});
  EXPECT_EQ(e->mMode, 4);
  EXPECT_FALSE(e->IsReady());  // the second texture is still on its way
  Settle();
  EXPECT_TRUE(e->IsReady());
  // A new second texture releases the old one; the mode alone keeps it.
  call("mode2", {mode4, texC});
  EXPECT_EQ(Refs(kTexB), 0);
  EXPECT_EQ(Refs(kTexC), 1);
  call("mode", {mode4});
  EXPECT_EQ(e->mSecondTexture, kTexC);
  EXPECT_EQ(Refs(kTexC), 1);
  // Mode 0 does not wait for the second texture.
  call("mode", {mode0});
  EXPECT_TRUE(e->IsReady());
  call("tiles", {mode6, two, three});
  EXPECT_EQ(e->mTilesX, 2.0f);
  EXPECT_EQ(e->mTilesY, 3.0f);
  call("tiles", {mode6});  // without counts the tiling stays
  EXPECT_EQ(e->mTilesY, 3.0f);
  VM::VarType quarter;
  VM::SetNumber(&quarter, 0.25f);
  call("colour", {quarter, two, three});
  EXPECT_EQ(e->mRed, 0.25f);
  EXPECT_EQ(e->mGreen, 2.0f);
  EXPECT_EQ(e->mBlue, 3.0f);
  call("colour", {quarter});  // too few: the colour stays
  EXPECT_EQ(e->mGreen, 2.0f);
  // The second unit taken in mode 4 is released though the mode changed since.
  InHeap([&] {
    delete e;
    return 0;
  });
  EXPECT_EQ(sUnloaded, e);
  EXPECT_EQ(Refs(kTexA), 0);
  EXPECT_EQ(Refs(kTexC), 0);
}

TEST_F(StreamedTextureTest, UnknownTextureNeverBecomesReady) {
  TextureStrElement* e = Make(0x9999);
  EXPECT_EQ(e->mpTexture, nullptr);
  e->mbDieWhenDone = 1;
  Settle();
  EXPECT_FALSE(e->IsReady());
  EXPECT_FALSE(e->IsReadyToDie());
  // A texture not in draws nothing, and the in-play report counts no draw.
  const u32 drawn = InPlay_Acts(INPLAY_ELEMENT, InPlay_TypeKey(typeid(*e)));
  e->RenderElement();
  EXPECT_EQ(InPlay_Acts(INPLAY_ELEMENT, InPlay_TypeKey(typeid(*e))), drawn);
  InHeap([&] {
    delete e;
    return 0;
  });
}

// The bar streams its frame and bar textures where a stream file holds
// them: its effects and its death wait for both; a texture of no stream
// file (a data set's) is drawn by name and not waited for.
TEST_F(StreamedTextureTest, TheBarWaitsForItsStreamedTextures) {
  Keystone::Crc32 frame((int)kTexA), bar((int)kTexB), resident(0x9999);
  auto make = [&](Keystone::Crc32* f, Keystone::Crc32* b) {
    return InHeap([&] {
      return new BarElement(f, 10, 10, 100, 20, 0, b, 0, 0, 100, 20, 1.0f, (int)0xA1D0F8B5, 0.0f, 1, Unloaded, 0);
    });
  };
  BarElement* e = make(&frame, &bar);
  ASSERT_NE(e->mpFrameStream, nullptr);
  ASSERT_NE(e->mpBarStream, nullptr);
  EXPECT_EQ(Refs(kTexA), 1);
  EXPECT_EQ(Refs(kTexB), 1);
  ASSERT_TRUE(Overlay::mpOverlay->AddPreloadElement(e));
  e->AddFadeEffect(0.0f, (int)FadeEffect::DIR_IN, 1, nullptr);  // at once, then the bar may die
  EXPECT_FALSE(e->IsReady());
  InHeap([] {
    Overlay::Update(0.25f);
    return 0;
  });
  EXPECT_EQ(e->mAlpha, 0.0f) << "no effect runs before the textures are in";
  EXPECT_EQ(sUnloaded, nullptr);
  Settle();
  EXPECT_TRUE(e->IsReady());
  for (int i = 0; i < 4; i++)
    InHeap([] {
      Overlay::Update(0.25f);
      return 0;
    });
  EXPECT_EQ(sUnloaded, e) << "faded in, then gone";
  EXPECT_EQ(Refs(kTexA), 0);
  EXPECT_EQ(Refs(kTexB), 0);

  BarElement* plain = make(&resident, &resident);
  EXPECT_EQ(plain->mpFrameStream, nullptr);
  EXPECT_TRUE(plain->IsReady());
  InHeap([&] {
    delete plain;
    return 0;
  });
}

}  // namespace
