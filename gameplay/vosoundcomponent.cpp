// VOSoundComponent and its factory (see vosoundcomponent.h).

#include "gameplay/vosoundcomponent.h"

#include "ai/aivomanager.h"
#include "core/hostnames.h"
#include "script/dscriptmgr.h"

// clang-format off
const ComponentStructDescEntry VOSoundComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,  0, 0, nullptr, 0},   // isactive
    {0x8541406C, CSD_INT,  4, 0, nullptr, 0},   // play message
    {0xF7BE9018, CSD_INT,  8, 0, nullptr, 0},   // stop message
    {0x2F3D6BB6, CSD_INT, 12, 0, nullptr, 0},   // line id
    {0x0FFC3B71, CSD_INT, 16, 0, nullptr, 0},   // lookup-function global
    {0xB79710DF, CSD_INT, 20, 0, nullptr, 0}};  // manager flag
// clang-format on

namespace {
ComponentFactoryOf<VOSoundComponent> gVOSoundCompFact;
}  // namespace

void VOSoundComponentFactoryForceLink() {}

VM::VMObject* VOSoundComponent::DSFuncFromCrc32(u32 hash) {
  if (!hash || !DScriptMgr::IsCreated()) return nullptr;
  HostNames_LookedUp("script function", hash);
  const VM::VarType* v = VM::GetVar(hash);
  if (!v) HostNames_ReportLack("script function", hash);  // Host: the line then plays no sound
  return v ? VM::GetFunction(v) : nullptr;
}

// The container's world matrix is its base's: still in place while the
// derived container deletes its components.
VOSoundComponent::~VOSoundComponent() {
  if (mpOwner) AiVoManager::Remove(mpOwner->GetCompPos());
}

void VOSoundComponent::Message(int msg) {
  if (msg == 0 || !mpOwner) return;
  const V_t* speaker = mpOwner->GetCompPos();
  if ((u32)msg == mSettings.playMsg) {
    HostActed();
    AiVoManager::Play(speaker, this, DSFuncFromCrc32(mSettings.lookup), Keystone::Crc32((int)mSettings.line), nullptr,
                      mSettings.flag ? 1 : 0);
  } else if ((u32)msg == mSettings.stopMsg) {
    HostActed();
    AiVoManager::Stop(speaker);
  }
}
