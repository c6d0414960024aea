// StruggleComponent stand-in (see strugglecomponent.h).

#include "gameplay/strugglecomponent.h"

#include "components/componentcontainer.h"
#include "core/brixvect.h"

const ComponentStructDescEntry StruggleComponent::aStructDesc[1] = {};

namespace {

// v through the rotation rows of m (row vectors).
V_t Rotate(const Mtx_t* m, const V_t& v) {
  V_t out;
  out.x = v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0];
  out.y = v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1];
  out.z = v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2];
  return out;
}

}  // namespace

void StruggleComponent::Init() {
  const StruggleSettings& s = mSettings;
  mCanLose = s.animLost ? 1 : 0;
  mAnims[0] = s.animIn;
  mAnims[1] = s.anim;
  mAnims[2] = s.animWon;
  mAnims[3] = s.animLost;
  // The placement's third rotation axis.
  const Q_t& q = s.startRotation;
  V_t axis{2 * (q.x * q.z + q.w * q.y), 2 * (q.y * q.z - q.w * q.x), 1 - 2 * (q.x * q.x + q.y * q.y)};
  const Mtx_t* world = mpOwner ? mpOwner->GetCompMtx() : nullptr;
  if (world) {
    axis = Rotate(world, axis);
    mStartPos = Rotate(world, s.startOffset);
    V_AddV(&mStartPos, &mStartPos, reinterpret_cast<const V_t*>(world->m[3]));
  } else {
    mStartPos = s.startOffset;
  }
  if (V_Dot(&axis, &axis) > 0) V_Norm(&axis);
  mFacing = axis;
}

void StruggleComponent::Send(u32 msg, int recurse) {
  if (msg && mpOwner) mpOwner->SendMsg((int)msg, recurse);
}

int StruggleComponent::StartStruggleEvent(int mustStart) {
  if (!mustStart && mSettings.refusalAllowed) {
    Send(mSettings.refusalMsg, 0);
    return 0;
  }
  Send(mSettings.startMsg, 0);
  return 1;
}

void StruggleComponent::SetStatus(int status) {
  if (status == mStatus) return;
  if (status == STATUS_WON) Send(mSettings.wonMsg, 1);
  if (status == STATUS_LOST) Send(mSettings.lostMsg, 1);
  if (status == STATUS_NONE) Send(mSettings.resetMsg, 0);
  mStatus = (s8)status;
}
