// The free-form push box as the character's push-box mode drives it: the
// stand frame, grabbing (no tipping), pushing, the too-close sideways push,
// the ignored short push, the sound's second-frame start, freezing and
// release; the plates under the box (arrive, leave, one lock per container
// per cast, locks given back), a box without a body, and the saved block.

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "character/personsim.h"
#include "components/physicaldynamiccomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "core/byteorder.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// Logs (container id, message) for the plates.
std::vector<std::pair<int, int>> gPlateLog;
// Stands on each plate container and records the messages that it receives together with the
// container's name, which is the id given to Make(). Count() can then tell one plate's messages
// from another's.
class PlateLog : public Component {
 public:
  static constexpr int TYPE = 0x50B0E0A7;
  using Component::Component;
  int GetType() override { return TYPE; }
  void Message(int msg) override { gPlateLog.push_back({GetParent()->GetName(), msg}); }
  int IsDead() override { return 0; }
};
// Makes PlateLog known to the component system in two stages: the constructor only pre-registers
// the factory, and Create() later registers the type with the factory manager and the archetype
// manager. Until then an archetype cannot use PlateLog.
class PlateLogFactory : public ComponentFactory {
 public:
  PlateLogFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    // If the base fails, nothing is registered under the type.
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register(PlateLog::TYPE, this);
    ArchetypeMgr::RegisterComponent(PlateLog::TYPE, 4, nullptr, 0);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void*) override {
    // The nothrow form gives null when memory runs out instead of throwing through the caller.
    return new (std::nothrow) PlateLog(name, owner);
  }
};
// Nothing refers to this object by name. Its constructor does the work during static
// initialisation, before a fixture's SetUp() runs.
PlateLogFactory gPlateLogFactory;

int Count(int id, const char* msg) {
  int n = 0;
  // Each comparison yields 0 or 1, so the sum is the number of matching entries.
  for (auto& e : gPlateLog) n += e.first == id && e.second == (int)H(msg);
  return n;
}

