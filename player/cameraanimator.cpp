// CameraAnimatorComponent (see cameraanimator.h).

#include "player/cameraanimator.h"

#include "player/cameracomponent.h"

// clang-format off
const ComponentStructDescEntry CameraAnimatorComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT,     0,  0,                    nullptr, 0},  // on at start
    {0x8541406C, CSD_INT,     4,  0,                    nullptr, 0},  // start message
    {0xF7BE9018, CSD_INT,     8,  0,                    nullptr, 0},  // stop message
    {0x8C1D1043, CSD_INT,     12, 0,                    nullptr, 0},  // finished message
    {0xA050A7DC, CSD_BITMASK, 16, CAMANIM_MODE_LOOPS,   nullptr, 0},  // play loops
    {0x6E023A40, CSD_BITMASK, 16, CAMANIM_MODE_PLAY_TO, nullptr, 0},  // play to a position
    {0xC4081B46, CSD_BITMASK, 16, CAMANIM_MODE_UNUSED,  nullptr, 0},  // read by nothing here
    {0x6F949845, CSD_FLOAT,   24, 0,                    nullptr, 0},  // "time"
    {0xD14D703E, CSD_INT,     20, 0,                    nullptr, 0},  // set-start flag
    {0x84A5DA07, CSD_FLOAT,   28, 0,                    nullptr, 0},  // start position
};
// clang-format on

namespace {
class CameraAnimatorComponentFactory : public ComponentFactoryOf<CameraAnimatorComponent> {};
CameraAnimatorComponentFactory gFactory;
}  // namespace

// Does nothing itself; a reference to it makes the linker keep this object file and with it the
// static gFactory.
void CameraAnimatorComponentFactoryForceLink() {}

void CameraAnimatorComponent::Init() {
  // The camera is looked up once, here. Without an owner or a camera the pointer is null, and
  // turning on or off then moves nothing.
  mpCamera = mpOwner ? static_cast<CameraComponent*>(mpOwner->GetComponentByType(CameraComponent::TYPE)) : nullptr;
}

void CameraAnimatorComponent::TurnOn() {
  mFinishedSent = 0;
  if (!mpCamera) return;
  HostActed();  // moves its camera
  // The start position must be set before playing, so that a start of 2 and a time of 5 plays from
  // 2 to 5. If both mode bits are set, looping wins; with neither, the cursor ends at time
  // whatever the start position was.
  if (mSettings.setStart) mpCamera->AnimSet(mSettings.startPosition);
  if (mSettings.modes & CAMANIM_MODE_LOOPS) {
    mpCamera->AnimPlay(mSettings.time);
  } else if (mSettings.modes & CAMANIM_MODE_PLAY_TO) {
    mpCamera->AnimPlayTo(mSettings.time);
  } else {
    mpCamera->AnimSet(mSettings.time);
  }
}

void CameraAnimatorComponent::TurnOff() {
  if (mpCamera) mpCamera->AnimStop();
}

void CameraAnimatorComponent::Message(int msg) {
  if (msg == mSettings.startMessage) {
    // TurnOn reports this itself only when it has a camera, so the call here also covers a start
    // message without one.
    HostActed();
    TurnOn();
  } else if (msg == mSettings.stopMessage) {
    HostActed();
    TurnOff();
  }
}

void CameraAnimatorComponent::Update(float dt) {
  Component::Update(dt);
  if (mpCamera && !mFinishedSent && mSettings.finishedMessage && mpCamera->AnimIsDone()) {
    // Marked before sending: if the message comes straight back as the start message, TurnOn
    // clears the mark, and setting it afterwards would lose that new run's finish.
    mFinishedSent = 1;
    mpOwner->SendMsg(mSettings.finishedMessage, 0);
  }
}

void CameraAnimatorComponent::PersistenceReset() {
  if (mSettings.startsOn) {
    TurnOn();
  } else {
    TurnOff();
  }
}

void* CameraAnimatorComponent::PersistenceLoad(void* p) {
  u32 sent;
  // Only the mark is restored here; the time cursor is in the camera component's own image.
  p = Persist_GetU32(p, &sent);
  mFinishedSent = (s32)sent;
  return p;
}

void* CameraAnimatorComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (u32)mFinishedSent); }
