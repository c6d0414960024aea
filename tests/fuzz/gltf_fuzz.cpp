// libFuzzer target: the disc builder's structure check of glTF files, the
// JSON form (.gltf, first byte even) and the binary one (.glb), which runs
// before Assimp sees a file. A file is refused with a message that names
// it, or accepted with its referenced files' names; no access outside a
// buffer. (The builder's other files come with bake_fuzz.)

#include <string>
#include <vector>

#include "tools/bake/gltfcheck.cpp"  // the data check the reader links to
#include "tools/bake/gltfread.cpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  const std::string file = data[0] & 1 ? "fuzz.glb" : "fuzz.gltf";
  // An exact-size copy, so a read past the end is caught.
  const bake::Bytes bytes(data + 1, data + size);
  std::vector<std::string> uris;
  std::string err;
  if (!disc::CheckStructure(file, bytes, &uris, &err) && err.compare(0, file.size(), file) != 0) __builtin_trap();
  return 0;
}
