// The person's mode machine: the mode table, switches, the ways a switch is
// asked for, and the upper-body sub-state protocol (see personsim.h).

#include "character/personsim.h"
#include "character/personsim_local.h"
#include "core/inplay.h"
#include "gfx/character.h"
#include "host/os.h"

using P = PersonSim;

// Modes whose functions are not built yet keep null entries; a null member
// is skipped when called, and a row without a State refuses the requests
// that would enter it (HostModeHasState).
const PersonSim::ModeFuncs PersonSim::maFuncTable[PM_NUM_MODES] = {
    {&P::EnterIdle, nullptr, &P::StateIdle, "idle"},
    {&P::EnterSpawn, &P::ExitSpawn, &P::StateSpawn, "spawn"},
    {&P::EnterRun, &P::ExitRun, &P::StateRun, "run"},
    {&P::EnterAir, &P::ExitAir, &P::StateAir, "air"},
    {&P::EnterJump, &P::ExitJump, &P::StateJump, "jump"},
    {&P::EnterGlide, &P::ExitGlide, &P::StateGlide, "glide"},
    {&P::EnterLand, &P::ExitLand, &P::StateLand, "land"},
    {&P::EnterInteract, &P::ExitInteract, &P::StateInteract, "interact"},
    {&P::EnterHit, &P::ExitHit, &P::StateHit, "being hit"},
    {&P::EnterKnockback, &P::ExitKnockback, &P::StateKnockback, "knockback"},
    {&P::EnterUserAnim, &P::ExitUserAnim, &P::StateUserAnim, "useranim"},
    {&P::EnterDead, &P::ExitDead, &P::StateDead, "dead"},
    {&P::EnterAlert, &P::ExitAlert, &P::StateAlert, "alert"},
    {&P::EnterPushBoxFreeForm, &P::ExitPushBoxFreeForm, &P::StatePushBoxFreeForm, "pushboxfreeform"},
    {&P::EnterLedge, &P::ExitLedge, &P::StateLedge, "ledge"},
    {&P::EnterThrow, &P::ExitThrow, &P::StateThrow, "throw"},
    {&P::EnterFirstPersonMode, &P::ExitFirstPersonMode, &P::StateFirstPersonMode, "firstperson"},
    {&P::EnterStunned, &P::ExitStunned, &P::StateStunned, "stunned"},
    {&P::EnterWallJump, &P::ExitWallJump, &P::StateWallJump, "walljump"},
    {&P::EnterAttack, &P::ExitAttack, &P::StateAttack, "attack"},
    {&P::EnterCutscene, &P::ExitCutscene, &P::StateCutscene, "cutscene"},
    {&P::EnterLadder, &P::ExitLadder, &P::StateLadder, "ladder"},
    {&P::EnterWebShot, &P::ExitWebShot, &P::StateWebShot, "webshot"},
    {&P::EnterBlock, &P::ExitBlock, &P::StateBlock, "block"},
    {&P::EnterStruggle, &P::ExitStruggle, &P::StateStruggle, "struggle"},
};
namespace {

void Call(PersonSim* p, PersonSim::ModeFn fn) {
  if (fn) (p->*fn)();
}

bool ValidMode(int mode) { return mode >= 0 && mode < PM_NUM_MODES; }

// Every mode is listed in the in-play report from the start.
[[maybe_unused]] const bool kModesListed = [] {
  for (int m = 0; m < PM_NUM_MODES; m++) InPlay_Register(INPLAY_PERSONMODE, (u32)m, PersonSim::maFuncTable[m].name);
  return true;
}();

}  // namespace

bool PersonSim::HostModeHasState(int mode) { return ValidMode(mode) && maFuncTable[mode].state != nullptr; }

void PersonSim::EnterState(int mode) {
  mnMode = mode;
  if (!ValidMode(mode)) return;
  InPlay_Count(INPLAY_PERSONMODE, (u32)mode);
  HostReportFirstEntry(mode);
  Call(this, maFuncTable[mode].enter);
}

