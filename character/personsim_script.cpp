// The script class "person": the natives scripts reach through a person's
// table. Each finds its person through argument 0, does nothing when none
// is bound and writes its result only to a real result slot. Main thread
// only.

#include <cmath>
#include <utility>

#include "core/crc32.h"
#include "core/hostnames.h"
#include "character/attackattributes.h"
#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "character/personsimmgr.h"
#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "core/brixmtx.h"
#include "core/streamunittypes.h"
#include "gfx/animtreeskelanim.h"
#include "gfx/character.h"
#include "gfx/cs_skelbone.h"
#include "gfx/cs_skelmarker.h"
#include "gfx/lightstate.h"
#include "gfx/skin_4_wii.h"
#include "host/mtx.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

namespace {

// Turns calls on a script's person object into reads and changes of a PersonSim. A native receives
// the argument count n, which includes the person itself, and the result slot r; it reads its
// values through ScriptArgs and then acts on the person, its Character or its containers. The
// callbacks scripts hand over are held in HostScriptFunctionRef members of the person. kPersonRows
// ties the script names to the natives, and GetZephyrClass and DestroyZephyrClass build and
// release the class table from it through this one pointer.
VM::VMObject* PersonSim_pClassTable = nullptr;

// The cause DKill passes on when the script names none.
constexpr u32 kCauseMelee = 0x11ABFEA5;
// Hand ids as scripts pass them to sethand; DSetHand compares its first argument with these two.
constexpr u32 kHandLeft = 0x7A67E768;
constexpr u32 kHandRight = 0xB4CA7514;
// Degrees in a radian. The person holds its angles in radians and scripts see degrees, so results
// are multiplied by this and arguments divided by it.
constexpr float kRadToDeg = 57.2957764f;

PersonSim* This() { return ScriptClass_This<PersonSim>(PersonSim::ZEPHYR_TYPE); }

void ReturnId(int result, u32 id) {
  // Ids go out as userdata, the same type that DInZone and DKill demand for an id argument, so a
  // returned id can be passed straight back in.
  if (VM::VarType* v = VM::AbsSlot(result)) VM::Put(v, VM::T_USERDATA, id);
}

// A live function or nil: what a held callback may take.
bool IsCallback(const VM::VarType* v) {
  return v->type == VM::T_FUNCTION ? VM::GetFunction(v) != nullptr : v->type == VM::T_NIL;
}

// A function or nil for a held callback: the old one unlocked, the new one
// locked. false (nothing changed) for any other value.
bool TakeCallback(HostScriptFunctionRef* held, const VM::VarType* v) {
  if (!IsCallback(v)) return false;
  held->Set(VM::GetFunction(v));
  return true;
}

void DropCallback(HostScriptFunctionRef* held) { held->Reset(); }

// ---- Queries ---------------------------------------------------------------------------------------

void DGetPlayerSlot(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mnPlayer);
}
void DGetName(int, int r) {
  if (PersonSim* p = This()) ReturnId(r, (u32)p->mnName);
}
void DGetPos(int, int r) {
  PersonSim* p = This();
  // The slot is tested before the table is built, so a call whose result is dropped creates no
  // table.
  if (!p || !VM::AbsSlot(r)) return;
  if (VM::VMObject* t = DScriptMgr::PosAngle2Table(&p->mvPos, p->mfAngle)) VM::ReturnTable(r, t);
}
void DGetAngle(int, int r) {
  // A facing of 1.5708 is returned as 90.
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfAngle * kRadToDeg);
}
void DGetFaction(int, int r) {
  // The faction belongs to the descriptor and not to the person, so it is read through mpDesc on
  // every call.
  if (PersonSim* p = This()) ReturnId(r, p->mpDesc->triggerGroup);
}
void DGetType(int, int r) {
  if (PersonSim* p = This()) ReturnId(r, (u32)p->mnType);
}
void DIsDead(int, int r) {
  if (PersonSim* p = This()) VM::ReturnBool(r, p->mnMode == PM_DEAD);
}
void DIsStruggling(int, int r) {
  if (PersonSim* p = This()) VM::ReturnBool(r, p->mnMode == PM_STRUGGLE);
}
void DIsIncapacitated(int, int r) {
  PersonSim* p = This();
  if (!p) return;
  int m = p->mnMode;
  // Dead and struggling persons count here too, so this is true whenever DIsDead or DIsStruggling
  // is; being hit or stunned adds two more modes.
  VM::ReturnBool(r, m == PM_HIT || m == PM_DEAD || m == PM_STUNNED || m == PM_STRUGGLE);
}
void DGetMoveSpeed(int, int r) {
  PersonSim* p = This();
  // The length of the whole velocity, vertical part included: (3, -4, 0) gives 5, so a falling
  // person has speed without walking.
  if (p) VM::ReturnNumber(r, std::sqrt(p->mvVel.x * p->mvVel.x + p->mvVel.y * p->mvVel.y + p->mvVel.z * p->mvVel.z));
}
void DGetCapsuleRadius(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mpDesc->proxyRadius);
}
void ReturnContainer(int r, ComponentContainer* c) {
  // A missing container and one without a script table both come back as nil, so a script needs
  // only one test.
  VM::VMObject* t = c ? c->GetZephyrTable() : nullptr;
  if (t) {
    VM::ReturnTable(r, t);
  } else {
    VM::ReturnNil(r);
  }
}
void DGetContainer(int, int r) {
  if (PersonSim* p = This()) ReturnContainer(r, p->mpContainer);
}
void DGetWeapon(int, int r) {
  // Only the right hand is looked at; a weapon held anywhere else is not found by this call.
  if (PersonSim* p = This()) ReturnContainer(r, p->mapWeapons[WEAPON_RIGHTHAND]);
}
void DGetAISectorID(int, int r) {
  if (PersonSim* p = This()) ReturnId(r, (u32)p->GetAISectorID());
}
void DInZone(int n, int r) {
  PersonSim* p = This();
  if (!p) return;
  const VM::VarType* zone = ScriptArgs(n, "PersonSim::DInZone").Arg(1);
  // The zone is matched by id, so a value of any other type, a plain string included, is answered
  // with the syntax message.
  if (!VM::IsUserdata(zone)) return VM::Error("Error, syntax is person:inzone('zone_name')\n");
  // A person without a zone list is in no zone.
  VM::ReturnBool(r, p->IsInZone((int)zone->value));
}

