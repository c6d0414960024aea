// The script class "person": the natives scripts reach through a person's
// table. Each finds its person through argument 0, does nothing when none
// is bound and writes its result only to a real result slot. Main thread
// only.

#include <cmath>

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "character/personsimmgr.h"
#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "core/brixmtx.h"
#include "core/streamunittypes.h"
#include "gfx/character.h"
#include "gfx/cs_skelbone.h"
#include "gfx/cs_skelmarker.h"
#include "gfx/lightstate.h"
#include "gfx/skin_4_wii.h"
#include "host/mtx.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptclass.h"

namespace {

VM::VMObject* PersonSim_pClassTable = nullptr;

constexpr u32 kCauseMelee = 0x11ABFEA5;
constexpr u32 kHandLeft = 0x7A67E768;
constexpr u32 kHandRight = 0xB4CA7514;
constexpr float kRadToDeg = 57.2957764f;

PersonSim* This() { return ScriptClass_This<PersonSim>(PersonSim::ZEPHYR_TYPE); }

// The raw 32-bit content of an argument (ids and flags).
u32 Raw(int slot) { return VM::Slot(slot)->value; }
bool IsType(int slot, int type) { return VM::Slot(slot)->type == type; }

void ReturnId(int result, u32 id) {
  if (VM::VarType* v = VM::AbsSlot(result)) VM::Put(v, VM::T_USERDATA, id);
}

// A function or nil for a held callback: the old one unlocked, the new one
// locked. false (nothing changed) for any other value.
bool TakeCallback(VM::VMObject** held, int slot) {
  const VM::VarType* v = VM::Slot(slot);
  VM::VMObject* fn = nullptr;
  if (v->type == VM::T_FUNCTION) {
    fn = VM::GetFunction(v);
    if (!fn) return false;
  } else if (v->type != VM::T_NIL) {
    return false;
  }
  if (*held) VM::UnlockObject(*held);
  *held = fn;
  if (fn) VM::LockObject(fn);
  return true;
}

void DropCallback(VM::VMObject** held) {
  if (*held) VM::UnlockObject(*held);
  *held = nullptr;
}

// ---- Queries ---------------------------------------------------------------------------------------

void DGetPlayerSlot(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mnPlayer);
}
void DGetName(int, int r) {
  if (PersonSim* p = This()) ReturnId(r, (u32)p->mnName);
}
void DGetPos(int, int r) {
  PersonSim* p = This();
  if (!p || !VM::AbsSlot(r)) return;
  if (VM::VMObject* t = DScriptMgr::PosAngle2Table(&p->mvPos, p->mfAngle)) VM::ReturnTable(r, t);
}
void DGetAngle(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfAngle * kRadToDeg);
}
void DGetFaction(int, int r) {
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
  VM::ReturnBool(r, m == PM_HIT || m == PM_DEAD || m == PM_STUNNED || m == PM_STRUGGLE);
}
void DGetMoveSpeed(int, int r) {
  PersonSim* p = This();
  if (p) VM::ReturnNumber(r, std::sqrt(p->mvVel.x * p->mvVel.x + p->mvVel.y * p->mvVel.y + p->mvVel.z * p->mvVel.z));
}
void DGetCapsuleRadius(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mpDesc->proxyRadius);
}
void ReturnContainer(int r, ComponentContainer* c) {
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
  if (PersonSim* p = This()) ReturnContainer(r, p->mapWeapons[WEAPON_RIGHTHAND]);
}
void DGetAISectorID(int, int r) {
  if (PersonSim* p = This()) ReturnId(r, (u32)p->GetAISectorID());
}
void DInZone(int, int r) {
  PersonSim* p = This();
  if (!p) return;
  if (!VM::IsUserdata(1)) return VM::Error("Error, syntax is person:inzone('zone_name')\n");
  // A person without a zone list is in no zone.
  VM::ReturnBool(r, p->IsInZone((int)Raw(1)));
}

// ---- Health, energy and death ----------------------------------------------------------------------

