// ComponentContainer and ComponentContainerGeneral (see componentcontainer.h).

#include "components/componentcontainer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "components/archetypes.h"
#include "components/component.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/componentsettings.h"
#include "components/namerefs.h"
#include "core/brixmtx.h"
#include "core/byteorder.h"
#include "core/citymgr.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "host/mtx.h"
#include "host/os.h"

// Runs the tree of world objects: builds their components, updates and draws them, carries
// messages through them and decides when they may be destroyed. The base class reaches components
// through GetNumComponents and GetComponent; ComponentContainerGeneral owns the array behind those
// two. A world matrix is the local one times the parent's world, rebuilt by UpdateCompMtx after
// Update clears CCF_COMPMTXVALID. Release leads to DeleteIfUnlocked, which holds back while the
// busy count is above 0. City lock counts add up along the parents, so a child that moves takes
// its whole count with it.
void (*ComponentContainer::mpfLockFileFunc)(unsigned, int) = nullptr;

namespace {

void Concat(const Mtx_t* a, const Mtx_t* b, Mtx_t* out) {
  // The product is built in r first, so out may be the same matrix as a or b; callers pass &mLocal
  // as both input and output.
  Mtx_t r;
  PSMTX44Concat(a->m, b->m, r.m);
  *out = r;
}

}  // namespace

// Sets mpParent and the depth but does not enter the parent's child list; AddChildLink does that.
// Both lock counts start at 0, so whoever creates the container has to add the locks that keep it.
ComponentContainer::ComponentContainer(const Mtx_t* local, Archetype* archetype, RomInstanceStr* entry,
                                       CityGridInstance* instance, int id, ComponentContainer* parent,
                                       int deleteWhenUnlocked, int persistent, int globalSave, unsigned context)
    : mId(id), mpArchetype(archetype), mLocal(*local), mpRomInstance(entry), mpCityInstance(instance),
      mContext(context), mDepth(parent ? parent->mDepth + 1 : 0), mLockCount(0), mCityLockCount(0),
      mFlags(CCF_CREATECHILDRENATSTART | CCF_RENDERING | CCF_CANOCCLUDE), mLockedFile(0), mpParent(parent),
      mpSibling(nullptr), mpChild(nullptr) {
  if (entry) RomInstanceStr::HostOwnCreate(entry->Name(), 0, 0);  // the container's own reference
  if (parent) {
    Concat(&mLocal, &parent->mWorld, &mWorld);
  } else {
    mWorld = mLocal;
  }
  if (deleteWhenUnlocked) mFlags |= CCF_DELETEWHENUNLOCKED;
  if (persistent) mFlags |= CCF_PERSISTENT;
  if (globalSave) mFlags |= CCF_GLOBALSAVE;
}

ComponentContainer::~ComponentContainer() {
  HostRetireHandle();  // the components are the derived class's, gone by now
  // Gives back the reference the constructor took with HostOwnCreate.
  if (mpRomInstance) mpRomInstance->Delete(0);
  // Pairs with SetLockedFile, which called the same hook with 1.
  if ((mFlags & CCF_LOCKEDFILE) && mpfLockFileFunc) mpfLockFileFunc(mLockedFile, 0);
}

void ComponentContainer::HostRetireHandles() {
  HostRetireHandle();
  for (unsigned i = 0; i < GetNumComponents(); i++) GetComponent(i)->HostRetireHandle();
}

void ComponentContainer::InitZephyrFields(VM::VMObject* table) {
  ZephyrObject::InitZephyrFields(table);
  // Puts the script table of each component that has one into the container's own table under the
  // component's name, which lets a script reach it as a field.
  for (unsigned i = 0; i < GetNumComponents(); i++) {
    Component* c = GetComponent(i);
    if (!c->IsZephyrObject()) continue;
    if (VM::VMObject* t = c->GetZephyrTable()) {
      VM::VarType v{VM::T_TABLE, 0, Ptr32_Encode(t)};
      VM::SetTableVar(table, (unsigned)c->GetName(), &v);
    }
  }
}

