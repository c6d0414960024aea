// Avoidance of one moving agent: the readers near it that stand in its way
// within its look-ahead become blocked sectors of headings (at most 16,
// merged as they overlap); when the agent's desired heading lies in one, the
// nearer free edge of that sector, walls considered, gives the two avoidance
// directions (movement flag 0x0020), or the agent is marked hemmed in
// (0x0080). Works on local arrays only; the reader mark 0x10 is set while a
// reader is listed and cleared before returning. Main thread only.
#pragma once

class AiSpatialReader;
struct AiNpcVariables;

constexpr int AIAVOID_MAX_READERS = 25;
constexpr int AIAVOID_MAX_SECTORS = 16;

// One agent's avoidance over the readers gathered around it (at most
// AIAVOID_MAX_READERS are looked at). self is the agent's own reader.
void AiAvoid_Steer(AiSpatialReader* self, AiNpcVariables* vars, float lookahead, AiSpatialReader** near, int count);
