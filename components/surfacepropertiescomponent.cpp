// Surface, material and surface-reference components and their factories
// (see surfacepropertiescomponent.h). Main thread only.

#include "components/surfacepropertiescomponent.h"

#include <cstring>
#include <iterator>
#include <new>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/havokphysics.h"
#include "components/physicalcomponent.h"
#include "core/brixheap.h"
#include "core/brixmtx.h"
#include "core/hostnames.h"
#include "host/mtx.h"
#include "host/os.h"

namespace {

// Holds descriptive data about surfaces and materials and answers lookups on it. The factories at
// startup announce each type with its field table; components then start on the defaults block
// they are given, and LoadParams moves the two larger ones to a private copy before applying
// overrides. Users go from a container to a description through FindDescription, which may follow
// a reference to a shared container. A surface names its material by id, and the material table
// turns that id, a property type and a strength into an attribute.
constexpr ComponentStructDescEntry aSurfacePropertiesComponentStructDesc[] = {
    {0xF0576111, CSD_POSQUAT, 0, 0, nullptr, 0}, {0x9E296102, CSD_INT, 28, 0, nullptr, 0},
    {0xDC4B0235, CSD_INT, 32, 0, nullptr, 0},    {0x2901EB63, CSD_INT, 36, 0, nullptr, 0},
    {0xF0B753C4, CSD_INT, 40, 0, nullptr, 0},    {0x5E172924, CSD_INT, 44, 0, nullptr, 0},
    {0x2FD4AB25, CSD_INT, 48, 0, nullptr, 0},    {0x6FFEAFF4, CSD_INT, 52, 0, nullptr, 0},
    {0xF52F49C8, CSD_FLOAT, 56, 0, nullptr, 0},  {0x0D054473, CSD_INT, 60, 0, nullptr, 0},
    {0x8CB3373D, CSD_INT, 64, 0, nullptr, 0},    {0x39946666, CSD_INT, 68, 0, nullptr, 0},
    {0xE358D2BB, CSD_FLOAT, 72, 0, nullptr, 0},  {0xCD810045, CSD_FLOAT, 76, 0, nullptr, 0},
    {0xCB11814B, CSD_INT, 80, 0, nullptr, 0},    {0xA5727B0A, CSD_INT, 84, 0, nullptr, 0}};
constexpr u32 kMaterialTable = 0xF2C18A3A;  // its rows: material, property, threshold, value
constexpr ComponentStructDescEntry aMaterialPropertiesComponentStructDesc[] = {
    {kMaterialTable, CSD_MULTILIST, 0, 0, nullptr, 16}};
constexpr ComponentStructDescEntry aSurfaceRefComponentStructDesc[] = {{0x7DEF7410, CSD_INT, 0, 0, nullptr, 0}};

// Stands in for a missing settings block, so Settings() never returns null and its callers read
// zeros.
const SurfacePropertiesSettings kNoSurface{};

// Gives a component its own copy of its settings (zeros when it has none),
// then applies the override fields; nothing when memory runs out.
template <class T>
void LoadOwned(T*& settings, bool& owned, const ComponentHeader* fields, const ComponentStructDescEntry* table,
               unsigned count, int name, ComponentContainer* owner, int fromArchetype) {
  // The first call makes the copy; later calls apply their fields on top of it, so earlier
  // overrides survive. Without the copy the overrides would be written into the defaults block,
  // which the component does not own.
  if (!owned) {
    T* own = static_cast<T*>(_Mem_Alloc(sizeof(T)));
    // Leaving here keeps both the pointer and the owned flag as they were, so the component goes
    // on with its defaults and the destructor frees nothing.
    if (!own) return;
    if (settings) {
      memcpy(own, settings, sizeof(T));
    } else {
      memset(own, 0, sizeof(T));
    }
    settings = own;
    owned = true;
  }
  Component_InitStruct(settings, fields, count, table, name, owner ? owner->GetName() : 0, fromArchetype);
}

// The component of the type: the container's own, else through its
// "surfaceref", else on the default archetype's single instance.
Component* FindDescription(ComponentContainer* container, int type) {
  if (container) {
    if (Component* c = container->GetComponentByType(type)) return c;
    if (auto* ref = static_cast<SurfaceRefComponent*>(container->GetComponentByType(SurfaceRefComponent::TYPE))) {
      ComponentContainer* shared = ComponentContainerMgr::GetSingleInstance((int)ref->GetArchetypeName());
      Component* c = shared ? shared->GetComponentByType(type) : nullptr;
      if (type == SurfacePropertiesComponent::TYPE)
        OSReport("SurfaceRefComponent: %08x takes the surface of %08x%s\n", (u32)container->GetName(),
                 ref->GetArchetypeName(), c ? "" : ", which has none");
      // A container with a reference stops here: the result is whatever the shared container has,
      // null included, and the default archetype is not asked.
      return c;
    }
  }
  ComponentContainer* def = ComponentContainerMgr::GetSingleInstance((int)SURFACE_DEFAULT_ARCHETYPE);
  return def ? def->GetComponentByType(type) : nullptr;
}

// The table is a reference to the array (its size is the field count).
template <class C, int Type, u32 Size, const auto& Table>
class DescriptionFactory : public ComponentFactory {
 public:
  // Runs while globals are constructed, so it just queues the factory; the type and its field
  // layout are registered later, in Create.
  DescriptionFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register(Type, this);
    ArchetypeMgr::RegisterComponent(Type, (int)Size, Table, (int)std::size(Table));
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void* defaults) override {
    // The nothrow form gives the caller null when memory runs out, where plain new would throw.
    return new (std::nothrow) C(name, owner, defaults);
  }
  void Update(float, int) override {}
};

