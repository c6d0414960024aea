// TrailComponent, its factory and its script class (see trailcomponent.h).

#include "components/trailcomponent.h"

#include <algorithm>

#include "components/datacaps.h"
#include "core/brixfrustum.h"
#include "core/brixheap.h"
#include "core/brixvect.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

// Records where a container has been and draws a smoothed, narrowing ribbon through those places.
// Init derives the per-step constants and allocates the ring, so it must run before sampling.
// Update writes the live node and moves the head on when the sample timer runs out, and Render
// either draws at once or queues DrawCB, both ending in Draw. Messages change the state, which
// gates sampling and queueing, while scripts change the colour, alpha and widths that Draw reads.
const ComponentStructDescEntry TrailComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // on at start
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},     // on message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},     // off message
    {0x9A666965, CSD_INT, 12, 0, nullptr, 0},    // reset message
    {0xF6A5B4B4, CSD_FLOAT, 16, 0, nullptr, 0},  // newest half-width
    {0x438170DA, CSD_FLOAT, 20, 0, nullptr, 0},  // oldest half-width
    {0xC2267172, CSD_INT, 24, 0, nullptr, 0},    // sample interval, 1/30 s
    {0x1479F8C7, CSD_INT, 28, 0, nullptr, 0},    // number of nodes
    {0x665648E9, CSD_INT, 32, 0, nullptr, 0},    // "color"
    {0x82660D72, CSD_INT, 36, 0, nullptr, 0},    // "texture"
    {0xA3BF687A, CSD_FLOAT, 40, 0, nullptr, 0},  // fade start
    {0x95ABA708, CSD_INT, 44, 0, nullptr, 0},    // sub-steps per segment
    {0x6E40C442, CSD_FLOAT, 48, 0, nullptr, 0},  // alpha mode
    {0xBC6925B9, CSD_FLOAT, 52, 0, nullptr, 0},  // fade-out time
};

namespace {

ComponentFactoryOf<TrailComponent> gTrailFactory;

// One class object for all trails: GetZephyrClass hands it over to be built and DestroyZephyrClass
// to be released.
VM::VMObject* gTrailClass = nullptr;

// Radius of the sphere around the container's position that Render tests against the view; it does
// not depend on the ribbon's length.
constexpr f32 kCullRadius = 10.0f;

TrailComponent* This() { return ScriptClass_This<TrailComponent>(TrailComponent::ZEPHYR_TYPE); }

// A colour byte from a 0..1 channel; out-of-range channels saturate
// rather than convert unchecked.
u32 Channel(float v) { return (u32)ScriptArgs_Trunc(255.0f * v); }

void DSetColor(int nArgs, int result) {
  // Nil is set as the result first, so the early return below also leaves the script a result.
  VM::ReturnNil(result);
  ScriptArgs a(nArgs, "TrailComponent::DSetColor");
  const float r = a.CheckNumber(1), g = a.CheckNumber(2), b = a.CheckNumber(3), alpha = a.CheckNumber(4);
  TrailComponent* t = This();
  if (!t || !a.Ok()) return;
  // Red goes into the lowest byte: channels 1, 0, 1 pack to 0xFF00FF.
  t->SetCurrentColor(Channel(r) + (Channel(g) << 8) + (Channel(b) << 16));
  t->SetCurrentAlpha(alpha);
}

void DSetWidth(int nArgs, int result) {
  VM::ReturnNil(result);
  ScriptArgs a(nArgs, "TrailComponent::DSetWidth");
  const float start = a.CheckNumber(1), end = a.CheckNumber(2);
  if (TrailComponent* t = This(); t && a.Ok()) t->SetCurrentWidth(start, end);
}

// One edge point of a node at half-width w, and the curve through four.
struct Edges {
  V_t left, right;
};

// Steps w along the node's axis to both sides, so a unit axis gives a ribbon 2w wide: x position 5
// with axis (1, 0, 0) and w 0.5 has its edges at 4.5 and 5.5.
Edges EdgesOf(const TrailComponent::Node& n, f32 w) {
  Edges e;
  V_SubVK(&e.left, &n.position, &n.axis, w);
  V_AddVK(&e.right, &n.position, &n.axis, w);
  return e;
}

// The curve passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape its direction, so
// adjoining segments meet without a kink. Values 0, 0, 1, 1 give 0.5 at t = 0.5.
V_t CatmullRom(const V_t& p0, const V_t& p1, const V_t& p2, const V_t& p3, f32 t) {
  const f32 t2 = t * t, t3 = t2 * t;
  auto axis = [&](f32 a, f32 b, f32 c, f32 d) {
    return 0.5f *
           (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 + (3.0f * b - a - 3.0f * c + d) * t3);
  };
  return V_t{axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y), axis(p0.z, p1.z, p2.z, p3.z)};
}

}  // namespace