// ---- Health, energy and death ----------------------------------------------------------------------

void DGetHealth(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfHealth);
}
void DSetHealth(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  const VM::VarType* v = ScriptArgs(n, "PersonSim::DSetHealth").Arg(1);
  if (!VM::IsNumber(v))
    return VM::Error("Error: Syntax is person:sethealth(float); the value should be in the range of 0.0 to 1.0 ***\n");
  // This goes through the shared health rule rather than writing mfHealth, so the descriptor's
  // adjustment is applied and the health callback is scheduled.
  PersonSim_SetHealth(p, VM::GetNumber(v));
}
void DGetMaxHealth(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfMaxHealth);
}
void DAddMaxHealth(int n, int) {
  float v;
  // The value is a change and not a new maximum, and the current health is not moved along with
  // it.
  if (PersonSim* p = This(); p && ScriptArgs(n, "PersonSim::DAddMaxHealth").GetNumber(1, &v)) p->mfMaxHealth += v;
}
void DAddHealth(int n, int) {
  float v;
  if (PersonSim* p = This(); p && ScriptArgs(n, "PersonSim::DAddHealth").GetNumber(1, &v)) p->AddHealth(v);
}
void DGetMaxEnergy(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfMaxEnergy);
}
void CapEnergy(PersonSim* p) {
  // Lowering the maximum to 50 cuts an energy of 80 to 50, while raising it to 120 leaves the 80
  // alone. The field is written directly, without going through SetEnergy.
  if (p->mfEnergy > p->mfMaxEnergy) p->mfEnergy = p->mfMaxEnergy;
}
void DSetMaxEnergy(int n, int) {
  float v;
  if (PersonSim* p = This(); p && ScriptArgs(n, "PersonSim::DSetMaxEnergy").GetNumber(1, &v)) {
    p->mfMaxEnergy = v;
    // The cap follows the new maximum; done the other way round it would compare with the old one.
    CapEnergy(p);
  }
}
void DAddMaxEnergy(int n, int) {
  float v;
  if (PersonSim* p = This(); p && ScriptArgs(n, "PersonSim::DAddMaxEnergy").GetNumber(1, &v)) {
    p->mfMaxEnergy += v;
    CapEnergy(p);
  }
}
void DGetEnergy(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfEnergy);
}
void DSetEnergy(int n, int) {
  float v;
  if (PersonSim* p = This(); p && ScriptArgs(n, "PersonSim::DSetEnergy").GetNumber(1, &v)) p->SetEnergy(v);
}
void DAddEnergy(int n, int) {
  float v;
  // A relative change is turned into an absolute one, so that DAddEnergy and DSetEnergy share one
  // path: at energy 30 an argument of -10 becomes SetEnergy(20).
  if (PersonSim* p = This(); p && ScriptArgs(n, "PersonSim::DAddEnergy").GetNumber(1, &v)) p->SetEnergy(p->mfEnergy + v);
}
void DGetEnergyRegenRate(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfEnergyRegenRate);
}
void DSetEnergyRegenRate(int n, int) {
  float v;
  if (PersonSim* p = This(); p && ScriptArgs(n, "PersonSim::DSetEnergyRegenRate").GetNumber(1, &v)) p->mfEnergyRegenRate = v;
}
void DAddEnergyRegenRate(int n, int) {
  float v;
  if (PersonSim* p = This(); p && ScriptArgs(n, "PersonSim::DAddEnergyRegenRate").GetNumber(1, &v)) p->mfEnergyRegenRate += v;
}
void DSetDamageMultiplier(int n, int) {
  float v;
  if (PersonSim* p = This(); p && ScriptArgs(n, "PersonSim::DSetDamageMultiplier").GetNumber(1, &v)) p->mfDamageMultiplier = v;
}
void DKill(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  // With n == 2 there is exactly one argument after the person, and it is the cause. Any other
  // count falls through to the default cause below.
  if (n == 2) {
    const VM::VarType* cause = ScriptArgs(n, "PersonSim::DKill").Arg(1);
    // A cause that is not an id cancels the kill altogether; it does not fall back to the default
    // cause.
    if (!VM::IsUserdata(cause)) return;
    // Host: a cause no attack type is kept as none; said once.
    if (!AttackType_IsKnownOrNone((u32)cause->value)) HostNames_ReportLack("attack type", (u32)cause->value);
    p->Kill((int)cause->value);
    return;
  }
  p->Kill((int)kCauseMelee);
}

// ---- Flags and state --------------------------------------------------------------------------------