bool ComponentContainer::IsZephyrType(int type) { return type == ZEPHYR_TYPE || ZephyrObject::IsZephyrType(type); }

void ComponentContainer::Update(float) {
  // Clearing the flag lets the first UpdateCompMtx after this rebuild the world matrix; later
  // calls return at once until the next Update.
  mFlags &= ~CCF_COMPMTXVALID;
  if (!mpArchetype || !mpArchetype->updateScript) return;
  EnterBusy();
  {
    HostNamesGiver given(Component_DescribeGiver, this);  // its update script not there is named as its archetype's
    ComponentScript_Call(mpArchetype->updateScript, this, false, 0);
  }
  LeaveBusy();
}

int ComponentContainer::Render(int pass) {
  int r = 0;
  for (unsigned i = 0; i < GetNumComponents(); i++) {
    r |= GetComponent(i)->Render(pass);  // a type counts what it draws
  }
  // Children are drawn even when this container's own components drew nothing, and their bits
  // count towards its culled state.
  for (ComponentContainer* c = mpChild; c; c = c->mpSibling) r |= c->Render(pass);
  if (r == 0) {
    mFlags |= CCF_CULLED;
  } else {
    mFlags &= ~CCF_CULLED;
  }
  // Bit 2 wins over bit 1: results 1 and 2 from two components combine to 3, and 2 is returned.
  return (r & 2) ? 2 : (r & 1);
}

unsigned ComponentContainer::PersistenceSize() {
  unsigned n = 0;
  for (unsigned i = 0; i < GetNumComponents(); i++) n += GetComponent(i)->PersistenceSize();
  return n;
}

void* ComponentContainer::PersistenceLoad(void* p) {
  EnterBusy();  // a component may call scripts on load
  // The image holds no names or sizes of its own, so components must be read in the order
  // PersistenceSave wrote them. One that advances p by a different amount shifts every block after
  // it.
  for (unsigned i = 0; i < GetNumComponents(); i++) p = GetComponent(i)->PersistenceLoad(p);
  LeaveBusy();
  return p;
}

void* ComponentContainer::PersistenceSave(void* p) {
  for (unsigned i = 0; i < GetNumComponents(); i++) p = GetComponent(i)->PersistenceSave(p);
  return p;
}

void ComponentContainer::PersistenceReset() {
  EnterBusy();  // a component may call scripts on reset
  for (unsigned i = 0; i < GetNumComponents(); i++) GetComponent(i)->PersistenceReset();
  LeaveBusy();
}

void ComponentContainer::PreDelete() {
  ComponentContainer* parent = mpParent;
  if (!parent) return;
  // The local matrix takes in the parent's world matrix while the parent is still known; with no
  // parent, local and world are the same thing.
  Concat(&mLocal, &parent->mWorld, &mLocal);
  // Drops the parent's lock directly instead of through Release, which would try to delete the
  // container again.
  if (mFlags & CCF_OWNEDBYPARENT) mLockCount--;
  // The ancestors' counts include this container's city locks, so they are taken off from the
  // parent upwards before the link goes.
  parent->UnlockCityInst(mCityLockCount);
  parent->RemoveChildLink(this);
  mpParent = nullptr;
}

// Message delivery nests (relays, event scripts re-sending); a loop made by
// data would recurse without end. Past MAX_MSG_DEPTH the whole delivery that
// started at the outermost SendMsg stops sending, reported once.
namespace {
int gMsgDepth;
bool gMsgCut;
HostGivenMessage* gpGiven;  // the innermost watch open
}  // namespace

HostGivenMessage::HostGivenMessage(int msg, const Component* from) : mMsg(msg), mpFrom(from), mpPrev(gpGiven) {
  // Open watches form a stack through mpPrev, so they must close in the reverse order of opening,
  // as scoped locals do.
  gpGiven = this;
}

