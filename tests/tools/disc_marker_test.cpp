// Script natives over the sample city's streamed markers: "world"'s objpos
// of a marker, and an AI agent requested at a marker placed under a
// container's matrix ("markercontainer").

#include <cmath>
#include <cstring>

#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "character/personsim.h"
#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/descmgr.h"
#include "game/gameroot.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "game/rozida.h"
#include "script/dscriptmgr.h"
#include "tests/tools/disc_city_fixture.h"

namespace {

u32 H(const char* s) { return DiscCity_Hash(s); }

// Neither function returns a value: where() leaves its result in the global r, which the test
// reads back by hash. place() takes the mission's table as m and the container's as c.
const char kScript[] = R"(
function where() r = world:objpos('start_sample') end
function place(m, c) m:aicreatetable({marker = 'start_sample', aiclass = 'guard', person = 'p', character = 'c', markercontainer = c}) end
)";

class DiscMarkerTest : public DiscCityFixture {
 protected:
  void SetUp() override {
    DiscCityFixture::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so it has to be
    // checked for here before anything is built on the city.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/marker.ds"), 1);
    ASSERT_TRUE(InHeap([] { return ArchetypeMgr::Create(); }));
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(InHeap([] { return ComponentContainerMgr::Create(); }));
    const char archetypes[] = R"(<archetypes><archetype name="Holder"/></archetypes>)";
    ArchetypeMgr::ParseFile(archetypes, (int)strlen(archetypes));
    marker = InHeap([] { return RomInstanceStr::Create(H("start_sample"), 0, 0); });
    ASSERT_NE(marker, nullptr);
    // The marker is streamed in, so up to 30 frames are run for it to become ready; the assertion
    // after the loop catches one that never arrives.
    for (int i = 0; i < 30 && !marker->isReady(); i++) Frame(nullptr);
    ASSERT_NE(marker->RomInstance(), nullptr);
  }
  void Release() override {
    AiSpatialMgr::Destroy();
    MissionMgr::Destroy();
    if (marker) marker->Delete(0);
    // Cleared so that a second call does not delete the marker twice.
    marker = nullptr;
    ComponentContainerMgr::Destroy();
    ArchetypeMgr::Destroy();
    ROZida::DestroyZephyrClass();
    DScriptMgr::Destroy();
    DescMgr::Destroy();
  }
  void TearDown() override {
    DiscCityFixture::TearDown();
    // Unlike the managers in Release, the component factory goes only after the base class has
    // torn down.
    ComponentFactoryMgr::Destroy();
  }
  RomInstanceStr* marker = nullptr;
};

TEST_F(DiscMarkerTest, ObjPosGivesTheMarkersPositionAndHeading) {
  ROZida::RegisterZephyr(&gtheROZida);
  VM::Call(H("where"), 0, 0, -1);
  VM::VarType* r = VM::GetVar(H("r"));
  // If the script call failed, r is no table, and the VM's last error says why.
  ASSERT_TRUE(r && VM::IsTable(r)) << VM::GetLastError();
  V_t pos;
  float angle = 0;
  DScriptMgr::Table2PosAngle(VM::GetTable(r), &pos, &angle);
  EXPECT_FLOAT_EQ(pos.x, 8);
  EXPECT_FLOAT_EQ(pos.z, 8);
  // The table's own angle field is in degrees, while the AI request in the next test holds
  // radians.
  VM::VarType* a = VM::GetTableVar(VM::GetTable(r), H("angle"));
  ASSERT_TRUE(a && VM::IsNumber(a));
  EXPECT_NEAR(VM::GetNumber(a), 90.0f, 1e-3f) << "an unturned marker faces along z";
}

TEST_F(DiscMarkerTest, APersonAtAMarkerUnderAContainer) {
  DescMgr::Destroy();
  ASSERT_TRUE(Game_RegisterDesc());
  // The mission is created by the hash of m1 and the script names the class guard, so both
  // descriptors are added before either is used.
  const char desc[] = R"(<descriptors><mission name="m1"/><aiclass name="guard"/></descriptors>)";
  DescMgr::AddXML(desc, (int)strlen(desc), 10000);
  MissionMgr::Create();
  ASSERT_TRUE(MissionMgr::mpMgr->CreateMission(H("m1")));
  Mission* m = MissionMgr::mpMgr->GetMission();
  // No rotation, only a translation of (100, 2, 50) in the last row, so the marker's heading
  // should come through unchanged.
  const Mtx_t at = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {100, 2, 50, 1}}};
  ComponentContainer* c =
      InHeap([&] { return ComponentContainerMgr::CreateContainer(&at, (int)H("Holder"), 0, 7, 0, nullptr); });
  ASSERT_NE(c, nullptr);
  c->SetCompMtx(&at);
  ASSERT_NE(InHeap([] { return AiSpatialMgr::Create(); }), nullptr);
  // Slots 0 and 1 become place()'s m and c, and must be filled before the call, which passes an
  // argument count of 2.
  VM::SetTable(VM::Slot(0), m->GetZephyrTable());
  VM::SetTable(VM::Slot(1), c->GetZephyrTable());
  InHeap([] {
    VM::Call(H("place"), 0, 2, -1);
    return 0;
  });
  const AiSpatialMgr* s = AiSpatialMgr::spAiSpatialMgr;
  // Fatal, because the first request is read next.
  ASSERT_EQ(s->mnRequests, 1) << VM::GetLastError();
  const AiCreateRequest* req = &s->maRequests[0];
  EXPECT_EQ(req->kind, AiSpatialMgr::KIND_POSITION);
  // The marker's own x and z are 8 and 8, so under the container they become 100 + 8 and 50 + 8.
  EXPECT_FLOAT_EQ(req->position.x, 108);
  EXPECT_FLOAT_EQ(req->position.z, 58);
  // A quarter turn in radians, the same 90 degrees the marker has without a container.
  EXPECT_NEAR(req->angle, 1.5707964f, 1e-5f);
  // The script's table gives no name, and the agent carries the marker's hash as its name id.
  EXPECT_EQ(req->agent->mVars.mnNameId, H("start_sample"));
}

}  // namespace
