// Player: construction, the frame step with its trigger scan and prompts,
// camera-relative movement, beaming and the cut-scene hand-over, the
// persistence block and the "player" desc type. See player.h.

#include "player/player.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ai/aispatialmgr.h"
#include "ai/aivomanager.h"
#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "character/personsimmgr.h"
#include "components/componentcontainer.h"
#include "components/descmgr.h"
#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/anglewrap.h"
#include "core/byteorder.h"
#include "core/debugassert.h"
#include "core/hostfields.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "core/input.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "gameplay/animationcontrolcomponent.h"
#include "gameplay/camerapoicomponent.h"
#include "gameplay/camerashakecomponent.h"
#include "gameplay/interactcomponent.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "gameplay/rumblecomponent.h"
#include "gameplay/strugglecomponent.h"
#include "gfx/animtable.h"
#include "gfx/characterdesc.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "host/hostsettings.h"
#include "player/ballnchaincamera.h"
#include "player/cutsceneingamemgr.h"
#include "player/inputmgr.h"
#include "player/playerinput.h"
#include "player/playerinputmgr.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "ui/overlay.h"

namespace {

// Joins one player's controller to the person it steers. The constructor reads the record and the
// saved block, makes the person, sets up two trigger listeners and registers the states. Each
// Update settles the locks, rebuilds the frame's targets and prompts from the interact listener's
// list, runs the current state and then moves the listeners along. MoveWithStick turns the stick
// into a direction relative to the camera and smooths it. Beaming stores its goal first and ends
// in FinishBeaming, and UpdateGameState writes the block that LoadPersistence reads.
constexpr float kPi = 3.14159265358979f;
constexpr float kStickDeadSq = 0.0225f;  // 0.15 squared: below it the stick is released
constexpr float kThreatRadius = 20.0f;
constexpr u32 kTriggerInteract = 0x80;
constexpr u32 kTriggerPOI = 0x20000;
constexpr u32 kTriggerRumble = 0x40;
constexpr u32 kTriggerCameraShake = 0x2000;
constexpr int kNoInteractComponent = (int)0xCC2BCC92;  // a container with it is never auto-taken
constexpr int kMsgEnemiesNear = (int)0x3EAF1997;
constexpr int kMsgEnemiesGone = (int)0x32432B21;
constexpr u32 kEnemyMask = 0x40000000;
constexpr float kEnemyRadius = 10.0f;
constexpr u32 kRenderBin = 13;
constexpr int kPlayerPool = 2;  // PersonSimMgr's player pool
// The person's flag bits the player drives.
constexpr u64 kPersonInputLocked = 0x1000ull << 32;  // first word 0x1000
constexpr u64 kPersonNoDamage = LO_INVULNERABLE;     // second word 0x200
constexpr u64 kPersonTurnAnims = LO_TURNANIMS;       // second word 0x800000
constexpr u64 kPersonStrafe = LO_STRAFECLASS;        // second word 0x400000
constexpr u64 kPersonTurnToMove = LO_SMOOTHTURN;     // second word 0x2000000

// clang-format off
constexpr struct { u32 bit; u32 hash; } kAbilities[] = {
  {0x1, 0x5076A4C0},        {0x2, 0xA7B30616},        {0x4, 0xE8D6AE27},        {0x8, 0x4B758CD6},
  {0x40, 0x013183B0},       {0x80, 0xE25833AF},       {0x100, 0xD1514EFE},      {0x200, 0x8BAD822A},
  {0x400, 0x31F58F8C},      {0x800, 0xB9A245AD},      {0x1000, 0x47C02D3B},     {0x2000, 0xE78FDF20},
  {0x8000, 0x852BDCB8},     {0x10000, 0x37BDBC25},    {0x20000, 0x7F4F8B30},    {0x40000, 0xF3373EA9},
  {0x80000, 0xFCCC237F},    {0x100000, 0x5A6AAF23},   {0x200000, 0x2257BA44},   {0x400000, 0xBB36C03C},
  {0x800000, 0x2E4D0E7B},   {0x1000000, 0xA4391263},  {0x2000000, 0xDDC0C517},  {0x4000000, 0xB6263F02},
  {0x8000000, 0xD359443B},  {0x10000000, 0x6D3DE233}, {0x20000000, 0xA9A21E60}, {0x40000000, 0xE73EC23A},
};
// clang-format on
static_assert(sizeof(kAbilities) / sizeof(kAbilities[0]) == 28);

// ---- Links to the player manager and the AI (tests may point them elsewhere)

BaseCamera* DefaultFollowCamera() { return PlayerMgr::GetCamera(4); }
int DefaultClearOfEnemies(const V_t* pos, float radius, u32 mask) {
  return AiSpatialMgr::IsPositionClearOfEnemies(pos, radius, mask);
}

BaseCamera* ActiveCamera() { return Player::sLinks.activeCamera ? Player::sLinks.activeCamera() : nullptr; }
// Null when there is no follow camera or it is of another kind. The type id is compared before the
// cast, which would be invalid for any other camera, so callers must test the result.
BallNChainCamera* FollowCamera() {
  BaseCamera* cam = Player::sLinks.followCamera ? Player::sLinks.followCamera() : nullptr;
  return cam && cam->GetTypeId() == BallNChainCamera::TYPE ? static_cast<BallNChainCamera*>(cam) : nullptr;
}

void ListenerEnter(TriggerComponent* volume, void*) {
  if (volume) volume->SendEnterMessage();
}
void ListenerExit(TriggerComponent* volume, void*) {
  if (volume) volume->SendExitMessage();
}

// The filter and the box are set before Add, so the listener starts work fully set up. list and
// count belong to the player and must outlive the listener. Null when none could be made; the code
// that moves and destroys listeners tests for that.
TriggerListener* MakeListener(const V_t* at, float radius, u32 mask, TriggerCallback enter, TriggerCallback exit,
                              Player* player, TriggerComponent** list, int* count) {
  TriggerListener* l = TriggerListener::Create(at, radius, enter, exit, player, list, count, Player::MAX_TRIGGERS);
  if (!l) return nullptr;
  l->SetCollisionFilter(mask, 0);
  l->CommitCollisionFilter();
  l->UpdateAABB();
  l->Add();
  return l;
}

// ---- The "player" desc type --------------------------------------------------

constexpr int kNumFields = 34;
DescriptorEntry gFields[kNumFields];
int gFieldCount;

// BuildFields adds exactly 34 entries, which fills the table. An entry beyond that is dropped
// silently, so a new field needs kNumFields raised as well.
void Add(DescriptorEntry e) {
  if (gFieldCount < kNumFields) gFields[gFieldCount++] = e;
}
void Hash(const char* tag, u32 offset) { Add(DescEntry_Int(DESC_CRC, tag, offset, 0)); }
void F(const char* tag, u32 offset, f32 def, f32 lo, f32 hi, f32 step) {
  DescriptorEntry e = DescEntry_Float(DESC_FLOAT, tag, offset, def);
  e.minimum = lo;
  e.maximum = hi;
  e.step = step;
  Add(e);
}

#define O(field) (u32) offsetof(PlayerDesc, field)

// The order is part of the layout: a group entry comes first and its fields follow it. Fields of
// plain groups give their offset from the start of PlayerDesc.
void BuildFields() {
  gFieldCount = 0;
  Add(DescEntry_Group("person", 0));
  Hash("persondesc", O(personDesc));
  Hash("chardesc", O(charDesc));
  Hash("animdesc", O(animDesc));
  Add(DescEntry_Group("face", 0));
  F("turnspeed", O(turnSpeed), 5.0f, 0, 10, 0.02f);
  // An angle's default is stored as it stands, so it is given in radians
  // (35 degrees); the file's value is in degrees.
  DescriptorEntry angle = DescEntry_Float(DESC_ANGLE, "anglethreshold", O(angleThreshold), 0.610865f);
  angle.minimum = 0;
  angle.maximum = 1.5707964f;
  Add(angle);
  Add(DescEntry_Group("movement", 0));
  F("acc", O(acc), 1000, 0, 100, 0.2f);
  F("dec", O(dec), 1000, 0, 100, 0.2f);
  F("aimfactor", O(aimFactor), 0.5f, 0, 1, 0.002f);
  // An array group of 10 elements of 8 bytes, with the number in use kept in aimCurveCount. Its
  // two fields give offsets inside one element, so the response of point 2 lies at 2 * 8 + 4 = 20
  // bytes into aimCurve.
  Add(DescEntry_Group("aimcurve", O(aimCurve), 10, 8, O(aimCurveCount)));
  F("input", 0, 0, 0, 1, 0.002f);
  F("response", 4, 0, 0, 1, 0.002f);
  Add(DescEntry_Group("randomidle", 0));
  F("basetime", O(idleBaseTime), 15, 0, 100, 0.2f);
  F("variance", O(idleVariance), 5, 0, 100, 0.2f);
  Add(DescEntry_Group("vosetup", 0));
  Hash("function", O(voFunction));
  Add(DescEntry_Group("Input", 0));
  Hash("moveadjustment", O(moveAdjustment));
  Add(DescEntry_Group("listener", 0));
  F("Radius", O(radius), 3, 0, 25, 0.05f);
  F("AttackAutoAimRange", O(autoAimRange), 5, 0, 25, 0.05f);
  Add(DescEntry_Group("tracers", 0));
  Add(DescEntry_Vector("offsetfromcamera", O(tracerOffset), 0, -0.5f, 1));
  Add(DescEntry_Vector("color", O(tracerColor), 255, 255, 255));
  F("life", O(tracerLife), 0.5f, 0, 10, 0.02f);
  F("width", O(tracerWidth), 0.05f, 0, 10, 0.02f);
  F("maxflydist", O(tracerMaxFlyDist), 15, 0, 100, 0.2f);
  Hash("texture", O(tracerTexture));
  Hash("particles", O(tracerParticles));
  // Again an array group: up to 6 hashes of 4 bytes each, so the one field inside has offset 0.
  Add(DescEntry_Group("startattacks", O(startAttacks), 6, 4, O(startAttackCount)));
  Hash("attackdef", 0);
}

#undef O

}  // namespace