// Fixture for the push box. SetUp() registers the crate, bodiless and plate archetypes and makes
// the person; Crate(), Grab() and PushFrame() then play the character's part in the order that the
// mode uses: take the stand frame, mark the box in use, grab, and push once before each frame. The
// bodies made by Slab() are tied to their containers by tags, which the fixture owns and deletes.
class PushBoxTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    // A fatal failure in the base SetUp() only returns from that function, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    gPlateLog.clear();
    // With half extents of 0.5 a crate placed at y = 0.5 rests exactly on the floor plane y = 0.
    Provide(H("crate.ics"), BoxBlob(0.5f, 0.5f, 0.5f));
    PhysicalDynamicSettings d{};
    d.onAtStart = 1;
    d.dynamicAtStart = 0;
    d.collision = H("crate.ics");
    d.layer = H("layer_dynamic");
    d.mass = 5;
    d.friction = 0.5f;
    // The 0.5 and the 0.3 add up to 0.8, the distance from the box's centre at which the person
    // stands. The tests below rely on that sum.
    PushBoxFreeFormSettings s{1,          H("on"), H("off"), 0,    0,         H("arrive"),
                              H("leave"), 0.5f,    0,        0.3f, H("grab"), H("let_go")};
    AddArchetype("crate", {P("d", PhysicalDynamicComponent::TYPE, d), P("probe", ProbeComponent::TYPE, kNoSettings),
                           P("box", (u32)PushBoxFreeFormComponent::TYPE, s)});
    // The same box settings without the physical component, for the test of a box that never gets
    // a body.
    AddArchetype("bodiless", {P("box", (u32)PushBoxFreeFormComponent::TYPE, s)});
    AddArchetype("plate", {P("log", PlateLog::TYPE, kNoSettings)});
    person = new PersonSim;
    person->mbActive = 1;  // alive: the box holds its user by life
  }
  void TearDown() override {
    // If SetUp() stopped early, tags is empty and person is null, so these deletes do nothing.
    for (BodyTag* t : tags) delete t;
    // Assigning a new vector also gives up the old storage, which clear() would keep. The same is
    // done for the log below, before the base tears down.
    tags = std::vector<BodyTag*>();
    delete person;
    gPlateLog = std::vector<std::pair<int, int>>();
    GameplayTest::TearDown();
  }
  // A fixed slab of half extents (hx, 0.05, hz) whose top is at y = 0, owned by the container.
  void Slab(ComponentContainer* owner, float x, float z, float hx, float hz) {
    hkpShape* shape = new hkpBoxShape(hkVector4(hx, 0.05f, hz), 0.0f);
    // The centre lies at -0.05 and the half height is 0.05, which puts the top at 0.
    hkpRigidBody* b = AddBody(shape, V_t{x, -0.05f, z}, hkpMotion::MOTION_FIXED,
                              HavokPhysics::Crc32ToCollisionLayer(H("layer_static")));
    shape->removeReference();
    // The tag links the body to its container, which is how the box finds whom to lock and
    // message. It must outlive the test's frames, so it is kept until TearDown().
    tags.push_back(new BodyTag(owner, b));
  }
  PushBoxFreeFormComponent* Crate(V_t at, int id = 1) {
    ComponentContainer* c = Make("crate", At(at.x, at.y, at.z), id, nullptr, 1);
    // The box starts out initialising. Two frames bring a crate with a body to the resting state,
    // from which it can be grabbed.
    Frames(2);
    return Get<PushBoxFreeFormComponent>(c);
  }
  // The person 3 south of the box takes its frame and grabs it.
  void Grab(PushBoxFreeFormComponent* box) {
    person->mvPos = V_t{0, 0.5f, -3};
    // The returned frame is not needed here; the call lets the box settle on the side where the
    // person stands before it is taken into use.
    box->GetInteractPos(person->GetPos());
    box->SetInUse(person);
    box->GrabBox();
  }
  // The mode's part of one frame: stand in the frame, push, then the frame.
  int PushFrame(PushBoxFreeFormComponent* box, V_t push) {
    // The frame is asked for anew each time because the box has moved. Standing in it keeps the
    // person 0.8 from the centre, outside the too-close range, so the whole push counts. Row 3 of
    // the matrix is the position.
    const Mtx_t* f = box->GetInteractPos(person->GetPos());
    person->mvPos = V_t{f->m[3][0], f->m[3][1], f->m[3][2]};
    // The result is 1 when the push was taken and 0 when it was ignored. The push has to come
    // before Frame(), which carries it out.
    const int r = box->ApplyPushForce(&push);
    Frame();
    return r;
  }
  PersonSim* person = nullptr;
  std::vector<BodyTag*> tags;
};

TEST_F(PushBoxTest, GrabbedBoxMovesWithoutTippingAndFreezesWhereItStops) {
  Floor();
  PushBoxFreeFormComponent* box = Crate(V_t{0, 0.5f, 0});
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetState(), PushBoxFreeFormComponent::ST_RESTING);
  EXPECT_FALSE(box->GetParent()->GetFlags() & CCF_CANOCCLUDE);
  person->mvPos = V_t{0, 0.5f, -3};
  const Mtx_t* f = box->GetInteractPos(person->GetPos());
  EXPECT_NEAR(f->m[3][2], -0.8f, 1e-4f) << "s + margin from the centre, toward the person";
  EXPECT_NEAR(f->m[2][2], 1.0f, 1e-3f) << "Z faces the box";
  box->SetInUse(person);
  gProbeMessages.clear();
  box->GrabBox();
  EXPECT_EQ(box->GetState(), PushBoxFreeFormComponent::ST_PUSHING);
  EXPECT_EQ(gProbeMessages, (std::vector<int>{(int)H("grab")}));
  hkMatrix3 inv;
  // With a zero inverse inertia no torque can turn the body, so a push off its centre only slides
  // it.
  box->GetBody()->getInertiaInvLocal(inv);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(inv(i, j), 0.0f);

  // Off centre: pushed from the side of one edge, sideways a little too.
  for (int i = 0; i < 60; i++) ASSERT_EQ(PushFrame(box, V_t{0.3f, 0, 1.5f}), 1);
  hkpRigidBody* b = box->GetBody();
  EXPECT_GT(b->getPosition()(2), 1.0f);
  // Column 1 of the rotation is the box's up axis in the world. Its y part stays 1 only while the
  // box is upright.
  EXPECT_NEAR(b->getTransform().getRotation().getColumn(1)(1), 1.0f, 1e-4f) << "no tipping";
  EXPECT_EQ(PushFrame(box, V_t{0, 0, 0}), 0);
  const float z = b->getPosition()(2);
  EXPECT_NEAR(box->GetParent()->GetMtx()->m[3][2], z, 1e-5f) << "the pose written to the container";
  EXPECT_EQ(b->getLinearVelocity()(2), 0.0f);
  // Without further pushes the box must keep its place, which shows that no speed was left over
  // from the push.
  Frames(30);
  EXPECT_NEAR(b->getPosition()(2), z, 1e-4f) << "frozen";
  gProbeMessages.clear();
  box->ReleaseBox();
  EXPECT_EQ(box->GetState(), PushBoxFreeFormComponent::ST_RESTING);
  EXPECT_EQ(gProbeMessages, (std::vector<int>{(int)H("let_go")}));
}

