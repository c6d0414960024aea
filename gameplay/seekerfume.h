// SeekerFumeMgr: the seeker fumes. Least stand-in until the fumes are
// built: none exist. The "seekerfume" desc type is registered by name and
// record size (104 bytes) with no field table. Main thread only.
#pragma once

class SeekerFumeMgr {
 public:
  static void Create();
  static void Destroy();
  // Deletes every fume (none exist).
  static void Flush();
  static void Update(float dt);
  static void Render();
};

class PersonSim;

// The world-object property a fume's body carries: its SeekerFume.
constexpr unsigned SEEKERFUME_PROPERTY = 0x836D8BD9;  // "seekerfume"

// SeekerFume: one fume. Least stand-in until the fumes are built: a person
// touching it strikes it. Contract: HitPerson gives non-zero when the fume
// will not be moved by the person (mbRefuses), else 0.
class SeekerFume {
 public:
  int HitPerson(PersonSim*, int) { return mbRefuses; }
  int mbRefuses = 0;
};

// Registers "seekerfume"; false when the desc manager refuses it.
bool SeekerFumeDesc_Register();
