// WaterComponent and its factory (see watercomponent.h).

#include "components/watercomponent.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "components/datacaps.h"
#include "core/brixfrustum.h"
#include "core/brixheap.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/streamunittypes.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "host/os.h"

// Simulates a rectangular sheet of water as a grid of heights and draws it as a flat-coloured
// layer, a reflection layer or both. Init builds the grid once; Update then advances the heights
// in fixed steps, derives normals from them and, from those, the reflection coordinates and alpha.
// Render draws at once or queues callbacks that read the same arrays later. A non-null mpHeights
// is the sign that all the arrays exist, and without it Update and Render do nothing.
const ComponentStructDescEntry WaterComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // start value of the saved word
    {0x750F694A, CSD_INT, 4, 0, nullptr, 0},     // not read
    {0xA3911CA7, CSD_INT, 8, 0, nullptr, 0},     // not read
    {0x214C5EE1, CSD_FLOAT, 12, 0, nullptr, 0},  // size x
    {0xCF423FCD, CSD_FLOAT, 16, 0, nullptr, 0},  // size z
    {0x17B8B568, CSD_FLOAT, 20, 0, nullptr, 0},  // grid spacing
    {0x700F6884, CSD_FLOAT, 24, 0, nullptr, 0},  // wave speed
    {0x440E3A6A, CSD_FLOAT, 28, 0, nullptr, 0},  // "damping"
    {0xE46BC7E6, CSD_INT, 32, 0, nullptr, 0},    // low-x edge drawn
    {0x4BD9D7F4, CSD_INT, 36, 0, nullptr, 0},    // high-x edge drawn
    {0x630F48E1, CSD_INT, 40, 0, nullptr, 0},    // high-z edge drawn
    {0x57F9D5FC, CSD_INT, 44, 0, nullptr, 0},    // low-z edge drawn
    {0x56CB94AF, CSD_FLOAT, 48, 0, nullptr, 0},  // drop interval
    {0x99B49ABC, CSD_FLOAT, 52, 0, nullptr, 0},  // drop strength
    {0x7786DE28, CSD_FLOAT, 56, 0, nullptr, 0},  // not used
    {0x31F79546, CSD_INT, 60, 0, nullptr, 0},    // reflection texture
    {0xA24EC995, CSD_FLOAT, 64, 0, nullptr, 0},  // not read
    {0xAB0D8C66, CSD_RGBA, 68, 0, nullptr, 0},   // colour
};

namespace {

ComponentFactoryOf<WaterComponent> gWaterFactory;

// Lines of a visible grid: int((size + spacing - 0.001) / spacing) + 1.
u32 GridLines(f32 size, f32 spacing) { return (u32)(int)((size + spacing - 0.001f) / spacing) + 1; }

// The memory comes back without constructed elements; MakeSurface writes every array before use.
template <class T>
T* AllocArray(u32 count) {
  return static_cast<T*>(_Mem_AllocAlign((u32)(sizeof(T) * count), 5));
}

}  // namespace

void WaterComponentFactoryForceLink() {}

WaterComponent::~WaterComponent() {
  if (mpReflection) mpReflection->Delete(0);
  FreeSurface();
}

// Also runs after a partly failed allocation and for a surface that was never made, so it relies
// on Mem_Free taking null. Clearing the pointers is what tells the other methods that there is no
// surface.
void WaterComponent::FreeSurface() {
  Mem_Free(mpHeights);
  Mem_Free(mpPrevious);
  Mem_Free(mpNormals);
  Mem_Free(mpPositions);
  Mem_Free(mpColours);
  Mem_Free(mpTexCoords);
  Mem_Free(mpIndices);
  mpHeights = mpPrevious = mpNormals = mpPositions = mpTexCoords = nullptr;
  mpColours = nullptr;
  mpIndices = nullptr;
  mIndexCount = 0;
}