// Brings the tracer colour from 0..255 to 0..1. It changes the record in place, so it must run
// once per loaded record: a second run would turn 1.0 into about 0.004.
void PlayerDesc_Fixup(void* record) {
  PlayerDesc* d = static_cast<PlayerDesc*>(record);
  V_MulK(&d->tracerColor, &d->tracerColor, 1.0f / 255.0f);
}

bool PlayerDescType_Register() {
  // The field table is static and is built once; a later call registers the same entries again.
  if (gFieldCount == 0) BuildFields();
  return DescMgr::RegisterType((int)PLAYER_DESC_TYPE, "player", nullptr, PlayerDesc_Fixup, sizeof(PlayerDesc), gFields,
                               gFieldCount, nullptr);
}

// ---- Player --------------------------------------------------------------------

const PlayerLinks Player::kDefaultLinks = {PlayerMgr::GetBaseCamera, DefaultFollowCamera, PlayerMgr::ReflashSpawnPos,
                                           DefaultClearOfEnemies};
// Each use tests its link first, so any of the four may be null.
PlayerLinks Player::sLinks = Player::kDefaultLinks;
// The number of living players. The script class is shared by them, and the last one to go
// releases it.
int Player::snPlayers = 0;

// The hash arrives as a signed int, so it is cast before comparing: 0xE8D6AE27 comes in as a
// negative number. An unknown hash gives 0, which sets no ability. Bits 0x10, 0x20, 0x4000 and
// 0x80000000 have no hash in the table.
u32 Player::GetAbilityFlagFromCrc32(int hash) {
  for (const auto& a : kAbilities)
    if (a.hash == (u32)hash) return a.bit;
  return 0;
}

// A cut-scene that leaves the player in control doesn't count, so the states go on running during
// it.
bool Player::IsCutsceneWithoutControl() {
  return CutSceneInGameMgr::IsPlaying() && !CutSceneInGameMgr::IsPlayerControl();
}

// Only reports; the constructor goes on to ask for the person whatever is found here. mpDesc must
// not be null, which the caller checks.
void Player::HostReportMissingDescs(u32 descId) const {
  char record[96], giver[112];
  snprintf(giver, sizeof giver, "the record %s", HostNames_Record("player", descId, record, sizeof record));
  HostNamesGiver given(giver);
  const struct {
    u32 name;
    u32 type;
    HostNeeded field;
  } names[] = {{mpDesc->personDesc, PERSONSIMDESC_TYPE, HostNeeded::PLAYER_PERSON},
               {mpDesc->charDesc, CHARACTER_DESC_TYPE, HostNeeded::PLAYER_CHARACTER},
               {mpDesc->animDesc, ANIMTABLE_DESC_TYPE, HostNeeded::PLAYER_ANIMTABLE}};
  for (const auto& n : names) {
    if (!n.name)
      HostFields_ReportLeftOut(n.field, descId);  // a field left out, not a name of hash 0
    else if (!DescMgr::HostHolds((int)n.name, (int)n.type))
      HostNames_ReportLack(HostFields_NeededAt((u32)n.field)->kind, n.name, giver);
  }
}

