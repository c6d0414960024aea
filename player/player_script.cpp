// Player (see player.h): the script class "player". Scripts reach a player
// as a table of this class; every native finds its player through the
// table's this-userdata and does nothing without one. Errors are reported
// with their message and leave the result unset.

#include <cstdio>

#include "ai/aivomanager.h"
#include "character/personsim.h"
#include "components/componentcontainermgr.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "gameplay/animationcontrolcomponent.h"
#include "player/player.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

namespace {

// Lets scripts drive a player by binding script names to native functions. A native typically
// checks its arguments through ScriptArgs, finds the player with This(), and then reads or changes
// the Player, its PersonSim or the voice queue. Argument 0 is the player itself, so Need(2) asks
// for one real argument. Several setters compare the wanted state with the present one and report
// NativeDidNothing when they agree. kPlayerClassRows ties the names to the natives, and
// GetZephyrClass builds the class from it.
constexpr u64 kPersonAttachFlag = 0x400ull << 32;  // first word 0x400
// PersonSim flags are one 64-bit value with the first word in the upper half, which is why the
// flag above is shifted by 32 and these two are not.
constexpr u64 kPersonStrafe = LO_STRAFECLASS;      // second word 0x400000
constexpr u64 kPersonTurnToMove = LO_SMOOTHTURN;   // second word 0x2000000

// Holds the built class between GetZephyrClass and DestroyZephyrClass, which both work on it by
// address.
VM::VMObject* gClass = nullptr;

Player* This() { return ScriptClass_ThisOr<Player>((int)PLAYER_DESC_TYPE, nullptr); }

// Tests the type strictly: nil or a number is not a boolean here, whereas VM::GetAsBool takes the
// truth of whatever value it is given.
bool IsBool(const VM::VarType* v) { return v->type == VM::T_BOOLEAN; }

// A name argument: a name value (userdata hash) or a string, hashed; its
// text for messages (the hash in hex for a name value). False otherwise.
bool NameArg(const VM::VarType* v, u32* hash, char* text, size_t size) {
  // A name value already carries its hash, so it is used as it is. On a false return neither hash
  // nor text has been written, so callers set both beforehand.
  if (v->type == VM::T_USERDATA) {
    *hash = v->value;
    if (text) snprintf(text, size, "%08x", (unsigned)v->value);
    return true;
  }
  if (v->type == VM::T_STRING) {
    const char* s = VM::GetStringText(VM::ObjectOf(v));
    if (!s) return false;
    *hash = Keystone::Crc32(s).Value();
    if (text) snprintf(text, size, "%s", s);
    return true;
  }
  return false;
}

// For callers that print no message; the null text makes the full version skip the formatting.
bool NameArg(const VM::VarType* v, u32* hash) { return NameArg(v, hash, nullptr, 0); }

// An "attach" flag: a number truncated (refused when it does not convert),
// else the truth of the value; 0 when not passed.
int Flag(ScriptArgs& a, int i) {
  if (i >= a.Count()) return 0;
  return VM::IsNumber(a.Arg(i)) ? a.CheckInt(i) : VM::GetAsBool(a.Arg(i));
}

// Null when the player has no person; playvo and queuevo pass that on as their lookup table.
VM::VMObject* VoLookup(Player* p) { return p->mpPerson ? p->mpPerson->mpVOLookupTable : nullptr; }

// "playvo" and "playvo_ex": the vo name at argument first, then an
// optional function and an optional boolean.
void PlayVo(Player* p, const ScriptArgs& a, VM::VMObject* lookup, int first, int result) {
  // The index first is 1 for playvo and 2 for playvo_ex, where the lookup table takes place 1.
  // Without a usable name nothing is played, yet the result is still set to nil.
  u32 vo = 0;
  if (a.Count() > first && NameArg(a.Arg(first), &vo)) {
    VM::VMObject* done = VM::GetFunction(a.Arg(first + 1));
    // Only a real boolean counts; a value of another type gives 0 instead of being judged by its
    // truth.
    const int flag = IsBool(a.Arg(first + 2)) ? VM::GetBool(a.Arg(first + 2)) : 0;
    AiVoManager::Play(p->GetPosition(), p, lookup, Keystone::Crc32((int)vo), done, flag);
  }
  VM::ReturnNil(result);
}

// The table is built with a fixed angle of 0, so its angle says nothing about where the player is
// facing.
void DPosition(int, int result) {
  if (Player* p = This()) VM::ReturnTable(result, DScriptMgr::PosAngle2Table(p->GetPosition(), 0.0f));
}

void DPlayVo(int nArgs, int result) {
  ScriptArgs a(nArgs, "Player::DPlayVo");
  if (!a.Need(2)) return VM::ReturnNil(result);
  if (Player* p = This()) PlayVo(p, a, VoLookup(p), 1, result);
}

// Differs from playvo in taking the lookup table from the script's own argument instead of from
// the person.
void DPlayVoEx(int nArgs, int result) {
  ScriptArgs a(nArgs, "Player::DPlayVoEx");
  if (!a.Need(3)) return VM::ReturnNil(result);
  Player* p = This();
  if (!p) return;
  PlayVo(p, a, VM::GetTable(a.Arg(1)), 2, result);
}

void DFlushVo(int, int result) {
  Player* p = This();
  if (!p) return;
  // The queue is flushed before the stop, so no waiting line is left to follow the one being
  // stopped. Both calls go by the player's position, not by the player.
  AiVoManager::FlushQueue(p->GetPosition());
  AiVoManager::Stop(p->GetPosition());
  VM::ReturnNil(result);
}

void DQueueVo(int nArgs, int result) {
  ScriptArgs a(nArgs, "Player::DQueueVo");
  if (!a.Need(2)) return VM::ReturnNil(result);
  Player* p = This();
  if (!p) return;
  u32 vo = 0;
  // Uses the person's lookup table as playvo does, but takes no function to call afterwards. An
  // argument that is not a name is passed over without a message.
  if (NameArg(a.Arg(1), &vo)) AiVoManager::QueuePlay(p->GetPosition(), p, VoLookup(p), Keystone::Crc32((int)vo), 1);
  VM::ReturnNil(result);
}

// Sets nil, instead of leaving the result unset, when there is no player, no person or no table.
void DPerson(int, int result) {
  Player* p = This();
  VM::VMObject* t = p && p->mpPerson ? p->mpPerson->GetZephyrTable() : nullptr;
  if (t)
    VM::ReturnTable(result, t);
  else
    VM::ReturnNil(result);
}

void DEnableAbility(int nArgs, int result) {
  Player* p = This();
  if (!p) return;
  u32 name = 0;
  ScriptArgs a(nArgs, "Player::DEnableAbility");
  // Kept so that the end of the function can tell whether the call changed the mask.
  const u32 was = p->mAbilities;
  // These counts include the player, so they match the one or two parameters named in the message
  // below.
  if (nArgs == 2 || nArgs == 3) {
    const bool withFlag = nArgs == 3;
    if (!NameArg(a.Arg(1), &name) || (withFlag && !IsBool(a.Arg(2)))) {
      VM::Error("Error: Syntax is player:enableability(type, true/false) ***\n");
    } else {
      // An unknown name gives bit 0, and both the or and the and-not below then leave the mask as
      // it was.
      const u32 bit = Player::GetAbilityFlagFromCrc32((int)name);
      if (!bit) HostNames_ReportLack("ability", name);  // Host: changes nothing; said once, with the call
      // Without the boolean the ability is switched on. With mask 0x5 and bit 0x4, passing false
      // leaves 0x1.
      if (!withFlag || VM::GetBool(a.Arg(2)))
        p->mAbilities |= bit;
      else
        p->mAbilities &= ~bit;
    }
  } else {
    VM::Error("Error: Expected 1 or 2 parameters! ***\n");
  }
  PersonSim* person = p->GetPersonSim();
  // The person keeps its own copy of the mask, so the call counts as idle only when that copy
  // agrees too. SetAbilities below runs in either case and brings the two together.
  if (p->mAbilities == was && (!person || person->mnAbilities == (int)was)) VM::NativeDidNothing();  // already so
  p->SetAbilities(p->mAbilities);
  VM::ReturnNil(result);
}

void DIsAbilityEnabled(int nArgs, int result) {
  ScriptArgs a(nArgs, "Player::DIsAbilityEnabled");
  if (!a.Need(2)) return VM::ReturnNil(result);
  Player* p = This();
  if (!p) return;
  u32 name = 0;
  if (!NameArg(a.Arg(1), &name)) {
    VM::Error("Error: Syntax is player:isabilityenabled(type) ***\n");
    // Leaves the result unset, while an unknown ability name goes on to return false.
    return;
  }
  const u32 bit = Player::GetAbilityFlagFromCrc32((int)name);
  if (!bit) HostNames_ReportLack("ability", name);  // Host: never enabled; said once, with the call
  VM::ReturnBool(result, bit && (p->mAbilities & bit) ? 1 : 0);
}

// A single flag, not a counter: one unlockmovement undoes any number of locks. isabletotransform
// and isplayermovementdisabled read the same flag.
void DLockMovement(int, int) {
  Player* p = This();
  if (!p) return;
  if (p->GetFlags() & Player::FLAG_MOVEMENT_LOCKED) return VM::NativeDidNothing();  // already so
  p->SetFlags(Player::FLAG_MOVEMENT_LOCKED);
}

void DUnlockMovement(int, int) {
  Player* p = This();
  if (!p) return;
  if (!(p->GetFlags() & Player::FLAG_MOVEMENT_LOCKED)) return VM::NativeDidNothing();  // already so
  p->ClearFlags(Player::FLAG_MOVEMENT_LOCKED);
}

void DAttach(int nArgs, int) {
  ScriptArgs a(nArgs, "Player::DAttach");
  if (!a.Need(2)) return;
  Player* p = This();
  if (!p) return;
  u32 name = 0;
  // Starts empty because the error below prints it even when the argument was not a name and
  // NameArg wrote nothing.
  char text[128] = "";
  ComponentContainer* c =
      NameArg(a.Arg(1), &name, text, sizeof text) ? ComponentContainerMgr::FindContainer((int)name) : nullptr;
  if (!c) {
    VM::Error(
        "*** DAttach - Error, Object '%s' not found. If this is a marker, make sure you assigned root|marker or "
        "other components to it.\n",
        text);
    return;  // nothing to attach to
  }
  if (!p->mpPerson) return;
  const int flag1 = Flag(a, 2);
  const int flag2 = Flag(a, 3);
  // Flag may have refused a number that does not convert; stopping here keeps the person from
  // being attached with a bad flag.
  if (!a.Ok()) return;
  p->mpPerson->DoAttach(c, flag1, flag2, 1, nullptr, 1);
  // Changed only when a fifth argument, counting the player, is passed: attach(name, 1, 0, true)
  // sets the flag, and attach(name, 1, 0) leaves it as it was.
  if (nArgs > 4) p->mpPerson->SetFlag(kPersonAttachFlag, VM::GetAsBool(a.Arg(4)));
}

void DDetach(int, int) {
  Player* p = This();
  if (!p || !p->mpPerson || !p->mpPerson->TstFlag(LO_ATTACHED)) return VM::NativeDidNothing();  // nothing attached
  p->mpPerson->DoDetach();
}

void DUseAnimationControl(int nArgs, int) {
  ScriptArgs a(nArgs, "Player::DUseAnimationControl");
  if (!a.Need(2)) return;
  Player* p = This();
  if (!p) return;
  // Cast in two steps, through the ZephyrObject base first, so that the step down to the component
  // can adjust the pointer.
  auto* c = static_cast<AnimationControlComponent*>(
      static_cast<ZephyrObject*>(ZephyrObject::GetThis(a.Arg(1), AnimationControlComponent::ZEPHYR_TYPE)));
  // Set before the state switch, so the control is already in place when the state is entered. A
  // player already in that state only gets the new control and does not enter it again.
  p->mpAnimationControl.Set(c);
  if (p->GetCurrentState() != p->mStateAnimationControl.mnId) p->SwitchToState(p->mStateAnimationControl.mnId);
}

// A name selects that table, and nil goes back to the animDesc of the player's own desc. Other
// types change nothing.
void DChangeAnimTable(int nArgs, int) {
  ScriptArgs a(nArgs, "Player::DChangeAnimTable");
  if (!a.Need(2)) return;
  Player* p = This();
  if (!p || !p->mpPerson) return;
  u32 name = 0;
  if (NameArg(a.Arg(1), &name))
    p->mpPerson->ChangeAnimTable((int)name);
  else if (VM::IsNil(a.Arg(1)) && p->GetDesc())
    p->mpPerson->ChangeAnimTable((int)p->GetDesc()->animDesc);
}

// Replaces the person's lookup table, the one VoLookup reads for playvo and queuevo; playvo_ex
// brings its own and is not affected.
void DChangeVoLookupTable(int nArgs, int) {
  ScriptArgs a(nArgs, "Player::DChangeVoLookupTable");
  if (!a.Need(2)) return;
  Player* p = This();
  if (p && p->mpPerson) p->mpPerson->ChangeVOLookupTable(VM::GetTable(a.Arg(1)));
}

void DSetInputCb(int nArgs, int) {
  ScriptArgs a(nArgs, "Player::DSetInputCb");
  if (!a.Need(2)) return;
  Player* p = This();
  if (!p) return;
  // The frame count is optional: when it is missing or not a number, mEdgeClearFrames keeps its
  // earlier value.
  const bool edge = VM::IsNumber(a.Arg(2));
  const u32 edgeFrames = edge ? a.CheckUnsigned(2) : 0u;
  // Checked before anything is stored, so a refused number changes neither the callback nor the
  // frame count.
  if (!a.Ok()) return;
  // Locked while held (released on replacement and with the player): an
  // unlocked function could be collected while the player still calls it.
  VM::VMObject* f = VM::GetFunction(a.Arg(1));
  // The frame count is compared only when one was passed; setting the same function again without
  // it is no change.
  if (p->mpInputCallback.Get() == f && (!edge || p->mEdgeClearFrames == (s32)edgeFrames))
    return VM::NativeDidNothing();  // already so
  p->mpInputCallback.Set(f);
  if (edge) p->mEdgeClearFrames = (s32)edgeFrames;
}

void DGetHealth(int, int result) {
  if (Player* p = This()) VM::ReturnNumber(result, p->GetHealth());
}

void DStrafeMovement(int nArgs, int) {
  ScriptArgs a(nArgs, "Player::DStrafeMovement");
  if (!a.Need(2)) return;
  Player* p = This();
  if (!p) return;
  const int on = VM::GetAsBool(a.Arg(1));
  // Set for both true and false, and even without a person: it records that a script has made the
  // choice, not what the choice was.
  p->mStrafeScripted = 1;
  if (!p->mpPerson) return;
  p->mpPerson->SetFlag(kPersonStrafe, on);
  // The two flags are kept opposite, so switching strafing on takes turn-to-move away and
  // switching it off gives it back.
  p->mpPerson->SetFlag(kPersonTurnToMove, !on);
}

void DUnlockAttack(int nArgs, int) {
  ScriptArgs args(nArgs, "Player::DUnlockAttack");
  if (!args.Need(2)) return;
  Player* p = This();
  u32 id = 0;
  if (!p || !NameArg(args.Arg(1), &id)) return;
  // Unlocks by default; a false third argument locks the attack again.
  const u32 unlocked = nArgs > 2 ? (u32)VM::GetAsBool(args.Arg(2)) : 1u;
  for (PlayerAttackDefinition& a : p->maAttacks) {
    // Nodes cleared by RemoveAllAttacks hold id 0, so an id of 0 must not match. Ids are unique in
    // the graph, so the first hit is enough, and it counts wherever a combo reaches that attack.
    // An attack not yet in the graph is not remembered for later.
    if ((u32)a.mnDescId == id && id) {
      a.mUnlocked = unlocked;
      return;
    }
  }
}

void DRemoveAllAttacks(int, int) {
  // Also drops the unlocks made by script, since an attack added again takes its unlocked state
  // from its desc.
  if (Player* p = This()) p->RemoveAllAttacks();
}

void DAddStartAttack(int nArgs, int) {
  ScriptArgs a(nArgs, "Player::DAddStartAttack");
  if (!a.Need(2)) return;
  Player* p = This();
  u32 id = 0;
  // Brings in the attack's follow-ups as well. A failure is reported only through OSReport, and
  // the script gets no result to test.
  if (p && NameArg(a.Arg(1), &id)) p->AddStartAttack(id);
}

void DIsAbleToTransform(int, int result) {
  Player* p = This();
  if (!p) return;
  const PersonSim* s = p->mpPerson;
  // Any mode other than idle or run, such as attacking, gives false, and so does a player without
  // a person.
  const bool able = s && (s->mnMode == PM_IDLE || s->mnMode == PM_RUN) &&
                    !(p->GetFlags() & Player::FLAG_MOVEMENT_LOCKED) && !s->IsBlocking();
  VM::ReturnBool(result, able ? 1 : 0);
}

void DIsPlayerMovementDisabled(int, int result) {
  Player* p = This();
  if (!p) return;
  // Wider than the flag set by lockmovement: a cutscene without control or one of the other locks
  // also counts, so this can stay true after unlockmovement.
  const bool off =
      Player::IsCutsceneWithoutControl() || (p->GetFlags() & (Player::FLAG_LOCKED_ANY | Player::FLAG_MOVEMENT_LOCKED));
  VM::ReturnBool(result, off ? 1 : 0);
}

// nil removes the callback, while a value of another type raises the error and keeps the present
// one. The arguments the function will get are put together in Player::QueueComboCallback.
void DSetComboCallback(int nArgs, int) {
  ScriptArgs a(nArgs, "Player::DSetComboCallback");
  if (!a.Need(2)) return;
  Player* p = This();
  if (!p) return;
  const VM::VarType* v = a.Arg(1);
  if (VM::IsFunction(v))
    p->SetComboCallback(VM::GetFunction(v));
  else if (VM::IsNil(v))
    p->SetComboCallback(nullptr);
  else
    VM::Error("Error, syntax is player:setcombocallback(function)\n");
}

}  // namespace