TEST_F(PushBoxTest, ShortPushesTooCloseAndTheSoundsSecondFrame) {
  Floor();
  PushBoxFreeFormComponent* box = Crate(V_t{0, 0.5f, 0});
  Grab(box);
  const V_t tenth{0.1f, 0, 0}, more{0, 0, 0.5f};
  EXPECT_EQ(box->ApplyPushForce(&tenth), 0) << "a push of length 0.1 is none";
  EXPECT_EQ(box->ApplyPushForce(&more), 1);
  EXPECT_FALSE(box->GetFlags() & PushBoxFreeFormComponent::F_START_SOUND) << "not on the first frame";
  Frame();
  EXPECT_EQ(box->ApplyPushForce(&more), 1);
  EXPECT_TRUE(box->GetFlags() & PushBoxFreeFormComponent::F_START_SOUND) << "the second consecutive frame";
  Frame();
  EXPECT_FALSE(box->GetFlags() & PushBoxFreeFormComponent::F_START_SOUND) << "asked for once";
  // The short push comes between two full ones and breaks the run, so the next full push counts as
  // a first frame again and does not ask for the sound.
  EXPECT_EQ(box->ApplyPushForce(&tenth), 0);
  EXPECT_EQ(box->ApplyPushForce(&more), 1);
  EXPECT_FALSE(box->GetFlags() & PushBoxFreeFormComponent::F_START_SOUND) << "a pause starts over";

  // Closer than the push distance (0.8) - 0.21, pushing into the box: only
  // the sideways part.
  Frame();
  const float c = box->GetBody()->getPosition()(2);
  // The person is 0.5 from the centre, and the limit is 0.8 - 0.21 = 0.59. Of the push (0.3, 0,
  // 1.0) the z part points into the box and is dropped, which leaves x = 0.3.
  person->mvPos = V_t{0, 0.5f, c - 0.5f};
  const V_t into{0.3f, 0, 1.0f};
  EXPECT_EQ(box->ApplyPushForce(&into), 1);
  EXPECT_TRUE(box->GetFlags() & PushBoxFreeFormComponent::F_TOO_CLOSE);
  EXPECT_NEAR(box->GetPushVelocity()->x, 0.3f, 1e-3f);
  EXPECT_NEAR(box->GetPushVelocity()->z, 0.0f, 1e-3f);
  const V_t away{0, 0, -1.0f};
  box->ApplyPushForce(&away);
  EXPECT_FALSE(box->GetFlags() & PushBoxFreeFormComponent::F_TOO_CLOSE) << "pulling is no push into it";
}

