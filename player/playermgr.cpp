// PlayerMgr (see playermgr.h): the desc type, the players, the cameras, the
// listener and the frame. The script table is in playermgr_script.cpp.

#include "player/playermgr.h"
#include "components/namedrecords.h"

#include <cmath>
#include <new>

#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "components/descmgr.h"
#include "core/brixmtx.h"
#include "core/inplay.h"
#include "core/brixvect.h"
#include "core/byteorder.h"
#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/rominstance.h"
#include "game/gamestate.h"
#include "game/mission.h"
#include "game/missiondesc.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "gfx/camera.h"
#include "gfx/character.h"
#include "gfx/scene.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "player/ballnchaincamera.h"
#include "player/cameraaim.h"
#include "player/camerafixed.h"
#include "player/camerarail.h"
#include "player/cutsceneingamemgr.h"
#include "player/player.h"
#include "player/playerinteracttext.h"
#include "script/scriptcall.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"
#include "ui/overlayclass.h"

using Keystone::Sound::SoundListener;

// Owns the hero, his four cameras and the sound listener, and runs their shared frame.
// CreatePlayer builds them from a start marker and DestroyPlayer takes them down. In between,
// UpdateInternal settles a requested camera switch, updates the player, hands his new matrix to
// the current camera, then places the listener and the prompts. The order matters, since the later
// stages read what the earlier ones wrote. Lives and the two-player flag go through a two-word
// saved block. Several queries look first at gHost, whose overrides let a subsystem run without a
// player.
PlayerMgr* PlayerMgr::mpPlayerMgr = nullptr;
// CreatePlayer raises this to 2 when a saved two-player game is resumed, and being static it
// outlives the manager.
int PlayerMgr::mvStartingPlayerCount = 1;
// While 0, UpdateInternal stops passing the player's matrix to the camera, which still gets its
// own update.
int PlayerMgr::bUpdatePlayerMtx = 1;