Player::Player(const Mtx_t* start, u32 descId, int playerNumber, u32 option1, u32 option2)
    : AiSpatialReader(SPATIALREADER_PLAYER) {
  snPlayers++;
  // Null when no such record is held. The player then has no person, stands at its start matrix
  // and uses a listener radius of 3.
  mpDesc = static_cast<const PlayerDesc*>(DescMgr::FindID((int)descId, (int)PLAYER_DESC_TYPE));
  mPlayerNumber = playerNumber;
  mStartMtx = *start;

  BuildAttackGraph();
  // Must come before the person is set up, because the abilities and the maximum health read here
  // are handed to it further down.
  LoadPersistence();

  // While this flag is set GetVelocity answers null even once mpPerson is assigned, so nobody
  // reads a speed from a person that is only half set up.
  mFlags |= FLAG_CONSTRUCTING;
  // Angles are measured in the ground plane from +x towards +z: a forward row along +x gives 0 and
  // one along +z gives about 1.57. UpdateAngle measures the stick's direction in the same way, so
  // the two can be subtracted.
  mFacing = atan2f(start->m[2][2], start->m[2][0]);

  // Host: the hero is made of its person and its character; a record that
  // leaves either out makes none, told as a field left out.
  if (mpDesc) HostReportMissingDescs(descId);
  if (mpDesc) {
    // Stays null unless the record names a global that holds a function; a global of another type
    // is passed over without a report.
    VM::VMObject* voSetup = nullptr;
    if (mpDesc->voFunction && DScriptMgr::IsCreated()) {
      HostNames_LookedUp("script function", mpDesc->voFunction);
      VM::VarType* v = VM::GetVar(mpDesc->voFunction);
      if (v && v->type == VM::T_FUNCTION) voSetup = VM::GetFunction(v);
      if (!v) HostNames_RecordLack("script function", mpDesc->voFunction, "player", descId);
    }
    PersonSimMgr::PersonSimCreateParams params;
    params.Init(kPlayerPool, (int)mpDesc->personDesc, (int)mpDesc->charDesc, (int)mpDesc->animDesc, 0, (int)option1,
                (int)option2, 0, 1, voSetup, this);
    const V_t at = {start->m[3][0], start->m[3][1], start->m[3][2]};
    // Host: the hero's character is looked up from its record's field alone
    // (a script may hand the same name for another person).
    HostNamesKept kept;
    if (gHostNamesRecording)
      kept.Keep(mpDesc->charDesc, HostNames_PlaceAt(HOSTNAMES_FIELD, "player", "person.chardesc", 0, 0), "descriptor");
    HostNamesHandAgain again(kept);
    mpPerson = PersonSimMgr::GetPersonSimPlayer(&at, mFacing, playerNumber, &params);
  }
  if (mpPerson) {
    mpPerson->SetName(PERSON_NAME_PLAYER);
    mpPerson->SetOwnerPlayer(this);
    mpPerson->SetAbilities((int)mAbilities);
    mpPerson->ClrFlag(kPersonTurnAnims | kPersonStrafe);
    mpPerson->SetFlag(kPersonTurnToMove);
  }
  mFlags &= ~FLAG_CONSTRUCTING;
  if (mpPerson) {
    mpPerson->SetShadowType(2);
    mpPerson->SetShadowOn(1);
  }

  // One unit above the start position, the same height that MoveListeners keeps later.
  const V_t centre = {start->m[3][0], start->m[3][1] + 1.0f, start->m[3][2]};
  mpInteractListener = MakeListener(&centre, mpDesc ? mpDesc->radius : 3.0f, INTERACT_LISTENER_MASK, ListenerEnter,
                                    ListenerExit, this, mapInteractTriggers, &mnInteractTriggers);
  // No enter or exit callbacks here: this listener serves only for the list of volumes it keeps.
  mpThreatListener = MakeListener(&centre, kThreatRadius, THREAT_LISTENER_MASK, nullptr, nullptr, this,
                                  mapThreatTriggers, &mnThreatTriggers);

  if (mpPerson) {
    mpPerson->Update(0.01f);
    mpPerson->SetMaxHealth(mSavedMaxHealth);
  }
  ZephyrActivate();

  mStatePerson.Register(this);
  mStateDead.Register(this);
  mStateLedge.Register(this);
  mStateGlide.Register(this);
  mStateAnimationControl.Register(this);
  mStateLadder.Register(this);
  mStateWebShot.Register(this);
  mStateAttack.Register(this);
  mStateStruggle.Register(this);
  mStatePushBoxFreeForm.Register(this);
  mnCurrentState = mStatePerson.mnId;
  // The first state is entered by hand. SwitchToState would run the exit of a state that was never
  // entered, or would do nothing if the ids happened to be equal.
  maStates[mnCurrentState].enter(maStates[mnCurrentState].context);

  if (mpPerson && Overlay::mpOverlay && Overlay::mpOverlay->IsUserBitSet(1)) mpPerson->SetFlag(kPersonNoDamage);
}

// The block holds big-endian words: the unlocked attacks, the abilities and the maximum health as
// a float. Without a usable block the new-game health and abilities are set, and the attacks'
// unlocked marks stay as they are.
void Player::LoadPersistence() {
  PersistenceMgr* store = GameState::GetGamePersistence();
  const u8* block = store ? static_cast<const u8*>(store->Load(PLAYER_PERSISTENCE_KEY)) : nullptr;
  // A block too short for its three words (a damaged save) counts as none.
  if (block && store->SizeOf(PLAYER_PERSISTENCE_KEY) < 12) block = nullptr;
  if (!block) {
    mSavedMaxHealth = 1.0f;
    mAbilities = DEFAULT_ABILITIES;
    return;
  }
  const u32 unlocked = ReadBE32(block);
  // Bit i stands for attack i, so a stored 5 unlocks attacks 0 and 2 and locks the rest.
  for (int i = 0; i < NUM_ATTACKS; i++) maAttacks[i].mUnlocked = (unlocked >> i) & 1;
  mAbilities = ReadBE32(block + 4);
  mSavedMaxHealth = ReadBEF32(block + 8);
  // A damaged save's maximum that is no positive finite number gives a new game's.
  if (!(mSavedMaxHealth > 0.0f && std::isfinite(mSavedMaxHealth))) {
    OSReport("Player::LoadPersistence - Error, saved maximum health %g refused\n", (double)mSavedMaxHealth);
    mSavedMaxHealth = 1.0f;
  }
}

Player::~Player() {
  if (mpPerson) {
    // The person's link back is cut before the person is released, so it can't reach a player that
    // is going away. A person that already has another owner keeps it.
    if (mpPerson->mpOwnerPlayer == this) mpPerson->SetOwnerPlayer(nullptr);
    PersonSimMgr::ReleasePersonSim(mpPerson);
    mpPerson = nullptr;
  }
  if (mpInteractListener) mpInteractListener->Destroy();
  if (mpThreatListener) mpThreatListener->Destroy();
  mpInteractListener = mpThreatListener = nullptr;
  SetComboCallback(nullptr);
  mpInputCallback.Reset();
  ClrZephyrTable();
  if (--snPlayers <= 0) {
    snPlayers = 0;
    DestroyZephyrClass();
  }
}

bool Player::IsZephyrType(int type) { return (u32)type == PLAYER_DESC_TYPE || AiSpatialReader::IsZephyrType(type); }

// Points at row 3 of the live matrix, not at a copy, so the value changes as the person moves.
// Copy it if it must last, and don't keep it beyond the person.
const V_t* Player::GetPosition() const { return reinterpret_cast<const V_t*>(GetMtx()->m[3]); }

const V_t* Player::GetVelocity() const {
  if (!mpPerson || (mFlags & FLAG_CONSTRUCTING)) return nullptr;
  return &mpPerson->mvVel;
}

float Player::GetRadius() const { return mpPerson ? mpPerson->GetBallRadius() : 0.0f; }

float Player::GetHealth() const { return mpPerson ? mpPerson->GetHealth() : 0.0f; }

// Without a person the start matrix stands in, so positions and directions can still be read.
// FinishBeaming moves that matrix for the same reason.
const Mtx_t* Player::GetMtx() const { return mpPerson ? mpPerson->GetMtx() : &mStartMtx; }