void DSetNoDie(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  const VM::VarType* on = ScriptArgs(n, "PersonSim::DSetNoDie").Arg(1);
  // Only a real boolean passes. A number such as 1 is refused here, unlike in the DSetFlag
  // natives, which read a word and take any nonzero value as on.
  if (on->type != VM::T_BOOLEAN) return VM::Error("Error, syntax is person:setnodie(true/false)\n");
  p->SetFlag(LO_NODIE, VM::GetBool(on));
}
void DDontRender(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  const VM::VarType* on = ScriptArgs(n, "PersonSim::DDontRender").Arg(1);
  if (on->type != VM::T_BOOLEAN) return VM::Error("Error: Syntax is person:dontrender(true/false) ***\n");
  p->SetDontRender(VM::GetBool(on));
}
// One body serves several script methods: the flag is fixed at compile time by the row in
// kPersonRows that names it. The argument reader is given the same method name in each of them.
template <u64 Flag>
void DSetFlag(int n, int) {
  u32 on;
  PersonSim* p = This();
  if (!p || !ScriptArgs(n, "PersonSim::DSetFlag").GetWord(1, &on)) return;
  if (p->TstFlag(Flag) == (on != 0)) return VM::NativeDidNothing();  // already so
  p->SetFlag(Flag, on != 0);
}
void DSetPhysical(int n, int) {
  PersonSim* p = This();
  u32 on;
  if (!p || !ScriptArgs(n, "PersonSim::DSetPhysical").GetWord(1, &on)) return;
  // Both flags change together and before the locomotion is told, since ProcessPhysicalStateChange
  // is handed no state and has to find it on the person.
  p->SetFlag(LO_PHYSICALINTERNAL | LO_PHYSICAL, on != 0);
  if (p->mpLocoMotion) p->mpLocoMotion->ProcessPhysicalStateChange();
}
// Host: person:firstperson(on, yaw): 1 enters the first-person mode (the
// web-shot aim, whose look ray reads what it meets), looking along yaw
// (degrees, as person:angle gives it) when one is given; 0 asks a person in
// it to leave (its step 3: idle on its next frame). A dead person is left
// alone.
void DHostFirstPerson(int n, int) {
  PersonSim* p = This();
  ScriptArgs a(n, "PersonSim::DHostFirstPerson");
  const u32 on = a.CheckWord(1);
  // The yaw is optional: it is read only when there is an argument after the switch and that
  // argument holds something.
  const bool turn = n > 2 && a.Has(2);
  const float yaw = turn ? a.CheckNumber(2) : 0.0f;
  if (!p || !a.Ok() || p->mnMode == PM_DEAD) return;
  // Asking for the mode the person is already in does not enter it again; only the yaw below is
  // then applied.
  if (on && p->mnMode != PM_FIRSTPERSON) {
    p->mbFPSlingshot = 0;
    p->SwitchMode(PM_FIRSTPERSON);
  } else if (!on && p->mnMode == PM_FIRSTPERSON) {
    p->mnFPStep = 3;
  }
  // The facing is set last, so it also turns a person that was already in the mode. A yaw of 90
  // becomes about 1.5708 radians.
  if (on && turn) p->SetAngle(yaw / kRadToDeg, 0);
}
void DSetType(int n, int) {
  u32 type;
  if (PersonSim* p = This(); p && ScriptArgs(n, "PersonSim::DSetType").GetWord(1, &type)) p->mnType = (int)type;
}
void DFreeze(int n, int) {
  PersonSim* p = This();
  u32 on;
  if (!p || !ScriptArgs(n, "PersonSim::DFreeze").GetWord(1, &on)) return;
  // The flag is changed before Freeze or Unfreeze is called. DFreezePose raises the same flag and
  // calls Freeze as well, so passing 0 here also undoes a posed freeze.
  if (on) {
    p->SetFlag(LO_SCRIPTFREEZE);
    p->Freeze();
  } else {
    p->ClrFlag(LO_SCRIPTFREEZE);
    p->Unfreeze();
  }
}
void DFreezePose(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DFreezePose");
  const int anim = (int)a.RawWord(1);
  const float time = a.CheckNumber(2);
  // Both arguments must be good before anything changes; otherwise a bad time would leave the
  // person frozen without a pose.
  if (!a.Ok()) return;
  p->SetFlag(LO_SCRIPTFREEZE);
  // The time is stored before the animation starts, because the person is handed to FreezeAnimCB
  // and the same field is applied to the model further down.
  p->mfFreezePoseTime = time;
  p->Freeze();
  Character* model = p->mpCharacter;
  if (model) model->PlayAnim(anim, 0, nullptr, 0.0f, PersonSim::FreezeAnimCB, p, 5.0f, 0, nullptr, p, 0, 3);
  // PlayUserAnim refuses the other modes in which a pose may not be taken.
  if (p->mnMode != PM_USERANIM) p->PlayUserAnim(anim, 0, 0, 1, 0, 5.0f);
  p->SetFlag(LO_NEEDSETUP);
  // Without a model the freeze, the mode and the setup flag still take effect; only the posing
  // below is left out.
  if (!model) return;
  // The time is set after both play calls above, as starting an animation afterwards would replace
  // the one it was meant for. The phase lock follows once the time is in place.
  model->SetAnimTime(p->mfFreezePoseTime);
  model->mbPhaseLock = 1;
  if (p->mpLightState) p->mpLightState->Update(&p->mVisualMtx, 1.0f);
  // The model is updated here and not left to the next frame, so the pose takes effect within this
  // call; the light state is brought up to date first, from the same matrix.
  model->Update(&p->mVisualMtx, p->mfFrameTime, 0.0f, 0);
}

// ---- Animation and appearance ----------------------------------------------------------------------

const char kPlayAnimSyntax[] =
    "Error: Syntax is person:playanim('anim_name', nloops=[0-x], isOverwrite=false, end_cb=nil) ***\n";
const char kBlendAnimSyntax[] = "Error: Syntax is person:blendanim('anim_name', blendtime = 5.0f) \n";

