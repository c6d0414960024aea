// PersonSim frame update and drawing, and the small setters the update
// serves (see personsim.h). The order of Update's steps is behaviour: modes,
// attacks and scripts rely on it.

#include <cmath>

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "components/meshcomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "components/triggermgr.h"
#include "core/brixfrustum.h"
#include "core/brixisect.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/streamunittypes.h"
#include "gameplay/mirrorzonecomponent.h"
#include "gfx/character.h"
#include "gfx/decalmgr.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/lightstate.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/shadowmap.h"
#include "gfx/shadowmaprendered.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/mtx.h"
#include "player/playerinput.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using Keystone::Sound::SoundEmitter;
using Keystone::Sound::SoundMgr;

namespace {

// Advances a person by one frame and draws it. Update runs its steps in a fixed order: timers and
// health first, then the attachment, the mode, the locomotion and the ground ray, and after those
// the matrices, model, containers, sounds and shadow light that depend on the new position. Render
// queues the draw callbacks, which read the matrices and flags Update left behind, and ends by
// setting LO_OFFSCREEN for its own next call. The setters at the end leave state that Update
// carries on, such as the damage zone timer, the breath container and the ambient sound.
constexpr float kBreathPeriod = 2.0f;
constexpr float kAirSafetyTime = 3.0f;
constexpr int kMarkerBreath = 65;
constexpr u32 kAttrFootstepSound = 0x59EDCED5;
constexpr u32 kAttrFootprintDecal = 0x03C7C271;
constexpr u32 kAttrFootstepEffect = 0x8D5D1009;
constexpr u32 kNoteLeftFoot = 0x80000000u;
constexpr u32 kNoteRightFoot = 0x40000000u;

}  // namespace

void PersonSim_ScheduleNumber(VM::VMObject* cb, float value) {
  if (!cb || !DScriptMgr::IsCreated()) return;
  HostScriptCall().Number(value).Delayed(cb);
}

// True for the case where the root bone carries the user animation: the
// second ground ray, the footprint plane and the drawing use the root.
static bool RootBoneUserAnim(const PersonSim* p) {
  return p->mnMode == PM_USERANIM && p->mnRootBone >= 0 && p->mpCharacter && p->mpCharacter->mnCurrentLod < 3;
}

void PersonSim_Footsteps(PersonSim* p, u32 notes) {
  notes &= kNoteLeftFoot | kNoteRightFoot;
  SurfacePropertiesComponent* ground = notes ? p->mpGroundSurface.Get() : nullptr;
  MaterialPropertiesComponent* materials = p->mpMaterialProperties;
  if (!ground || !materials) return;
  const int material = (int)ground->GetMaterialName();
  if (p->mpDesc->footstepSounds) {
    u32 sound = materials->GetMaterialAttribute(material, (int)kAttrFootstepSound, 1.0f);
    if (sound && SoundMgr::Get()) {
      p->HostGroundSurfaceUsed();  // its material chose the step's sound
      OSReport("PersonSim: %08x steps on material %08x, sound %08x\n", (u32)p->mnName, (u32)material, sound);
      SoundMgr::Get()->Play((int)sound, &p->mvPos);
    }
  }
  if (p->mnLeftFootBone < 0 || p->mnRightFootBone < 0 || !p->mpCharacter) return;
  // If both notes arrive together, only the left foot leaves a print.
  const int foot = (notes & kNoteLeftFoot) ? p->mnLeftFootBone : p->mnRightFootBone;
  const u32 decal = materials->GetMaterialAttribute(material, (int)kAttrFootprintDecal, 1.0f);
  const u32 effect = materials->GetMaterialAttribute(material, (int)kAttrFootstepEffect, 1.0f);
  const Mtx_t* bone = p->mpCharacter->GetBoneMtx(foot);
  if ((!decal && !effect) || !bone) return;
  p->HostGroundSurfaceUsed();  // its material chose the step's footprint or effect
  // The foot in the person's frame, a little forward, projected onto the
  // ground plane through the person's x, z at the ground height.
  const Mtx_t& m = p->mMtx;
  const float groundY = RootBoneUserAnim(p) ? p->mfGroundY2 : p->mfGroundY;
  const V_t planePoint{m.m[3][0], groundY, m.m[3][2]};
  const V_t local{bone->m[3][0], bone->m[3][1], bone->m[3][2]};
  V_t at;
  Mtx_MulV(&m, &local, &at);
  V_t fwd{m.m[2][0], m.m[2][1], m.m[2][2]};
  V_AddVK(&at, &at, &fwd, 0.05f);
  V_t rel;
  V_SubV(&rel, &at, &planePoint);
  // Removes the part of rel along the normal, which must have unit length: with normal (0,1,0) and
  // a foot 0.12 above the plane, the point drops by 0.12.
  V_AddVK(&at, &at, &p->mvGroundNormal, -V_Dot(&rel, &p->mvGroundNormal));
  if (decal && DecalMgr::mpMgr) DecalMgr::mpMgr->AddDecal(&at, &p->mvGroundNormal, &fwd, 0.35f, (int)decal, 0, 0, 0, 0);
  if (effect) {
    Mtx_t place;
    PSMTX44Identity(place.m);
    place.m[3][0] = at.x, place.m[3][1] = at.y, place.m[3][2] = at.z;
    PersonSim_MakeEffect(effect, &place);
  }
}