namespace {

// The camera, by its type id and class, in the in-play report.
void HostListCamera(BaseCamera* c) {
  char name[INPLAY_NAME_LEN];
  // The null test covers a camera whose allocation failed; typeid needs a real object to name its
  // class.
  if (c) InPlay_Register(INPLAY_CAMERA, c->GetTypeId(), InPlay_TypeName(typeid(*c), name, sizeof name));
}

// Player flag bits the manager reads.
constexpr u32 kFlagBlocked = 0x10;
constexpr u32 kFlagMinusHold = 0x40;
constexpr int kAimResetBone = 33;  // bone id whose rotation override a camera switch drops

// ---- The desc type ---------------------------------------------------------

DescriptorEntry gFields[11];

#define OFS(f) (u32) offsetof(PlayerMgrDesc, f)

// Fills gFields from the start and returns the number used. The eleven entries fill the array
// exactly, so a new field needs a larger array as well.
int BuildFields() {
  int n = 0;
  gFields[n++] = DescEntry_Group("settings", 0);
  gFields[n++] = DescEntry_Vector("camerainitpos", OFS(cameraInitPos), 0, 5, 0);
  gFields[n++] = DescEntry_Vector("p2relativepos", OFS(p2RelativePos), 1.1f, 0, 0);
  gFields[n++] = DescEntry_Float(DESC_FLOAT, "camfovratio", OFS(camFovRatio), 1.0f);
  gFields[n++] = DescEntry_Float(DESC_FLOAT, "createplayerdis", OFS(createPlayerDis), 2.2f);
  gFields[n++] = DescEntry_Float(DESC_FLOAT, "maxdissq", OFS(maxDisSq), 400.0f);
  gFields[n++] = DescEntry_Int(DESC_INT, "isdebugrender", OFS(isDebugRender), 0);
  gFields[n++] = DescEntry_Ranged(DescEntry_Int(DESC_INT, "lifecount", OFS(lifeCount), 1), 0, 10);
  gFields[n++] = DescEntry_Group("activatetext", 0);
  // Written in the 0 to 255 range of the data file; PlayerMgrDesc_Fixup brings the loaded record
  // to 0 to 1.
  gFields[n++] = DescEntry_Vector("p1color", OFS(p1Color), 65, 85, 212);
  gFields[n++] = DescEntry_Vector("p2color", OFS(p2Color), 162, 28, 49);
  return n;
}

#undef OFS

// The record of the table's defaults (colours scaled), for a manager made
// before the desc is loaded.
const PlayerMgrDesc* Defaults() {
  // The fix-up does not run on this record, so its colours are divided here: 65 becomes about
  // 0.255. The values follow the member order of PlayerMgrDesc and should match the defaults in
  // BuildFields. The record's address also serves as the mark that no desc was found, which
  // CreatePlayer tests.
  static PlayerMgrDesc d = {{0, 5, 0},
                            {1.1f, 0, 0},
                            1.0f,
                            2.2f,
                            400.0f,
                            0,
                            1,
                            {65.0f / 255, 85.0f / 255, 212.0f / 255},
                            {162.0f / 255, 28.0f / 255, 49.0f / 255}};
  return &d;
}

// The loaded record, else the defaults (its file's load reports the lack).
const PlayerMgrDesc* FindDesc() {
  auto* d = static_cast<const PlayerMgrDesc*>(NamedRecord_Find(NamedRecordId::PLAYER_MGR));
  return d ? d : Defaults();
}

// ---- Helpers ---------------------------------------------------------------

// Host overrides for tests that run a subsystem without a player.
struct HostOverrides {
  bool hasPos = false, hasVel = false;
  V_t pos{}, vel{};
  PersonSim* person[PlayerMgr::MAX_PLAYERS] = {};
  Player* player = nullptr;
  SoundListener* listener = nullptr;
  PlayerInput* input = nullptr;
  BaseCamera* camera = nullptr;
  int dontRender = 0;
} gHost;

// The saved block; a block too short for its two words (a damaged save)
// counts as none.
const u8* LoadBlock() {
  PersistenceMgr* p = GameState::GetGamePersistence();
  const u8* block = p ? static_cast<const u8*>(p->Load(PLAYERMGR_DESC_TYPE)) : nullptr;
  // A non-null block implies a non-null p, so the size can be asked for without another test.
  return block && p->SizeOf(PLAYERMGR_DESC_TYPE) >= PlayerMgr::BLOCK_SIZE ? block : nullptr;
}

// The bone-33 rotation override of the person's character is dropped (a
// model without the bone is left alone).
void ResetAimBone(PersonSim* person) {
  Character* c = person ? person->GetCharacter() : nullptr;
  if (!c) return;
  for (int i = 0; i < c->NumBones(); i++) {
    // The index i is the bone's place in this model, while 33 is its type id, so the bone has to
    // be searched for. The first match ends the search.
    if (c->GetBoneType(i) != kAimResetBone) continue;
    const V_t axis{1, 0, 0};
    c->SetBoneRotation(i, 0, &axis, 0.0f, 0.0f);
    return;
  }
}

}  // namespace

bool PlayerMgrDesc_Register() {
  const int n = BuildFields();
  return DescMgr::RegisterType((int)PLAYERMGR_DESC_TYPE, "playermgr", nullptr, PlayerMgrDesc_Fixup,
                               sizeof(PlayerMgrDesc), gFields, n, nullptr);
}

// The desc manager fixes each record up once.
void PlayerMgrDesc_Fixup(void* record) {
  auto* d = static_cast<PlayerMgrDesc*>(record);
  // Scales in place, so a second run on the same record would turn a full 255 from 1.0 into about
  // 0.004.
  V_Scale(&d->p1Color, 1.0f / 255.0f);
  V_Scale(&d->p2Color, 1.0f / 255.0f);
}

// ---- Life cycle -------------------------------------------------------------

PlayerMgr::PlayerMgr()
    : isInLevel(0), twoPlayer(0), player2Locked(0), player2Removed(0), lives(0), playerCount(0),
      startCountChanged(0), position{}, player2Desc(0), spawnPosition{}, joinPosition{}, health(0.0f),
      desc(FindDesc()), currentCamera(nullptr), railCamera(nullptr), fixedCamera(nullptr), aimCamera(nullptr),
      followCamera(nullptr), requestedCamera(CAMERA_FOLLOW), switchCamera(0), listener(nullptr), players{} {
  CharFrameReg::Instance();
  const u8* block = LoadBlock();
  // The second big-endian word of the block holds the lives, and the desc's count is used when
  // there is no usable block. This reads desc, which the initialiser list has already set.
  lives = SaturatedLives(block ? (s32)ReadBE32(block + 4) : desc->lifeCount, block ? "saved block" : "desc");
}