void TrailComponentFactoryForceLink() {}

TrailComponent::~TrailComponent() { Mem_Free(mpNodes); }

bool TrailComponent::IsZephyrType(int type) { return type == ZEPHYR_TYPE || Component::IsZephyrType(type); }

namespace {

const ScriptClassRow kTrailClassRows[] = {{"setcolor", nullptr, 5, DSetColor}, {"setwidth", nullptr, 3, DSetWidth}};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kTrailClassRowsListed("trail", {kTrailClassRows});

}  // namespace

VM::VMObject* TrailComponent::GetZephyrClass() { return ScriptClass_Build(&gTrailClass, "trail", kTrailClassRows); }

void TrailComponent::DestroyZephyrClass() { ScriptClass_Release(&gTrailClass); }

void TrailComponent::Init() {
  // Counts and ring indices are bytes, hence the upper limit; the lower one keeps mNumNodes - 2 at
  // 1 or more, so the divisions by steps below hold.
  mNumNodes = (u8)std::clamp(mSettings.numNodes, 3, 255);
  mSubSteps = std::max(mSettings.subSteps, 1);
  if (mSubSteps > TRAIL_MAX_SUB_STEPS) {
    OSReport("TrailComponent::Init - Error, %08x: %d sub-steps is beyond its cap %d, clamped\n", (u32)GetName(),
             mSubSteps, TRAIL_MAX_SUB_STEPS);
    mSubSteps = TRAIL_MAX_SUB_STEPS;
  }
  mSampleInterval = (f32)mSettings.sampleInterval / 30.0f;
  // A full ring draws N - 1 nodes, which makes N - 2 segments. With 10 nodes and 4 sub-steps that
  // is 32 steps: half-widths 0.5 to 0.1 shrink by 0.0125 a step, and each step covers 1/32 of the
  // length.
  const f32 steps = (f32)((mNumNodes - 2) * mSubSteps);
  mWidthStep = (mSettings.newestHalfWidth - mSettings.oldestHalfWidth) / steps;
  mLengthStep = 1.0f / steps;
  mSubStep = 1.0f / (f32)mSubSteps;
  mNewestWidth = mSettings.newestHalfWidth;
  mOldestWidth = mSettings.oldestHalfWidth;
  mColour = mSettings.colour;
  mStartAlpha = mAlpha = 1.0f;
  mAlphaFactor = 1.0f;
  // Filled here so that a fading-out state loaded before any off message still has the full time
  // to run.
  mFadeTimer = mSettings.fadeOutTime;
  if (!mpNodes) mpNodes = static_cast<Node*>(_Mem_AllocAlign(sizeof(Node) * mNumNodes, 4));
}

void TrailComponent::ReportState() {
  // The names stand in the order of the State values, which index them.
  static const char* const kStates[3] = {"off", "emitting", "fading out"};
  OSReport("TrailComponent: %08x %s\n", (u32)(mpOwner ? mpOwner->GetName() : 0), kStates[mState]);
}

// The state is left alone, so an emitting trail starts a new ribbon; with the timer at 0, the next
// Update completes a node straight away.
void TrailComponent::Reset() {
  mAlpha = mStartAlpha;
  mCount = 0;
  mHead = 0;
  mSampleTimer = 0.0f;
}