// Meant to run once per frame; several steps read what an earlier one wrote in the same call.
// While the hit freeze lasts, a living person returns after step 3, so none of the timers below
// advance.
void PersonSim::Update(float dt) {
  // 1. A replaced model lives one more frame.
  if (mpOldCharacter) {
    // With the counter starting at 0, the first call sees 0 and keeps the model, and the second
    // sees 1 and deletes it.
    if (mnOldCharacterFrames++ > 0) {
      delete mpOldCharacter;
      mpOldCharacter = nullptr;
    }
  }
  // 2. Root matrix and centre point.
  mRootMtx = mMtx;
  if (mpCharacter && mnRootBone >= 0 && mpCharacter->mnCurrentLod < 3) {
    if (const Mtx_t* root = mpCharacter->GetBoneMtx(mnRootBone)) PSMTX44Concat(root->m, mVisualMtx.m, mRootMtx.m);
  }
  V_t off;
  Mtx_MulV3(&mMtx, &mvCenterOffset, &off);
  V_AddV(&mvCenter, &off, &mvPos);

  // 3. Hit freeze.
  if (TstFlag(HI_FROZEN)) {
    // The time runs down under a script freeze too, but the freeze then ends only once
    // LO_SCRIPTFREEZE is cleared.
    mfFreezeTime -= dt;
    if (mfFreezeTime <= 0 && !TstFlag(LO_SCRIPTFREEZE)) {
      ClrFlag(HI_FROZEN);
      if (mpCharacter) mpCharacter->mbPhaseLock = 0;
      if (ComponentContainer* freeze = mpFreezeEffect.Get()) freeze->SendMsg(PERSON_MSG_DESTROY, 0);
      mpFreezeEffect.Clear();
    }
    // A model that finishes loading during the freeze is set up and posed once here, as the return
    // below skips the normal model update.
    if (TstFlag(LO_NEEDSETUP) && mpCharacter && mpCharacter->IsLoaded()) {
      mpCharacter->SetUp();
      if (mpLightState) mpLightState->Update(&mVisualMtx, dt);
      mpCharacter->Update(&mVisualMtx, dt, 0, 0);
      UpdateContainers(&mVisualMtx);
      ClrFlag(LO_NEEDSETUP);
    }
    // At zero health the update goes on even when frozen, so step 11 can still kill the person.
    if (mfHealth > 0) return;  // the frame the freeze ends in is still a frozen one
  }

  // 4-7.
  mbShadowMapOn = 0;
  mfFrameTime = dt;
  if (TstFlag(HI_STUNREQUEST)) {
    HostEndAlertForRequest();
    SwitchMode(PM_STUNNED);
    ClrFlag(HI_STUNREQUEST);
  }
  mfBlockRecoverTime += dt;
  if (mfBlockRecoverTime > mpDesc->recoveryTime) mfBlockRecoverTime = mpDesc->recoveryTime;
  mfLaserInvulTime -= dt;
  if (mfLaserInvulTime <= 0) {
    mfLaserInvulTime = 0;
    ClrFlag(LO_LASERINVUL);
  }

  // 8. Energy.
  if (mnMode != PM_BLOCK) {
    // Blocking pauses regeneration. The sum is held between 0 and mfMaxEnergy, and the callback is
    // scheduled only on a change: with a maximum of 100, 99.9 at a rate of 10 and dt 0.033 is cut
    // from 100.23 to 100 and reported once; later frames at 100 report nothing.
    float e = mfEnergy + mfEnergyRegenRate * dt;
    if (e > mfMaxEnergy) e = mfMaxEnergy;
    if (e < 0) e = 0;
    if (e != mfEnergy) {
      mfEnergy = e;
      PersonSim_ScheduleNumber(mpEnergyCB.Get(), e);
    }
  }
  // 9.
  StabilityRegen();

  // 10. Damage zone.
  if (mfZoneDamage != 0 && mfHealth > 0) {
    mfZoneTimer -= dt;
    if (mfZoneTimer < 0) {
      // Adding the interval instead of resetting keeps the rhythm: 0.01 left, dt 0.033 and
      // interval 0.5 give 0.477 until the next tick. One update deals at most one tick.
      mfZoneTimer += mfZoneInterval;
      if (!IsProtected()) Damage(mfZoneDamage * mpDesc->damageFactor, (int)ATTACK_DAMAGEZONE);
      // Host: the log shows each tick of a damage zone.
      OSReport("PersonSim: %08x takes zone damage %g, health %g\n", (u32)mnName, mfZoneDamage, mfHealth);
      if (IsPlayer() && mpPlayerInput) mpPlayerInput->Rumble(mpDesc->rumbleLength, mpDesc->rumbleForce);
      DoHit(44, 0);
    }
  }
  // 11. Death by health.
  if (mfHealth <= 0 && mnMode != PM_DEAD) Kill(mnLastDamageType);

  // 12. Breath effect.
  if (mpBreathContainer) {
    if (TstFlag(HI_DONTRENDER | LO_HIDDEN)) {
      if (mbBreathPlaying) {
        mpBreathContainer->SendMsg(PERSON_MSG_STOP, 0);
        mbBreathPlaying = 0;
      }
    } else {
      if (const Mtx_t* marker = GetMarkerMtx(kMarkerBreath)) {
        Mtx_t at;
        PSMTX44Concat(marker->m, mVisualMtx.m, at.m);
        PersonSim_Place(mpBreathContainer, &at);
      }
      if (mnBreathArchetype) {
        mfBreathTime += dt;
        // The time also counts outside idle, so once the period has passed the first idle frame
        // starts a breath at once.
        if (mfBreathTime >= kBreathPeriod && mnMode == PM_IDLE) {
          mpBreathContainer->SendMsg(PERSON_MSG_START, 0);
          mfBreathTime = 0;
          mbBreathPlaying = 1;
        }
      } else if (mpBreathContainer->IsDead()) {
        mpBreathContainer->Release();
        mpBreathContainer = nullptr;
      }
    }
  }

  // 13-14.
  if (TstFlag(LO_AIRSAFETY)) {
    mfAirSafetyTime += dt;
    if (mfAirSafetyTime > kAirSafetyTime) {
      ClrFlag(LO_AIRSAFETY);
      mfAirSafetyTime = 0;
    }
  }
  if (TstFlag(HI_REGEN) && mnMode != PM_DEAD) UpdateRegeneration(dt);

  // 15. Attached to a matrix. The matrix of an owner that has gone is
  // gone with it: the person is let go where it stands.
  if (TstFlag(LO_ATTACHED) && mpAttachOwner.IsGone()) {
    OSReport("PersonSim::Update - Error, the object person %08x was attached to is gone: detached\n", (u32)mnName);
    DoDetach();
  }
  if (TstFlag(LO_ATTACHED) && mpAttachMtx) {
    const Mtx_t* a = mpAttachMtx;
    V_t attachPos{a->m[3][0], a->m[3][1], a->m[3][2]};
    if (!TstFlag(LO_INWORLD)) {
      if (mpLocoMotion) mpLocoMotion->ClearVelocity();
      mvPos = attachPos;
      mMtx = *a;
    }
    mfAttachAngle = PersonSim_WrapPi(atan2f(a->m[2][2], a->m[2][0]));
    if (TstFlag(HI_ATTACHTURN)) mfAngle = mfAimAngle = mfVisualAngle = mfAttachAngle;
    if (TstFlag(HI_ATTACHMOVE)) {
      if (TstFlag(LO_INWORLD)) {
        // mvPos is the feet, the locomotion the proxy's centre "proxyradius"
        // above them: the centre goes to the attach point raised by as much.
        V_t v{attachPos.x - mvPos.x, attachPos.y - mvPos.y, attachPos.z - mvPos.z};
        // The speed that closes the gap in this one frame: 0.1 away with dt 0.05 gives 2. The test
        // keeps a zero dt from being divided by.
        if (dt > 0) V_Scale(&v, 1.0f / dt);
        if (mpLocoMotion) mpLocoMotion->SetVelocity(&v);
      } else {
        V_t v;
        // mvPos was just set to the attach point, so the speed comes from the point's own travel
        // since last time. The old point moves on only when dt is above zero, so a step of zero
        // time loses no travel.
        V_SubV(&v, &attachPos, &mvPrevAttachedPos);
        if (dt > 0) {
          V_Scale(&v, 1.0f / dt);
          mvPrevAttachedPos = attachPos;
        }
        mvVel = v;
        SetMoveDirection(&v);
      }
    }
  }

  // 16-18. Mode, requests, death.
  RunModeState();
  // Read after RunModeState, so a hit requested while the mode runs switches in the same update.
  if (TstFlag(LO_HITREQUEST)) {
    ClrFlag(LO_HITREQUEST);
    HostEndAlertForRequest();
    SwitchMode(PM_HIT);
  }
  CheckForDeath();

  // 19. Push by the AI.
  if (mbPushed) {
    // The push adds to the velocity each frame and is left out in the air modes, though its time
    // still runs down there.
    if (mnMode != PM_AIR && mnMode != PM_JUMP && mnMode != PM_GLIDE && mpLocoMotion)
      mpLocoMotion->IncrVelocity(&mvPush);
    mfPushTime -= dt;
    if (mfPushTime <= 0) {
      mbPushed = 0;
      V_Set(&mvPush, 0, 0, 0);
      mfPushTime = 0;
    }
  }

  // 20. Locomotion.
  if (mpLocoMotion) {
    // Runs after the attachment, mode and push so that the velocities they set move the person
    // this frame.
    mpLocoMotion->CalcNewPosition(dt);
    mpLocoMotion->UpdateMotion(dt);
    mpLocoMotion->CheckSupport(dt);
  }

  // 21. Keyframed body.
  if (mpKeyframedBody && !TstFlag(LO_EVENTSOFF)) {
    // The keyframe call gives the body the velocity to reach the target within step. The floor of
    // 0.02 avoids a division by zero and caps 1 / step at 50, so a very short frame cannot fling
    // the body.
    float step = dt > 0.02f ? dt : 0.02f;
    hkpKeyFrameUtility::applyHardKeyFrame(hkVector4(mvPos.x, mvPos.y + 0.4f, mvPos.z), hkQuaternion::getIdentity(),
                                          1.0f / step, mpKeyframedBody);
  }

  // 22-23. Ground and matrices.
  if (!TstFlag(LO_NORAY)) {
    if ((TstFlag(LO_GROUNDRAY) && TstFlag(LO_RAYCAST)) || RootBoneUserAnim(this)) {
      mnRayCastResult = DoRayCast(mpLocoMotion && mpLocoMotion->GetMotionType() == 0 ? 1 : 0);
    } else {
      // Without a ray the ground is taken to be at the feet.
      mfGroundY = mvPos.y;
    }
  }
  CalcPlayerMtx();

  // 24. Listeners follow.
  for (TriggerListener* l : {mpDamageListener, mpPOIListener}) {
    if (!l) continue;
    l->mPos = mvPos;
    if (l->IsAdded()) l->UpdateAABB();
  }

  // 25-27. Head turning, level of detail, model.
  if (mpDesc->numBoneManipulators) UpdateManipulatedBones(dt);
  if (mpCharacter) {
    V_t d;
    V_t cam{Meadow_CamToWorldMtx.m[3][0], Meadow_CamToWorldMtx.m[3][1], Meadow_CamToWorldMtx.m[3][2]};
    V_t here{mMtx.m[3][0], mMtx.m[3][1], mMtx.m[3][2]};
    V_SubV(&d, &here, &cam);
    float d2 = V_Dot(&d, &d);
    // Squared distances, to spare the root: the steps lie at 17, 30 and 45 units, so 20 units
    // gives 400 and level 1.
    int lod = d2 < 289.0f ? 0 : d2 < 900.0f ? 1 : d2 < 2025.0f ? 2 : 3;
    if (mnMode == PM_DEAD && mnDeadStep == 2) lod = 2;
    mpCharacter->SetLod(lod);
    V_t rel;
    // Speed relative to the ground: standing still on a moving platform passes zero.
    V_SubV(&rel, &mvVel, &mvGroundVel);
    mpCharacter->Update(&mVisualMtx, dt, V_Length(&rel), GetDontRenderFlag());
  }

  // 28-29. Footsteps and footprints.
  PersonSim_Footsteps(this, GetAnimationNotes());

  // 30. Containers.
  if (mfScale == 1.0f) {
    UpdateContainers(&mVisualMtx);
  } else {
    UpdateAndScaleContainers(&mVisualMtx, mfScale);
  }

  // 31. Upper-body sub-state.
  if (!mbSubStateHold) {
    if (mnSubState == SUBSTATE_HIT) {
      mfSubStateTime -= dt;
      if (mfSubStateTime <= 0) {
        if (mpHitSoundEvent && SoundEmitter::Exists()) SoundEmitter::Stop(&mpHitSoundEvent, 1);
        mnSubState = SUBSTATE_NONE;
      }
    } else if (mnSubState == SUBSTATE_ATTACK) {
      StateAttack();
    } else if (mnSubState == SUBSTATE_BLOCK) {
      StateBlock();
    }
  }

  // 32. Light state.
  if (mpLightState) mpLightState->Update(&mvCenter, dt);

  // 33. Facing shown.
  if (TstFlag(HI_SMOOTHTURN)) {
    float target = TstFlag(HI_FACEAIM) ? mfAimAngle : mfAngle;
    if (TstFlag(LO_SMOOTHTURN)) {
      float diff = PersonSim_TurnDelta(target - mfVisualAngle);
      // At most turnSpeed * dt per frame: with turnSpeed 6 and dt 0.02 a difference of 1 closes by
      // 0.12.
      float limit = mpDesc->turnSpeed * dt;
      if (diff > limit) diff = limit;
      if (diff < -limit) diff = -limit;
      mfVisualAngle = PersonSim_WrapPi(mfVisualAngle + diff);
    } else {
      mfVisualAngle = target;
    }
  } else if (TstFlag(LO_SMOOTHTURN)) {
    // Eases towards the target by a share of the gap: dt 0.02 closes a tenth of it each frame.
    mfLean += dt * 5.0f * (mfTargetLean - mfLean);
  } else {
    mfLean -= 5.0f * mfLean * dt;
  }

  // 34. Ambient sound.
  if (mpAmbientEvent) {
    // A sound whose information has gone is stopped and forgotten; clearing the hash keeps the
    // branch below from starting it again.
    if (!SoundMgr::Get() || !SoundMgr::Get()->GetSoundInfo((int)mnAmbientSound)) {
      if (SoundEmitter::Exists()) SoundEmitter::Stop(&mpAmbientEvent, 1);
      mpAmbientEvent = nullptr;
      mnAmbientSound = 0;
    }
  } else if (mnAmbientSound && SoundEmitter::Exists()) {
    // Also the retry for a sound SetAmbientSound could not start: it is tried each frame until an
    // event exists.
    SoundEmitter::Start((int)mnAmbientSound, nullptr, nullptr, &mpAmbientEvent);
  }

  // 35. Shadow-map light.
  if (mnShadowType == 2 && mbShadowOn && mpShadowMap) {
    V_t light{mvCenter.x, mvCenter.y + 10.0f, mvCenter.z};
    int render = mnMode == PM_SPAWN ? 0 : 1;
    ShadowMap_SetLight(mpShadowMap, &light, &mvCenter, mpDesc->lightRadius, render, 0);
    // RenderCreateShadowMapCB draws the map only when this is set; a spawning person gets none.
    mbShadowMapOn = (s8)render;
  }
}

