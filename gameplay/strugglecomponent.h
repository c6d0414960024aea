// StruggleComponent ("struggle") stand-in: the least of the struggle object
// that a person's struggle mode reads and calls, until the struggle
// encounter components are built. Contract: the real component's names and
// settings block; Init takes the placement, animations and can-lose from the
// settings; SetStatus only stores the status and sends the won, lost and
// reset messages; there are no object animations to move.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"
#include "core/ptr32.h"

struct StruggleSettings {
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  u32 wonMsg;    // to the container and its children
  u32 lostMsg;   // to the container and its children
  u32 resetMsg;  // to the container alone
  u32 forced;    // starts on contact, no prompt, no cancel
  f32 damage;
  f32 dot;
  f32 fallRate;
  f32 growth;
  u32 animIn;
  u32 anim;
  u32 animWon;
  u32 animLost;  // 0: the struggle cannot be lost
  V_t startOffset;
  Q_t startRotation;
  u32 activateText;
  u32 strugglingText;
  u32 startMsg;
  u32 refusalMsg;
  u32 refusalAllowed;
  u32 condition;
  u32 conditionGetsTable;
  u32 pressSound;
  Ptr32<const ComponentListHeader> animComps;
};
static_assert(sizeof(StruggleSettings) == 124, "the struggle settings block is 124 bytes");

class StruggleComponent : public ComponentWith<StruggleComponent, StruggleSettings> {
 public:
  static constexpr int TYPE = (int)0x37FBDD34;  // "struggle"
  static constexpr int NUM_FIELDS = 0;
  static const ComponentStructDescEntry aStructDesc[1];

  enum StruggleStatus : s8 {
    STATUS_NONE = 0,
    STATUS_STARTING = 1,
    STATUS_STRUGGLING = 2,
    STATUS_WON = 3,
    STATUS_LOST = 4
  };

  using ComponentWith::ComponentWith;
  void Init() override;

  // 0 (only the refusal message sent) when mustStart is 0 and refusal is
  // allowed; else sends the start message and returns 1.
  int StartStruggleEvent(int mustStart);
  void SetStatus(int status);
  void SetAnimPos(float) {}
  float GetStruggleStartPos() { return 0.0f; }

  u32 GetStruggleAnimIn() const { return mAnims[0]; }
  u32 GetStruggleAnim() const { return mAnims[1]; }
  u32 GetStruggleAnimWon() const { return mAnims[2]; }
  u32 GetStruggleAnimLost() const { return mAnims[3]; }
  int GetStatus() const { return mStatus; }
  bool CanLose() const { return mCanLose != 0; }
  bool IsForced() const { return mSettings.forced != 0; }
  const V_t* GetFacing() const { return &mFacing; }
  const V_t* GetStartPos() const { return &mStartPos; }
  const Settings& GetSettings() const { return mSettings; }

 private:
  void Send(u32 msg, int recurse);

  s8 mStatus = STATUS_NONE;
  u8 mCanLose = 1;
  V_t mFacing{0, 0, 1};
  V_t mStartPos{0, 0, 0};
  u32 mAnims[4] = {};
};