namespace {

// The number in a row counts the player as an argument, so position has 1 and isabilityenabled 2.
// Rows with -1 belong to natives that check their own count, so a new native with optional
// arguments needs such a check.
const ScriptClassRow kPlayerClassRows[] = {
    {"position",                 nullptr,             1,  DPosition},
    {"playvo",                   "play_voiceover",    -1, DPlayVo},
    {"playvo_ex",                "play_voiceover_ex", -1, DPlayVoEx},
    {"flushvo",                  "flush_voiceover",   1,  DFlushVo},
    {"queuevo",                  "queue_voiceover",   -1, DQueueVo},
    {"person",                   nullptr,             1,  DPerson},
    {"enableability",            nullptr,             -1, DEnableAbility},
    {"isabilityenabled",         nullptr,             2,  DIsAbilityEnabled},
    {"lockmovement",             nullptr,             1,  DLockMovement},
    {"unlockmovement",           nullptr,             1,  DUnlockMovement},
    {"attach",                   nullptr,             -1, DAttach},
    {"detach",                   nullptr,             1,  DDetach},
    {"useanimationcontrol",      nullptr,             2,  DUseAnimationControl},
    {"changeanimtable",          nullptr,             2,  DChangeAnimTable},
    {"changevolookuptable",      nullptr,             2,  DChangeVoLookupTable},
    {"setinputcb",               nullptr,             -1, DSetInputCb},
    {"gethealth",                nullptr,             1,  DGetHealth},
    {"strafemovement",           nullptr,             2,  DStrafeMovement},
    {"unlockattack",             nullptr,             -1, DUnlockAttack},
    {"removeallattacks",         nullptr,             1,  DRemoveAllAttacks},
    {"addstartattack",           nullptr,             2,  DAddStartAttack},
    {"isabletotransform",        nullptr,             1,  DIsAbleToTransform},
    {"isplayermovementdisabled", nullptr,             1,  DIsPlayerMovementDisabled},
    {"setcombocallback",         nullptr,             2,  DSetComboCallback},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kPlayerClassRowsListed("player", {kPlayerClassRows});

}  // namespace

VM::VMObject* Player::GetZephyrClass() {
  // clang-format off
  // clang-format on
  return ScriptClass_Build(&gClass, "player", kPlayerClassRows);
}

// Releases what GetZephyrClass built, through the same gClass variable.
void Player::DestroyZephyrClass() { ScriptClass_Release(&gClass); }
