// Stand-ins for the calls the GL layer makes into the scene library, the
// shadow maps and the animated-texture manager, which are built later.
// Remove each when its unit lands in gfx/.

#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "tests/gfx/gl_fixture.h"

f32 ORTHO_W = 640.0f;
f32 ORTHO_H = 480.0f;

void ShadowMapMgr_GetShadowColor(u8& r, u8& g, u8& b, u8& a) {
  r = 0, g = 0, b = 0, a = 96;
}

class TexAnimMgr {
 public:
  static void AddTexRom(TexRom* t);
  static void RemoveTexRom(u32 name);
};

void TexAnimMgr::AddTexRom(TexRom* t) { GLTest_AnimAdded.push_back(TexRom_GLName(t)); }
void TexAnimMgr::RemoveTexRom(u32 name) { GLTest_AnimRemoved.push_back(name); }

std::vector<u32> GLTest_AnimAdded;
std::vector<u32> GLTest_AnimRemoved;