// The crate's material table gives the push sound of the surface it rests on.
TEST_F(PushBoxTest, ThePushSoundIsTheMaterialAttributeOfTheSurfaceBelow) {
  Floor();
  SurfacePropertiesSettings stone{};
  stone.materialId = H("stone");
  AddArchetype("stone", {P("s", (u32)SurfacePropertiesComponent::TYPE, stone)});
  // The table is a 4-byte row count followed by one 16-byte row: material, attribute, a float and
  // the value. All words are big-endian, and the value is the sound name expected below.
  u8* rows = static_cast<u8*>(_Mem_Alloc(4 + 16));
  ASSERT_NE(rows, nullptr);
  WriteBE32(rows, 1);
  WriteBE32(rows + 4, H("stone"));
  WriteBE32(rows + 8, PushBoxFreeFormComponent::PUSH_SOUND_ATTRIBUTE);
  WriteBEF32(rows + 12, 0.0f);
  WriteBE32(rows + 16, H("push_stone"));
  MaterialPropertiesSettings table{};
  table.rows.set(reinterpret_cast<ComponentListHeader*>(rows));
  PhysicalDynamicSettings d{};
  d.onAtStart = 1;
  d.collision = H("crate.ics");
  d.layer = H("layer_dynamic");
  d.mass = 5;
  // The message names are all 0 here, while the 0.5 and 0.3 are the same as for the plain crate,
  // so Grab() and PushFrame() work unchanged.
  PushBoxFreeFormSettings s{1, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0.3f, 0, 0};
  AddArchetype("loudcrate",
               {P("d", PhysicalDynamicComponent::TYPE, d), P("m", (u32)MaterialPropertiesComponent::TYPE, table),
                P("box", (u32)PushBoxFreeFormComponent::TYPE, s)});
  ComponentContainer* plate = Make("plate", kIdentity, 10);
  Slab(plate, 0, 0, 1, 1);
  // The newest tag belongs to the slab just made. The surface component sits in a container of its
  // own and is attached to that body directly.
  HavokPhysics::SetObjectSurfaceComponent(tags.back()->GetRigidBody(), Get<SurfacePropertiesComponent>(Make("stone")));
  ComponentContainer* c = Make("loudcrate", At(0, 0.5f, 0), 2);
  Frames(2);
  PushBoxFreeFormComponent* box = Get<PushBoxFreeFormComponent>(c);
  EXPECT_EQ(box->GetPushSound(), H("push_stone")) << "the surface found by the first cast";
  Grab(box);
  for (int i = 0; i < 3; i++) EXPECT_EQ(PushFrame(box, V_t{0, 0, 0.5f}), 1) << "no sound system: silent, no fault";
  EXPECT_EQ(box->GetPushSound(), H("push_stone"));
  PushFrame(box, V_t{0, 0, 0});
  // The settings only point at the rows, so they are freed after the last push that could look up
  // a sound.
  Mem_Free(rows);
}