s8 PlayerMgr::SaturatedLives(s32 n, const char* from) {
  // The range is tested on the full 32-bit value before it is narrowed. A saved 300 is therefore
  // reported and limited to LIVES_MAX, where a plain cast to s8 would have given 44.
  if (n >= LIVES_MIN && n <= LIVES_MAX) return (s8)n;
  OSReport("PlayerMgr::PlayerMgr - Error, lives %d in the %s out of %d..%d; kept in it\n", (int)n, from, LIVES_MIN,
           LIVES_MAX);
  return (s8)(n < LIVES_MIN ? LIVES_MIN : LIVES_MAX);
}

PlayerMgr::~PlayerMgr() {
  // The overlay lets go of the prompt display first, so it draws no prompts for players that are
  // about to be deleted.
  if (Overlay* o = Overlay::mpOverlay) o->SetMessageDisplay(nullptr);
  DestroyPlayer();
  ReleaseZephyr();
}

void PlayerMgr::Create() {
  if (mpPlayerMgr) return;
  mpPlayerMgr = new (std::nothrow) PlayerMgr();
  if (!mpPlayerMgr) {
    OSReport("PlayerMgr::Create - Error, out of memory\n");
    return;
  }
  RegisterZephyr();
}

void PlayerMgr::Destroy() {
  // Cleared after the delete, not before: the destructor calls DestroyPlayer, which works through
  // mpPlayerMgr and returns at once when it is null. Clearing it first would leak the players,
  // cameras and listener.
  delete mpPlayerMgr;
  mpPlayerMgr = nullptr;
}

V_t PlayerMgr::JoinPoint(const Mtx_t* m, const V_t* pos) const {
  V_t out = *pos;
  const V_t side = Mtx_Row(m, 0), fwd = Mtx_Row(m, 2);
  // Offsets pos along the matrix's own axes: x along row 0 and z against row 2, with the y of
  // p2RelativePos unused. With the default 1.1, 0, 0 and an unrotated matrix, a position of 10, 0,
  // 5 gives 11.1, 0, 5.
  V_AddVK(&out, &out, &side, desc->p2RelativePos.x);
  V_SubVK(&out, &out, &fwd, desc->p2RelativePos.z);
  return out;
}

void PlayerMgr::DeleteCameras() {
  // currentCamera is a borrowed pointer to one of the four below and owns nothing, so it is
  // cleared and not deleted.
  currentCamera = nullptr;
  delete railCamera;
  delete fixedCamera;
  delete aimCamera;
  delete followCamera;
  railCamera = nullptr;
  fixedCamera = nullptr;
  aimCamera = nullptr;
  followCamera = nullptr;
}

