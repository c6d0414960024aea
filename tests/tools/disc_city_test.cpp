// The sample city, as baked into the build's disc folder, read back through
// the engine's own loaders: the level data set through the file database
// with its fix-ups (the grid record), the stream files through the stream
// manager (cells, ROM instances, meshes, mesh data, textures, collision
// shapes), and the city manager made from the grid and moved from cell to
// cell.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/aiworlddb.h"
#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "components/archetypes.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "components/meshcomponent.h"
#include "components/physicaldynamiccomponent.h"
#include "components/skinnedmeshcomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "components/timercomponent.h"
#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/byteorder.h"
#include "core/citymgr.h"
#include "core/db.h"
#include "core/duplic_file.h"
#include "core/rominstance.h"
#include "core/vararray.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/breakablecomponent.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/healthcomponent.h"
#include "gameplay/personeventboxcomponent.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "gameplay/rainmgr.h"
#include "gameplay/windowcomponent.h"
#include "gameplay/zonecomponent.h"
#include "gameplay/zonelist.h"
#include "gfx/animctrl2.h"
#include "gfx/animtrack.h"
#include "gfx/lightmgr.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/rendermgr.h"
#include "gfx/skelanimcache.h"
#include "gfx/texobj.h"
#include "player/camerarail.h"
#include "player/player.h"
#include "player/playerdescs.h"
#include "player/playermgr.h"
#include "player/railcameracomponent.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tests/core/city_fixture.h"
#include "tests/gfx/character_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/disc_city_fixture.h"

namespace {

u32 H(const char* s) { return DiscCity_Hash(s); }
u32 CellId(int x, int z) { return DiscCity_CellId(x, z); }

class DiscCityTest : public DiscCityFixture {
 protected:
  void SetUp() override {
    DiscCityFixture::SetUp();
    if (HasFatalFailure()) return;
    grid = static_cast<GridDefinition*>(gridRecord);
    ASSERT_TRUE(InHeap([] { return ArchetypeMgr::Create(); }));
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(InHeap([] { return ComponentContainerMgr::Create(); }));
  }

  void Release() override {
    for (StreamDataEntry* u : taken) u->Delete(0);
    delete city;
    city = nullptr;
    ComponentContainerMgr::Destroy();
    ArchetypeMgr::Destroy();
  }
  void TearDown() override {
    DiscCityFixture::TearDown();
    ComponentFactoryMgr::Destroy();
  }

  void Step(const V_t* pos) override {
    if (city) city->Update(1.0f / 60, pos, &fwd);
    ComponentContainerMgr::Update(1.0f / 60);
  }

  // Frames at p until the city is idle and loaded; false when it never is.
  bool SettleAt(V_t p) {
    for (int i = 0; i < 3000; i++) {
      Frame(&p);
      if (i > 4 && citytest::CitySettled(city)) {
        Frame(&p);
        return true;
      }
    }
    return false;
  }

  void StartAt(u32 cell, V_t p) {
    city = InHeap([&] { return new (std::nothrow) CityMgrPub(grid); });
    ASSERT_TRUE(city && city->IsValid());
    InHeap([&] {
      city->SetStartCellID(cell);
      return 0;
    });
    ASSERT_TRUE(SettleAt(p));
  }

  // A use of a unit the city holds, as an object's part takes it; let go
  // at the end of the test.
  template <class T>
  T* Take(const char* name) {
    T* unit = InHeap([&] { return T::Create(H(name), 0, 0); });
    if (!unit) return nullptr;
    taken.push_back(unit);
    V_t here = city ? *city->GetCityPos() : V_t{0, 0, 0};
    for (int i = 0; i < 30; i++) Frame(&here);
    return unit;
  }

  // The placed instance the city holds, taken for use; null when the city
  // holds none of that name.
  const RomInstance* HeldInstance(const char* name) {
    if (!Unit<RomInstanceStr>(name)) return nullptr;
    RomInstanceStr* unit = Take<RomInstanceStr>(name);
    return unit ? unit->RomInstance() : nullptr;
  }
  static V_t Position(const RomInstance* inst) {
    V_t p;
    RomInstance_Position(inst, &p);
    return p;
  }

  std::vector<StreamDataEntry*> taken;
  GridDefinition* grid = nullptr;
  CityMgrPub* city = nullptr;
  V_t fwd{0, 0, 1};
};

TEST_F(DiscCityTest, TheGridHoldsEveryPlacedObjectButTheMarkers) {
  EXPECT_EQ(80u, grid->numInstances)
      << "nine ground tiles, four crates, two lamps, the hero's glow, the spawn effect, a platform, a spline, a sensor, a clock, a target, a barrel, "
         "two camera rails, a lever, a cover spot, a sign, a cut-scene, a wall, a ramp, a throwable, a grapple "
         "point, an alarm box, a security camera, a crane, a door, a loudspeaker, a rail shooter's rail, vehicle "
         "and cursor, a crank, a beast, a rocket, a laser wall, a flock of birds, a rope, an enemy spawner, an "
         "obstacle crate, a door's portal control, a fog zone, a push crate, "
         "a pressure plate, a window, a breakable crate, a perceived object, the mission's checkpoint and end "
         "sensors, its cut-scene trigger, the signal post over the checkpoint, the hero's form sensor, a skinned walker, the level's floor, and on its "
         "path a second push crate and plate, a block with its ledge and a tower with its ladder and its switch sensor, a second cover "
         "spot and a second spline north of the tower, and the AI arena's sensor, lever, crate and stone"
         ", and its props' beam, shelf, peg and ball (the beam makes the rest)";
  EXPECT_NE(GridDefinition_FindInstanceIndex(grid, H("crate_b")), nullptr);
  EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, H("intro_cam_a")), nullptr) << "made by its parent";
  EXPECT_NE(GridDefinition_FindInstanceIndex(grid, H("lamp_corner")), nullptr);
  EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, H("start_title")), nullptr);
}

TEST_F(DiscCityTest, TheCentreCellLoadsTheWholeCityWithItsMeshesShapesAndLights) {
  StartAt(CellId(1, 1), V_t{24, 0, 24});
  // The baker marks every cell outdoors: the player here is in a rain cell.
  RainMgr::DIsRainCell(1, 201);
  EXPECT_EQ(VM::AbsSlot(201)->type, VM::T_BOOLEAN);
  EXPECT_EQ(VM::AbsSlot(201)->value, 1u) << "an outdoor cell";
  // A crate as placed in the manifest, with its mesh and shape by name.
  const RomInstance* crate = HeldInstance("crate_b");
  ASSERT_NE(crate, nullptr);
  V_t p = Position(crate);
  EXPECT_EQ(28.5f, p.x);
  EXPECT_EQ(0.0f, p.y);
  EXPECT_EQ(21.0f, p.z);
  EXPECT_EQ(H("box"), RomInstance_MeshName(crate));
  EXPECT_EQ(H("box"), RomInstance_IcsName(crate));
  // The city holds the units its cells list; an object's parts take them
  // for use. The ground tile's mesh over its mesh data, textured from its PNG.
  ASSERT_NE(Unit<Mesh3dStr>("ground"), nullptr);
  Mesh3dStr* ground = Take<Mesh3dStr>("ground");
  ASSERT_TRUE(ground && ground->Mesh());
  EXPECT_EQ(25, ground->Mesh()->data->numVerts) << "a 4 x 4 quad tile";
  EXPECT_TRUE(glIsTexture(H("ground")));
  // The crate's collision box: unit mass inertia of a unit cube.
  ASSERT_NE(Unit<IcsStr>("box"), nullptr);
  IcsStr* shape = Take<IcsStr>("box");
  ASSERT_TRUE(shape && shape->GetShape());
  EXPECT_NEAR(1.0f / 6, shape->GetInertia().x, 1e-5f);
  // A lamp's light.
  RomInstanceStr* lamp = Take<RomInstanceStr>("lamp_centre");
  ASSERT_TRUE(lamp && lamp->RomInstance());
  const Light* light = reinterpret_cast<const Light*>(RomInstance_Light(lamp->RomInstance()));
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(14.0f, Light_OuterRadius(light));
  // Every cell is a neighbour of the centre: every object is loaded.
  for (const char* name : {"ground_0_0", "ground_2_2", "crate_d", "lamp_corner"})
    EXPECT_NE(Unit<RomInstanceStr>(name), nullptr) << name;
}

