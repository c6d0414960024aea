// Breakable windows: the break by message (player 0's forward, strength
// 20), the shards of three layers (outer ring waiting at most 1.5 s, inner
// ring at once), sinking without a player, explosions (strength by
// distance, set even when broken; a volume without its explosion ignored),
// the alpha, the end of life and the freed table, the saved state, bad
// layer counts and life, and an allocation sweep over the shard table.

#include <cmath>
#include <memory>
#include <string>

#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/windowcomponent.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tests/support/allocsweep.h"

namespace gptest {
namespace {

u32 Bits(const char* names) { return (u32)TriggerMgr::ParseCollisionFilterStr(names); }

class WindowTest : public GameplayTest {
 protected:
  void SetUp() override {
    { SCOPED_TRACE("warm-up"); }  // the framework's trace stack outlives the checked heap
    GameplayTest::SetUp();
    // Each test starts without a player; one that needs a forward direction sets its own.
    PlayerMgr::HostSetPlayer(nullptr);
  }
  void TearDown() override {
    // A test's own player is destroyed when its body ends, before this runs, so the manager must
    // not keep the pointer into the base teardown.
    PlayerMgr::HostSetPlayer(nullptr);
    GameplayTest::TearDown();
  }
  // The defaults give three layers, a life of 2 s and a window that takes no notice of explosions;
  // the explosion tests pass 1 for explodable. The delay of 1.4 is the least time an outer shard
  // waits.
  static WindowSettings Settings(int layers = 3, float life = 2.0f, u32 explodable = 0) {
    WindowSettings s{};
    s.breakMsg = H("smash");
    s.brokenMsg = H("shattered");
    s.explodable = explodable;
    s.layers = layers;
    s.life = life;
    s.delay = 1.4f;
    s.color = 0x00FF8040;
    return s;
  }
  WindowComponent* Window(const WindowSettings& s, int id, V_t at = {0, 0, 0}) {
    // The id is part of the name, so each window gets an archetype, and with it settings, of its
    // own. The probe beside the window logs the messages its container gets, which is what Count
    // reads.
    std::string name = "pane" + std::to_string(id);
    AddArchetype(name.c_str(), {P("w", (u32)WindowComponent::TYPE, s), P("p", ProbeComponent::TYPE, kNoSettings)});
    return Get<WindowComponent>(Make(name.c_str(), At(at.x, at.y, at.z), id));
  }
  // "bomb<id>": a trigger of radius 4 in the enemies' group and an explosion set off by "go".
  ComponentContainer* Bomb(int id, V_t at, bool withExplosion = true) {
    TriggerSettings t{};
    t.range = 4.0f;
    t.triggerBits = Bits("enemies");
    ExplosionSettings e{0, 0, H("go"), 1.0f, 0.0f, 0};
    std::string name = "bomb" + std::to_string(id);
    if (withExplosion) {
      AddArchetype(name.c_str(), {P("t", TriggerComponent::TYPE, t), P("e", (u32)ExplosionComponent::TYPE, e)});
    } else {
      // Without the explosion component the trigger itself answers "go", and the explosion type is
      // added by hand below. The volume then looks like a blast to a listener but has no explosion
      // behind it.
      t.onMsg = H("go");
      AddArchetype(name.c_str(), {P("t", TriggerComponent::TYPE, t)});
    }
    ComponentContainer* c = Make(name.c_str(), At(at.x, at.y, at.z), id);
    if (c && !withExplosion) {
      Get<TriggerComponent>(c)->AddCollisionFilter(Bits("explosion"));
      // The added type has to be committed before the volume is switched on by "go".
      Get<TriggerComponent>(c)->CommitCollisionFilter();
    }
    return c;
  }
  static int Count(u32 msg) {
    int n = 0;
    for (int m : gProbeMessages) n += (u32)m == msg;
    return n;
  }
};

TEST_F(WindowTest, ABreakByMessageFacesThePlayersForwardWithStrengthTwenty) {
  Mtx_t m = At(5, 0, 0);
  // The third row of the matrix is the player's forward, here +z, and the impact direction is
  // expected to match it.
  m.m[2][0] = 0, m.m[2][1] = 0, m.m[2][2] = 1;
  // No "player" desc: no person, the start matrix stands.
  std::unique_ptr<Player> player(new Player(&m, 0, 1, 0, 0));
  PlayerMgr::HostSetPlayer(player.get());
  WindowComponent* w = Window(Settings(), 1);
  ASSERT_NE(w, nullptr);
  w->GetParent()->SendMsg((int)H("smash"), 0);
  EXPECT_EQ(w->GetState(), WindowComponent::ST_HIT);
  EXPECT_EQ(Count(H("shattered")), 1);
  EXPECT_EQ(w->GetImpactDirection().z, 1.0f);
  EXPECT_EQ(w->GetImpactOffset().x, 0.0f);
  EXPECT_EQ(w->GetStrength(), 20.0f);
  // Both ways to break are tried again on a window that is already hit, and neither may send the
  // broken message a second time.
  w->GetParent()->SendMsg((int)H("smash"), 0);
  w->Shatter(nullptr);
  EXPECT_EQ(Count(H("shattered")), 1) << "only an intact window breaks";

  // The message only marks the window as hit; the next update builds the shards and starts the
  // shattering.
  Frame();
  ASSERT_EQ(w->GetState(), WindowComponent::ST_SHATTERING);
  ASSERT_EQ(w->GetNumShards(), 84);
  // The table runs from the outer ring inwards, 28 shards a layer: 0 to 27 are the outer ring, 56
  // to 83 the inner one. The middle layer, 28 to 55, is not checked here.
  const WindowShard* s = w->GetShards();
  for (int i = 0; i < 28; i++) {
    SCOPED_TRACE(i);
    EXPECT_GE(s[i].delay, 1.4f) << "the outer ring waits";
    EXPECT_LE(s[i].delay, 1.5f);
    const WindowShard& inner = s[56 + i];
    EXPECT_EQ(inner.delay, 0.0f) << "the inner ring flies at once";
    EXPECT_EQ(inner.velocity.x, 0.0f);
    EXPECT_GE(inner.velocity.z, 0.0f);
    // At most nine tenths of the strength, 0.9 * 20 = 18. The push follows the impact direction,
    // +z, so x stays exactly 0.
    EXPECT_LE(inner.velocity.z, 0.9f * 20.0f);
  }
}

TEST_F(WindowTest, WithoutAPlayerTheShardsOnlySink) {
  WindowComponent* w = Window(Settings(3, 2.0f), 1);
  w->GetParent()->SendMsg((int)H("smash"), 0);
  Frame();
  // A copy, because the updates move the shards in place. Shard 60 belongs to the inner ring and
  // moves at once, while an outer one would first wait out its delay of at least 1.4 s.
  const WindowShard first = w->GetShards()[60];
  Frames(10);
  const WindowShard& now = w->GetShards()[60];
  EXPECT_EQ(now.position.x, first.position.x);
  EXPECT_EQ(now.position.z, first.position.z);
  EXPECT_LT(now.position.y, first.position.y);
}

TEST_F(WindowTest, AnExplosionSetsDirectionAndStrengthByDistance) {
  struct {
    float d;
    float strength;
  } cases[] = {{1.0f, 30.0f}, {3.5f, 20.0f}};
  int id = 1;
  for (auto& k : cases) {
    SCOPED_TRACE(k.d);
    // Window and bomb take ids in turn, 1 and 2, then 3 and 4. The bomb's id also sets the place:
    // bomb 2 is at x 200 with its window at 201, bomb 4 at 400 with its window at 403.5, so the
    // blasts stay apart. Both windows lie on the +x side, hence the direction of 1 in x.
    const int windowId = id++, bombId = id++;
    WindowComponent* w = Window(Settings(3, 2.0f, 1), windowId, {100.0f * bombId + k.d, 0, 0});
    ComponentContainer* bomb = Bomb(bombId, {100.0f * bombId, 0, 0});
    bomb->SendMsg((int)H("go"), 0);
    // No frame has run since the message: the blast reaches the window while "go" is being
    // handled.
    EXPECT_EQ(w->GetState(), WindowComponent::ST_HIT);
    EXPECT_NEAR(w->GetStrength(), k.strength, 1e-3f);
    EXPECT_NEAR(w->GetImpactDirection().x, 1.0f, 1e-6f);
    Frames(20);  // the blast's volume goes off again
  }
  // Broken already: direction and strength still follow, the break does not.
  WindowComponent* w = Window(Settings(3, 2.0f, 1), 50, {1000, 0, 1});
  w->GetParent()->SendMsg((int)H("smash"), 0);
  // Drops the broken message of the smash itself, so the count at the end shows only what the
  // explosion adds.
  gProbeMessages.clear();
  // One unit away along z, so the strength is the 30 of the first case and the direction turns to
  // +z.
  Bomb(51, {1000, 0, 0})->SendMsg((int)H("go"), 0);
  EXPECT_NEAR(w->GetStrength(), 30.0f, 1e-3f);
  EXPECT_NEAR(w->GetImpactDirection().z, 1.0f, 1e-6f);
  EXPECT_EQ(w->GetImpactOffset().x, 0.0f);
  EXPECT_EQ(Count(H("shattered")), 0);
}

TEST_F(WindowTest, AnExplosionVolumeWithoutItsExplosionIsIgnored) {
  WindowComponent* w = Window(Settings(3, 2.0f, 1), 1, {1, 0, 0});
  Bomb(2, {0, 0, 0}, false)->SendMsg((int)H("go"), 0);
  EXPECT_EQ(w->GetState(), WindowComponent::ST_INTACT);
  // 20 is the strength the window has before anything hits it, so this shows that the volume
  // changed nothing.
  EXPECT_EQ(w->GetStrength(), 20.0f);
}

TEST_F(WindowTest, AlphaHoldsUntilEightyPercentThenFalls) {
  struct {
    float age, life, alpha;
  } cases[] = {{0, 2, 1}, {1.6f, 2, 1}, {1.8f, 2, 0.5f}, {2, 2, 0}, {0, 0, 0}, {0.5f, 0, 0}};
  for (auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.age << " of " << k.life);
    // With a life of 2 the fade starts at 1.6, so at 1.8 it is (2 - 1.8) / (2 - 1.6) = 0.5. A life
    // of 0 leaves no span to divide by and has to give 0, not NaN.
    const float a = WindowComponent::ShardAlpha(k.age, k.life);
    EXPECT_FALSE(std::isnan(a));
    EXPECT_NEAR(a, k.alpha, 1e-5f);
  }
}

TEST_F(WindowTest, AfterItsLifeTheWindowIsGoneAndItsTableFreed) {
  WindowComponent* w = Window(Settings(3, 0.5f), 1);
  w->Shatter(nullptr);
  // This update builds the shards. The five after it bring the window to about its life of 0.5 s
  // without ending it, and the next one does.
  Frame(0.1f);
  Frames(5, 0.1f);
  EXPECT_FALSE(w->IsDead());
  Frame(0.1f);
  EXPECT_TRUE(w->IsDead());
  // The window is dead but still holds its table for one more update, so code that reads the
  // shards must check the pointer and not only the state.
  EXPECT_NE(w->GetShards(), nullptr);
  Frame(0.1f);
  EXPECT_EQ(w->GetShards(), nullptr) << "freed on the update after";
  EXPECT_EQ(w->Render(1), 0);

  u8 block[4], again[4];
  // The state is saved as one big-endian word, 1 for broken and 0 for intact.
  const u8 one[4] = {0, 0, 0, 1};
  ASSERT_EQ(w->PersistenceSize(), 4u);
  EXPECT_EQ(w->PersistenceSave(block), block + 4);
  EXPECT_EQ(memcmp(block, one, 4), 0);
  w->PersistenceReset();
  EXPECT_EQ(w->GetState(), WindowComponent::ST_INTACT);
  w->PersistenceSave(again);
  EXPECT_EQ(again[3], 0);
  // Loads the block saved earlier over an intact window. It goes straight to dead with no
  // shattering, and the update below must not build a table for it.
  EXPECT_EQ(w->PersistenceLoad(block), block + 4);
  EXPECT_TRUE(w->IsDead()) << "a window saved broken loads as gone";
  w->PersistenceSave(again);
  EXPECT_EQ(memcmp(block, again, 4), 0);
  Frame();
  EXPECT_EQ(w->GetShards(), nullptr);
  EXPECT_EQ(w->Render(1), 0) << "draws nothing";
}

TEST_F(WindowTest, BadLayerCountsAndLifeNeverGiveNaN) {
  struct {
    int layers;
    float life;
    // 28 shards a layer, and none for a count of zero or less, in which case the loop over the
    // shards below has nothing to do.
    int shards;
  } cases[] = {{0, 2, 0}, {-2, 2, 0}, {1, 2, 28}, {3, 0, 84}};
  int id = 1;
  for (auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.layers << " layers, life " << k.life);
    WindowComponent* w = Window(Settings(k.layers, k.life), id++);
    w->Shatter(nullptr);
    Frame();
    EXPECT_EQ(w->GetNumShards(), k.shards);
    for (int i = 0; i < w->GetNumShards(); i++) {
      const WindowShard& s = w->GetShards()[i];
      EXPECT_FALSE(std::isnan(s.position.x) || std::isnan(s.c0.x) || std::isnan(s.velocity.y) || std::isnan(s.delay));
      if (k.layers == 1) {
        EXPECT_GE(s.delay, 1.4f) << "one layer is the outer ring";
        EXPECT_LE(s.delay, 1.5f);
      }
    }
    // The first update built the shards, and this second one is where a life of 0 runs out.
    Frame();
    if (k.life == 0.0f) {
      EXPECT_TRUE(w->IsDead()) << "life 0 ends on the next update";
    }
  }
}