void PlayerMgr::CreatePlayer(RomInstance* start, RomInstance*, RomInstance*, int playerDesc, int noJoin, int option) {
  PlayerMgr* m = mpPlayerMgr;
  if (!m || GetNumberOfPlayers() >= 2) return;
  // The manager is made with the game managers, before the static descs
  // may have loaded.
  if (m->desc == Defaults()) m->desc = FindDesc();
  for (int slot = 0; slot < MAX_PLAYERS; slot++) {
    // A slot already filled is passed over, so a call with the hero present refreshes just the
    // second player's settings and, if needed, the listener.
    if (m->players[slot]) continue;
    if (slot == 1) {
      // The second player is remembered, not made.
      const u8* block = LoadBlock();
      // Decided afresh on each pass. A starting count of 2 is enough by itself; otherwise the
      // saved flag must be set, noJoin must be 0 and channel 2 must have an input. The second
      // route stores 2 in mvStartingPlayerCount, so later calls take the first.
      m->twoPlayer = 0;
      if (mvStartingPlayerCount == 2) {
        m->twoPlayer = 1;
      } else if (block && ReadBE32(block) != 0 && !noJoin && ControllerMgr::GetPlayerInput(2)) {
        m->twoPlayer = 1;
        mvStartingPlayerCount = 2;
      }
      m->player2Desc = (u32)playerDesc;
      continue;
    }
    if (!start) {
      OSReport("PlayerMgr::CreatePlayer - Error, no start marker\n");
      return;
    }
    V_t pos;
    Q_t rot;
    Mtx_t mtx;
    RomInstance_Position(start, &pos);
    RomInstance_Rotation(start, &rot);
    Mtx_QV(&mtx, &rot, &pos);
    Player* p = new (std::nothrow) Player(&mtx, (u32)playerDesc, 1, m->isInLevel ? 0u : 1u, (u32)option);
    if (!p) {
      OSReport("PlayerMgr::CreatePlayer - Error, out of memory\n");
      return;
    }
    m->players[0] = p;
    m->playerCount++;
    m->health = p->GetHealth();
    m->position = *p->GetPos();
    // Needs position, set just above, as its base point.
    m->joinPosition = m->JoinPoint(p->GetMtx(), &m->position);
    const Mtx_t camMtx = *p->GetMtx();
    // Releases any earlier set before the pointers are overwritten. The new cameras are allocated
    // without exceptions, so each may be null and is tested where it is used.
    m->DeleteCameras();
    m->railCamera = new (std::nothrow) CameraRail(&camMtx);
    PersonSim* person = p->GetPersonSim();
    // The rail camera gets the person's jump figures, which exist only when his desc does.
    if (m->railCamera && person && person->mpDesc)
      m->railCamera->SetUpJump(person->mpDesc->jumpSpeed, person->mpDesc->doubleJumpSpeed,
                               person->mpDesc->airExtraGravity);
    m->fixedCamera = new (std::nothrow) CameraFixed(&camMtx);
    m->aimCamera = new (std::nothrow) CameraAim(&camMtx, person);
    m->followCamera = new (std::nothrow) BallNChainCamera();
    for (BaseCamera* c : {(BaseCamera*)m->railCamera, (BaseCamera*)m->fixedCamera, (BaseCamera*)m->aimCamera,
                          (BaseCamera*)m->followCamera})
      HostListCamera(c);
    if (m->followCamera) m->followCamera->SetPlayerMtx(&camMtx);
    // The follow camera starts without a blend, and the two lines below drop any request left from
    // before.
    m->currentCamera = m->followCamera;
    m->requestedCamera = CAMERA_FOLLOW;
    m->switchCamera = 0;
  }
  // Made once and kept until DestroyPlayer. Row 3 of the camera matrix is its position, row 1 its
  // up axis and row 2 points backward, hence the negated view. UpdateListener moves it from then
  // on.
  if (!m->listener && m->currentCamera) {
    const Mtx_t* cm = m->currentCamera->GetCamToWorldMtx();
    const V_t at = Mtx_Row(cm, 3), up = Mtx_Row(cm, 1), zero{0, 0, 0};
    V_t view = Mtx_Row(cm, 2);
    V_Scale(&view, -1.0f);
    m->listener = new (std::nothrow) SoundListener(&at, &zero, &view, &up);
    if (m->listener) Keystone::Sound::SoundMgrSingleton::Instance().AddListener(m->listener);
  }
}

void PlayerMgr::DestroyPlayer() {
  PlayerMgr* m = mpPlayerMgr;
  if (!m) return;
  m->DeleteCameras();
  if (m->listener) {
    // Taken off the sound manager's list before it is deleted, so the manager is not left with a
    // dangling pointer. The sound manager may already be gone, hence the test.
    if (Keystone::Sound::SoundMgr* s = Keystone::Sound::SoundMgr::Get()) s->RemoveListener(m->listener);
    delete m->listener;
    m->listener = nullptr;
  }
  for (int i = MAX_PLAYERS - 1; i >= 0; i--) {
    if (!m->players[i]) continue;
    delete m->players[i];
    m->players[i] = nullptr;
    m->playerCount--;
  }
  m->player2Desc = 0;
  m->twoPlayer = 0;
}

// ---- The frame --------------------------------------------------------------

void PlayerMgr::Update(float dt) {
  if (mpPlayerMgr) mpPlayerMgr->UpdateInternal(dt);
}

