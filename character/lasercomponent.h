// LaserComponent ("laser"): a beam along row 2 of a matrix from its row 3.
// Each update casts the beam up to its range against the world and every
// person, and cuts it at the first thing met (its ignored object, the
// object of the pass before and its own person owner excepted). A person is hit for damage per
// second (one who absorbs lets the beam go on past, at most five inner
// passes deep); another body's attack listener is told of the hit. A
// reflecting person or material makes the beam go on as a child laser in
// the mirrored direction, at most four deep. The laser leaves decals on
// what it burns (spaced), runs an impact particle container facing the
// surface, and draws the beam mesh scaled to its length and an impact glow
// in render bin 9.
//
// Saved state: one big-endian word, non-zero when on. Main thread only;
// the draw runs later in the same frame from the render manager.
#pragma once

#include "character/personref.h"
#include "character/attackattributes.h"
#include "components/componentclass.h"
#include "script/objectref.h"

class PersonSim;
struct Mesh3d_Wii;
struct PersonRayCastHitObject;

struct LaserSettings {
  s32 onAtStart;     // 0
  u32 onMsg;         // 4
  u32 offMsg;        // 8
  u32 mesh;          // 12: beam mesh; 0 = none
  u32 decal;         // 16: decal texture; 0 = none
  f32 decalSize;     // 20
  f32 decalSpacing;  // 24: least distance between two decals of one hit
  u32 particles;     // 28: impact particle archetype; 0 = none
  u32 glow;          // 32: impact glow texture; 0 = none
  f32 glowMin;       // 36: glow half-size at length 0, and its least value
  f32 glowMax;       // 40: its greatest value
  f32 glowLength;    // 44: beam length where the glow reaches glowMax
  f32 range;         // 48
  f32 damage;        // 52: per second
  u32 unused;        // 56
  u32 hitMsg;        // 60: to the container when a new person is reached
  u32 attackType;    // 64: name hash
};
static_assert(sizeof(LaserSettings) == 68);

class LaserComponent : public ComponentWith<LaserComponent, LaserSettings> {
 public:
  static constexpr int TYPE = (int)0xE94CA4CC;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 16;

  static constexpr u32 FLAG_ON = 0x1;
  static constexpr u32 FLAG_HIT = 0x2;
  static constexpr u32 FLAG_HIT_PERSON = 0x4;
  static constexpr int MAX_DEPTH = 4;         // child lasers: five beams at most
  static constexpr int MAX_INNER_PASSES = 5;  // absorbed hits followed in one pass
  static constexpr int NUM_RAY_RECORDS = 5;
  static constexpr u32 RAY_FILTER = 0x29;  // layer 41, "layer_bullet"
  static constexpr int HIT_ANIM = 44;
  static constexpr u32 REFLECT_MATERIAL = 0xF46769CE;
  static constexpr u32 REFLECT_TYPE = 0x8E84CE49;
  static constexpr u32 RENDER_BIN = 9;

  // The segment cast: DoRayCastList's shape (records nearest first).
  typedef int (*RayCastFn)(const V_t* from, const V_t* to, unsigned filterInfo, PersonRayCastHitObject* hits,
                           int capacity, int includePlayers);
  // A person's answer to one hit (PersonSim::AttackResult).
  typedef int (*HitPersonFn)(PersonSim* person, const V_t* dir, float amount, AttackAttributesTable* attributes,
                             int type);

  LaserComponent(int name, ComponentContainer* owner, const void* defaults);
  ~LaserComponent() override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  int Render(int pass) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  // The owner and the last person hit are held by life: one that goes reads as none.
  void SetPersonOwner(PersonSim* person) { mpPersonOwner.Set(person); }
  PersonSim* GetPersonOwner() const { return mpPersonOwner.Get(); }

  // One collision pass from origin along dir over length (cut to the hit);
  // non-zero asks for a reflection. lastObject: passed through, and set to
  // a reflecting person's object.
  int ProcessCollisions(const V_t* origin, const V_t* dir, float& length, float dt, void*& lastObject);
  static void RenderCallBack(LaserComponent* laser);

  u32 GetFlags() const { return mFlags; }
  float GetLength() const { return mfLength; }
  const V_t& GetHitNormal() const { return mvHitNormal; }
  const Mtx_t* GetMatrix() const { return mpMatrix; }
  LaserComponent* GetChild() const { return mpChild; }
  int GetDepth() const { return mnDepth; }
  PersonSim* GetLastHitPerson() const { return mpLastHitPerson.Get(); }
  ComponentContainer* GetParticleContainer() const { return mpParticleContainer.Get(); }
  // The glow's half-size at the current length.
  float GlowHalfSize() const;

  // Replaced by tests; default PersonSimMgr::DoRayCastList and
  // PersonSim::HitByAttack with hit animation 44.
  static RayCastFn mpfRayCast;
  static HitPersonFn mpfHitPerson;

 private:
  int Pass(const V_t* origin, const V_t* dir, float& length, float dt, void*& lastObject, int inner);
  void Reflect(void* lastObject);
  void ImpactParticles(const V_t* hit);

  u32 mFlags = 0;
  Mesh3d_Wii* mpMesh = nullptr;
  float mfLength = 0.0f;
  V_t mvHitNormal{0, 0, 0};
  V_t mvLastDecalPos{0, 0, 0};
  // Made by the laser; the manager's teardown may free it first.
  HostRef<ComponentContainer> mpParticleContainer;
  PersonRef mpLastHitPerson;
  PersonRef mpPersonOwner;
  AttackAttributesTable* mpAttributes = nullptr;
  void* mpIgnore = nullptr;
  LaserComponent* mpChild = nullptr;
  s8 mnDepth = 0;
  Mtx_t* mpMatrix = nullptr;
  bool mbOwnMatrix = false;
  bool mbBeamShown = false;  // Host: its first draw of the beam mesh is logged
};

// Referenced by whoever needs the factory linked in (it registers itself).
void LaserComponentFactoryForceLink();