// The player's copy is the one that gets saved and the person's copy is the one it acts by, so
// both are set together.
void Player::SetAbilities(u32 abilities) {
  mAbilities = abilities;
  if (mpPerson) mpPerson->SetAbilities((int)abilities);
}

// ---- State table ---------------------------------------------------------------

u8 Player::RegisterState(const PlayerStateInterface& state) {
  // A state's id is its index in maStates, counted from 0 in order of registration. SwitchToState
  // and Update index the table with it.
  QS_ASSERT(mnStates < MAX_STATES);
  maStates[mnStates] = state;
  // Named by the state itself: its id is known only once this returns.
  InPlay_Register(INPLAY_PLAYERSTATE, mnStates, HostStateNameOf(state.context));
  return mnStates++;
}

// The old state's exit runs while mnCurrentState still names it and learns which state follows;
// enter runs once the new id is in place. Asking for the current state doesn't restart it, and an
// unregistered id changes nothing.
void Player::SwitchToState(u8 id) {
  if (id == mnCurrentState || id >= mnStates) return;
  PlayerStateInterface& old = maStates[mnCurrentState];
  old.exit(old.context, id);
  mnCurrentState = id;
  maStates[id].enter(maStates[id].context);
}

const char* Player::HostStateName(u8 id) const { return id < mnStates ? HostStateNameOf(maStates[id].context) : "?"; }

// Finds the name by address: the context a state registered is compared with the player's own
// state members, so it must be the state's PlayerStateBase address.
const char* Player::HostStateNameOf(const void* context) const {
  const struct {
    const PlayerStateBase* state;
    const char* name;
  } names[] = {{&mStatePerson, "Person"},   {&mStateDead, "Dead"},
               {&mStateLedge, "Ledge"},     {&mStateGlide, "Glide"},
               {&mStateAnimationControl, "AnimationControl"},
               {&mStateLadder, "Ladder"},   {&mStateWebShot, "WebShot"},
               {&mStateAttack, "Attack"},   {&mStateStruggle, "Struggle"},
               {&mStatePushBoxFreeForm, "PushBoxFreeForm"}};
  for (const auto& n : names)
    if (static_cast<const void*>(n.state) == context) return n.name;
  return "?";
}

// ---- Frame step ------------------------------------------------------------------

namespace {

// Host: the first update of each state in the process is logged once, so a
// recorded run shows which states it reached.
void ReportFirstUpdate(const Player* p, u8 id) {
  // One bit per state id, shared by all players: a state that player 1 has reached isn't logged
  // again for player 2. Ids of 32 and more are left out, as the shift would be undefined.
  static u32 updated = 0;
  if (id >= 32 || (updated & (1u << id))) return;
  updated |= 1u << id;
  OSReport("Player: player %d first updates state %s\n", p->GetPlayerNumber(), p->HostStateName(id));
}

}  // namespace

// The order matters: locks and input first, then last frame's targets are dropped, the triggers
// are scanned, the prompts are chosen and the current state runs on the result. input may be null;
// the frame then goes on without a stick or buttons.
void Player::Update(Input* input, float dt) {
  const bool noControl = IsCutsceneWithoutControl();
  // FLAG_LOCKED_ANY still has its value from the last update here, since it is worked out again
  // further down. A minus hold that starts now therefore stops UpdateAngle in this frame, but
  // locks the person's input only from the next.
  const bool locked = noControl || (mFlags & (FLAG_LOCKED_ANY | FLAG_MOVEMENT_LOCKED));
  if (locked)
    mFlags |= FLAG_INPUT_LOCKED;
  else
    mFlags &= ~FLAG_INPUT_LOCKED;

  PlayerInput* pi = input ? PlayerInputMgr::GetPlayerInput(input) : nullptr;
  if (pi != mpPlayerInput) {
    mpPlayerInput = pi;
    if (pi && mpDesc) {
      // The count is cut to 10, the size of the record's curve array. The points are not copied:
      // the input keeps a pointer into the record.
      pi->curveCount = (s32)(mpDesc->aimCurveCount > 10 ? 10 : mpDesc->aimCurveCount);
      pi->curvePoints = &mpDesc->aimCurve[0][0];
    }
    if (mpPerson) mpPerson->SetPlayerInput(pi);
  }

  if (mpInputCallback && input) {
    if (VM::VMObject* table = InputMgr::GetScriptInput(input))
      HostScriptCall().Table(table).Number(dt).Call(mpInputCallback.Get());
  }

  // Wipes the button edges for a number of updates, so that a press made just before doesn't act
  // now: a count of 2 swallows the presses of two updates. Updates without input don't use up the
  // count.
  if (mEdgeClearFrames > 0 && input) {
    Input_ClearEdge(input);
    mEdgeClearFrames--;
  }

  // mpPointOfInterest is still last frame's here, as it is cleared only further down. Without a
  // point a long minus hold is enough; with one, minus must still be down and plus must not be
  // held alone.
  if (pi && pi->minusLongHold && (!mpPointOfInterest || (pi->heldMinus && !pi->heldPlusOnly))) {
    mFlags |= FLAG_MINUS_HOLD;
    if (mpPerson) mpPerson->SetGlideHold(1);
  } else {
    mFlags &= ~FLAG_MINUS_HOLD;
    if (mpPerson) mpPerson->SetGlideHold(0);
  }
  if (mFlags & (FLAG_MOVEMENT_LOCKED | FLAG_MINUS_HOLD))
    mFlags |= FLAG_LOCKED_ANY;
  else
    mFlags &= ~FLAG_LOCKED_ANY;

  // Done before the scan and the state update, so the dead state already runs in the frame that
  // finds the person dead.
  if (mpPerson && mpPerson->mnMode == PM_DEAD && mnCurrentState != mStateDead.mnId) SwitchToState(mStateDead.mnId);

  mFrameTime = dt;
  if (mpPerson) mpPerson->SetStickQuadrant(pi ? pi->stickQuadrant : 0);

  // The animation and push box targets are kept while their own state runs, because it still needs
  // them. In any other state they are found afresh by each scan.
  if (mnCurrentState != mStateAnimationControl.mnId) mpAnimationControl.Clear();
  if (mnCurrentState != mStatePushBoxFreeForm.mnId) mpPushBoxCandidate.Clear();
  mpInteractTarget = nullptr;
  mpPointOfInterest = nullptr;
  // A target in place makes ScanStruggle leave at once, so it is kept for as long as the person
  // struggles and dropped after that.
  if (!mpPerson || !mpPerson->IsStruggling()) mpStruggleTarget.Clear();
  mFlags &= ~7u;
  mnActivateTexts = 0;

  ScanTriggers();

  if (BallNChainCamera* follow = FollowCamera()) follow->EnableButtonToMove(1);
  UpdatePointOfInterest();

  if (mpPerson) {
    mpPerson->SetDontPlayVO(!noControl && AiVoManager::IsVoPlaying(GetPosition()));
    // Copied on every update, so that a save taken at any time holds the person's present maximum.
    mSavedMaxHealth = mpPerson->mfMaxHealth;
    mpPerson->SetFlag(kPersonInputLocked, locked);
  }

  const V_t zero = {0, 0, 0};
  // In a cut-scene without control the current state isn't updated at all. The person is stopped
  // and protected, and mFacing follows it so that control resumes from the angle it was left at.
  if (noControl) {
    if (mpPerson) {
      mpPerson->SetMoveDirection(&zero);
      mpPerson->SetFlag(kPersonNoDamage);
      mFacing = mpPerson->mfAngle;
    }
  } else {
    // Worked out anew each frame, so the protection of a cut-scene ends with the first frame of
    // control unless overlay user bit 1 asks for it.
    if (mpPerson) mpPerson->SetFlag(kPersonNoDamage, Overlay::mpOverlay && Overlay::mpOverlay->IsUserBitSet(1));
    PlayerStateInterface& s = maStates[mnCurrentState];
    InPlay_Count(INPLAY_PLAYERSTATE, mnCurrentState);
    ReportFirstUpdate(this, mnCurrentState);
    s.update(s.context, input, dt);
  }
  // Automatic points need no button and act after the state has run. This is outside the control
  // test above, so it also happens during a cut-scene.
  if (mnCurrentState != mStateDead.mnId && mpInteractTarget &&
      (mpInteractTarget->GetFlags() & InteractComponent::FLAG_AUTOMATIC))
    mpInteractTarget->Activate(INTERACT_NORMAL, nullptr);

  UpdateEnemyProximity();
  MoveListeners();

  if (mpPerson && (mAbilities & ABILITY_WALLJUMP) && mpPerson->IsWallJumping() && pi && pi->pressedZ)
    mpPerson->SetDoWallJump(1);

  if (mpPerson) {
    // The direction is noted before a requested stop zeroes it, so mPersonMove still tells where
    // the person was heading. The stop lasts one update and must be asked for again.
    mPersonMove = mpPerson->mvMoveDir;
    if (mFlags & FLAG_STOP_MOVE) mpPerson->SetMoveDirection(&zero);
  }
  mFlags &= ~FLAG_STOP_MOVE;
}

