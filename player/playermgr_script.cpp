// PlayerMgr (see playermgr.h): the script global "playermgr". Every native
// acts on mpPlayerMgr and does nothing without it; errors are reported with
// their message and leave the result unset.

#include <algorithm>
#include <cmath>

#include "character/personsim.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "gfx/character.h"
#include "player/ballnchaincamera.h"
#include "player/cameraaim.h"
#include "player/camerafixed.h"
#include "player/camerarail.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

namespace {

constexpr u32 kGlobal = 0xD45E5CFE;          // "playermgr"
constexpr u32 kPlayer2Global = 0x279532A0;   // the second player's script global
constexpr int kKillCause = (int)0x11ABFEA5;  // "killall"
constexpr f32 kPi = 3.14159265f;

// Shared by RegisterZephyr, which has ScriptClass_Build fill it, and ReleaseZephyr, which hands it
// to ScriptClass_Release.
VM::VMObject* gClass = nullptr;

PlayerMgr* Mgr() { return PlayerMgr::mpPlayerMgr; }

// A null object and an object without a script table both come out as nil, so a script can test
// the result of player() or railcam() before using it.
void ReturnObject(int result, ZephyrObject* o) {
  VM::VMObject* t = o ? o->GetZephyrTable() : nullptr;
  if (t)
    VM::ReturnTable(result, t);
  else
    VM::ReturnNil(result);
}

// Player n's index after the optional-number check of lock/unlock; -1 for
// both players, -2 when refused (reported).
int LockTarget(int nArgs) {
  // nArgs counts the playermgr table itself as argument 0, so fewer than 2 means that no player
  // number was given and both slots are meant.
  if (nArgs < 2) return -1;
  const VM::VarType* v = ScriptArgs(nArgs, "PlayerMgr::DLockMovement").Arg(1);
  if (!VM::IsNumber(v)) {
    VM::Error("*** PlayerMgr::DLockMovement - Error, syntax is playermgr:getplayer(number) ***\n");
    return -2;
  }
  const f32 n = VM::GetNumber(v);
  // Written as a negated range test so that NaN is refused as well. It must come before the cast
  // below, since converting an out-of-range float to int is undefined.
  if (!(n >= 0.0f && n <= 1.0f)) {
    VM::Error("*** PlayerMgr::DLockMovement - Error, player number is not set to 0 or 1 ***\n");
    return -2;
  }
  // The fraction is dropped: 0.5 names player 0, and only 1.0 names player 1.
  return (int)n;
}

// Shared body of lockmovement and unlockmovement. A refused argument (-2) has already been
// reported by LockTarget, so it returns without a second notice.
void Lock(int nArgs, bool lock) {
  const int target = LockTarget(nArgs);
  PlayerMgr* m = Mgr();
  if (target == -2 || !m) return;
  bool changed = false;
  for (int i = 0; i < PlayerMgr::MAX_PLAYERS; i++) {
    Player* p = m->players[i];
    // A target of -1 passes every filled slot; 0 or 1 passes only its own. Empty slots are
    // skipped, so naming a missing player leaves changed false.
    if (!p || (target >= 0 && target != i)) continue;
    const bool locked = (p->GetFlags() & Player::FLAG_MOVEMENT_LOCKED) != 0;
    // Must be worked out before the flags are touched below. An unlock also counts as a change
    // when the player is already unlocked but still holds an angle, because ClearAngleHold then
    // has something to release.
    changed = changed || locked != lock || (!lock && p->HoldsAngle());
    if (lock) {
      p->SetFlags(Player::FLAG_MOVEMENT_LOCKED);
    } else {
      p->ClearFlags(Player::FLAG_MOVEMENT_LOCKED);
      p->ClearAngleHold();
    }
  }
  if (!changed) VM::NativeDidNothing();  // each player already so
}

// For "ischarloaded" and "istexresolved": false (reported with message)
// unless the argument is a number; *person is player n's, null for a
// missing player or an n outside 0..1 (reported too).
bool QueriedPerson(int nArgs, const char* message, PersonSim** person) {
  *person = nullptr;
  const VM::VarType* v = ScriptArgs(nArgs, "PlayerMgr::QueriedPerson").Arg(1);
  // A missing or non-numeric argument returns false, and the calling native then leaves its result
  // unset.
  if (nArgs < 2 || !VM::IsNumber(v)) {
    VM::Error("%s", message);
    return false;
  }
  const f32 n = VM::GetNumber(v);
  if (!(n >= 0.0f && n <= 1.0f))
    VM::Error("%s", message);
  else
    *person = PlayerMgr::GetPersonSim((int)n);
  // True even for a number outside 0..1: the message is reported, but *person stays null and the
  // caller still answers. So ischarloaded(2) reports an error and returns false to the script.
  return true;
}

// A zone id argument; false (reported) otherwise.
bool ZoneArg(int nArgs, int* zone, const char* message) {
  const VM::VarType* v = ScriptArgs(nArgs, "PlayerMgr::ZoneArg").Arg(1);
  // The count must be exactly 2, the table and the zone. On failure *zone is not written, so
  // callers must return before reading it.
  if (nArgs != 2 || !VM::IsUserdata(v)) {
    VM::Error("%s", message);
    return false;
  }
  *zone = (int)v->value;
  return true;
}

// Degrees to radians, brought into -pi..pi by adding or taking off at most one turn: 270 gives
// 4.712, then 4.712 - 6.283 = -1.571. One turn is enough only for inputs within -540..540 degrees.
f32 WrappedRadians(f32 degrees) {
  f32 r = degrees * kPi / 180.0f;
  if (r > kPi) r -= 2.0f * kPi;
  if (r < -kPi) r += 2.0f * kPi;
  return r;
}

}  // namespace

