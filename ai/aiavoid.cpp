// Avoidance of one moving agent (see aiavoid.h).
//
// Angles are headings atan2(z, x) in (-pi, pi]. A sector runs
// counter-clockwise from its left to its right end. A pass lists the
// readers in the way along the current heading, appends a sector per listed
// reader and merges; when the desired heading lies in a sector, the chosen
// edge becomes the new heading and another pass looks along it.

#include "ai/aiavoid.h"

#include <cmath>

#include "ai/ainpc.h"
#include "ai/ainpcvariables.h"
#include "ai/aispatialreader.h"
#include "character/personsim.h"
#include "core/brixisect.h"
#include "core/brixvect.h"
#include "host/os.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kWallAngle = kPi / 2.0f + 0.1f;

struct Sector {
  float left, right;
  u16 leftWall, rightWall;
};

float Wrap(float a) {
  if (a > kPi) return a - kTwoPi;
  if (a < -kPi) return a + kTwoPi;
  return a;
}

// The signed difference folded into (-pi, pi].
float SignedDiff(float a, float b) {
  float d = a - b;
  if (std::fabs(d) > kPi) d = (d >= 0.0f ? 1.0f : -1.0f) * (std::fabs(d) - kTwoPi);
  return d;
}

float Diff(float a, float b) { return std::fabs(SignedDiff(a, b)); }

float Span(float a, float b) {
  float s = b - a;
  return s < 0.0f ? s + kTwoPi : s;
}

float Heading(const V_t& v) { return std::atan2(v.z, v.x); }

// The wall normals a reader touches (the ring's valid count).
int WallCount(const AiSpatialReader* r) {
  int n = r->mnEdgeIndex;
  return n < 0 ? 0 : (n > AiSpatialReader::NUM_WALLS ? AiSpatialReader::NUM_WALLS : n);
}

bool IsDeadAgent(AiSpatialReader* r) {
  if (r->mnType != AiSpatialReader::SPATIALREADER_AI) return false;
  PersonSim* p = static_cast<AiNpc*>(r)->GetPersonSim();
  return p && p->IsDead();
}

class Avoider {
 public:
  Avoider(AiSpatialReader* self, AiNpcVariables* vars, float lookahead)
      : mSelf(self), mVars(vars), mLookahead(lookahead), mPos(*self->GetPosition()), mRadius(self->GetRadius()) {}

  void Run(AiSpatialReader** near, int count);

 private:
  // 1 when the last reader met in the way was listed.
  bool ListInTheWay(AiSpatialReader** near, int count, const V_t& dir);
  void Unlist(int index);
  Sector MakeSector(AiSpatialReader* b);
  void HostLogFirstObstacle();
  void Append(const Sector& s);
  void Merge();
  // 1 when a decision was made; sets mBlocked when there is no way out.
  bool Decide(int k, float h, V_t* first, V_t* second);

  AiSpatialReader* mSelf;
  AiNpcVariables* mVars;
  float mLookahead;
  V_t mPos;
  float mRadius;
  AiSpatialReader* mObstacles[AIAVOID_MAX_READERS];
  int mnObstacles = 0;
  // One slot past the list for the sector being merged in: a sector that
  // finds no room after merging is dropped.
  Sector mSectors[AIAVOID_MAX_SECTORS + 1];
  int mnSectors = 0;
  bool mToggled = false;
  bool mBlocked = false;
};

float Dist(const V_t& a, const V_t& b) {
  V_t d;
  V_SubV(&d, &a, &b);
  return std::sqrt(V_Dot(&d, &d));
}

bool Avoider::ListInTheWay(AiSpatialReader** near, int count, const V_t& dir) {
  bool lastListed = false;
  for (int i = 0; i < count; i++) {
    AiSpatialReader* b = near[i];
    if (b == mSelf || (b->mnFlags & AiSpatialReader::FLAG_AVOIDMARK) || IsDeadAgent(b)) continue;
    const V_t* at = b->GetPosition();
    if (!at) continue;
    float rb = b->GetRadius();
    float reach = mRadius + rb + 0.1f;
    float t = 0.0f;
    float q = Dist_PointLine(&mPos, &dir, at, &t);
    if (!(q < reach * reach && t > 0.0f && t < reach + mLookahead)) continue;

    bool add = true;
    for (int c = 0; c < mnObstacles; c++) {
      AiSpatialReader* o = mObstacles[c];
      float gap = Dist(*at, *o->GetPosition()) - (o->GetRadius() + rb);
      if (gap <= mRadius) continue;
      // The agent fits between them: only the farther one stays listed.
      if (Dist(mPos, *o->GetPosition()) < Dist(mPos, *at))
        Unlist(c);
      else
        add = false;
      break;
    }
    if (add) {
      mObstacles[mnObstacles++] = b;
      b->mnFlags |= AiSpatialReader::FLAG_AVOIDMARK;
      b->HostSteeredRound();
    }
    lastListed = add;
  }
  return lastListed;
}

