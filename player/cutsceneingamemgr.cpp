// CutSceneInGameMgr stand-in: see cutsceneingamemgr.h.

#include "player/cutsceneingamemgr.h"

void CutSceneInGameMgr::Create() {}
void CutSceneInGameMgr::Destroy() {}
void CutSceneInGameMgr::Update(float) {}
void CutSceneInGameMgr::Start(CutsceneComponent*) {}
void CutSceneInGameMgr::Stop(int, CutsceneComponent*) {}
int CutSceneInGameMgr::IsWeaponsDisabled() { return 0; }
bool CutSceneInGameMgr::IsCurrentCutscenePauseable() { return false; }
void CutSceneInGameMgr::DoPause() {}
CamGame* CutSceneInGameMgr::GetCamera() { return nullptr; }
void CutSceneInGameMgr::PassRenderInfoToOverlay() {}
namespace {
bool gPlaying = false;
bool gPlayerControl = false;
}  // namespace
bool CutSceneInGameMgr::IsPlaying() { return gPlaying; }
int CutSceneInGameMgr::IsOverlayOn() { return gPlaying ? 0 : 1; }
int CutSceneInGameMgr::IsPlayerControl() { return gPlaying ? gPlayerControl : 1; }
void CutSceneInGameMgr::HostSetPlaying(bool playing, bool playerControl) {
  gPlaying = playing;
  gPlayerControl = playerControl;
}