namespace {

// The number in each row includes the table itself: camerashake reads two arguments and has 3. The
// rows with -1 belong to natives that examine nArgs in their own bodies, because an argument is
// optional or they report their own syntax message.
const ScriptClassRow kPlayermgrClassRows[] = {
    {"player",                 nullptr, -1, PlayerMgr::DPlayer},
    {"setstartingplayercount", nullptr, 2,  PlayerMgr::DSetStartingPlayerCount},
    {"removeplayer2",          nullptr, 1,  PlayerMgr::DRemovePlayer2},
    {"isabletoremoveplayer2",  nullptr, 1,  PlayerMgr::DIsAbleToRemovePlayer2},
    {"lockmovement",           nullptr, -1, PlayerMgr::DLockMovement},
    {"unlockmovement",         nullptr, -1, PlayerMgr::DUnlockMovement},
    {"railcam",                nullptr, 1,  PlayerMgr::DRailCam},
    {"fixedcam",               nullptr, 1,  PlayerMgr::DFixedCam},
    {"ballnchaincam",          nullptr, 1,  PlayerMgr::DBallNChainCam},
    {"setcameramode",          nullptr, 2,  PlayerMgr::DSetCameraMode},
    {"lockcamera",             nullptr, 1,  PlayerMgr::DLockCamera},
    {"unlockcamera",           nullptr, 1,  PlayerMgr::DUnlockCamera},
    {"beam",                   nullptr, -1, PlayerMgr::DBeam},
    {"killall",                nullptr, 1,  PlayerMgr::DKillAll},
    {"allplayerinzone",        nullptr, -1, PlayerMgr::DAllPlayerInZone},
    {"oneplayerinzone",        nullptr, -1, PlayerMgr::DOnePlayerInZone},
    {"addhealth",              nullptr, -1, PlayerMgr::DAddHealth},
    {"gethealth",              nullptr, 1,  PlayerMgr::DGetHealth},
    {"addlife",                nullptr, -1, PlayerMgr::DAddLife},
    {"getlife",                nullptr, 1,  PlayerMgr::DGetLife},
    {"ischarloaded",           nullptr, -1, PlayerMgr::DIsCharLoaded},
    {"istexresolved",          nullptr, -1, PlayerMgr::DIsTexResolved},
    {"setcameraaimlimits",     nullptr, -1, PlayerMgr::DSetCameraAimLimits},
    {"camerashake",            nullptr, 3,  PlayerMgr::DCameraShake},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kPlayermgrClassRowsListed("playermgr", {kPlayermgrClassRows});

}  // namespace

void PlayerMgr::RegisterZephyr() {
  // clang-format off
  // clang-format on
  if (!VM::IsCreated()) return;
  // The class comes first, as the global is a table made from it. If either cannot be made, the
  // global is left as it was.
  VM::VMObject* cls = ScriptClass_Build(&gClass, "playermgr", kPlayermgrClassRows);
  if (VM::VMObject* t = cls ? VM::NewTable(cls) : nullptr) VM::SetVarTable(kGlobal, t);
}

void PlayerMgr::ReleaseZephyr() { ScriptClass_Release(&gClass); }

void PlayerMgr::DPlayer(int nArgs, int r) {
  int n = 0;
  if (nArgs > 2) {
    VM::Error("*** PlayerMgr::DPlayer - Error, syntax is playermgr:player(number). number is optional.***\n");
    return;
  }
  if (nArgs == 2) {
    ScriptArgs a(nArgs, "PlayerMgr::DPlayer");
    if (!VM::IsNumber(a.Arg(1))) {
      // Only a message: n keeps its 0, so the call goes on and still returns player 0. Too many
      // arguments or a number other than 0 or 1 return with the result unset instead.
      VM::Error("*** PlayerMgr::DPlayer - Error, syntax is playermgr:player(number). number is optional. ***\n");
    } else {
      n = a.CheckInt(1);
      if (!a.Ok()) return;
    }
  }
  if (n != 0 && n != 1) {
    VM::Error("*** PlayerMgr::DPlayer - Error, player number is not set to 0 or 1 ***\n");
    return;
  }
  ReturnObject(r, GetPlayer(n));
}

void PlayerMgr::DSetStartingPlayerCount(int nArgs, int) {
  ScriptArgs a(nArgs, "PlayerMgr::DSetStartingPlayerCount");
  const int n = a.CheckInt(1);
  if (!a.Ok()) return;
  // The comparison needs the old count, so it has to come before the assignment below. The count
  // is static and is stored even when there is no manager to flag.
  if (n != mvStartingPlayerCount && Mgr()) Mgr()->startCountChanged = 1;
  mvStartingPlayerCount = n;
}

void PlayerMgr::DRemovePlayer2(int, int) {
  PlayerMgr* m = Mgr();
  // With slot 1 empty, or on a second call, nothing changes, not even the starting count.
  if (!m || !m->players[1] || m->player2Removed) return;
  // The player is only marked as removed and stays in players[1]. Clearing the script global below
  // is what takes the name away from scripts.
  m->player2Removed = 1;
  mvStartingPlayerCount = 1;
  VM::VarType nil{};
  VM::SetNil(&nil);
  VM::SetVar(kPlayer2Global, &nil);
}

void PlayerMgr::DIsAbleToRemovePlayer2(int, int r) {
  PlayerMgr* m = Mgr();
  // Goes by the twoPlayer flag and not by players[1], so it can be true while the second slot is
  // empty.
  VM::ReturnBool(r, m && !m->player2Locked && m->twoPlayer);
}

void PlayerMgr::DLockMovement(int nArgs, int) { Lock(nArgs, true); }
void PlayerMgr::DUnlockMovement(int nArgs, int) { Lock(nArgs, false); }

void PlayerMgr::DRailCam(int, int r) { ReturnObject(r, GetCamera(CAMERA_RAIL)); }
void PlayerMgr::DFixedCam(int, int r) { ReturnObject(r, GetCamera(CAMERA_FIXED)); }
void PlayerMgr::DBallNChainCam(int, int r) { ReturnObject(r, GetCamera(CAMERA_FOLLOW)); }

void PlayerMgr::DSetCameraMode(int nArgs, int) {
  PlayerMgr* m = Mgr();
  ScriptArgs a(nArgs, "PlayerMgr::DSetCameraMode");
  // The mode arrives as userdata whose value is the CRC-32 of its name, which is why it is
  // compared with hashes below and not with strings.
  if (!a.Need(2) || !m || !VM::IsUserdata(a.Arg(1))) return VM::NativeDidNothing();
  const u32 name = a.Arg(1)->value;
  int id = -1;
  if (name == Keystone::Crc32("railcam").Value())
    id = CAMERA_RAIL;
  else if (name == Keystone::Crc32("fixedcam").Value())
    id = CAMERA_FIXED;
  else if (name == Keystone::Crc32("ballnchaincam").Value())
    id = CAMERA_FOLLOW;
  else if (name == Keystone::Crc32("aim").Value())
    id = CAMERA_AIM;
  if (id < 0) HostNames_ReportLack("camera mode", name);  // Host: said once, with the call
  // An unknown name, the current camera or the one asked for already: nothing changes.
  if (id < 0 || GetCamera(id) == m->currentCamera) return VM::NativeDidNothing();
  if (m->switchCamera && m->requestedCamera == id) return VM::NativeDidNothing();
  // There is one request slot, so a later call before the switch is carried out replaces the
  // earlier one: asking for "railcam" and then "fixedcam", with neither current, leaves only the
  // fixed camera requested.
  m->requestedCamera = (u8)id;
  m->switchCamera = 1;
}

void PlayerMgr::DLockCamera(int, int) {
  // The lock is set on the camera that is current at the time of the call; one that setcameramode
  // has only requested is not touched.
  if (BaseCamera* c = GetBaseCamera()) c->mLocked = 1;
}

void PlayerMgr::DUnlockCamera(int, int) {
  if (BaseCamera* c = GetBaseCamera()) c->mLocked = 0;
}

void PlayerMgr::DBeam(int nArgs, int r) {
  // Nil is stored before any check, so the error returns below leave nil as the result.
  VM::ReturnNil(r);
  PlayerMgr* m = Mgr();
  ScriptArgs args(nArgs, "PlayerMgr::DBeam");
  VM::VMObject *first = VM::GetTable(args.Arg(1)), *second = VM::GetTable(args.Arg(2));
  if (nArgs == 3) {
    if (!first || !second) {
      VM::Error("Error: Syntax is playermgr:beam(position1, position2) ***\n");
      return;
    }
    V_t a, b;
    f32 angleA, angleB;
    DScriptMgr::Table2PosAngle(first, &a, &angleA);
    DScriptMgr::Table2PosAngle(second, &b, &angleB);
    // Each player gets a position and angle of its own. Beam does nothing for an index without a
    // player, so the second call is harmless when slot 1 is empty.
    Beam(&a, angleA, 0);
    Beam(&b, angleB, 1);
    return;
  }
  if (nArgs != 2 || !first) {
    VM::Error("Error: Syntax is playermgr:beam(position) ***\n");
    return;
  }
  V_t pos;
  f32 angle;
  DScriptMgr::Table2PosAngle(first, &pos, &angle);
  Beam(&pos, angle, 0);
  Player* p0 = m ? m->players[0] : nullptr;
  if (p0 && m->players[1]) {
    // With one position, the second player is placed relative to it along the axes of player 0's
    // matrix, read after player 0 was beamed. With a p2relativepos of x 1 and z 2, the point is
    // pos plus one side axis minus two forward axes. Both players get the same angle.
    const V_t join = m->JoinPoint(p0->GetMtx(), &pos);
    Beam(&join, angle, 1);
  }
}

void PlayerMgr::DKillAll(int, int r) {
  VM::ReturnNil(r);
  for (int i = 0; i < MAX_PLAYERS; i++)
    if (PersonSim* p = GetPersonSim(i)) p->Kill(kKillCause);
}

void PlayerMgr::DAllPlayerInZone(int nArgs, int r) {
  int zone;
  if (!ZoneArg(nArgs, &zone, "Error: Syntax is playermgr:allplayerinzone('zone_name') ***\n")) return;
  PersonSim* p0 = GetPersonSim(0);
  PersonSim* p1 = GetPersonSim(1);
  // Player 0 must exist and be inside. A missing player 1 does not hold the answer back, so with
  // one player this equals oneplayerinzone.
  VM::ReturnBool(r, p0 && p0->IsInZone(zone) && (!p1 || p1->IsInZone(zone)));
}

void PlayerMgr::DOnePlayerInZone(int nArgs, int r) {
  int zone;
  if (!ZoneArg(nArgs, &zone, "Error: Syntax is playermgr:oneplayerinzone('zone_name') ***\n")) return;
  PersonSim* p0 = GetPersonSim(0);
  PersonSim* p1 = GetPersonSim(1);
  // Either player is enough, and a missing one counts as outside; with no players the answer is
  // false.
  VM::ReturnBool(r, (p0 && p0->IsInZone(zone)) || (p1 && p1->IsInZone(zone)));
}

void PlayerMgr::DAddHealth(int nArgs, int) {
  const VM::VarType* amount = ScriptArgs(nArgs, "PlayerMgr::DAddHealth").Arg(1);
  if (nArgs != 2 || !VM::IsNumber(amount)) {
    VM::Error("*** DAddHealth - Error, syntax is playermgr:addhealth(amount) ***\n");
    return;
  }
  // Acts on player 0 only. The amount is passed on unchecked, sign included.
  if (PersonSim* p = GetPersonSim(0)) p->AddHealth(VM::GetNumber(amount));
}

void PlayerMgr::DGetHealth(int, int r) {
  // Reads the manager's own health field, whereas addhealth goes to the person. Without a manager
  // the result stays unset.
  if (PlayerMgr* m = Mgr()) VM::ReturnNumber(r, m->health);
}

void PlayerMgr::DAddLife(int nArgs, int) {
  ScriptArgs a(nArgs, "PlayerMgr::DAddLife");
  if (nArgs != 2 || !VM::IsNumber(a.Arg(1))) {
    VM::Error("*** DAddLife - Error, syntax is playermgr:addlife(amount) ***\n");
    return;
  }
  // The sum below is done in long long so that a huge n cannot overflow before the clamp: 120
  // lives plus 10 gives 127, and plus 2147483647 gives 127 too.
  const int n = a.CheckInt(1);
  // The count saturates at the field's range: lives never wrap.
  if (PlayerMgr* m = Mgr(); m && a.Ok())
    m->lives = (s8)std::clamp<long long>((long long)m->lives + n, LIVES_MIN, LIVES_MAX);
}

void PlayerMgr::DGetLife(int, int r) {
  if (PlayerMgr* m = Mgr()) VM::ReturnNumber(r, (f32)m->lives);
}

void PlayerMgr::DIsCharLoaded(int nArgs, int r) {
  static const char kMessage[] = "*** PlayerMgr::DIsCharLoaded - Error, player number is not set to 0 or 1 ***\n";
  PersonSim* p;
  // A person whose character is not there yet answers false, the same as a missing player.
  if (QueriedPerson(nArgs, kMessage, &p)) VM::ReturnBool(r, p && p->GetCharacter());
}

void PlayerMgr::DIsTexResolved(int nArgs, int r) {
  static const char kMessage[] = "*** PlayerMgr::DIsTexResolved - Error, player number is not set to 0 or 1 ***\n";
  PersonSim* p;
  if (!QueriedPerson(nArgs, kMessage, &p)) return;
  Character* c = p ? p->GetCharacter() : nullptr;
  VM::ReturnBool(r, c && c->IsSavedTexResolved());
}

// Takes four angles in degrees, all or nothing. If the count is wrong or one of them is not a
// number, no message is given and the aim camera receives four zeros.
void PlayerMgr::DSetCameraAimLimits(int nArgs, int) {
  ScriptArgs a(nArgs, "PlayerMgr::DSetCameraAimLimits");
  f32 v[4] = {0, 0, 0, 0};
  bool numbers = nArgs == 5;
  // Stops at the first argument that is not a number. A wrong count skips the loop altogether, as
  // numbers starts out false.
  for (int i = 1; numbers && i < 5; i++) numbers = VM::IsNumber(a.Arg(i));
  if (numbers)
    for (int i = 0; i < 4; i++) v[i] = WrappedRadians(VM::GetNumber(a.Arg(i + 1)));
  if (CameraAim* c = static_cast<CameraAim*>(GetCamera(CAMERA_AIM))) c->SetCameraAimLimits(v[0], v[1], v[2], v[3]);
}

void PlayerMgr::DCameraShake(int nArgs, int) {
  ScriptArgs a(nArgs, "PlayerMgr::DCameraShake");
  // Both arguments are read before the single Ok test, so one bad argument means no shake at all.
  const f32 strength = a.CheckNumber(1), time = a.CheckNumber(2);
  if (!a.Ok()) return;
  if (BaseCamera* c = GetBaseCamera()) c->SetShake(strength, time);
}
