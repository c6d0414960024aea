// CutSceneInGameMgr stand-in: see cutsceneingamemgr.h.

#include "player/cutsceneingamemgr.h"

void CutSceneInGameMgr::Create() {}
void CutSceneInGameMgr::Destroy() {}
void CutSceneInGameMgr::Update(float) {}
void CutSceneInGameMgr::Start(CutsceneComponent*) {}
void CutSceneInGameMgr::Stop(int, CutsceneComponent*) {}
namespace {
bool gPlaying = false;
}  // namespace
bool CutSceneInGameMgr::IsPlaying() { return gPlaying; }
void CutSceneInGameMgr::HostSetPlaying(bool playing) { gPlaying = playing; }
int CutSceneInGameMgr::IsWeaponsDisabled() { return 0; }
bool CutSceneInGameMgr::IsCurrentCutscenePauseable() { return false; }
void CutSceneInGameMgr::DoPause() {}
CamGame* CutSceneInGameMgr::GetCamera() { return nullptr; }
void CutSceneInGameMgr::PassRenderInfoToOverlay() {}
