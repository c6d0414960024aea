// Motion input: the remote form of Input_Update and the gesture analysis over
// the 128-entry acceleration histories (waves of peaks and valleys per axis,
// their phase order between axes, and circular motion in the x-y plane).
//
// Histories are newest first. Wave indices are history positions, so a wave's
// first index is the newer extreme. Rates are in the history's frames turned
// into seconds with the frame rate 1 / Quickstep_vDelta. Nothing allocates.
// Main thread only.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/brixvect.h"
#include "core/input.h"
#include "core/input_local.h"
#include "host/pad.h"

namespace {

// Turns acceleration samples into levels, histories and gesture rates. Input_Update averages a
// frame's samples and pushes the mean into a history, then Input_ProcessGestureInput has
// PopulateWaveData find waves on each axis, IsClockwise order them between axes and
// CalculateXYCosines expose turns in the x-y plane. A frame without samples leaves histories and
// rates untouched.
constexpr int kCircleEntries = 64;

f32 AxisOf(const V_t& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

V_t ToV(const KPADVec3& a) { return {a.x, a.y, a.z}; }

f32 Length(const V_t& v) { return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z); }

// Must run before SetLevel, which overwrites current and averages it with previous.
void ShiftLevel(InputShake* s) { s->previous = s->current; }
void ShiftLevel(InputAccel* a) { a->previous = a->current; }

void SetLevel(InputShake* s, f32 sum, f32 count) {
  s->current = sum / count;
  s->smoothed = 0.5f * (s->current + s->previous);
}

void SetLevel(InputAccel* a, const V_t& sum, f32 count) {
  V_MulK(&a->current, &sum, 1.0f / count);
  V_AddV(&a->smoothed, &a->current, &a->previous);
  V_Scale(&a->smoothed, 0.5f);
}

// Shifts the history by one, puts mean at entry 0 and smooths entry 1.
void PushHistory(V_t* history, const V_t& mean) {
  memmove(history + 1, history, sizeof(V_t) * (INPUT_HISTORY - 1));
  history[0] = mean;
  // Entry 1 is smoothed once its newer neighbour is known: 0, 1, 0 turns the middle 1 into 0.6.
  // Entry 2 was already smoothed by the previous push, and entry 0 stays raw until the next one.
  V_t e1;
  V_MulK(&e1, &history[0], 0.2f);
  V_AddVK(&e1, &e1, &history[1], 0.6f);
  V_AddVK(&e1, &e1, &history[2], 0.2f);
  history[1] = e1;
}

// count must be above 0, as it is the divisor; Input_ProcessGestureInput checks this before
// pairing axes.
f32 MeanWidth(const waveData* waves, int count) {
  f32 sum = 0.0f;
  for (int i = 0; i < count; i++) sum += (f32)(waves[i].secondIndex - waves[i].firstIndex);
  return sum / (f32)count;
}

// fps over the mean width of two axes' waves times their phase order.
// A recorded wave's two extremes differ in value, so they sit at different
// entries and the mean width is not 0.
f32 AxisPairRate(waveData* a, int countA, waveData* b, int countB, f32 fps) {
  // With a mean width of 15 entries at 60 fps the rate is 4 or -4, or 0 when no phase order is
  // found.
  f32 width = 0.5f * (MeanWidth(a, countA) + MeanWidth(b, countB));
  int n = countA < countB ? countA : countB;
  return fps / width * (f32)IsClockwise(a, b, (char)n);
}

}  // namespace

void InputWaves_Clear(waveData (*table)[INPUT_MAX_WAVES]) {
  for (int a = 0; a < 3; a++) {
    // As an s16, 0xFFFF is -1, which is no history position and so marks an unused wave.
    for (int w = 0; w < INPUT_MAX_WAVES; w++) table[a][w] = {0.0f, 0.0f, (s16)0xFFFF, (s16)0xFFFF};
  }
}

