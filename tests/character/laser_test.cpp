// Lasers over a scripted ray world (discs standing for persons and bodies):
// the beam passes its owner without harm, absorbing persons let it through
// (in a bounded number of inner passes), reflecting persons and materials
// make child lasers up to five beams, the hit message goes once per newly
// reached person, bodies' attack listeners are told, decals keep their
// spacing, and a laser without mesh or glow hits nothing.

#include <algorithm>
#include <cmath>
#include <vector>

#include "character/lasercomponent.h"
#include "character/personsimmgr.h"
#include "components/physicalcomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixfrustum.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "gameplay/attacklistenercomponent.h"
#include "gfx/decalmgr.h"
#include "gfx/framebuffer.h"
#include "gfx/gl.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "host/gx.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

// A disc of the ray world: two-sided for persons (a segment starting inside
// a capsule meets it at 0), one-sided for bodies.
struct Disc {
  V_t p, n;
  float r;
  PersonSim* person;
  hkpRigidBody* body;
};
Disc gDiscs[16];
int gNumDiscs;
int gRayCasts;
unsigned gFilter;
int gIncludePlayers;

int RayCast(const V_t* from, const V_t* to, unsigned filter, PersonRayCastHitObject* hits, int capacity,
            int includePlayers) {
  gRayCasts++;
  gFilter = filter;
  gIncludePlayers = includePlayers;
  std::vector<PersonRayCastHitObject> found;
  V_t d;
  V_SubV(&d, to, from);
  for (int i = 0; i < gNumDiscs; i++) {
    const Disc& c = gDiscs[i];
    const float denom = V_Dot(&d, &c.n);
    if (denom == 0 || (!c.person && denom > 0)) continue;
    V_t rel;
    V_SubV(&rel, &c.p, from);
    float t = V_Dot(&rel, &c.n) / denom;
    if (t < -1e-4f || t > 1) continue;
    t = std::max(t, 0.0f);
    V_t at, off;
    V_AddVK(&at, from, &d, t);
    V_SubV(&off, &at, &c.p);
    if (V_Length(&off) > c.r) continue;
    found.push_back({c.body, c.person, t, c.n, -1});
  }
  std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.fraction < b.fraction; });
  const int n = std::min((int)found.size(), capacity);
  std::copy(found.begin(), found.begin() + n, hits);
  return n;
}

// Each person's answer, and the hits taken in order.
struct Taken {
  PersonSim* person;
  float amount;
  int type;
};
PersonSim* gAnswering[16];
int gAnswers[16];
int gNumAnswering;
Taken gTaken[64];
int gNumTaken;

int HitPerson(PersonSim* person, const V_t*, float amount, AttackAttributesTable*, int type) {
  if (gNumTaken < 64) gTaken[gNumTaken++] = {person, amount, type};
  for (int i = 0; i < gNumAnswering; i++)
    if (gAnswering[i] == person) return gAnswers[i];
  return PersonSim::AR_TAKEN;
}

// A physical component over a body the test made: the body names it.
class WallPart : public PhysicalBaseComponent {
 public:
  static constexpr int TYPE = 0x50B0E0F2;
  using PhysicalBaseComponent::PhysicalBaseComponent;
  int GetType() override { return TYPE; }
  hkpRigidBody* GetRigidBody() const override { return mpBody; }
  hkpRigidBody* mpBody = nullptr;
};
SimpleFactory<WallPart> gWallPartFactory;

// A material table whose reflect row answers 1 (static: settings keep
// 32-bit addresses).
alignas(4) u8 gMirrorRows[4 + 16];
ComponentListHeader* MirrorRows() {
  WriteBE32(gMirrorRows, 1);
  WriteBE32(gMirrorRows + 4, LaserComponent::REFLECT_MATERIAL);
  WriteBE32(gMirrorRows + 8, LaserComponent::REFLECT_TYPE);
  WriteBEF32(gMirrorRows + 12, 0.0f);
  WriteBE32(gMirrorRows + 16, 1);
  return reinterpret_cast<ComponentListHeader*>(gMirrorRows);
}