void Player::ScanTriggers() {
  mNearestInteractText = 0;
  if (!mpPerson) return;
  const V_t* pos = GetPosition();
  // Distances are compared as squares, which saves the roots: a radius of 3 admits d2 up to 9.
  float best = 1.0e9f;
  NearestText nearestText;
  for (int i = 0; i < mnInteractTriggers && i < MAX_TRIGGERS; i++) {
    TriggerComponent* t = mapInteractTriggers[i];
    if (!t) continue;
    V_t d;
    V_SubV(&d, t->GetPos(), pos);
    const float d2 = V_LengthSq(&d);
    const float r2 = t->GetRadius() * t->GetRadius();
    const u32 type = t->GetActiveFilter();
    ComponentContainer* owner = t->GetParent();
    if (!owner) continue;
    if (type & kTriggerInteract) {
      const bool busy = mpPerson && (mpPerson->mnMode == PM_INTERACT || mpPerson->mnMode == PM_PUSHBOXFREEFORM);
      // best is shared with the helpers. Once one of them takes a target at d2 = 4, a trigger at
      // d2 = 9 is no longer searched for interactions, while its other kinds below are still
      // handled.
      if (d2 <= best && d2 <= r2 && !(mpPointOfInterest && busy)) ScanInteract(t, d2, best, nearestText);
    }
    if ((type & kTriggerPOI) && d2 <= r2) {
      mFlags |= FLAG_POI_IN_RANGE;
      mpPointOfInterest = static_cast<CameraPOIComponent*>(owner->GetComponentByType(CameraPOIComponent::TYPE));
    }
    if ((type & kTriggerRumble) && mpPlayerInput) {
      if (auto* r = static_cast<RumbleComponent*>(owner->GetComponentByType(RumbleComponent::TYPE))) {
        const float strength = r->CalculateRumbleStrength(pos);
        if (strength > 0.0f) r->HostActed();  // rumbles the pad
        // Renewed on each update while the volume is in the list, so no stop is needed when the
        // player leaves it.
        mpPlayerInput->Rumble(0.2f, strength);
      }
    }
    if (type & kTriggerCameraShake) {
      auto* s = static_cast<CameraShakeComponent*>(owner->GetComponentByType(CameraShakeComponent::TYPE));
      BaseCamera* cam = ActiveCamera();
      if (s && cam && s->IsOn()) s->HostActed();  // shakes the camera (off: a zero shake)
      if (s && cam) cam->SetShake(s->GetStrength(), s->GetTime());
    }
  }
  // Kept aside rather than added at once, so that UpdatePointOfInterest can put it behind the
  // other prompts.
  mNearestInteractText = nearestText.text;
}

void Player::ScanInteract(TriggerComponent* trigger, float d2, float& best, NearestText& nearestText) {
  ComponentContainer* owner = trigger->GetParent();
  const bool busy = mpPerson && (mpPerson->mnMode == PM_INTERACT || mpPerson->mnMode == PM_PUSHBOXFREEFORM);
  const unsigned n = owner->GetNumComponents();
  for (unsigned c = 0; c < n; c++) {
    Component* comp = owner->GetComponent(c);
    if (!comp) continue;
    // Each continue goes on to the container's next component; only an InteractComponent breaks
    // out of the switch and reaches the code below.
    switch (comp->GetType()) {
      case PushBoxFreeFormComponent::TYPE:
        ScanPushBox(static_cast<PushBoxFreeFormComponent*>(comp), trigger, d2, best);
        continue;
      case AnimationControlComponent::TYPE:
        if (mnCurrentState != mStateAnimationControl.mnId) mpAnimationControl.Set(comp);
        continue;
      case StruggleComponent::TYPE: ScanStruggle(static_cast<StruggleComponent*>(comp)); continue;
      case InteractComponent::TYPE: break;
      default: continue;
    }
    InteractComponent* ic = static_cast<InteractComponent*>(comp);
    const InteractSettings& s = ic->GetSettings();
    // A component without a condition is allowed, and so is every component while no script
    // manager exists. Otherwise the script function is asked again on each scan.
    int allowed = 1;
    if (s.condition && DScriptMgr::IsCreated()) {
      const VM::VarType r = HostScriptCall().CallResult(s.condition);
      allowed = VM::GetAsBool(&r);
    }
    if (!ic->IsOn() || !allowed) continue;
    mFlags |= FLAG_INTERACTABLE;
    const bool automatic = (s.flags & InteractComponent::FLAG_AUTOMATIC) != 0;
    // An automatic component takes the target without a button, but only while the target is free.
    // If it is taken already, the component goes on to the input test below like any other.
    if (!mpInteractTarget && automatic) {
      if (Component* carried = owner->GetComponentByType(kNoInteractComponent)) {
        carried->HostActed();  // a carried object keeps its point from being taken
        // Remembers the last container reported, so that standing beside it logs one line and not
        // one per frame.
        if (mnCarryRefused != (u32)owner->GetName()) {
          mnCarryRefused = (u32)owner->GetName();
          OSReport("Player: player %d leaves the automatic point of %08x to its carried object\n", mPlayerNumber,
                   mnCarryRefused);
        }
      } else {
        best = d2;
        mpInteractTarget = ic;
      }
      continue;
    }
    // While the person is busy each manual component adds its own text. Otherwise only the nearest
    // one's text is remembered, so several points close together give a single prompt.
    if (busy) {
      if (!automatic) AddActivatedText((int)s.interactingText);
    } else if (!automatic && d2 < nearestText.d2) {
      nearestText = {s.activateText, d2};
    }
    // The right input replaces an earlier target, even an automatic one.
    if (IsCorrectInteractInput((int)s.interactMode)) {
      best = d2;
      mpInteractTarget = ic;
    } else if ((int)s.interactMode == INTERACT_HOLD && mpPerson) {
      // A hold point whose input isn't given ends the person's interaction, which is how letting
      // go of the button takes effect.
      mpPerson->EndInteractComponent();
    }
  }
}

