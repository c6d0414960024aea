// The web shot: a tip flies from the model's web marker to a triggered
// grapple target while the person hangs still, then mode 22 pulls the person
// along the web and lets go with "endspeed" into the air mode. The rope is
// drawn as ribbons along a Catmull-Rom segment whose sag goes from
// "startslack" to "endslack" over the pull.

#include <cmath>
#include <new>

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "character/personsimdesc.h"
#include "components/componentcontainer.h"
#include "components/havokphysics.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gameplay/grappletargetcomponent.h"
#include "gfx/character.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/mtx.h"

namespace {

// Carries a shot from the choice of target to the release, in a fixed order. DoWebShot picks the
// target and lays a rope of no length, UpdateFireWebShot moves the tip until it arrives and enters
// PM_WEBSHOT, and UpdateWebShot pulls until it sets mbWebStop, which StateWebShot answers by
// asking for PM_AIR. The rope's ends and control points are shared through the person: code that
// moves an end must call SetRope again, or WebRenderCB draws an outdated curve.
constexpr int kWebMarker = 65;
constexpr int MOVE_GRAPPLE = 118;
constexpr unsigned kGrappleLayer = 14;  // "layer_grapple"
constexpr u32 kRenderBin = 9;
constexpr u32 kTriangleStrip = 0x98;
constexpr float kTiny = 0.00001f;

// The web marker's position through m; the matrix's own translation for a
// model without the marker.
void WebMarkerPos(PersonSim* p, const Mtx_t* m, V_t* out) {
  const Mtx_t* marker = p->GetMarkerMtx(kWebMarker);
  if (!marker) {
    V_Set(out, m->m[3][0], m->m[3][1], m->m[3][2]);
    return;
  }
  Mtx_t at;
  PSMTX44Concat(marker->m, m->m, at.m);
  V_Set(out, at.m[3][0], at.m[3][1], at.m[3][2]);
}

// Raising the two outer control points tilts the curve downward at its start, which makes it sag.
// Between level ends, a slack of 4 puts the middle 4 / 8 = 0.5 below them.
void SetRope(PersonSim* p, float slack) {
  V_Add(&p->mvWebCtrl0, &p->mvWebStart, 0, slack, 0);
  V_Add(&p->mvWebCtrl1, &p->mvWebEnd, 0, slack, 0);
}

void NormIfLong(V_t* v) {
  if (V_LengthSq(v) > kTiny) V_Norm(v);
}

}  // namespace

int PersonSim::DoWebShot() {
  const PersonSimDesc* d = mpDesc;
  GrappleTargetComponent* best = nullptr;
  // Squared like the distances it is compared with, and lowered to each accepted target so that
  // the nearest wins. A maximum of 20 starts it at 400; a target 15 away lowers it to 225, and one
  // 18 away (324) is then skipped.
  float limit = d->webMaxLength * d->webMaxLength;
  const V_t f{mVisualMtx.m[2][0], mVisualMtx.m[2][1], mVisualMtx.m[2][2]};
  const GrappleTargetComponent* last = mpGrappleTarget.Get();
  for (GrappleTargetComponent* t = GrappleTargetComponent::mpTriggeredHead; t; t = t->GetNextTriggered()) {
    if (t == last) continue;
    const V_t* at = t->GetWorldPos();
    V_t to;
    V_SubV(&to, at, &mvPos);
    const float dist2 = V_LengthSq(&to);
    if (dist2 > limit) continue;
    V_t n = to;
    V_Norm(&n);
    // The limits are cosines, so a larger value means a narrower cone: 0.5 admits angles under 60
    // degrees. This test takes the full direction, the next one only its horizontal part.
    if (V_Dot(&f, &n) <= d->webVertAngleHalfCos) continue;
    V_t flat{to.x, 0, to.z};
    V_Norm(&flat);
    if (V_Dot(&f, &flat) <= d->webHorzAngleHalfCos) continue;
    if (HavokPhysics::DoRayCast(at, &mvPos, kGrappleLayer, nullptr, nullptr, nullptr)) continue;
    best = t;
    limit = dist2;
  }
  if (!best) return 0;
  mvWebTarget = *best->GetWorldPos();
  WebMarkerPos(this, &mVisualMtx, &mvWebTip);
  // The rope starts at the hand: a tip that arrives at once (a target within
  // one frame's travel) then pulls toward this shot's start, never toward
  // the end of an earlier rope.
  mvWebStart = mvWebEnd = mvWebTip;
  SetRope(this, d->webStartSlack);
  SetGrappleTarget(best);
  mbWebFlying = 1;
  V_t to;
  V_SubV(&to, &mvWebTarget, &mvPos);
  const float len = V_Length(&to);
  // The tip and then the person cover this length: 30 units at webSpeed 60 and grappleSpeed 15
  // give 0.5 + 2 = 2.5. A speed of zero leaves its part out and avoids the division.
  float time = 0;
  if (d->grappleSpeed > 0) time += len / d->grappleSpeed;
  if (d->webSpeed > 0) time += len / d->webSpeed;
  PlayAnim(MOVE_GRAPPLE, time, nullptr, nullptr);
  return 1;
}