HostGivenMessage::~HostGivenMessage() {
  gpGiven = mpPrev;
  // Reports only a nonzero message that reached at least one container and found no taker. A send
  // that reached nothing is not reported.
  if (mMsg && mReached && !mTaken && !NameRef_EngineMessage((u32)mMsg)) HostNames_ReportLack("sent message", (u32)mMsg);
}

void HostGivenMessage::Reach(ComponentContainer* c) {
  mReached = true;
  // An event script counts as a taker whatever messages it really handles, since its presence is
  // all that is tested.
  if (c->GetArchetype() && c->GetArchetype()->eventScript) mTaken = true;
  // The search stops at the first taker. The sender is passed over, so a relay that holds the word
  // in its own settings does not count as the receiver.
  for (unsigned i = 0; !mTaken && i < c->GetNumComponents(); i++)
    mTaken = c->GetComponent(i) != mpFrom && c->GetComponent(i)->HostMayTake(mMsg);
}

void ComponentContainer::SendMsg(int msg, int recurse) {
  if (msg == 0 || gMsgCut) return;
  // The depth is the number of deliveries under way. With a limit of 64, the 64th nested call
  // still runs and the 65th finds 64 here, sets gMsgCut and returns.
  if (gMsgDepth >= MAX_MSG_DEPTH) {
    gMsgCut = true;
    OSReport("ComponentContainer::SendMsg - Error, message %08x to %08x nested %d deep, delivery stopped\n", (u32)msg,
             (u32)mId, gMsgDepth);
    return;
  }
  gMsgDepth++;
  // Every open watch for this message is told, not just the innermost, because an outer sender's
  // word may be passed on by a nested send. A watch that already has a taker is skipped.
  for (HostGivenMessage* g = gpGiven; g; g = g->mpPrev)
    if (g->mMsg == msg && !g->mTaken) g->Reach(this);
  // Held until the subtree is done too, so a release by a handler cannot destroy this container
  // while its components and child list are still being walked.
  EnterBusy();
  {
    // A name of its settings not there, or its event script's, is named as
    // its archetype's, whoever sent the message.
    HostNamesGiver given(Component_DescribeGiver, this);
    for (unsigned i = 0; i < GetNumComponents(); i++) {
      GetComponent(i)->Message(msg);  // a type counts the messages it acts on
    }
    // The event script runs after the components, so it finds them as the message left them.
    if (mpArchetype && mpArchetype->eventScript) ComponentScript_Call(mpArchetype->eventScript, this, true, msg);
  }
  if (recurse) {
    for (ComponentContainer* c = mpChild; c; c = c->mpSibling) c->SendMsg(msg, recurse);
  }
  LeaveBusy();
  // Only the outermost call brings the depth to 0, and that ends the cut; until then each further
  // send returns at the top.
  if (--gMsgDepth == 0) gMsgCut = false;
}

Component* ComponentContainer::GetComponentByName(int name) {
  // The first match in component order wins when two share a name.
  for (unsigned i = 0; i < GetNumComponents(); i++) {
    if (GetComponent(i)->GetName() == name) return GetComponent(i);
  }
  return nullptr;
}

Component* ComponentContainer::GetComponentByType(int type) {
  for (unsigned i = 0; i < GetNumComponents(); i++) {
    if (GetComponent(i)->GetType() == type) return GetComponent(i);
  }
  return nullptr;
}

int ComponentContainer::GetAllComponentsByType(int type, Component** out, int max) {
  int n = 0;
  // The result is the number written to out, at most max; further matches are neither stored nor
  // counted.
  for (unsigned i = 0; i < GetNumComponents() && n < max; i++) {
    if (GetComponent(i)->GetType() == type) out[n++] = GetComponent(i);
  }
  return n;
}