// Everything is read and checked before the held callback changes.
void DPlayAnim(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  // A call with nothing after the person is a request to cancel the running user animation.
  if (n == 1) {
    if (!p->CancelUserAnim()) VM::NativeDidNothing();  // no user animation to cancel
    return;
  }
  ScriptArgs a(n, "PersonSim::DPlayAnim");
  const VM::VarType* anim = a.Arg(1);
  if (!VM::IsUserdata(anim)) return VM::Error(kPlayAnimSyntax);
  // The defaults when a script gives only a name: one loop and no overwrite.
  int loops = 1, overwrite = 0;
  if (n > 5) {
    VM::Error(kPlayAnimSyntax);
    // With too many arguments none of the optional ones is trusted: the message is given, the held
    // callback is let go, and the animation still plays with one loop and no overwrite.
    DropCallback(&p->mpUserAnimCB);
  } else {
    if (n >= 3) loops = a.CheckInt(2);
    // The raw value is tested, so both true and any nonzero number ask for an overwrite.
    if (n >= 4) overwrite = a.Arg(3)->value != 0;
    // Only a function or nil is kept (locked while held); nil unless given.
    const VM::VarType* cb = a.Arg(4);
    if (!a.Ok()) return;
    if (!IsCallback(cb)) return VM::Error(kPlayAnimSyntax);
    TakeCallback(&p->mpUserAnimCB, cb);
  }
  VM::NativeDidWork();  // played, whatever the report on its extra arguments says
  // The last argument is a rate and not a time: 5 here matches what DBlendAnim computes for a
  // blend time of 6.
  p->PlayUserAnim((int)anim->value, 0, 0, loops, overwrite, 5.0f);
}

void DBlendAnim(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DBlendAnim");
  const VM::VarType* anim = a.Arg(1);
  // Unlike playanim, a call without a name is an error here and cancels nothing.
  if (n < 2 || !VM::IsUserdata(anim)) return VM::Error(kBlendAnimSyntax);
  float blend = 5.0f;
  if (n > 4) {
    VM::Error(kBlendAnimSyntax);
    // As in DPlayAnim, surplus arguments cost the script its options but not the animation: the
    // old callback goes and the blend time stays at 5.
    DropCallback(&p->mpUserAnimBlendCB);
  } else {
    if (n >= 3) blend = a.CheckNumber(2);
    const VM::VarType* cb = a.Arg(3);
    if (!a.Ok()) return;
    if (!IsCallback(cb)) return VM::Error(kBlendAnimSyntax);
    TakeCallback(&p->mpUserAnimBlendCB, cb);
  }
  // Mode 10 is not refused: a running user animation starts again. A blend
  // time of 0 (or less) gives the rate 0: the animation cuts in at once, as
  // the animation table does for blend time 0, and the blend counts as done.
  VM::NativeDidWork();  // played, whatever the report on its extra arguments says
  // The rate is 30 divided by the blend time: the default of 5 gives 6, and 10 gives 3. The test
  // keeps a time of 0 out of the division. This call always overwrites, with a loop count of 0.
  p->PlayUserAnim((int)anim->value, 0, 0, 0, 1, blend > 0 ? 30.0f / blend : 0.0f);
  // DPlayAnim does not raise this flag, so it tells a blended user animation from a played one.
  p->SetFlag(HI_BLENDANIM);
}