int PersonSim::UpdateFireWebShot() {
  const float dt = mfFrameTime;
  const float step = mpDesc->webSpeed * dt;
  V_t d;
  V_SubV(&d, &mvWebTarget, &mvWebTip);
  // Checked before the move so that the tip can't overshoot. On arrival mvWebEnd still holds the
  // tip of the previous call, so the pull aims at a point less than one step short of the target.
  if (V_LengthSq(&d) < step * step) {
    mvWebTip = mvWebTarget;
    mbWebFlying = 0;
    ExitState();
    EnterState(PM_WEBSHOT);
    return 0;
  }
  V_Norm(&d);
  V_AddVK(&mvWebTip, &mvWebTip, &d, step);
  WebMarkerPos(this, &mMtx, &mvWebStart);
  mvWebEnd = mvWebTip;
  SetRope(this, mpDesc->webStartSlack);
  mvMoveDir = V_t{0, 0, 0};
  if (mpLocoMotion) mpLocoMotion->SetVelocity(&mvMoveDir);
  return 1;
}

void PersonSim::EnterWebShot() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mbWebStop = 0;
  mbWebFlying = 0;
  V_t e;
  V_SubV(&e, &mvWebEnd, &mvPos);
  mfWebStartDist2 = V_LengthSq(&e);
  mbWebFirstPull = 1;
  if (GrappleTargetComponent* t = mpGrappleTarget.Get()) t->SetGrappleOn(1);
}

void PersonSim::UpdateWebShot() {
  if (mbWebStop) return;
  const PersonSimDesc* d = mpDesc;
  const float dt = mfFrameTime;
  V_t h, m, e;
  WebMarkerPos(this, &mMtx, &h);
  V_SubV(&m, &mvWebStart, &h);
  V_SubV(&e, &mvWebEnd, &h);
  const float dist2 = V_LengthSq(&e);
  const float step = d->grappleSpeed * dt;
  // The pull ends when the hand has moved less than about 0.03 since the last call, as when the
  // person is blocked, or when the rope end is within about 0.3 or one frame's travel. The first
  // pull skips this test because mvWebStart was taken at the hand just before, which would look
  // like being stuck.
  if (!mbWebFirstPull && (V_LengthSq(&m) < 0.001f || dist2 < 0.1f || dist2 < step * step)) {
    mbWebStop = 1;
    return;
  }
  mbWebFirstPull = 0;
  V_t v;
  V_SetLength(&v, &e, d->grappleSpeed);
  if (mpLocoMotion) mpLocoMotion->SetVelocity(&v);
  mvWebStart = h;
  // A pull that began at the rope end has nowhere to sag to: full end slack.
  const float done = mfWebStartDist2 > 0 ? 1.0f - dist2 / mfWebStartDist2 : 1.0f;
  // Progress comes from squared distances, so it runs ahead of the way covered: from 20 down to 10
  // units, done is 1 - 100 / 400 = 0.75.
  SetRope(this, d->webStartSlack + done * (d->webEndSlack - d->webStartSlack));
}

void PersonSim::StateWebShot() {
  if (mbWebStop != 1) return;
  if (mpLocoMotion) {
    V_t v = *mpLocoMotion->GetVelocity();
    V_SetLength(&v, &v, mpDesc->webEndSpeed);
    mpLocoMotion->SetVelocity(&v);
  }
  mnPendingMode = PM_AIR;
}

// The target stays stored after the release, and DoWebShot skips the stored one, so the next shot
// doesn't pick it again.
void PersonSim::ExitWebShot() {
  if (GrappleTargetComponent* t = mpGrappleTarget.Get()) t->SetGrappleOn(0);
}

void PersonSim::SetGrappleTarget(GrappleTargetComponent* target) { mpGrappleTarget.Set(target); }

// ---- The rope --------------------------------------------------------------------------------------

void PersonSim::RenderWebShot() { RenderObj_AddCB(kRenderBin, 0, WebRenderCB, this, nullptr); }

// Needs n of at least 1 and room for n + 1 points. The curve runs from p1 to p2; p0 and p3 only
// shape it.
void PersonSim_WebCurve(const V_t* p0, const V_t* p1, const V_t* p2, const V_t* p3, int n, V_t* out) {
  const float step = 1.0f / (float)n;
  for (int i = 0; i <= n; i++) {
    const float t = step * (float)i, t2 = t * t, t3 = t2 * t;
    for (int c = 0; c < 3; c++) {
      const float a0 = (&p0->x)[c], a1 = (&p1->x)[c], a2 = (&p2->x)[c], a3 = (&p3->x)[c];
      (&out[i].x)[c] =
          0.5f * (2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t2 + (3 * a1 - a0 - 3 * a2 + a3) * t3);
    }
  }
  // Exact ends, whatever the rounding of t.
  out[0] = *p1;
  out[n] = *p2;
}

