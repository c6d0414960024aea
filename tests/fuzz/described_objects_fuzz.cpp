// libFuzzer target: the objects the game builds from described data. An
// input either
//  - picks one of the registered component types and gives its settings
//    field by field as override records, with edge values (zero, huge and
//    negative counts, the caps and one past them, tiny, huge and NaN
//    floats) or raw words, and lists whose announced count may lie; the
//    archetype is baked, loaded, made into a container, sent messages and
//    run for a few frames, then deleted; or
//  - picks one of the game's desc types and gives a record of it in the
//    binary desc form, loads it (list counts clamped at load), and for the
//    rain, whose manager is made from its desc, makes the manager and runs it.
// Every input must build or refuse cleanly: no fault, no access outside a
// block, no hang.

#include "gameplay/rainmgr.h"
#include "tests/fuzz/fuzz_objects.h"

namespace {

using namespace fuzzobj;

constexpr u32 kDescName = 0xF0220003;
constexpr int kDescGroup = 0x7777;

void FuzzDesc(Reader& in) {
  const DescMgr::DescType* t = DescMgr::FindTypeAt(in.Byte() % (u32)gNumDescTypes);
  if (!t) return;
  // The record in disc order: words from the input, zeros past its end.
  std::vector<u8> record(t->size, 0);
  for (u32 i = 0; i + 4 <= t->size && in.n; i += 4) {
    const u32 v = in.Value();
    for (int b = 0; b < 4; b++) record[i + b] = (u8)(v >> (24 - 8 * b));
  }
  bakelib::DescFileWriter w;
  if (!w.Add(kDescName, t->type, kDescGroup, nullptr, 0, record.data(), t->size)) return;
  if (DescMgr::LoadFile(reinterpret_cast<const char*>(w.Bytes().data()), (int)w.Bytes().size()) &&
      t->type == RAINDESC_TYPE) {
    RainMgr::Create((int)kDescName);
    RainMgr::Enable();
    Frames(nullptr, in);
    RainMgr::Update(1.0f / 60);
    RainMgr::Render();
    RenderMgr_Render();
    RainMgr::Destroy();
  }
  DescMgr::Flush(kDescGroup);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  if (size == 0) return 0;
  Reader in{data + 1, size - 1};
  if (data[0] & 1) {
    FuzzDesc(in);
  } else {
    ComponentContainer* c = MakeObject(in);
    Frames(c, in);
    DropObject(c);
  }
  return 0;
}
