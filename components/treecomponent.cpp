// TreeComponent and its factory (see treecomponent.h).

#include "components/treecomponent.h"

#include "core/brixfrustum.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "gfx/scene.h"
#include "gfx/treemgr.h"
#include "host/os.h"

// Shows and hides a particle tree taken from the container's rom instance. TurnOn checks the
// instance's record, adds a tree to the tree manager and then takes the texture; TurnOff gives
// both back. Messages, loading and resets all go through these two, and a non-null mpTree is what
// counts as shown. Update only switches the visibility of a tree that is shown.
const ComponentStructDescEntry TreeComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},  // shown at start
    {0x750F694A, CSD_INT, 4, 0, nullptr, 0},  // show message
    {0xA3911CA7, CSD_INT, 8, 0, nullptr, 0},  // hide message
};

namespace {

ComponentFactoryOf<TreeComponent> gTreeFactory;

RomInstance* DefaultLookup(ComponentContainer* c) { return c->GetRomInstance(); }
// Replaceable through HostSetRomInstanceLookup; it is never null, since passing null there
// restores the default.
TreeComponent::RomInstanceLookup gLookup = DefaultLookup;

// The tree-particles record of the instance when its entry holds the
// header and every particle its count names; else null (reported).
const RomTreeParticles* TreeRecord(const RomInstance* inst) {
  const u8* data = inst ? RomInstance_FindStreamEntry(inst, ROMENTRY_TREE) : nullptr;
  if (!data) return nullptr;
  // The length word counts 4-byte units and sits in the 8 bytes before the data, which the total
  // includes. 64-bit sums keep a huge count from wrapping around.
  u64 bytes = (u64)RomEntry_Length(data - 8) * 4;
  const RomTreeParticles* rec = reinterpret_cast<const RomTreeParticles*>(data);
  // The size test must come first: it makes sure the count can be read and that the subtraction
  // after it cannot go below zero. Ten particles need 160 bytes beyond the two headers.
  if (bytes < 8 + sizeof(RomTreeParticles) ||
      (u64)RomTreeParticles_Count(rec) * 16 > bytes - 8 - sizeof(RomTreeParticles)) {
    OSReport("TreeComponent: tree entry of instance %08x is too short\n", RomInstance_Id(inst));
    return nullptr;
  }
  return rec;
}

}  // namespace

void TreeComponentFactoryForceLink() {}

void TreeComponent::HostSetRomInstanceLookup(RomInstanceLookup fn) { gLookup = fn ? fn : DefaultLookup; }

void TreeComponent::TurnOn() {
  // A tree already shown is kept, so repeated show messages add no second one.
  if (mpTree || !mpOwner || !TreeMgr::spTreeMgr) return;
  const RomTreeParticles* rec = TreeRecord(gLookup(mpOwner));
  if (!rec) return;
  mpTree = TreeMgr::spTreeMgr->AddTree(mpOwner->GetCompMtx(), rec);
  // Leaving here means no texture is taken without a tree to go with it.
  if (!mpTree) return;
  mpTree->HostSetDrawnCB([](void* self) { static_cast<TreeComponent*>(self)->HostActed(); }, this);  // drawn
  // Host: the city's "tree" item names the texture, and it is looked up
  // from there alone, whatever else hands the same word.
  const u32 texture = RomTreeParticles_Texture(rec);
  HostNamesKept kept;
  if (gHostNamesRecording) {
    const u32 place = HostNames_PlaceAt(HOSTNAMES_ITEM, "city", "tree", 2, 0);
    HostNames_HandedFrom(texture, place);
    kept.Keep(texture, place, "texture");
  }
  HostNamesHandAgain again(kept);
  mpTexture = TexRomStr::Create(texture, 0, 0);
  OSReport("TreeComponent: %08x shows a tree of %u cards\n", (u32)mpOwner->GetName(), RomTreeParticles_Count(rec));
}

// Can be called at any time: both pointers are tested and then cleared, so a second call does
// nothing and a later TurnOn starts afresh.
void TreeComponent::TurnOff() {
  if (mpTree && TreeMgr::spTreeMgr) TreeMgr::spTreeMgr->RemoveTree(mpTree);
  mpTree = nullptr;
  if (mpTexture) mpTexture->Delete(0);
  mpTexture = nullptr;
}

void TreeComponent::Message(int msg) {
  if (msg == 0) return;
  if (msg == mSettings.showMessage) {
    HostActed();
    // If show and hide are the same message, show wins, as the hide test is only reached when this
    // one fails.
    TurnOn();
  } else if (msg == mSettings.hideMessage) {
    HostActed();
    if (mpTree) OSReport("TreeComponent: %08x hides its tree\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
    TurnOff();
  }
}

void TreeComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpTree) return;
  const f32* cull = mpTree->GetCullSphere();
  V_t pos = mpTree->GetPos();
  // The cull sphere is relative to the tree: centre (0, 2, 0) at position (10, 0, 5) is tested at
  // (10, 2, 5) with its radius unchanged.
  Sphere s{{cull[0] + pos.x, cull[1] + pos.y, cull[2] + pos.z}, cull[3]};
  mpTree->SetVisible(Frustum_x_Sphere(&Meadow_ScreenFrustum, &s) != 0);
}

void* TreeComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mpTree ? 1 : 0); }

void* TreeComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  // The image holds just the flag, so a shown tree is built again from its record; if that fails,
  // the component stays hidden.
  if (on) {
    TurnOn();
  } else {
    TurnOff();
  }
  return p;
}

void TreeComponent::PersistenceReset() {
  if (mSettings.shownAtStart) {
    TurnOn();
  } else {
    TurnOff();
  }
}