void Player::ScanPushBox(PushBoxFreeFormComponent* box, TriggerComponent* trigger, float d2, float& best) {
  if (!(box->GetFlags() & PushBoxFreeFormComponent::F_ON) || box->GetState() == PushBoxFreeFormComponent::ST_PUSHING ||
      mnCurrentState == mStatePushBoxFreeForm.mnId || mnCurrentState == mStateLedge.mnId)
    return;
  V_t to;
  V_SubV(&to, trigger->GetPos(), GetPosition());
  // Standing exactly on the centre leaves a zero vector, which can't be normalised. Its dot
  // product is 0, so the test below refuses the box.
  if (V_LengthSq(&to) > 0.0f) V_Norm(&to);
  const Mtx_t* m = GetMtx();
  const V_t forward = {m->m[2][0], m->m[2][1], m->m[2][2]};
  const float r = trigger->GetRadius();
  // 0.707 is the cosine of 45 degrees: the box must lie within 45 degrees of the way the player
  // faces, and within the trigger's radius.
  if (V_Dot(&to, &forward) <= 0.707f || d2 > r * r) return;
  if ((mAbilities & ABILITY_PUSHBOX) && !mpPushBoxCandidate.Get()) {
    AddActivatedText((int)box->mSettings.activateText);
    mFlags |= FLAG_INTERACTABLE;
  }
  best = d2;
  mpPushBoxCandidate.Set(box);
}

// One struggle at a time: the first component that passes keeps the target, and later ones are
// skipped before their condition is even asked.
void Player::ScanStruggle(StruggleComponent* s) {
  if (!s->IsOn() || mpStruggleTarget.Get()) return;
  const StruggleSettings& st = s->GetSettings();
  int allowed = 1;
  if (st.condition && DScriptMgr::IsCreated()) {
    VM::VMObject* table = nullptr;
    if (st.conditionGetsTable && s->GetParent()) table = s->GetParent()->GetZephyrTable();
    HostScriptCall c;
    if (table) c.Table(table);
    const VM::VarType r = c.CallResult(st.condition);
    allowed = VM::GetAsBool(&r);
  }
  if (!allowed) return;
  mFlags |= FLAG_INTERACTABLE;
  // A forced struggle starts at once. Any other shows its prompt and waits for C to be pressed, so
  // without a controller it never starts.
  if (!s->IsForced()) {
    AddActivatedText((int)st.activateText);
    if (!mpPlayerInput || !mpPlayerInput->pressedC) return;
  }
  mpStruggleTarget.Set(s);
  if (mpPerson) mpPerson->DoStruggle(s);
}

// The first three modes look for a gesture bit and the next three for a held button, so the latter
// answer 1 on every frame the button is down. An unknown mode or a missing input gives 0. The
// switch is on u32 because several labels don't fit an int.
int Player::IsCorrectInteractInput(int mode) const {
  const PlayerInput* pi = mpPlayerInput;
  if (!pi) return 0;
  switch ((u32)mode) {
    case 0xE0C28CAC: return (pi->gesture & 0x1) ? 1 : 0;
    case 0x2859D6D6: return (pi->gesture & 0x2) ? 1 : 0;
    case 0x8CD6F97C: return (pi->gesture & 0x4) ? 1 : 0;
    case 0x218568E4: return pi->heldC ? 1 : 0;
    case 0x94B1CC4B: return pi->heldB ? 1 : 0;
    case 0x1FCA0D07: return pi->heldDown ? 1 : 0;
    default: return 0;
  }
}

// Id 0 means no prompt. The order of calls decides who gets the four places: texts added during
// the scan come first, then the point of interest, then the nearest interaction, which is the
// first to be lost.
void Player::AddActivatedText(int textId) {
  if (textId == 0) return;
  if (IsCutsceneWithoutControl() && (u32)textId == TEXT_NEVER_IN_CUTSCENE) return;
  // The list holds four: later prompts of the frame are dropped.
  if (mnActivateTexts >= MAX_ACTIVATE_TEXTS) return;
  maActivateTexts[mnActivateTexts++] = (u32)textId;
}

// The point the follow camera was turned to, if any, hears its message as
// the player lets go of it or leaves its volume.
void Player::ReleasePointOfInterest() {
  BallNChainCamera* follow = FollowCamera();
  // Read before the camera's point is cleared, as afterwards nobody would know whom to tell. The
  // camera then holds none, so calling this on every frame sends the message once.
  CameraPOIComponent* held = follow ? follow->GetPointOfInterest() : nullptr;
  if (follow) follow->SetPointOfInterest(nullptr);
  if (held && held->mSettings.releaseMsg && held->GetParent()) {
    OSReport("player: lets go of the point of interest %08x\n", (u32)held->GetParent()->GetName());
    held->GetParent()->SendMsg((int)held->mSettings.releaseMsg, 0);
  }
  mpPointOfInterest = nullptr;
}

// Within range and without plus the badge shows; holding plus alone engages the point and turns
// the follow camera to it; letting go of plus, or the start of a cut-scene, releases it. It needs
// the flags and the point found by this frame's scan, so it runs after it.
void Player::UpdatePointOfInterest() {
  const bool plusOnly = mpPlayerInput && mpPlayerInput->heldPlusOnly;
  const bool cutscene = CutSceneInGameMgr::IsPlaying();
  if (mFlags & FLAG_POI_IN_RANGE) {
    if (mFlags & FLAG_POI_ENGAGED) {
      if (plusOnly && !cutscene) {
        mFlags |= FLAG_POI_BADGE;
      } else {
        // Added before the release, which clears mpPointOfInterest. The block at the end then
        // finds no point and doesn't add a second text.
        if (mpPointOfInterest) AddActivatedText((int)mpPointOfInterest->mSettings.releaseText);
        mFlags &= ~FLAG_POI_ENGAGED;
        ReleasePointOfInterest();
      }
    } else if (mpPerson && (mpPerson->mnMode == PM_INTERACT || mpPerson->mnMode == PM_PUSHBOXFREEFORM) &&
               mnCurrentState != mStatePushBoxFreeForm.mnId) {
      mFlags &= ~FLAG_POI_BADGE;
      // A person busy with an interaction gives up the point, and its prompt goes too because the
      // pointer is cleared. The push box state is the exception and keeps it.
      ReleasePointOfInterest();
    } else if (mpPointOfInterest) {
      if (!plusOnly && !cutscene) {
        mFlags |= FLAG_POI_BADGE;
      } else if (plusOnly) {
        mFlags |= FLAG_POI_ENGAGED;
        if (BallNChainCamera* follow = FollowCamera()) follow->SetPointOfInterest(mpPointOfInterest);
      }
    }
  } else {
    mFlags &= ~FLAG_POI_BADGE;
    ReleasePointOfInterest();
  }

  if (mpPointOfInterest)
    AddActivatedText((int)((mFlags & FLAG_POI_ENGAGED) ? mpPointOfInterest->mSettings.releaseText
                                                       : mpPointOfInterest->mSettings.activateText));
  AddActivatedText((int)mNearestInteractText);
}