void PlayerMgr::UpdateInternal(float dt) {
  Player* p0 = players[0];
  const bool noControl = CutSceneInGameMgr::IsPlaying() && !CutSceneInGameMgr::IsPlayerControl();
  const u32 flags = p0 ? p0->GetFlags() : 0;
  // Either lock bit holds the player, except that the minus-hold bit lifts the blocked one as long
  // as movement itself is not locked. Flags 0x10 give locked; 0x10 with 0x40 give not locked; the
  // movement lock with 0x40 gives locked again.
  const bool locked = noControl || ((flags & (kFlagBlocked | Player::FLAG_MOVEMENT_LOCKED)) &&
                                    (flags & (Player::FLAG_MOVEMENT_LOCKED | kFlagMinusHold)) != kFlagMinusHold);
  // Worked out before the switch below, so on a switching frame the outgoing camera's lock is the
  // one that counts.
  const bool cameraPassive = locked || (currentCamera && currentCamera->mLocked);

  if (switchCamera) {
    // An unknown id or a camera that could not be made gives null, and the request is then dropped
    // with the current camera kept.
    BaseCamera* next = requestedCamera == CAMERA_RAIL     ? static_cast<BaseCamera*>(railCamera)
                       : requestedCamera == CAMERA_FIXED  ? static_cast<BaseCamera*>(fixedCamera)
                       : requestedCamera == CAMERA_AIM    ? static_cast<BaseCamera*>(aimCamera)
                       : requestedCamera == CAMERA_FOLLOW ? static_cast<BaseCamera*>(followCamera)
                                                          : nullptr;
    if (next && next != currentCamera) {
      if (next == aimCamera) {
        // The aim camera takes no blend: it hangs from the aim bone at once.
        currentCamera = next;
        aimCamera->SetBoneIndex(kAimResetBone);
        OSReport("PlayerMgr: the aim camera is current\n");  // Host: the log shows the aim camera's turns
      } else {
        if (currentCamera == aimCamera)
          OSReport("PlayerMgr: the aim camera hands over to camera %d\n", requestedCamera);
        // Blend is given the outgoing camera, so it must run before currentCamera is replaced.
        if (currentCamera) next->Blend(currentCamera);
        if (currentCamera)  // Host: as the aim camera's
          OSReport("PlayerMgr: camera %d is current at frame %u\n", requestedCamera, Host_FrameCount());
        currentCamera = next;
        // Undoes the aim camera's bone settings on a switch to one of the other cameras, whether
        // or not the aim camera was the one in use.
        if (aimCamera) aimCamera->SetBoneIndex(0);
        ResetAimBone(p0 ? p0->GetPersonSim() : nullptr);
      }
    }
  }

  // The player moves before the camera, so the camera below follows this frame's position and not
  // the last one.
  if (p0) p0->Update(ControllerMgr::GetPlayerInput(1), dt);
  // Host: the log tells when the hero stops being drawn and when he is
  // drawn again (a new hero starts drawn).
  if (const PersonSim* person = p0 ? p0->GetPersonSim() : nullptr;
      person && person->GetDontRenderFlag() != hostHeroHidden) {
    hostHeroHidden = (u8)person->GetDontRenderFlag();
    OSReport("PlayerMgr: player 0 %s at frame %u\n", hostHeroHidden ? "hidden" : "drawn again", Host_FrameCount());
  }
  if (!p0) {
    // Without a player the request is not kept for later, and the camera, listener and prompts get
    // no update.
    switchCamera = 0;
    return;
  }

  // A copy for GetPos(-1), which returns its address.
  position = *p0->GetPos();
  if (bUpdatePlayerMtx && currentCamera) {
    PersonSim* person = p0->GetPersonSim();
    // Orientation comes from the person when there is one, but the translation is overwritten with
    // the player's own position.
    Mtx_t m = person ? *person->GetMtx() : *p0->GetMtx();
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    m.m[3][3] = 1.0f;
    currentCamera->SetPlayerMtx(&m);
  }

  switchCamera = 0;
  if (currentCamera) {
    InPlay_Count(INPLAY_CAMERA, currentCamera->GetTypeId());
    // A passive camera still runs its frame; the null input just keeps the controller from
    // steering it.
    currentCamera->Update(cameraPassive ? nullptr : p0->GetPlayerInput(), dt);
    V_t v = p0->GetVel() ? *p0->GetVel() : V_t{0, 0, 0};
    // The camera is told the ground speed alone: a velocity of 3, 9, 4 gives 5, so a jump or fall
    // adds nothing.
    v.y = 0.0f;
    currentCamera->SetSpeed(sqrtf(V_Dot(&v, &v)));
  }

  const V_t* now = p0->GetPos();
  const float d = desc->createPlayerDis;
  // A per-axis test, not a true distance. With the default 2.2, a move of 2.2 along x passes,
  // while 1.5 on all three axes, about 2.6 in a straight line, does not.
  if (fabsf(now->x - spawnPosition.x) >= d || fabsf(now->y - spawnPosition.y) >= d ||
      fabsf(now->z - spawnPosition.z) >= d) {
    // The old spawn point is handed on before it is replaced, so the join point trails one
    // recorded step behind the spawn point.
    joinPosition = spawnPosition;
    spawnPosition = *now;
  }

  UpdateListener();
  UpdatePrompts();
}

