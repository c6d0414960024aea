// Person tests on a baked character: the streamed-person fixture plus a
// skeleton data set written with the project's baker, loaded through the
// file database, and "character" and "charactercollision" descriptors for
// it (levels 0-2 share the skeleton; the model has no meshes). Persons made
// with Model() get that character. "pm_dressed" is the same model with two
// skins and its limbs record's selection sets ("pm_limbs_lod0" and
// "pm_armour"; no limb in it).
//
// The skeleton (model space, every bone unrotated): root (type 30) at the
// origin, pelvis (0x1F) at 0.9, the left and right feet (0x4D, 0x5F) at
// (-+0.2, 0.1, 0), the spine at 1.3 with the hand markers 97 (-0.5, 1.3, 0)
// and 98 (0.5, 1.3, 0) and the body-effect marker 35 on it, the neck at 1.6
// and the head at 1.7. Capsules along z: the body on the spine (centre 1.3,
// radius 0.3) and the head on the head (centre 1.7, radius 0.15).
#pragma once

#include <cstring>

#include "core/dataset.h"
#include "core/db.h"
#include "core/db_fix.h"
#include "core/job.h"
#include "gfx/animtable.h"
#include "gfx/characterdesc.h"
#include "gfx/cs_skelbone.h"
#include "gfx/datahandlers.h"
#include "tests/character/person_stream_fixture.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/dataset_writer.h"

namespace persontest {

inline const char kModelDescs[] = R"(<descriptors>
<character name="pm" skeleton="pm_bones" uselod="1" collision="pm_coll"/>
<character name="pm_dressed" limbs="pm_limbs" skeleton="pm_bones" uselod="1" collision="pm_coll">
  <skin name="pm_red" group="0"/>
  <skin name="pm_blue" group="0"/>
</character>
<charactercollision name="pm_coll">
  <capsule bone="spine" zone="body" length="0.4" radius="0.3" offset="-0.2"/>
  <capsule bone="head" zone="head" length="0.2" radius="0.15" offset="-0.1"/>
</charactercollision>
</descriptors>)";

enum PersonModelBone { kPmRoot, kPmPelvis, kPmLeftFoot, kPmRightFoot, kPmSpine, kPmNeck, kPmHead };

inline bake::Bytes PersonModelSkeleton() {
  namespace aw = AnimWriter;
  const Q_t q{0, 0, 0, 1};
  const V_t one{1, 1, 1};
  return aw::BoneArray(
      0x7E,
      {aw::Bone{q, V_t{0, 0, 0}, one, 255, 30}, aw::Bone{q, V_t{0, 0.9f, 0}, one, kPmRoot, 0x1F},
       aw::Bone{q, V_t{-0.2f, -0.8f, 0}, one, kPmPelvis, 0x4D}, aw::Bone{q, V_t{0.2f, -0.8f, 0}, one, kPmPelvis, 0x5F},
       aw::Bone{q, V_t{0, 0.4f, 0}, one, kPmPelvis, (u16)SkelBone_StringToType("spine")},
       aw::Bone{q, V_t{0, 0.3f, 0}, one, kPmSpine, (u16)SkelBone_StringToType("neck")},
       aw::Bone{q, V_t{0, 0.1f, 0}, one, kPmNeck, (u16)SkelBone_StringToType("head")}},
      {aw::Marker{q, V_t{-0.5f, 0, 0}, kPmSpine, 97}, aw::Marker{q, V_t{0.5f, 0, 0}, kPmSpine, 98},
       aw::Marker{q, V_t{0, 0, 0.2f}, kPmSpine, 35}});
}

class PersonModelTest : public PersonStreamTest {
 protected:
  void SetUp() override {
    PersonStreamTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CharacterDesc_Register());
    ASSERT_TRUE(AnimTableDesc_Register());
    DescMgr::AddXML(kModelDescs, (int)strlen(kModelDescs), 1);
    DescMgr::Fixup();
    const std::string dir = Test_TempDir("person_model");
    std::vector<bake::DatasetArray> set(2);
    set[0].type = DATASET_SLOT_BONES;
    set[1].type = DATASET_SLOT_LIMBS;
    const u32 limbSets[3] = {H("pm_limbs_lod0"), H("pm_armour"), 0};
    for (const char* level : {"pm_bones_lod0", "pm_bones_lod1", "pm_bones_lod2"}) {
      set[0].items.push_back({H(level), PersonModelSkeleton()});
      set[1].items.push_back({H(level), AnimWriter::Limbs(limbSets, {})});
    }
    ASSERT_TRUE(Test_WriteFile(dir + "/sets/pm.wii", bake::DatasetImage(set)));
    Open(dir, {});
    HeapScope in(mStreamHeap);
    JobLib_EnsureManagers();
    ASSERT_TRUE(AnimTableMgr::Create());
    ASSERT_TRUE(DB_New(Dataset_Fixup, Dataset_Fixdown));
    mDB = true;
    Gfx_RegisterDataHandlers();
    DB_QFile(5, "sets/pm", nullptr, nullptr);
    for (int i = 0; i < 100 && DB_Pending() > 0; i++) {
      JobLib_ExecuteUpdateJobs(1.0f / 60);
      StreamMgr::Update(1.0f / 60);
    }
    ASSERT_NE(DB_GetBones(H("pm_bones_lod0")), nullptr);
  }
  void TearDown() override {
    DropPersons();
    if (mDB) {
      HeapScope in(mStreamHeap);
      DB_Delete();
      AnimTableMgr::Destroy();
    }
    PersonStreamTest::TearDown();
  }

  static const CharacterDesc* ModelDesc(const char* name = "pm") {
    return static_cast<const CharacterDesc*>(DescMgr::FindID((int)H(name), (int)CHARACTER_DESC_TYPE));
  }
  // A person of the desc on the baked character (model names its
  // "character" descriptor).
  PersonSim* Model(Options o = {}, const char* model = "pm") {
    PersonSim* p = new (std::nothrow) PersonSim;
    if (!p) return nullptr;
    mPersons.push_back(p);
    const PersonSimDesc* d = Desc(o.desc);
    if (!d) return nullptr;
    p->Create(&o.pos, o.angle, d, ModelDesc(model), 7, 0, o.noEffects, 0, o.physical, o.keyframed, o.player, nullptr,
              nullptr, 0);
    return p;
  }

  bool mDB = false;
};

}  // namespace persontest