TEST_F(DiscCityTest, TheLevelDataSetHoldsItsResidentFloor) {
  // The level's own hull set is in its data set, not in a stream file: a
  // unit asked for it resolves at once from the resident data.
  ASSERT_NE(Database_Find(DB_GetDatabase(), DATASET_SLOT_ICS, H("level_floor")), nullptr);
  EXPECT_EQ(Database_Find(DB_GetDatabase(), DATASET_SLOT_ICS, H("box")), nullptr) << "streamed with the cells";
  IcsStr* floor = InHeap([] { return IcsStr::Create(H("level_floor"), 0, 0); });
  ASSERT_NE(floor, nullptr);
  taken.push_back(floor);
  ASSERT_NE(floor->GetShape(), nullptr);
  EXPECT_FLOAT_EQ(24.0f, floor->GetCenterOfMass().x);
  EXPECT_FLOAT_EQ(-0.5f, floor->GetCenterOfMass().y);
  EXPECT_NEAR((0.25f + 576.0f) / 3, floor->GetInertia().x, 1e-3f);
}

TEST_F(DiscCityTest, MovingToACornerFreesWhatItsNeighboursDoNotNeed) {
  StartAt(CellId(1, 1), V_t{24, 0, 24});
  ASSERT_TRUE(SettleAt(V_t{8, 0, 8}));
  for (const char* name : {"ground_0_0", "ground_1_1", "crate_a", "lamp_centre"})
    EXPECT_NE(Unit<RomInstanceStr>(name), nullptr) << name;
  for (const char* name : {"ground_2_2", "ground_0_2", "crate_c", "crate_d", "lamp_corner"})
    EXPECT_EQ(Unit<RomInstanceStr>(name), nullptr) << name;
  // The far corner's cell, released, keeps its record until the next
  // change tears it down.
  EXPECT_NE(StreamMgr::FindEntry(CellId(2, 2), CellStr::kType), nullptr);
  ASSERT_TRUE(SettleAt(V_t{24, 0, 8}));
  EXPECT_EQ(StreamMgr::FindEntry(CellId(2, 2), CellStr::kType), nullptr);
  ASSERT_NE(Unit<Mesh3dStr>("ground"), nullptr);
  Mesh3dStr* ground = Take<Mesh3dStr>("ground");
  ASSERT_TRUE(ground && ground->Mesh());
  EXPECT_EQ(25, ground->Mesh()->data->numVerts);
}

TEST_F(DiscCityTest, EnteringACellBringsWhatItsNewNeighboursHold) {
  StartAt(CellId(0, 0), V_t{8, 0, 8});
  EXPECT_EQ(Unit<RomInstanceStr>("crate_d"), nullptr);
  ASSERT_TRUE(SettleAt(V_t{24, 0, 8}));
  const RomInstance* crate = HeldInstance("crate_d");
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(42.0f, Position(crate).x);
  EXPECT_NE(StreamMgr::FindEntry(CellId(2, 1), CellStr::kType), nullptr);
  EXPECT_EQ(Unit<RomInstanceStr>("crate_c"), nullptr) << "two rows away";
  // The duplicated-data file took in the block of this cell change.
  CDuplDataFile* dupl = nullptr;
  for (int i = 0; i < StreamMgr::GetNumStreamFiles(); i++)
    if (StreamMgr::GetStreamFile(i)->dupl) dupl = StreamMgr::GetStreamFile(i)->dupl;
  ASSERT_NE(dupl, nullptr);
  EXPECT_EQ(3u, dupl->GetState()) << "ready";
  EXPECT_TRUE(dupl->HasCurrentCell());
}

TEST_F(DiscCityTest, TheStartMarkersStandInTheirCells) {
  // The title waits for its start marker's ROM instance; its cell-info
  // names the city cell and AI map cell to start in.
  struct Case {
    const char* name;
    V_t position;
    u32 cell;
  };
  for (const Case& c :
       {Case{"start_title", {24, 0, 16}, CellId(1, 1)}, Case{"start_sample", {8, 0, 8}, CellId(0, 0)}}) {
    RomInstanceStr* unit = InHeap([&] { return RomInstanceStr::Create(H(c.name), 0, 0); });
    ASSERT_TRUE(unit) << c.name;
    for (int i = 0; i < 30 && !unit->isReady(); i++) Frame(nullptr);
    ASSERT_TRUE(unit->RomInstance()) << c.name;
    V_t p;
    RomInstance_Position(unit->RomInstance(), &p);
    EXPECT_EQ(c.position.x, p.x) << c.name;
    EXPECT_EQ(c.position.z, p.z) << c.name;
    const u8* info = RomInstance_CellInfo(unit->RomInstance());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(c.cell, ReadBE32(info)) << c.name;
    EXPECT_EQ(c.cell, ReadBE32(info + 4)) << c.name;
    InHeap([&] { return unit->Delete(0); });
  }
}

// The city's objects made from the game's archetypes: the gate sensor's
// trigger takes the types its overrides name, a visitor tripping it sends
// the enter message to the sensor's event script (the mission script), and
// the persistent clock's timer survives a save of the mission store.
class DiscCityObjectsTest : public DiscCityTest {
 protected:
  void SetUp() override {
    DiscCityTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(InHeap([] {
      return TriggerMgr::Create(TRIGGER_GROUP_MASK, TRIGGER_TRIP_MASK, TriggerMgr_GetParseArrayString(),
                                TriggerMgr_GetParseArrayCrc32()) != nullptr;
    }));
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    std::vector<u8> script = Test_ReadFile(dir + "/levels/m01/m01.ds");
    ASSERT_EQ(
        DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), (int)script.size(), "levels/m01/m01.ds"),
        1);
    std::vector<u8> archetypes = Test_ReadFile(dir + "/global/scripts/archetyp.at");
    ASSERT_TRUE(InHeap([&] {
      return ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size());
    }));
  }
  void Release() override {
    InHeap([&] {
      if (visitor) visitor->Destroy();
      visitor = nullptr;
      return 0;
    });
    DiscCityTest::Release();
    TriggerMgr::Destroy();
    DScriptMgr::Destroy();  // before the heap of the containers' script tables goes
  }
  void Step(const V_t* pos) override {
    DiscCityTest::Step(pos);
    ComponentFactoryMgr::Update(1.0f / 60);
    TriggerMgr::Update(1.0f / 60);
  }
  // The player's part: a trigger with an enter message sends it on entry.
  static void Entered(TriggerComponent* t, void*) {
    if (t) t->SendEnterMessage();
  }
  TriggerListener* visitor = nullptr;
};