// The matrix is not read; the next Update samples the container's own. Clearing the ring keeps the
// strip from joining places before and after the jump.
void TrailComponent::Beam(const Mtx_t*) {
  Reset();
  OSReport("TrailComponent: %08x beamed, its trail cleared\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
}

void TrailComponent::Message(int msg) {
  if (msg == 0) return;
  const s8 was = mState;
  if (msg == mSettings.onMessage) mState = EMITTING;
  if (msg == mSettings.offMessage) {
    // The threshold also protects Update, which divides by this time. A repeated off message
    // starts the fade over.
    if (mSettings.fadeOutTime > 0.001f) {
      mState = FADING_OUT;
      mFadeTimer = mSettings.fadeOutTime;
    } else {
      mState = OFF;
    }
  }
  if (mState != was) HostActed();
  if (mState != was) ReportState();
  if (msg == mSettings.resetMessage) {
    HostActed();
    Reset();
  }
  if (msg == MSG_ATTACK_BEGIN) mAlphaFactor = 0.95f;
  if (msg == MSG_ATTACK_END) mAlphaFactor = 1.0f;
}

void TrailComponent::Update(float dt) {
  Component::Update(dt);
  if (mState == OFF || !mpNodes || !mpOwner) return;
  const Mtx_t* world = mpOwner->GetCompMtx();
  mSampleTimer -= dt;
  // Row 3 of the matrix is the position and row 0 the x axis. The head slot is overwritten on each
  // update until the timer lets the head move on.
  mpNodes[mHead] =
      Node{{world->m[3][0], world->m[3][1], world->m[3][2]}, {world->m[0][0], world->m[0][1], world->m[0][2]}};
  if (mSampleTimer <= 0.0f) {
    // Set afresh, not added to, so a long frame yields one node and its excess time is dropped.
    // With a ring of 3, the count goes 1, 2, 3, 3 while the head goes 1, 2, 0, 1.
    mSampleTimer = mSampleInterval;
    if (mCount < mNumNodes) mCount++;
    mHead = (u8)(mHead + 1 == mNumNodes ? 0 : mHead + 1);
  }
  if (mState == FADING_OUT) {
    mFadeTimer -= dt;
    if (mFadeTimer <= 0.0f) {
      mState = OFF;
      Reset();
      ReportState();
    } else {
      // Falls linearly from the start alpha: with 0.5 s left of 2 s and a start alpha of 0.8 it is
      // 0.2. Sampling goes on meanwhile, so a fading ribbon still follows the container.
      mAlpha = mFadeTimer / mSettings.fadeOutTime * mStartAlpha;
    }
  }
}

int TrailComponent::NumDrawnNodes() const {
  if (!mpNodes) return 0;
  // Once the ring is full the head is the live node, rewritten every frame.
  return mCount < mNumNodes ? mCount : mNumNodes - 1;
}

int TrailComponent::Render(int pass) {
  if (mCount < 2 || !mpOwner) return 0;
  if (pass == 0) {
    HostActed();  // drawn now
    Draw();
    return 1;
  }
  if (mState == OFF) return 0;
  Sphere s{*mpOwner->GetCompPos(), kCullRadius};
  int cull = Frustum_x_Sphere(&Meadow_ScreenFrustum, &s);
  if (cull) {
    HostActed();  // queued to be drawn
    // The queue keeps a bare pointer to this component, which must still exist when DrawCB runs.
    RenderObj_AddCB(10, 0, DrawCB, this, mpOwner->GetCompPos());
  }
  return cull;
}

float TrailComponent::AlphaAt(float along) const {
  const f32 start = mSettings.fadeStart;
  f32 a = mAlpha;
  // A fade start of 1 or more never fades (and never divides by 0).
  if (along >= start && start < 1.0f) {
    // The loss grows with the square of the distance past the start: for a start of 0.5 and mAlpha
    // 1, a share of 0.75 gives 0.75 and the far end 0. A lower mAlpha reaches 0 sooner and is held
    // there.
    const f32 f = (along - start) / (1.0f - start);
    a -= f * f;
  }
  return std::max(a, 0.0f) * mAlphaFactor;
}

void TrailComponent::DrawCB(void* user) { static_cast<TrailComponent*>(user)->Draw(); }

void TrailComponent::Draw() {
  const int n = NumDrawnNodes();
  if (n < 1) return;
  const Settings& s = mSettings;
  glDisable(GL_LIGHTING);
  // Remembered so that fog is switched back on at the end only if it was on before.
  const int fog = glIsEnabled(GL_FOG);
  if (fog) glDisable(GL_FOG);
  glAlphaTestPushEXT();
  const bool additive = s.alphaMode >= 0.98f;
  if (additive) {
    glDisable(GL_ALPHA_TEST);
    glBlendFunc(1, 1);
  } else if (s.alphaMode > 0.001f) {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(4, s.alphaMode);
    glBlendFunc(4, 5);
  } else {
    glDisable(GL_ALPHA_TEST);
    glBlendFunc(4, 5);
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(8, (u32)s.texture);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  const f32 r = (f32)(mColour & 0xFF) / 255.0f, g = (f32)((mColour >> 8) & 0xFF) / 255.0f,
            b = (f32)((mColour >> 16) & 0xFF) / 255.0f;

  // Node j of the walk, newest first.
  auto node = [&](int j) -> const Node& {
    // The remainder of a negative number is negative in C++, hence the correction. In a full ring
    // of 5 with the head at 1, j = 0 to 3 visits slots 0, 4, 3, 2 and never the live slot 1.
    int i = ((int)mHead - 1 - j) % (int)mCount;
    if (i < 0) i += mCount;
    return mpNodes[i];
  };
  f32 w = mNewestWidth;
  // The newest node has no newer neighbour, so its edges serve as both p0 and p1.
  Edges p0 = EdgesOf(node(0), w), p1 = p0, p2 = EdgesOf(node(n > 1 ? 1 : 0), w), p3;
  f32 along = 0.0f;
  f32 u = 1.0f;
  bool done = false;
  glBegin(GL_TRIANGLE_STRIP);
  for (int seg = 0; seg + 1 < n && !done; seg++) {
    // Narrowing enters here: vertices get their width from the control points, each built with the
    // w of its moment. At the oldest node the last one is repeated as p3.
    p3 = EdgesOf(node(std::min(seg + 2, n - 1)), w);
    for (int k = 0; k < mSubSteps; k++) {
      // t stops one sub-step short of 1, because the next segment draws that point as its own t =
      // 0.
      const f32 t = (f32)k * mSubStep;
      w -= mWidthStep;
      // Ends the strip before its edges could cross over. This happens early when a script sets a
      // small width: 0.25 with a step of 0.0125 lasts about 20 steps.
      if (w < 0.0f) {
        done = true;
        break;
      }
      along += mLengthStep;
      const f32 a = AlphaAt(along);
      const V_t left = CatmullRom(p0.left, p1.left, p2.left, p3.left, t);
      const V_t right = CatmullRom(p0.right, p1.right, p2.right, p3.right, t);
      // Additive blending adds the colour unweighted, so the fade has to be multiplied into the
      // colour itself.
      if (additive) {
        glColor4f(r * a, g * a, b * a, 1.0f);
      } else {
        glColor4f(r, g, b, a);
      }
      glTexCoord2f(u, 0.0f);
      glVertex3f(left.x, left.y, left.z);
      glTexCoord2f(u, 1.0f);
      glVertex3f(right.x, right.y, right.z);
      // Flips between 1 and 0, so the texture runs forwards and backwards in turn along the
      // sub-steps.
      u = 1.0f - u;
    }
    p0 = p1;
    p1 = p2;
    p2 = p3;
  }
  glEnd();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glBlendFunc(4, 5);
  if (fog) glEnable(GL_FOG);
  glAlphaTestPopEXT();
  glEnable(GL_CULL_FACE);
  glDepthMask(1);
}

// Only the state is kept; ring, colour and alpha are not part of the image.
void* TrailComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (u32)(s32)mState); }

void* TrailComponent::PersistenceLoad(void* p) {
  u32 w;
  p = Persist_GetU32(p, &w);
  mState = (s8)w;
  return p;
}