int ComponentContainer::IsDead() {
  // One component that is not dead keeps the container alive here; a container without components
  // counts as dead.
  for (unsigned i = 0; i < GetNumComponents(); i++) {
    if (!GetComponent(i)->IsDead()) return 0;
  }
  return 1;
}

int ComponentContainer::IsMovable() {
  // A container also counts as movable when an ancestor is, since its world matrix follows the
  // ancestor's.
  for (ComponentContainer* c = this; c; c = c->mpParent) {
    if (c->mFlags & CCF_MOVABLE) return 1;
  }
  return 0;
}

void ComponentContainer::EnableMovable() {
  // The walk covers the subtree and the later siblings with theirs.
  for (ComponentContainer* c = this; c; c = c->mpSibling) {
    c->mFlags |= CCF_MOVABLE;
    for (unsigned i = 0; i < c->GetNumComponents(); i++) c->GetComponent(i)->OnMoveableChanged(true);
    // One call on the first child is enough, as the loop there goes on through its siblings. In a
    // list C, B, A, a call on B marks B and A with their subtrees, but not C.
    if (c->mpChild) c->mpChild->EnableMovable();
  }
}

void ComponentContainer::EnableRendering(int on) {
  if (on) {
    // The flag changes before the message goes out, so a handler that reads it sees the new state.
    mFlags |= CCF_RENDERING;
    SendMsg(MSG_RENDER_ON, 1);
  } else {
    mFlags &= ~CCF_RENDERING;
    SendMsg(MSG_RENDER_OFF, 1);
  }
}

void ComponentContainer::EnableOcclusion(int on) {
  for (ComponentContainer* c = this; c; c = c->mpParent) {
    // Switching on is refused if this container, or one passed on the way up, may not occlude.
    // Switching off has no such test.
    if (on && !(c->mFlags & CCF_CANOCCLUDE)) return;
    // Only the nearest container with a city instance, this one included, is told; the walk ends
    // there even without a city manager.
    if (c->mpCityInstance) {
      if (CityMgrPub* city = CityMgrPub_GetCityMgr()) city->SetObjectDynamicState(c->mpCityInstance, !on);
      return;
    }
  }
}

void ComponentContainer::SetCanOcclude(int on) {
  if (on) {
    mFlags |= CCF_CANOCCLUDE;
  } else {
    mFlags &= ~CCF_CANOCCLUDE;
  }
}

void ComponentContainer::SetMtx(const Mtx_t* m) {
  // Changes the local matrix alone. The world matrix follows at the next rebuild, which waits for
  // Update if this frame's has been done.
  mLocal = *m;
  mFlags |= CCF_MOVABLE;
}

void ComponentContainer::SetPos(const V_t* p) {
  // The translation is in row 3 of the matrix, which is why products are written as local times
  // parent.
  mLocal.m[3][0] = p->x;
  mLocal.m[3][1] = p->y;
  mLocal.m[3][2] = p->z;
  mLocal.m[3][3] = 1.0f;
  mFlags |= CCF_MOVABLE;
}

void ComponentContainer::SetCompPos(const V_t* p) {
  // Writes the world matrix directly and leaves the local one alone, so the next rebuild in
  // UpdateCompMtx overwrites it.
  mWorld.m[3][0] = p->x;
  mWorld.m[3][1] = p->y;
  mWorld.m[3][2] = p->z;
}

void ComponentContainer::MulCompMtx(const Mtx_t* a, const Mtx_t* b) { Concat(a, b, &mWorld); }

void ComponentContainer::UpdateCompMtx() {
  if (mFlags & CCF_COMPMTXVALID) return;
  mFlags |= CCF_COMPMTXVALID;
  if (mpParent) {
    // The parent's world matrix is taken as it stands and not refreshed here, so the parent has to
    // be updated first for a child to follow it within the same frame.
    Concat(&mLocal, &mpParent->mWorld, &mWorld);
  } else {
    mWorld = mLocal;
  }
}