void PlayerMgr::UpdateListener() {
  if (!listener || !players[0]) return;
  Mtx_t m;
  V_t at;
  // In a cut-scene the listener sits at the rendering camera. In play it sits at the player and
  // takes just its facing from the camera, so loudness follows the hero and left and right follow
  // the view.
  if (CutSceneInGameMgr::IsPlaying()) {
    m = Meadow_CamToWorldMtx;
    at = Mtx_Row(&m, 3);
  } else {
    if (!currentCamera) return;
    m = *currentCamera->GetCamToWorldMtx();
    at = Mtx_Row(players[0]->GetMtx(), 3);
  }
  // Row 2 of a camera matrix points backward: the listener faces its negation.
  V_t view = Mtx_Row(&m, 2);
  V_Scale(&view, -1.0f);
  const V_t zero{0, 0, 0};
  listener->SetPosition(&at, &zero, &view);
}

void PlayerMgr::UpdatePrompts() {
  Overlay* o = Overlay::mpOverlay;
  if (!o) return;
  bool any = false;
  for (Player* p : players)
    if (p && p->GetActivateTextCount() > 0) any = true;
  if (any) {
    o->SetMessageDisplay(PlayerInteractText::Instance());
    // The count goes up by one on a frame with a prompt and down by one on a frame without, and
    // this code does not take it below zero. The display stays installed after the last prompt.
    o->mMessageRequests++;
  } else if (o->mMessageRequests > 0) {
    o->mMessageRequests--;
  }
}

void PlayerMgr::Render() {
  if (!mpPlayerMgr) return;
  for (Player* p : mpPlayerMgr->players)
    if (p) p->Render();
}

void PlayerMgr::UpdateGameState() {
  PlayerMgr* m = mpPlayerMgr;
  if (!m) return;
  if (PersistenceMgr* pm = GameState::GetGamePersistence()) {
    if (u8* b = static_cast<u8*>(pm->Save(PLAYERMGR_DESC_TYPE, BLOCK_SIZE))) {
      // The constructor reads the second word and CreatePlayer the first, so order and byte order
      // must agree with them. Both values are sign-extended: -1 is stored as FFFFFFFF and reads
      // back as -1.
      WriteBE32(b, (u32)(s32)(s8)m->twoPlayer);
      WriteBE32(b + 4, (u32)(s32)m->lives);
    }
  }
  for (int i = 0; i < m->playerCount && i < MAX_PLAYERS; i++)
    if (m->players[i]) m->players[i]->UpdateGameState();
}

void PlayerMgr::ReflashSpawnPos() {
  PlayerMgr* m = mpPlayerMgr;
  if (!m || !m->players[0]) return;
  // Restarts the trail at the player's present place. The join point is set beside him through
  // JoinPoint, since the older spawn point may lie somewhere he has left.
  m->spawnPosition = *m->players[0]->GetPos();
  m->joinPosition = m->JoinPoint(m->players[0]->GetMtx(), &m->spawnPosition);
}

// ---- Queries ----------------------------------------------------------------

Player* PlayerMgr::GetPlayer(int n) {
  // The test player stands in for index 0 even when there is no manager.
  if (gHost.player && n == 0) return gHost.player;
  if (!mpPlayerMgr || n < 0 || n >= MAX_PLAYERS) return nullptr;
  return mpPlayerMgr->players[n];
}

