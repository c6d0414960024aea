// The animation controller's object notes: a message note reaches the
// controller's container, and a spawn note creates a container of the
// archetype at the controller's matrix and releases it at once.

#include "core/ptr32.h"
#include "gfx/animctrl2.h"
#include "gfx/animkeys.h"
#include "gfx/animtrack.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/gfx/anim_test_util.h"

namespace comptest {
namespace {

namespace aw = AnimWriter;

class AnimCtrlNotesTest : public EngineCompTest {};

TEST_F(AnimCtrlNotesTest, MessageAndSpawnNotes) {
  Bake({{"box", {Probe()}}, {"crate", {Probe()}}});
  ComponentContainer* target = Make("box", 7);
  ASSERT_NE(target, nullptr);
  EngineBytes notes(
      aw::Track(ANIMKEY_NOTE, 9, 0,
                {aw::Note(10, 0, 0, H("hit")), aw::Note(30, 0, 0, 0, 0, 0, 0, 0, H("crate")),
                 aw::Note(40, 0, 0, 0, 0, 0, 0, 0, H("nosuch")), aw::Note(45, 0, 0, H("go")), aw::Note(100, 0)}));
  const AnimTrack* track = AnimTrack_Load(notes.data(), notes.size());
  ASSERT_NE(track, nullptr);
  u8* rom = static_cast<u8*>(_Mem_AllocAlign(96, 4));
  memset(rom, 0, 96);
  Ptr32<const AnimTrack> word = Ptr32<const AnimTrack>::From(track);
  memcpy(rom + 56, &word, 4);
  AnimStateRom st;
  ASSERT_EQ(AnimStateRom_InitRomInstance(reinterpret_cast<const RomInstance*>(rom), &st), 1);
  V_t at = {4, 5, 6};
  AnimCtrl2 c(&st, &at, nullptr);
  c.Play(1);
  c.Update(15.0f / ANIM_TICKS_PER_SECOND);  // the message note (time 10, start 10) fires without a container
  gLog.clear();
  c.SetContainer(target);
  int before = CountContainers();
  c.Update(25.0f / ANIM_TICKS_PER_SECOND);  // the spawn note at 30
  EXPECT_EQ(CountContainers(), before + 1);
  ComponentContainer* spawned = ComponentContainerMgr::GetHead();
  ASSERT_NE(spawned, nullptr);
  EXPECT_EQ(spawned->GetMtx()->m[3][0], 4.0f);
  EXPECT_EQ(spawned->GetMtx()->m[3][2], 6.0f);
  c.Update(30.0f / ANIM_TICKS_PER_SECOND);  // an unknown archetype spawns nothing; "go" reaches the target
  EXPECT_EQ(CountContainers(), before + 1);
  ASSERT_FALSE(gLog.empty());
  EXPECT_EQ(gLog.back(), "7:go");
  Mem_Free(rom);
}

}  // namespace
}  // namespace comptest
