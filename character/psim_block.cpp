// Block mode: mode 23 (standing block) or the block sub-state over idle and
// run (descriptors with a "movespeed"). While blocking the person shows its
// block move and opacity, arms the block phantom of its person container,
// may be immune ("superblock") and, for the reflecting kinds, reflects
// ranged hits while it has energy, paying for it every second. DoBlock
// answers each hit that arrives while blocking.

#include "character/attackattributes.h"
#include "character/attackphantomcomponent.h"
#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/componentcontainer.h"
#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "gfx/animtable.h"
#include "gfx/character.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"
#include "script/vm.h"

namespace {

constexpr int kMoveBlock = 15;
constexpr int kMsgReflectOn = (int)0xF9962099;
constexpr int kMsgReflectOff = (int)0x4F8F83A6;
constexpr int kMsgPhantomOn = 0x6A2720EC;
constexpr int kMsgPhantomOff = (int)0xA7A73C35;

// clang-format off
// The kinds of person that reflect, with the ability bit each needs.
constexpr struct { u32 type; int ability; } kReflectors[] = {
    {0xEFF2B709, 0x00400000},
    {0x41D45FF8, 0x00800000},
};
// The kinds whose block stops everything but lasers.
constexpr u32 kBlockers[] = {
    0x90511EFE, 0x8EF2A54B, 0xA840D6A3 /* tarv6 */, 0xE201C289, 0xAF686D29,
    0x1F8E916B, 0x188259C4, 0x1679657D, 0x765E9AEF,
};
// clang-format on

bool IsReflector(u32 type) {
  for (const auto& r : kReflectors)
    if (r.type == type) return true;
  return false;
}

bool IsBlocker(u32 type) {
  for (u32 t : kBlockers)
    if (t == type) return true;
  return false;
}

bool IsLaser(u32 type) { return type == ATTACK_LASER || type == ATTACK_PLAYER_LASER; }

AttackPhantomComponent* BlockPhantom(ComponentContainer* c) {
  return c ? static_cast<AttackPhantomComponent*>(c->GetComponentByType(AttackPhantomComponent::TYPE)) : nullptr;
}

}  // namespace

int PersonSim::CanReflect() const {
  for (const auto& r : kReflectors)
    if (r.type == (u32)mnType) return (mnAbilities & r.ability) ? 1 : 0;
  return 0;
}

// ---- Starting and cancelling ---------------------------------------------------------------------

void PersonSim::TryBlock() {
  if (mfBlockRecoverTime < mpDesc->recoveryTime) return;
  switch (mnMode) {
    case PM_IDLE:
    case PM_RUN:
    case PM_LAND:
    case PM_ATTACK: break;
    case PM_HIT:
      if (IsInAir()) return;
      break;
    default: return;
  }
  if (mpDesc->blockMoveSpeed == 0) {
    SwitchMode(PM_BLOCK);
    return;
  }
  if (mnSubState == SUBSTATE_ATTACK) {
    ExitAttack();
  } else if (mnSubState != SUBSTATE_NONE) {
    return;
  }
  if (mnMode != PM_IDLE) SwitchMode(PM_IDLE);
  mnSubState = SUBSTATE_BLOCK;
  mbSubStateHold = 1;
  EnterBlock();
}

void PersonSim::CancelBlock() {
  if (mnSubState == SUBSTATE_BLOCK) {
    ExitBlockSubState();
  } else if (mnMode == PM_BLOCK) {
    SwitchMode(PM_IDLE);
  }
}

// ---- Enter, State, Exit --------------------------------------------------------------------------

void PersonSim::EnterBlock() {
  mbBlockReflect = 0;
  if (mfEnergy > 0 && CanReflect()) {
    mbBlockReflect = 1;
    if (mpContainer) mpContainer->SendMsg(kMsgReflectOn, 0);
  }
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  mfSpeedFactor = mpDesc->blockMoveSpeed;
  if (mnMode == PM_BLOCK) {
    PlayAnim(kMoveBlock, 0.0f, nullptr, nullptr);
  } else {
    auto* mask = static_cast<CharacterBlendMaskDesc*>(NamedRecord_Find(NamedRecordId::BLOCK_MASK));
    if (mask) PlayMaskOverrideAnim(kMoveBlock, mask, SubStateAnimCB, this);
  }
  if (AttackPhantomComponent* a = BlockPhantom(mpContainer)) {
    a->SetOwner(this, 1);
    a->Message(kMsgPhantomOn);
  }
  if (GetAlpha() != mpDesc->blockOpacity) SetAlpha(mpDesc->blockOpacity);
  if (mpDesc->superBlock) SetFlag(HI_IMMUNE);
}

void PersonSim::StateBlock() {
  if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mvMoveDir);
  if (mbBlockReflect) {
    // Paid directly: the energy callback hears of it when the block ends.
    mfEnergy -= mfBlockReflectCostFactor * mfFrameTime * mpDesc->reflectCost;
    if (mfEnergy <= 0) {
      mfEnergy = 0;
      mbBlockReflect = 0;
      if (mpContainer) mpContainer->SendMsg(kMsgReflectOff, 0);
    }
  } else if (CanReflect()) {
    mfEnergy = 0;
  }
  if (IsInAir()) mnPendingMode = PM_AIR;
}

void PersonSim::ExitBlock() {
  ClrFlag(HI_LASERHIT);
  mfSpeedFactor = 1.0f;
  if (AttackPhantomComponent* a = BlockPhantom(mpContainer)) a->Message(kMsgPhantomOff);
  if (mbBlockReflect) {
    mbBlockReflect = 0;
    if (mpContainer) mpContainer->SendMsg(kMsgReflectOff, 0);
  }
  const float alpha = GetAlpha();
  if (alpha == mpDesc->blockOpacity && alpha != 1.0f) SetAlpha(1.0f);
  if (mpDesc->superBlock) ClrFlag(HI_IMMUNE);
}

void PersonSim::ExitBlockSubState() {
  if (mpCharacter) mpCharacter->StopMaskOverrideAnim();
  mnSubState = SUBSTATE_NONE;
  ExitBlock();
}

// ---- The block's answer to a hit -----------------------------------------------------------------

float PersonSim::DoBlock(int type, int* result, const V_t* dir, int, int knockdown) {
  int ignored = AR_TAKEN;
  if (!result) result = &ignored;
  if (knockdown) {
    DoKnockdown(dir, 1.0f);
    *result = AR_TAKEN;
    return 1.0f;
  }
  const u32 t = (u32)type;
  if (IsReflector((u32)mnType)) {
    if ((t == ATTACK_RANGE || IsLaser(t)) && CanReflect()) {
      if (mbBlockReflect) {
        *result = AR_REFLECTED;
        return 0.0f;
      }
      if (IsLaser(t)) {
        *result = AR_TAKEN;
        return 1.0f;
      }
    }
    *result = AR_ABSORBED;
    return 0.0f;
  }
  if (IsBlocker((u32)mnType)) {
    if (IsLaser(t)) {
      *result = AR_TAKEN;
      return 1.0f;
    }
    *result = AR_ABSORBED;
    return 0.0f;
  }
  return 1.0f;
}

// ---- Script --------------------------------------------------------------------------------------

void PersonSim::DSetBlockReflectCostFactor(int nArgs, int) {
  float factor;
  if (PersonSim* p = ScriptClass_This<PersonSim>(ZEPHYR_TYPE);
      p && ScriptArgs(nArgs, "PersonSim::DSetBlockReflectCostFactor").GetNumber(1, &factor))
    p->mfBlockReflectCostFactor = factor;
}
