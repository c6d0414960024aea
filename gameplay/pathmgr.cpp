// PathMgr stand-in: see pathmgr.h.

#include "gameplay/pathmgr.h"

void PathMgr::Create() {}
void PathMgr::Destroy() {}
void PathMgr::Update(float) {}
void PathMgr::Render() {}