RomInstance* ComponentContainer::GetRomInstance() { return mpRomInstance ? mpRomInstance->RomInstance() : nullptr; }

void ComponentContainer::Lock() {
  mLockCount++;
  LockCityInst(1);
}

int ComponentContainer::Release() {
  mLockCount--;
  UnlockCityInst(1);
  // Must come last, as the container may be gone afterwards. On a result of 1 the caller must not
  // touch it again.
  return DeleteIfUnlocked();
}

bool ComponentContainer::HostReleaseScriptLock() {
  if (mScriptLocks <= 0 || mLockCount <= 0) return false;
  // Counted down before Release, which may destroy the container.
  mScriptLocks--;
  Release();
  return true;
}

int ComponentContainer::DeleteIfUnlocked() {
  // All three conditions must hold. A busy container stays even at 0 locks, since code further up
  // the call stack is still using it.
  if (mLockCount != 0 || !(mFlags & CCF_DELETEWHENUNLOCKED) || IsBusy()) return 0;
  ComponentContainerMgr::PreDeleteContainer(this);
  delete this;
  return 1;
}

void ComponentContainer::LockCityInst(int n) {
  for (ComponentContainer* c = this; c; c = c->mpParent) {
    // Each ancestor is counted as well: one Lock on a child adds 1 to the child, its parent and
    // every container above. The count is kept even where there is no city instance to lock.
    c->mCityLockCount += n;
    CityMgrPub* city = CityMgrPub_GetCityMgr();
    for (int i = 0; city && c->mpCityInstance && i < n; i++) city->LockObject(c->mpCityInstance);
  }
}

void ComponentContainer::UnlockCityInst(int n) {
  for (ComponentContainer* c = this; c; c = c->mpParent) {
    c->mCityLockCount -= n;
    CityMgrPub* city = CityMgrPub_GetCityMgr();
    for (int i = 0; city && c->mpCityInstance && i < n; i++) city->UnlockObject(c->mpCityInstance);
  }
}

void ComponentContainer::CreateChildren() {
  RomInstance* inst = GetRomInstance();
  if (!inst || (mFlags & CCF_CHILDRENCREATED)) return;
  // Set before the loop, so a call that comes back here while the children are being made returns
  // at once.
  mFlags |= CCF_CHILDRENCREATED;
  u32 count = RomInstance_NumChildren(inst);
  for (u32 i = 0; i < count; i++) {
    RomInstanceStr* entry = RomInstanceStr::HostOwnCreate(RomInstance_Child(inst, i), 0, 0);
    if (!entry) continue;
    ComponentContainer* child = ComponentContainerMgr::CreateContainer(entry, nullptr, mFlags & CCF_DELETEWHENUNLOCKED,
                                                                       (mFlags & CCF_PERSISTENT) != 0, this, 0, 0);
    if (child) {
      // Marks the lock on the child as the parent's, which DetachChild, DeleteChildren and
      // PreDelete later drop.
      child->mFlags |= CCF_OWNEDBYPARENT;
      AddChildLink(child);
    }
    // Ends the loop's own reference whether or not a child was made; a container takes a separate
    // one in its constructor.
    entry->Delete(0);
  }
}

void ComponentContainer::AddChildLink(ComponentContainer* child) {
  // Only the list is changed; mpParent is left to the caller.
  child->mpSibling = mpChild;
  mpChild = child;
}

bool ComponentContainer::RemoveChildLink(ComponentContainer* child) {
  // Walks the links themselves, not the containers, so removing the first child needs no special
  // case.
  for (ComponentContainer** link = &mpChild; *link; link = &(*link)->mpSibling) {
    if (*link == child) {
      *link = child->mpSibling;
      child->mpSibling = nullptr;
      return true;
    }
  }
  return false;
}