// The city's meshes live only in its stream files: a placed object's mesh
// component resolves to the streamed mesh, as does a new unit of the same id.
TEST_F(DiscCityObjectsTest, PlacedObjectsDrawTheirStreamedMeshes) {
  StartAt(CellId(1, 1), V_t{24, 0, 24});
  EXPECT_EQ(DB_GetMesh3d(H("ground")), nullptr) << "not a resident mesh";
  for (const char* name : {"ground_1_1", "crate_b"}) {
    ComponentContainer* c = ComponentContainerMgr::FindContainer((int)H(name));
    ASSERT_NE(c, nullptr) << name;
    auto* mesh = static_cast<MeshComponent*>(c->GetComponentByType(MeshComponent::TYPE));
    ASSERT_NE(mesh, nullptr) << name;
    ASSERT_NE(mesh->GetMesh3dStr(), nullptr) << name;
    Mesh3d_Wii* m = mesh->GetMesh3dStr()->Mesh();
    ASSERT_NE(m, nullptr) << name << ": the streamed mesh resolves";
    EXPECT_NE(m->data.get(), nullptr) << name;
  }
  Mesh3dStr* crate = InHeap([] { return Mesh3dStr::Create(H("box"), 0, 0); });
  ASSERT_NE(crate, nullptr);
  EXPECT_NE(crate->Mesh(), nullptr) << "the city holds the box mesh: a new unit shares it";
  InHeap([&] { return crate->Delete(0); });
}

// The perceived object's world-db entry types its trigger: a listener for
// world-db objects of the player's side (as the sample enemy listens) finds
// it, and a perception database makes it an object entry.
TEST_F(DiscCityObjectsTest, ThePerceivedObjectIsSeenAsAnObject) {
  StartAt(CellId(1, 0), V_t{22, 0, 14});
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)H("perceived_a"));
  ASSERT_NE(c, nullptr);
  auto* trigger = static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::TYPE));
  ASSERT_NE(trigger, nullptr);
  const u32 objects = (u32)TriggerMgr::ParseCollisionFilterStr("player|worlddbentrycomponent");
  EXPECT_EQ(trigger->GetActiveFilter(), objects);
  static TriggerComponent* seen;
  seen = nullptr;
  V_t at{22, 0, 16};
  visitor = InHeap([&] {
    TriggerListener* l = TriggerListener::Create(
        &at, 3.0f, [](TriggerComponent* t, void*) { seen = t; }, nullptr, nullptr, nullptr, nullptr, 0);
    l->SetCollisionFilter(objects, 0);
    l->CommitCollisionFilter();
    l->Add();
    return l;
  });
  for (int i = 0; i < 5; i++) Frame(&at);
  ASSERT_EQ(seen, trigger);
  InHeap([&] {
    AiWorldDb::MemPoolCreate();
    {
      AiWorldDb db;
      db.DBEntryAdd(seen);
      EXPECT_TRUE(db.mpFirst && db.mpFirst->GetKind() == AiWorldDbEntry::KIND_OBJECT);
      db.Clear();
    }
    AiWorldDb::MemPoolDestroy();
    return 0;
  });
}

TEST_F(DiscCityObjectsTest, TheSensorAnswersItsVisitorAndTheClockKeepsItsTime) {
  StartAt(CellId(1, 1), V_t{24, 0, 24});
  for (const char* name : {"ground_1_1", "crate_b", "lamp_centre"}) {
    ComponentContainer* c = ComponentContainerMgr::FindContainer((int)H(name));
    ASSERT_NE(c, nullptr) << name << ": every placed object of an archetype is made";
    EXPECT_GT(c->GetNumComponents(), 0u) << name;
  }
  ComponentContainer* sensor = ComponentContainerMgr::FindContainer((int)H("gate_sensor"));
  ASSERT_NE(sensor, nullptr);
  auto* trigger = static_cast<TriggerComponent*>(sensor->GetComponentByType(TriggerComponent::TYPE));
  ASSERT_NE(trigger, nullptr);
  // On in the sample mission only: its mission check's message, sent here
  // with no mission playing.
  EXPECT_FALSE(trigger->IsOn());
  InHeap([&] {
    sensor->SendMsg((int)H("sensor_on"), 1);
    return 0;
  });
  u32 types = (u32)TriggerMgr::ParseCollisionFilterStr("player|person");
  EXPECT_EQ(trigger->Settings()->triggerBits, types) << "from the instance's override list";
  EXPECT_EQ(trigger->Settings()->enterMsg, H("gate_entered"));
  EXPECT_EQ(trigger->Settings()->range, 2.0f) << "from the archetype";

  V_t at{24, 0, 20};
  visitor = InHeap([&] {
    TriggerListener* l = TriggerListener::Create(&at, 0.5f, Entered, nullptr, nullptr, nullptr, nullptr, 0);
    l->SetCollisionFilter(trigger->GetActiveFilter(), 0);
    l->CommitCollisionFilter();
    l->Add();
    return l;
  });
  V_t here{24, 0, 24};
  for (int i = 0; i < 5; i++) Frame(&here);
  VM::VarType* entries = VM::GetVar(H("gate_entries"));
  ASSERT_NE(entries, nullptr) << "the event script ran";
  ASSERT_EQ(entries->type, VM::T_NUMBER);
  EXPECT_EQ(VM::GetNumber(entries), 1.0f);

  // The clock counts down; its state goes to the mission store and back.
  ComponentContainer* clock = ComponentContainerMgr::FindContainer((int)H("gate_clock"));
  ASSERT_NE(clock, nullptr);
  ASSERT_TRUE(clock->GetFlags() & CCF_PERSISTENT);
  auto* timer = static_cast<TimerComponent*>(clock->GetComponentByType(TimerComponent::TYPE));
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->IsOn());
  EXPECT_LT(timer->GetTimeLeft(), 30.0f) << "30 s from the override, counting";
  EXPECT_GT(timer->GetTimeLeft(), 29.0f);
  f32 saved = timer->GetTimeLeft();
  PersistenceMgr* store = GameState::GetMissionPersistence();
  std::vector<u8> image;
  InHeap([&] {
    ComponentContainerMgr::ForcePersistenceSave();
    image.resize(store->SavegameSizeof());
    store->SavegameSave(image.data());
    return 0;
  });
  for (int i = 0; i < 30; i++) Frame(&here);
  EXPECT_LT(timer->GetTimeLeft(), saved);
  InHeap([&] { return store->SavegameLoad(image.data(), (u32)image.size()) ? 1 : 0; });
  InHeap([] {
    ComponentContainerMgr::ForcePersistenceLoad();
    return 0;
  });
  EXPECT_EQ(timer->GetTimeLeft(), saved);
  EXPECT_TRUE(timer->IsOn());
}