void PersonSim_WebRibbonWidth(const V_t* pts, int n, int i, int face, int faces, V_t* w) {
  V_t a;
  if (i < n) {
    V_SubV(&a, &pts[i + 1], &pts[i]);
  } else {
    V_SubV(&a, &pts[i], &pts[i - 1]);
  }
  NormIfLong(&a);
  V_t s, w0;
  V_CrossYAxis(&s, &a);
  NormIfLong(&s);
  V_Cross(&w0, &s, &a);
  NormIfLong(&w0);
  Mtx_t frame;
  PSMTX44Identity(frame.m);
  const V_t rows[3] = {s, w0, a};
  for (int r = 0; r < 3; r++) {
    frame.m[r][0] = rows[r].x;
    frame.m[r][1] = rows[r].y;
    frame.m[r][2] = rows[r].z;
  }
  // A ribbon extends to both sides of the curve, so half a turn is enough for all faces: 3 faces
  // stand at 0, 60 and 120 degrees, and 180 would repeat the first.
  A_t axis{a.x, a.y, a.z, (float)face * 3.1415927f / (float)faces};
  Mtx_t turn, out;
  Mtx_A(&turn, &axis);
  PSMTX44Concat(frame.m, turn.m, out.m);
  V_Set(w, out.m[1][0], out.m[1][1], out.m[1][2]);
}

void PersonSim::WebRenderCB(void* person) {
  PersonSim* p = static_cast<PersonSim*>(person);
  const PersonSimDesc* d = p->mpDesc;
  // The readers keep the counts in range; a record made otherwise still
  // draws at least one segment and at most the caps.
  const int n = d->webNumSubdivisions < 1                             ? 1
                : d->webNumSubdivisions > PERSON_WEB_MAX_SUBDIVISIONS ? PERSON_WEB_MAX_SUBDIVISIONS
                                                                      : d->webNumSubdivisions;
  const int faces = d->webNumFaces < PERSON_WEB_MAX_FACES ? d->webNumFaces : PERSON_WEB_MAX_FACES;
  // Allocated before any GL state is touched, so a failure can return without restoring anything.
  V_t* pts = new (std::nothrow) V_t[n + 1];
  if (!pts) return;

  // Read first, so that a state is changed only where it differs and is put back the same way at
  // the end.
  const int lighting = glIsEnabled(GL_LIGHTING), fog = glIsEnabled(GL_FOG);
  const int alphaTest = glIsEnabled(GL_ALPHA_TEST), tex2d = glIsEnabled(GL_TEXTURE_2D);
  const int cull = glIsEnabled(GL_CULL_FACE), blend = glIsEnabled(GL_BLEND);
  if (lighting) glDisable(GL_LIGHTING);
  if (fog) glDisable(GL_FOG);
  glAlphaTestPushEXT();
  if (!alphaTest) glEnable(GL_ALPHA_TEST);
  if (d->webTexture) {
    if (!tex2d) glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, d->webTexture);
  }
  if (cull) glDisable(GL_CULL_FACE);
  if (!blend) glEnable(GL_BLEND);
  glBlendFunc(1, 1);

  PersonSim_WebCurve(&p->mvWebCtrl0, &p->mvWebStart, &p->mvWebEnd, &p->mvWebCtrl1, n, pts);
  glColor4f(1, 1, 1, 1);
  for (int k = 0; k < faces; k++) {
    glBegin(kTriangleStrip);
    float u = 0;
    for (int i = 0; i <= n; i++) {
      V_t w;
      PersonSim_WebRibbonWidth(pts, n, i, k, faces, &w);
      glTexCoord2f(u, 0);
      glVertex3f(pts[i].x - w.x * d->webRadius, pts[i].y - w.y * d->webRadius, pts[i].z - w.z * d->webRadius);
      glTexCoord2f(u, 1);
      glVertex3f(pts[i].x + w.x * d->webRadius, pts[i].y + w.y * d->webRadius, pts[i].z + w.z * d->webRadius);
      // The coordinate swings between 0 and 1, so each segment spans the whole texture width, with
      // every second one mirrored.
      u = 1 - u;
    }
    glEnd();
  }

  glBlendFunc(4, 5);
  if (!blend) glDisable(GL_BLEND);
  if (d->webTexture && !tex2d) glDisable(GL_TEXTURE_2D);
  if (!alphaTest) glDisable(GL_ALPHA_TEST);
  delete[] pts;
  if (lighting) glEnable(GL_LIGHTING);
  if (fog) glEnable(GL_FOG);
  glAlphaTestPopEXT();
  if (cull) glEnable(GL_CULL_FACE);
}