void DChangeAnimTable(int n, int) {
  u32 table;
  if (PersonSim* p = This(); p && ScriptArgs(n, "PersonSim::DChangeAnimTable").GetWord(1, &table))
    p->ChangeAnimTable((int)table);
}
void DSetAnimSpeed(int n, int) {
  PersonSim* p = This();
  float v;
  if (!p || !p->mpCharacter || !ScriptArgs(n, "PersonSim::DSetAnimSpeed").GetNumber(1, &v)) return;
  const AnimTreeSkelAnim* leaf = p->mpCharacter->GetMainLeaf();
  // The character and its main leaf each hold a speed. Both must match for the call to count as
  // idle, so a leaf running at another speed is still corrected.
  if (p->mpCharacter->GetAnimSpeed() == v && (!leaf || leaf->GetSpeed() == v))
    return VM::NativeDidNothing();  // already so
  p->mpCharacter->SetAnimSpeed(v);
}
void DSetAlpha(int n, int) {
  PersonSim* p = This();
  float v;
  if (!p || !p->mpCharacter || !ScriptArgs(n, "PersonSim::DSetAlpha").GetNumber(1, &v)) return;
  // This is an exact comparison, so only the very value already held is skipped.
  if (p->mpCharacter->GetAlpha() == v) return VM::NativeDidNothing();  // already so
  p->mpCharacter->SetAlpha(v);
}
void DSetCharTexture(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DSetCharTexture");
  if (!VM::IsNumber(a.Arg(1))) return VM::Error("Error: Syntax is person:setchartexture(texture_index) \n");
  const int index = a.CheckInt(1);
  if (a.Ok() && p->mpCharacter) p->mpCharacter->ChangeTextureIndex(index);
}
void DSetTextureColor(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DSetTextureColor");
  const VM::VarType *dst = a.Arg(1), *src = a.Arg(2), *range = a.Arg(3);
  if (!VM::IsUserdata(dst) || !VM::IsUserdata(src) || !VM::IsUserdata(range) || !VM::IsNumber(a.Arg(4)))
    return VM::Error("Error: Syntax is person:settexturecolor(dst, src, blendrange, ishair) \n");
  // Counted only for a blend that changed palette entries: the same
  // texture twice answers 1 and copies none, and a blend the skin holds
  // already (the same blend again after a restart) copies what is there.
  bool changed = false;
  // The order matters: the blend runs only when the fourth argument is 0, there is a character and
  // the two ids differ. The changed flag is read last, because only HostBlendTexture sets it.
  if (a.CheckNumber(4) != 0 || !p->mpCharacter || dst->value == src->value ||
      !p->mpCharacter->HostBlendTexture(dst->value, src->value, range->value, &changed) || !changed)
    return VM::NativeDidNothing();
}
void DSetScale(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DSetScale");
  const float scale = a.CheckNumber(1);
  const float time = n >= 3 ? a.CheckNumber(2) : 0.0f;
  if (!a.Ok()) return;
  // The scale is kept on the person even when it has no model to apply it to.
  p->mfScale = scale;
  Character* model = p->mpCharacter;
  if (!model) return;
  // A time of 0 (or less) scales at once, as without a time.
  if (n >= 3 && time > 0) {
    model->mfTargetScale = p->mfScale;
    // The rate spreads the remaining difference over the time: from 1.0 to 2.0 in 4 gives 0.25,
    // and shrinking gives a negative rate. It starts from the model's present scale, so a change
    // midway continues from there.
    model->mfScaleRate = (p->mfScale - model->mfScale) / time;
  } else {
    // The target is set along with the scale, so no target of an earlier timed change is left
    // behind.
    model->mfScale = model->mfTargetScale = p->mfScale;
  }
}
void DSetMeshGroupRender(int n, int) {
  PersonSim* p = This();
  ScriptArgs a(n, "PersonSim::DSetMeshGroupRender");
  const u32 group = a.RawWord(1), on = a.RawWord(2);
  // Host: a texture no material of the drawn mesh has hides or shows nothing; said once.
  if (a.Ok() && p && p->mpCharacter && p->mpCharacter->GetSkinMesh() &&
      p->mpCharacter->GetSkinMesh()->SetRenderingGroupWithTexture(group, (int)on) == 0)
    HostNames_ReportLack("mesh group", group);
}
void DSetShadowSelectionSet(int n, int) {
  PersonSim* p = This();
  u32 set;
  if (!p || !p->mpCharacter || !ScriptArgs(n, "PersonSim::DSetShadowSelectionSet").GetWord(1, &set)) return;
  Character* c = p->mpCharacter;
  // The set is applied to the part that holds the shadow and not to the visible body.
  c->SetLimbsSelectionSet((int)set, c->GetShadowIndex());
  // Host: a set the shadow's limbs record lacks draws no shadow limb; said once.
  const int shadow = c->GetShadowIndex();
  // The index is checked against the part array before GetPart uses it, since a character may have
  // no shadow part.
  if (shadow >= 0 && shadow < Character::NUM_PARTS && c->GetPart(shadow).limbs && !c->GetSelectionSetFlag((int)set, shadow))
    HostNames_ReportLack("limbs", set);
}
void DSwitchCharacter(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DSwitchCharacter");
  a.Need(3);
  const u32 id = a.CheckWord(1);
  if (!a.Ok()) return;
  // The function is taken before the change is requested, so it is already held whichever way
  // ChangeCharacter answers. A nil is accepted and means no callback.
  if (!TakeCallback(&p->mpLoadedCB, a.Arg(2)))
    return VM::Error("Error, syntax is person:switchcharacter(character, function)\n");
  const CharacterDesc* cd = PersonSimMgr::ChangeCharacter(p, (int)id);
  // With no descriptor to hand the person keeps its present character, and the callback just taken
  // stays in mpLoadedCB.
  if (!cd) return;
  p->SetCharacter(cd, 0);
  // Host: the log names the hero's model swaps (its forms).
  if (p->IsPlayer()) OSReport("PersonSim: player %d takes character \"%.32s\"\n", p->mnPlayer, cd->name);
}
void DChangeDesc(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DChangeDesc");
  const u32 id = a.CheckWord(1);
  if (!a.Ok()) return;
  // The lookup is given the person descriptor type along with the id, and the cast relies on that.
  auto* desc = static_cast<const PersonSimDesc*>(DescMgr::FindID((int)id, (int)PERSONSIMDESC_TYPE));
  if (!desc) return VM::Error("Error: person:changedesc - no person descriptor %08x ***\n", id);  // keeps its own
  p->ChangeDesc(desc);
}
void DSetBreath(int n, int) {
  PersonSim* p = This();
  u32 word;
  if (!p || !ScriptArgs(n, "PersonSim::DSetBreath").GetWord(1, &word)) return;
  const int archetype = (int)word;
  // Asking for the archetype already in use leaves its container running instead of making it
  // anew.
  if (archetype == p->mnBreathArchetype) return;
  if (p->mpBreathContainer) {
    p->mpBreathContainer->Release();
    // The pointer is cleared at once, because with archetype 0 nothing below assigns it and it
    // would go on naming a released container.
    p->mpBreathContainer = nullptr;
  }
  if (archetype) {
    p->mpBreathContainer = ComponentContainerMgr::CreateContainer(&p->mVisualMtx, archetype, 1, 0, 0, nullptr);
    // The new container is told to stop straight away, so setting a breath only prepares it and
    // does not start it.
    if (p->mpBreathContainer) p->mpBreathContainer->SendMsg(PERSON_MSG_STOP, 0);
  }
  p->mnBreathArchetype = archetype;
}

// ---- Callbacks ----------------------------------------------------------------------------------------

template <HostScriptFunctionRef PersonSim::*Field, const char* Message>
void DSetCallback(int n, int) {
  // The template arguments choose the member that holds the function and the message for a wrong
  // value, so the six callback setters differ only in their rows.
  PersonSim* p = This();
  ScriptArgs a(n, "PersonSim::DSetCallback");
  if (!p || !a.Need(2)) return;
  // The old pointer is kept only for comparison. TakeCallback may let go of that function, so it
  // must not be followed afterwards.
  const VM::VMObject* was = (p->*Field).Get();
  if (!TakeCallback(&(p->*Field), a.Arg(1))) return VM::Error("%s", Message);
  if ((p->*Field).Get() == was) VM::NativeDidNothing();  // the function held already
}
// These are named arrays because C++ does not accept a string literal as a template argument, and
// DSetCallback takes its message as one.
constexpr char kMeleeSyntax[] = "Error, syntax is person:setmeleehitcallback(function)\n";
constexpr char kMagicSyntax[] = "Error, syntax is person:setmagichitcallback(function)\n";
constexpr char kFumesSyntax[] = "Error, syntax is person:setfumeshitcallback(function)\n";
constexpr char kDeathSyntax[] = "Error, syntax is person:setdeathcallback(function)\n";
constexpr char kHealthSyntax[] = "Error, syntax is person:sethealthchangedcallback(function)\n";
constexpr char kEnergySyntax[] = "Error, syntax is person:setenergychangedcallback(function)\n";