bool ComponentContainer::AttachChild(ComponentContainer* child, int owned, int localSpace) {
  // Starts at this container, so attaching it to itself is refused as well as attaching an
  // ancestor.
  for (ComponentContainer* p = this; p; p = p->mpParent) {
    if (p == child) return false;  // a loop in the tree
  }
  if (ComponentContainer* old = child->mpParent) {
    // The child's whole city count moves: with a count of 2, the old parent and its ancestors lose
    // 2 and the new ones gain 2.
    old->UnlockCityInst(child->mCityLockCount);
    old->RemoveChildLink(child);
  }
  AddChildLink(child);
  child->mpParent = this;
  LockCityInst(child->mCityLockCount);
  if (owned && !(child->mFlags & CCF_OWNEDBYPARENT)) {
    child->mFlags |= CCF_OWNEDBYPARENT;
    // Raises the plain lock only, without a city lock; the places that drop the parent's lock do
    // the same, which keeps the city counts level.
    child->mLockCount++;
  }
  if (!localSpace) {
    Mtx_t inverse;
    Mtx_FastInverse(&inverse, &mWorld);
    // Multiplying by the inverse cancels the parent's world matrix in the later product. A root at
    // x = 12 put under an unrotated parent at x = 10 gets local x = 2, and 2 + 10 is 12 again.
    Concat(&child->mLocal, &inverse, &child->mLocal);
  }
  return true;
}

bool ComponentContainer::DetachChild(ComponentContainer* child) {
  if (child->mpParent != this) return false;
  // Done while the child surely exists, since DeleteIfUnlocked below may destroy it.
  Concat(&child->mLocal, &mWorld, &child->mLocal);
  UnlockCityInst(child->mCityLockCount);
  child->mpParent = nullptr;
  RemoveChildLink(child);
  if (child->mFlags & CCF_OWNEDBYPARENT) {
    child->mFlags &= ~CCF_OWNEDBYPARENT;
    child->mLockCount--;
    child->DeleteIfUnlocked();
  }
  return true;
}

void ComponentContainer::DeleteChildren() {
  ComponentContainer* c = mpChild;
  // The list is emptied first, so nothing run during the loop can reach half-detached children
  // through it.
  mpChild = nullptr;
  while (c) {
    // Read now, because c may be destroyed below and its sibling link is cleared in any case.
    ComponentContainer* next = c->mpSibling;
    UnlockCityInst(c->mCityLockCount);
    c->mpParent = nullptr;
    c->mpSibling = nullptr;
    bool owned = (c->mFlags & CCF_OWNEDBYPARENT) != 0;
    if (owned) {
      c->mLockCount--;
      c->mFlags &= ~CCF_OWNEDBYPARENT;  // no parent holds it any more
    }
    // A child the parent did not own is never deleted here, and an owned one survives while others
    // lock it or it is busy. Only survivors have their matrix changed; a deleted child must not be
    // touched.
    if (!owned || !c->DeleteIfUnlocked()) {
      Concat(&c->mLocal, &mWorld, &c->mLocal);  // stays where it was, now a root
    }
    c = next;
  }
  // Lets CreateChildren build the children again.
  mFlags &= ~CCF_CHILDRENCREATED;
}

void ComponentContainer::Beam(const Mtx_t* m) {
  if (mpParent) {
    Concat(m, &mpParent->mWorld, &mWorld);
  } else {
    mWorld = *m;
  }
  // Components are told after the world matrix is set, so they can read the new place; the local
  // matrix stays as it was.
  for (unsigned i = 0; i < GetNumComponents(); i++) GetComponent(i)->Beam(m);
  for (ComponentContainer* c = mpChild; c; c = c->mpSibling) c->Beam(m);
}

void ComponentContainer::SetLockedFile(unsigned id) {
  mLockedFile = id;
  if (mpfLockFileFunc) mpfLockFileFunc(id, 1);
  // The flag is set even without a hook; the destructor tests both before it unlocks.
  mFlags |= CCF_LOCKEDFILE;
}