void PersonSim::Render() {
  u32 id = GetNextRenderID();
  if (mpCharacter) mpCharacter->SetShadowMapID(id);
  if (!TstFlag(HI_DONTRENDER | LO_HIDDEN)) {
    u16 pass = TstFlag(LO_DEATHSCENE) ? 5 : 1;
    const V_t* at = reinterpret_cast<const V_t*>(mMtx.m[3]);
    // This flag comes from the end of the previous call, so a person entering the view is drawn
    // from the next Render on.
    if (!TstFlag(LO_OFFSCREEN)) {
      u32 bin = (mpCharacter && mpCharacter->GetAlpha() > 0.98f) ? 8 : 9;
      RenderObj_AddCB(bin, pass, RenderCB, this, at);
      if (mpDesc->mirrorCharacter && mpMirrorZone) RenderObj_AddCB(2, pass, RenderMirrorCB, this, at);
      if (mbWebFlying || mnMode == PM_WEBSHOT) RenderWebShot();
    }
    // Queued even off screen, since the shadow may still fall in view.
    if (mnShadowType == 2) RenderObj_AddCB(0, TstFlag(LO_DEATHSCENE) ? 4 : 0, RenderCreateShadowMapCB, this, nullptr);
  }
  if (TstFlag(HI_CUTSCENE)) {
    ClrFlag(LO_OFFSCREEN);
    return;
  }
  Sphere s;
  if (RootBoneUserAnim(this)) {
    // The animation can carry the body away from the proxy, so the sphere sits at the centre
    // offset and is larger.
    V_AddV(&s.centre, &mvPos, &mvCenterOffset);
    s.radius = 1.0f + mpDesc->proxyLength + mpDesc->proxyRadius;
  } else {
    // The sphere rests on the feet: proxyLength 1 and proxyRadius 0.4 give radius 0.9 with the
    // centre 0.9 above them.
    s.radius = 0.5f * mpDesc->proxyLength + mpDesc->proxyRadius;
    V_Set(&s.centre, mMtx.m[3][0], mMtx.m[3][1] + s.radius, mMtx.m[3][2]);
  }
  SetFlag(LO_OFFSCREEN, Frustum_x_Sphere(&Meadow_ScreenFrustum, &s) == 0);
}

