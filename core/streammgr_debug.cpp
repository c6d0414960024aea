// The streaming manager's script function and debug output (see
// core/streammgr.h). Main thread only.

#include "core/hashfixed.h"
#include "core/streamdataentry.h"
#include "core/streammgr.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

namespace {

// Indexed by a unit's type, so the order must follow the type numbers; a type added without a name
// here would hand a null string to the reports. The %-13s columns fit the longest name, "skeletal
// anim".
const char* const kTypeNames[STREAM_NUM_TYPES] = {"instance", "mesh",   "mesh data", "texture",
                                                  "cell",     "ai map", "collision", "skeletal anim"};

// Time of the previous PrintCellLoadingTime call; 0 means there was none yet.
OSTime gCellStart = 0;

}  // namespace

void StreamMgr::DToggleStreaming(int, int resultSlot) {
  // Set before the manager check, so the script gets nil even when there is nothing to toggle.
  VM::ReturnNil(resultSlot);
  if (mpMgr) mpMgr->mShowStats = !mpMgr->mShowStats;
}

void StreamMgr::RegisterZephyrFunctions() {
  DScriptMgr::AddFunction("citymgr_streaming", 0, DToggleStreaming, nullptr);
}

int StreamMgr::GetShowStats() { return mpMgr ? mpMgr->mShowStats : 0; }

void StreamMgr::PrintDataNames() {
  // The list is long (every unit): only while the display was asked for.
  if (!mpMgr || !mpMgr->mShowStats) return;
  for (HashFixed* table : mpMgr->mpTables) {
    HashFixed_Call(
        table,
        [](HashFixed*, u32, void* value, void*) {
          const StreamDataEntry* u = static_cast<const StreamDataEntry*>(value);
          OSReport("%-13s %08x flags %02x refs %d size %u\n", kTypeNames[u->type], u->id, u->Flags(), u->refs, u->size);
        },
        nullptr);
  }
}

void StreamMgr::HostReportUnits(const char* what) {
  if (!mpMgr) return;
  // One line, however many units: a full buffer ends the list with "...".
  struct Line {
    char text[1024];
    int n;
  } line;
  line.n = snprintf(line.text, sizeof line.text, "%s: %d stream units still held:", what, GetNumEntries(-1));
  for (HashFixed* table : mpMgr->mpTables) {
    // The callback captures nothing, so the line being built reaches it through the user pointer.
    HashFixed_Call(
        table,
        [](HashFixed*, u32, void* value, void* user) {
          Line* l = static_cast<Line*>(user);
          const int room = static_cast<int>(sizeof l->text) - 4 - l->n;
          // snprintf returns the untruncated length, so a very long prefix can push n past the
          // buffer; room is then negative and no unit is written.
          if (room <= 0) return;
          const StreamDataEntry* u = static_cast<const StreamDataEntry*>(value);
          const int w = snprintf(l->text + l->n, room, " %s %08x (%d refs)", kTypeNames[u->type], u->id, u->refs);
          // w excludes the terminator, so it must stay below room: with n at 1000, room is 20 and
          // a 19-character entry is the longest that fits.
          if (w < room) {
            l->n += w;
          } else {
            // Leaves room at 0, so the callback returns early for the units that follow.
            l->n = static_cast<int>(sizeof l->text) - 4;
            snprintf(l->text + l->n, 4, "...");
          }
        },
        &line);
  }
  OSReport("%s\n", line.text);
}

void StreamMgr::RenderStreamingStatistics() {
  StreamMgr* m = mpMgr;
  if (!m || !m->mShowStats) return;
  OSReport("streaming: city %u bytes (%d in the city block, %d outside), %u bytes streamed, %d delayed\n",
           m->mCityBytes, m->mCityInside, m->mCityOutside, m->mStreamedBytes, GetNumDelayed());
  for (int t = 0; t < STREAM_NUM_TYPES; t++)
    OSReport("  %-13s %4d units (peak %4d), city %u units %u bytes\n", kTypeNames[t], m->mNumUnits[t], m->mPeakUnits[t],
             m->mTypeCityUnits[t], m->mTypeCityBytes[t]);
}

void StreamMgr::PrintCellLoadingTime(const char* what) {
  OSTime now = OSGetTime();
  if (gCellStart)
    OSReport("%s: %u ms\n", what ? what : "cell", (unsigned)(OSTicksToSeconds(now - gCellStart) * 1000.0));
  gCellStart = now;
}