// Host: the first steer round an obstacle (a reader of type 2) is logged
// once a run.
bool gbObstacleLogged = false;

void Avoider::HostLogFirstObstacle() {
  if (gbObstacleLogged) return;
  for (int i = 0; i < mnObstacles; i++) {
    if (mObstacles[i]->mnType != AiSpatialReader::SPATIALREADER_AVOID) continue;
    const V_t* at = mObstacles[i]->GetPosition();
    OSReport("AiAvoid: an agent steers round the obstacle at %.1f %.1f\n", (double)at->x, (double)at->z);
    gbObstacleLogged = true;
    return;
  }
}

void Avoider::Unlist(int index) {
  mObstacles[index]->mnFlags &= (u8)~AiSpatialReader::FLAG_AVOIDMARK;
  for (int i = index + 1; i < mnObstacles; i++) mObstacles[i - 1] = mObstacles[i];
  mnObstacles--;
}

Sector Avoider::MakeSector(AiSpatialReader* b) {
  V_t v;
  V_SubV(&v, b->GetPosition(), &mPos);
  float dist = std::sqrt(V_Dot(&v, &v));
  if (dist > 0.0f) V_Scale(&v, 1.0f / dist);
  float c = Heading(v);
  Sector s{};
  const AiSpatialReader::HullPoint* hull = b->GetHullPoints();
  int numHull = hull ? b->GetNumOfHullPoints() : 0;
  if (numHull <= 0) {
    float reach = mRadius + b->GetRadius() + 0.1f;
    float half = std::asin(std::fmin(1.0f, 0.001f + (dist > 0.0f ? reach / dist : 1.0f))) + 0.035f;
    s.left = Wrap(c - half);
    s.right = Wrap(c + half);
  } else {
    float leftDiff = 0.0f, rightDiff = 0.0f;
    for (int i = 0; i < numHull; i++) {
      float a = Wrap(b->GetAngle() + hull[i].angle);
      float d = hull[i].dist + mRadius + 0.1f;
      float heading = std::atan2(v.z + d * std::sin(a), v.x + d * std::cos(a));
      float sd = SignedDiff(c, heading);
      if (i == 0 || sd > leftDiff) {
        s.left = heading;
        leftDiff = sd;
      }
      if (i == 0 || sd < rightDiff) {
        s.right = heading;
        rightDiff = sd;
      }
    }
  }
  for (int w = 0; w < WallCount(b); w++) {
    float wa = Heading(b->maWallNormals[w]);
    s.leftWall = Diff(wa, s.left) < kWallAngle;
    s.rightWall = Diff(wa, s.right) < kWallAngle;
  }
  return s;
}

void Avoider::Append(const Sector& s) {
  if (!mToggled) {
    mToggled = true;
    if (mVars->mnAvoidToggle <= 1) mVars->mnAvoidToggle ^= 1;
  }
  mSectors[mnSectors++] = s;
  Merge();
  if (mnSectors > AIAVOID_MAX_SECTORS) mnSectors = AIAVOID_MAX_SECTORS;
}