// LoadParams passes these counts as literals, so a table that grows or shrinks stops the build
// here until the literals are changed with it.
static_assert(std::size(aSurfacePropertiesComponentStructDesc) == 16);
static_assert(std::size(aMaterialPropertiesComponentStructDesc) == 1);
static_assert(std::size(aSurfaceRefComponentStructDesc) == 1);
// The size argument has to equal the size of the settings struct: the last field, at offset 84, is
// 4 bytes long, which makes 88.
DescriptionFactory<SurfacePropertiesComponent, SurfacePropertiesComponent::TYPE, 88,
                   aSurfacePropertiesComponentStructDesc>
    gSurfacePropertiesCompFact;
DescriptionFactory<MaterialPropertiesComponent, MaterialPropertiesComponent::TYPE, 4,
                   aMaterialPropertiesComponentStructDesc>
    gMaterialPropertiesCompFact;
DescriptionFactory<SurfaceRefComponent, SurfaceRefComponent::TYPE, 4, aSurfaceRefComponentStructDesc>
    gSurfaceRefCompFact;

}  // namespace

void SurfacePropertiesComponentFactoryForceLink() {}

// ---- SurfacePropertiesComponent ----------------------------------------------

SurfacePropertiesComponent::SurfacePropertiesComponent(int name, ComponentContainer* owner, void* defaults)
    : Component(name, owner), mpSettings(static_cast<SurfacePropertiesSettings*>(defaults)), mbOwned(false) {}

SurfacePropertiesComponent::~SurfacePropertiesComponent() {
  // Until LoadParams has made a copy, the pointer still refers to the defaults block, which must
  // not be freed here.
  if (mbOwned) Mem_Free(mpSettings);
}

void SurfacePropertiesComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  LoadOwned(mpSettings, mbOwned, fields, aSurfacePropertiesComponentStructDesc, 16, GetName(), mpOwner, fromArchetype);
}

void SurfacePropertiesComponent::Init() {
  // Host: a material no material table lists has no landing, footstep or
  // push of its own anywhere; said once.
  const u32 material = Settings()->materialId;
  HostNames_LookedUp("material", material);
  // Material 0 means none is named and is not reported, and without an archetype manager there is
  // nothing to search.
  if (material && ArchetypeMgr::mpMgr &&
      !ArchetypeMgr::HostGivesWord((u32)MaterialPropertiesComponent::TYPE, kMaterialTable, material, 4))
    HostNames_ReportLack("material", material);
}

const SurfacePropertiesSettings* SurfacePropertiesComponent::Settings() const {
  return mpSettings ? mpSettings : &kNoSurface;
}

SurfacePropertiesComponent* SurfacePropertiesComponent::FromComponentContainer(ComponentContainer* container) {
  return static_cast<SurfacePropertiesComponent*>(FindDescription(container, TYPE));
}

// Builds a matrix from the stored quaternion and position, then carries it through the container's
// matrix. For an unrotated, unscaled container at (10, 0, 0), a grapple position of (0, 2, 0)
// comes out at (10, 2, 0).
void SurfacePropertiesComponent::GetGrappleMtx(Mtx_t* out) const {
  const SurfacePropertiesSettings* s = Settings();
  Q_t q{s->grappleQuat[0], s->grappleQuat[1], s->grappleQuat[2], s->grappleQuat[3]};
  V_t p{s->grapplePos[0], s->grapplePos[1], s->grapplePos[2]};
  Mtx_t local;
  Mtx_QV(&local, &q, &p);
  if (!mpOwner) {
    *out = local;
    return;
  }
  Mtx_t r;
  PSMTX44Concat(local.m, mpOwner->GetCompMtx()->m, r.m);  // local first, then the container
  *out = r;
}

