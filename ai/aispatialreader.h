// AiSpatialReader: the base of everything the AI can see or steer around
// (the AI agents, avoidance obstacles, the player). A reader reports its
// position, velocity, radius and heading through virtual calls; the spatial
// manager files it in its grid by the cell stored here. A reader also keeps
// a ring of up to three wall normals: the blocking walls of its AI-map
// sector that it touches, refreshed only by UpdateMapAreaEdges. The ring
// index is the next slot to write and, for readers of the ring, the number
// of valid normals (0 to 2; 0 also after exactly three walls).
//
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"
#include "script/zephyrobject.h"

class AiSpatialReader : public ZephyrObject {
 public:
  enum SPATIALREADER_TYPES { SPATIALREADER_PLAYER = 0, SPATIALREADER_AI = 1, SPATIALREADER_AVOID = 2 };

  // Reader flags.
  static constexpr u8 FLAG_OBSTACLE = 0x01;  // set by the avoidance component on its obstacles
  static constexpr u8 FLAG_MOVES = 0x02;     // re-filed every frame
  static constexpr u8 FLAG_INGRID = 0x04;
  static constexpr u8 FLAG_AVOIDMARK = 0x10;    // avoidance's temporary mark
  static constexpr u8 FLAG_NONPHYSICAL = 0x20;  // skipped by spawn-spot tests that pass it

  static constexpr int NUM_WALLS = 3;

  // A hull point in polar form around the position, relative to the heading.
  struct HullPoint {
    f32 dist;
    f32 angle;
  };

  explicit AiSpatialReader(int type);
  ~AiSpatialReader() override;

  virtual const V_t* GetPosition() const = 0;
  virtual float GetAngle() { return 0.0f; }
  virtual const V_t* GetVelocity() const = 0;
  virtual float GetRadius() const = 0;
  virtual const HullPoint* GetHullPoints() { return nullptr; }
  virtual int GetNumOfHullPoints() { return 0; }
  // Host: an agent steers round this reader (an obstacle's act in the
  // in-play report); nothing for a reader that is no component's.
  virtual void HostSteeredRound() const {}

  // Refreshes the wall ring from the sector's planes 2 and up. 0 (ring
  // empty) for MAPAREA_NO_SECTOR, a sector whose cell is not loaded or a
  // reader without a position; 0 with the walls found so far when the
  // reader lies more than 0.5 outside a plane; else 1.
  int UpdateMapAreaEdges(int sector);

  s16 mnCellX = -1;
  s16 mnCellZ = -1;
  u8 mnType;
  u8 mnFlags = FLAG_MOVES;
  s8 mnDetailLevel = -1;
  s8 mnEdgeIndex = 0;
  V_t maWallNormals[NUM_WALLS] = {};
};