void DGetHealth(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfHealth);
}
void DSetHealth(int, int) {
  PersonSim* p = This();
  if (!p) return;
  if (!VM::IsNumber(1))
    return VM::Error("Error: Syntax is person:sethealth(float); the value should be in the range of 0.0 to 1.0 ***\n");
  PersonSim_SetHealth(p, VM::GetNumber(1));
}
void DGetMaxHealth(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfMaxHealth);
}
void DAddMaxHealth(int, int) {
  if (PersonSim* p = This()) p->mfMaxHealth += VM::GetNumber(1);
}
void DAddHealth(int, int) {
  if (PersonSim* p = This()) p->AddHealth(VM::GetNumber(1));
}
void DGetMaxEnergy(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfMaxEnergy);
}
void CapEnergy(PersonSim* p) {
  if (p->mfEnergy > p->mfMaxEnergy) p->mfEnergy = p->mfMaxEnergy;
}
void DSetMaxEnergy(int, int) {
  if (PersonSim* p = This()) {
    p->mfMaxEnergy = VM::GetNumber(1);
    CapEnergy(p);
  }
}
void DAddMaxEnergy(int, int) {
  if (PersonSim* p = This()) {
    p->mfMaxEnergy += VM::GetNumber(1);
    CapEnergy(p);
  }
}
void DGetEnergy(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfEnergy);
}
void DSetEnergy(int, int) {
  if (PersonSim* p = This()) p->SetEnergy(VM::GetNumber(1));
}
void DAddEnergy(int, int) {
  if (PersonSim* p = This()) p->SetEnergy(p->mfEnergy + VM::GetNumber(1));
}
void DGetEnergyRegenRate(int, int r) {
  if (PersonSim* p = This()) VM::ReturnNumber(r, p->mfEnergyRegenRate);
}
void DSetEnergyRegenRate(int, int) {
  if (PersonSim* p = This()) p->mfEnergyRegenRate = VM::GetNumber(1);
}
void DAddEnergyRegenRate(int, int) {
  if (PersonSim* p = This()) p->mfEnergyRegenRate += VM::GetNumber(1);
}
void DSetDamageMultiplier(int, int) {
  if (PersonSim* p = This()) p->mfDamageMultiplier = VM::GetNumber(1);
}
void DKill(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  if (n == 2) {
    if (VM::IsUserdata(1)) p->Kill((int)Raw(1));
    return;
  }
  p->Kill((int)kCauseMelee);
}

// ---- Flags and state --------------------------------------------------------------------------------

void DSetNoDie(int, int) {
  PersonSim* p = This();
  if (!p) return;
  if (!IsType(1, VM::T_BOOLEAN)) return VM::Error("Error, syntax is person:setnodie(true/false)\n");
  p->SetFlag(LO_NODIE, VM::GetBool(1));
}
void DDontRender(int, int) {
  PersonSim* p = This();
  if (!p) return;
  if (!IsType(1, VM::T_BOOLEAN)) return VM::Error("Error: Syntax is person:dontrender(true/false) ***\n");
  p->SetDontRender(VM::GetBool(1));
}
template <u64 Flag>
void DSetFlag(int, int) {
  if (PersonSim* p = This()) p->SetFlag(Flag, Raw(1) != 0);
}
void DSetPhysical(int, int) {
  PersonSim* p = This();
  if (!p) return;
  p->SetFlag(LO_PHYSICALINTERNAL | LO_PHYSICAL, Raw(1) != 0);
  if (p->mpLocoMotion) p->mpLocoMotion->ProcessPhysicalStateChange();
}
void DSetType(int, int) {
  if (PersonSim* p = This()) p->mnType = (int)Raw(1);
}
void DFreeze(int, int) {
  PersonSim* p = This();
  if (!p) return;
  if (Raw(1)) {
    p->SetFlag(LO_SCRIPTFREEZE);
    p->Freeze();
  } else {
    p->ClrFlag(LO_SCRIPTFREEZE);
    p->Unfreeze();
  }
}
void DFreezePose(int, int) {
  PersonSim* p = This();
  if (!p) return;
  int anim = (int)Raw(1);
  p->SetFlag(LO_SCRIPTFREEZE);
  p->mfFreezePoseTime = VM::GetNumber(2);
  p->Freeze();
  Character* model = p->mpCharacter;
  if (model) model->PlayAnim(anim, 0, nullptr, 0.0f, PersonSim::FreezeAnimCB, p, 5.0f, 0, nullptr, p, 0, 3);
  // PlayUserAnim refuses the other modes in which a pose may not be taken.
  if (p->mnMode != PM_USERANIM) p->PlayUserAnim(anim, 0, 0, 1, 0, 5.0f);
  p->SetFlag(LO_NEEDSETUP);
  if (!model) return;
  model->SetAnimTime(p->mfFreezePoseTime);
  model->mbPhaseLock = 1;
  if (p->mpLightState) p->mpLightState->Update(&p->mVisualMtx, 1.0f);
  model->Update(&p->mVisualMtx, p->mfFrameTime, 0.0f, 0);
}