TEST_F(PushBoxTest, PlatesGetOneArriveOneLeaveAndTheirLocksBack) {
  Floor();
  ComponentContainer* a = Make("plate", kIdentity, 10);
  ComponentContainer* b = Make("plate", kIdentity, 11);
  // Along z, a covers -1 to 1, and b's two bodies cover 1.0 to 3.4 and 3.4 to 5.6. They meet
  // without a gap, and a box centred near 3.4 spans about 2.9 to 3.9, touching both of b's bodies
  // and no longer a.
  Slab(a, 0, 0, 1, 1);
  Slab(b, 0, 2.2f, 1, 1.2f);
  Slab(b, 0, 4.5f, 1, 1.1f);  // two bodies of one container
  // The counts are taken before the crate exists, so the checks below measure only the locks that
  // the box adds.
  const int lockA = a->GetLockCount(), lockB = b->GetLockCount();
  PushBoxFreeFormComponent* box = Crate(V_t{0, 0.5f, 0});
  Grab(box);
  PushFrame(box, V_t{0, 0, 1.5f});
  EXPECT_EQ(Count(10, "arrive"), 1);
  EXPECT_EQ(a->GetLockCount(), lockA + 1);
  // The limit of 200 frames ends the loop even if the box gets stuck; the assertion after it then
  // reports that.
  for (int i = 0; i < 200 && box->GetBody()->getPosition()(2) < 3.4f; i++) PushFrame(box, V_t{0, 0, 1.5f});
  ASSERT_GT(box->GetBody()->getPosition()(2), 3.4f) << "astride b's two bodies";
  EXPECT_EQ(box->GetSupportingCount(), 1) << "one container, however many bodies";
  PushFrame(box, V_t{0, 0, 0});
  box->ReleaseBox();
  EXPECT_EQ(Count(10, "arrive"), 1);
  EXPECT_EQ(Count(10, "leave"), 1);
  EXPECT_EQ(a->GetLockCount(), lockA);
  EXPECT_EQ(Count(11, "arrive"), 1);
  EXPECT_EQ(Count(11, "leave"), 0);
  EXPECT_EQ(b->GetLockCount(), lockB + 1) << "still resting on it";
  box->GetParent()->SendMsg((int)H("off"), 0);
  EXPECT_EQ(b->GetLockCount(), lockB) << "switching gives it back";
  box->GetParent()->SendMsg((int)H("on"), 0);
  // The lock was given back by the off message, so the box has to be grabbed and pushed again
  // before the reset has a lock to return.
  box->GrabBox();
  PushFrame(box, V_t{0, 0, 0.5f});
  EXPECT_EQ(b->GetLockCount(), lockB + 1);
  box->PersistenceReset();
  EXPECT_EQ(b->GetLockCount(), lockB) << "a reset too";
}

// The manager's final teardown deletes newest first, locked or not: a plate
// made after the box goes before it, and the box must not release it then.
TEST_F(PushBoxTest, TheFinalTeardownLeavesAPlateDeletedBeforeTheBoxAlone) {
  Floor();
  PushBoxFreeFormComponent* box = Crate(V_t{0, 0.5f, 0});
  // Made after the crate, so the teardown reaches this plate first, while the box still refers to
  // it.
  ComponentContainer* plate = Make("plate", kIdentity, 10);
  Slab(plate, 0, 0, 1, 1);
  Grab(box);
  PushFrame(box, V_t{0, 0, 0.5f});
  // The arrive message shows that the box holds the plate at this point. Without that the teardown
  // below would test nothing.
  ASSERT_EQ(Count(10, "arrive"), 1);
  ComponentContainerMgr::Destroy();
}

TEST_F(PushBoxTest, ACastReadsOnlyItsFirstSixteenContacts) {
  Floor();
  // 5 x 5 small slabs under the box, each of its own container.
  std::vector<ComponentContainer*> plates;
  for (int i = 0; i < 25; i++) {
    plates.push_back(Make("plate", kIdentity, 100 + i));
    // The centres run from -0.4 to 0.4 in steps of 0.2, and a half size of 0.09 leaves gaps of
    // 0.02. The grid ends at 0.49, so all 25 slabs lie under the crate's 0.5.
    Slab(plates.back(), -0.4f + 0.2f * (float)(i % 5), -0.4f + 0.2f * (float)(i / 5), 0.09f, 0.09f);
  }
  PushBoxFreeFormComponent* box = Crate(V_t{0, 0.5f, 0});
  // The box's own body and the floor may be among the 16 contacts read.
  const V_t from{0, 1.0f, 0}, to{0, 0.0f, 0};
  const int n = box->DoShapeCast(&from, &to);
  EXPECT_LE(n, PushBoxFreeFormComponent::MAX_HITS);
  // The two contacts allowed for are the box's own body and the floor, which may take places
  // without being plates.
  EXPECT_GE(n, PushBoxFreeFormComponent::MAX_HITS - 2);
  Grab(box);
  PushFrame(box, V_t{0, 0, 0.5f});
  const int held = box->GetSupportingCount();
  EXPECT_LE(held, PushBoxFreeFormComponent::MAX_HITS);
  EXPECT_GE(held, PushBoxFreeFormComponent::MAX_HITS - 2);
  int locked = 0;
  // A count of 2 is the plate's own lock and one from the box. A plate locked twice by the box
  // would have 3 and be missed here, so the sum would fall short of the held number.
  for (ComponentContainer* c : plates) locked += c->GetLockCount() == 2;
  EXPECT_EQ(locked, held) << "each plate read locked once, the other plates not at all";
  box->GetParent()->SendMsg((int)H("off"), 0);
  for (ComponentContainer* c : plates) EXPECT_EQ(c->GetLockCount(), 1);
}

