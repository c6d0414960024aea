// PersonSimMgr stand-in: see personsimmgr.h.

#include "character/personsimmgr.h"

void PersonSimMgr::Create() {}
void PersonSimMgr::Destroy() {}
void PersonSimMgr::Update(float) {}
void PersonSimMgr::Render() {}
void PersonSimMgr::Restart() {}
bool PersonSimMgr::IsPreloadingDone() { return true; }

int PersonSimMgr::snReleases;
void PersonSimMgr::ReleasePersonSim(PersonSim*) { snReleases++; }
