// Stand-in for the call the GL layer makes into the animated-texture
// manager, which is built later: it records what the layer hands over.
// Remove it when the manager lands in gfx/.

#include "gfx/texobj.h"
#include "tests/gfx/gl_fixture.h"

class TexAnimMgr {
 public:
  static void AddTexRom(TexRom* t);
  static void RemoveTexRom(u32 name);
};

void TexAnimMgr::AddTexRom(TexRom* t) { GLTest_AnimAdded.push_back(TexRom_GLName(t)); }
void TexAnimMgr::RemoveTexRom(u32 name) { GLTest_AnimRemoved.push_back(name); }

std::vector<u32> GLTest_AnimAdded;
std::vector<u32> GLTest_AnimRemoved;