constexpr float kDt = 1.0f / 60.0f;
const float kR2 = std::sqrt(0.5f);

class LaserTest : public PersonTest {
 protected:
  void SetUp() override {
    LaserComponentFactoryForceLink();
    AttackListenerComponentFactoryForceLink();
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    gNumDiscs = gRayCasts = gNumAnswering = gNumTaken = 0;
    LaserComponent::mpfRayCast = RayCast;
    LaserComponent::mpfHitPerson = HitPerson;
    ASSERT_NE(DecalMgr::Create(), nullptr);
  }
  void TearDown() override {
    LaserComponent::mpfRayCast = PersonSimMgr::DoRayCastList;
    LaserComponent::mpfHitPerson = mDefaultHit;
    for (ComponentContainer* c : mMade) c->Release();
    std::vector<ComponentContainer*>().swap(mMade);  // it grew in the checked heap
    DecalMgr::Destroy();
    PersonTest::TearDown();
  }

  static LaserSettings Beam() {
    LaserSettings s{};
    s.onMsg = H("on");
    s.offMsg = H("off");
    s.glow = 1;
    s.range = 10;
    s.damage = 6;
    s.decal = H("scorch");
    s.decalSize = 0.5f;
    s.decalSpacing = 1;
    s.hitMsg = H("burn");
    s.attackType = ATTACK_LASER;
    return s;
  }
  // A laser at (0, 1, 0) along +z, switched on.
  LaserComponent* Laser(const LaserSettings& s = Beam()) {
    AddArchetype("laser", {P("l", (u32)LaserComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
    ComponentContainer* c = Make("laser", At(0, 1, 0));
    if (!c) return nullptr;
    mMade.push_back(c);
    c->SendMsg((int)H("on"), 0);
    return static_cast<LaserComponent*>(c->GetComponentByType(LaserComponent::TYPE));
  }
  PersonSim* Person(int answer = PersonSim::AR_TAKEN) {
    PersonSim* p = NewPerson();
    if (p && answer != PersonSim::AR_TAKEN) {
      gAnswering[gNumAnswering] = p;
      gAnswers[gNumAnswering++] = answer;
    }
    return p;
  }
  static void Add(V_t p, V_t n, PersonSim* person, hkpRigidBody* body = nullptr, float r = 0.5f) {
    V_NormNew(&n);
    gDiscs[gNumDiscs++] = {p, n, r, person, body};
  }
  // A person facing the beam at (0, 1, z).
  static void Stand(PersonSim* p, float z) { Add({0, 1, z}, {0, 0, -1}, p); }
  static int Count(int msg) { return (int)std::count(gProbeMessages.begin(), gProbeMessages.end(), msg); }
  static int Chain(LaserComponent* l) {
    int n = 0;
    for (; l; l = l->GetChild()) n++;
    return n;
  }
  static u32 Decals() {
    u32 n = 0;
    for (const DecalGroup& g : DecalMgr::mpMgr->mGroups)
      if (g.texture == H("scorch")) n += g.count;
    return n;
  }
  // A wall facing the beam at z, with a physical component and the parts given.
  hkpRigidBody* Wall(float z, std::initializer_list<Part> parts) {
    hkpShape* s = new hkpSphereShape(0.1f);
    hkpRigidBody* body = AddBody(s, V_t{0, 1, 50}, hkpMotion::MOTION_FIXED);
    s->removeReference();
    std::vector<Part> all{P("w", WallPart::TYPE, kNoSettings), P("probe", ProbeComponent::TYPE, kNoSettings)};
    all.insert(all.end(), parts.begin(), parts.end());
    AddArchetypeParts("wall", all);
    ComponentContainer* c = Make("wall", At(0, 1, z));
    if (!c) return nullptr;
    mMade.push_back(c);
    auto* w = static_cast<WallPart*>(c->GetComponentByType(WallPart::TYPE));
    w->mpBody = body;
    Physical_TagBody(body, w, c);
    Add({0, 1, z}, {0, 0, -1}, nullptr, body, 3.0f);
    return body;
  }
  static void AddArchetypeParts(const char* name, const std::vector<Part>& parts) {
    switch (parts.size()) {
      case 2: AddArchetype(name, {parts[0], parts[1]}, false); break;
      case 3: AddArchetype(name, {parts[0], parts[1], parts[2]}, false); break;
      default: AddArchetype(name, {parts[0], parts[1], parts[2], parts[3]}, false); break;
    }
  }

  LaserComponent::HitPersonFn mDefaultHit = LaserComponent::mpfHitPerson;
  std::vector<ComponentContainer*> mMade;
};

TEST_F(LaserTest, TheBeamPassesItsOwnerUnharmedAndEachNewPersonGetsOneHitMessage) {
  LaserComponent* l = Laser();
  ASSERT_NE(l, nullptr);
  PersonSim* owner = Person();
  PersonSim* other = Person();
  // The owner nearest, in front of the beam and around its start: each
  // cast meets it first, and the beam goes on to the other person.
  for (float z : {2.0f, 0.0f}) {
    gNumDiscs = gNumTaken = 0;
    Stand(owner, z);
    Stand(other, 5);
    l->SetPersonOwner(owner);
    Frame();
    EXPECT_EQ(gFilter, LaserComponent::RAY_FILTER);
    EXPECT_EQ(gIncludePlayers, 1);
    EXPECT_EQ(l->GetFlags(), LaserComponent::FLAG_ON | LaserComponent::FLAG_HIT | LaserComponent::FLAG_HIT_PERSON)
        << "owner at " << z;
    EXPECT_FLOAT_EQ(l->GetLength(), 5.0f) << "cut at the other person; owner at " << z;
    EXPECT_EQ(l->GetLastHitPerson(), other) << z;
    ASSERT_EQ(gNumTaken, 1) << "no damage to the owner at " << z;
    EXPECT_EQ(gTaken[0].person, other) << z;
  }
  EXPECT_EQ(Count((int)H("burn")), 1) << "the other person reached once";

  // Only the owner in the way: the full range, nothing hit.
  gNumDiscs = gNumTaken = 0;
  Stand(owner, 2);
  Frame();
  EXPECT_EQ(l->GetFlags(), LaserComponent::FLAG_ON);
  EXPECT_FLOAT_EQ(l->GetLength(), 10.0f);
  EXPECT_EQ(gNumTaken, 0);

  gNumDiscs = 0;
  const int burns = Count((int)H("burn"));
  Stand(owner, 2);
  Stand(other, 5);
  l->SetPersonOwner(nullptr);
  Frames(3);
  EXPECT_EQ(l->GetFlags(), LaserComponent::FLAG_ON | LaserComponent::FLAG_HIT | LaserComponent::FLAG_HIT_PERSON);
  EXPECT_EQ(l->GetLastHitPerson(), owner);
  ASSERT_EQ(gNumTaken, 3);
  EXPECT_EQ(gTaken[0].person, owner);
  EXPECT_FLOAT_EQ(gTaken[0].amount, 6.0f * kDt) << "damage per second";
  EXPECT_EQ(gTaken[0].type, (int)ATTACK_LASER);
  EXPECT_EQ(Count((int)H("burn")), burns + 1) << "once for a newly reached person";
  gNumDiscs = 0;
  Frame();
  EXPECT_EQ(l->GetFlags(), LaserComponent::FLAG_ON);
  EXPECT_FLOAT_EQ(l->GetLength(), 10.0f) << "full range";
  EXPECT_EQ(l->GetLastHitPerson(), nullptr);
  Stand(owner, 2);
  Frame();
  EXPECT_EQ(Count((int)H("burn")), burns + 2) << "reached anew after a break";

  // Off, and persistence of the switch.
  l->GetParent()->SendMsg((int)H("off"), 0);
  const int casts = gRayCasts;
  Frame();
  EXPECT_EQ(l->GetFlags(), 0u);
  u8 word[4];
  l->PersistenceSave(word);
  EXPECT_EQ(ReadBE32(word), 0u);
  WriteBE32(word, 7);
  l->PersistenceLoad(word);
  EXPECT_EQ(l->GetFlags(), LaserComponent::FLAG_ON);
  EXPECT_EQ(gRayCasts, casts) << "no cast while off";
}

// The in-play count: a frame whose beam burns a person is the laser's
// work; a frame that meets nothing, or only its owner, is not.
TEST_F(LaserTest, ABurnCountsAsTheLasersWorkAndAnEmptyBeamDoesNot) {
  LaserComponent* l = Laser();
  ASSERT_NE(l, nullptr);
  PersonSim* owner = Person();
  PersonSim* other = Person();
  l->SetPersonOwner(owner);
  const auto acts = [] { return InPlay_Acts(INPLAY_COMPONENT, (u32)LaserComponent::TYPE); };
  const struct {
    const char* what;
    PersonSim* standing;
    u32 acts;
  } rows[] = {{"nothing in the way", nullptr, 0}, {"only its owner", owner, 0}, {"a person", other, 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    gNumDiscs = 0;
    if (r.standing) Stand(r.standing, 3);
    const u32 before = acts();
    l->Update(kDt);
    EXPECT_EQ(acts() - before, r.acts);
  }
}

TEST_F(LaserTest, AbsorbingPersonsLetTheBeamThroughInABoundedNumberOfPasses) {
  LaserComponent* l = Laser();
  ASSERT_NE(l, nullptr);
  PersonSim* absorber = Person(PersonSim::AR_ABSORBED);
  PersonSim* behind = Person();
  Stand(absorber, 2);
  Stand(behind, 5);
  Frame();
  ASSERT_EQ(gNumTaken, 2);
  EXPECT_EQ(gTaken[0].person, absorber);
  EXPECT_EQ(gTaken[1].person, behind) << "hit in the same pass";
  EXPECT_FLOAT_EQ(l->GetLength(), 5.0f);
  EXPECT_EQ(l->GetLastHitPerson(), behind);
  EXPECT_TRUE(l->GetFlags() & LaserComponent::FLAG_HIT_PERSON);

  // Two absorbers in one place, and a beam starting inside one: each inner
  // pass ends on the other, until the passes run out.
  for (float z : {2.0f, 0.0f}) {
    gNumDiscs = gNumTaken = 0;
    PersonSim* second = Person(PersonSim::AR_ABSORBED);
    Stand(absorber, z);
    Stand(second, z);
    Frame();
    EXPECT_EQ(gNumTaken, LaserComponent::MAX_INNER_PASSES) << z;
    EXPECT_GE(l->GetLength(), 0.0f);
    EXPECT_LE(l->GetLength(), 10.0f);
    EXPECT_NEAR(l->GetLength(), z, 1e-5f);
  }
}

TEST_F(LaserTest, MirrorsMakeChildLasersUpToFiveBeams) {
  LaserComponent* l = Laser();
  ASSERT_NE(l, nullptr);
  // Mirrors turning the beam +z, +x, +z, +x, +z ... in a staircase.
  const V_t toX{1, 0, -1}, toZ{-1, 0, 1};
  const V_t at[5] = {{0, 1, 2}, {2, 1, 2}, {2, 1, 4}, {4, 1, 4}, {4, 1, 6}};
  PersonSim* mirrors[5];
  for (int i = 0; i < 5; i++) {
    mirrors[i] = Person(PersonSim::AR_REFLECTED);
    Add(at[i], i % 2 ? toZ : toX, mirrors[i]);
  }
  Frame();
  EXPECT_EQ(Chain(l), 5) << "four reflections; the fifth mirror ends the chain";
  ASSERT_EQ(gNumTaken, 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(gTaken[i].person, mirrors[i]) << "each child passes its own mirror";
  LaserComponent* child = l->GetChild();
  EXPECT_EQ(child->GetDepth(), 1);
  const Mtx_t* m = child->GetMatrix();
  EXPECT_NEAR(m->m[2][0], 1.0f, 1e-5f) << "the mirrored direction";
  EXPECT_NEAR(m->m[2][2], 0.0f, 1e-5f);
  EXPECT_NEAR(m->m[3][2], 2.0f, 1e-5f) << "from the hit point";
  EXPECT_NEAR(m->m[1][1], 1.0f, 1e-5f) << "an upright basis";
  EXPECT_FLOAT_EQ(child->GetLength(), 2.0f) << "a child takes the full range again";

  gNumDiscs = 2;  // the third mirror gone: three beams
  Frame();
  EXPECT_EQ(Chain(l), 3);
  gNumDiscs = 0;
  Frame();
  EXPECT_EQ(Chain(l), 1) << "a frame without reflection ends the chain";
}

// A beam mesh no data set holds is named once, with the archetype's
// setting; the child a reflection makes repeats the look-up unsaid.
TEST_F(LaserTest, ABeamMeshNoDataSetHoldsIsNamedOnceNotByItsChildren) {
  LaserSettings s = Beam();
  s.mesh = H("beam_gone");
  PersonSim* mirror = Person(PersonSim::AR_REFLECTED);
  ASSERT_NE(mirror, nullptr);
  Add({0, 1, 2}, {1, 0, -1}, mirror);
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  LaserComponent* l = Laser(s);
  if (l) Frame();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(Chain(l), 2) << "reflected once";
  size_t lines = 0;
  for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
  EXPECT_EQ(1u, lines) << log;
  char line[192], archetype[16], mesh[16];
  snprintf(line, sizeof line, "the setting 'laser_mesh' of the archetype '%s' names the mesh '%s', which is not on",
           HostNames_Written(H("laser"), archetype, sizeof archetype),
           HostNames_Written(H("beam_gone"), mesh, sizeof mesh));
  EXPECT_NE(std::string::npos, log.find(line)) << log;
}

TEST_F(LaserTest, BodiesTellTheirListenersAndReflectingMaterialsMirror) {
  AttackListenerSettings listen{};
  listen.isActive = 1;
  listen.hitMsg = H("scorched");
  listen.attackTypes = 0xFFFFFFFF;
  MaterialPropertiesSettings mirror{};
  mirror.rows.set(MirrorRows());
  LaserComponent* l = Laser();
  ASSERT_NE(l, nullptr);
  hkpRigidBody* wall = Wall(
      4, {P("a", (u32)AttackListenerComponent::TYPE, listen), P("m", (u32)MaterialPropertiesComponent::TYPE, mirror)});
  ASSERT_NE(wall, nullptr);
  gDiscs[0].n = V_t{kR2, 0, -kR2};  // turns the beam to +x
  Frame();
  EXPECT_EQ(Count((int)H("scorched")), 1) << "the listener accepted the hit";
  ASSERT_EQ(Chain(l), 2);
  EXPECT_NEAR(l->GetChild()->GetMatrix()->m[2][0], 1.0f, 1e-5f);
  EXPECT_EQ(l->GetChild()->GetFlags(), LaserComponent::FLAG_ON) << "the child meets nothing";
  EXPECT_EQ(Decals(), 1u);
}

TEST_F(LaserTest, DecalsKeepTheirSpacingAndComeAtOnceAfterABreak) {
  LaserComponent* l = Laser();
  ASSERT_NE(l, nullptr);
  ASSERT_NE(Wall(5, {}), nullptr);
  Frame();
  EXPECT_EQ(Decals(), 1u);
  EXPECT_TRUE(l->GetFlags() & LaserComponent::FLAG_HIT);
  // The beam sweeps 0.4 a frame: a decal once it moved more than 1.
  const u32 want[] = {1, 1, 2, 2, 2, 3};
  for (int i = 0; i < 6; i++) {
    const V_t p{0.4f * (float)(i + 1), 1, 0};
    l->GetParent()->SetPos(&p);
    Frame();
    EXPECT_EQ(Decals(), want[i]) << i;
  }
  gNumDiscs = 0;
  Frame();
  EXPECT_EQ(Decals(), 3u);
  Add({0, 1, 5}, {0, 0, -1}, nullptr, gDiscs[0].body, 3.0f);
  Frame();
  EXPECT_EQ(Decals(), 4u) << "at once after a break";
  // A person hit leaves no decal.
  PersonSim* p = Person();
  Stand(p, 3);
  Frames(2);
  EXPECT_EQ(Decals(), 4u);
}

TEST_F(LaserTest, WithoutMeshOrGlowNothingIsHitAndTheGlowStaysInItsBounds) {
  LaserSettings s = Beam();
  s.glow = 0;
  LaserComponent* l = Laser(s);
  ASSERT_NE(l, nullptr);
  Stand(Person(), 2);
  Frame();
  EXPECT_EQ(gRayCasts, 0);
  EXPECT_EQ(l->GetFlags(), LaserComponent::FLAG_ON);
  EXPECT_FLOAT_EQ(l->GetLength(), 10.0f);
  EXPECT_EQ(gNumTaken, 0);

  // Half-size from 0.5 at length 0 to 2 at length 6, held there; a reach
  // length of 0 gives the greatest size at once.
  gNumDiscs = 0;
  struct Case {
    float reach, length, want;
  };
  for (Case c : {Case{6, 0, 0.5f}, Case{6, 3, 1.25f}, Case{6, 10, 2.0f}, Case{0, 1, 2.0f}, Case{-1, 1, 2.0f}}) {
    LaserSettings g = Beam();
    g.glowMin = 0.5f;
    g.glowMax = 2.0f;
    g.glowLength = c.reach;
    g.range = c.length;
    LaserComponent* k = Laser(g);
    Frame();
    EXPECT_FLOAT_EQ(k->GlowHalfSize(), c.want) << c.reach << " " << c.length;
  }
}

TEST_F(LaserTest, ImpactParticlesRunAtTheHitPointFacingTheSurface) {
  AddArchetype("sparks", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
  LaserSettings s = Beam();
  s.particles = H("sparks");
  LaserComponent* l = Laser(s);
  ASSERT_NE(l, nullptr);
  ComponentContainer* fx = l->GetParticleContainer();
  ASSERT_NE(fx, nullptr);
  EXPECT_TRUE(fx->GetFlags() & CCF_DELETEWHENUNLOCKED);
  EXPECT_EQ(Count((int)0xB95616B6), 1) << "stopped when made";
  ASSERT_NE(Wall(5, {}), nullptr);
  // A wall tilted about y, then one facing straight back along the beam
  // (the fallback basis).
  for (V_t n : {V_t{kR2, 0, -kR2}, V_t{0, 0, -1}}) {
    gDiscs[0].n = n;
    gProbeMessages.clear();
    Frame();
    EXPECT_EQ(Count(MSG_START), 1);
    const Mtx_t* m = fx->GetMtx();
    EXPECT_NEAR(m->m[3][2], 5.0f, 1e-5f) << "at the hit point";
    EXPECT_NEAR(m->m[3][1], 1.0f, 1e-5f);
    EXPECT_EQ(m->m[3][3], 1.0f);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(m->m[2][k], (&n.x)[k], 1e-5f) << "row 2 the normal";
    for (int r = 0; r < 2; r++) {
      const V_t row{m->m[r][0], m->m[r][1], m->m[r][2]};
      EXPECT_NEAR(V_Length(&row), 1.0f, 1e-5f) << r;
      EXPECT_NEAR(V_Dot(&row, &n), 0.0f, 1e-5f) << r;
    }
    EXPECT_TRUE(fx->GetFlags() & CCF_MOVABLE);
  }
  gNumDiscs = 0;
  gProbeMessages.clear();
  Frame();
  EXPECT_EQ(Count((int)0xB95616B6), 1) << "stopped without a hit";
  EXPECT_EQ(Count(MSG_START), 0);
}

TEST_F(LaserTest, AChainWithImpactParticlesOutlivesTheManagersTeardown) {
  AddArchetype("sparks", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
  LaserSettings s = Beam();
  s.particles = H("sparks");
  AddArchetype("laser", {P("l", (u32)LaserComponent::TYPE, s)}, false);
  ComponentContainer* c = Make("laser", At(0, 1, 0));  // left to the manager's teardown
  ASSERT_NE(c, nullptr);
  c->SendMsg((int)H("on"), 0);
  Add({0, 1, 2}, {1, 0, -1}, Person(PersonSim::AR_REFLECTED));
  Frame();
  auto* l = static_cast<LaserComponent*>(c->GetComponentByType(LaserComponent::TYPE));
  ASSERT_EQ(Chain(l), 2);
  EXPECT_NE(l->GetChild()->GetParticleContainer(), nullptr) << "the child's own, made after the laser";
}

// The beam's draw: culled against the screen frustum into bin 9, and the
// glow drawn additively without fog, the state restored after.
class LaserRenderTest : public LaserTest {
 protected:
  void SetUp() override {
    LaserTest::SetUp();
    if (HasFatalFailure()) return;
    // The GL layer and the render manager live on a heap of their own.
    static Heap* heap = Heap_NewInMem2(16u << 20, "Laser Render Test", 7);
    ASSERT_NE(heap, nullptr);
    mRenderHeap = heap;
    HeapScope in(mRenderHeap);
    ASSERT_TRUE(wiiglInit());
    ASSERT_NE(RenderMgr_New(), nullptr);
    Look(0);
  }
  void TearDown() override {
    {
      HeapScope in(mRenderHeap);
      RenderMgr_HostDestroy();
      GXHostSetRecording(false);
      GXHostClearRecords();
      wiiglHostShutdown();
    }
    LaserTest::TearDown();
  }
  Heap* mRenderHeap = nullptr;
  // A camera at (x, 1, -5) looking along +z.
  static void Look(float x) {
    Mtx_t cam = kIdentity;
    cam.m[0][0] = -1;
    cam.m[2][2] = -1;
    cam.m[3][0] = x;
    cam.m[3][1] = 1;
    cam.m[3][2] = -5;
    Frustum_Init(&Meadow_ScreenFrustum, &cam, 100, 50, 50);
  }
  static u32 Bin9() { return RenderMgr_pSingleton->bins[LaserComponent::RENDER_BIN]->count; }
};

TEST_F(LaserRenderTest, TheBeamIsQueuedInBinNineOnlyWhenSeen) {
  LaserComponent* l = Laser();
  ASSERT_NE(l, nullptr);
  Frame();
  const u32 before = Bin9();
  const int seen = l->Render(1);
  EXPECT_TRUE(seen == 1 || seen == 2) << seen;
  EXPECT_EQ(Bin9(), before + 1);
  Look(500);
  EXPECT_EQ(l->Render(1), 0);
  EXPECT_EQ(Bin9(), before + 1) << "out of sight";
  Look(0);
  l->GetParent()->SendMsg((int)H("off"), 0);
  EXPECT_EQ(l->Render(1), 0);
  EXPECT_EQ(Bin9(), before + 1) << "off";
}

TEST_F(LaserRenderTest, TheGlowDrawsWithoutFogAndTheStateComesBack) {
  LaserComponent* l = Laser();
  ASSERT_NE(l, nullptr);
  ASSERT_NE(Wall(5, {}), nullptr);
  Frame();
  ASSERT_TRUE(l->GetFlags() & LaserComponent::FLAG_HIT);
  glEnable(GL_FOG);
  GXHostClearRecords();
  GXHostSetRecording(true);
  LaserComponent::RenderCallBack(l);
  GXHostSetRecording(false);
  const GXHostRecordList& r = GXHostRecords();
  ASSERT_EQ(r.size(), 1u) << GXHostRecordsText();
  EXPECT_EQ(r[0].prim, 0x98);
  EXPECT_EQ(r[0].nverts, 4u);
  EXPECT_EQ(r[0].fogType, (u8)GX_FOG_NONE) << "fog off during the draw";
  EXPECT_EQ(r[0].blendSrc, 1);
  EXPECT_EQ(r[0].blendDst, 1);
  EXPECT_EQ(r[0].zUpdate, 0);
  EXPECT_EQ(glIsEnabled(GL_FOG), 1);
  EXPECT_EQ(glIsEnabled(GL_BLEND), 0);
  EXPECT_EQ(glsSrcBlendFunc, 4u);
  EXPECT_EQ(glsDstBlendFunc, 5u);
  EXPECT_EQ(glsDepthMask, 1);
}

}  // namespace