void Input_Update(Input* input, int connected, float dt, float* axes, char* analog, u32 buttons, float* extra,
                  float value1, float value2, float value3, float value4, int pointerValid, float pointerX,
                  float pointerY, u16 extensionType, float distance, KPADStatus* samples, int count) {
  if (input->flags & INPUT_FLAG_FROZEN) return;
  Input_Update(input, connected, dt, axes, analog, buttons, extra, value1, value2, value3, value4);
  if (!samples || count < 0) count = 0;
  if (count > INPUT_MAX_SAMPLES) count = INPUT_MAX_SAMPLES;
  input->sampleCount = count;
  if (count > 0) {
    ShiftLevel(&input->shake);
    ShiftLevel(&input->nunchukShake);
    ShiftLevel(&input->accel);
    ShiftLevel(&input->nunchukAccel);
    f32 shakeSum = 0.0f, nunchukShakeSum = 0.0f;
    V_t accSum = {0, 0, 0}, nunchukAccSum = {0, 0, 0};
    for (int i = 0; i < count; i++) {
      V_t acc = ToV(samples[i].acc), nacc = ToV(samples[i].nunchukAcc);
      // Measures how far the length is from 1, whatever the direction: lengths 1.5 and 0.5 both
      // add 0.5.
      shakeSum += fabsf(Length(acc) - 1.0f);
      nunchukShakeSum += fabsf(Length(nacc) - 1.0f);
      V_AddV(&accSum, &accSum, &acc);
      V_AddV(&nunchukAccSum, &nunchukAccSum, &nacc);
      input->vertical[i] = samples[i].accVertical;
    }
    SetLevel(&input->shake, shakeSum, (f32)count);
    SetLevel(&input->nunchukShake, nunchukShakeSum, (f32)count);
    SetLevel(&input->accel, accSum, (f32)count);
    SetLevel(&input->nunchukAccel, nunchukAccSum, (f32)count);
    memmove(input->lastMeans + 1, input->lastMeans, sizeof(V_t) * 3);
    input->lastMeans[0] = input->accel.current;
    V_t m = {0, 0, 0};
    for (const V_t& v : input->lastMeans) V_AddV(&m, &m, &v);
    V_MulK(&input->lastMeansMean, &m, 0.25f);
    PushHistory(input->history, input->accel.current);
    PushHistory(input->nunchukHistory, input->nunchukAccel.current);
    // PopulateWaveData writes just the waves it finds, so last frame's would otherwise remain
    // behind them.
    InputWaves_Clear(input->waves);
    InputWaves_Clear(input->nunchukWaves);
    // A frame loop that has not measured a frame yet gives no rate.
    f32 fps = Quickstep_vDelta > 0.0f ? 1.0f / Quickstep_vDelta : 0.0f;
    Input_ProcessGestureInput(input, input->history, input->rates, fps);
    f32 sx = 0.0f, sy = 0.0f;
    for (int i = 0; i < kCircleEntries; i++) {
      sx += input->history[i].x;
      sy += input->history[i].y;
    }
    input->meanX64 = sx / kCircleEntries;
    input->meanY64 = sy / kCircleEntries;
    Input_ProcessGestureInput(input, input->nunchukHistory, input->nunchukRates, fps);
  }
  V_SubV(&input->accelChange, &input->accel.current, &input->accel.previous);
  V_SubV(&input->nunchukAccelChange, &input->nunchukAccel.current, &input->nunchukAccel.previous);
  input->extensionType = extensionType;
  if (pointerValid) {
    input->flags |= INPUT_FLAG_POINTER;
    input->pointerX = pointerX;
    input->pointerY = pointerY;
    input->pointerDistance = distance;
  } else {
    // The last pointer position is kept; the flag alone tells that it is stale.
    input->flags &= ~INPUT_FLAG_POINTER;
  }
}

// Scans one axis from newer to older entries, tracking the lowest and highest value and the steps
// since each. An extreme counts as settled once five further entries have failed to beat it.
// Returns the number of waves written.
int PopulateWaveData(Input*, waveData* waves, int axis, V_t* history) {
  // Starting limits that the first value replaces, which holds for values strictly between -10 and
  // 10.
  f32 minV = 10.0f, maxV = -10.0f;
  int minI = -1, maxI = -1, minSteps = 0, maxSteps = 0, idle = 0, window = 45, count = 0;
  f32 lastAmplitude = 0.8f;
  bool rising = false, falling = false;
  // Starts at 1 because entry 0 is not smoothed yet. The scan ends when too many entries pass
  // without a new wave.
  for (int i = 1; i < INPUT_HISTORY && count < INPUT_MAX_WAVES && idle <= window; i++) {
    f32 v = AxisOf(history[i], axis);
    // For the first wave the swing must exceed 0.4, half the starting amplitude.
    if (i > 10 && minSteps >= 5 && maxSteps >= 5 && fabsf(maxV - minV) > 0.5f * lastAmplitude) {
      // More steps since the minimum means it has the lower index, so it is the newer extreme and
      // goes first.
      if (minSteps >= maxSteps) {
        waves[count] = {minV, maxV, (s16)minI, (s16)maxI};
        rising = true;
        lastAmplitude = maxV - minV;
      } else {
        waves[count] = {maxV, minV, (s16)maxI, (s16)minI};
        rising = false;
        lastAmplitude = minV - maxV;
      }
      count++;
      // Scales the patience to the wave just found: extremes 8 entries apart allow 32 idle entries
      // before giving up.
      window = 4 * abs(maxI - minI);
      // After a rising wave the maximum is not tracked until values stop falling, so the next wave
      // begins at the next minimum; a falling wave mirrors this.
      falling = !rising;
      minV = 10.0f;
      maxV = -10.0f;
      minI = maxI = -1;
      minSteps = maxSteps = idle = 0;
    } else {
      idle++;
    }
    if (!falling) {
      if (v < minV) {
        minV = v;
        minI = i;
        minSteps = 0;
      } else {
        rising = false;
        minSteps++;
      }
    }
    if (!rising) {
      if (v > maxV) {
        maxV = v;
        maxI = i;
        maxSteps = 0;
      } else {
        falling = false;
        maxSteps++;
      }
    }
  }
  return count;
}