// The combat objects, in a physics world: the mission script sets the target
// crate's hit points, the barrel's explosion lowers them through its pusher,
// and the script reads the new value.
class DiscCityCombatTest : public DiscCityObjectsTest {
 protected:
  void SetUp() override {
    DiscCityObjectsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(HavokPhysics::Create(5000, -9.8f));
  }
  void Release() override {
    DiscCityObjectsTest::Release();
    HavokPhysics::Destroy();
  }
  void Step(const V_t* pos) override {
    HavokPhysics::Update(1.0f / 60);
    DiscCityObjectsTest::Step(pos);
  }
  // Calls the mission script's function with the container and numbers.
  static VM::VarType CallScript(const char* fn, ComponentContainer* c, std::vector<float> numbers = {}) {
    VM::SetTable(1, c->GetZephyrTable());
    for (size_t i = 0; i < numbers.size(); i++) VM::SetNumber(2 + (int)i, numbers[i]);
    VM::SetNil(0);
    VM::Call(H(fn), 1, 1 + (int)numbers.size(), 0);
    return *VM::Slot(0);
  }
};

TEST_F(DiscCityCombatTest, TheBarrelsBlastLowersTheTargetsHitPoints) {
  StartAt(CellId(1, 1), V_t{24, 0, 24});
  ComponentContainer* crate = ComponentContainerMgr::FindContainer((int)H("target_crate"));
  ComponentContainer* barrel = ComponentContainerMgr::FindContainer((int)H("barrel"));
  ASSERT_TRUE(crate && barrel);
  auto* listener = static_cast<AttackListenerComponent*>(crate->GetComponentByType(AttackListenerComponent::TYPE));
  auto* health = static_cast<HealthComponent*>(crate->GetComponentByType(HealthComponent::TYPE));
  auto* blast = static_cast<ExplosionComponent*>(barrel->GetComponentByType(ExplosionComponent::TYPE));
  ASSERT_TRUE(listener && health && blast);
  EXPECT_EQ(listener->GetSettings().attackTypes, 3u) << "attack_melee|attack_range";
  // The crate's hit points through its health's script class.
  const char hpScript[] = "function target_sethp(crate, hp) crate.health:sethp(hp) end "
                    "function target_gethp(crate) return crate.health:gethp() end";
  ASSERT_EQ(DScriptMgr::LoadScript(hpScript, (int)sizeof hpScript - 1, "test/target_hp.ds"), 1);
  EXPECT_EQ(listener->GetSettings().hitMsg, H("target_hit"));
  EXPECT_TRUE(listener->IsOn());
  EXPECT_EQ(health->GetSettings().deathMsg, H("target_broken"));
  EXPECT_TRUE(blast->GetIsPushing());
  EXPECT_EQ(blast->GetSettings().decalTexture, H("scorch"));
  EXPECT_EQ(blast->GetTriggerRadius(), 4.0f);

  CallScript("target_sethp", crate, {0.75f});
  EXPECT_EQ(health->GetHP(), 0.75f);
  EXPECT_EQ(listener->Hit(1, 0, 0.25f), 1);
  EXPECT_EQ(health->GetHP(), 0.5f) << "a melee hit";
  CallScript("target_sethp", crate, {0.75f});
  InHeap([&] {
    barrel->SendMsg((int)H("explode"), 0);
    return 0;
  });
  // About 1.5 from the centre (the crate's body has settled a little): d2
  // 2.25 between 1 and 16, 0.4 x (1 - 1.25 / 15).
  VM::VarType hp = CallScript("target_gethp", crate);
  ASSERT_EQ(hp.type, VM::T_NUMBER);
  EXPECT_NEAR(VM::GetNumber(&hp), 0.75f - 0.4f * (1.0f - 1.25f / 15.0f), 2e-3f);
}

// The alarm box placed in the city: its box phantom spans its ROM
// instance's box where it stands, and a player's volume walking in trips it
// once.
TEST_F(DiscCityCombatTest, TheAlarmBoxTakesItsInstancesBoxAndTripsOnce) {
  PersonEventBoxComponentFactoryForceLink();
  StartAt(CellId(1, 1), V_t{24, 0, 24});
  ComponentContainer* alarm = ComponentContainerMgr::FindContainer((int)H("alarm_a"));
  ASSERT_NE(alarm, nullptr);
  auto* box = static_cast<PersonEventBoxComponent*>(alarm->GetComponentByType(PersonEventBoxComponent::TYPE));
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->GetPhantom(), nullptr) << "on at start";
  V_t lo, hi;
  RomInstance_Bounds(alarm->GetRomInstance(), &lo, &hi);
  const hkAabb& b = box->GetPhantom()->getAabb();
  EXPECT_NEAR(b.m_min(0), 20.0f + lo.x, 1e-4f);
  EXPECT_NEAR(b.m_max(2), 36.0f + hi.z, 1e-4f);

  hkpShape* shape = new hkpBoxShape(hkVector4(0.3f, 0.3f, 0.3f), 0.05f);
  V_t start{20, 0, 30};
  hkpRigidBody* walker = HavokPhysics::CreateRigidBody(
      shape, &start, nullptr, HavokPhysics::Crc32ToCollisionLayer(H("layer_trigger_player")),
      hkpMotion::MOTION_KEYFRAMED, 1, 0.5f, 0.4f, 0, 0.05f, nullptr, nullptr);
  shape->removeReference();
  HavokPhysics::GetWorld()->addEntity(walker);
  V_t here{24, 0, 24};
  Frame(&here);
  EXPECT_EQ(box->GetFlags() & PersonEventBoxComponent::ENTER_SENT, 0u);
  walker->setPosition(hkVector4(20, 0, 36));
  for (int i = 0; i < 3; i++) Frame(&here);
  EXPECT_EQ(box->GetCount(), 1u);
  EXPECT_NE(box->GetFlags() & PersonEventBoxComponent::ENTER_SENT, 0u);
  HavokPhysics::GetWorld()->removeEntity(walker);
  walker->removeReference();
  Frame(&here);
  EXPECT_NE(box->GetFlags() & PersonEventBoxComponent::LEAVE_SENT, 0u);
}

// The camera rails: the rail archetype with its baked Bezier track, and the
// disc's rail camera script on a rail camera's table.
class DiscCityRailTest : public DiscCityObjectsTest {
 protected:
  void SetUp() override {
    DiscCityObjectsTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<u8> script = Test_ReadFile(Test_SourceDir() + "/tests/data/player/railcam.ds");
    ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), (int)script.size(),
                                     "railcam.ds"),
              1);
  }
  void Release() override {
    cam.reset();
    CameraRail::DestroyZephyrClass();
    PlayerMgr::HostSetPos(nullptr);
    DiscCityObjectsTest::Release();
  }
  std::unique_ptr<CameraRail> cam;
};