// ---- ComponentContainerGeneral ------------------------------------------------

ComponentContainerGeneral::ComponentContainerGeneral(const Mtx_t* local, Archetype* archetype, RomInstanceStr* entry,
                                                     CityGridInstance* instance, int id, ComponentContainer* parent,
                                                     int deleteWhenUnlocked, int persistent, int globalSave,
                                                     unsigned context)
    : ComponentContainer(local, archetype, entry, instance, id, parent, deleteWhenUnlocked, persistent, globalSave,
                         context) {}

ComponentContainerGeneral::~ComponentContainerGeneral() {
  // Must happen here, not in the base destructor, because the component array can be reached only
  // while the derived part exists. After PreDelete the count is 0 and the pointer null, so the
  // rest does nothing.
  HostRetireHandles();
  for (unsigned i = 0; i < mNumComponents; i++) delete mpapComponents[i];
  delete[] mpapComponents;
}

namespace {

// Host: tells the record of places (core/hostnames.h) the names a placed
// object's overrides of a component of type hand over: each word, text and
// list item of its fields, from the type's setting.
void HandOverrides(const ComponentHeader* first, u32 type) {
  const ArchetypeMgr::Registration* r = ArchetypeMgr::FindRegistration(type);
  if (!r) return;
  char owner[96], name[96], buf[16];
  // Copied out of buf, which is used again for each field's name below.
  snprintf(owner, sizeof owner, "%s", HostNames_Written(type, buf, sizeof buf));
  // A component's fields follow its header, so the walk ends at the next component header or at
  // the end of the chain.
  for (const ComponentHeader* h = first; h && !ComponentHeader_IsComponent(h); h = ComponentHeader_Next(h)) {
    const ComponentStructDescEntry* e = Component_FindField(r->table, (unsigned)r->count, ComponentHeader_Name(h));
    if (!e) continue;
    snprintf(name, sizeof name, "%s", HostNames_Written(ComponentHeader_Name(h), buf, sizeof buf));
    const u8* data = static_cast<const u8*>(ComponentHeader_Data(h));
    const u32 size = ComponentHeader_DataSize(h);
    if (e->type == CSD_STRING) {
      char text[CSD_STRING_SIZE];
      // The precision limits the read to the field's own size, so the data needs no terminator;
      // longer text is cut to fit the array.
      snprintf(text, sizeof text, "%.*s", (int)(size < CSD_STRING_SIZE ? size : CSD_STRING_SIZE - 1), (const char*)data);
      if (text[0]) HostNames_Handed(Keystone::Crc32(text).Value(), HOSTNAMES_SETTING, owner, name);
    } else if (e->type == CSD_LIST || e->type == CSD_MULTILIST || e->type == CSD_CONVERTEDLIST) {
      const u32 n = size >= 4 ? ReadBE32(data) : 0;
      // The stored count is not relied on alone: with a size of 12 and a count of 5, items 0 and 1
      // end at bytes 8 and 12 and are read, and item 2 would end at 16, so the loop stops.
      for (u32 i = 0; i < n && 4 + 4 * (size_t)i + 4 <= size; i++)
        HostNames_Handed(ReadBE32(data + 4 + 4 * i), HOSTNAMES_SETTING, owner, name);
    } else if (e->type == CSD_WORD || e->type == CSD_INT || e->type == CSD_WORD4) {
      for (u32 i = 0; i < (e->type == CSD_WORD4 ? 4u : 1u) && 4 * i + 4 <= size; i++)
        HostNames_Handed(ReadBE32(data + 4 * i), HOSTNAMES_SETTING, owner, name);
    }
  }
}

}  // namespace