// Host: the first entry of each mode in the process is logged once, so a
// recorded run shows which modes it reached.
void PersonSim::HostReportFirstEntry(int mode) {
  static u32 entered = 0;
  if (entered & (1u << mode)) return;
  entered |= 1u << mode;
  OSReport("PersonSim: %s %08x first enters mode %s\n", IsPlayer() ? "player" : "person", (u32)mnName,
           maFuncTable[mode].name);
}

void PersonSim::ExitState() {
  if (ValidMode(mnMode)) Call(this, maFuncTable[mnMode].exit);
  mnPrevMode = mnMode;
  mnMode = PM_NONE;
}

void PersonSim::SwitchMode(int mode) {
  ExitState();
  EnterState(mode);
}

bool PersonSim::HostLeaveModeOfGoneObject() {
  bool gone;
  switch (mnMode) {
    case PM_LEDGE: gone = mpLedge.IsGone(); break;
    case PM_LADDER: gone = mpLadder.IsGone(); break;
    case PM_INTERACT: gone = mpInteract.IsGone(); break;
    case PM_PUSHBOXFREEFORM: gone = mpPushBox.IsGone(); break;
    case PM_STRUGGLE: gone = mpStruggle.IsGone(); break;
    case PM_WEBSHOT: gone = mpGrappleTarget.IsGone(); break;
    default: gone = false; break;
  }
  if (!gone) return false;
  OSReport("PersonSim::RunModeState - Error, the object of person %08x's %s mode is gone: mode left\n", (u32)mnName,
           maFuncTable[mnMode].name);
  if (mnMode == PM_LADDER) {
    mnLadderStep = 3;  // the ladder's own way off: its update hands over to the run mode
    return false;
  }
  SwitchMode(IsInAir() || mnMode == PM_WEBSHOT ? PM_AIR : PM_IDLE);  // a pull ends in the air
  return true;
}

void PersonSim::RunModeState() {
  mnPendingMode = PM_NONE;
  if (HostLeaveModeOfGoneObject()) return;
  if (ValidMode(mnMode)) Call(this, maFuncTable[mnMode].state);
  if (mnPendingMode < 0 || mnPendingMode == mnMode) return;
  // A mode not built yet would hold the person for good: idle stands in.
  int next = HostModeHasState(mnPendingMode) ? mnPendingMode : PM_IDLE;
  if (next != mnMode) SwitchMode(next);
}

void PersonSim::ForceToIdle(void (*cb)(void*), void* user) {
  if (mnMode == PM_IDLE || mnMode == PM_STUNNED) {
    if (cb) cb(user);
    return;
  }
  if (mnMode == PM_PUSHBOXFREEFORM) {
    mpPushDoneCB = cb;
    mpPushDoneUser = user;
    ForcePushBoxFreeFormExit();
    return;
  }
  SwitchMode(PM_IDLE);
  if (cb) cb(user);
}

int PersonSim::DoStunned(int anim, float time, int b, float recover) {
  if (mnMode == PM_AIR || mnMode == PM_JUMP || mnMode == PM_GLIDE) return 0;
  mnStunAnim = anim;
  mfStunTime = time;
  mnStunB = b;
  mfStunRecover = recover;
  SetFlag(HI_STUNREQUEST);
  return 1;
}

void PersonSim::SubStateAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  p->mbSubStateHold = 0;
  p->mfSubStateTime = PersonSim_AnimLength(anim);
}

void PersonSim::EndSubState() {
  switch (mnSubState) {
    case SUBSTATE_ATTACK: ExitAttack(); break;
    case SUBSTATE_BLOCK: ExitBlockSubState(); break;
    case SUBSTATE_HIT: EndHitReaction(); break;
    default: break;
  }
  mnSubState = SUBSTATE_NONE;
}

int PersonSim::CheckForDeath() {
  if (mnDeathCause != 0 && mnMode != PM_DEAD && mnMode != PM_KNOCKBACK && !TstFlag(LO_NODIE)) {
    ExitState();
    EndSubState();
    EnterState(PM_DEAD);
  }
  return mnMode == PM_DEAD ? 1 : 0;
}