TEST_F(DiscCityRailTest, TheDiscScriptPutsTheEyeOnTheRailPointClosestToThePlayer) {
  StartAt(CellId(1, 1), V_t{24, 0, 24});
  ComponentContainer* a = ComponentContainerMgr::FindContainer((int)H("rail_a"));
  ASSERT_NE(a, nullptr);
  auto* rail = static_cast<RailCameraComponent*>(a->GetComponentByType(RailCameraComponent::TYPE));
  ASSERT_NE(rail, nullptr);
  EXPECT_TRUE(rail->IsOn());
  EXPECT_EQ(rail->GetLength(), 4800.0f) << "one leg of one second";

  const Mtx_t at = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  cam = std::make_unique<CameraRail>(&at);
  const V_t player{20, 0, 25};
  PlayerMgr::HostSetPos(&player);
  auto follow = [&](const char* name) {
    VM::SetTable(1, cam->GetZephyrTable());
    VM::Put(VM::Slot(2), VM::T_USERDATA, H(name));  // a script string: its hash
    VM::SetNil(0);
    VM::Call(H("railcam_follow"), 1, 2, 0);
  };
  follow("rail_a");
  EXPECT_NEAR(cam->mEyeTarget.x, 20.0f, 1e-3f);
  EXPECT_NEAR(cam->mEyeTarget.y, 6.0f, 1e-3f);
  EXPECT_NEAR(cam->mEyeTarget.z, 30.0f, 1e-3f);
  follow("rail_b");  // x = 30, z from 28 down to 16: the player is beside it at z 25
  EXPECT_NEAR(cam->mEyeTarget.x, 30.0f, 1e-3f);
  EXPECT_NEAR(cam->mEyeTarget.z, 25.0f, 1e-3f);
}

// The wall persons may wall-jump off: its archetype's surface allows it,
// and its body carries that surface; the ground keeps the default one.
TEST_F(DiscCityObjectsTest, TheWallsSurfaceAllowsWallJumps) {
  StartAt(CellId(0, 1), V_t{8, 0, 24});
  ComponentContainer* wall = ComponentContainerMgr::FindContainer((int)H("jumpwall_a"));
  ComponentContainer* ground = ComponentContainerMgr::FindContainer((int)H("ground_0_1"));
  ASSERT_TRUE(wall && ground);
  SurfacePropertiesComponent* surface = SurfacePropertiesComponent::FromComponentContainer(wall);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->Settings()->wallJumpAllowed, 1u);
  SurfacePropertiesComponent* floor = SurfacePropertiesComponent::FromComponentContainer(ground);
  EXPECT_TRUE(!floor || floor->Settings()->wallJumpAllowed == 0);
}

// The sample disc's gameplay objects placed in the city, end to end: a
// person walks through the fog zone, a person pushes the crate onto the
// pressure plate, and the barrel's blast breaks the window and the crate
// beside it.
class DiscCityPlayTest : public DiscCityCombatTest {
 protected:
  void SetUp() override {
    DiscCityCombatTest::SetUp();
    if (HasFatalFailure()) return;
    ZoneComponentFactoryForceLink();
    ASSERT_TRUE(InHeap([] { return DescMgr::Create(0x20000); }));
    PersonSimDesc_Register();
    ASSERT_TRUE(InHeap([] { return BakedDisc_AddDescs("global/scripts/char.ddf", 10); }));
  }
  void Release() override {
    InHeap([&] {
      if (person && person->mbActive) person->Destroy();
      delete person;
      person = nullptr;
      return 0;
    });
    DiscCityCombatTest::Release();
    DescMgr::Destroy();
  }
  void Step(const V_t* pos) override {
    DiscCityCombatTest::Step(pos);
    if (person && person->mbActive) person->Update(1.0f / 60);
  }
  template <class T>
  static T* Find(const char* container) {
    ComponentContainer* c = ComponentContainerMgr::FindContainer((int)H(container));
    return c ? static_cast<T*>(c->GetComponentByType(T::TYPE)) : nullptr;
  }
  // Moves the person's body to at and runs a frame.
  void WalkTo(V_t at) {
    InHeap([&] {
      person->Beam(&at, 0, 0);
      person->mpKeyframedBody->setPosition(hkVector4(at.x, at.y + 0.5f, at.z));
      return 0;
    });
    V_t here{24, 0, 24};
    Frame(&here);
  }
  // The hero's form ("playerform") made at at into person, physical (in the
  // physics world) or not; its record, null when the disc lacks it.
  const PersonSimDesc* MakeHeroForm(V_t at, int physical) {
    const auto* desc = static_cast<const PersonSimDesc*>(DescMgr::FindName("playerform", (int)PERSONSIMDESC_TYPE));
    if (!desc) return nullptr;
    person = InHeap([&] {
      auto* p = new (std::nothrow) PersonSim;
      if (p) p->Create(&at, 0, desc, nullptr, 7, 0, 1, 0, physical, 1, 1, nullptr, nullptr, 0);
      return p;
    });
    return desc;
  }
  PersonSim* person = nullptr;
};

TEST_F(DiscCityPlayTest, APlayerWalkingThroughTheFogZoneTakesItsFogAndSound) {
  StartAt(CellId(1, 1), V_t{24, 0, 24});
  ZoneComponent* zone = Find<ZoneComponent>("fog_zone_a");
  ASSERT_NE(zone, nullptr);
  ASSERT_TRUE(zone->IsOn()) << "isactive";
  V_t lo, hi;
  zone->GetAABBMinMax(lo, hi);
  EXPECT_FLOAT_EQ(lo.x, 33.0f) << "the instance's box where it stands";
  EXPECT_FLOAT_EQ(hi.y, 3.0f);
  EXPECT_FLOAT_EQ(hi.z, 37.0f);
  EXPECT_FLOAT_EQ(zone->GetSizeValue(), 108.0f);
  EXPECT_EQ(zone->GetNumProperties(), 2);

  ASSERT_NE(MakeHeroForm(V_t{24, 0, 30}, 0), nullptr);
  ASSERT_TRUE(person && person->mbActive && person->GetZoneList());
  const V_t grey{128 / 255.0f, 128 / 255.0f, 128 / 255.0f};
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    WalkTo(V_t{30, 0, 34});
    EXPECT_FALSE(person->IsInZone((int)H("fog_zone_a")));
    EXPECT_FLOAT_EQ(fog_d_start[0], 10.0f) << "the default fog";
    WalkTo(V_t{36, 0, 34});
    EXPECT_TRUE(person->IsInZone((int)H("fog_zone_a")));
    EXPECT_FLOAT_EQ(fog_d_start[0], 2.0f);
    EXPECT_FLOAT_EQ(fog_d_end[0], 30.0f);
    EXPECT_NEAR(fog_d_color[0][1], grey.y, 1e-6f);
    EXPECT_EQ(person->mnAmbientSound, H("amb_drip"));
    WalkTo(V_t{40, 0, 34});
    EXPECT_FALSE(person->IsInZone((int)H("fog_zone_a")));
    EXPECT_FLOAT_EQ(fog_d_start[0], 10.0f);
    EXPECT_FLOAT_EQ(fog_d_end[0], 400.0f);
    EXPECT_EQ(person->mnAmbientSound, 0u);
  }
}