// ---- Animation and appearance ----------------------------------------------------------------------

const char kPlayAnimSyntax[] =
    "Error: Syntax is person:playanim('anim_name', nloops=[0-x], isOverwrite=false, end_cb=nil) ***\n";
const char kBlendAnimSyntax[] = "Error: Syntax is person:blendanim('anim_name', blendtime = 5.0f) \n";

void DPlayAnim(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  if (n == 1) {
    p->CancelUserAnim();
    return;
  }
  if (!VM::IsUserdata(1)) return VM::Error(kPlayAnimSyntax);
  int loops = 1, overwrite = 0;
  if (n < 2 || n > 5) {
    VM::Error(kPlayAnimSyntax);
  } else {
    if (n == 5) {
      // Only a function or nil is kept (locked while held).
      VM::VMObject* cb = nullptr;
      if (!TakeCallback(&cb, 4)) return VM::Error(kPlayAnimSyntax);
      DropCallback(&p->mpUserAnimCB);
      p->mpUserAnimCB = cb;
    } else {
      DropCallback(&p->mpUserAnimCB);
    }
    if (n >= 4) overwrite = Raw(3) != 0;
    if (n >= 3) loops = (int)VM::GetNumber(2);
  }
  if (n > 5) DropCallback(&p->mpUserAnimCB);
  p->PlayUserAnim((int)Raw(1), 0, 0, loops, overwrite, 5.0f);
}

void DBlendAnim(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  if (n < 2 || !VM::IsUserdata(1)) return VM::Error(kBlendAnimSyntax);
  float blend = 5.0f;
  if (n > 4) {
    VM::Error(kBlendAnimSyntax);
    DropCallback(&p->mpUserAnimBlendCB);
  } else {
    VM::VMObject* cb = nullptr;
    if (n == 4 && !TakeCallback(&cb, 3)) return VM::Error(kBlendAnimSyntax);
    DropCallback(&p->mpUserAnimBlendCB);
    p->mpUserAnimBlendCB = cb;
    if (n >= 3) blend = VM::GetNumber(2);
  }
  // Mode 10 is not refused: a running user animation starts again.
  p->PlayUserAnim((int)Raw(1), 0, 0, 0, 1, 30.0f / blend);
  p->SetFlag(HI_BLENDANIM);
}

