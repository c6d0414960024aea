// A person's sounds, heard through the mixer: the ground material's
// landing sound, its footstep sound on the foot notes, and the ambient
// sound the person carries. The ground surface and the material table are
// components of their own; the person has only the fields these read.

#include <memory>

#include "character/personsim.h"
#include "character/personsim_local.h"
#include "character/personsimdesc.h"
#include "components/surfacepropertiescomponent.h"
#include "host/byteorder.h"
#include "tests/sound/sound_fixture.h"

namespace soundtest {
namespace {

constexpr u32 kSoundAttrLand = 0xED084F6A, kSoundAttrFootstep = 0x59EDCED5;

// On "grass": landings from 10 a second up and footsteps sound "shot"
// (static: settings keep 32-bit addresses).
alignas(4) u8 gSoundRows[4 + 2 * 16];
const ComponentListHeader* SoundRows() {
  WriteBE32(gSoundRows, 2);
  const struct {
    u32 type;
    float threshold;
    const char* sound;
  } rows[] = {{kSoundAttrLand, 10.0f, "shot"}, {kSoundAttrFootstep, 0.0f, "shot"}};
  for (int i = 0; i < 2; i++) {
    u8* r = gSoundRows + 4 + 16 * i;
    WriteBE32(r, (u32)H("grass"));
    WriteBE32(r + 4, rows[i].type);
    WriteBEF32(r + 8, rows[i].threshold);
    WriteBE32(r + 12, (u32)H(rows[i].sound));
  }
  return reinterpret_cast<const ComponentListHeader*>(gSoundRows);
}
alignas(4) SurfacePropertiesSettings gSoundGrass;
alignas(4) MaterialPropertiesSettings gSoundMaterials;

class PersonSoundTest : public SoundTest {
 protected:
  void SetUp() override {
    // The live-object set takes its table with its first object and keeps
    // it: taken before the fixture counts the sound heap.
    auto warm = std::make_unique<PersonSim>();
    warm.reset();
    SoundTest::SetUp();
    if (HasFatalFailure()) return;
    gSoundGrass = SurfacePropertiesSettings{};
    gSoundGrass.materialId = (u32)H("grass");
    gSoundMaterials.rows.set(const_cast<ComponentListHeader*>(SoundRows()));
    // Engine objects live in engine memory.
    ground = std::make_unique<SurfacePropertiesComponent>(0, nullptr, &gSoundGrass);
    materials = std::make_unique<MaterialPropertiesComponent>(0, nullptr, &gSoundMaterials);
    desc = PersonSimDesc{};
    desc.footstepSounds = 1;
    desc.hardSpeed = 10;
    desc.veryHardSpeed = 15;
  }
  void TearDown() override {
    person.reset();
    ground.reset();
    materials.reset();
    SoundTest::TearDown();
  }
  // A person on the grass with only what the tested steps read.
  PersonSim* Person() {
    person = std::make_unique<PersonSim>();
    PersonSim* p = person.get();
    p->mpDesc = &desc;
    p->mpCharacter = nullptr;
    p->mpLocoMotion = nullptr;
    p->mpPlayerInput = nullptr;
    p->mpVOEvent = nullptr;
    p->mpAmbientEvent = nullptr;
    p->mnAmbientSound = 0;
    p->mnPrevMode = PM_AIR;
    p->mvPos = V_t{0, 0, 0};
    p->mvVel = V_t{0, 0, 0};
    p->mvMoveDir = V_t{0, 0, 0};
    p->mvGroundNormal = V_t{0, 1, 0};
    p->mnLeftFootBone = p->mnRightFootBone = -1;
    p->mpGroundSurface.Set(ground.get());
    p->mpMaterialProperties = materials.get();
    return p;
  }

  PersonSimDesc desc;
  std::unique_ptr<SurfacePropertiesComponent> ground;
  std::unique_ptr<MaterialPropertiesComponent> materials;
  std::unique_ptr<PersonSim> person;
};

TEST_F(PersonSoundTest, HardLandingsOnTheMaterialSoundTheirLanding) {
  Loaded();
  Release();
  struct Case {
    const char* what;
    float fall;
    int footstepSounds;
    bool ground;
    s16 heard;
  };
  const Case cases[] = {
      {"a hard landing", -12, 1, true, kShotLevel},
      {"a soft one: below the row's 10", -5, 1, true, 0},
      {"no \"footstepsounds\"", -12, 0, true, 0},
      {"no ground surface", -12, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonSim* p = Person();
    desc.footstepSounds = c.footstepSounds;
    if (!c.ground) p->mpGroundSurface.Clear();
    p->mfFallSpeed = c.fall;
    p->EnterLand();
    EXPECT_EQ(Peak(Mix(6)), c.heard);
  }
}

TEST_F(PersonSoundTest, FootNotesSoundTheMaterialsFootstep) {
  Loaded();
  Release();
  struct Case {
    const char* what;
    u32 notes;
    int footstepSounds;
    s16 heard;
  };
  const Case cases[] = {
      {"the left foot", 0x80000000u, 1, kShotLevel},
      {"the right foot", 0x40000000u, 1, kShotLevel},
      {"other notes", 0x20000000u, 1, 0},
      {"no \"footstepsounds\"", 0x80000000u, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonSim* p = Person();
    desc.footstepSounds = c.footstepSounds;
    PersonSim_Footsteps(p, c.notes);
    EXPECT_EQ(Peak(Mix(6)), c.heard);
  }
}

TEST_F(PersonSoundTest, AmbientSoundStartsLoopsAndStops) {
  Loaded();
  Release();
  PersonSim* p = Person();
  p->SetAmbientSound((u32)H("keep"));
  ASSERT_NE(p->mpAmbientEvent, nullptr);
  EXPECT_EQ(p->mnAmbientSound, (u32)H("keep"));
  EXPECT_EQ(Peak(Mix(6)), kKeepLevel);
  FMOD::Event* first = p->mpAmbientEvent;
  p->SetAmbientSound((u32)H("keep"));
  EXPECT_EQ(p->mpAmbientEvent, first) << "the same sound: nothing";
  EXPECT_EQ(SoundEmitter::IsPlaying(&first), 1);

  p->SetAmbientSound(0);
  EXPECT_EQ(p->mpAmbientEvent, nullptr);
  EXPECT_EQ(p->mnAmbientSound, 0u);
  Mix(6);  // what was played before the stop
  EXPECT_EQ(Peak(Mix(6)), 0) << "stopped";
}

}  // namespace
}  // namespace soundtest
