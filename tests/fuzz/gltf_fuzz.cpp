// libFuzzer target: the disc builder's check of glTF files, the JSON form
// (.gltf, first byte even) and the binary one (.glb), which runs before
// Assimp sees a file: its structure, then its data (buffers, views,
// accessors dense and sparse, meshes, skins, nodes, animations). A file is
// refused with a message that names it, or accepted with its referenced
// files' names; no access outside a buffer, no loop longer than the file's
// data. The file lies in a folder that does not exist, so no URI reaches a
// real file. Kept seeds: tests/fuzz/corpus/gltf, one for each crafted case
// of the baker's tests; its dictionary (gltf.dict) holds the large numbers
// no mutation reaches alone. (The builder's other files come with bake_fuzz.)

#include <string>
#include <vector>

#include "tools/bake/gltfcheck.cpp"  // the data check the reader links to
#include "tools/bake/gltfread.cpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  const std::string file = data[0] & 1 ? "/qs-fuzz-none/fuzz.glb" : "/qs-fuzz-none/fuzz.gltf";
  // An exact-size copy, so a read past the end is caught.
  const bake::Bytes bytes(data + 1, data + size);
  std::vector<std::string> uris;
  std::string err;
  if (!disc::CheckStructure(file, bytes, &uris, &err, true) && err.compare(0, file.size(), file) != 0)
    __builtin_trap();
  return 0;
}
