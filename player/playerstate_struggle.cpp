// The Struggle state, its shake sequence and the "strugglegraphic" button
// graphic. See playerstates.h.

#include <cstddef>

#include "character/personsim.h"
#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "gameplay/strugglecomponent.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "player/playerstates.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

namespace {

constexpr const char* kGraphicName = "strugglegraphic";

// The one check of the sequence: the remote shaken above "wiimote_min_accel".
int CheckStruggle1(const PlayerInput* pi) { return pi && pi->remoteShakeOver ? 1 : 0; }
using StruggleCheck = int (*)(const PlayerInput*);
// Reset fills two step slots from this table, so a second entry would make the sequence alternate
// between checks 0 and 1. A third would not be reached without changing Reset.
constexpr StruggleCheck kChecks[] = {CheckStruggle1};
constexpr int kNumChecks = (int)(sizeof(kChecks) / sizeof(kChecks[0]));

// ---- The "strugglegraphic" desc type ----------------------------------------------

constexpr int kNumFields = 11;
// Filled on the first registration; a null tag in entry 0 means that has not happened yet.
DescriptorEntry gFields[kNumFields];

DescriptorEntry Float(const char* tag, u32 offset, f32 def, f32 hi, f32 step) {
  DescriptorEntry e = DescEntry_Float(DESC_FLOAT, tag, offset, def);
  e.minimum = 0;
  e.maximum = hi;
  e.step = step;
  return e;
}

#define O(field) (u32) offsetof(StruggleGraphicDesc, field)
#define E(field) (u32) offsetof(StruggleGraphicElement, field)

// The order matters: the fields after a group entry belong to that group. Exactly kNumFields
// entries are written with no bounds check, so a new field needs kNumFields raised with it.
void BuildFields() {
  int n = 0;
  gFields[n++] = DescEntry_Group("data", 0);
  gFields[n++] = Float("tint", O(tint), 0.6f, 1, 0.002f);
  gFields[n++] = Float("alpha", O(alpha), 0.6f, 1, 0.002f);
  gFields[n++] = Float("hitint", O(hitint), 1.0f, 1, 0.002f);
  gFields[n++] = Float("hialpha", O(hialpha), 1.0f, 1, 0.002f);
  // From here on the offsets count from the start of one element (E), not of the desc (O). The
  // group carries the element size and the offset of the count.
  gFields[n++] = DescEntry_Group("array", O(element), 1, sizeof(StruggleGraphicElement), O(count));
  gFields[n++] = DescEntry_Int(DESC_CRC, "texture", E(texture), 0);
  gFields[n++] = Float("xpos", E(xpos), 0, 1000, 2);
  gFields[n++] = Float("ypos", E(ypos), 0, 1000, 2);
  gFields[n++] = Float("width", E(width), 0, 512, 1.024f);
  gFields[n++] = Float("height", E(height), 0, 512, 1.024f);
}

#undef O
#undef E

// May return null while no such record is loaded, so callers keep the result in desc and test it.
const StruggleGraphicDesc* FindGraphic() {
  return static_cast<const StruggleGraphicDesc*>(NamedRecord_Find(NamedRecordId::STRUGGLE_GRAPHIC));
}

}  // namespace

bool PlayerStateStruggle::StruggleDesc_Register() {
  // The table is built once; a repeated call registers the same entries again.
  if (gFields[0].tag.get() == nullptr) BuildFields();
  return DescMgr::RegisterType((int)STRUGGLEGRAPHIC_DESC_TYPE, kGraphicName, nullptr, nullptr,
                               sizeof(StruggleGraphicDesc), gFields, kNumFields, nullptr);
}

// ---- The sequence -----------------------------------------------------------------

void PlayerStateStruggle::StruggleSequence::Reset() {
  sinceSuccess = 0.0f;
  started = 0;
  step = 0;
  // The result has three values: -1 before the first shake, 1 while shaking counts as kept up, 0
  // once it has lapsed.
  result = -1;
  // Drawn from the check table; with one check both are 0.
  steps[0] = 0;
  steps[1] = kNumChecks > 1 ? 1 : 0;
}

void PlayerStateStruggle::StruggleSequence::Update(const PlayerInput* pi, float dt) {
  if (started) result = 0;
  // An index outside the table falls back to check 0, so the call below cannot read past kChecks.
  const int check = steps[step] >= 0 && steps[step] < kNumChecks ? steps[step] : 0;
  if (kChecks[check](pi)) {
    started = 1;
    result = 1;
    // The step runs 0, 1, 0, 1, staying inside the two slots of steps.
    step = (step + 1) % 2;
    sinceSuccess = 0.0f;
    return;
  }
  // Before the first shake the result stays -1, however long it takes.
  if (!started) return;
  // Time counts only on frames without a success. The result therefore stays 1 between shakes, up
  // to and including kHold after the last one, and a later shake brings it back from 0 to 1.
  sinceSuccess += dt;
  result = sinceSuccess > kHold ? 0 : 1;
}