// Tells the right-hand weapon only when the situation changes: mWeaponAlert goes from 0 to 1 with
// the first enemy within 10 units and back to 0 once none is left. With empty hands the mark stays
// as it is.
void Player::UpdateEnemyProximity() {
  if (!mpPerson || !sLinks.isPositionClearOfEnemies) return;
  ComponentContainer* weapon = mpPerson->mapWeapons[WEAPON_RIGHTHAND];
  const int clear = sLinks.isPositionClearOfEnemies(GetPosition(), kEnemyRadius, kEnemyMask);
  if (!clear && weapon && mWeaponAlert == 0) {
    mWeaponAlert = 1;
    weapon->SendMsg(kMsgEnemiesNear, 1);
  } else if (clear && weapon && mWeaponAlert == 1) {
    mWeaponAlert = 0;
    weapon->SendMsg(kMsgEnemiesGone, 1);
  }
}

// The box is worked out after the position has changed, as it depends on it. Without a person the
// listeners stay where they are.
void Player::MoveListeners() {
  if (!mpPerson) return;
  const V_t* pos = GetPosition();
  const V_t at = {pos->x, pos->y + 1.0f, pos->z};
  for (TriggerListener* l : {mpInteractListener, mpThreatListener}) {
    if (!l) continue;
    l->UpdPos(&at);
    l->UpdateAABB();
  }
}

// Hands over a callback for the render bin instead of drawing now. The callback gets this player
// back as a plain pointer, so the player must still exist when the bin is drawn.
void Player::Render() { RenderObj_AddCB(kRenderBin, 0, PlayerRenderCB, this, GetPosition()); }

void Player::PlayerRenderCB(void* player) { static_cast<Player*>(player)->mStateStruggle.Render(); }

// ---- Movement helpers ------------------------------------------------------------

void Player::AdjustMovementToCameraView(V_t& out) {
  // Turns the stick into a world direction along the ground, seen from the camera. During a
  // cut-scene, or when the active camera gives no matrix, the global camera matrix is used.
  const Mtx_t* m = nullptr;
  if (CutSceneInGameMgr::IsPlaying()) {
    m = &Meadow_CamToWorldMtx;
  } else if (BaseCamera* cam = ActiveCamera()) {
    m = cam->GetCamToWorldMtx();
  }
  if (!m) m = &Meadow_CamToWorldMtx;

  V_t forward;
  // With the forward row almost vertical, hardly any of it is left to steer by on the ground, so
  // the negated row 1 serves as forward instead.
  if (m->m[2][1] > 0.99f)
    V_Set(&forward, -m->m[1][0], -m->m[1][1], -m->m[1][2]);
  else
    V_Set(&forward, m->m[2][0], m->m[2][1], m->m[2][2]);
  // No camera seen yet: there are no old axes to keep, so no cut.
  const bool seen = V_LengthSq(&mCameraForward) > 0.0f;
  const float dot = seen ? V_Dot(&forward, &mCameraForward) : 1.0f;
  mCameraForward = forward;

  const float stickAngle = mpPlayerInput ? mpPlayerInput->stickAngle : 0.0f;
  const float magnitude = mpPlayerInput ? mpPlayerInput->stickMagnitude : 0.0f;
  // A dot product below 0.8 means the view turned by more than about 37 degrees since the last
  // call, as at a camera cut. The old axes are then kept, so a stick held through the cut goes on
  // leading the same way.
  if (!mAngleHold && dot < 0.8f) {
    mAngleHold = 1;
    mStickAngleAtHold = stickAngle;
  }
  if (!mAngleHold && !(forward.x == 0.0f && forward.y == 0.0f && forward.z == -1.0f)) {
    mMoveForward = forward;
    V_Set(&mMoveSide, m->m[0][0], m->m[0][1], m->m[0][2]);
  }

  mStickAngleNow = stickAngle;
  // Wrapped so that a small turn across the end of the range stays small: 3.1 - (-3.1) = 6.2
  // becomes about -0.08.
  const float delta = Host_WrapPi(mStickAngleAtHold - mStickAngleNow);
  // Squaring gives finer control at low speed: half a push gives a quarter of the speed.
  float speed = magnitude * magnitude;
  // The hold ends once the stick turns by more than 45 degrees or its push falls below about 0.32,
  // whose square is 0.1. The axes were chosen above, so the new ones come into use with the next
  // call.
  if (mAngleHold && (fabsf(delta) > kPi / 4.0f || speed < 0.1f)) mAngleHold = 0;

  if (mpPerson) {
    const float walkLimit = mpPerson->mpDesc->runFwdThreshold;
    // Without the run ability the speed is kept just under the running threshold: a limit of 0.5
    // gives 0.49.
    if ((!(mAbilities & ABILITY_RUN) && speed > walkLimit) || mpPerson->IsWalkOnly()) speed = walkLimit - 0.01f;
  }

  V_t a, b;
  // Stick angle 0 moves along mMoveSide, and a quarter turn (pi/2) moves against mMoveForward.
  V_MulK(&a, &mMoveForward, -sinf(mStickAngleNow) * speed);
  V_MulK(&b, &mMoveSide, cosf(mStickAngleNow) * speed);
  V_AddV(&out, &a, &b);

  if (mpPerson) {
    const float len = V_Length(&out);
    const V_t& n = mpPerson->mvGroundNormal;
    V_t c, p;
    V_Cross(&c, &out, &n);
    // The two cross products take away the part of the movement along the ground normal, so it
    // follows the slope. The old length is then restored, or slopes would slow the player; a zero
    // movement or normal leaves out unchanged.
    V_Cross(&p, &n, &c);
    if (len > 0.0f && V_LengthSq(&p) > 0.0f) V_SetLength(&out, &p, len);
  }
}

void Player::MoveWithStick() {
  V_t move, out;
  AdjustMovementToCameraView(move);
  UpdateAngle(move, out);
  if (mpPerson) mpPerson->SetMoveDirection(&out);
}