// The push crate gets its body from its placed collision; a person grabs it
// south of it and pushes it north onto the pressure plate for a second.
TEST_F(DiscCityPlayTest, APersonPushesTheCrateOntoThePlateWhoseScriptSeesOneArrival) {
  PushBoxFreeFormComponentFactoryForceLink();
  StartAt(CellId(1, 1), V_t{24, 0, 24});
  PushBoxFreeFormComponent* box = Find<PushBoxFreeFormComponent>("push_crate_a");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->GetBody(), nullptr) << "the placed shape gives the crate its body";
  EXPECT_EQ(box->GetState(), PushBoxFreeFormComponent::ST_RESTING);
  ComponentContainer* plate = ComponentContainerMgr::FindContainer((int)H("plate_a"));
  ASSERT_NE(plate, nullptr);
  plate->SendMsg((int)H("plate_on"), 1);  // the mission's check, sent here with no mission playing
  EXPECT_EQ(VM::GetVar(H("plate_arrivals")), nullptr) << "nothing on the plate yet";

  person = InHeap([] { return new (std::nothrow) PersonSim; });
  ASSERT_NE(person, nullptr);
  person->mvPos = V_t{16, 0.5f, 39};
  V_t here{24, 0, 24};
  InHeap([&] {
    box->GetInteractPos(person->GetPos());
    box->SetInUse(person);
    box->GrabBox();
    return 0;
  });
  ASSERT_EQ(box->GetState(), PushBoxFreeFormComponent::ST_PUSHING);
  auto push = [&](V_t force) {
    InHeap([&] {
      const Mtx_t* f = box->GetInteractPos(person->GetPos());
      person->mvPos = V_t{f->m[3][0], f->m[3][1], f->m[3][2]};
      return box->ApplyPushForce(&force);
    });
    Frame(&here);
  };
  for (int i = 0; i < 60; i++) push(V_t{0, 0, 2.0f});
  push(V_t{0, 0, 0});
  InHeap([&] {
    box->ReleaseBox();
    return 0;
  });
  for (int i = 0; i < 10; i++) Frame(&here);
  const float z = box->GetBody()->getPosition()(2);
  EXPECT_GT(z, 43.5f) << "on the plate (43.5 to 45.5)";
  EXPECT_LT(z, 45.5f);
  EXPECT_EQ(box->GetState(), PushBoxFreeFormComponent::ST_RESTING);
  VM::VarType* arrivals = VM::GetVar(H("plate_arrivals"));
  ASSERT_NE(arrivals, nullptr) << "the plate's script ran";
  EXPECT_EQ(VM::GetNumber(arrivals), 1.0f);
}

// The hero's form takes the path crate from the south and pushes it north
// onto its plate: the hero walks with the crate at the distance it took it
// at, feet on the ground, and the crate comes to rest on the plate.
TEST_F(DiscCityPlayTest, TheHeroPushingThePathCrateWalksWithItOnTheGround) {
  PushBoxFreeFormComponentFactoryForceLink();
  StartAt(CellId(0, 1), V_t{8, 0, 24});
  PushBoxFreeFormComponent* box = Find<PushBoxFreeFormComponent>("push_crate_b");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->GetBody(), nullptr);
  const PersonSimDesc* desc = MakeHeroForm(V_t{8, 0, 17.4f}, 1);
  ASSERT_NE(desc, nullptr);
  ASSERT_TRUE(person && person->mbActive);
  const V_t here{8, 0, 24};
  for (int i = 0; i < 10; i++) Frame(&here);
  ASSERT_EQ(InHeap([&] { return person->DoPushBoxFreeForm(box, nullptr, nullptr); }), 1);
  auto crate = [&] { return *reinterpret_cast<const V_t*>(box->GetParent()->GetCompMtx()->m[3]); };
  auto gap = [&] {
    const V_t c = crate();
    const V_t* p = person->GetPos();
    return sqrtf((c.x - p->x) * (c.x - p->x) + (c.z - p->z) * (c.z - p->z));
  };
  for (int i = 0; i < 300 && !person->IsPushingFreeFormBox(); i++) Frame(&here);
  ASSERT_TRUE(person->IsPushingFreeFormBox()) << "walked up and grabbed";
  const float from = crate().z, held = gap();
  float worstGap = 0, worstFeet = 0;
  for (int i = 0; i < 300 && crate().z < 21.5f; i++) {
    person->mvMoveDir = V_t{0, 0, desc->maxSpeed};
    Frame(&here);
    if (i < 10) continue;  // under way
    worstGap = std::max(worstGap, fabsf(gap() - held));
    worstFeet = std::max(worstFeet, fabsf(person->GetPos()->y));
  }
  person->mvMoveDir = V_t{0, 0, 0};
  InHeap([&] { return person->StopPushingFreeFormBox(); });
  for (int i = 0; i < 120 && person->mnMode == PM_PUSHBOXFREEFORM; i++) Frame(&here);
  EXPECT_NE(person->mnMode, PM_PUSHBOXFREEFORM) << "let go";
  EXPECT_GT(crate().z - from, 2.0f);
  EXPECT_LT(worstGap, 0.15f) << "the hero keeps its distance to the crate";
  EXPECT_LT(worstFeet, 0.1f) << "the hero's feet stay on the ground";
  EXPECT_GT(crate().z, 20.5f) << "on the plate (20.5 to 22.5)";
  EXPECT_LT(crate().z, 22.5f);
}

// The hero's listener as the hero makes it (1 above its feet, the "player"
// record's radius, the hero's trigger types) walking toward each of the
// mission's sensors: nothing trips before the hero is within the sensor's
// range, and the sensor trips once it is.
TEST_F(DiscCityPlayTest, TheHeroTripsTheMissionsSensorsOnlyWithinTheirRange) {
  ASSERT_TRUE(PlayerDesc_Register());
  std::vector<u8> descs = Test_ReadFile(dir + "/global/scripts/player.ddf");
  ASSERT_FALSE(descs.empty());
  InHeap([&] { return DescMgr::AddXML(reinterpret_cast<const char*>(descs.data()), (int)descs.size(), 2); });
  const auto* hero = static_cast<const PlayerDesc*>(DescMgr::FindID((int)H("player"), (int)PLAYER_DESC_TYPE));
  ASSERT_NE(hero, nullptr);
  StartAt(CellId(0, 1), V_t{8, 0, 20});

  static TriggerComponent *sensor, *tripped;
  for (const char* name : {"checkpoint_sensor", "end_sensor"}) {
    SCOPED_TRACE(name);
    sensor = Find<TriggerComponent>(name);
    ASSERT_NE(sensor, nullptr);
    InHeap([&] {
      ComponentContainerMgr::FindContainer((int)H(name))->SendMsg((int)H("sensor_on"), 1);  // the mission's check
      return 0;
    });
    const float range = sensor->GetRadius();
    EXPECT_EQ(range, 2.0f);
    V_t centre;
    sensor->GetPos(&centre);
    // From 6 short of the sensor toward its centre, a tenth of a unit a frame.
    tripped = nullptr;
    V_t feet{centre.x, 0, centre.z - 6.0f};
    V_t at{feet.x, feet.y + 1.0f, feet.z};
    visitor = InHeap([&] {
      TriggerListener* l = TriggerListener::Create(
          &at, hero->radius, [](TriggerComponent* t, void*) { tripped = t == sensor ? t : tripped; }, nullptr, nullptr,
          nullptr, nullptr, 0);
      l->SetCollisionFilter(0x4002A0D0, 0);  // the hero's interact listener's trigger types
      l->CommitCollisionFilter();
      l->Add();
      return l;
    });
    float trippedAt = -1.0f;
    for (int i = 0; i < 80 && trippedAt < 0; i++) {
      feet.z += 0.1f;
      at.z = feet.z;
      InHeap([&] {
        visitor->UpdPos(&at);
        return 0;
      });
      Frame(&feet);
      if (tripped == sensor) trippedAt = centre.z - feet.z;
    }
    EXPECT_LE(trippedAt, range + 0.11f) << "not before the hero is within the sensor's range";
    EXPECT_GT(trippedAt, range - 0.2f) << "as soon as it is";
    InHeap([&] {
      visitor->Destroy();
      visitor = nullptr;
      return 0;
    });
  }
}

