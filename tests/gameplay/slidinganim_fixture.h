// Gameplay tests of components that drive animators: the engine-component
// fixture with every animator given its own controller over one ROM
// instance whose animation slides from x 0 to x 10 over one second, and a
// step that runs the component passes.
#pragma once

#include <cstring>
#include <memory>

#include "components/animatorcomponent.h"
#include "components/componentfactory.h"
#include "core/ptr32.h"
#include "core/rominstance.h"
#include "gfx/animkeys.h"
#include "gfx/animtrack.h"
#include "player/player.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/gfx/anim_test_util.h"

namespace comptest {

// A player without a "player" desc: no person, the identity matrix stands.
inline std::unique_ptr<Player> NoPersonPlayer() {
  static const Mtx_t kAt = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  return std::unique_ptr<Player>(new Player(&kAt, 0, 1, 0, 0));
}

// The animation: x 0 at tick 0, x 10 at tick 4800 (one second).
struct SlidingRomInstance {
  Loaded<AnimTrack, AnimTrack_Load> position{
      AnimWriter::Track(ANIMKEY_LINV, 4, AnimWriter::TrackFlags(false, false),
                        {AnimWriter::LinV(0, Vec(0, 0, 0)), AnimWriter::LinV(4800, Vec(10, 0, 0))})};
  u8* record = nullptr;
  SlidingRomInstance() {
    record = static_cast<u8*>(_Mem_AllocAlign(256, 4));
    memset(record, 0, 256);
    WriteBEF32(record + 52, 1.0f);  // identity rotation, big-endian as baked
    Ptr32<const AnimTrack> p = Ptr32<const AnimTrack>::From(position.get());
    memcpy(record + 56, &p, 4);
  }
  ~SlidingRomInstance() { Mem_Free(record); }
};

inline SlidingRomInstance*& SlidingInstance() {
  static SlidingRomInstance* instance = nullptr;
  return instance;
}

// Every animator's controller plays the sliding animation from now on.
inline void SlidingAnim_Install() {
  SlidingInstance() = new SlidingRomInstance;
  AnimatorComponent::HostSetRomInstanceLookup(
      [](ComponentContainer*, u32) { return reinterpret_cast<RomInstance*>(SlidingInstance()->record); });
}
// Back to the real look-up; the animation goes (after the containers using it).
inline void SlidingAnim_Remove() {
  AnimatorComponent::HostSetRomInstanceLookup(nullptr);
  delete SlidingInstance();
  SlidingInstance() = nullptr;
}

// Animator fields.
constexpr u32 kAnimOn = 0x8541406C, kAnimModePlay = 0xA050A7DC, kAnimTime = 0x6F949845;
constexpr u32 kAnimSetStart = 0xD14D703E, kAnimStartTime = 0x84A5DA07, kAnimSource = 0xF95DCAA8;

class SlidingAnimTest : public EngineCompTest {
 protected:
  void SetUp() override {
    AnimatorComponentFactoryForceLink();
    EngineCompTest::SetUp();
    SlidingAnim_Install();
  }
  void TearDown() override {
    EngineCompTest::TearDown();
    SlidingAnim_Remove();
  }

 public:
  // An animator with a controller of its own (a source of its own), which
  // plays to the end when turned on.
  static CompSpec Animator(const char* name, u32 source, float startTime = -1.0f) {
    return CompSpec{name, (u32)AnimatorComponent::TYPE, [source, startTime](bakelib::OverrideWriter& w) {
                      w.Word(kAnimSource, source);
                      w.Word(kAnimModePlay, 1);
                      w.Float(kAnimTime, 1.0f);
                      if (startTime >= 0.0f) {
                        w.Word(kAnimSetStart, 1);
                        w.Float(kAnimStartTime, startTime);
                      }
                    }};
  }
  static AnimatorComponent* Named(ComponentContainer* c, const char* name) {
    return static_cast<AnimatorComponent*>(c->GetComponentByName((int)H(name)));
  }
  static void Step(float dt = 0.05f, int n = 1) {
    for (int i = 0; i < n; i++) ComponentFactoryMgr::Update(dt);
  }
};

}  // namespace comptest
