// Shared pieces of the engine's component classes: the base that holds a
// class's settings block (ComponentWith<T, S, Base>, Base a Component class
// made from (name, owner): copied from the archetype's
// block, zeros without one; overrides applied by T's table), the factory
// every class gets (ComponentFactoryOf<T>: pre-registered by its static
// instance, it registers T::TYPE with the factory manager and T's settings
// table with the archetype manager, and makes T with the global operator
// new), and the big-endian words of persistence images.
//
// T provides: static constexpr int TYPE; the table T::aStructDesc with
// T::NUM_FIELDS entries; T(int name, ComponentContainer* owner, const void*
// defaults). Main thread only (factories are statics).
#pragma once

#include <cstring>
#include <new>

#include "components/archetypes.h"
#include "components/component.h"
#include "components/componentcontainer.h"
#include "components/componentfactory.h"
#include "core/byteorder.h"

template <class T, class S, class Base = Component>
class ComponentWith : public Base {
 public:
  typedef S Settings;

  ComponentWith(int name, ComponentContainer* owner, const void* defaults) : Base(name, owner) {
    if (defaults) {
      memcpy(&mSettings, defaults, sizeof(S));
    } else {
      memset(&mSettings, 0, sizeof(S));
    }
  }
  int GetType() override { return T::TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override {
    Component_InitStruct(&mSettings, fields, T::NUM_FIELDS, T::aStructDesc, this->GetName(),
                         this->mpOwner ? this->mpOwner->GetName() : 0, fromArchetype);
  }

  bool HostMayTake(int msg) override {
    return Component_SettingsHold(&mSettings, T::NUM_FIELDS, T::aStructDesc, (u32)msg);
  }

  S mSettings;
};

template <class T>
class ComponentFactoryOf : public ComponentFactory {
 public:
  ComponentFactoryOf() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register(T::TYPE, this);
    ArchetypeMgr::RegisterComponent(T::TYPE, (int)sizeof(typename T::Settings), T::aStructDesc, T::NUM_FIELDS);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void* defaults) override {
    return new (std::nothrow) T(name, owner, defaults);
  }
};

// One big-endian word of a persistence image; each returns the address past it.
inline void* Persist_PutU32(void* p, u32 v) {
  WriteBE32(p, v);
  return static_cast<u8*>(p) + 4;
}
inline void* Persist_PutF32(void* p, f32 v) {
  WriteBEF32(p, v);
  return static_cast<u8*>(p) + 4;
}
inline void* Persist_GetU32(void* p, u32* v) {
  *v = ReadBE32(p);
  return static_cast<u8*>(p) + 4;
}
inline void* Persist_GetF32(void* p, f32* v) {
  *v = ReadBEF32(p);
  return static_cast<u8*>(p) + 4;
}

// The count of a list field; a field that holds no list is an empty list.
inline u32 Component_ListCount(const Ptr32<const ComponentListHeader>& list) {
  return list ? ComponentList_Count(list.get()) : 0;
}