void PersonSim::RenderCB(void* user) {
  PersonSim* p = static_cast<PersonSim*>(user);
  glPushMultMatrixf(&p->mVisualMtx.m[0][0]);
  if (p->mbShadowOn && p->mnShadowType == 1 && p->mnMode != PM_DEAD) {
    float h, x, z;
    float hSize;
    if (RootBoneUserAnim(p)) {
      h = p->mvCenter.y - p->mfGroundY2 - p->mvCenterOffset.y;
      x = p->mvCenterOffset.x, z = p->mvCenterOffset.z;
      // The floor keeps 1 + hSize well above zero in the size formula below.
      hSize = h < -0.125f ? -0.125f : h;
    } else {
      h = p->mvPos.y - p->mfGroundY;
      if (h < 0) h = 0;
      x = p->mfBlobOffsetX, z = p->mfBlobOffsetZ;
      hSize = h;
    }
    // The blob shrinks with height: 0.7 on the ground, 0.35 one unit up.
    float s = 0.7f / (1.0f + hSize);
    // It also fades: with maxGroundDist 3, a height of 2 gives an alpha of 0.5, and from 4 up it
    // is invisible.
    float a = hSize / (1.0f + p->mpDesc->maxGroundDist);
    a = 1.0f - (a < 0 ? 0 : a > 1 ? 1 : a);
    float y = -h + p->mpDesc->shadowOffsetY - (p->TstFlag(LO_INWORLD) ? 0.0f : 0.03f);
    float sx = s * p->mpDesc->shadowScaleX, sz = s * p->mpDesc->shadowScaleZ;
    glDisable(0);
    glEnable(1);
    glEnable(8);
    // Depth writes stay off so the see-through quad does not hide what is drawn later; they come
    // back after glEnd.
    glDepthMask(0);
    // The default, which a disc may leave out, is bound without a report.
    if (p->mpDesc->shadowTexture == PERSON_DEFAULT_SHADOW_TEXTURE)
      glBindTexture(8, p->mpDesc->shadowTexture);
    else
      DescMgr::HostBindTexture(p->mpDesc->shadowTexture, "person", p->mpDesc);
    glColor4f(1, 1, 1, a);
    glBegin(0x98);
    glTexCoord2f(0, 0);
    glVertex3f(x - sx, y, z - sz);
    glTexCoord2f(1, 0);
    glVertex3f(x + sx, y, z - sz);
    glTexCoord2f(0, 1);
    glVertex3f(x - sx, y, z + sz);
    glTexCoord2f(1, 1);
    glVertex3f(x + sx, y, z + sz);
    glEnd();
    glDepthMask(1);
    glDisable(8);
    glDisable(1);
  }
  glPopMatrix();
  if (p->mpLightState) p->mpLightState->EnableLightsForRendering();
  if (p->mpCharacter && p->mpCharacter->mnCurrentLod != 2)
    p->mpCharacter->Render(&p->mVisualMtx, p->mpCharacter->mnCurrentLod);
  if (p->mpLightState) glDisable(5);
}