void DChangeAnimTable(int, int) {
  if (PersonSim* p = This()) p->ChangeAnimTable((int)Raw(1));
}
void DSetAnimSpeed(int, int) {
  PersonSim* p = This();
  if (p && p->mpCharacter) p->mpCharacter->SetAnimSpeed(VM::GetNumber(1));
}
void DSetAlpha(int, int) {
  PersonSim* p = This();
  if (p && p->mpCharacter) p->mpCharacter->SetAlpha(VM::GetNumber(1));
}
void DSetCharTexture(int, int) {
  PersonSim* p = This();
  if (!p) return;
  if (!VM::IsNumber(1)) return VM::Error("Error: Syntax is person:setchartexture(texture_index) \n");
  if (p->mpCharacter) p->mpCharacter->ChangeTextureIndex((int)VM::GetNumber(1));
}
void DSetTextureColor(int, int) {
  PersonSim* p = This();
  if (!p) return;
  if (!VM::IsUserdata(1) || !VM::IsUserdata(2) || !VM::IsUserdata(3) || !VM::IsNumber(4))
    return VM::Error("Error: Syntax is person:settexturecolor(dst, src, blendrange, ishair) \n");
  if (VM::GetNumber(4) == 0 && p->mpCharacter) p->mpCharacter->BlendTexture(Raw(1), Raw(2), Raw(3));
}
void DSetScale(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  p->mfScale = VM::GetNumber(1);
  Character* model = p->mpCharacter;
  if (!model) return;
  if (n >= 3) {
    model->mfTargetScale = p->mfScale;
    model->mfScaleRate = (p->mfScale - model->mfScale) / VM::GetNumber(2);
  } else {
    model->mfScale = model->mfTargetScale = p->mfScale;
  }
}
void DSetMeshGroupRender(int, int) {
  PersonSim* p = This();
  if (p && p->mpCharacter && p->mpCharacter->GetSkinMesh())
    p->mpCharacter->GetSkinMesh()->SetRenderingGroupWithTexture(Raw(1), (int)Raw(2));
}
void DSetShadowSelectionSet(int, int) {
  PersonSim* p = This();
  if (p && p->mpCharacter) p->mpCharacter->SetLimbsSelectionSet((int)Raw(1), p->mpCharacter->GetShadowIndex());
}
void DSwitchCharacter(int, int) {
  PersonSim* p = This();
  if (!p) return;
  if (!TakeCallback(&p->mpLoadedCB, 2))
    return VM::Error("Error, syntax is person:switchcharacter(character, function)\n");
  const CharacterDesc* cd = PersonSimMgr::ChangeCharacter(p, (int)Raw(1));
  if (!cd) return;
  p->SetCharacter(cd, 0);
  // Host: the log names the hero's model swaps (its forms).
  if (p->IsPlayer()) OSReport("PersonSim: player %d takes character \"%.32s\"\n", p->mnPlayer, cd->name);
}
void DChangeDesc(int, int) {
  PersonSim* p = This();
  if (!p) return;
  auto* desc = static_cast<const PersonSimDesc*>(DescMgr::FindID((int)Raw(1), (int)PERSONSIMDESC_TYPE));
  if (!desc) return VM::Error("Error: person:changedesc - no person descriptor %08x ***\n", Raw(1));
  p->ChangeDesc(desc);
}
void DSetBreath(int, int) {
  PersonSim* p = This();
  if (!p) return;
  int archetype = (int)Raw(1);
  if (archetype == p->mnBreathArchetype) return;
  if (p->mpBreathContainer) {
    p->mpBreathContainer->Release();
    p->mpBreathContainer = nullptr;
  }
  if (archetype) {
    p->mpBreathContainer = ComponentContainerMgr::CreateContainer(&p->mVisualMtx, archetype, 1, 0, 0, nullptr);
    if (p->mpBreathContainer) p->mpBreathContainer->SendMsg(PERSON_MSG_STOP, 0);
  }
  p->mnBreathArchetype = archetype;
}

// ---- Callbacks ----------------------------------------------------------------------------------------

template <VM::VMObject* PersonSim::*Field, const char* Message>
void DSetCallback(int, int) {
  PersonSim* p = This();
  if (p && !TakeCallback(&(p->*Field), 1)) VM::Error("%s", Message);
}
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

ComponentContainer* ContainerOf(int slot) {
  void* c = ZephyrObject::GetThis(VM::Slot(slot), ComponentContainer::ZEPHYR_TYPE);
  return c ? static_cast<ComponentContainer*>(static_cast<ZephyrObject*>(c)) : nullptr;
}

// A container made from the archetype's ROM instance at m; null when the
// instance cannot be made.
ComponentContainer* FromRomInstance(u32 archetype, const Mtx_t* m) {
  RomInstanceStr* rom = RomInstanceStr::Create(archetype, 0, 0);
  if (!rom) return nullptr;
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(m, rom, 1, 0, nullptr);
  rom->Delete(0);
  return c;
}

