// The effect-component fixture (see render_fx_fixture.h).

#include "tests/components/render_fx_fixture.h"

#include "components/decalcomponent.h"
#include "components/halocomponent.h"
#include "components/lensflarecomponent.h"
#include "components/lightcomponent.h"
#include "components/lightningcomponent.h"
#include "components/projecteddecalcomponent.h"
#include "components/shadowcomponent.h"

namespace comptest {

// Wraps the render fixture in a physics world, which is created before the render set-up and
// destroyed after the render teardown, so containers are gone before the world they cast rays
// into.
void FxCompTest::SetUp() {
  DecalComponentFactoryForceLink();
  ProjectedDecalComponentFactoryForceLink();
  ShadowComponentFactoryForceLink();
  LightComponentFactoryForceLink();
  HaloComponentFactoryForceLink();
  LensFlareComponentFactoryForceLink();
  LightningComponentFactoryForceLink();
  ASSERT_TRUE(HavokPhysics::Init());
  ASSERT_TRUE(HavokPhysics::Create(5000, -9.8f));
  RenderCompTest::SetUp();
}

void FxCompTest::TearDown() {
  RenderCompTest::TearDown();
  HavokPhysics::Destroy();
  HavokPhysics::Quit();
}

void FxCompTest::Floor(float top) {
  hkpShape* box = new hkpBoxShape(hkVector4(50, 1, 50), 0.05f);
  // The box's half height is 1, so its centre lies one below the requested top: top 0 spans y from
  // -2 to 0.
  V_t p{0, top - 1.0f, 0};
  hkpRigidBody* b =
      HavokPhysics::CreateRigidBody(box, &p, nullptr, HavokPhysics::Crc32ToCollisionLayer(H("layer_static")),
                                    hkpMotion::MOTION_FIXED, 1, 0.5f, 0.4f, 0, 0.05f, nullptr, nullptr);
  // The body holds its own reference to the shape, and the world one to the body, so both local
  // references are dropped.
  box->removeReference();
  HavokPhysics::GetWorld()->addEntity(b);
  b->removeReference();
}

void FxCompTest::Texture(u32 name) {
  // mTexels has four slots, so a fifth texture in one test fails here.
  ASSERT_LT(mNumTextures, 4);
  SceneTest_CheckerTexture(name, mTexels[mNumTextures++]);
}

}  // namespace comptest
