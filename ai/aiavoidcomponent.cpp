// AiAvoidComponent, its reader and its factory (see aiavoidcomponent.h).

#include "ai/aiavoidcomponent.h"

#include <new>

#include "ai/aispatialmgr.h"
#include "host/os.h"

// clang-format off
const ComponentStructDescEntry AiAvoidComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,   0,  0, nullptr, 0},  // "isactive"
    {0x8541406C, CSD_INT,   4,  0, nullptr, 0},  // on message
    {0xF7BE9018, CSD_INT,   8,  0, nullptr, 0},  // off message
    {0x3B7C6E5A, CSD_FLOAT, 12, 0, nullptr, 0}}; // "radius"
// clang-format on
static_assert(sizeof(AiAvoidComponent::aStructDesc) / sizeof(ComponentStructDescEntry) == AiAvoidComponent::NUM_FIELDS);

namespace {
// Ties an obstacle's reader to its component: Init makes the reader, TurnOn and TurnOff file it
// with the spatial manager and take it out, and the reader answers position and radius queries
// from its owner. Init has to come before TurnOn, which does nothing without a reader.
ComponentFactoryOf<AiAvoidComponent> gAiAvoidCompFact;
const V_t kStill{0, 0, 0};
}  // namespace

// Empty on purpose: a reference to it pulls in this object file, and with it the static factory
// above.
void AiAvoidComponentFactoryForceLink() {}

const V_t* AiAvoidReader::GetPosition() const {
  ComponentContainer* c = mpOwner->GetOwner();
  return c ? c->GetCompPos() : &kStill;
}

void AiAvoidReader::HostSteeredRound() const { mpOwner->HostActed(); }

const V_t* AiAvoidReader::GetVelocity() const { return &kStill; }

float AiAvoidReader::GetRadius() const { return mpOwner->mSettings.radius; }

AiAvoidComponent::~AiAvoidComponent() {
  // The reader must leave the spatial manager before it is deleted.
  TurnOff();
  delete mpReader;
}

void AiAvoidComponent::Init() {
  if (mpReader) return;
  mpReader = new (std::nothrow) AiAvoidReader(this);
  if (!mpReader) return;
  mpReader->mnFlags |= AiSpatialReader::FLAG_OBSTACLE;
  // Sets the initial flag, as the reader did not exist for any earlier change.
  OnMoveableChanged(mpOwner && mpOwner->IsMovable());
}

void AiAvoidComponent::OnMoveableChanged(bool movable) {
  if (!mpReader) return;
  if (movable)
    mpReader->mnFlags |= AiSpatialReader::FLAG_MOVES;
  else
    mpReader->mnFlags &= (u8)~AiSpatialReader::FLAG_MOVES;
}

void AiAvoidComponent::TurnOn() {
  if (mbOn || !mpReader) return;
  // When filing fails the component stays off, so a later call can try again.
  if (!AiSpatialMgr::ReaderAdd(mpReader)) return;
  mbOn = 1;
  OSReport("AiAvoidComponent: %08x on\n", mpOwner ? (u32)mpOwner->GetName() : 0u);
}

void AiAvoidComponent::TurnOff() {
  if (!mbOn) return;
  AiSpatialMgr::ReaderRemove(mpReader);
  mbOn = 0;
}