void DSetHand(int n, int) {
  PersonSim* p = This();
  if (!p) return;
  u32 hand = Raw(1);
  int location = hand == kHandRight ? WEAPON_RIGHTHAND : WEAPON_LEFTHAND;
  int weaponType = VM::Slot(2)->type;
  if (weaponType == VM::T_NIL) return PersonSim_ReleaseWeapon(p, location);
  if (weaponType != VM::T_TABLE && weaponType != VM::T_USERDATA) return;
  if (n == 4 && !VM::IsNumber(3)) return VM::Error(kSetHandSyntax);
  if (n != 3 && n != 4) return VM::Error(kSetHandCount);
  if (weaponType == VM::T_TABLE) {
    PersonSim_ReleaseWeapon(p, location);
    if (ComponentContainer* c = ContainerOf(2)) p->SetWeapon(location, c, 1);
    return;
  }
  // An archetype needs a hand's marker to sit at.
  if (hand != kHandRight && hand != kHandLeft) return VM::Error(kSetHandSyntax);
  Mtx_t place = p->mMtx;
  if (const Mtx_t* marker = p->GetMarkerMtx(location == WEAPON_RIGHTHAND ? 98 : 97))
    PSMTX44Concat(marker->m, p->mMtx.m, place.m);
  ComponentContainer* c = FromRomInstance(Raw(2), &place);
  if (!c) return;
  PersonSim_ReleaseWeapon(p, location);
  p->SetWeapon(location, c, 0);
}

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
  int location = WeaponLocation(Raw(1));
  int weaponType = VM::Slot(2)->type;
  if (weaponType != VM::T_NIL && weaponType != VM::T_TABLE && weaponType != VM::T_USERDATA) return;
  if (location == NUM_WEAPONS)
    return VM::Error(
        "Error: Unknown location %08x! Syntax is person:setweapon(left_hand/right_hand/left_foot/right_foot, "
        "weapon_name) ***\n",
        Raw(1));
  if (weaponType == VM::T_NIL) return PersonSim_ReleaseWeapon(p, location);
  if (n != 3) return VM::Error(kSetWeaponCount);
  if (weaponType == VM::T_TABLE) {
    if (ComponentContainer* c = ContainerOf(2)) p->SetWeapon(location, c, 1);
    return;
  }
  if (ComponentContainer* c = FromRomInstance(Raw(2), &p->mVisualMtx)) p->SetWeapon(location, c, 0);
}

// The six attachment records bound the requests; a seventh is refused.
bool RoomToAttach(PersonSim* p, const char* method) {
  if (p->mnAttached + p->mnAttachPending < PersonSim::MAX_ATTACHED) return true;
  VM::Error("Error: person:%s - no room for another attached object ***\n", method);
  return false;
}

void DAttachObject(int n, int) {
  PersonSim* p = This();
  if (!p || !RoomToAttach(p, "attachobject")) return;
  int marker = (int)Raw(1);
  if (marker != PERSON_MARKER_SELF) marker = SkelMarker_GetSkelMarker(marker);
  int lock = n >= 4 ? (int)Raw(3) : 1;
  VM::VMObject* cb = n >= 5 ? VM::GetFunction(VM::Slot(4)) : nullptr;
  if (!p->RequestAttachObject((int)Raw(2), marker, 0, cb, lock))
    VM::Error("Error: person:attachobject - no room for another attached object ***\n");
}

void DAttachObjectToBone(int, int) {
  PersonSim* p = This();
  if (!p || !RoomToAttach(p, "attachobjecttobone")) return;
  int bone = 0;
  if (VM::IsString(1) && p->mpCharacter) {
    int type = SkelBone_StringToType(VM::GetStringText(VM::ObjectOf(VM::Slot(1))));
    for (int i = 0, n = p->mpCharacter->NumBones(); i < n; i++)
      if (p->mpCharacter->GetBoneType(i) == type) bone = i;
  }
  if (!p->RequestAttachObject((int)Raw(2), 0, bone, nullptr))
    VM::Error("Error: person:attachobjecttobone - no room for another attached object ***\n");
}

void DDetachObject(int n, int) {
  if (PersonSim* p = This()) p->RemoveAttachedObject((int)Raw(1), n >= 3 ? (int)Raw(2) : 0);
}

void DropHint(PersonSim* p) {
  if (p->mpHintContainer) {
    p->mpHintContainer->SendMsg(PERSON_MSG_STOP, 1);
    p->mpHintContainer->Release();
    p->mpHintContainer = nullptr;
  }
  if (p->TstFlag(HI_HINTPENDING)) ComponentContainerMgr::CancelStreamingContainer(p, PersonSim::HintCreationCB);
}

void DSetHintComponent(int, int) {
  PersonSim* p = This();
  if (!p) return;
  DropHint(p);
  p->mfHintHeight = VM::GetNumber(2);
  Mtx_t place = p->mMtx;
  place.m[3][1] += p->mfHintHeight;
  p->SetFlag(HI_HINTPENDING);  // first: a creation refused at once calls back now
  ComponentContainerMgr::CreateContainer((int)Raw(1), &place, 0, PersonSim::HintCreationCB, p, 0, nullptr);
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
};
// clang-format on
static_assert(sizeof kPersonRows / sizeof kPersonRows[0] == 68);

}  // namespace

VM::VMObject* PersonSim::GetZephyrClass() { return ScriptClass_Build(&PersonSim_pClassTable, "person", kPersonRows); }

void PersonSim::DestroyZephyrClass() { ScriptClass_Release(&PersonSim_pClassTable); }
