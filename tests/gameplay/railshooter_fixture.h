// Rail shooter tests: the path fixture with a rail placed as a ROM instance
// on a straight kind-24 track along +z (normal +y), a vehicle and a cursor
// made as root containers by id (each with a probe that logs its messages),
// player 0's test person and input, and a test camera that records the
// matrix and roll the ride feeds it.
#pragma once

#include <cmath>
#include <functional>
#include <memory>

#include "character/personsim.h"
#include "gameplay/railshootercomponent.h"
#include "gfx/camera.h"
#include "player/basecamera.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "tests/gameplay/path_fixture.h"

namespace railtest {

using namespace pathtest;

// Setting names (the disc's alias table spells them).
constexpr u32 kIsActive = 0x8DDAF3EE, kAttach = 0xFD850960, kAttachReset = 0x84DF9BEF, kOn = 0x750F694A,
              kOff = 0xEEE2EB16, kEnd = 0x3F95BC34, kVehicle = 0x468B0D03, kMinSpeed = 0x4397B37D,
              kBaseSpeed = 0xC7F35BDF, kMaxSpeed = 0xD3E4A397, kBoostSpeed = 0x38BECCD3, kBoostTime = 0xAB7D4BFB,
              kBoostCost = 0x4B4CBD37, kSteer = 0x747CB6D9, kHalfWidth = 0x7A5D2418, kHalfHeight = 0x4D060761,
              kCursor = 0xDC584509, kCursorDist = 0xA3B2C297, kStartRoll = 0x621D58D0, kEndRoll = 0x7366B956;
constexpr int kVehicleId = 501, kCursorId = 502;

inline const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Key times are track seconds.
inline bake::Bytes Line(const V_t& a, const V_t& b, f32 seconds) {
  using namespace AnimWriter;
  const V_t d = {b.x - a.x, b.y - a.y, b.z - a.z}, n = {0, 1, 0};
  const V_t c1 = {a.x + d.x / 3, a.y + d.y / 3, a.z + d.z / 3},
            c2 = {a.x + 2 * d.x / 3, a.y + 2 * d.y / 3, a.z + 2 * d.z / 3};
  return Track(ANIMKEY_SPLV, 13, 0, {SplVN(0, a, a, c1, n), SplVN(seconds, b, c2, b, n)});
}

// The camera the ride feeds.
class TestCamera : public BaseCamera {
 public:
  void Update(PlayerInput*, float) override {}
  void Blend(const BaseCamera*) override {}
  void Reset(int) override {}
};

inline bool Finite(const Mtx_t& m) {
  for (const auto& row : m.m)
    for (f32 v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

class RailShooterTest : public PathTest {
 protected:
  void SetUp() override {
    RailShooterComponentFactoryForceLink();
    PathTest::SetUp();
    if (HasFatalFailure()) return;
    RailShooterComponent::mLocalPlayerPos = RailShooterComponent::mLocalCursorPos = V_t{0, 0, 0};
    RailShooterComponent::mfBoostTimer = 0.0f;
    PlayerMgr::bUpdatePlayerMtx = 1;
    mCamera = std::make_unique<TestCamera>();
    PlayerMgr::HostSetPlayerInput(&mInput);
    PlayerMgr::HostSetBaseCamera(mCamera.get());
    Bake({{"vehicle", {Probe()}}, {"cursor", {Probe()}}});
  }
  void TearDown() override {
    Reset();  // the rails go while the person and the links still stand
    PlayerMgr::HostSetPlayerInput(nullptr);
    PlayerMgr::HostSetBaseCamera(nullptr);
    PlayerMgr::HostSetPersonSim(nullptr);
    RailShooterComponent::DestroyZephyrClass();
    mCamera.reset();
    PathTest::TearDown();
  }

  // The rail archetype: base 1, min 0.5, max 2, boost 3 for 1 s at cost 10,
  // steering 2 in a plane of 1 x 0.5, cursor 5 ahead, the vehicle and the
  // cursor; more sets further settings (later words win).
  static void BakeRail(const std::function<void(W&)>& more = nullptr, bool probe = true) {
    CompSpec rail{"rs", (u32)RailShooterComponent::TYPE, [more](W& w) {
                    w.Word(kOn, H("on"));
                    w.Word(kOff, H("off"));
                    w.Word(kEnd, H("x"));
                    w.Word(kVehicle, kVehicleId);
                    w.Word(kCursor, kCursorId);
                    w.Float(kBaseSpeed, 1.0f);
                    w.Float(kMinSpeed, 0.5f);
                    w.Float(kMaxSpeed, 2.0f);
                    w.Float(kBoostSpeed, 3.0f);
                    w.Float(kBoostTime, 1.0f);
                    w.Float(kBoostCost, 10.0f);
                    w.Float(kSteer, 2.0f);
                    w.Float(kHalfWidth, 1.0f);
                    w.Float(kHalfHeight, 0.5f);
                    w.Float(kCursorDist, 5.0f);
                    if (more) more(w);
                  }};
    if (probe) {
      Bake({{"rail", {Probe(), rail}}});
    } else {
      Bake({{"rail", {rail}}});
    }
  }

  // Makes the vehicle and the cursor, places the rail on track (10 s along
  // +z from the origin unless given) and spawns it.
  RailShooterComponent* Ride(bake::Bytes track = {}, bool objects = true) {
    if (objects) {
      mVehicle = Make("vehicle", kVehicleId);
      mCursor = Make("cursor", kCursorId);
    }
    if (track.empty()) track = Line({0, 0, 0}, {0, 0, 10}, 10.0f);
    Place({{"rail1", "rail", track}});
    mRailBox = Spawn("rail1");
    return mRailBox ? static_cast<RailShooterComponent*>(mRailBox->GetComponentByType(RailShooterComponent::TYPE))
                    : nullptr;
  }

  // Player 0's person: bare, standing at the origin facing +z.
  PersonSim* MakePerson(float energy = 10.0f) {
    mPerson = std::make_unique<PersonSim>();
    PersonSim* p = mPerson.get();
    p->mFlags = 0;
    p->mfMaxEnergy = 100.0f;
    p->mfEnergy = energy;
    p->mpEnergyCB.Reset();
    p->mpKeyframedBody = nullptr;
    p->mpAttachMtx = nullptr;
    p->mMtx = kIdentity;
    p->mvPrevAttachedPos = V_t{0, 0, 0};
    PlayerMgr::HostSetPersonSim(p);
    return p;
  }
  // The person takes the vehicle matrix, as its own update would.
  void Follow(RailShooterComponent* r) {
    const Mtx_t* m = r->GetVehicleMtx();
    mPerson->mvPrevAttachedPos = V_t{m->m[3][0], m->m[3][1], m->m[3][2]};
  }

  // The stick at magnitude squared m and angle a (sx = -cos a m, sy = sin a m).
  void Stick(float m, float a) {
    mInput.stickMagnitude = std::sqrt(m);
    mInput.stickAngle = a;
  }
  void StickY(float sy) { Stick(std::fabs(sy), sy >= 0 ? 1.5707964f : -1.5707964f); }

  void Run(RailShooterComponent* r, float seconds, float dt = 1.0f / 30.0f) {
    for (int i = 0, n = (int)std::lround(seconds / dt); i < n; i++) r->Update(dt);
  }

  VM::VarType Self(RailShooterComponent* r) {
    VM::VarType v;
    VM::SetTable(&v, r->GetZephyrTable());
    return v;
  }
  int Count(const std::string& entry) {
    int n = 0;
    for (const std::string& s : gLog) n += s == entry;
    return n;
  }

  PlayerInput mInput;
  std::unique_ptr<TestCamera> mCamera;
  std::unique_ptr<PersonSim> mPerson;
  ComponentContainer* mVehicle = nullptr;
  ComponentContainer* mCursor = nullptr;
  ComponentContainer* mRailBox = nullptr;
};

}  // namespace railtest
