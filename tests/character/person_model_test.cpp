// Persons on a baked character: head and body positions from its collision
// capsules, marker matrices, root and foot bones, segment hits by zone with
// world normals, weapons placed at (scaled) markers and objects on bones.

#include <cmath>
#include <memory>

#include "character/personsim_local.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gfx/decalmgr.h"
#include "host/byteorder.h"
#include "tests/character/person_model_fixture.h"

namespace {

using namespace persontest;

void ExpectNear(const V_t& got, const V_t& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

V_t Place(PersonSim* p, V_t local) {
  V_t out;
  Mtx_MulV(p->GetVisualMtx(), &local, &out);
  return out;
}

TEST_F(PersonModelTest, HeadBodyAndMarkersFollowTheModel) {
  PersonSim* p = Model(Options{.pos = {2, 0, 3}, .angle = 0.5f});
  ASSERT_NE(p, nullptr);
  Step(p);
  V_t head, body;
  p->GetHeadPosition(&head);
  p->GetBodyPosition(&body);
  ExpectNear(head, Place(p, {0, 1.7f, 0}), "the head capsule's centre");
  ExpectNear(body, Place(p, {0, 1.3f, 0}), "the body capsule's centre");
  EXPECT_GT(head.y, 1.5f);

  // Markers in model space, by their ids.
  struct {
    int id;
    V_t at;
  } const markers[] = {{97, {-0.5f, 1.3f, 0}}, {98, {0.5f, 1.3f, 0}}, {35, {0, 1.3f, 0.2f}}};
  for (const auto& m : markers) {
    const Mtx_t* mtx = p->GetMarkerMtx(m.id);
    ASSERT_NE(mtx, nullptr) << m.id;
    ExpectNear(V_t{mtx->m[3][0], mtx->m[3][1], mtx->m[3][2]}, m.at, "marker");
  }
  EXPECT_EQ(p->GetMarkerMtx(129), nullptr) << "no eye marker";
  EXPECT_EQ(p->GetMarkerMtx(PERSON_MARKER_SELF), p->GetVisualMtx());

  // The root (0x1F) and foot bones by type; the root matrix on the pelvis.
  EXPECT_EQ(p->mnRootBone, kPmPelvis);
  EXPECT_EQ(p->mnLeftFootBone, kPmLeftFoot);
  EXPECT_EQ(p->mnRightFootBone, kPmRightFoot);
  ExpectNear(V_t{p->mRootMtx.m[3][0], p->mRootMtx.m[3][1], p->mRootMtx.m[3][2]}, Place(p, {0, 0.9f, 0}), "root");
}

TEST_F(PersonModelTest, ObjectsAttachedToABoneFollowItsCurrentMatrix) {
  PersonSim* p = Model(Options{.pos = {1, 0, -2}, .angle = -0.4f});
  ASSERT_NE(p, nullptr);
  p->SetFlag(HI_RAIL);
  ComponentContainer* hat = Make("quietfx");
  ASSERT_NE(hat, nullptr);
  hat->SetFlags(CCF_DELETEWHENUNLOCKED);
  p->maAttached[p->mnAttached++] = PersonSim::Attached{hat, 1, 0, kPmHead};
  Step(p);
  ExpectNear(*hat->GetPos(), Place(p, {0, 1.7f, 0}), "on the head bone");
  // The bone moves (as an animation would move it): the object follows.
  p->GetCharacter()->GetPart(0).boneMtx[kPmHead].m[3][0] = 0.3f;
  Step(p);
  ExpectNear(*hat->GetPos(), Place(p, {0.3f, 1.7f, 0}), "the bone's current matrix");
}

TEST_F(PersonModelTest, SegmentsHitCapsulesByZoneWithNormalsFacingThem) {
  PersonSim* p = Model(Options{.pos = {-4, 0, 1}, .angle = 1.2f});
  ASSERT_NE(p, nullptr);
  Step(p);
  struct {
    const char* what;
    float y;
    int zone;
    float t;
  } const rays[] = {{"through the head", 1.7f, PERSON_ZONE_HEAD, (2 - 0.15f) / 4},
                    {"through the body", 1.3f, PERSON_ZONE_BODY, (2 - 0.3f) / 4}};
  for (const auto& r : rays) {
    V_t from = Place(p, {-2, r.y, 0}), to = Place(p, {2, r.y, 0}), n, d;
    float t = 0;
    int zone = 0;
    ASSERT_EQ(p->IntersectSegmentCapsules(&from, &to, &t, &zone, &n), 1) << r.what;
    EXPECT_EQ(zone, r.zone) << r.what;
    EXPECT_NEAR(t, r.t, 1e-4f) << r.what;
    V_SubV(&d, &to, &from);
    V_Norm(&d);
    EXPECT_NEAR(V_Length(&n), 1.0f, 1e-4f) << r.what;
    EXPECT_NEAR(V_Dot(&n, &d), -1.0f, 1e-4f) << r.what << ": the normal faces the ray";
  }
  V_t over = Place(p, {-2, 2.2f, 0}), past = Place(p, {2, 2.2f, 0});
  EXPECT_EQ(p->IntersectSegmentCapsules(&over, &past, nullptr, nullptr, nullptr), 0);
}

TEST_F(PersonModelTest, WeaponsFollowScaledMarkers) {
  PersonSim* p = Model();
  ASSERT_NE(p, nullptr);
  p->SetFlag(HI_RAIL);  // held still (no ground pull), so the frame's matrices stay put
  ComponentContainer* w = Make("quietfx");
  ASSERT_NE(w, nullptr);
  w->SetFlags(CCF_DELETEWHENUNLOCKED);
  p->SetWeapon(WEAPON_LEFTHAND, w, 0);
  Step(p);
  ExpectNear(*w->GetPos(), Place(p, {-0.5f, 1.3f, 0}), "the left hand marker");
  EXPECT_EQ(p->mpLeftHandMarker, p->GetMarkerMtx(97));
  EXPECT_EQ(p->mpRightHandMarker, p->GetMarkerMtx(98));
  p->mfScale = 2.0f;
  Step(p);
  ExpectNear(*w->GetPos(), Place(p, {-1.0f, 2.6f, 0}), "the marker's offset doubled at scale 2");
  // The person container sits at the middle of the capsule.
  EXPECT_NEAR(p->mpContainer->GetPos()->y, p->GetVisualMtx()->m[3][1] + 0.4f, 1e-5f);
}

// The ground material's footprint and footstep effect for a foot note: the
// print at the foot moved 0.05 forward and projected onto the ground plane
// (lifted 0.015 by the decal manager), the effect there too, made and
// released.
alignas(4) u8 gPrintRows[4 + 2 * 16];
TEST_F(PersonModelTest, FootNotesLeavePrintsAndEffectsUnderTheFoot) {
  WriteBE32(gPrintRows, 2);
  const u32 types[2] = {0x03C7C271, 0x8D5D1009}, values[2] = {H("print"), H("stepfx")};
  for (int i = 0; i < 2; i++) {
    u8* r = gPrintRows + 4 + 16 * i;
    WriteBE32(r, H("stone"));
    WriteBE32(r + 4, types[i]);
    WriteBEF32(r + 8, 0.0f);
    WriteBE32(r + 12, values[i]);
  }
  MaterialPropertiesSettings rows{};
  rows.rows.set(reinterpret_cast<ComponentListHeader*>(gPrintRows));
  auto materials = std::make_unique<MaterialPropertiesComponent>(0, nullptr, &rows);  // in engine memory
  AddArchetype("stepfx", {P("probe", EffectProbe::TYPE, kNoSettings)}, false);
  ASSERT_NE(DecalMgr::Create(), nullptr);
  struct DropDecals {
    ~DropDecals() { DecalMgr::Destroy(); }
  } dropDecals;

  PersonSim* p = Model(Options{.pos = {3, 0, 4}});
  ASSERT_NE(p, nullptr);
  Step(p);
  ASSERT_GE(p->mnLeftFootBone, 0);
  const Mtx_t* foot = p->GetCharacter()->GetBoneMtx(p->mnLeftFootBone);
  ASSERT_NE(foot, nullptr);
  ExpectNear(V_t{foot->m[3][0], foot->m[3][1], foot->m[3][2]}, {-0.2f, 0.1f, 0}, "the left foot in model space");
  p->mpMaterialProperties = materials.get();
  p->mpGroundSurface.Set(SurfacePropertiesComponent::FromComponentContainer(nullptr));  // "stone"
  p->mMtx = At(3, 0, 4);  // right +x, forward +z
  p->mfGroundY = -0.5f;
  p->mvGroundNormal = V_t{0, 1, 0};

  PersonSim_Footsteps(p, 0x80000000u);
  const DecalGroup& g = DecalMgr::mpMgr->mGroups[0];
  ASSERT_EQ(g.texture, H("print"));
  EXPECT_EQ(g.count, 1u) << "one print";
  const DecalSource& d = g.sources[0];
  const V_t centre{d.corner.x + 0.5f * (d.edge1.x + d.edge2.x), d.corner.y + 0.5f * (d.edge1.y + d.edge2.y),
                   d.corner.z + 0.5f * (d.edge1.z + d.edge2.z)};
  // The left foot (-0.2, 0.1, 0) in the person's frame is (2.8, 0.1, 4).
  ExpectNear(centre, {2.8f, -0.5f + 0.015f, 4.05f}, "the print");
  EXPECT_NEAR(V_Length(&d.edge1), 0.35f, 1e-5f);
  ASSERT_EQ(gEffectsMade.size(), 1u);
  ExpectNear(gEffectsMade[0].at, {2.8f, -0.5f, 4.05f}, "the effect");
  EXPECT_FALSE(ComponentContainerMgr::HostIsListed(gEffectsMade[0].container)) << "released, and dead";

  // The right foot's note uses the right foot; no note, nothing.
  PersonSim_Footsteps(p, 0x40000000u);
  ASSERT_EQ(gEffectsMade.size(), 2u);
  ExpectNear(gEffectsMade[1].at, {3.2f, -0.5f, 4.05f}, "the right foot's effect");
  PersonSim_Footsteps(p, 0);
  EXPECT_EQ(gEffectsMade.size(), 2u);

  p->mpMaterialProperties = nullptr;
}

}  // namespace
