// Struggle mode (mode 24): a button-mashing duel with a StruggleComponent.
// The person walks to the struggle's start position while the intro plays,
// then loops an animation whose position follows a meter: correct presses
// fill it, wrong presses and idleness drain it; a full meter wins, an empty
// one loses (unless the struggle forbids losing). The won or lost animation
// ends it; a cancel (or a hit) ends it at once.

#include <cmath>

#include "character/attackattributes.h"
#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "core/brixvect.h"
#include "gameplay/strugglecomponent.h"
#include "gfx/character.h"

namespace {

enum { kIntro = 0, kLoop = 1, kWon = 2, kLost = 3 };
enum { kRunning = 0, kCancelled = 1, kWonStatus = 2, kLostStatus = 3 };
constexpr float kMeterWin = 0.99f;
constexpr float kIdleDrain = 0.1f;  // per loop length before the first correct press
constexpr float kDrive = 10.0f;     // the walk to the start position, per metre away

// The model's animation position follows the meter by hand while on.
void ManualAnimPos(PersonSim* p, bool on) {
  if (p->mpCharacter) p->mpCharacter->SetAnimSpeed(on ? 0.0f : 1.0f);
}

// The next phase is set first: a model may start the animation (and call
// back) at once.
void StrugglePlay(PersonSim* p, u32 anim, int next) {
  p->mnStruggleNextPhase = (s8)next;
  // The animation comes from the struggle's setting or setter.
  static const HostNamesKept kNone{};
  const StruggleComponent* s = p->mpStruggle.Get();
  HostNamesHandAgain again(s ? s->HostAnimNames() : kNone);
  if (p->mpCharacter && p->mpCharacter->PlayAnim((int)anim, 0, nullptr, 0.0f, PersonSim::StruggleAnimCB, p, 5.0f, 0,
                                                 nullptr, nullptr, 0, 3))
    return;
  // A model that refuses goes on as if the animation started empty.
  PersonSim::StruggleAnimCB(p->mpCharacter, p, nullptr);
}

}  // namespace

int PersonSim::DoStruggle(StruggleComponent* s) {
  if (!s) return 0;
  if (mnMode != PM_IDLE && mnMode != PM_RUN && mnMode != PM_HIT && mnMode != PM_STUNNED) return 0;
  if (!s->StartStruggleEvent(1)) return 0;
  ExitState();
  mfStruggleProgress = s->GetStruggleStartPos();
  mpStruggle.Set(s);
  const StruggleSettings& st = s->GetSettings();
  mfStruggleLossDamage = st.damage;
  mfStruggleDamageRate = st.dot;
  mfStruggleLossRate = st.fallRate;
  mfStruggleGainRate = st.growth;
  maStruggleAnims[kIntro] = s->GetStruggleAnimIn();
  maStruggleAnims[kLoop] = s->GetStruggleAnim();
  maStruggleAnims[kWon] = s->GetStruggleAnimWon();
  maStruggleAnims[kLost] = s->GetStruggleAnimLost();
  EnterState(PM_STRUGGLE);
  const V_t* dir = s->GetFacing();
  mfAngle = PersonSim_WrapPi(std::atan2(dir->z, dir->x));
  return 1;
}

void PersonSim::SetStruggleStatus(int status) {
  mnStruggleStatus = (s8)status;
  if (status) mbStruggleMeterOn = 0;
}

void PersonSim::CancelStruggle() {
  StruggleComponent* s = mpStruggle.Get();
  if (!s || s->IsForced()) return;
  SetStruggleStatus(kCancelled);
}

void PersonSim::SetStruggleProgress(int press, float dt) {
  if (!mbStruggleMeterOn || mfStruggleTime <= 0) return;
  if (press == 1) mbStruggleStarted = 1;
  float rate = 0;
  if (!mbStruggleStarted) {
    rate = -kIdleDrain;
  } else if (press == 1) {
    rate = mfStruggleGainRate;
  } else if (press == 0) {
    rate = -mfStruggleLossRate;
  }
  mfStruggleProgress += rate * dt / mfStruggleTime;
  StruggleComponent* s = mpStruggle.Get();
  if (s) s->SetAnimPos(mfStruggleProgress);
  if (mbStruggleStarted && mfStruggleProgress >= kMeterWin) {
    SetStruggleStatus(kWonStatus);
  } else if (mfStruggleProgress <= 0) {
    if (s && !s->CanLose()) {
      mfStruggleProgress = 0;
    } else {
      SetStruggleStatus(kLostStatus);
    }
  }
}