TEST_F(PushBoxTest, ABoxWithoutABodyStaysInitialising) {
  ComponentContainer* c = Make("bodiless", At(0, 0.5f, 0), 3);
  PushBoxFreeFormComponent* box = Get<PushBoxFreeFormComponent>(c);
  Frames(3);
  EXPECT_EQ(box->GetState(), PushBoxFreeFormComponent::ST_INITIALISING);
  // Without a body the grab, the push and the release must all leave the state alone, and the push
  // must report 0.
  Grab(box);
  const V_t push{0, 0, 1};
  EXPECT_EQ(box->ApplyPushForce(&push), 0);
  Frame();
  box->ReleaseBox();
  EXPECT_EQ(box->GetState(), PushBoxFreeFormComponent::ST_INITIALISING);
}

TEST_F(PushBoxTest, TheSavedBlockRestoresThePositionButNotTheRotation) {
  Floor();
  PushBoxFreeFormComponent* box = Crate(V_t{1, 0.5f, 2});
  ASSERT_EQ(box->PersistenceSize(), 20u);
  u8 image[20];
  EXPECT_EQ(box->PersistenceSave(image), image + 20);
  u8 want[20];
  // The block is the on flag, the three floats of the position and one more word, all big-endian:
  // 4 + 12 + 4 = 20 bytes.
  WriteBE32(want, 1);
  // The position is read from the container instead of being taken as (1, 0.5, 2), since the
  // frames run in Crate() may have shifted it slightly.
  const V_t at = *box->GetParent()->GetCompPos();
  WriteBEF32(want + 4, at.x);
  WriteBEF32(want + 8, at.y);
  WriteBEF32(want + 12, at.z);
  WriteBE32(want + 16, 1);
  EXPECT_EQ(memcmp(image, want, 20), 0);

  Mtx_t turned;
  Mtx_EulerY(&turned, 0.5f);
  turned.m[3][0] = 5, turned.m[3][1] = 0.5f, turned.m[3][2] = 5;
  // Both of the container's matrices are moved to (5, 0.5, 5) and turned, so the old x and z can
  // only come back from the saved block.
  box->GetParent()->SetMtx(&turned);
  box->GetParent()->SetCompMtx(&turned);
  EXPECT_EQ(box->PersistenceLoad(image), image + 20);
  const Mtx_t* m = box->GetParent()->GetMtx();
  EXPECT_FLOAT_EQ(m->m[3][0], at.x);
  EXPECT_FLOAT_EQ(m->m[3][2], at.z);
  EXPECT_FLOAT_EQ(m->m[0][0], turned.m[0][0]) << "the rotation stays";
  EXPECT_TRUE(box->GetFlags() & PushBoxFreeFormComponent::F_ON);
  u8 again[20];
  box->PersistenceSave(again);
  EXPECT_EQ(memcmp(again, image, 20), 0);

  // Switched off by message, it is saved and loaded off, and a reset keeps that.
  box->GetParent()->SendMsg((int)H("off"), 0);
  box->PersistenceSave(again);
  EXPECT_EQ(ReadBE32(again), 0u);
  // The box is switched on again first, so that the cleared flag can only come from loading the
  // block.
  box->GetParent()->SendMsg((int)H("on"), 0);
  box->PersistenceLoad(again);
  EXPECT_FALSE(box->GetFlags() & PushBoxFreeFormComponent::F_ON);
  // The archetype starts the box switched on, yet the reset does not go back to that: the loaded
  // off state stays.
  box->PersistenceReset();
  EXPECT_FALSE(box->GetFlags() & PushBoxFreeFormComponent::F_ON);
}

}  // namespace
}  // namespace gptest