void Player::UpdateAngle(const V_t& dir, V_t& out) {
  // Stays zero on the early returns below, which makes the person stand still.
  V_Set(&out, 0, 0, 0);
  const float mag2 = mpPlayerInput ? mpPlayerInput->stickMagnitude * mpPlayerInput->stickMagnitude : 0.0f;
  if ((mpPerson && mpPerson->mnMode == PM_INTERACT) || (mFlags & (FLAG_LOCKED_ANY | FLAG_MOVEMENT_LOCKED)) ||
      mBeamHold) {
    if (mpPerson) mFacing = mpPerson->mfAngle;
    // The hold set by beaming normally ends with the first call. While a cut-scene plays and the
    // stick is still pushed it remains, so the push doesn't walk the player away from its new
    // place.
    if (!(mag2 >= 0.1f && CutSceneInGameMgr::IsPlaying())) mBeamHold = 0;
    return;
  }
  if (!mpDesc) return;

  const float target = atan2f(dir.z, dir.x);
  mFacing = Host_WrapPi(mFacing);
  float turn = target - mFacing;
  // Takes the shorter way round: a turn of 5.0 becomes 5.0 - 6.28 = -1.28, the same heading from
  // the other side.
  if (fabsf(turn) > kPi) turn = (turn > 0 ? 1.0f : -1.0f) * (fabsf(turn) - 2.0f * kPi);

  // From rest the player first turns on the spot. Each call covers a share of what is left: with a
  // turn speed of 5, 1.0 radian to go and 1/60 s it is about 0.083. Movement starts with the call
  // after the rest falls under the threshold; scripted strafing skips that wait.
  if (!(mFlags & FLAG_MOVING)) {
    if (mag2 > kStickDeadSq) {
      mFacing += mpDesc->turnSpeed * turn * mFrameTime;
      if (mStrafeScripted || fabsf(turn) < mpDesc->angleThreshold) mFlags |= FLAG_MOVING;
    }
    return;
  }
  // Stick released: the last movement is scaled down as mMoveSpeed falls to 0. With a dec of 1000
  // and 1/60 s that takes a single call. Then FLAG_MOVING goes, and the next push has to turn on
  // the spot again.
  if (mag2 <= kStickDeadSq) {
    mMoveSpeed -= mpDesc->dec * mFrameTime;
    if (mMoveSpeed < 0) mMoveSpeed = 0;
    if (mMoveSpeed > 1) mMoveSpeed = 1;
    V_MulK(&out, &mLastMove, mMoveSpeed);
    if (mMoveSpeed <= 0.0f) {
      mFlags &= ~FLAG_MOVING;
      V_Set(&mLastMove, 0, 0, 0);
    }
    return;
  }
  mFacing += 10.0f * mFrameTime * turn;
  mMoveSpeed += mpDesc->acc * mFrameTime;
  if (mMoveSpeed < 0) mMoveSpeed = 0;
  if (mMoveSpeed > 1) mMoveSpeed = 1;
  V_MulK(&out, &dir, mMoveSpeed);
  // Kept for the slow-down above, when the released stick no longer gives a direction.
  mLastMove = out;
}

// ---- Beaming and cut-scenes ------------------------------------------------------

void Player::StartBeam(const V_t* pos, float angle) {
  // The goal is stored in the player because ForceToIdle takes FinishBeaming as a callback, which
  // gets nothing but the player pointer.
  mBeamPosition = *pos;
  mBeamAngle = angle;
  if (mnCurrentState == mStateAnimationControl.mnId) {
    // The running interaction is stopped first, and the beam is then finished directly instead of
    // through ForceToIdle. The component may be gone already, so its handle is tested.
    if (Component* c = mpAnimationControl.Get()) static_cast<AnimationControlComponent*>(c)->StopInteraction(this);
    mpAnimationControl.Clear();
    FinishBeaming(this);
    return;
  }
  if (mpPerson)
    mpPerson->ForceToIdle(FinishBeaming, this);
  else
    FinishBeaming(this);
}

void Player::Beam(const V_t* pos, float angle) {
  if (pos) StartBeam(pos, angle);
}

void Player::FinishBeaming(void* user) {
  Player* p = static_cast<Player*>(user);
  // The old state's exit runs while the person is still at its old place; only then is it moved.
  p->SwitchToState(p->mStatePerson.mnId);
  OSReport("Player: player %d beamed to (%.2f, %.2f, %.2f) facing %.2f at frame %u\n", p->mPlayerNumber,
           p->mBeamPosition.x, p->mBeamPosition.y, p->mBeamPosition.z, p->mBeamAngle, Host_FrameCount());
  if (p->mpPerson) {
    // The person is told whether an earlier beam has been made, so FLAG_BEAMED is read here and
    // set only afterwards.
    p->mpPerson->Beam(&p->mBeamPosition, p->mBeamAngle, (int)(p->mFlags & FLAG_BEAMED));
  } else {  // without a person the player's own matrix is its place
    p->mStartMtx.m[3][0] = p->mBeamPosition.x;
    p->mStartMtx.m[3][1] = p->mBeamPosition.y;
    p->mStartMtx.m[3][2] = p->mBeamPosition.z;
  }
  p->mFlags |= FLAG_BEAMED;
  p->mFacing = p->mBeamAngle;
  if (BaseCamera* cam = ActiveCamera()) {
    // The camera gets the matrix after the move and is reset last, so it starts from the new
    // place.
    if (p->mpPerson) cam->SetPlayerMtx(p->mpPerson->GetMtx());
    cam->Reset(0);
  }
  p->mBeamHold = 1;
  // Only a player numbered 1 or less refreshes the spawn position.
  if (p->mPlayerNumber <= 1 && sLinks.reflashSpawnPos) sLinks.reflashSpawnPos();
}

int Player::EnterCutsceneMode(const V_t* pos, float angle, int beam) {
  if (beam && pos) {
    // Cleared so that the beam into a cut-scene reaches the person as a first one.
    // ExitCutsceneMode leaves the flag alone.
    mFlags &= ~FLAG_BEAMED;
    StartBeam(pos, angle);
  }
  if (mpPerson) mpPerson->SetCutsceneMode(1);
  return 1;
}

void Player::ExitCutsceneMode(const V_t* pos, float angle, int beam) {
  // The beam is asked for while the person is still in cut-scene mode, which is switched off
  // afterwards.
  if (beam && pos) StartBeam(pos, angle);
  if (mpPerson) mpPerson->SetCutsceneMode(0);
}

// ---- Persistence -----------------------------------------------------------------

void Player::UpdateGameState() {
  // Mirrors LoadPersistence word for word and in the same byte order; a change to one needs the
  // same change in the other. With no store or no room nothing is written.
  PersistenceMgr* store = GameState::GetGamePersistence();
  u8* block = store ? static_cast<u8*>(store->Save(PLAYER_PERSISTENCE_KEY, PLAYER_PERSISTENCE_SIZE)) : nullptr;
  if (!block) return;
  u32 unlocked = 0;
  // One bit per attack in a 32-bit word, so there can be at most 32 attacks: with 0 and 2 unlocked
  // the word is 5.
  for (int i = 0; i < NUM_ATTACKS; i++)
    if (maAttacks[i].mUnlocked) unlocked |= 1u << i;
  WriteBE32(block, unlocked);
  WriteBE32(block + 4, mAbilities);
  WriteBEF32(block + 8, mSavedMaxHealth);
  // This word ends at byte 16, so PLAYER_PERSISTENCE_SIZE must be at least that. LoadPersistence
  // doesn't read it and accepts a block of 12 bytes.
  WriteBE32(block + 12, 0);  // reserved: written as zero so saves never hold stale bytes
}