bool WaterComponent::MakeSurface() {
  const Settings& s = mSettings;
  // Finite sizes and spacing, the spacing at its cap or above, at most
  // 65,536 lines a side (NaN and infinite ratios fail the tests too), and a
  // size plus the spacing still finite (GridLines adds them).
  const bool usable = s.sizeX > 0.0f && s.sizeZ > 0.0f && s.spacing >= WATER_MIN_GRID_SPACING &&
                      std::isfinite(s.spacing) && s.sizeX / s.spacing <= 65536.0f && s.sizeZ / s.spacing <= 65536.0f &&
                      std::isfinite(s.sizeX + s.spacing) && std::isfinite(s.sizeZ + s.spacing);
  if (!usable) {
    OSReport("WaterComponent: %08x has no usable size and spacing\n", (u32)GetName());
    return false;
  }
  // Rounds the cell count up so that cells are never wider than asked, give or take the 0.001.
  // Size 10 with spacing 3 gives (10 + 3 - 0.001) / 3 = 4.33, so 4 cells, 5 lines and an mDx of
  // 2.5. At least 2 lines keep the divisions below away from zero.
  const u32 cv = std::max(GridLines(s.sizeX, s.spacing), 2u), rv = std::max(GridLines(s.sizeZ, s.spacing), 2u);
  mDx = s.sizeX / (f32)(cv - 1);
  mDz = s.sizeZ / (f32)(rv - 1);
  f32 x0 = -0.5f * s.sizeX, z0 = -0.5f * s.sizeZ;
  // The simulation holds the outermost lines at height 0. An edge that is not drawn gets one extra
  // line outside the visible sheet, so the visible border can move while the still one stays
  // hidden. With cv = 5, mDx = 2.5 and just the low-x edge undrawn, there are 6 columns and x0
  // goes from -5 to -7.5.
  mColumns = cv + (s.lowXEdge ? 0 : 1) + (s.highXEdge ? 0 : 1);
  mRows = rv + (s.lowZEdge ? 0 : 1) + (s.highZEdge ? 0 : 1);
  if (!s.lowXEdge) x0 -= mDx;
  if (!s.lowZEdge) z0 -= mDz;
  const u64 need = (u64)mColumns * mRows;  // up to 65,540 lines a side: 64 bits
  // Indices are stored as u16, so the limit must keep every vertex number within 16 bits.
  if (need > MAX_VERTICES) {
    OSReport("WaterComponent: %08x needs %llu grid vertices\n", (u32)GetName(), (unsigned long long)need);
    return false;
  }
  const u32 n = (u32)need;
  // Counts visible cells only, and must match what the loop below writes: the hidden border cells
  // it skips are exactly those added by the extra lines.
  mIndexCount = (cv - 1) * (rv - 1) * 6;
  mpHeights = AllocArray<f32>(n);
  mpPrevious = AllocArray<f32>(n);
  mpNormals = AllocArray<f32>(3 * n);
  mpPositions = AllocArray<f32>(3 * n);
  mpColours = AllocArray<u8>(4 * n);
  mpTexCoords = AllocArray<f32>(2 * n);
  mpIndices = AllocArray<u16>(mIndexCount);
  if (!mpHeights || !mpPrevious || !mpNormals || !mpPositions || !mpColours || !mpTexCoords || !mpIndices) {
    FreeSurface();
    return false;
  }
  const u32 C = mColumns, R = mRows;
  u16* out = mpIndices;
  for (u32 r = 0; r + 1 < R; r++) {
    if ((r == 0 && !s.lowZEdge) || (r == R - 2 && !s.highZEdge)) continue;
    for (u32 c = 0; c + 1 < C; c++) {
      if ((c == 0 && !s.lowXEdge) || (c == C - 2 && !s.highXEdge)) continue;
      const u16 i = (u16)(r * C + c);
      // Splits a cell into two triangles of the same winding. With C = 5, the cell at i = 0 gives
      // 0, 5, 1 and 1, 5, 6.
      const u16 tri[6] = {i, (u16)(i + C), (u16)(i + 1), (u16)(i + 1), (u16)(i + C), (u16)(i + C + 1)};
      std::copy(tri, tri + 6, out);
      out += 6;
    }
  }
  // Starts the sheet level and at rest. The outer lines keep these heights and upright normals for
  // good, because the later passes write interior vertices only.
  for (u32 r = 0; r < R; r++) {
    for (u32 c = 0; c < C; c++) {
      const u32 i = r * C + c;
      mpPositions[3 * i] = x0 + (f32)c * mDx;
      mpPositions[3 * i + 1] = 0.0f;
      mpPositions[3 * i + 2] = z0 + (f32)r * mDz;
      mpNormals[3 * i] = 0.0f;
      mpNormals[3 * i + 1] = 1.0f;
      mpNormals[3 * i + 2] = 0.0f;
      mpColours[4 * i] = mpColours[4 * i + 1] = mpColours[4 * i + 2] = mpColours[4 * i + 3] = 255;
      mpTexCoords[2 * i] = mpTexCoords[2 * i + 1] = 0.0f;
      mpHeights[i] = mpPrevious[i] = 0.0f;
    }
  }
  return true;
}