bool ComponentContainerGeneral::Init(const ComponentHeader* headers) {
  Component* work[MAX_COMPONENTS];
  int fromArchetype[MAX_COMPONENTS];
  unsigned n = 0;
  bool ok = true;
  // Takes ownership of c in either case: when the array is full it deletes c, so the caller must
  // not use it after a false.
  auto append = [&](Component* c, int flag) {
    if (n < (unsigned)MAX_COMPONENTS) {
      work[n] = c;
      fromArchetype[n++] = flag;
      return true;
    }
    OSReport("ComponentContainer %08x: more than %d components\n", (u32)mId, MAX_COMPONENTS);
    delete c;
    return false;
  };
  for (u32 i = 0; mpArchetype && i < mpArchetype->numComponents; i++) {
    const ArchetypeComponent* e = mpArchetype->components[i];
    Component* c = ComponentFactoryMgr::CreateComponent((int)e->name, (int)e->type, this, e->settings.get());
    // A type without a factory leaves no slot; one that runs out of memory fails the container.
    if (c) {
      append(c, 1);
    } else if (ComponentFactoryMgr::FindFactory((int)e->type)) {
      // The loop over the archetype goes on, but the overrides are then skipped and Init returns
      // false further down.
      ok = false;
    }
  }
  for (const ComponentHeader* h = headers; h && ok; h = ComponentHeader_Next(h)) {
    if (!ComponentHeader_IsComponent(h)) continue;
    int name = (int)ComponentHeader_Name(h);
    int type = (int)ComponentHeader_Type(h);
    unsigned k = 0;
    while (k < n && work[k]->GetName() != name) k++;
    // With two archetype components, an override naming the second finds k = 1. An unknown name
    // ends at k = 2, and append then puts the new component at index 2, so work[k] is right in
    // both cases.
    if (k == n) {
      // No defaults are passed, since the archetype has no settings for this component; a
      // ComponentWith class starts from zeros.
      Component* c = ComponentFactoryMgr::CreateComponent(name, type, this, nullptr);
      if (!c) {
        if (ComponentFactoryMgr::FindFactory(type)) ok = false;
        continue;
      }
      if (!append(c, 0)) continue;
    }
    // An override whose type differs from the component of that name is passed over, because its
    // fields belong to another settings table.
    if (work[k]->GetType() != type) continue;
    if (gHostNamesRecording) HandOverrides(ComponentHeader_Next(h), (u32)type);
    ArchetypeMgr::HostNoteOverrides(ComponentHeader_Next(h), (u32)type);
    work[k]->LoadParams(ComponentHeader_Next(h), fromArchetype[k]);
  }
  if (n) {
    mpapComponents = new (std::nothrow) Component*[n];
    if (!mpapComponents) {
      // The array that would own them does not exist yet, so they are deleted here.
      for (unsigned i = 0; i < n; i++) delete work[i];
      return false;
    }
    memcpy(mpapComponents, work, n * sizeof(Component*));
  }
  // Stored before the failure return, so the destructor frees the components already made.
  mNumComponents = n;
  if (!ok) return false;
  HostNamesGiver given(Component_DescribeGiver,
                       static_cast<const ComponentContainer*>(this));  // a name of its settings not there is named
  // Init runs only once every component exists and has its overrides, so one may look up another
  // by name or type.
  for (unsigned i = 0; i < n; i++) {
    mpapComponents[i]->Init();
    // A single component is enough to turn off the creation of children at the start.
    if (!mpapComponents[i]->IsChildrenCreatedAtStartup()) mFlags &= ~CCF_CREATECHILDRENATSTART;
  }
  return true;
}

void ComponentContainerGeneral::PreDelete() {
  // The base leaves the parent first, while the components still exist.
  ComponentContainer::PreDelete();
  for (unsigned i = 0; i < mNumComponents; i++) delete mpapComponents[i];
  delete[] mpapComponents;
  // Clearing the array and the count makes the destructor's own clean-up do nothing, and calls in
  // between see a container without components.
  mpapComponents = nullptr;
  mNumComponents = 0;
}
