// A person on the sample disc's walker as the build baked it: the data set
// and descriptors come through the file database, the person runs a few
// frames, its own draw callback draws it (reference image), a ray through
// its head reports the head zone, its mirror image draws the model again,
// and "setmeshgrouprender" hides and shows the parts drawn with a texture.

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/hostnames.h"
#include "gameplay/mirrorzonecomponent.h"
#include "gfx/gl.h"
#include "gfx/wiigl_new.h"
#include "host/gx.h"
#include "script/dscriptmgr.h"
#include "tests/character/person_walker_fixture.h"
#include "tests/support/reference.h"

namespace {

using namespace persontest;

class PersonSampleTest : public PersonWalkerTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    GXHostSetRasterEnabled(true);
    ASSERT_TRUE(wiiglInit());
    mGl = true;
    OpenWalker();
    if (HasFatalFailure()) return;
    HeapScope in(mStreamHeap);
    mScene = chartest::StartDrawing();
    ASSERT_NE(mScene, nullptr);
    Meadow_CamToWorldMtx = kIdentity;  // the camera beside the person: the best level
  }
  void TearDown() override {
    DropPersons();
    if (mDB) {
      HeapScope in(mStreamHeap);
      chartest::StopDrawing(mScene);
    }
    CloseWalker();
    if (mGl) wiiglHostShutdown();
    PersonStreamTest::TearDown();
  }

  // Draws the person through its own draw callback, seen from the front
  // and a little to the side, lit by a sun.
  void Draw(PersonSim* p) {
    chartest::StartFrame(mScene, 0.6f);
    RenderObj_AddCB(5, 0, PersonSim::RenderCB, p, nullptr);
    HeapScope in(mStreamHeap);
    RenderMgr_Render();
  }

  // A "hero" on the walker at the origin after a few frames; null when the
  // walker's descriptor is missing.
  PersonSim* Walker() {
    const auto* desc = static_cast<const CharacterDesc*>(DescMgr::FindID((int)H("walker"), (int)CHARACTER_DESC_TYPE));
    PersonSim* p = desc ? new (std::nothrow) PersonSim : nullptr;
    if (!p) return nullptr;
    mPersons.push_back(p);
    const V_t at{0, 0, 0};
    p->Create(&at, 0.0f, Desc("hero"), desc, 7, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
    p->SetFlag(HI_RAIL);  // no ground pull; with no floor it starts to fall in the air mode
    for (int i = 0; i < 5; i++) {
      p->Loaded();
      Step(p);
    }
    return p;
  }

  Scene* mScene = nullptr;
  bool mGl = false;
};

TEST_F(PersonSampleTest, TheWalkerRunsDrawsAndIsHitInTheHead) {
  PersonSim* p = Walker();
  ASSERT_NE(p, nullptr);
  Character* model = p->GetCharacter();
  ASSERT_TRUE(model->IsLoaded());
  ASSERT_NE(model->GetMesh(0), nullptr);
  EXPECT_EQ(model->mnCurrentLod, 0);
  EXPECT_NE(p->GetMarkerMtx(97), nullptr) << "the left hand";

  V_t head;
  p->GetHeadPosition(&head);
  EXPECT_NEAR(head.y - p->GetVisualMtx()->m[3][1], 1.725f, 1e-4f) << "the head capsule's centre";
  V_t from{-2, head.y, 0.05f}, to{2, head.y, 0.05f}, n;
  float t = 0;
  int zone = 0;
  ASSERT_EQ(p->IntersectSegmentCapsules(&from, &to, &t, &zone, &n), 1);
  EXPECT_EQ(zone, PERSON_ZONE_HEAD);
  EXPECT_LT(n.x, 0.0f) << "the normal faces the ray";
  V_t body;
  p->GetBodyPosition(&body);
  from.y = to.y = body.y;
  ASSERT_EQ(p->IntersectSegmentCapsules(&from, &to, &t, &zone, &n), 1);
  EXPECT_EQ(zone, PERSON_ZONE_BODY);

  Draw(p);
  HeapScope in(mStreamHeap);  // the image is larger than the person heap
  Test_ExpectEfbMatchesReference("character", "person_walker", 2);
}

