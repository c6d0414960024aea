// libFuzzer target: the disc builder's city lines (seeded with the lines of
// disc/'s city manifests): grid, shape, object, marker, light, camera and
// track lines after a fixed grid and shape, read and baked into the city's
// files. Lines naming glTF files name none that exist. A city is refused
// with a message that names the manifest and a line of it, or baked; no
// access outside a buffer. (The builder's util.cpp and images.cpp come with
// bake_fuzz, its glTF reader with gltf_fuzz.)

#include <sstream>
#include <string>
#include <vector>

#include "tools/bake/city.cpp"
#include "tools/bake/gltf.cpp"
#include "tools/bake/skeleton.cpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const disc::Aliases aliases;
  static const std::string kManifest = "fuzz/manifest";
  std::vector<disc::CityItem> items = {{2, {"grid", "4", "4", "32"}},
                                       {3, {"shape", "box", "0.5", "0.5", "0.5", "0", "0.5", "0"}}};
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  for (int number = 4; std::getline(in, line); number++) {
    std::istringstream words(line);
    disc::CityItem item{number, {}};
    for (std::string w; words >> w;) item.words.push_back(w);
    if (!item.words.empty()) items.push_back(item);
  }
  std::vector<bake::Bytes> files;
  std::string err;
  if (!disc::BakeCity("/nonexistent", kManifest, "fuzz", items, aliases, &files, &err)) {
    if (err.compare(0, kManifest.size() + 1, kManifest + ":") != 0 && err.compare(0, 13, "/nonexistent/") != 0)
      __builtin_trap();
    return 0;
  }
  if (files.size() != disc::CityOutputs("fuzz").size()) __builtin_trap();
  return 0;
}
