// PathISectInterface (see pathisectinterface.h).

#include "gameplay/pathisectinterface.h"

#include "gameplay/pathmgr.h"
#include "gameplay/pathtrack.h"

// Puts a path into PathMgr's list and takes it out again on destruction, so that the manager's
// probe does not call a path that is gone.
PathISectInterface::PathISectInterface(int name, ComponentContainer* owner) : Component(name, owner) {}

PathISectInterface::~PathISectInterface() {
  PathMgr::RemoveInterface(this);
  if (mpPrevPath && mpPrevPath->mpNextPath == this) mpPrevPath->mpNextPath = nullptr;
  if (mpNextPath && mpNextPath->mpPrevPath == this) mpNextPath->mpPrevPath = nullptr;
}

void PathISectInterface::InitPath(int active, const AnimTrack* track) {
  if (PathTrack_Usable(track)) PathTrack_Box(track, PathMgr::GetPathRadius(), &mBox);
  if (active) mFlags |= PATH_ACTIVE;
  // The result is ignored: if the manager can't add it, the path exists unlisted.
  PathMgr::AddPath(this, track, mpPrevPath, mpNextPath);
}
