// What a person queues and draws: the draw bins by the model's opacity and
// the pass by the death scene, the mirror and shadow-map callbacks, the
// shadow map drawn only while it is on, and the blob shadow's size and
// opacity by the height above the ground, read from the GL layer's
// immediate vertices.

#include <cmath>
#include <memory>
#include <string>

#include "gameplay/mirrorzonecomponent.h"
#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/gl.h"
#include "gfx/gl_local.h"
#include "gfx/rendermgr.h"
#include "gfx/shadowmaprendered.h"
#include "host/byteorder.h"
#include "host/gx.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

// The blob shadow test works out its corners from these values: "scale_x" and "scale_z" stretch
// the quad and "offset_y" lifts it. Change them here and the expected numbers there must follow.
const char kDrawDescs[] = R"(<descriptors>
<person name="blobby">
  <Properties archetype="personbody"/>
  <shadow scale_x="2" scale_z="1" offset_y="0.05"/>
  <ground maxgrounddist="1"/>
</person>
<person name="mirrored">
  <Properties archetype="personbody"/>
  <specialeffects mirrorcharacter="1"/>
</person>
</descriptors>)";

class PersonDrawTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked
    // about here before going on.
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kDrawDescs, (int)strlen(kDrawDescs), 1);
    // The GL layer and the render manager live on a heap of their own.
    static Heap* heap = Heap_NewInMem2(16u << 20, "Person Draw Test", 7);
    // The heap is static, made once and reused by the tests that follow. TearDown must therefore
    // give back what SetUp puts on it.
    ASSERT_NE(heap, nullptr);
    mRenderHeap = heap;
    HeapScope in(mRenderHeap);
    ASSERT_TRUE(wiiglInit());
    ASSERT_NE(RenderMgr_New(), nullptr);
  }
  void TearDown() override {
    // A test's mirror zone is a local and is gone by now. If an ASSERT left the test early, a
    // person could still point at it, so the pointers are cleared before the base tears the
    // persons down.
    for (PersonSim* p : mPersons) p->mpMirrorZone = nullptr;
    {
      // The reverse of SetUp: the render manager goes before the GL layer, both with their own
      // heap current, and the persons' fixture last.
      HeapScope in(mRenderHeap);
      RenderMgr_HostDestroy();
      wiiglHostShutdown();
    }
    PersonTest::TearDown();
  }
  static void FlushBins() {
    for (ObjBin* b : RenderMgr_pSingleton->bins)
      if (b) ObjBin_Flush(b);
  }
  // The callbacks queued for p, as "bin:pass:kind" words in bin order.
  static std::string Queued(PersonSim* p) {
    std::string out;
    for (u32 i = 0; i < RENDERMGR_NUM_BINS; i++) {
      const ObjBin* b = RenderMgr_pSingleton->bins[i];
      for (u32 k = 0; b && k < b->count; k++) {
        const RenderObj* o = b->entries[k];
        // The kind is tested first because payload.cb has a meaning only for callback entries. The
        // user pointer then leaves out what other persons queued.
        if (o->kind != RENDEROBJ_CALLBACK || o->payload.cb.user != p) continue;
        const char* what = o->target.fn == PersonSim::RenderCB                  ? "model"
                           : o->target.fn == PersonSim::RenderMirrorCB          ? "mirror"
                           : o->target.fn == PersonSim::RenderCreateShadowMapCB ? "shadowmap"
                                                                                : "other";
        // Gives for example "0:0:shadowmap 8:1:model", or an empty string when p queued nothing.
        out += (out.empty() ? "" : " ") + std::to_string(i) + ":" + std::to_string(o->flags) + ":" + what;
      }
    }
    return out;
  }
  Heap* mRenderHeap = nullptr;
};

