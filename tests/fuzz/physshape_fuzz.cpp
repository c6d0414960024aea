// libFuzzer target: HavokPhysics::CreateShapeFromStream over corrupt
// collision-shape blobs, each in a buffer of exactly its length. The first
// input byte picks the image: odd, the rest of the input as it stands; even,
// a good blob of two hulls (a box and a tetrahedron) patched by the rest
// (offset, byte). An accepted shape becomes a body that falls onto a floor
// in a world, is hit by a ray and is released. Each input brackets the kit
// with Init .. Quit, after which the kit's heap must be as full as before
// (a leak traps) and walk sound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/havokphysics.h"
#include "core/brixheap.h"
#include "host/os.h"
#include "tests/fuzz/fuzz_patch.h"
#include "tools/bakelib/physwriter.h"

namespace {

std::vector<uint8_t> Seed() {
  bakelib::HullBlobWriter w;
  w.Box(0.5f, 0.5f, 0.5f);
  w.Hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {{0, 0, -1, 0}, {0, -1, 0, 0}, {-1, 0, 0, 0}, {0.57735f, 0.57735f, 0.57735f, -0.57735f}});
  w.CentreOfMass(0.1f, 0.1f, 0.1f);
  w.InertiaDiagonal(0.2f, 0.2f, 0.2f);
  return w.Finish();
}

void Exercise(hkpShape* shape) {
  hkpShape* box = new hkpBoxShape(hkVector4(10, 1, 10), 0.05f);
  V_t down{0, -1, 0}, up{0, 3, 0};
  hkpRigidBody* floor = HavokPhysics::CreateRigidBody(box, &down, nullptr, 1, hkpMotion::MOTION_FIXED, 1, 0.5f, 0.4f, 0,
                                                      0.05f, nullptr, nullptr);
  hkpRigidBody* body = HavokPhysics::CreateRigidBody(shape, &up, nullptr, 5, hkpMotion::MOTION_BOX_INERTIA, 1, 0.5f,
                                                     0.4f, 0, 0.05f, nullptr, nullptr);
  hkpWorld* world = HavokPhysics::GetWorld();
  world->addEntity(floor);
  world->addEntity(body);
  for (int i = 0; i < 4; i++) HavokPhysics::Update(1.0f / 30.0f);
  V_t from{0, 10, 0}, to{0, -10, 0}, n;
  float f;
  HavokPhysics::DoRayCast(&from, &to, 0, &f, &n, nullptr);
  world->removeEntity(body);
  world->removeEntity(floor);
  body->removeReference();
  floor->removeReference();
  box->removeReference();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const std::vector<uint8_t> seed = [] {
    Mem_HostInit();
    Mem_HostSetChecking(true);
    OSHostSetReportEnabled(false);
    return Seed();
  }();
  // The kit's heap between Init .. Quit brackets (made by the first Init).
  static const u32 idle = [] {
    if (!HavokPhysics::Init()) __builtin_trap();
    HavokPhysics::Quit();
    return Heap_Avail(HavokPhysics::GetHeap(), 0);
  }();
  if (size < 1) return 0;
  std::vector<uint8_t> image;
  if (data[0] & 1) {
    image.assign(data + 1, data + size);
  } else {
    image = seed;
    FuzzPatch(image, data + 1, size - 1);
  }
  // Exactly the image's length, so a read past its end is caught.
  uint8_t* blob = static_cast<uint8_t*>(malloc(image.size() ? image.size() : 1));
  if (!image.empty()) memcpy(blob, image.data(), image.size());

  if (!HavokPhysics::Init()) __builtin_trap();
  if (!HavokPhysics::Create(5000, -9.8f)) __builtin_trap();
  hkVector4 centre;
  hkMatrix3 inertia;
  if (hkpShape* shape = HavokPhysics::CreateShapeFromStream(blob, (u32)image.size(), &centre, &inertia)) {
    Exercise(shape);
    shape->removeReference();
  }
  HavokPhysics::Destroy();
  HavokPhysics::Quit();
  free(blob);
  if (Heap_Avail(HavokPhysics::GetHeap(), 0) != idle || !Heap_Check(HavokPhysics::GetHeap())) __builtin_trap();
  return 0;
}