// ---- Weapons, attached objects and hints ----------------------------------------------------------

const char kSetHandSyntax[] = "Error: Syntax is person:sethand(left/right_hand, weapon_name, offset) ***\n";
const char kSetHandCount[] =
    "Error: Expected 2 or 3 parameters! Syntax is person:sethand(left/right_hand, weapon_name, offset) ***\n";
const char kSetWeaponCount[] =
    "Error: Expected 1 or 2 parameters! Syntax is "
    "person:setweapon(left_hand/right_hand/left_foot/right_foot, weapon_name) ***\n";

ComponentContainer* ContainerOf(const VM::VarType* v) {
  void* c = ZephyrObject::GetThis(v, ComponentContainer::ZEPHYR_TYPE);
  // The untyped pointer is that of the ZephyrObject base, so it is cast to that first; only then
  // can the compiler adjust it to the ComponentContainer around it. A null stays null.
  return c ? static_cast<ComponentContainer*>(static_cast<ZephyrObject*>(c)) : nullptr;
}

// A container made from the archetype's ROM instance at m; null when the
// instance cannot be made.
ComponentContainer* FromRomInstance(u32 archetype, const Mtx_t* m) {
  RomInstanceStr* rom = RomInstanceStr::Create(archetype, 0, 0);
  if (!rom) return nullptr;
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(m, rom, 1, 0, nullptr);
  // The instance only serves to describe the container to be made, and is deleted whether or not
  // one came of it.
  rom->Delete(0);
  return c;
}

void DSetHand(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DSetHand");
  const u32 hand = a.RawWord(1);
  const VM::VarType* weapon = a.Arg(2);
  if (!a.Need(3)) return;
  if (hand != kHandRight && hand != kHandLeft) HostNames_ReportLack("hand", hand);  // Host: said once, with the call
  // Any id other than the right hand's counts as the left hand for a release or a table; the
  // archetype path below accepts only the two known ids.
  int location = hand == kHandRight ? WEAPON_RIGHTHAND : WEAPON_LEFTHAND;
  int weaponType = weapon->type;
  // A nil empties the hand. It is handled before the argument count is checked, so surplus
  // arguments do not prevent the release.
  if (weaponType == VM::T_NIL) return PersonSim_ReleaseWeapon(p, location);
  if (weaponType != VM::T_TABLE && weaponType != VM::T_USERDATA) return;
  if (n == 4 && !VM::IsNumber(a.Arg(3))) return VM::Error(kSetHandSyntax);
  if (n != 3 && n != 4) return VM::Error(kSetHandCount);
  if (weaponType == VM::T_TABLE) {
    // The hand is emptied first, so a table that is not a container leaves it empty.
    PersonSim_ReleaseWeapon(p, location);
    // The last argument is 1 for a container the script already had and 0 for one made in this
    // file, as further down and in DSetWeapon.
    if (ComponentContainer* c = ContainerOf(weapon)) p->SetWeapon(location, c, 1);
    return;
  }
  // An archetype needs a hand's marker to sit at.
  if (hand != kHandRight && hand != kHandLeft) return VM::Error(kSetHandSyntax);
  // The person's own matrix is the fallback when it has no model or the model lacks the marker.
  Mtx_t place = p->mMtx;
  if (const Mtx_t* marker = p->GetMarkerMtx(location == WEAPON_RIGHTHAND ? 98 : 97))
    PSMTX44Concat(marker->m, p->mMtx.m, place.m);
  ComponentContainer* c = FromRomInstance(weapon->value, &place);
  // The new weapon is made before the old one is released, so a failed creation leaves the hand as
  // it was.
  if (!c) return;
  PersonSim_ReleaseWeapon(p, location);
  p->SetWeapon(location, c, 0);
}

// The position of an id in the list is the weapon location itself, so the list must keep the order
// of the WEAPON_ values. NUM_WEAPONS, one past the last location, stands for an unknown id.
int WeaponLocation(u32 id) {
  // clang-format off
  static constexpr u32 kIds[NUM_WEAPONS] = {0x00E53B40, 0xAF572B52, 0xEE08405C, 0x41BA504E, 0xA7F3F69C};
  // clang-format on
  for (int i = 0; i < NUM_WEAPONS; i++)
    if (kIds[i] == id) return i;
  return NUM_WEAPONS;
}

void DSetWeapon(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DSetWeapon");
  const u32 id = a.RawWord(1);
  const VM::VarType* weapon = a.Arg(2);
  if (!a.Need(3)) return;
  int location = WeaponLocation(id);
  int weaponType = weapon->type;
  // A value of any other type ends the call silently, before the location is judged, so not even
  // an unknown place is reported for it.
  if (weaponType != VM::T_NIL && weaponType != VM::T_TABLE && weaponType != VM::T_USERDATA) return;
  if (location == NUM_WEAPONS) HostNames_ReportLack("weapon place", id);  // Host: said once, with the call
  if (location == NUM_WEAPONS)
    return VM::Error(
        "Error: Unknown location %08x! Syntax is person:setweapon(left_hand/right_hand/left_foot/right_foot, "
        "weapon_name) ***\n",
        id);
  // The location is known to be good by now, which the release needs; the count is checked only
  // afterwards, so a nil with surplus arguments still releases.
  if (weaponType == VM::T_NIL) return PersonSim_ReleaseWeapon(p, location);
  if (n != 3) return VM::Error(kSetWeaponCount);
  if (weaponType == VM::T_TABLE) {
    if (ComponentContainer* c = ContainerOf(weapon)) p->SetWeapon(location, c, 1);
    return;
  }
  // The container is created at the person's visual matrix; no marker is looked up here, unlike in
  // DSetHand.
  if (ComponentContainer* c = FromRomInstance(weapon->value, &p->mVisualMtx)) p->SetWeapon(location, c, 0);
}

