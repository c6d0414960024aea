// Person services the modes lean on: attaching the person to a moving
// matrix, the objects attached to the person, the hint container, health
// regeneration and the note-track callback.

#include <cmath>
#include <utility>

#include "ai/maparea.h"
#include "ai/mapcell.h"
#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "character/personsimdesc.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "gfx/animkeys.h"
#include "gfx/cs_skelmarker.h"
#include "host/os.h"
#include "host/physkit.h"
#include "player/playerinput.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using Keystone::Sound::SoundEmitter;
using Keystone::Sound::SoundMgr;

void PersonSim_SetVelocity(PersonSim* p, V_t v) {
  if (p->mpLocoMotion) p->mpLocoMotion->SetVelocity(&v);
}

// Stores the pointer m, not a copy, so the matrix must outlive the attachment. Turn and move
// following are set from the arguments on each call, so attaching again replaces the earlier
// choice.
void PersonSim::DoAttach(const Mtx_t* m, int takeFacing, int followPos, int physicalOff, const V_t* offset,
                         int resetPrev) {
  mpAttachMtx = m;
  mpAttachOwner.Clear();  // the caller keeps m; the container form names its owner
  if (offset) {
    // Rows 0 to 2 of the matrix are its axes and row 3 its position, so the offset is in the
    // matrix's own space: an offset of (1, 0, 0) gives row 3 plus row 0.
    mvPrevAttachedPos = V_t{m->m[3][0] + m->m[0][0] * offset->x + m->m[1][0] * offset->y + m->m[2][0] * offset->z,
                            m->m[3][1] + m->m[0][1] * offset->x + m->m[1][1] * offset->y + m->m[2][1] * offset->z,
                            m->m[3][2] + m->m[0][2] * offset->x + m->m[1][2] * offset->y + m->m[2][2] * offset->z};
  }
  if (mpKeyframedBody) {
    mpKeyframedBody->activate();
    mpKeyframedBody->setLinearVelocity(hkVector4(0, 0, 0));
  }
  // A zero physicalOff leaves LO_PHYSICAL as it was.
  if (physicalOff) {
    ClrFlag(LO_PHYSICAL);
    if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
  }
  // The heading comes from row 2 seen from above: x 1, z 0 gives 0, and x 0, z 1 gives a quarter
  // turn.
  mfAttachAngle = PersonSim_WrapPi(std::atan2(m->m[2][2], m->m[2][0]));
  mfTurnTarget = mfAttachAngle;
  // Runs after the offset case, so resetPrev wins when both are given; with neither, the old
  // position stays.
  if (resetPrev) mvPrevAttachedPos = V_t{m->m[3][0], m->m[3][1], m->m[3][2]};
  SetFlag(LO_ATTACHED);
  SetFlag(HI_ATTACHTURN, takeFacing);
  SetFlag(HI_ATTACHMOVE, followPos);
}

void PersonSim::DoAttach(ComponentContainer* c, int takeFacing, int followPos, int physicalOff, const V_t* offset,
                         int resetPrev) {
  DoAttach(c->GetCompMtx(), takeFacing, followPos, physicalOff, offset, resetPrev);
  // Must follow the matrix form, which clears the owner.
  mpAttachOwner.Set(c);
}

void PersonSim::DoDetach() {
  // Without this return, a person that was never attached would have LO_PHYSICAL forced on.
  if (!TstFlag(LO_ATTACHED)) return;
  ClrFlag(LO_ATTACHED);
  SetFlag(LO_PHYSICAL);
  if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
  mfAttachAngle = 0;
  mpAttachMtx = nullptr;
  mpAttachOwner.Clear();
  ClrFlag(HI_ATTACHMOVE | HI_ATTACHTURN | HI_PERPENDICULAR);
}

// Returns 0 when every request slot is taken. A 1 means only that creation was asked for;
// AttachObjectCB decides whether the object is really attached.
int PersonSim::RequestAttachObject(int archetype, int marker, int bone, VM::VMObject* callback, int lock) {
  AttachRequest* slot = nullptr;
  for (AttachRequest& r : maAttachRequests)
    if (!r.person) {
      slot = &r;
      break;
    }
  if (!slot) return 0;
  *slot = AttachRequest{this, archetype, marker, bone, HostScriptFunctionRef(callback)};
  // The slot is filled and counted before the call, so the callback finds both ready however soon
  // it comes.
  mnAttachPending++;
  ComponentContainerMgr::CreateContainer(archetype, &mVisualMtx, lock, AttachObjectCB, slot, 0, nullptr);
  return 1;
}

// Request slots stay where they are while their creation is pending (the
// container manager holds their address).
void PersonSim::AttachObjectCB(void* request, ComponentContainer* container) {
  auto* r = static_cast<AttachRequest*>(request);
  PersonSim* p = r->person;
  // Emptying the slot first makes it free again on every path below, a failed creation included.
  AttachRequest req = std::move(*r);  // releases the callback when done
  *r = AttachRequest{};
  VM::VMObject* cb = req.callback.Get();
  if (!p) {
    if (container) container->Release();
    return;
  }
  if (p->mnAttachPending > 0) p->mnAttachPending--;
  // With no container, or with the list full, nothing is attached and the script callback is not
  // called.
  if (container && p->mnAttached < MAX_ATTACHED) {
    p->maAttached[p->mnAttached] = Attached{container, req.archetype, req.marker, req.bone};
    p->maAttachedOwnerSet[p->mnAttached] = 0;
    p->mnAttached++;
    OSReport("PersonSim: object %08x attached to person %08x\n", (u32)req.archetype, (u32)p->mnName);
    container->SendMsg(PERSON_MSG_START, 1);
    // An object that arrives while the person is hidden starts hidden too.
    container->EnableRendering(p->TstFlag(HI_DONTRENDER) ? 0 : 1);
    if (cb && DScriptMgr::IsCreated()) {
      HostScriptCall().Table(container->GetZephyrTable()).Delayed(cb);
    }
  } else if (container) {
    container->Release();
  }
}