PersonSim* PlayerMgr::GetPersonSim(int n) {
  if (n >= 0 && n < MAX_PLAYERS && gHost.person[n]) return gHost.person[n];
  Player* p = GetPlayer(n);
  return p ? p->GetPersonSim() : nullptr;
}

PlayerInput* PlayerMgr::GetPlayerInput(int n) {
  if (gHost.input && n == 0) return gHost.input;
  Player* p = GetPlayer(n);
  return p ? p->GetPlayerInput() : nullptr;
}

const V_t* PlayerMgr::GetVel(int n) {
  // A set velocity hides the real players altogether: indices other than 0 get null, not their own
  // velocity.
  if (gHost.hasVel) return n == 0 ? &gHost.vel : nullptr;
  Player* p = GetPlayer(n);
  return p ? p->GetVel() : nullptr;
}

const V_t* PlayerMgr::GetPos(int n) {
  // Unlike the velocity override, this one answers for any index, -1 included.
  if (gHost.hasPos) return &gHost.pos;
  // Index -1 asks for the position cached by the last update. It needs a living player, since the
  // cache is not cleared when he is destroyed.
  if (n == -1) return mpPlayerMgr && mpPlayerMgr->playerCount > 0 ? &mpPlayerMgr->position : nullptr;
  Player* p = GetPlayer(n);
  return p ? p->GetPos() : nullptr;
}

BaseCamera* PlayerMgr::GetCamera(int n) {
  PlayerMgr* m = mpPlayerMgr;
  if (!m) return nullptr;
  switch (n) {
    case CAMERA_RAIL: return m->railCamera;
    case CAMERA_FIXED: return m->fixedCamera;
    case CAMERA_AIM: return m->aimCamera;
    case CAMERA_FOLLOW: return m->followCamera;
    default: return nullptr;
  }
}

BaseCamera* PlayerMgr::GetBaseCamera() {
  if (gHost.camera) return gHost.camera;
  return mpPlayerMgr ? mpPlayerMgr->currentCamera : nullptr;
}

CamGame* PlayerMgr::GetMeadowCamera() {
  BaseCamera* c = GetBaseCamera();
  return c ? c->GetCamera() : nullptr;
}

SoundListener* PlayerMgr::GetSoundListener() {
  if (gHost.listener) return gHost.listener;
  return mpPlayerMgr ? mpPlayerMgr->listener : nullptr;
}

int PlayerMgr::GetNumberOfPlayers() {
  // With no manager, a test's person in slot 0 counts as one player. With one, player2Removed
  // fixes the answer at 1 whatever playerCount holds.
  if (!mpPlayerMgr) return gHost.person[0] ? 1 : 0;
  return mpPlayerMgr->player2Removed ? 1 : mpPlayerMgr->playerCount;
}

bool PlayerMgr::IsDead() {
  if (!mpPlayerMgr) return false;
  for (Player* p : mpPlayerMgr->players)
    if (p && p->IsDead()) return true;
  return false;
}

// ---- Commands ---------------------------------------------------------------

void PlayerMgr::SetMovementLocked(int locked) {
  if (!mpPlayerMgr) return;
  for (Player* p : mpPlayerMgr->players) {
    if (!p) continue;
    if (locked) {
      p->SetFlags(Player::FLAG_MOVEMENT_LOCKED);
    } else {
      p->ClearFlags(Player::FLAG_MOVEMENT_LOCKED);
      // Unlocking also ends the angle hold, which the locking branch does not touch.
      p->ClearAngleHold();
    }
  }
}

void PlayerMgr::SetDontRender(int dontRender) {
  // Stored even when there is no person to apply it to, so HostGetDontRender returns the last
  // value asked for.
  gHost.dontRender = dontRender;
  for (int n = 0; n < MAX_PLAYERS; n++)  // the players' persons (a test's own, when set)
    if (PersonSim* person = GetPersonSim(n)) person->SetDontRender(dontRender);
}

int PlayerMgr::HostGetDontRender() { return gHost.dontRender; }

void PlayerMgr::SetIsInLevel(int inLevel) {
  if (mpPlayerMgr) mpPlayerMgr->isInLevel = (u8)(inLevel != 0);
}

void PlayerMgr::SetUpdatePlayerMtx(int on) { bUpdatePlayerMtx = on; }