void WaterComponent::Init() {
  // The guards here and below let Init run again without making a second texture unit or surface.
  if (mSettings.reflectionTexture && !mpReflection) {
    mpReflection = TexRomStr::Create((u32)mSettings.reflectionTexture, 0, 0);
  }
  if (!mpHeights) MakeSurface();
}

void WaterComponent::SimulateStep() {
  const Settings& s = mSettings;
  const u32 C = mColumns, R = mRows;
  // Unstable for this spacing: the step is skipped, its time still used.
  if (STEP > mDx / (s.waveSpeed * std::sqrt(2.0f))) return;
  // After the test above, k2 is at most about 0.5 for a finite speed, so the centre weight 2 - 4 *
  // k2 below does not go negative.
  const f32 k = STEP * s.waveSpeed / mDx;
  const f32 k2 = k * k;
  mDropTimer += STEP;
  if (mDropTimer > s.dropInterval) {
    mDropTimer = 0.0f;
    // Two draws, column first; a grid without interior vertices takes none.
    if (C > 2 && R > 2) {
      // Picks interior vertices only: with C = 6 the column is 1 to 4. A drop on the outer lines
      // would disturb the fixed border.
      const u32 c = (u32)rand() % (C - 2) + 1;
      const u32 r = (u32)rand() % (R - 2) + 1;
      // Added to the older heights, which the update subtracts, so a positive strength first
      // pushes the water down. On a level sheet, strength 0.5 with damping 1 puts that vertex at
      // -0.5 in this step.
      mpPrevious[r * C + c] += s.dropStrength;
      if (!mRippled) {
        mRippled = true;
        OSReport("WaterComponent: %08x ripples: a drop at column %u, row %u of %u x %u\n",
                 (u32)(mpOwner ? mpOwner->GetName() : 0), c, r, C, R);
      }
    }
  }
  const f32* A = mpHeights;
  // B holds the heights of one step earlier and receives the new ones in place. That works because
  // each vertex reads only its own entry of B, while its neighbours come from A, which stays
  // unchanged during the pass.
  f32* B = mpPrevious;
  for (u32 r = 1; r + 1 < R; r++) {
    for (u32 c = 1; c + 1 < C; c++) {
      const u32 i = r * C + c;
      // Damping multiplies the result, so 1 keeps the motion and smaller values calm it. With k2 =
      // 0.25, damping 1 and a lone vertex at 0.4 in both arrays, that vertex goes to 1 * 0.4 - 0.4
      // = 0 and each of its four neighbours to 0.25 * 0.4 = 0.1.
      f32 h = (k2 * (A[i - C] + A[i + C] + A[i - 1] + A[i + 1]) + (2.0f - 4.0f * k2) * A[i] - B[i]) * s.damping;
      h = std::isnan(h) ? 0.0f : std::clamp(h, -1.0f, 1.0f);  // NaN (from NaN or infinite settings): level
      B[i] = h;
      mpPositions[3 * i + 1] = h;
    }
  }
  // After the swap mpHeights is the newest state again, which UpdateNormals and the next step
  // expect.
  std::swap(mpHeights, mpPrevious);
}