void PersonSim::RenderMirrorCB(void* user) {
  PersonSim* p = static_cast<PersonSim*>(user);
  if (!p->mpCharacter || !p->mpMirrorZone || p->mpCharacter->mnCurrentLod == 2) return;
  if (p->mpLightState) p->mpLightState->EnableLightsForRendering();
  const V_t& n = p->mpMirrorZone->GetNormal();
  const V_t& q = p->mpMirrorZone->GetPoint();
  Mtx_t m = p->mVisualMtx;
  for (int r = 0; r < 3; r++) {
    V_t a{m.m[r][0], m.m[r][1], m.m[r][2]};
    // Reflects each axis in the plane, which needs a unit normal: with n = (1,0,0) the axis
    // (1,0,0) becomes (-1,0,0).
    V_AddVK(&a, &a, &n, -2.0f * V_Dot(&a, &n));
    m.m[r][0] = a.x, m.m[r][1] = a.y, m.m[r][2] = a.z;
  }
  V_t t{m.m[3][0], m.m[3][1], m.m[3][2]}, rel;
  V_SubV(&rel, &t, &q);
  // The position is mirrored through the plane at q: 2 units in front becomes 2 behind.
  V_AddVK(&t, &t, &n, -2.0f * V_Dot(&rel, &n));
  m.m[3][0] = t.x, m.m[3][1] = t.y, m.m[3][2] = t.z;
  int culling = glIsEnabled(2);
  glDepthMask(0);
  // A reflection reverses the winding of the triangles, so culling would drop the wrong faces.
  glDisable(2);
  glHoldMirrorDrawEXT(1);  // the meshes' materials would switch both back on
  p->mpCharacter->Render(&m, p->mpCharacter->mnCurrentLod);
  struct {
    MeshComponent* mesh;
    const Mtx_t* marker;
  } hands[] = {{p->mpLeftWeaponMesh, p->mpLeftHandMarker}, {p->mpRightWeaponMesh, p->mpRightHandMarker}};
  for (auto& h : hands) {
    if (!h.mesh || !h.marker || !h.mesh->IsLoaded() || !h.mesh->GetMesh3dStr()) continue;
    Mtx_t at;
    PSMTX44Concat(h.marker->m, m.m, at.m);
    h.mesh->GetMesh3dStr()->RenderNow(&at);
  }
  // The hold ends before the state is restored; culling returns only if it was on at the start.
  glHoldMirrorDrawEXT(0);
  glDepthMask(1);
  if (culling) glEnable(2);
}

