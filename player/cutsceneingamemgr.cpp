// CutSceneInGameMgr stand-in: see cutsceneingamemgr.h.

#include "player/cutsceneingamemgr.h"

void CutSceneInGameMgr::Create() {}
void CutSceneInGameMgr::Destroy() {}
void CutSceneInGameMgr::Update(float) {}
void CutSceneInGameMgr::Start(CutsceneComponent*) {}
void CutSceneInGameMgr::Stop(int, CutsceneComponent*) {}
bool CutSceneInGameMgr::IsPlaying() { return false; }
int CutSceneInGameMgr::IsWeaponsDisabled() { return 0; }
bool CutSceneInGameMgr::IsCurrentCutscenePauseable() { return false; }
int CutSceneInGameMgr::IsOverlayOn() { return 0; }
int CutSceneInGameMgr::IsPlayerControl() { return 0; }
void CutSceneInGameMgr::DoPause() {}
CamGame* CutSceneInGameMgr::GetCamera() { return nullptr; }
void CutSceneInGameMgr::PassRenderInfoToOverlay() {}
