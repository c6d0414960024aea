// Shared by the tests of the effect components (decals, blob shadows,
// lights, halos, lens flares, lightning): the render-component fixture with
// the physics world up for their rays, a floor to hit, and textures made
// under names.
#pragma once

#include "components/havokphysics.h"
#include "tests/components/render_fixture.h"

namespace comptest {

class FxCompTest : public RenderCompTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // A fixed floor box on "layer_static" whose top is at y = top.
  static void Floor(float top = 0.0f);
  // An 8 x 8 checker texture (grey and white) under name.
  void Texture(u32 name);
  template <class T>
  static T* Of(ComponentContainer* c) {
    return static_cast<T*>(c->GetComponentByType(T::TYPE));
  }

 private:
  u8 mTexels[4][64] = {};
  int mNumTextures = 0;
};

}  // namespace comptest