void WaterComponent::UpdateNormals() {
  const u32 C = mColumns, R = mRows;
  const f32* A = mpHeights;
  for (u32 r = 1; r + 1 < R; r++) {
    for (u32 c = 1; c + 1 < C; c++) {
      const u32 i = r * C + c;
      // Central differences give the slope, and the normal leans towards the lower side. With mDx
      // = 0.5, 0.1 on the left and 0.3 on the right, x is (0.1 - 0.3) / 1 = -0.2 before
      // normalising.
      V_t n{(A[i - 1] - A[i + 1]) / (2.0f * mDx), 1.0f, (A[i - C] - A[i + C]) / (2.0f * mDz)};
      V_Norm(&n);
      mpNormals[3 * i] = n.x;
      mpNormals[3 * i + 1] = n.y;
      mpNormals[3 * i + 2] = n.z;
    }
  }
}

void WaterComponent::UpdateReflection() {
  Mtx_t toLocal;
  // Brings the camera into the sheet's own space, where positions and normals are stored, so no
  // vertex needs transforming. The owner is not tested here; Update does that.
  Mtx_FastInverse(&toLocal, mpOwner->GetCompMtx());
  const V_t cam{Meadow_CamToWorldMtx.m[3][0], Meadow_CamToWorldMtx.m[3][1], Meadow_CamToWorldMtx.m[3][2]};
  V_t e;
  Mtx_MulV(&toLocal, &cam, &e);
  const u32 n = mColumns * mRows;
  for (u32 i = 0; i < n; i++) {
    const V_t p{mpPositions[3 * i], mpPositions[3 * i + 1], mpPositions[3 * i + 2]};
    const V_t nrm{mpNormals[3 * i], mpNormals[3 * i + 1], mpNormals[3 * i + 2]};
    V_t v;
    V_SubV(&v, &e, &p);
    V_Norm(&v);
    V_t refl;
    // Mirrors the direction to the eye about the normal: 2 (v . n) n - v.
    V_MulK(&refl, &nrm, 2.0f * V_Dot(&v, &nrm));
    V_SubV(&refl, &refl, &v);
    // Maps the -1 to 1 range of the mirrored x and z to 0 to 1. Seen from straight above, level
    // water reflects (0, 1, 0) and samples the middle of the texture, (0.5, 0.5).
    mpTexCoords[2 * i] = 0.5f * refl.x + 0.5f;
    mpTexCoords[2 * i + 1] = 0.5f * refl.z + 0.5f;
    const f32 g = 1.0f - V_Dot(&nrm, &refl);
    const f32 g4 = g * g * g * g;
    const f32 f = g4 > 0.0f ? std::min(g4, 1.0f) : 0.0f;  // NaN (a camera on a vertex): 0
    // Alpha grows as the view flattens: about 51 looking straight down, where g is 0, and 255 at
    // grazing angles, where g is 1. From below g exceeds 1, and the cap above keeps the value
    // within a byte.
    mpColours[4 * i + 3] = (u8)(int)(255.0f * (0.2f + 0.8f * f));
  }
}

void WaterComponent::Update(float dt) {
  if (!mpHeights) return;
  mAccumulator += dt;
  // Fixed steps keep the waves independent of the frame rate. A dt worth 2.5 steps runs two and
  // carries the half over to the next call.
  while (mAccumulator >= STEP) {
    mAccumulator -= STEP;
    SimulateStep();
  }
  UpdateNormals();
  // Comes after UpdateNormals, whose result it reads, and runs even when no step did, since the
  // camera or the owner may have moved.
  if (mSettings.reflectionTexture && mpOwner) UpdateReflection();
}

