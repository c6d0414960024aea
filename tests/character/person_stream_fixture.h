// Person tests over streamed data: the person fixture plus the file layer
// and a stream manager over a disc folder (one the test writes, or the
// build's baked disc), on a heap of their own. Persons are destroyed before
// the stream manager goes, and the units the test holds are let go.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "components/havokphysics.h"
#include "core/cdvd.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/iopstreamer.h"
#include "core/rominstance.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "host/dvd.h"
#include "tests/character/person_fixture.h"

namespace persontest {

class PersonStreamTest : public PersonTest {
 protected:
  // Mounts dir and opens the stream files: {unit type, file name} each.
  void Open(const std::string& dir, std::initializer_list<std::pair<u32, const char*>> files) {
    static Heap* heap = Heap_NewInMem2(24u << 20, "Person Stream Test", 7);
    ASSERT_NE(heap, nullptr);
    mStreamHeap = heap;
    HeapScope in(mStreamHeap);
    DVDHostSetInline(true);
    streamHostSetInline(true);
    ContentMgr::Create();
    CFile::Create();
    CDVD_Create(0, 0);
    ASSERT_TRUE(DVDHostMount(dir.c_str()));
    ASSERT_TRUE(StreamMgr::Create(8192, 6144, StreamUnitTypes_Limits()));
    mOpen = true;
    for (const auto& f : files) StreamMgr::AddStreamFile(f.first, f.second, 100);
    Settle();
  }

  void TearDown() override {
    if (mOpen) {
      for (PersonSim* p : mPersons)
        if (p->mbActive) p->Destroy();
      HeapScope in(mStreamHeap);
      for (StreamDataEntry* u : mHeld) u->Delete(0);
      std::vector<StreamDataEntry*>().swap(mHeld);  // it grew in the checked heap
      StreamMgr::Destroy();
      DVDHostShutdown();
    }
    PersonTest::TearDown();
  }

  // Destroys and deletes the persons now (before the data they use goes).
  void DropPersons() {
    for (PersonSim* p : mPersons) {
      if (p->mbActive) p->Destroy();
      delete p;
    }
    mPersons.clear();
  }

  void Settle() {
    HeapScope in(mStreamHeap);
    for (int i = 0; i < 60; i++) StreamMgr::Update(1.0f / 60);
  }

  // A unit the level holds until the end of the test; null when no file has it.
  template <class T>
  T* Load(const char* name) {
    return Load<T>(H(name));
  }
  template <class T>
  T* Load(u32 id) {
    T* u = nullptr;
    {
      HeapScope in(mStreamHeap);
      u = T::Create(id, 0, 0);
    }
    Settle();
    if (u) mHeld.push_back(u);
    return u;
  }

  // The placed instance's collision shape as a fixed body where it stands.
  void PlaceShape(const char* name) {
    RomInstanceStr* unit = Load<RomInstanceStr>(name);
    ASSERT_TRUE(unit && unit->RomInstance()) << name;
    const RomInstance* inst = unit->RomInstance();
    IcsStr* shape = Load<IcsStr>(RomInstance_IcsName(inst));
    ASSERT_TRUE(shape && shape->GetShape()) << name;
    V_t at;
    Q_t q;
    RomInstance_Position(inst, &at);
    RomInstance_Rotation(inst, &q);
    hkpRigidBody* body = HavokPhysics::CreateRigidBody(shape->GetShape(), &at, &q, 0, hkpMotion::MOTION_FIXED, 1.0f,
                                                       0.5f, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
    ASSERT_NE(body, nullptr);
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    mLastPlaced = body;
  }

  Heap* mStreamHeap = nullptr;
  bool mOpen = false;
  hkpRigidBody* mLastPlaced = nullptr;  // the last PlaceShape body, owned by the world
  std::vector<StreamDataEntry*> mHeld;
};

}  // namespace persontest
