// Halos: the "halodesc" desc, groups by desc in a fixed hash table, culling,
// the trail history and the glow, reflection and trail passes.
// Main thread only.
#include "gfx/halomgr.h"

#include <cmath>
#include <cstring>
#include <new>

#include "components/descmgr.h"
#include "core/brixfrustum.h"
#include "core/brixisect.h"
#include "core/brixmtx.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/hashfixed.h"
#include "core/hostnames.h"
#include "core/xmlparse.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "host/os.h"

// Draws light halos as additive glows, ground reflections and camera-motion trails.
// HaloMgr::Create lists the desc records loaded by then, and AddHalo files each placed halo under
// its desc's group, made on the first halo that names it. Update must run before Render, because
// it samples the camera for the trails and sets the cull flags that the passes test. Render only
// queues callbacks, which walk the group table and draw each group with its desc's textures and
// colour. All passes share the manager's fan, trail widths and camera history, and read the global
// camera matrix as they draw.
HaloMgr* HaloMgr::spHaloMgr = nullptr;

namespace {

enum { kRowOpen = 0, kRowSettings = 1, kRowClose = 2 };
const XMLKeyword kHaloRows[] = {
    {kRowOpen, "halodesc"}, {kRowSettings, "settings"}, {kRowClose, "/halodesc"}, {XML_KEYWORD_END, nullptr}};

// Groups stay in the table until Destroy, even when emptied, so this bounds the distinct descs
// used over the manager's life. Halos of a further desc are refused with a report.
constexpr int kMaxGroups = 64;

// Host: remembered as written and handed over from the settings row's
// attribute (see core/hostnames.h).
u32 TextureName(XML* xml, const char* tag, const char* place) {
  char text[XML_VALUE_SIZE];
  // A missing or empty attribute gives 0, which the reflection and trail passes take as "no such
  // pass for this desc".
  if (!XML_Tag1z(xml, tag, text, sizeof text, false) || !text[0]) return 0;
  const u32 hash = Keystone::Crc32(text).Value();
  HostNames_Remember(hash, text);
  HostNames_Handed(hash, HOSTNAMES_FIELD, "halodesc", place);
  return hash;
}

V_t Add(V_t a, V_t b) { return V_t{a.x + b.x, a.y + b.y, a.z + b.z}; }
V_t Sub(V_t a, V_t b) { return V_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
V_t Scale(V_t a, f32 s) { return V_t{a.x * s, a.y * s, a.z * s}; }
f32 Dot(V_t a, V_t b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
f32 Length(V_t a) { return std::sqrt(Dot(a, a)); }
f32 Clamp(f32 v, f32 lo, f32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The record is read in place as big-endian floats: position at byte 0, fade at 12, direction at
// 16, desc id at 28.
V_t ReadV(const RomHalo* h, int off) {
  return V_t{ReadBEF32(h->data + off), ReadBEF32(h->data + off + 4), ReadBEF32(h->data + off + 8)};
}
f32 Fade(const RomHalo* h) { return ReadBEF32(h->data + 12); }
u32 DescId(const RomHalo* h) { return ReadBE32(h->data + 28); }

// P and D of an instance in world space.
void Place(const HaloInstance* in, V_t* p, V_t* d) {
  V_t pos = ReadV(in->halo, 0), dir = ReadV(in->halo, 16);
  // A null matrix means the record is already in world space. The matrix is read anew at each
  // call, so a halo follows whatever moves it.
  if (in->mtx) {
    Mtx_MulV(in->mtx, &pos, p);
    Mtx_MulV3(in->mtx, &dir, d);
  } else {
    *p = pos;
    *d = dir;
  }
}

// Per-instance terms shared by the passes.
struct View {
  V_t p, d;
  // dist is the distance before any pull towards the camera; f is that distance clamped and
  // divided by fadeMax; facing2 is the squared facing term.
  f32 dist, f, facing2;
};

View Look(const HaloDesc* desc, const HaloInstance* in, bool pull) {
  View v;
  Place(in, &v.p, &v.d);
  V_t toCam = Sub(Mtx_Row(&Meadow_CamToWorldMtx, 3), v.p);
  v.dist = Length(toCam);
  // toCam has length dist, so this moves the point exactly zOffset towards the camera. The test
  // avoids dividing by zero when the camera sits on the halo.
  if (pull && v.dist > 0.0f) v.p = Add(v.p, Scale(toCam, desc->zOffset / v.dist));
  // With fadeMin 10 and fadeMax 50, distance 25 gives 0.5, distance 5 gives 10 / 50 = 0.2, and
  // anything past 50 gives 1. A fadeMax of 0 would divide by zero, so it counts as fully far.
  v.f = desc->fadeMax > 0.0f ? Clamp(v.dist, desc->fadeMin, desc->fadeMax) / desc->fadeMax : 1.0f;
  // viewAngle widens the range of views from which the halo shows: a dot product of 0.6 with
  // viewAngle 0.2 gives 0.8, squared to 0.64. A sum of 0 or less makes the halo black.
  f32 facing = Clamp(Dot(v.d, Mtx_Row(&Meadow_CamToWorldMtx, 2)) + desc->viewAngle, 0.0f, 1.0f);
  v.facing2 = facing * facing;
  return v;
}

// States shared by the three passes; fog is put back as it was.
struct PassStates {
  bool fog;
  // desc: the halo record's name, which a texture that finds nothing is said to come from.
  PassStates(u32 texture, u32 desc) : fog(glIsEnabled(GL_FOG)) {
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    // Halos still test against depth but do not write it, so overlapping ones do not cut each
    // other out.
    glDepthMask(0);
    glEnable(GL_BLEND);
    // Source and target are simply added, so the order of halos does not matter and black adds
    // nothing.
    glBlendFunc(GX_BL_ONE, GX_BL_ONE);
    glDisable(GL_CULL_FACE);
    glHostBindDataTexture(texture, "halodesc", desc);
  }
  ~PassStates() {
    // Apart from fog, these are fixed values and not the caller's earlier state. Code that needs
    // other settings after a pass must set them again.
    glEnable(GL_CULL_FACE);
    glDepthMask(1);
    glDisable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDisable(GL_TEXTURE_2D);
    if (fog) glEnable(GL_FOG);
  }
};

}  // namespace

// ---- Desc --------------------------------------------------------------------

int HaloDesc_ParseXML(XML* xml, void* record) {
  HaloDesc* d = static_cast<HaloDesc*>(record);
  // Whatever the settings row leaves out stays zero, and zero texture hashes switch off the
  // optional passes.
  memset(d, 0, sizeof *d);
  char name[XML_VALUE_SIZE];
  XML_Tag1z(xml, "name", name, sizeof name, false);
  d->name = Keystone::Crc32(name).Value();
  HostNames_Remember(d->name, name);
  if (xml->opens - xml->closes > 0) {
    while (!xml->end) {
      XML_GetRow(xml, kHaloRows);
      if (xml->keyword == (u32)kRowClose) break;
      if (xml->keyword == (u32)kRowSettings) {
        d->texture = TextureName(xml, "texture", "settings.texture");
        d->reflectionTexture = TextureName(xml, "reflectiontexture", "settings.reflectiontexture");
        d->trailTexture = TextureName(xml, "trailtexture", "settings.trailtexture");
        XML_Tag1f(xml, "view_angle", &d->viewAngle);
        XML_Tag1f(xml, "light_angle", &d->lightAngle);
        XML_Tag1f(xml, "fade_max", &d->fadeMax);
        XML_Tag1f(xml, "fade_min", &d->fadeMin);
        XML_Tag1f(xml, "fade_size", &d->fadeSize);
        XML_Tag1f(xml, "z_offset", &d->zOffset);
        int rgb[4] = {0, 0, 0, 0};
        XML_Tag4i(xml, "color", &rgb[0], &rgb[1], &rgb[2], &rgb[3]);
        // Channels are written as 0 to 255 and kept as 0 to 1, so 51 becomes 0.2. The fourth value
        // is read but not kept.
        for (int i = 0; i < 3; i++) d->colour[i] = (f32)rgb[i] / 255.0f;
        XML_Tag1f(xml, "radius", &d->radius);
      }
      XML_SkipSection(xml);
    }
  }
  return (int)d->name;
}

static void HaloDesc_FlipEndian(void* record) {
  u8* p = static_cast<u8*>(record);
  // The record is swapped as a run of 32-bit words, so every HaloDesc field must be four bytes
  // wide. A narrower field would end up with its bytes in the wrong place.
  for (u32 off = 0; off < sizeof(HaloDesc); off += 4) {
    u32 w = ReadBE32(p + off);
    memcpy(p + off, &w, 4);
  }
}

bool HaloDesc_Register() {
  return DescMgr::RegisterType((int)HALODESC_TYPE, "halodesc", HaloDesc_ParseXML, nullptr, sizeof(HaloDesc), nullptr, 0,
                               HaloDesc_FlipEndian);
}

// ---- Group -------------------------------------------------------------------

HaloGroup::HaloGroup(const HaloDesc* desc) : mpDesc(desc) {}

HaloGroup::~HaloGroup() {
  // The group owns its instances, but the record, matrix and height they point to belong to the
  // caller.
  for (int i = 0; i < mnHalos; i++) delete mapHalos[i];
}

// The three pointers are kept and read again every frame, so they must stay valid until
// RemoveHalo. Duplicates are not looked for: a halo added twice is drawn twice and must be removed
// twice.
bool HaloGroup::AddHalo(const RomHalo* halo, const Mtx_t* mtx, const f32* height) {
  if (mnHalos >= kMaxHalos) {
    OSReport("HaloGroup: too many halos\n");
    return false;
  }
  // Culled until the next cull pass decides.
  HaloInstance* instance = new (std::nothrow) HaloInstance{halo, mtx, height, 1, 1};
  if (!instance) {
    OSReport("HaloGroup::AddHalo - Error, no memory for the halo\n");
    return false;
  }
  mapHalos[mnHalos++] = instance;
  return true;
}

bool HaloGroup::RemoveHalo(const RomHalo* halo) {
  for (int i = 0; i < mnHalos; i++) {
    if (mapHalos[i]->halo != halo) continue;
    delete mapHalos[i];
    // The last instance fills the gap, so order is not kept. Removing index 1 of 4 moves index 3
    // into it and clears slot 3.
    mapHalos[i] = mapHalos[--mnHalos];
    mapHalos[mnHalos] = nullptr;
    return true;
  }
  return false;
}

void HaloGroup::Cull() {
  for (int i = 0; i < mnHalos; i++) {
    HaloInstance* in = mapHalos[i];
    V_t p, d;
    Place(in, &p, &d);
    Sphere glow{p, mpDesc->radius};
    in->culled = Frustum_x_Sphere(&Meadow_ScreenFrustum, &glow) == 0 ? 1 : 0;
    f32 h = 0.2f + (in->height ? *in->height : 0.0f);
    // The sphere sits just above the ground height and grows by the halo's distance from it, so it
    // spans both the halo and its reflection. With p.y 3, height 0 and radius 1, the centre is at
    // 0.2 and the radius is 1 + 2.8 = 3.8.
    Sphere refl{V_t{p.x, h, p.z}, mpDesc->radius + std::fabs(h - p.y)};
    in->reflectCulled = Frustum_x_Sphere(&Meadow_ScreenFrustum, &refl) == 0 ? 1 : 0;
  }
}

void HaloGroup::Render_Halo() { RenderW32_Halo(); }
void HaloGroup::Render_Reflect() { RenderW32_Reflect(); }
void HaloGroup::Render_Trail() { RenderW32_Trail(); }

void HaloGroup::RenderW32_Halo() {
  if (mnHalos == 0) return;
  const HaloDesc* desc = mpDesc;
  const HaloMgr* m = HaloMgr::spHaloMgr;
  PassStates states(desc->texture, desc->name);
  for (int i = 0; i < mnHalos; i++) {
    const HaloInstance* in = mapHalos[i];
    // Only an exact zero fade hides a halo; other values do not scale its brightness.
    if (Fade(in->halo) == 0.0f || in->culled) continue;
    View v = Look(desc, in, true);
    // Near halos grow by up to fadeSize and far ones shrink to radius. With f 0.5, fadeSize 2 and
    // radius 1, the size is 0.75 * 2 + 1 = 2.5.
    f32 size = (1.0f - v.f * v.f) * desc->fadeSize + desc->radius;
    // The glow dims as the camera closes within 5 units, so it does not flood the screen: at 2
    // units it has 0.4 of its brightness.
    f32 k = std::fmin(0.2f * v.dist, 1.0f) * v.facing2;
    glBegin(GL_TRIANGLE_FAN);
    for (const HaloMgr::FanVertex& fv : m->maFan) {
      V_t dirW;
      Mtx_MulV3(&Meadow_CamToWorldMtx, &fv.dir, &dirW);
      // Each rim vertex is stretched by how well its world direction agrees with the halo's, which
      // leans the glow that way. A dot product of -0.5 with lightAngle 0.8 leaves 0.3 of the size;
      // at 0 the vertex falls back to the centre.
      f32 spread = Clamp(Dot(dirW, v.d) + desc->lightAngle, 0.0f, 1.0f);
      V_t local = Scale(fv.pos, spread * size), world;
      Mtx_MulV3(&Meadow_CamToWorldMtx, &local, &world);
      V_t q = Add(v.p, world);
      glColor3f(desc->colour[0] * k, desc->colour[1] * k, desc->colour[2] * k);
      glTexCoord2f(fv.u, fv.v);
      glVertex3f(q.x, q.y, q.z);
    }
    glEnd();
  }
}

void HaloGroup::RenderW32_Reflect() {
  const HaloDesc* desc = mpDesc;
  if (mnHalos == 0 || desc->reflectionTexture == 0) return;
  PassStates states(desc->reflectionTexture, desc->name);
  V_t right = Mtx_Row(&Meadow_CamToWorldMtx, 0);
  for (int i = 0; i < mnHalos; i++) {
    const HaloInstance* in = mapHalos[i];
    if (Fade(in->halo) == 0.0f || in->reflectCulled) continue;
    // No pull here: the reflection must stay straight below the halo.
    View v = Look(desc, in, false);
    if (v.facing2 == 0.0f) continue;
    f32 h = in->height ? *in->height : 0.0f;
    f32 w = 3.0f * ((1.0f - v.f * v.f) * desc->fadeSize + desc->radius);
    V_t base{v.p.x, h - 0.4f, v.p.z};
    V_t r = Add(base, Scale(right, w)), l = Sub(base, Scale(right, w));
    const f32 c[3] = {desc->colour[0] * v.facing2, desc->colour[1] * v.facing2, desc->colour[2] * v.facing2};
    // The quad hangs from the ground height down to a little below the halo's mirror image. With h
    // 0, p.y 3 and a level camera, the lower edge is at 0 - 0.4 - 3 = -3.4. Camera roll tilts the
    // lower edge only.
    const f32 quad[4][5] = {
        {l.x, h + l.y - v.p.y, l.z, 0, 1}, {l.x, h, l.z, 0, 0}, {r.x, h, r.z, 1, 0}, {r.x, h + r.y - v.p.y, r.z, 1, 1}};
    glBegin(GL_QUADS);
    for (const auto& q : quad) {
      glColor3f(c[0], c[1], c[2]);
      glTexCoord2f(q[3], q[4]);
      glVertex3f(q[0], q[1], q[2]);
    }
    glEnd();
  }
}

void HaloGroup::RenderW32_Trail() {
  const HaloDesc* desc = mpDesc;
  if (mnHalos == 0 || desc->trailTexture == 0) return;
  const HaloMgr* m = HaloMgr::spHaloMgr;
  PassStates states(desc->trailTexture, desc->name);
  const f32 half = 0.5f * desc->radius;
  for (int i = 0; i < mnHalos; i++) {
    const HaloInstance* in = mapHalos[i];
    if (Fade(in->halo) == 0.0f || in->culled) continue;
    View v = Look(desc, in, true);
    f32 brightness = std::fmin(0.2f * v.dist, 1.0f) * v.facing2;
    f32 s = 0.004f * v.dist;
    V_t up[8], down[8];
    f32 col[8];
    for (int k = 0; k < 8; k++) {
      // Camera translation moves the near and far samples alike, so their difference is zero and
      // the offset is the same at any distance. Turning moves the far sample more, and s makes
      // that part grow with distance: at 50 units it is 0.2.
      V_t d = Add(m->maNearRel[k], Scale(Sub(m->maNearRel[k], m->maFarRel[k]), s));
      V_t wdir = Scale(m->maTrail[k].dir, half);
      up[k] = Sub(Add(v.p, wdir), d);
      down[k] = Sub(Sub(v.p, wdir), d);
      // The same scale narrows the ribbon and darkens it, so older segments fade out as they thin.
      col[k] = brightness * m->maTrail[k].scale;
    }
    glBegin(GL_QUADS);
    // Seven quads join neighbouring samples, each in the flat colour of its older end.
    for (int k = 1; k < 8; k++) {
      const V_t* pts[4] = {&up[k - 1], &down[k - 1], &down[k], &up[k]};
      const f32 tv[4] = {0, 1, 1, 0};
      for (int j = 0; j < 4; j++) {
        glColor3f(desc->colour[0] * col[k], desc->colour[1] * col[k], desc->colour[2] * col[k]);
        glTexCoord2f(0.5f, tv[j]);
        glVertex3f(pts[j]->x, pts[j]->y, pts[j]->z);
      }
    }
    glEnd();
  }
}

// ---- Manager -----------------------------------------------------------------

HaloMgr::HaloMgr() {
  maFan[0] = FanVertex{V_t{0, 0, 0}, 0.5f, V_t{0, 0, 1}, 0.5f};
  for (int k = 1; k < 8; k++) {
    Mtx_t rz;
    // Steps of 60 degrees give six rim points. At k 3 the point is (-1, 0), which maps to u 0, v
    // 0.5.
    Mtx_EulerZ(&rz, (f32)k * 1.04719755f);
    V_t unit{1, 0, 0}, p;
    Mtx_MulV3(&rz, &unit, &p);
    f32 l = Length(p);
    maFan[k] = FanVertex{p, 0.5f + 0.5f * p.x, Scale(p, 1.0f / l), 0.5f - 0.5f * p.y};
  }
  // The fan closes on an exact copy of its first rim point, so rounding at 420 degrees cannot
  // leave a gap.
  maFan[7] = maFan[1];
  maTrail[0] = TrailWidth{V_t{0, 0, 0}, 0.0f};
  // Scales fall from 0.25 * 7 / 8 = 0.21875 at k 1 to 0.03125 at k 7. Entry 0 stays zero, so the
  // ribbon starts as a point at the halo.
  for (int k = 1; k < 8; k++) maTrail[k] = TrailWidth{V_t{0, 0, 0}, 0.25f * (f32)(8 - k) * 0.125f};
  for (int k = 0; k < 8; k++) maNear[k] = maNearRel[k] = maFar[k] = maFarRel[k] = V_t{0, 0, 0};
  mnDescs = DescMgr::CountByType((int)HALODESC_TYPE);
  if (mnDescs > 0) {
    mpDescs = new (std::nothrow) void*[mnDescs];
    // -1 marks a failed allocation for Create, since 0 is a valid count when no desc is loaded.
    mnDescs = mpDescs ? DescMgr::FindAllByType((int)HALODESC_TYPE, mpDescs, mnDescs) : -1;
  }
  mpGroups = HashFixed_New(21, kMaxGroups);
}

HaloMgr::~HaloMgr() {
  // Create also deletes a manager whose table could not be made, so null must be allowed for.
  // Groups are deleted while the table can still be walked.
  if (mpGroups) {
    HashFixed_Call(mpGroups, Halogroup_Delete_CB, nullptr);
    HashFixed_Delete(mpGroups);
  }
  delete[] mpDescs;
}

HaloMgr* HaloMgr::Create() {
  if (spHaloMgr) return spHaloMgr;
  HaloMgr* mgr = new (std::nothrow) HaloMgr();
  if (!mgr || mgr->mnDescs < 0 || !mgr->mpGroups) {
    OSReport("HaloMgr::Create - Error, no memory for the halos\n");
    delete mgr;
    return nullptr;
  }
  // The global is set only on success; after a failure the other static methods find null and do
  // nothing.
  return spHaloMgr = mgr;
}

void HaloMgr::Destroy() {
  delete spHaloMgr;
  spHaloMgr = nullptr;
}

// Returns 0 only when there is no manager. A halo that is refused or has no listed desc still
// gives 1, so the result does not prove that it was added.
int HaloMgr::AddHalo(const RomHalo* halo, const Mtx_t* mtx, const f32* height) {
  HaloMgr* m = spHaloMgr;
  if (!m) return 0;
  u32 id = DescId(halo);
  auto* g = static_cast<HaloGroup*>(HashFixed_Find(m->mpGroups, id));
  if (!g) {
    for (int i = 0; i < m->mnDescs && !g; i++) {
      const HaloDesc* d = static_cast<const HaloDesc*>(m->mpDescs[i]);
      if (d->name != id) continue;
      g = new (std::nothrow) HaloGroup(d);
      if (!g) {
        OSReport("HaloMgr::AddHalo - Error, no memory for the halo group\n");
        return 1;
      }
      if (!HashFixed_Insert(m->mpGroups, id, g)) {
        OSReport("HaloMgr: too many halo groups\n");
        delete g;
        return 1;
      }
    }
    if (!g) {
      // Host: a record loaded after the list was made (a mission's file)
      // is one the game never draws: said once. (A record that is nowhere
      // is its look-up's to say.)
      bool said = false;
      for (int i = 0; i < m->mnHostUnlisted; i++) said = said || m->maHostUnlisted[i] == id;
      if (!said && DescMgr::HostHolds((int)id, (int)HALODESC_TYPE)) {
        // The list holds eight ids to keep their report from repeating; ids beyond that are
        // reported at every add.
        if (m->mnHostUnlisted < 8) m->maHostUnlisted[m->mnHostUnlisted++] = id;
        char name[96];
        OSReport("HaloMgr: Error, the record %s came after the halo records were listed, as the world started: "
                 "its halos are not drawn (its file belongs in the static group)\n",
                 HostNames_Record("halodesc", id, name, sizeof name));
      }
      return 1;
    }
  }
  g->AddHalo(halo, mtx, height);
  return 1;
}

int HaloMgr::RemoveHalo(const RomHalo* halo) {
  if (!spHaloMgr) return 1;
  // The desc id is read from the record again, so the record must still be intact when its halo is
  // removed.
  auto* g = static_cast<HaloGroup*>(HashFixed_Find(spHaloMgr->mpGroups, DescId(halo)));
  if (g) g->RemoveHalo(halo);
  return 1;
}

void HaloMgr::Update(float dt) {
  HaloMgr* m = spHaloMgr;
  if (!m) return;
  if (m->mTrailsEnabled) {
    m->mTrailTime += dt;
    // At most one sample is taken per call, however many intervals dt covers.
    if (m->mTrailTime > m->mLastSample + m->mSampleInterval) {
      V_t nearL{0, 0, 1}, farL{0, 0, 500}, nearW, farW;
      Mtx_MulV(&Meadow_CamToWorldMtx, &nearL, &nearW);
      Mtx_MulV(&Meadow_CamToWorldMtx, &farL, &farW);
      // A last sample time of 0 means there is no history. Filling slots 1 to 7 here, with slot 0
      // written below, makes all samples equal, so the trail starts with no length.
      if (m->mLastSample == 0.0f)
        for (int k = 1; k < 8; k++) {
          m->maNear[k] = nearW;
          m->maFar[k] = farW;
        }
      m->mLastSample = m->mTrailTime;
      m->maNear[m->mHistoryIndex] = nearW;
      m->maFar[m->mHistoryIndex] = farW;
      m->mHistoryIndex = (m->mHistoryIndex + 1) % 8;
      for (int k = 0; k < 8; k++) {
        // After the step the index points at the oldest slot. If slot 2 was just written, the
        // index is 3: k 0 puts slot 3 into entry 7, and k 7 puts slot 2, the newest, into entry 0.
        int slot = (m->mHistoryIndex + k) % 8;
        m->maNearRel[7 - k] = Scale(Sub(m->maNear[slot], nearW), 0.35f);
        m->maFarRel[7 - k] = Scale(Sub(m->maFar[slot], farW), 0.35f);
      }
      const V_t n0 = m->maNearRel[0], f0 = m->maFarRel[0];
      for (int k = 0; k < 8; k++) {
        m->maNearRel[k] = Sub(m->maNearRel[k], n0);
        m->maFarRel[k] = Sub(m->maFarRel[k], f0);
      }
    }
  }
  // Culling runs even with trails off, and uses the screen frustum as it stands at this call.
  HashFixed_Call(m->mpGroups, Halogroup_Cull_CB, nullptr);
}

void HaloMgr::Render() {
  HaloMgr* m = spHaloMgr;
  if (!m) return;
  V_t down{0, -1, 0}, dir;
  Mtx_MulV3(&Meadow_WorldToCamMtx, &down, &dir);
  // The width direction follows the camera, so it is worked out again for each frame before the
  // trail pass reads it.
  for (TrailWidth& t : m->maTrail) t.dir = Scale(dir, t.scale);
  RenderObj_AddCB(10, 0, RenderCB_Halo, m, &m->mSortPos);
  RenderObj_AddCB(3, 0, RenderCB_Reflect, m, &m->mSortPos);
  if (m->mTrailsEnabled) RenderObj_AddCB(10, 0, RenderCB_Trail, m, &m->mSortPos);
}

int HaloMgr::snTrailHistoryValid = 1;

void HaloMgr::ResetHaloTrailHistory() {
  snTrailHistoryValid = 1;
  if (!spHaloMgr) return;
  // The index must return to 0 along with the sample time, because the refill in Update leaves
  // slot 0 to the normal write.
  spHaloMgr->mHistoryIndex = 0;
  spHaloMgr->mLastSample = 0.0f;
  spHaloMgr->mTrailTime = 0.0f;
}

void HaloMgr::EnableHaloTrails(int on) {
  // Switching off stops the trail clock but keeps the samples, so switching on again continues
  // from them unless the history is reset.
  if (spHaloMgr) spHaloMgr->mTrailsEnabled = on;
}

// The table still holds the pointer afterwards, so it must be deleted next and not searched again.
void Halogroup_Delete_CB(HashFixed*, u32, void* group, void*) { delete static_cast<HaloGroup*>(group); }
void Halogroup_Cull_CB(HashFixed*, u32, void* group, void*) { static_cast<HaloGroup*>(group)->Cull(); }
void Halogroup_Render_Halo_CB(HashFixed*, u32, void* group, void*) { static_cast<HaloGroup*>(group)->Render_Halo(); }
void Halogroup_Render_Reflect_CB(HashFixed*, u32, void* group, void*) {
  static_cast<HaloGroup*>(group)->Render_Reflect();
}
void Halogroup_Render_Trail_CB(HashFixed*, u32, void* group, void*) { static_cast<HaloGroup*>(group)->Render_Trail(); }

void RenderCB_Halo(void* mgr) {
  HashFixed_Call(static_cast<HaloMgr*>(mgr)->mpGroups, Halogroup_Render_Halo_CB, nullptr);
}
void RenderCB_Reflect(void* mgr) {
  HashFixed_Call(static_cast<HaloMgr*>(mgr)->mpGroups, Halogroup_Render_Reflect_CB, nullptr);
}
void RenderCB_Trail(void* mgr) {
  HashFixed_Call(static_cast<HaloMgr*>(mgr)->mpGroups, Halogroup_Render_Trail_CB, nullptr);
}