// The six attachment records bound the requests; a seventh is refused.
bool RoomToAttach(PersonSim* p, const char* method) {
  // Requests still under way count as well, so several calls in a row cannot overbook the records:
  // 4 attached and 2 pending already refuse the next.
  if (p->mnAttached + p->mnAttachPending < PersonSim::MAX_ATTACHED) return true;
  VM::Error("Error: person:%s - no room for another attached object ***\n", method);
  return false;
}

void DAttachObject(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DAttachObject");
  a.Need(3);
  int marker = (int)a.RawWord(1);
  const u32 archetype = a.RawWord(2);
  // The lock is on unless the script passes a third value of its own.
  const int lock = n >= 4 ? (int)a.RawWord(3) : 1;
  VM::VMObject* cb = VM::GetFunction(a.Arg(4));
  if (!a.Ok() || !RoomToAttach(p, "attachobject")) return;
  // PERSON_MARKER_SELF is passed on as it is; any other id is translated into a skeleton marker
  // first.
  if (marker != PERSON_MARKER_SELF) {
    const int name = marker;
    marker = SkelMarker_GetSkelMarker(marker);
    // An id of 0 names no marker at all, so it is not reported as unknown. In either case the
    // request goes ahead with marker 0.
    if (!marker && name) HostNames_ReportLack("skeleton marker", (u32)name);  // Host: said once, with the call
  }
  // The request can still be refused after the check above, so its own answer is tested too.
  if (!p->RequestAttachObject((int)archetype, marker, 0, cb, lock))
    VM::Error("Error: person:attachobject - no room for another attached object ***\n");
}

void DAttachObjectToBone(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DAttachObjectToBone");
  a.Need(3);
  const VM::VarType* name = a.Arg(1);
  const u32 archetype = a.RawWord(2);
  if (!a.Ok() || !RoomToAttach(p, "attachobjecttobone")) return;
  int bone = 0;
  // A name that is not a string attaches at bone 0.
  if (VM::IsString(name) && p->mpCharacter) {
    const char* written = a.CheckString(1);
    int type = SkelBone_StringToType(written);
    if (type < 0) {  // Host: said once, with the call
      // The report takes a hash, so the written name is registered under it first and the message
      // can then show the text.
      const u32 hash = Keystone::Crc32(written).Value();
      HostNames_Remember(hash, written);
      HostNames_ReportLack("bone type", hash);
    }
    // The search does not stop at the first match, so the last bone of the type wins: with bones 3
    // and 7 of that type the object goes to 7. Without a match it stays at bone 0.
    for (int i = 0, n = p->mpCharacter->NumBones(); i < n; i++)
      if (p->mpCharacter->GetBoneType(i) == type) bone = i;
  }
  if (!p->RequestAttachObject((int)archetype, 0, bone, nullptr))
    VM::Error("Error: person:attachobjecttobone - no room for another attached object ***\n");
}

void DDetachObject(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DDetachObject");
  const u32 marker = a.RawWord(1);
  // An archetype of 0 stands for none given.
  const u32 archetype = n >= 3 ? a.RawWord(2) : 0;
  if (!a.Ok()) return;
  // Host: a marker no skeleton has matches nothing held; said once, with the call.
  if (marker && marker != (u32)PERSON_MARKER_SELF && !SkelMarker_GetSkelMarker((int)marker))
    HostNames_ReportLack("skeleton marker", marker);
  // The number of attached objects before and after shows whether the call had any effect.
  const int before = p->mnAttached;
  p->RemoveAttachedObject((int)marker, (int)archetype);
  if (p->mnAttached == before) VM::NativeDidNothing();
}

void DropHint(PersonSim* p) {
  if (ComponentContainer* hint = p->mpHintContainer.Get()) {
    // The stop message has to go out before the release, while the container is still held.
    hint->SendMsg(PERSON_MSG_STOP, 1);
    hint->Release();
  }
  p->mpHintContainer.Clear();
  // The pending creation is found by the same person and callback that DSetHintComponent passed
  // when it asked for it, so the two calls must keep using the same pair.
  if (p->TstFlag(HI_HINTPENDING)) ComponentContainerMgr::CancelStreamingContainer(p, PersonSim::HintCreationCB);
}

void DSetHintComponent(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  ScriptArgs a(n, "PersonSim::DSetHintComponent");
  const u32 archetype = a.RawWord(1);
  const float height = a.CheckNumber(2);
  if (!a.Ok()) return;
  // The old hint goes before the pending flag is raised for the new one; this way the cancel in
  // DropHint can only meet an earlier request.
  DropHint(p);
  p->mfHintHeight = height;
  Mtx_t place = p->mMtx;
  // Only the copy is raised, along the world's y axis: a person at y = 10 with a height of 2 gets
  // its hint at 12, and mMtx is unchanged.
  place.m[3][1] += p->mfHintHeight;
  p->SetFlag(HI_HINTPENDING);  // first: a creation refused at once calls back now
  ComponentContainerMgr::CreateContainer((int)archetype, &place, 0, PersonSim::HintCreationCB, p, 0, nullptr);
}

void DCancelHintComponent(int, int) {
  if (PersonSim* p = This()) DropHint(p);
}