TEST_F(WindowTest, BuildingTheShardTableFailsCleanly) {
  WindowSettings quiet = Settings(3, 2.0f);
  quiet.brokenMsg = 0;  // the probe's log would allocate inside the sweep
  WindowComponent* w = Window(quiet, 1);
  const int last = Test_AllocSweep(
      [&] {
        // Each pass has to start from an intact window, as Shatter does nothing to a broken one.
        w->PersistenceReset();
        w->Shatter(nullptr);
        // The window is updated directly and not through a whole frame, so the sweep meets only
        // the window's own allocations.
        w->Update(0.01f);
        return w->GetNumShards();
      },
      [&](int, bool hit, int shards) {
        // All or nothing: if either allocation fails there are no shards at all, never a table
        // with some of them missing. Only a pass in which no allocation was made to fail must give
        // the full 84.
        EXPECT_TRUE(shards == 0 || shards == 84);
        if (!hit) {
          EXPECT_EQ(shards, 84);
        }
        w->PersistenceReset();
        // The reset alone is not relied on to release the table; this update does it, so the next
        // pass begins without one.
        w->Update(0.01f);  // frees the table
        EXPECT_EQ(w->GetShards(), nullptr);
      },
      {.heap = mHeap});
  EXPECT_EQ(last, 2) << "the table and the outlines";
}

}  // namespace
}  // namespace gptest
