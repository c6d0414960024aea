// MRAPath: the path request, an A* search from a start sector to a target
// sector over the portals of the AI map, time-sliced one state per budget
// unit by MapCellMgr's request queue. Its graph nodes are portal crossings;
// a crossing costs the horizontal distance between successive crossing
// points and is estimated by the horizontal distance on to the target. The
// whole search lives in the request: 35 open and 100 closed nodes.
//
// Nodes are told apart by their portal record: the cell of the sector they
// leave and the portal's index in that cell's table (indices alone repeat
// from cell to cell).
//
// The result is written into the caller's array of maxDepth entries: entry
// 0 is {target, 0xFFFF} when the target was reached, then the crossings
// from the last to the first. A search whose best node reaches maxDepth
// crossings ends with those crossings and reached 0, and the caller searches
// again from where they end. Main thread only.
#pragma once

#include "ai/mapcell.h"
#include "ai/mapcellmgr.h"

// The crossing of the portal on the way from 'from' to 'to' in the
// horizontal plane, as 0 (end 0) to 65535 (end 1); g is the distance from
// 'from' to the crossing point and h from there to 'to'.
int CalculateCost(const V_t* from, const V_t* to, const MapAreaPortalNew* portal, float* g, float* h);

class MRAPath : public MapReqBase {
 public:
  static constexpr int OPEN_NODES = 35;
  static constexpr int CLOSED_NODES = 100;
  static constexpr u32 TARGET_ENTRY = 0xFFFF;
  static constexpr u8 MAX_DEPTH = 128;  // the result index is a signed byte

  struct AStarPath {
    u32 sector;
    u32 neighbour;  // TARGET_ENTRY for the target
    bool operator==(const AStarPath&) const = default;
  };
  static_assert(sizeof(AStarPath) == 8);

  struct Node {
    u32 sector;  // the sector the crossing leaves
    u32 parent;  // the sector it was entered from, MAPAREA_NO_SECTOR at the start
    u16 depth;   // crossings up to and including this one
    u16 neighbour;
    u16 portal;
    u16 crossing;  // 0 end 0 .. 65535 end 1
    f32 g, h, f;
  };

  // A request from the manager's pool with every flag clear; null when the
  // pool is spent or there is no manager.
  static MRAPath* Create();
  // Destroys the request (leaving the queue) and gives its page back;
  // nothing for null or a request whose manager is gone.
  static void Destroy(MRAPath* path);

  using MapReqBase::Setup;
  // Resets the search. Start or target MAPAREA_NO_SECTOR (but not both),
  // no path array or maxDepth 0 fail at the first update; start equal to
  // target is done at the first update with no entries. A maxDepth above
  // MAX_DEPTH counts as MAX_DEPTH.
  void Setup(AStarPath* path, unsigned char maxDepth, unsigned int startSector, unsigned int targetSector,
             const V_t* startPos, const V_t* targetPos);
  using MapReqBase::GetResult;
  // 1 once, with the index of the last entry written (-1 for none), when a
  // result is there and the search did not fail; else 0.
  int GetResult(char* lastIndex);
  // At most budget states; nothing once done.
  void Update(int budget) override;
  void Render() override {}

  u8 GetState() const { return mState; }
  u8 GetMaxDepth() const { return mMaxDepth; }
  int GetNumOpen() const { return mNumOpen; }
  int GetNumClosed() const { return mNumClosed; }
  u8 IsReached() const { return mReached; }
  s8 GetResultIndex() const { return mResultIndex; }

 private:
  friend struct MRAPathProbe;  // tests lay out search states by hand

  MRAPath() = default;
  ~MRAPath() override = default;
  bool Step();
  void Start();
  void Choose();
  void GoalTest();
  void Expand();
  void Insert();
  void Close();
  void WritePath();
  void Append(u32 sector, u32 neighbour);
  bool SameRecord(const Node& a, const Node& b) const;
  const Node* FindParent(const Node& node) const;

  Node maOpen[OPEN_NODES];
  Node maClosed[CLOSED_NODES];
  AStarPath* mpPath = nullptr;
  s8 mResultIndex = -1;
  u8 mMaxDepth = 0;
  u8 mState = 0;
  u8 mNumOpen = 0;
  u8 mNumClosed = 0;
  u8 mReached = 0;
  u32 mStart = MAPAREA_NO_SECTOR;
  u32 mTarget = MAPAREA_NO_SECTOR;
  u32 mCursor = 0;
  Node mCurrent{};
  Node mCandidate{};
  V_t mStartPos{0, 0, 0};
  V_t mTargetPos{0, 0, 0};
};