bool WaterComponent::IsReflectionReady() const { return mpReflection && mpReflection->TexRom(); }

void WaterComponent::ColourDraw() {
  // Untextured: the layer's client arrays always carry texture coordinates,
  // so the sheet goes out through immediate mode, index by index.
  glPushMultMatrixf(&mpOwner->GetCompMtx()->m[0][0]);
  // Depth writes are off while the blended sheet is drawn, so it does not hide what is drawn
  // behind it later; they are turned back on afterwards.
  glDepthMask(0);
  glEnable(GL_BLEND);
  glBegin(GL_TRIANGLES);
  for (u32 k = 0; k < mIndexCount; k++) {
    glColor4fv(mSettings.colour);
    glVertex3fv(mpPositions + 3 * (size_t)mpIndices[k]);
  }
  glEnd();
  glDisable(GL_BLEND);
  glDepthMask(1);
  glPopMatrix();
}

// Call only once IsReflectionReady holds, as Render does, because mpReflection is used without a
// test.
void WaterComponent::ReflectionDraw() {
  glPushMultMatrixf(&mpOwner->GetCompMtx()->m[0][0]);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(8, mpReflection->Name());
  glDepthMask(0);
  glEnable(GL_BLEND);
  glBlendFunc(4, 5);
  glVertexPointer(3, 0, 0, mpPositions);
  glTexCoordPointer(2, 0, 0, mpTexCoords);
  // Takes the per-vertex alpha that UpdateReflection wrote; the colour bytes stay white from
  // MakeSurface.
  glColorPointer(4, 0, 0, mpColours);
  glEnableClientState(GL_COLOR_ARRAY_BIT | GL_TEXCOORD_ARRAY_BIT);
  glDrawElements(GL_TRIANGLES, mIndexCount, 0, mpIndices);
  glDisableClientState(GL_COLOR_ARRAY_BIT | GL_TEXCOORD_ARRAY_BIT);
  glDisable(GL_BLEND);
  glDepthMask(1);
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
}

void WaterComponent::ColourDrawCB(void* user) { static_cast<WaterComponent*>(user)->ColourDraw(); }
void WaterComponent::ReflectionDrawCB(void* user) { static_cast<WaterComponent*>(user)->ReflectionDraw(); }

int WaterComponent::Render(int pass) {
  if (!mpHeights || !mpOwner) return 0;
  const bool colour = mSettings.colour[3] != 0.0f;
  const bool reflection = IsReflectionReady();
  // Pass 0 draws immediately without a frustum test and reports 1. Other passes cull first and
  // queue the layers.
  if (pass == 0) {
    if (colour || reflection) HostActed();  // drawn now
    if (colour) ColourDraw();
    if (reflection) ReflectionDraw();
    return 1;
  }
  const f32 sx = mSettings.sizeX, sz = mSettings.sizeZ;
  // The radius is half the diagonal of the sheet: sizes 6 and 8 give sqrt(0.25 * 100) = 5.
  Sphere sphere{*mpOwner->GetCompPos(), std::sqrt(0.25f * (sx * sx + sz * sz))};
  const int cull = Frustum_x_Sphere(&Meadow_ScreenFrustum, &sphere);
  if (cull && (colour || reflection)) HostActed();  // queued to be drawn
  if (cull) {
    // The queue is given this object's raw pointer, so the component, its owner and its arrays
    // must stay alive until the callbacks have run.
    if (colour) RenderObj_AddCB(9, 0, ColourDrawCB, this, mpOwner->GetCompPos());
    if (reflection) RenderObj_AddCB(10, 0, ReflectionDrawCB, this, mpOwner->GetCompPos());
  }
  return cull;
}