// Draws the first element alone, as a quad centred on its position: xpos 200 and width 100 cover x
// from 150 to 250. Texturing and blending are off afterwards, whatever they were before.
void PlayerStateStruggle::StruggleSequence::Render() const {
  if (!desc || desc->count < 1) return;
  const StruggleGraphicElement& e = desc->element[0];
  const float x = e.xpos, y = e.ypos, w = 0.5f * e.width, h = 0.5f * e.height;
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  GL_PushOrtho();
  DescMgr::HostBindTexture(e.texture, "strugglegraphic", desc);
  // One tint value serves red, green and blue, so it darkens the texture without shifting its hue.
  glColor4f(desc->tint, desc->tint, desc->tint, desc->alpha);
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0, 1);
  glVertex3f(x - w, y - h, 0);
  glTexCoord2f(1, 1);
  glVertex3f(x + w, y - h, 0);
  glTexCoord2f(0, 0);
  glVertex3f(x - w, y + h, 0);
  glTexCoord2f(1, 0);
  glVertex3f(x + w, y + h, 0);
  glEnd();
  GL_PopOrtho();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

// ---- The state --------------------------------------------------------------------

namespace {

StruggleComponent* Target(const Player* p) { return static_cast<StruggleComponent*>(p->mpStruggleTarget.Get()); }

}  // namespace

// The static callbacks get this object back as their context, so it must outlive the registration.
void PlayerStateStruggle::Register(Player* player) {
  mpPlayer = player;
  mpPerson = player->mpPerson;
  mnId = player->RegisterState(PlayerStateInterface{EnterState, UpdateState, ExitState, this});
  player->mpStruggleTarget.Clear();
  mpSoundEvent = nullptr;
  mSequence.desc = FindGraphic();
}

void PlayerStateStruggle::StopSound() {
  using Keystone::Sound::SoundEmitter;
  // The emitter system may already be gone, in which case the handle is just dropped.
  if (mpSoundEvent && SoundEmitter::Exists()) SoundEmitter::Stop(&mpSoundEvent, 1);
  mpSoundEvent = nullptr;
}

void PlayerStateStruggle::EnterState(void* context) {
  auto* s = static_cast<PlayerStateStruggle*>(context);
  s->mSequence.Reset();
  if (!s->mSequence.desc) s->mSequence.desc = FindGraphic();  // descs loaded after the player was made
  s->mpSoundEvent = nullptr;
}

void PlayerStateStruggle::ExitState(void* context, u8) {
  auto* s = static_cast<PlayerStateStruggle*>(context);
  s->StopSound();
  // The target belongs to one struggle; clearing it here covers each way out of the state.
  s->mpPlayer->mpStruggleTarget.Clear();
}

void PlayerStateStruggle::UpdateState(void* context, Input*, float dt) {
  static_cast<PlayerStateStruggle*>(context)->Update(dt);
}

void PlayerStateStruggle::Update(float dt) {
  Player* p = mpPlayer;
  PersonSim* person = p->mpPerson;
  if (!person || p->mpStruggleTarget.IsGone()) {  // a person whose struggle went leaves its mode by itself
    p->SwitchToState(p->mStatePerson.mnId);
    return;
  }
  // The Person state turns the person towards mFacing, so it has to follow the person here or the
  // hero would swing back on leaving.
  p->mFacing = person->mfAngle;
  const PlayerInput* pi = p->mpPlayerInput;
  if (!person->IsStruggling()) {
    p->SwitchToState(p->mStatePerson.mnId);
  } else {
    StruggleComponent* target = Target(p);
    // A forced struggle shows no prompt and does not mark the player as interactable.
    if (target && !target->IsForced()) {
      p->AddActivatedText((int)target->GetSettings().strugglingText);
      p->mFlags |= Player::FLAG_INTERACTABLE;
    }
    mSequence.Update(pi, dt);
    const u32 sound = target ? target->GetSettings().pressSound : 0;
    if (mSequence.result == 1 && sound) {
      // The last press's sound plays on; a new one starts on every such frame.
      mpSoundEvent = nullptr;
      if (Keystone::Sound::SoundMgr* mgr = Keystone::Sound::SoundMgr::Get())
        mgr->Play((int)sound, p->GetPosition(), &mpSoundEvent);
    } else {
      StopSound();
    }
    // The person gets the raw result, -1 included, and gets it before a C press can cancel the
    // struggle.
    person->SetStruggleProgress(mSequence.result, dt);
    if (pi && pi->pressedC) person->CancelStruggle();
  }
  p->MoveWithStick();
}

bool PlayerStateStruggle::ShowsButton() const {
  // The person alone wanting the button is not enough: this state must also be the current one.
  const Player* p = mpPlayer;
  return p && p->GetCurrentState() == mnId && p->mpPerson && p->mpPerson->ShouldDisplayStruggleButton();
}

void PlayerStateStruggle::Render() {
  if (ShowsButton()) mSequence.Render();
}
