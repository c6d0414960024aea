// The bake program: the baker's command (RunBake) on the host's own memory
// (hostnew.cpp).

#include "tools/bake/bake.h"

int main(int argc, char** argv) {
  disc::UseHostHeap();
  return disc::RunBake(argc, argv);
}