// ---- MaterialPropertiesComponent ---------------------------------------------

MaterialPropertiesComponent::MaterialPropertiesComponent(int name, ComponentContainer* owner, void* defaults)
    : Component(name, owner), mpSettings(static_cast<MaterialPropertiesSettings*>(defaults)), mbOwned(false) {}

MaterialPropertiesComponent::~MaterialPropertiesComponent() {
  if (mbOwned) Mem_Free(mpSettings);
}

void MaterialPropertiesComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  LoadOwned(mpSettings, mbOwned, fields, aMaterialPropertiesComponentStructDesc, 1, GetName(), mpOwner, fromArchetype);
}

MaterialPropertiesComponent* MaterialPropertiesComponent::FromComponentContainer(ComponentContainer* container) {
  return static_cast<MaterialPropertiesComponent*>(FindDescription(container, TYPE));
}

const ComponentListHeader* MaterialPropertiesComponent::Rows() const {
  // The raw value 0xCDCDCDCD counts as no table, like a null reference, and has to be caught
  // before get() makes a pointer of it.
  if (!mpSettings || !mpSettings->rows || mpSettings->rows.raw == 0xCDCDCDCDu) return nullptr;
  const ComponentListHeader* l = mpSettings->rows.get();
  // An empty list is also reported as null, so callers have one case to test.
  return ComponentList_Count(l) ? l : nullptr;
}

// Scans every row, so the table needs no sorting. With thresholds 0, 5 and 10 in rows 0 to 2 and a
// value of 7, row 0 is taken first, row 1 replaces it and row 2 is too high, which gives 1.
int MaterialPropertiesComponent::GetMaterialIndex(u32 material, u32 type, float value) const {
  const ComponentListHeader* l = Rows();
  if (!l) return -1;
  int best = -1;
  f32 bestThreshold = 0;
  for (u32 r = 0, n = ComponentList_Count(l); r < n; r++) {
    if (ComponentList_Word(l, 4 * r) != material || ComponentList_Word(l, 4 * r + 1) != type) continue;
    f32 t = ComponentList_Float(l, 4 * r + 2);
    // The test on best lets the first match in even when its threshold is negative and so not
    // above the initial 0. The strict comparison keeps the earlier of two equal rows.
    if (t <= value && (best < 0 || t > bestThreshold)) {
      best = (int)r;
      bestThreshold = t;
    }
  }
  return best;
}

u32 MaterialPropertiesComponent::GetMaterialAttribute(int material, int type, float value) const {
  int i = GetMaterialIndex((u32)material, (u32)type, value);
  // An index of 0 or more proves that Rows() is not null, so the second call needs no check. A row
  // whose attribute is 0 looks the same to the caller as no row.
  return i < 0 ? 0 : ComponentList_Word(Rows(), 4 * (u32)i + 3);
}

int MaterialPropertiesComponent::GetPropertyTypes(int material, int* out, int max) const {
  const ComponentListHeader* l = Rows();
  int n = 0;
  // A type is written once per row, not once per type: rows of types 7, 7 and 9 give 7, 7, 9, or
  // 7, 7 when max is 2.
  for (u32 r = 0, rows = l ? ComponentList_Count(l) : 0; r < rows && n < max; r++)
    if (ComponentList_Word(l, 4 * r) == (u32)material) out[n++] = (int)ComponentList_Word(l, 4 * r + 1);
  return n;
}

// ---- SurfaceRefComponent ------------------------------------------------------

SurfaceRefComponent::SurfaceRefComponent(int name, ComponentContainer* owner, void* defaults)
    : Component(name, owner), mArchetype(0) {
  // The name is held by value, so this component needs no owned flag and no freeing; without
  // defaults it stays 0 until LoadParams sets it.
  if (defaults) memcpy(&mArchetype, defaults, 4);
}

void SurfaceRefComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mArchetype, fields, 1, aSurfaceRefComponentStructDesc, GetName(),
                       mpOwner ? mpOwner->GetName() : 0, fromArchetype);
}

SurfaceRefComponent* SurfaceRefComponent::HostLenderOf(const hkpWorldObject* body) {
  Component* physical = body ? HavokPhysics::GetObjectComponent(body) : nullptr;
  ComponentContainer* c = physical ? physical->GetParent() : nullptr;
  // A surface of the container's own comes before the reference, as in FindDescription, so in that
  // case nothing is lent. A body without a component or container also ends here.
  if (!c || c->GetComponentByType(SurfacePropertiesComponent::TYPE)) return nullptr;
  return static_cast<SurfaceRefComponent*>(c->GetComponentByType(TYPE));
}