void PersonSim::RenderCreateShadowMapCB(void* user) {
  PersonSim* p = static_cast<PersonSim*>(user);
  // Render queues this by shadow type alone, so the flag Update set is checked here.
  if (!p->mbShadowMapOn || !p->mpShadowMap || !p->mpCharacter) return;
  int level = p->mpCharacter->GetShadowIndex();
  ShadowMap_CreatePreRender(p->mpShadowMap);
  if (p->mpCharacter->mnCurrentLod != 2) p->mpCharacter->Render(&p->mVisualMtx, level);
  ShadowMap_CreatePostRender(p->mpShadowMap);
  ShadowMapMgr_areMapsRendered = 1;
}

void PersonSim::RenderCBForCustomizationUI(void* user) {
  PersonSim* p = static_cast<PersonSim*>(user);
  if (p->mpCharacter) p->mpCharacter->Render(&p->mVisualMtx, p->mpCharacter->mnCurrentLod);
}

void PersonSim::SetAmbientSound(unsigned soundHash) {
  if (soundHash == mnAmbientSound) return;
  if (mpAmbientEvent && SoundEmitter::Exists()) SoundEmitter::Stop(&mpAmbientEvent, 1);
  mpAmbientEvent = nullptr;
  mnAmbientSound = soundHash;
  OSReport("PersonSim: %08x hears ambient sound %08x\n", (u32)mnName, soundHash);
  if (soundHash && SoundEmitter::Exists()) SoundEmitter::Start((int)soundHash, nullptr, nullptr, &mpAmbientEvent);
}