// The mirror image: the model drawn once more (the same draws as its own
// callback makes) with no culling (its matrix flips the winding) and no
// depth writes, though each mesh material sets both for its own draws;
// culling on again afterwards and the model's own draws as before; nothing
// at level 2 or without a mirror zone.
TEST_F(PersonSampleTest, TheMirrorImageDrawsTheModelAgain) {
  PersonSim* p = Walker();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->GetCharacter()->IsLoaded());
  MirrorZoneSettings ms{1, 0, 0, {0, 0, 0, 0, 0, 0, 1}};
  auto zone = std::make_unique<MirrorZoneComponent>(0, nullptr, &ms);  // engine objects live in engine memory
  HeapScope in(mStreamHeap);
  chartest::StartFrame(mScene, 0.6f);
  struct Draws {
    int count = 0, culled = 0, depthWrites = 0;
  };
  const auto draws = [&](void (*cb)(void*)) {
    GXHostClearRecords();
    GXHostSetRecording(true);
    cb(p);
    GXHostSetRecording(false);
    Draws d;
    for (const GXHostRecord& r : GXHostRecords()) {
      if (r.kind != GX_REC_DRAW) continue;
      d.count++;
      d.culled += r.cull != GX_CULL_NONE;
      d.depthWrites += r.zUpdate != 0;
    }
    return d;
  };
  glEnable(GL_CULL_FACE);
  EXPECT_EQ(draws(PersonSim::RenderMirrorCB).count, 0) << "no mirror zone";
  p->mpMirrorZone = zone.get();
  const Draws model = draws(PersonSim::RenderCB);
  ASSERT_GT(model.count, 0);
  ASSERT_GT(model.culled, 0) << "the model's own draws cull";
  ASSERT_GT(model.depthWrites, 0) << "and write depth";
  const Draws mirrored = draws(PersonSim::RenderMirrorCB);
  EXPECT_EQ(mirrored.count, model.count);
  EXPECT_EQ(mirrored.culled, 0);
  EXPECT_EQ(mirrored.depthWrites, 0);
  EXPECT_EQ(glIsEnabled(GL_CULL_FACE), 1) << "culling back on";
  EXPECT_EQ(doHoldMirrorDrawEXT(), 0) << "the hold let go";
  const Draws again = draws(PersonSim::RenderCB);
  EXPECT_EQ(again.culled, model.culled) << "the model's own draws after the mirror's";
  EXPECT_EQ(again.depthWrites, model.depthWrites);

  const int level = p->GetCharacter()->mnCurrentLod;
  p->GetCharacter()->mnCurrentLod = 2;
  EXPECT_EQ(draws(PersonSim::RenderMirrorCB).count, 0) << "level 2 draws no model";
  p->GetCharacter()->mnCurrentLod = level;
  p->mpMirrorZone = nullptr;
  GXHostClearRecords();
}

// The walker's skin is drawn with its "walker" texture: the script hides
// that group, and the person's pixels go; shown again, the same frame
// comes back.
class PersonSampleScriptTest : public PersonSampleTest {
 protected:
  void SetUp() override {
    WarmScriptMgr();
    PersonSampleTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DScriptMgr::Create(kScriptSizes[0], kScriptSizes[1], kScriptSizes[2]));
    mScripts = true;
  }
  void TearDown() override {
    for (PersonSim* p : mPersons) p->ClrZephyrTable();
    PersonSim::DestroyZephyrClass();
    if (mScripts) DScriptMgr::Destroy();
    PersonSampleTest::TearDown();
  }
  // The frame's pixels that differ from its first (the backdrop's).
  std::vector<u8> DrawnPixels(PersonSim* p, int* count) {
    Draw(p);
    std::vector<u8> efb;
    GXHostReadEFB(&efb);
    *count = 0;
    for (size_t i = 0; i + 4 <= efb.size(); i += 4) *count += memcmp(&efb[i], &efb[0], 3) != 0;
    return efb;
  }
  bool mScripts = false;
};