TEST_F(PersonDrawTest, BinsByOpacityPassesByDeathSceneAndTheExtraCallbacks) {
  MirrorZoneSettings ms{1, 0, 0, {0, 0, 0, 0, 0, 0, 1}};
  auto zone = std::make_unique<MirrorZoneComponent>(0, nullptr, &ms);  // engine objects live in engine memory
  struct Case {
    const char* what;
    const char* desc;
    float alpha;
    u64 flags;
    int shadowType;
    bool mirrorZone;
    // In the table an opaque model goes to bin 8 and a see-through one to bin 9. A death scene
    // adds 4 to the pass, 1 becoming 5 and the shadow map's 0 becoming 4. Being off screen drops
    // the model but keeps the shadow map, while hidden drops both.
    const char* queued;
  };
  // clang-format off
  const Case cases[] = {
    {"opaque",                        "hero",     1.0f,  0,              1, false, "8:1:model"},
    {"just above 0.98",               "hero",     0.99f, 0,              1, false, "8:1:model"},
    {"0.98 itself is see-through",    "hero",     0.98f, 0,              1, false, "9:1:model"},
    {"see-through",                   "hero",     0.5f,  0,              1, false, "9:1:model"},
    {"in the death scene",            "hero",     1.0f,  LO_DEATHSCENE,  1, false, "8:5:model"},
    {"off screen",                    "hero",     1.0f,  LO_OFFSCREEN,   1, false, ""},
    {"hidden",                        "hero",     1.0f,  LO_HIDDEN,      2, true,  ""},
    {"a shadow map",                  "hero",     1.0f,  0,              2, false, "0:0:shadowmap 8:1:model"},
    {"a shadow map off screen",       "hero",     1.0f,  LO_OFFSCREEN,   2, false, "0:0:shadowmap"},
    {"a shadow map, death scene",     "hero",     0.5f,  LO_DEATHSCENE,  2, false, "0:4:shadowmap 9:5:model"},
    {"mirrored in a mirror zone",     "mirrored", 1.0f,  0,              1, true,  "2:1:mirror 8:1:model"},
    {"mirrored, death scene",         "mirrored", 1.0f,  LO_DEATHSCENE,  1, true,  "2:5:mirror 8:5:model"},
    {"mirrored without a zone",       "mirrored", 1.0f,  0,              1, false, "8:1:model"},
    {"a zone but no mirroring",       "hero",     1.0f,  0,              1, true,  "8:1:model"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonSim* p = NewPerson(Options{.desc = c.desc});
    ASSERT_NE(p->GetCharacter(), nullptr);
    p->GetCharacter()->SetAlpha(c.alpha);
    p->mpMirrorZone = c.mirrorZone ? zone.get() : nullptr;
    p->SetShadowType(c.shadowType);
    // Cleared first so that the case's own flags alone decide whether the person counts as off
    // screen.
    p->ClrFlag(LO_OFFSCREEN);
    p->SetFlag(c.flags);
    // Empties the bins so that what is read back comes from this one Render call.
    FlushBins();
    p->Render();
    EXPECT_EQ(Queued(p), c.queued);
    p->SetShadowType(1);
    p->mpMirrorZone = nullptr;
  }
  // The last case's entries still point at its person, so they are flushed before TearDown.
  FlushBins();
}

TEST_F(PersonDrawTest, TheShadowMapIsDrawnOnlyWhileItIsOn) {
  Floor();
  PersonSim* p = NewPerson();
  p->SetShadowType(2);
  // The shadow map exists as soon as type 2 is set, and going back to type 1 at the end of the
  // test drops it at once.
  ASSERT_NE(p->mpShadowMap, nullptr);
  p->mbShadowOn = 1;
  struct Case {
    const char* what;
    int mode;
    bool shadowOn;
    int drawn;
  };
  const Case cases[] = {
      {"idle: on", PM_IDLE, true, 1},
      {"spawning: its light is set but it is off", PM_SPAWN, true, 0},
      {"shadow off: not even the light", PM_IDLE, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p->SwitchMode(c.mode);
    // Set after the switch and longer than the step, so the person is still spawning when the step
    // decides about the shadow map.
    p->mfSpawnTimer = 10;  // the spawn (its move of no length) goes on
    p->mbShadowOn = c.shadowOn ? 1 : 0;
    Step(p);
    EXPECT_EQ(p->mbShadowMapOn, c.drawn);
    // The mark stays set once a map is drawn, so it is reset for each case; otherwise the first
    // case's 1 would fail the two that draw nothing.
    ShadowMapMgr_areMapsRendered = 0;
    HeapScope in(mRenderHeap);
    PersonSim::RenderCreateShadowMapCB(p);
    EXPECT_EQ(ShadowMapMgr_areMapsRendered, (u32)c.drawn);
  }
  ShadowMapMgr_areMapsRendered = 0;
  p->SetShadowType(1);
  EXPECT_EQ(p->mpShadowMap, nullptr);
}

TEST_F(PersonDrawTest, BlobShadowShrinksAndFadesWithHeight) {
  PersonSim* p = NewPerson(Options{.desc = "blobby"});
  p->mbShadowOn = 1;
  p->SetFlag(LO_INWORLD);
  // The ground is at 2, not 0, so a height taken from the origin instead of the ground would give
  // wrong sizes.
  p->mfGroundY = 2;
  struct Case {
    const char* what;
    float y;
    int mode;
    u64 clear;
    // The sizes follow 0.7 / (1 + h) for a height h above the ground: 0.7 at 0, 0.35 at 1 and
    // 0.175 at 3. The alphas fit 1 - h / 2, held at 0 from below.
    float size, alpha;  // -1: no quad
  };
  // clang-format off
  const Case cases[] = {
    {"on the ground",                   2.0f, PM_IDLE, 0,          0.7f,       1.0f},
    {"below the ground counts as on it", 1.0f, PM_IDLE, 0,         0.7f,       1.0f},
    {"1 up: half size, half faded",     3.0f, PM_IDLE, 0,          0.35f,      0.5f},
    {"3 up: faded out",                 5.0f, PM_IDLE, 0,          0.175f,     0.0f},
    {"out of the world: 0.03 lower",    3.0f, PM_IDLE, LO_INWORLD, 0.35f,      0.5f},
    {"dead: none",                      2.0f, PM_DEAD, 0,          -1,         -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p->mvPos.y = c.y;
    p->mnMode = c.mode;
    p->ClrFlag(c.clear);
    HeapScope in(mRenderHeap);
    // Vertices pile up from case to case, so the index before the draw marks where this case's
    // quad starts.
    const u32 before = _glVertexArray_WriteIndex();
    PersonSim::RenderCB(p);
    // Put back for the next case; the expected height below reads c.clear, not the flag.
    p->SetFlag(LO_INWORLD);
    if (c.size < 0) {
      EXPECT_EQ(_glVertexArray_WriteIndex(), before);
      continue;
    }
    ASSERT_EQ(_glVertexArray_WriteIndex(), before + 4) << "one strip of four corners";
    const float h = c.y > 2.0f ? c.y - 2.0f : 0.0f;
    // Heights are in the person's own frame, where the ground lies at -h. One unit up gives -1 +
    // 0.05 = -0.95, and -0.98 when out of the world.
    const float y = -h + 0.05f - (c.clear ? 0.03f : 0.0f);
    // A position is three big-endian floats, 12 bytes, and a colour is 4 bytes with alpha last,
    // hence the two strides.
    const u8* pos = __gl.immPos[__gl.immSet] + 12 * before;
    const u8* clr = __gl.immClr[__gl.immSet] + 4 * before;
    // Corners (-x, -z), (+x, -z), (-x, +z), (+x, +z) in the person's frame:
    // half sizes size x "scale_x" 2 and size x "scale_z" 1.
    const float sx[4] = {-2, 2, -2, 2}, sz[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; k++) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(ReadBEF32(pos + 12 * k), sx[k] * c.size, 1e-5f);
      EXPECT_NEAR(ReadBEF32(pos + 12 * k + 4), y, 1e-5f);
      EXPECT_NEAR(ReadBEF32(pos + 12 * k + 8), sz[k] * c.size, 1e-5f);
      // Half faded is 127.5, which no byte can hold, so a difference of 1 is allowed. Only alpha
      // fades; the first colour byte stays 255.
      EXPECT_NEAR(clr[4 * k + 3], 255.0f * c.alpha, 1.0f);
      EXPECT_EQ(clr[4 * k], 255);
    }
    EXPECT_EQ(glIsEnabled(1), 0) << "state 1 off again";
    EXPECT_EQ(glIsEnabled(8), 0) << "state 8 off again";
  }
}

}  // namespace