void PlayerMgr::Beam(const V_t* position, float angle, int index) {
  if (Player* p = GetPlayer(index)) p->Beam(position, angle);
}

int PlayerMgr::EnterCutsceneMode(const V_t* position, float angle, int beam, int index) {
  Player* p = GetPlayer(index);
  if (!p) return 0;
  // Host: the log shows the scene's hold on the player.
  OSReport("PlayerMgr: player %d enters cut-scene mode at frame %u\n", index, Host_FrameCount());
  return p->EnterCutsceneMode(position, angle, beam);
}

void PlayerMgr::ExitCutsceneMode(const V_t* position, float angle, int beam, int index) {
  if (Player* p = GetPlayer(index)) {
    OSReport("PlayerMgr: player %d leaves cut-scene mode at frame %u\n", index, Host_FrameCount());
    p->ExitCutsceneMode(position, angle, beam);
  }
}

void PlayerMgr::CustomizationSetup(int step) {
  const Mission* mission = MissionMgr::mpMgr ? MissionMgr::mpMgr->GetMission() : nullptr;
  const MissionDesc* d = mission ? mission->GetDesc() : nullptr;
  // The mission, its desc and its script function are each optional, and without the script
  // machine there is nothing to call.
  if (!d || !d->player1Create || !VM::IsCreated()) return;
  HostScriptCall().Number((float)step).Call(d->player1Create);
}

void PlayerMgr::ResetFollowCameraState() {
  if (mpPlayerMgr && mpPlayerMgr->followCamera) mpPlayerMgr->followCamera->ForgetWorld();
}

void PlayerMgr::HostLetGoOfCameras() {
  PlayerMgr* m = mpPlayerMgr;
  if (!m || !m->players[0] || !m->followCamera) return;
  // The follow camera is left out of this list because HostStartAgain resets it at the end.
  for (BaseCamera* c : {(BaseCamera*)m->railCamera, (BaseCamera*)m->fixedCamera, (BaseCamera*)m->aimCamera}) {
    if (!c) continue;
    c->mLocked = 0;
    c->mShakeTime = 0.0f;
  }
  if (m->currentCamera == m->aimCamera) {
    OSReport("PlayerMgr: the aim camera hands over to camera %d\n", CAMERA_FOLLOW);
    // This path bypasses the switch in UpdateInternal, so the aim bone has to be put back here
    // too.
    m->aimCamera->SetBoneIndex(0);
    ResetAimBone(m->players[0]->GetPersonSim());
  } else if (m->currentCamera != m->followCamera) {
    for (int id : {CAMERA_RAIL, CAMERA_FIXED})
      if (m->currentCamera == GetCamera(id)) OSReport("PlayerMgr: camera %d is let go of at frame %u\n", id, Host_FrameCount());
  }
  // The change takes effect at once and without a blend. Matching the request and clearing the
  // flag keeps the next update from switching away again.
  m->currentCamera = m->followCamera;
  m->requestedCamera = CAMERA_FOLLOW;
  m->switchCamera = 0;
  m->followCamera->HostStartAgain();
}

// ---- Host hooks ---------------------------------------------------------------

void PlayerMgr::HostSetPos(const V_t* pos) {
  // Null ends the override. The vector is copied, so the caller's need not outlive the call.
  gHost.hasPos = pos != nullptr;
  if (pos) gHost.pos = *pos;
}

void PlayerMgr::HostSetVel(const V_t* vel) {
  gHost.hasVel = vel != nullptr;
  if (vel) gHost.vel = *vel;
}

void PlayerMgr::HostSetPersonSim(PersonSim* person, int n) {
  // The pointer is borrowed and stays in force until null is passed, so a test must clear it
  // before the person goes away. The setters below follow the same rule.
  if (n >= 0 && n < MAX_PLAYERS) gHost.person[n] = person;
}
void PlayerMgr::HostSetPlayer(Player* player) { gHost.player = player; }
void PlayerMgr::HostSetSoundListener(SoundListener* listener) { gHost.listener = listener; }
void PlayerMgr::HostSetPlayerInput(PlayerInput* input) { gHost.input = input; }
void PlayerMgr::HostSetBaseCamera(BaseCamera* camera) { gHost.camera = camera; }