void PersonSim::RemoveAttachedObject(int markerName, int archetype) {
  int marker = markerName;
  if (markerName != 0 && markerName != PERSON_MARKER_SELF) marker = SkelMarker_GetSkelMarker(markerName);
  RemoveAttachedResolved(marker, archetype);
}

// With an archetype, removes the first entry where both values match, and marker 0 then matches
// only a stored 0. Without one, removes every entry at the marker, or all entries when marker is
// 0.
void PersonSim::RemoveAttachedResolved(int marker, int archetype) {
  for (int i = 0; i < mnAttached;) {
    Attached& a = maAttached[i];
    bool match = archetype ? a.marker == marker && a.archetype == archetype : marker == 0 || a.marker == marker;
    if (!match) {
      i++;
      continue;
    }
    // The index stays put because the last entry has just moved into this place and still needs
    // checking.
    RemoveAttachedAt(i);
    if (archetype) return;
  }
}

// Fills the gap with the last entry, so order is not kept: removing 0 of three moves entry 2 to 0
// and empties 2.
void PersonSim::RemoveAttachedAt(int i) {
  if (i < 0 || i >= mnAttached) return;
  Attached& a = maAttached[i];
  if (a.container) {
    // The bodies are unmarked while the person still holds its reference to the container.
    if (maAttachedOwnerSet[i]) PersonSim_UnmarkObjectBodies(this, a.container);
    a.container->SendMsg(PERSON_MSG_STOP, 1);
    a.container->Release();
  }
  mnAttached--;
  maAttached[i] = maAttached[mnAttached];
  maAttachedOwnerSet[i] = maAttachedOwnerSet[mnAttached];
  maAttached[mnAttached] = Attached{};
  maAttachedOwnerSet[mnAttached] = 0;
}

void PersonSim::HintCreationCB(void* person, ComponentContainer* container) {
  auto* p = static_cast<PersonSim*>(person);
  p->mpHintContainer.Set(container);
  if (container) container->SendMsg(PERSON_MSG_START, 1);
  // Cleared for a null container as well, so a failed creation does not leave the hint pending.
  p->ClrFlag(HI_HINTPENDING);
}

int PersonSim::GetAISectorID() {
  // The last result goes in as the starting id; having no sector is stored and returned as 0.
  unsigned id = (unsigned)mnAISector;
  MapArea_SectorCloseBy(&mvPos, &id, nullptr, nullptr);
  mnAISector = id == MAPAREA_NO_SECTOR ? 0 : (int)id;
  return mnAISector;
}

static void StartRegenSound(PersonSim* p) {
  if (p->mpDesc->regenSfx && SoundEmitter::Exists())
    SoundEmitter::Start((int)p->mpDesc->regenSfx, nullptr, nullptr, &p->mpVOEvent);
}

// Takes at most one step per call: 100 waits out the delay, 102 heals, 103 holds until the minimum
// time and 104 drops the flag. Other values do nothing.
void PersonSim::UpdateRegeneration(float dt) {
  const PersonSimDesc* d = mpDesc;
  switch (mnRegenStep) {
    case 100:
      mfRegenDelay -= dt;
      if (mfRegenDelay > 0) break;
      mfRegenTime = 0;
      mnRegenStep = 101;
      StartRegenSound(this);
      break;
    case 101: mnRegenStep = 102; break;
    case 102: {
      // Health of exactly 0 still heals; only a negative value ends it here.
      if (mfHealth < 0) {
        mnRegenStep = 104;
        break;
      }
      if (mfHealth >= mfMaxHealth) {
        mnRegenStep = 103;
        if (mpVOEvent && SoundEmitter::Exists()) SoundEmitter::Stop(&mpVOEvent, 1);
        mpVOEvent = nullptr;
        break;
      }
      mfRegenTime += dt;
      float h = std::fmin(mfHealth + d->healthRegenRate * dt, mfMaxHealth);
      // With health 50, maximum 100, rate 10, dt 0.5 and adjustment 1, h is 55 and 56 is stored.
      mfHealth = h > mfHealth ? h + d->adjustment : h - d->adjustment;
      PersonSim_ScheduleNumber(mpHealthCB.Get(), mfHealth);
      if (!mpVOEvent) StartRegenSound(this);
      break;
    }
    case 103:
      // The time spent healing counts too: after 1.5 seconds of it, a minRegenTime of 2 leaves 0.5
      // to wait.
      mfRegenTime += dt;
      if (mfRegenTime >= d->minRegenTime) mnRegenStep = 104;
      break;
    case 104: ClrFlag(HI_REGEN); break;
    default: break;
  }
}

void PersonSim::NoteTrackCB(KeyNote* note, void* person) {
  auto* p = static_cast<PersonSim*>(person);
  if (!note || !p) return;
  if (note->soundId && SoundMgr::Get()) SoundMgr::Get()->Play((int)note->soundId, &p->mvPos);
  if (note->messageId && p->mpContainer) p->mpContainer->SendMsg((int)note->messageId, 0);
  // Both rumble values must be above zero, and a person without player input skips this.
  if (note->rumbleA > 0 && note->rumbleB > 0 && p->mpPlayerInput)
    p->mpPlayerInput->Rumble(note->rumbleA, note->rumbleB);
}