void PersonSim::SetBreathParticles(int archetype) {
  if (archetype == mnBreathArchetype) return;
  if (mpBreathContainer) mpBreathContainer->Release();
  mpBreathContainer = nullptr;
  if (archetype) {
    mpBreathContainer = ComponentContainerMgr::CreateContainer(&mVisualMtx, archetype, 1, 0, 0, nullptr);
    // Sent a stop right away; Update sends the start when the period is up and the person is idle.
    if (mpBreathContainer) mpBreathContainer->SendMsg(PERSON_MSG_STOP, 0);
  }
  mnBreathArchetype = archetype;
}

void PersonSim::SetDamageZone(float damage, float interval) {
  if (!mpDesc->hurtByZones) return;
  // A different damage value restarts the timer, so the first tick comes with the next update that
  // is not frozen; the same value again keeps the rhythm. Zero damage stops the ticks.
  if (damage != 0 && damage != mfZoneDamage) mfZoneTimer = 0;
  mfZoneDamage = damage;
  mfZoneInterval = interval;
}

void PersonSim::SetShadowType(int type) {
  // The map belongs to the person while the type is 2: made on entering it, deleted on leaving,
  // kept when 2 is set again.
  if (type == 2 && mnShadowType != 2) {
    mpShadowMap = ShadowMap_New(0);
    // The new map has no light until Update sets one, so drawing stays off till then.
    mbShadowMapOn = 0;
  } else if (type != 2 && mnShadowType == 2) {
    if (mpShadowMap) ShadowMap_Delete(mpShadowMap);
    mpShadowMap = nullptr;
  }
  mnShadowType = (s8)type;
}