// Compares the first pair of waves that reach each other in the history and returns 1 or -1 for
// their phase order, or 0 when there is no such pair among the first n.
int IsClockwise(waveData* a, waveData* b, char n) {
  int count = n < INPUT_MAX_WAVES ? n : INPUT_MAX_WAVES;
  const waveData* wa = nullptr;
  for (int i = 0; i < count && !wa; i++) {
    if (a[i].secondIndex >= b[0].firstIndex) wa = &a[i];
  }
  if (!wa) return 0;
  const waveData* wb = nullptr;
  for (int i = 0; i < count && !wb; i++) {
    if (b[i].secondIndex >= wa->firstIndex) wb = &b[i];
  }
  if (!wb) return 0;
  // The sign flips when one wave rises and the other falls. With A at 10 to 20 and both rising, B
  // at 5 to 15 gives -1 and B at 15 to 25 gives 1.
  bool same = (wa->second > wa->first) == (wb->second > wb->first);
  bool bEndsInA = wb->secondIndex >= wa->firstIndex && wb->secondIndex <= wa->secondIndex;
  bool bStartsInA = wb->firstIndex >= wa->firstIndex && wb->firstIndex <= wa->secondIndex;
  if (wb->firstIndex <= wa->firstIndex && bEndsInA) return same ? -1 : 1;      // B leads
  if (bStartsInA && wb->secondIndex >= wa->secondIndex) return same ? 1 : -1;  // A leads
  // One wave strictly inside the other, or no overlap, gets the same sign as B leading.
  return same ? -1 : 1;
}

// Measures each entry from the mean point, which removes any constant offset. An offset of (3, 4)
// has radius 5 and cosine 0.6. Returns the mean radius.
float CalculateXYCosines(V_t* history, float* cosines) {
  f32 mx = 0.0f, my = 0.0f;
  for (int i = 0; i < kCircleEntries; i++) {
    mx += history[i].x;
    my += history[i].y;
  }
  mx /= kCircleEntries;
  my /= kCircleEntries;
  f32 radius = 0.0f;
  for (int i = 0; i < kCircleEntries; i++) {
    f32 dx = history[i].x - mx, dy = history[i].y - my;
    f32 r = sqrtf(dx * dx + dy * dy);
    cosines[i] = r > 0.0f ? dx / r : 0.0f;  // an entry at the centre has no direction
    radius += r;
  }
  return radius / kCircleEntries;
}

void Input_ProcessGestureInput(Input* input, V_t* history, V_t& rates, float framesPerSecond) {
  // The table is chosen by pointer, so the nunchuk history must be passed as the Input's own
  // array, not a copy.
  waveData(*table)[INPUT_MAX_WAVES] = history == input->nunchukHistory ? input->nunchukWaves : input->waves;
  int counts[3];
  for (int a = 0; a < 3; a++) counts[a] = PopulateWaveData(input, table[a], a, history);
  // Cleared first, so a rate whose conditions are not met below reads 0.
  rates = {0.0f, 0.0f, 0.0f};
  if (counts[0] > 0 && counts[2] > 0) rates.y = AxisPairRate(table[0], counts[0], table[2], counts[2], framesPerSecond);
  if (counts[1] > 0 && counts[2] > 0) rates.z = AxisPairRate(table[1], counts[1], table[2], counts[2], framesPerSecond);
  f32 cosines[kCircleEntries];
  f32 r = CalculateXYCosines(history, cosines);
  int k1 = 0, k2 = 0;
  bool over = false;
  for (int k = 0; k < kCircleEntries; k++) over = over || cosines[k] > 0.5f;
  for (int k = 1; k < kCircleEntries; k++) {
    // The cosine going from negative to positive happens once per turn, so two such crossings span
    // one turn. k1 can use 0 for "none yet" because k starts at 1.
    if (cosines[k - 1] < 0.0f && cosines[k] > 0.0f) {
      if (!k1) {
        k1 = k;
      } else {
        k2 = k;
        break;
      }
    }
  }
  // Small or incomplete circles give no rate. Crossings at 12 and 42 at 60 fps give 60 / 30 = 2
  // turns per second; this rate carries no direction.
  if (r > 0.5f && over && k1 && k2) rates.x = framesPerSecond / (f32)(k2 - k1);
}