// clang-format off
constexpr ScriptClassRow kPersonRows[] = {
    {"slot", nullptr, 1, DGetPlayerSlot},
    {"name", nullptr, 1, DGetName},
    {"position", nullptr, 1, DGetPos},
    {"angle", nullptr, 1, DGetAngle},
    {"gethealth", "person_health", 1, DGetHealth},
    {"sethealth", nullptr, 2, DSetHealth},
    {"getmaxhealth", nullptr, 1, DGetMaxHealth},
    {"addmaxhealth", nullptr, 2, DAddMaxHealth},
    {"addhealth", nullptr, 2, DAddHealth},
    {"getmaxenergy", nullptr, 1, DGetMaxEnergy},
    {"setmaxenergy", nullptr, 2, DSetMaxEnergy},
    {"addmaxenergy", nullptr, 2, DAddMaxEnergy},
    {"getenergy", nullptr, 1, DGetEnergy},
    {"setenergy", nullptr, 2, DSetEnergy},
    {"addenergy", nullptr, 2, DAddEnergy},
    {"getenergyregenrate", nullptr, 1, DGetEnergyRegenRate},
    {"setenergyregenrate", nullptr, 2, DSetEnergyRegenRate},
    {"addenergyregenrate", nullptr, 2, DAddEnergyRegenRate},
    {"kill", nullptr, -1, DKill},
    {"faction", nullptr, 1, DGetFaction},
    {"playanim", nullptr, -1, DPlayAnim},
    {"blendanim", nullptr, -1, DBlendAnim},
    {"setmeleehitcallback", nullptr, 2, DSetCallback<&PersonSim::mpMeleeHitCB, kMeleeSyntax>},
    {"setmagichitcallback", nullptr, 2, DSetCallback<&PersonSim::mpMagicHitCB, kMagicSyntax>},
    {"setfumeshitcallback", nullptr, 2, DSetCallback<&PersonSim::mpFumesHitCB, kFumesSyntax>},
    {"setdeathcallback", nullptr, 2, DSetCallback<&PersonSim::mpDeathCB, kDeathSyntax>},
    {"setnodie", nullptr, 2, DSetNoDie},
    {"inzone", nullptr, 2, DInZone},
    {"dontrender", nullptr, 2, DDontRender},
    {"freeze", nullptr, 2, DFreeze},
    {"freezepose", nullptr, 3, DFreezePose},
    {"isdead", nullptr, 1, DIsDead},
    {"sethand", nullptr, -1, DSetHand},
    {"setweapon", nullptr, -1, DSetWeapon},
    {"getweapon", nullptr, 1, DGetWeapon},
    {"sethintcomponent", nullptr, 3, DSetHintComponent},
    {"cancelhintcomponent", nullptr, 1, DCancelHintComponent},
    {"attachobject", nullptr, -1, DAttachObject},
    {"attachobjecttobone", nullptr, 3, DAttachObjectToBone},
    {"detachobject", nullptr, -1, DDetachObject},
    {"setchartexture", nullptr, 2, DSetCharTexture},
    {"settexturecolor", nullptr, 5, DSetTextureColor},
    {"setalpha", nullptr, 2, DSetAlpha},
    {"sethealthchangedcallback", nullptr, 2, DSetCallback<&PersonSim::mpHealthCB, kHealthSyntax>},
    {"setenergychangedcallback", nullptr, 2, DSetCallback<&PersonSim::mpEnergyCB, kEnergySyntax>},
    {"changeanimtable", nullptr, 2, DChangeAnimTable},
    {"setinvulnerable", nullptr, 2, DSetFlag<LO_KNOCKINVUL>},
    {"setallowturninganims", nullptr, 2, DSetFlag<LO_TURNANIMS>},
    {"switchcharacter", nullptr, 3, DSwitchCharacter},
    {"getmovespeed", nullptr, 1, DGetMoveSpeed},
    {"setheadturning", nullptr, 2, DSetFlag<HI_HEADTURN>},
    {"setrenderindeathscene", nullptr, 2, DSetFlag<LO_DEATHSCENE>},
    {"setscale", nullptr, -1, DSetScale},
    {"setanimationspeed", nullptr, 2, DSetAnimSpeed},
    {"container", nullptr, 1, DGetContainer},
    {"changedesc", nullptr, 2, DChangeDesc},
    {"setmeshgrouprender", nullptr, 3, DSetMeshGroupRender},
    {"setshadowselectionset", nullptr, 2, DSetShadowSelectionSet},
    {"gettype", nullptr, -1, DGetType},
    {"settype", nullptr, 2, DSetType},
    {"isincapacitated", nullptr, 1, DIsIncapacitated},
    {"getaisectorid", nullptr, 1, DGetAISectorID},
    {"setdamagemultiplier", nullptr, 2, DSetDamageMultiplier},
    {"setbreath", nullptr, 2, DSetBreath},
    {"setphysical", nullptr, 2, DSetPhysical},
    {"setblockreflectcostfactor", nullptr, 2, PersonSim::DSetBlockReflectCostFactor},
    {"isstruggling", nullptr, 1, DIsStruggling},
    {"getcapsuleradius", nullptr, 1, DGetCapsuleRadius},
    {"firstperson", nullptr, -1, DHostFirstPerson},
};
// clang-format on
static_assert(sizeof kPersonRows / sizeof kPersonRows[0] == 69);
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kPersonListed("person", {kPersonRows});

}  // namespace

// The number in a row is the argument count including the person, so 1 means a call without
// further arguments. Rows with -1 include the natives that accept varying counts, such as
// DPlayAnim and DSetHand, which examine n themselves.
VM::VMObject* PersonSim::GetZephyrClass() { return ScriptClass_Build(&PersonSim_pClassTable, "person", kPersonRows); }

// It is given the same pointer GetZephyrClass builds through, so the two calls always concern one
// table.
void PersonSim::DestroyZephyrClass() { ScriptClass_Release(&PersonSim_pClassTable); }