TEST_F(PersonSampleScriptTest, SetMeshGroupRenderHidesAndShowsTheTexturesParts) {
  PersonSim* p = Walker();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->GetCharacter()->GetSkinMesh(), nullptr);
  static const char kScript[] =
      "function group(p, shown) p:setmeshgrouprender('walker', shown) end\n"
      "function stray(p) p:setmeshgrouprender('walkex', false) end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)sizeof kScript - 1, "test/scripts/group.ds"), 1);
  const auto group = [&](bool shown) {
    VM::SetTable(VM::Slot(0), p->GetZephyrTable());
    VM::SetBool(VM::Slot(1), shown);
    VM::Call(H("group"), 0, 2, -1);
  };
  HeapScope in(mStreamHeap);  // the frames are larger than the person heap
  int shown = 0, hidden = 0, again = 0;
  const std::vector<u8> before = DrawnPixels(p, &shown);
  ASSERT_GT(shown, 500) << "the walker is drawn";
  group(false);
  DrawnPixels(p, &hidden);
  EXPECT_LT(hidden, shown / 10) << "its textured parts are gone";
  group(true);
  const std::vector<u8> after = DrawnPixels(p, &again);
  EXPECT_EQ(again, shown);
  EXPECT_TRUE(before == after) << "the same frame as before";
  // A texture none of its materials has hides nothing: said once.
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; i++) {
    VM::SetTable(VM::Slot(0), p->GetZephyrTable());
    VM::Call(H("stray"), 0, 1, -1);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  int still = 0;
  DrawnPixels(p, &still);
  EXPECT_EQ(still, shown);
  size_t lines = 0;
  for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
  EXPECT_EQ(1u, lines) << log;
  EXPECT_NE(std::string::npos, log.find("calling person_setmeshgrouprender, names the mesh group 'walkex', which"))
      << log;
}

// With the record of places on: the animation "playanim" hands over is
// looked up frames after the call, when the model loads it, from that
// call's argument alone (the walker's animation table names it too); the
// textures "settexturecolor" hands over are the walker's skins, looked up
// by a model (a walker made later, another skin taken in another call)
// from the character record's skin field alone.
class PersonSampleRecordTest : public PersonSampleScriptTest {
 protected:
  void SetUp() override {
    was = gHostNamesRecording;
    HostNames_SetRecording(true);  // before the person's class is made, so that its natives know their places
    PersonSampleScriptTest::SetUp();
  }
  void TearDown() override {
    PersonSampleScriptTest::TearDown();
    HostNames_SetRecording(was);
  }
  // The places and call flag of each look-up of kind in the record (one a
  // kind and places: the first name looked up so stands for the others).
  static std::set<std::string> LookUps(const std::string& record, const char* kind) {
    std::istringstream in(record);
    std::set<std::string> found;
    const std::string head = std::string(kind) + "\t\t";
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, head.size(), head) == 0) found.insert(line.substr(line.rfind('\t', line.rfind('\t') - 1) + 1));
    return found;
  }
  bool was = false;
};

TEST_F(PersonSampleRecordTest, KeptAnimationsAndBlendedSkinsAreLookedUpFromTheirOwnPlaces) {
  Floor();  // stands: the air mode plays no user animation
  PersonSim* p = Walker();
  ASSERT_NE(p, nullptr);
  static const char kScript[] =
      "function play(p) p:playanim('walker_kick') end\n"
      "function blend(p) p:settexturecolor('walker', 'walker_blue', 'all', 0) end\n"
      "function skin(p) p:setchartexture(2) end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)sizeof kScript - 1, "test/scripts/record.ds"), 1);
  const auto call = [&](const char* fn) {
    VM::SetTable(VM::Slot(0), p->GetZephyrTable());
    VM::Call(H(fn), 0, 1, -1);
  };
  HeapScope in(mStreamHeap);  // the model's loads
  call("play");
  ASSERT_EQ(p->mnMode, PM_USERANIM);
  call("blend");
  for (int i = 0; i < 60 && p->mnUserStep < 102; i++) Step(p);
  EXPECT_EQ(p->mnUserStep, 102) << "the animation started";
  call("skin");
  ASSERT_NE(Walker(), nullptr);

  const std::string path = Test_TempDir("person_names") + "/record.names";
  ASSERT_TRUE(HostNames_WriteRecord(path.c_str()));
  const std::vector<u8> bytes = Test_ReadFile(path);
  const std::string record(bytes.begin(), bytes.end());
  // The record holds the process's earlier look-ups too: none lists a
  // place of these natives' but the ones made here.
  const std::string played = "1,person,playanim,1,0x00000000,\t1";
  const std::set<std::string> anims = LookUps(record, "animation"), skins = LookUps(record, "texture");
  EXPECT_TRUE(anims.count(played)) << record;
  for (const std::string& places : anims)
    EXPECT_TRUE(places == played || places.find("person,playanim") == std::string::npos) << places;
  EXPECT_TRUE(skins.count("0,character,skin.name,0,0x00000000,\t1")) << record;
  for (const std::string& places : skins) EXPECT_EQ(places.find("settexturecolor"), std::string::npos) << places;
}

}  // namespace