// ---- Mode 24 -------------------------------------------------------------------------------------

void PersonSim::EnterStruggle() {
  mnStrugglePhase = 1;
  mnStruggleStatus = kRunning;
  mbStruggleStarted = 0;
  mbStruggleMeterOn = 0;
}

void PersonSim::StruggleAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  p->mnStrugglePhase = p->mnStruggleNextPhase;
  p->mfStruggleTime = PersonSim_AnimLength(anim);
}

void PersonSim::StateStruggle() {
  if (mpLocoMotion) {
    if (IsInAir()) {
      mpLocoMotion->CalcAirAcc(&mvMoveDir);
    } else {
      mpLocoMotion->CalcIdleAcc();
    }
  }
  StruggleComponent* s = mpStruggle.Get();
  switch (mnStrugglePhase) {
    case 1:
      if (maStruggleAnims[kIntro]) {
        StrugglePlay(this, maStruggleAnims[kIntro], 2);
        if (s) s->SetStatus(StruggleComponent::STATUS_STARTING);
      } else {
        mfStruggleTime = 0;
        mnStrugglePhase = 2;
      }
      break;
    case 2: {
      if (s) {
        V_t v;
        V_SubV(&v, s->GetStartPos(), &mvPos);
        V_Scale(&v, kDrive);
        PersonSim_SetVelocity(this, v);
      }
      mfStruggleTime -= mfFrameTime;
      if (mfStruggleTime >= 0) break;
      mbStruggleMeterOn = 1;
      StrugglePlay(this, maStruggleAnims[kLoop], 3);
      ManualAnimPos(this, true);
      if (s) s->SetStatus(StruggleComponent::STATUS_STRUGGLING);
      break;
    }
    case 3:
      switch (mnStruggleStatus) {
        case kRunning: {
          if (mfStruggleDamageRate != 0) Damage(mfStruggleDamageRate * mfFrameTime, 0);
          float pos = mfStruggleProgress;
          if (pos < 0) pos = 0;
          if (pos > kMeterWin) pos = kMeterWin;
          if (mpCharacter) mpCharacter->SetAnimTime(pos);
          break;
        }
        case kCancelled:
          if (s) s->SetStatus(StruggleComponent::STATUS_NONE);
          mnPendingMode = PM_IDLE;
          break;
        case kWonStatus:
          if (s) s->SetStatus(StruggleComponent::STATUS_WON);
          if (maStruggleAnims[kWon]) {
            ManualAnimPos(this, false);
            StrugglePlay(this, maStruggleAnims[kWon], 4);
          } else {
            mnPendingMode = PM_IDLE;
          }
          break;
        case kLostStatus:
          if (s) s->SetStatus(StruggleComponent::STATUS_LOST);
          if (maStruggleAnims[kLost]) {
            ManualAnimPos(this, false);
            StrugglePlay(this, maStruggleAnims[kLost], 5);
          } else {
            mnPendingMode = PM_IDLE;
          }
          break;
        default: break;
      }
      break;
    case 4:
      mfStruggleTime -= mfFrameTime;
      if (mfStruggleTime < 0) mnPendingMode = PM_IDLE;
      break;
    case 5:
      mfStruggleTime -= mfFrameTime;
      if (mfStruggleTime >= 0) break;
      if (mfStruggleLossDamage != 0) Damage(mfStruggleLossDamage, (int)ATTACK_DAMAGEZONE);
      if (!CheckForDeath()) mnPendingMode = PM_IDLE;
      break;
    default: break;
  }
}

void PersonSim::ExitStruggle() {
  ManualAnimPos(this, false);
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  mpStruggle.Clear();
  for (u32& a : maStruggleAnims) a = 0;
  mfStruggleProgress = 0;
  mnStrugglePhase = 0;
}