// The tower stands two rows from the start cell: the row between sees it,
// so its slot is counted at the start, before its units come (they come
// with that row's cell). Once the player's move brings them, the tower is
// made, and so is every counted object whose unit is in.
TEST_F(DiscCityObjectsTest, AnObjectCountedBeforeItsUnitsCameIsMadeWhenTheyCome) {
  StartAt(CellId(0, 0), V_t{8, 0, 8});
  CityGridInstance* tower = GridDefinition_FindInstanceIndex(grid, H("ladder_tower"));
  ASSERT_NE(tower, nullptr);
  EXPECT_GT(tower->refs, 0) << "seen from the row between";
  EXPECT_EQ(tower->container.get(), nullptr) << "its units are not streamed in yet";
  V_t at{8, 0, 24};
  ASSERT_TRUE(SettleAt(at));
  EXPECT_NE(tower->container.get(), nullptr);
  // The others are made within each frame's creation budget, a few frames
  // after the city is idle. Slots counted for objects whose units no cell
  // near the player asked for wait without one.
  for (int i = 0; i < 10; i++) Frame(&at);
  for (u32 i = 0; i < grid->numInstances; i++) {
    const CityGridInstance* slot = GridDefinition_Slot(grid, i);
    if (slot && slot->refs > 0 && StreamMgr::FindEntry(slot->id, RomInstanceStr::kType)) {
      EXPECT_NE(slot->container.get(), nullptr) << std::hex << slot->id;
    }
  }
}

// The barrel's blast, 1.5 from the window and 3 from the breakable crate:
// the window (its pane from its instance's box) shatters into its three
// rings with the blast's strength, and the crate breaks into its four
// placed pieces, each thrown.
// The level's floor is its own resident object, placed by no cell: the
// mission's lockobject list keeps it in the city. A person put where no
// ground cell is streamed (the fog zone, seen from the far corner) falls
// without it and stands on it with it; taken out of the city, it leaves
// nothing in the world or the heaps.
TEST_F(DiscCityPlayTest, APersonWhereNoGroundIsStreamedStandsOnTheLevelFloor) {
  const V_t corner{8, 0, 8}, zone{36, 0, 34};
  StartAt(CellId(0, 0), corner);
  EXPECT_EQ(ComponentContainerMgr::FindContainer((int)H("ground_2_2")), nullptr) << "not a neighbour of the corner";
  EXPECT_EQ(ComponentContainerMgr::FindContainer((int)H("level_slab")), nullptr) << "no cell places it";
  ASSERT_NE(Database_Find(DB_GetDatabase(), DATASET_SLOT_INSTANCE, H("level_slab")), nullptr);
  const PersonSimDesc* desc =
      static_cast<const PersonSimDesc*>(DescMgr::FindName("playerform", (int)PERSONSIMDESC_TYPE));
  ASSERT_NE(desc, nullptr);
  // The person's height after a second and a half at the zone.
  auto dropAt = [&](V_t at) {
    person = InHeap([&] {
      auto* p = new (std::nothrow) PersonSim;
      if (p) p->Create(&at, 0, desc, nullptr, 7, 0, 1, 0, 0, 1, 1, nullptr, nullptr, 0);
      return p;
    });
    EXPECT_TRUE(person && person->mbActive);
    if (!person || !person->mbActive) return 1e9f;
    for (int i = 0; i < 90; i++) Frame(&corner);
    float y = person->GetPos()->y;
    InHeap([&] {
      person->Destroy();
      delete person;
      person = nullptr;
      return 0;
    });
    return y;
  };
  EXPECT_LT(dropAt(zone), -1.0f) << "nothing under it";

  hkpWorld* world = HavokPhysics::GetWorld();
  const int bodies = world->getNumEntities();
  const u32 blocks = Heap_HostNumBlocks(heap), havokBlocks = Heap_HostNumBlocks(HavokPhysics::GetHeap());
  const u32 id = H("level_slab");
  InHeap([&] {
    city->AddPermanentObjects(1, &id);
    return 0;
  });
  for (int i = 0; i < 5; i++) Frame(&corner);
  ComponentContainer* slab = ComponentContainerMgr::FindContainer((int)id);
  ASSERT_NE(slab, nullptr);
  EXPECT_EQ(world->getNumEntities(), bodies + 1);
  const V_t from{40, 5, 44}, to{40, -5, 44};  // the far corner of the city
  float fraction = -1;
  hkpRigidBody* hit = nullptr;
  ASSERT_TRUE(HavokPhysics::DoRayCast(&from, &to, 0, &fraction, nullptr, &hit));
  EXPECT_NEAR(fraction, 0.5f, 0.005f) << "its top at 0 (and the hull's rounding)";
  EXPECT_EQ((u32)HavokPhysics::GetObjectName(hit), id);
  EXPECT_NEAR(dropAt(zone), 0.0f, 0.1f) << "it stands on the level's floor";

  InHeap([&] {
    city->RemovePermanentObjects(1, &id);
    return 0;
  });
  for (int i = 0; i < 5; i++) Frame(&corner);
  EXPECT_EQ(ComponentContainerMgr::FindContainer((int)id), nullptr);
  EXPECT_EQ(world->getNumEntities(), bodies);
  EXPECT_EQ(Heap_HostNumBlocks(heap), blocks);
  EXPECT_LE(Heap_HostNumBlocks(HavokPhysics::GetHeap()), havokBlocks) << "the kit may give back pooled blocks";
  EXPECT_EQ(StreamMgr::FindEntry(id, RomInstanceStr::kType), nullptr);
  EXPECT_EQ(StreamMgr::FindEntry(H("level_floor"), IcsStr::kType), nullptr);
}

