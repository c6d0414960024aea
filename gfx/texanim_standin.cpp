// Stand-in for the animated-texture manager that the texture objects hand
// animated textures to: it keeps nothing, so animated textures show their
// first frame. Replaced when the animated textures are built.

#include "gfx/texobj.h"

class TexAnimMgr {
 public:
  static void AddTexRom(TexRom* t);
  static void RemoveTexRom(u32 name);
};

void TexAnimMgr::AddTexRom(TexRom*) {}
void TexAnimMgr::RemoveTexRom(u32) {}