void Avoider::Merge() {
restart:
  for (int i = 0; i < mnSectors; i++) {
    for (int j = i + 1; j < mnSectors; j++) {
      Sector& si = mSectors[i];
      Sector& sj = mSectors[j];
      float wi = Span(si.left, si.right), wj = Span(sj.left, sj.right);
      bool changed = false;
      if (wi + wj > kTwoPi && Span(si.left, sj.left) < wi && Span(si.left, sj.right) < wi &&
          Span(sj.left, si.left) < wj && Span(sj.left, si.right) < wj) {
        mBlocked = true;  // together they close the whole circle
      } else if (wi > wj && Span(si.left, sj.left) < wi && wj < Span(sj.left, si.right)) {
        changed = true;  // j lies inside i
      } else if (wi < wj && Span(sj.left, si.left) < wj && wi < Span(si.left, sj.right)) {
        si.left = sj.left;  // i lies inside j
        si.right = sj.right;
        changed = true;
      } else {
        bool leftInside = Span(si.left, sj.left) < wi;
        bool rightInside = Span(si.left, sj.right) < wi;
        if (leftInside) si.right = sj.right;
        if (rightInside) si.left = sj.left;
        changed = leftInside || rightInside;
      }
      if (changed) {
        // The walls beside j stay with the sector that took it in; the last
        // sector then moves whole into j's slot.
        si.leftWall |= sj.leftWall;
        si.rightWall |= sj.rightWall;
        sj = mSectors[mnSectors - 1];
        mnSectors--;
        goto restart;
      }
    }
  }
}

bool Avoider::Decide(int k, float h, V_t* first, V_t* second) {
  const Sector& s = mSectors[k];
  float dl = Diff(h, s.left), dr = Diff(h, s.right);
  bool leftWall = s.leftWall, rightWall = s.rightWall;
  for (int w = 0; w < WallCount(mSelf); w++) {
    float wa = Heading(mSelf->maWallNormals[w]);
    leftWall |= Diff(wa, s.left) < kWallAngle;
    rightWall |= Diff(wa, s.right) < kWallAngle;
  }
  bool goLeft;
  if (dl < dr && !leftWall)
    goLeft = true;
  else if (dl > dr && !rightWall)
    goLeft = false;
  else if (dl > dr)
    goLeft = true;
  else if (!rightWall)
    goLeft = false;
  else {
    mBlocked = true;
    return false;
  }
  V_t l{std::cos(s.left), 0.0f, std::sin(s.left)};
  V_t r{std::cos(s.right), 0.0f, std::sin(s.right)};
  *first = goLeft ? l : r;
  *second = goLeft ? r : l;
  return true;
}

void Avoider::Run(AiSpatialReader** near, int count) {
  if (count > AIAVOID_MAX_READERS) count = AIAVOID_MAX_READERS;
  V_t dir = mVars->mvDesiredDir;
  float h = Heading(dir);
  V_t first{}, second{};
  bool decided = false;
  for (;;) {
    bool again = ListInTheWay(near, count, dir);
    if (mnObstacles == 0) break;
    for (int i = 0; i < mnObstacles; i++) Append(MakeSector(mObstacles[i]));
    if (mBlocked) break;
    int k = 0;
    while (k < mnSectors && !(Span(mSectors[k].left, h) < Span(mSectors[k].left, mSectors[k].right))) k++;
    decided = false;
    if (k == mnSectors) break;  // the way is free
    decided = Decide(k, h, &first, &second);
    if (!decided) break;
    dir = first;
    if (!again) break;
  }
  if (mBlocked) mVars->mnMoveFlags |= AiNpcVariables::MOVE_HEMMEDIN;
  if (decided && !mBlocked) {
    HostLogFirstObstacle();
    mVars->mvAvoidDir[0] = first;
    mVars->mvAvoidDir[1] = second;
    mVars->mnMoveFlags |= AiNpcVariables::MOVE_AVOIDVALID;
  }
  for (int i = 0; i < mnObstacles; i++) mObstacles[i]->mnFlags &= (u8)~AiSpatialReader::FLAG_AVOIDMARK;
}

}  // namespace

void AiAvoid_Steer(AiSpatialReader* self, AiNpcVariables* vars, float lookahead, AiSpatialReader** near, int count) {
  vars->mnMoveFlags &= (u16)~AiNpcVariables::MOVE_AVOIDVALID;
  if (vars->mnMoveFlags & AiNpcVariables::MOVE_IGNOREAVOID) return;
  const V_t* vel = self->GetVelocity();
  bool moving = vel && V_Dot(vel, vel) > 0.01f * 0.01f;
  if (!moving && !(vars->mnMoveFlags & AiNpcVariables::MOVE_HEMMEDIN)) return;
  vars->mnMoveFlags &= (u16)~AiNpcVariables::MOVE_HEMMEDIN;
  if (!self->GetPosition()) return;
  Avoider(self, vars, lookahead).Run(near, count);
}