TEST_F(DiscCityPlayTest, TheBarrelsBlastShattersTheWindowAndBreaksTheCrate) {
  BreakableComponentFactoryForceLink();
  WindowComponentFactoryForceLink();
  StartAt(CellId(1, 1), V_t{24, 0, 24});
  WindowComponent* window = Find<WindowComponent>("window_a");
  BreakableComponent* crate = Find<BreakableComponent>("blast_crate_a");
  ComponentContainer* barrel = ComponentContainerMgr::FindContainer((int)H("barrel"));
  ASSERT_TRUE(window && crate && barrel);
  EXPECT_FLOAT_EQ(window->GetWidth(), 2.0f) << "the pane from the instance's box";
  EXPECT_FLOAT_EQ(window->GetHeight(), 1.5f);
  EXPECT_EQ(window->GetState(), WindowComponent::ST_INTACT);
  EXPECT_NE(dynamic_cast<BreakableCollisionContainer*>(crate->GetParent()), nullptr) << "its archetype's factory";
  EXPECT_FALSE(crate->IsBroken());
  EXPECT_EQ(crate->GetParent()->GetChild(), nullptr) << "the pieces come with the break";

  InHeap([&] {
    barrel->SendMsg((int)H("explode"), 0);
    return 0;
  });
  V_t here{24, 0, 24};
  for (int i = 0; i < 10; i++) Frame(&here);
  EXPECT_EQ(window->GetState(), WindowComponent::ST_SHATTERING);
  EXPECT_EQ(window->GetNumShards(), 84);
  EXPECT_NEAR(window->GetStrength(), 2.0f * (16.0f - 2.25f), 1e-3f) << "2 (r2 - d2) at 1.5 of radius 4";
  EXPECT_NEAR(window->GetImpactDirection().x, 1.0f, 1e-5f) << "away from the barrel";
  ASSERT_TRUE(crate->IsBroken());
  int pieces = 0;
  for (ComponentContainer* c = crate->GetParent()->GetChild(); c; c = c->GetSibling()) {
    pieces++;
    auto* body = static_cast<PhysicalDynamicComponent*>(c->GetComponentByType(PhysicalDynamicComponent::TYPE));
    ASSERT_TRUE(body && body->GetRigidBody()) << "piece " << pieces;
    EXPECT_GT(body->GetRigidBody()->getPosition()(1), 0.0f) << "piece " << pieces << " thrown up";
  }
  EXPECT_EQ(pieces, 4);
  EXPECT_TRUE(crate->GetFlags() & BreakableComponent::FLAG_ALLTHROWN);
}

// The walker placed in the city: its skinned-mesh component takes the
// skin, skeleton and looping walk of the level's data set and the texture
// under its mesh's name, poses the walk frame by frame, and draws.
class DiscCitySkinTest : public DiscCityObjectsTest {
 protected:
  void SetUp() override {
    MeshSkinComponentFactoryForceLink();
    GXHostSetRasterEnabled(true);
    DiscCityObjectsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(InHeap([] { return AnimTableMgr::Create(); }));
    ASSERT_TRUE(InHeap([] { return SkelAnimCache::Create(); }));
    scene = InHeap([] { return chartest::StartDrawing(); });
    ASSERT_NE(scene, nullptr);
  }
  void Release() override {
    DiscCityObjectsTest::Release();  // the containers let go of their animations first
    SkelAnimCache::Destroy();
    chartest::StopDrawing(scene);
    AnimTableMgr::Destroy();
  }
  Scene* scene = nullptr;
};

TEST_F(DiscCitySkinTest, ThePlacedWalkerIsSkinnedAnimatedAndDrawn) {
  EXPECT_NE(DB_GetBones(H("city_walker_bones")), nullptr) << "resident in the level's data set";
  EXPECT_NE(DB_GetSkin4Rom(H("city_walker")), nullptr);
  StartAt(CellId(0, 0), V_t{8, 0, 8});
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)H("walker_a"));
  ASSERT_NE(c, nullptr);
  auto* skin = static_cast<MeshSkinComponent*>(c->GetComponentByType(MeshSkinComponent::TYPE));
  ASSERT_NE(skin, nullptr);
  ASSERT_NE(skin->GetSkin(), nullptr) << "the skin over the skeleton's inverse bind matrices";
  ASSERT_TRUE(skin->GetMesh3dStr() && skin->GetMesh3dStr()->Mesh());
  ASSERT_TRUE(skin->GetTexture() && skin->GetTexture()->TestFlags(SDE_RELOCATED)) << "the texture unit resolves";
  ASSERT_TRUE(skin->IsPlaying());

  // The walk moves the skinned vertices from frame to frame.
  const u32 n = (u32)skin->GetMesh3dStr()->Mesh()->data->numVerts * 3;
  std::vector<f32> before(skin->GetPositions(), skin->GetPositions() + n);
  const u32 skinned = skin->GetSkinCount();
  V_t here{8, 0, 8};
  for (int i = 0; i < 20; i++) Frame(&here);
  EXPECT_GE(skin->GetSkinCount(), skinned + 20);
  f32 moved = 0;
  for (u32 i = 0; i < n; i++) moved = std::max(moved, std::fabs(skin->GetPositions()[i] - before[i]));
  EXPECT_GT(moved, 0.01f) << "the animation poses the skin";

  // It stands clear of the post where the mission makes a grunt.
  const V_t at{c->GetCompMtx()->m[3][0], c->GetCompMtx()->m[3][1], c->GetCompMtx()->m[3][2]};
  RomInstanceStr* post = InHeap([] { return RomInstanceStr::Create(H("grunt_post_c"), 0, 0); });
  ASSERT_TRUE(post);
  for (int i = 0; i < 30 && !post->isReady(); i++) Frame(nullptr);
  ASSERT_TRUE(post->RomInstance());
  V_t p;
  RomInstance_Position(post->RomInstance(), &p);
  InHeap([&] { return post->Delete(0); });
  EXPECT_GE(std::hypot(at.x - p.x, at.z - p.z), 2.0f) << "off grunt_post_c";

  // Drawn through the bins, with the texture under the mesh's name as its texture 0.
  InHeap([&] {
    chartest::StartFrame(scene, 0.3f, V_t{at.x, 1, at.z}, 4.0f);
    EXPECT_NE(c->Render(1), 0) << "in view";
    RenderMgr_Render();
    return 0;
  });
  EXPECT_EQ(skin->GetMesh3dStr()->Mesh()->data->materials->Texture(0), _glTextureManager_Find(H("city_walker")));
  EXPECT_GT(chartest::CoveredPixels(), 2000);
}

}  // namespace

// The moves yard's animated objects carry their animation tracks in their
// placed records: the loader converts them, and a controller over the
// record turns the crank's bar a quarter round at half its animation and
// leans the beast's body 60 degrees at its end.
TEST(DiscCityAnimation, TheCranksAndTheBeastsRecordsCarryTheirRotationTracks) {
  std::vector<u8> file = Test_ReadFile(BakedDisc() + "/cities/moves/moves_r.wii");
  VarArray* instances = VarArray_NewROM(file.data(), 0, (u32)file.size());
  ASSERT_NE(instances, nullptr);
  const struct {
    const char* object;
    f32 seconds, at, degrees;  // its length; the angle about z at that time
  } cases[] = {{"mv_crank", 2, 0.5f, 90}, {"mv_beast_parts", 1, 1, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    u32 size = 0;
    const void* baked = VarArray_Find(instances, H(c.object), &size);
    ASSERT_TRUE(baked && RomInstance_Check(baked, size));
    std::vector<u32> copy((size + 3) / 4);
    memcpy(copy.data(), baked, size);
    RomInstance* inst = reinterpret_cast<RomInstance*>(copy.data());
    RomInstance_FixLookups(inst);
    AnimStateRom state;
    ASSERT_EQ(AnimStateRom_InitRomInstance(inst, &state), 1);
    EXPECT_EQ(AnimTrack_Type(state.tracks[0]), ANIMKEY_LINQ);
    EXPECT_EQ(state.end - state.start, c.seconds * ANIM_TICKS_PER_SECOND);
    AnimCtrl2 ctrl(&state, nullptr, nullptr);
    ctrl.Set(c.at);
    ctrl.Update(0);
    const Mtx_t* m = ctrl.GetMtx();
    EXPECT_NEAR(std::atan2(m->m[1][0], m->m[0][0]) * 180.0f / 3.14159265f, c.degrees, 0.1f);
  }
  VarArray_Delete(instances);
}
