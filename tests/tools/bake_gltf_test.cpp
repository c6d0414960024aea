// The disc builder on sources as artists make them, from small generated
// files: a skin whose joints hang under a rotated node that is no joint
// (posed by the engine, every vertex where glTF's skinning puts it), large
// scenes on the host's own memory, animations without names, 16-bit PNGs,
// rebakes when a glTF's buffer or image changes, files cut short or out
// of range refused by name, crafted files (gltf_fuzz's seeds) refused in
// bounded time, and refused steps that leave nothing behind.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <png.h>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/db_fix.h"
#include "gfx/animtrack.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_skelanim.h"
#include "gfx/datahandlers.h"
#include "gfx/framebuffer.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/skin_4_wii.h"
#include "gfx/texobj.h"
#include "host/dvd.h"
#include "tests/core/db_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/bake_inprocess.h"
#include "tests/tools/baked_disc.h"

namespace {

u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

// The bake program; the tables of faults run its code in this process
// (BakeInProcess).
Test_CommandRun Bake(const std::string& src, const std::string& out) {
  return Test_RunCommand(BakedDisc_Program("bake") + " disc '" + src + "' '" + out + "' 2>&1");
}

void Write(const std::string& path, const std::string& text) {
  ASSERT_TRUE(Test_WriteFile(path, std::vector<u8>(text.begin(), text.end()))) << path;
}

// The disc's archetypes, where the game loads them: a city's placed
// objects name one ("scenery"), and the baker links them to it. The
// person's container goes without its material table, whose landing effect
// and footstep sound this disc does not have.
void WriteArchetypes(const std::string& src) {
  Write(src + "/global/scripts/manifest", "ship archetyp.at\n");
  ASSERT_TRUE(Test_WriteFile(src + "/aliases", Test_ReadFile(Test_SourceDir() + "/disc/aliases")));
  const std::vector<u8> bytes = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/archetyp.at");
  std::string text(bytes.begin(), bytes.end());
  const size_t from = text.find("<component name=\"material\" type=\"materialproperties\">");
  ASSERT_NE(std::string::npos, from);
  text.erase(from, text.find("</component>", from) + 12 - from);
  Write(src + "/global/scripts/archetyp.at", text);
}

std::string Base64(const std::vector<u8>& b) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    u32 n = (u32)b[i] << 16 | (i + 1 < b.size() ? (u32)b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
    out += k[n >> 18 & 63];
    out += k[n >> 12 & 63];
    out += i + 1 < b.size() ? k[n >> 6 & 63] : '=';
    out += i + 2 < b.size() ? k[n & 63] : '=';
  }
  return out;
}

// A glTF 2.0 file under construction: one buffer (embedded, or the file
// named by binName), its views and accessors; the caller writes the other
// top-level members as JSON text.
struct Gltf {
  std::vector<u8> bin;
  std::string views, accessors;
  int count = 0;

  // An accessor over new data: floats (componentType 5126) or unsigned
  // indices (5123 for u16, 5125 for u32); type "SCALAR", "VEC3", "MAT4"...
  int Floats(const std::vector<float>& v, const char* type, int elems, bool minmax = false) {
    size_t at = Put(v.data(), v.size() * 4);
    std::string mm;
    if (minmax && std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); })) {
      std::string lo = "[", hi = "[";
      for (int c = 0; c < elems; c++) {
        float a = 1e30f, b = -1e30f;
        for (size_t i = (size_t)c; i < v.size(); i += (size_t)elems) a = std::min(a, v[i]), b = std::max(b, v[i]);
        lo += (c ? "," : "") + std::to_string(a);
        hi += (c ? "," : "") + std::to_string(b);
      }
      mm = ",\"min\":" + lo + "],\"max\":" + hi + "]";
    }
    return Accessor(at, v.size() * 4, 5126, v.size() / (size_t)elems, type, mm);
  }
  int Indices(const std::vector<u32>& v) {
    size_t at = Put(v.data(), v.size() * 4);
    return Accessor(at, v.size() * 4, 5125, v.size(), "SCALAR", "");
  }
  int Bytes4(const std::vector<u8>& v) {  // JOINTS_0: four u8 per vertex
    size_t at = Put(v.data(), v.size());
    return Accessor(at, v.size(), 5121, v.size() / 4, "VEC4", "");
  }
  std::string Buffers(const std::string& binName) const {
    std::string uri = binName.empty() ? "data:application/octet-stream;base64," + Base64(bin) : binName;
    return "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + ",\"uri\":\"" + uri +
           "\"}],\"bufferViews\":[" + views + "],\"accessors\":[" + accessors + "]";
  }

 private:
  size_t Put(const void* p, size_t n) {
    size_t at = bin.size();
    bin.insert(bin.end(), (const u8*)p, (const u8*)p + n);
    while (bin.size() % 4) bin.push_back(0);
    return at;
  }
  int Accessor(size_t at, size_t bytes, int component, size_t n, const char* type, const std::string& extra) {
    if (count) views += ",", accessors += ",";
    views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(at) + ",\"byteLength\":" + std::to_string(bytes) + "}";
    accessors += "{\"bufferView\":" + std::to_string(count) + ",\"componentType\":" + std::to_string(component) +
                 ",\"count\":" + std::to_string(n) + ",\"type\":\"" + type + "\"" + extra + "}";
    return count++;
  }
};

const char* kAsset = "{\"asset\":{\"version\":\"2.0\"},";

// A grid mesh of side x side quads (two triangles each) in the xz plane,
// its normals up.
void Grid(Gltf* g, int side, float y, int* positions, int* indices, int* normals) {
  std::vector<float> p;
  std::vector<u32> ix;
  for (int z = 0; z <= side; z++)
    for (int x = 0; x <= side; x++) p.insert(p.end(), {(float)x, y, (float)z});
  for (int z = 0; z < side; z++)
    for (int x = 0; x < side; x++) {
      u32 a = (u32)(z * (side + 1) + x), b = a + 1, c = a + (u32)side + 1, d = c + 1;
      ix.insert(ix.end(), {a, c, b, b, c, d});
    }
  *positions = g->Floats(p, "VEC3", 3, true);
  *indices = g->Indices(ix);
  std::vector<float> up;
  for (size_t v = 0; v < p.size() / 3; v++) up.insert(up.end(), {0, 1, 0});
  *normals = g->Floats(up, "VEC3", 3);
}

// A glTF of the given grids (side each), with one material naming image
// when it is given (the grids then carry UVs of 0).
std::string Grids(const std::vector<int>& sides, const std::string& binName = "", const std::string& image = "",
                  Gltf* out = nullptr) {
  Gltf g;
  std::string meshes, nodes, roots;
  for (size_t m = 0; m < sides.size(); m++) {
    int pos, ix, normals;
    Grid(&g, sides[m], (float)m, &pos, &ix, &normals);
    std::string attrs = "\"POSITION\":" + std::to_string(pos) + ",\"NORMAL\":" + std::to_string(normals);
    if (!image.empty())
      attrs +=
          ",\"TEXCOORD_0\":" +
          std::to_string(g.Floats(std::vector<float>((size_t)(sides[m] + 1) * (sides[m] + 1) * 2, 0.0f), "VEC2", 2));
    meshes += std::string(m ? "," : "") + "{\"primitives\":[{\"attributes\":{" + attrs +
              "},\"indices\":" + std::to_string(ix) + (image.empty() ? "" : ",\"material\":0") + "}]}";
    nodes +=
        std::string(m ? "," : "") + "{\"name\":\"grid" + std::to_string(m) + "\",\"mesh\":" + std::to_string(m) + "}";
    roots += std::string(m ? "," : "") + std::to_string(m);
  }
  std::string json = std::string(kAsset) + "\"scene\":0,\"scenes\":[{\"nodes\":[" + roots + "]}],\"nodes\":[" + nodes +
                     "],\"meshes\":[" + meshes + "]," + g.Buffers(binName);
  if (!image.empty())
    json +=
        ",\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],\"textures\":[{"
        "\"source\":0}],\"images\":[{\"uri\":\"" +
        image + "\"}]";
  if (out) *out = g;
  return json + "}";
}

// A PNG of the given colour type and depth, its palette (for an indexed
// one) and its rows, each as png_write_row takes it.
std::vector<u8> PngOf(u32 w, u32 h, int depth, int colourType, const std::vector<png_color>& plte,
                      const std::vector<std::vector<u8>>& rows) {
  std::vector<u8> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<u8>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!plte.empty()) png_set_PLTE(png, info, plte.data(), (int)plte.size());
  png_write_info(png, info);
  for (const std::vector<u8>& row : rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A PNG of one grey or RGBA sample per pixel at the given bit depth.
std::vector<u8> Png(u32 w, u32 h, int depth, bool grey, const std::vector<u16>& samples) {
  const size_t perPixel = grey ? 1 : 4, bytes = (size_t)depth / 8;
  std::vector<std::vector<u8>> rows(h, std::vector<u8>(w * perPixel * bytes));
  for (u32 y = 0; y < h; y++) {
    std::vector<u8>& row = rows[y];
    for (size_t i = 0; i < w * perPixel; i++) {
      u16 s = samples[(y * w * perPixel + i) % samples.size()];
      if (bytes == 2)
        row[2 * i] = (u8)(s >> 8), row[2 * i + 1] = (u8)s;
      else
        row[i] = (u8)s;
    }
  }
  return PngOf(w, h, depth, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGBA, {}, rows);
}

// An indexed PNG of w x h pixels whose indices run 0, 1, 2, ... over a
// palette of the given number of colours (colour i has red 40 x i).
std::vector<u8> IndexedPng(u32 w, u32 h, int colours) {
  std::vector<png_color> plte(colours);
  for (int i = 0; i < colours; i++) plte[i] = {(u8)(40 * i), (u8)(255 - 40 * i), (u8)(10 + i)};
  std::vector<std::vector<u8>> rows(h, std::vector<u8>(w));
  for (u32 y = 0; y < h; y++)
    for (u32 x = 0; x < w; x++) rows[y][x] = (u8)((y * w + x) % colours);
  return PngOf(w, h, 8, PNG_COLOR_TYPE_PALETTE, plte, rows);
}

std::vector<u8> Wav(u32 fmtSize) {
  std::vector<u8> b;
  auto u32le = [&](u32 v) {
    for (int k = 0; k < 4; k++) b.push_back((u8)(v >> (8 * k)));
  };
  auto u16le = [&](u16 v) { b.push_back((u8)v), b.push_back((u8)(v >> 8)); };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32le(4 + 8 + fmtSize + 8 + 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32le(fmtSize);
  const size_t body = b.size();
  u16le(1), u16le(1), u32le(22050), u32le(44100), u16le(2), u16le(16);
  b.resize(body + fmtSize);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32le(4);
  u32le(0x01000100);
  return b;
}

// The baked files, by path under out: not the disc's table, nor the
// baker's record of what it made.
std::map<std::string, std::vector<u8>> Outputs(const std::string& out) {
  std::map<std::string, std::vector<u8>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
    const std::string name = std::filesystem::relative(e.path(), out).string();
    if (e.is_regular_file() && name != DVD_HOST_TABLE_NAME && name != DVD_HOST_BAKED_NAME)
      files[name] = Test_ReadFile(e.path());
  }
  return files;
}

void Touch(const std::string& path, int seconds) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

TEST(BakeGltf, FaultsOfRealFilesAreRefusedNamingTheFileAndTheFault) {
  // Two triangles over three vertices, the second's last index 7.
  Gltf g;
  int pos = g.Floats({0, 0, 0, 1, 0, 0, 0, 0, 1}, "VEC3", 3, true), ix = g.Indices({0, 1, 2, 0, 2, 7});
  const std::string outOfRange = std::string(kAsset) +
                                 "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[{"
                                 "\"primitives\":[{\"attributes\":{\"POSITION\":" +
                                 std::to_string(pos) + "},\"indices\":" + std::to_string(ix) + "}]}]," + g.Buffers("") +
                                 "}";
  const std::string whole = Grids({1});
  const std::vector<u8> shortFmt = Wav(14);
  struct Case {
    const char* what;
    std::string file, text, manifest, message;
  } cases[] = {
      {"a face with an index out of range", "m.gltf", outOfRange, "dataset set.wii\n  mesh m m.gltf\n",
       "m.gltf: mesh 'meshes[0]': index 5 names vertex 7 of 3"},
      {"a .gltf cut short", "m.gltf", whole.substr(0, whole.size() / 2), "dataset set.wii\n  mesh m m.gltf\n",
       "m.gltf: glTF cannot be read: its JSON ends early (the file is cut short)"},
      {"a .gltf with a stray character", "m.gltf", whole.substr(0, 20) + "}" + whole.substr(20),
       "dataset set.wii\n  mesh m m.gltf\n", "m.gltf: glTF cannot be read: its JSON is malformed at line 1"},
      {"a WAV whose format chunk is cut short", "s.wav", std::string(shortFmt.begin(), shortFmt.end()),
       "voices vo.wii s.wav\n", "s.wav: format chunk of 14 bytes is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
    Write(src + "/" + c.file, c.text);
    Write(src + "/manifest", c.manifest);
    Test_CommandRun r = BakeInProcess(src, out);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(src + "/" + c.message)) << r.output;
    EXPECT_TRUE(Outputs(out).empty());
  }
}

// Three 20,000-triangle meshes bake on the host's memory (the engine's
// small-block pools would run out); a scene past a limit is refused naming
// it.
TEST(BakeGltf, LargeScenesBakeAndOversizedOnesAreRefusedNamingTheLimit) {
  std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
  Write(src + "/big.gltf", Grids({100, 100, 100}));  // 20,000 triangles and 10,201 vertices each
  Write(src + "/manifest", "dataset big.wii\n  mesh big big.gltf\n");
  Test_CommandRun r = Bake(src, out);
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_GT(Test_ReadFile(out + "/big.wii").size(), 30603u * 12) << "every vertex's position";

  struct Case {
    std::vector<int> sides;
    const char* message;
  } cases[] = {
      {{100, 100, 100, 100, 100, 100, 100}, "huge.gltf: glTF has more than 65,535 vertices in all"},
      {{105}, "huge.gltf: mesh 'meshes[0]': 22050 triangles; one display list holds at most 21845"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Write(src + "/huge.gltf", Grids(c.sides));
    Write(src + "/manifest", "dataset huge.wii\n  mesh huge huge.gltf\n");
    r = Bake(src, out);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    EXPECT_FALSE(std::filesystem::exists(out + "/huge.wii"));
  }
}

// A texture of the largest side the baker takes, in a data set and in a
// city, as RGBA8: four bytes a texel.
TEST(BakeGltf, ATextureOfTheLargestSideBakes) {
  std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
  ASSERT_TRUE(Test_WriteFile(src + "/big.png", Png(1024, 1024, 8, false, {0x20, 0x40, 0x60, 0xFF, 0x80, 0x10})));
  Write(src + "/box.gltf", Grids({1}, "", "big.png"));
  Write(src + "/manifest",
        "dataset set.wii\n  texture big big.png\ncity c\n  grid 1 1 8\n  mesh box box.gltf\n  object o scenery 1 0 1 "
        "mesh=box\n");
  WriteArchetypes(src);
  Test_CommandRun r = Bake(src, out);
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_GT(Test_ReadFile(out + "/set.wii").size(), 1024u * 1024 * 4);
  EXPECT_GT(Test_ReadFile(out + "/c_t.wii").size(), 1024u * 1024 * 4);
}

// Changing a glTF's external buffer, or the PNG its material names, rebakes
// the data set and the city made from it, with different bytes.
TEST(BakeGltf, AChangedBufferOrImageOfAGltfRebakesWhatUsesIt) {
  std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
  Gltf g;
  Write(src + "/m/box.gltf", Grids({2}, "box_data.bin", "skin.png", &g));
  ASSERT_TRUE(Test_WriteFile(src + "/m/box_data.bin", g.bin));
  ASSERT_TRUE(Test_WriteFile(src + "/m/skin.png", Png(2, 2, 8, false, {1, 2, 3, 255})));
  Write(src + "/manifest",
        "dataset set.wii\n  mesh box m/box.gltf\ncity c\n  grid 1 1 8\n  mesh box m/box.gltf\n  object o scenery 1 0 1 "
        "mesh=box\n");
  WriteArchetypes(src);
  Test_CommandRun first = Bake(src, out);
  ASSERT_EQ(0, first.status) << first.output;
  auto before = Outputs(out);
  Test_CommandRun same = Bake(src, out);
  EXPECT_NE(std::string::npos, same.output.find("bake: 0 files baked")) << same.output;

  g.bin[4] ^= 0x40;  // the first vertex's y
  ASSERT_TRUE(Test_WriteFile(src + "/m/box_data.bin", g.bin));
  Touch(src + "/m/box_data.bin", 5);
  Test_CommandRun r = Bake(src, out);
  ASSERT_EQ(0, r.status) << r.output;
  auto moved = Outputs(out);
  EXPECT_NE(before["set.wii"], moved["set.wii"]);
  EXPECT_NE(before["c_d.wii"], moved["c_d.wii"]);

  ASSERT_TRUE(Test_WriteFile(src + "/m/skin.png", Png(2, 2, 8, false, {200, 2, 3, 255})));
  Touch(src + "/m/skin.png", 10);
  r = Bake(src, out);
  ASSERT_EQ(0, r.status) << r.output;
  auto painted = Outputs(out);
  EXPECT_NE(moved["set.wii"], painted["set.wii"]);
  EXPECT_NE(moved["c_t.wii"], painted["c_t.wii"]);
}

// ---- Baked data read back through the engine's loaders ---------------------------

class BakeGltfLoad : public DBFixture {
 protected:
  void SetUp() override {
    DBFixture::SetUp();
    OSHostSetReportEnabled(getenv("QS_REPORTS") != nullptr);
    src = Test_TempDir("bakeg-src");
  }
  void TearDown() override {
    DB_Delete();
    if (gl) wiiglHostShutdown();
    DBFixture::TearDown();
  }
  // Bakes src into the fixture's disc folder and loads the data set name.
  void BakeAndLoad(const char* name) {
    Test_CommandRun r = Bake(src, dir);
    ASSERT_EQ(0, r.status) << r.output;
    Mount();
    ASSERT_TRUE(gl = wiiglInit());
    ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
    Gfx_RegisterDataHandlers();
    DBLoad l;
    DB_QFile(1, name, DBLoad::CB, &l);
    InHeap([] { return RunUntilDone(); });
    ASSERT_EQ(DB_STATUS_LOADED, l.status);
  }
  void* Find(u32 slot, const char* name) { return Database_Find(DB_GetDatabase(), slot, H(name)); }
  std::string src;
  bool gl = false;
};

// 16-bit samples are scaled to 8 bits, with no gamma change: grey 0x8080
// is 0x80 in every channel.
TEST_F(BakeGltfLoad, ASixteenBitGreyPngBakesAsItsHighByte) {
  ASSERT_TRUE(Test_WriteFile(src + "/grey.png", Png(4, 4, 16, true, {0x8080})));
  ASSERT_TRUE(Test_WriteFile(src + "/grey8.png", Png(4, 4, 8, true, {0x80})));
  Write(src + "/manifest", "dataset set.wii\n  texture g16 grey.png\n  texture g8 grey8.png\n");
  BakeAndLoad("set");
  auto* a = static_cast<const TexRom*>(Find(DATASET_SLOT_TEXTURES, "g16"));
  auto* b = static_cast<const TexRom*>(Find(DATASET_SLOT_TEXTURES, "g8"));
  ASSERT_TRUE(a && b);
  // The 8-bit source holds 0x80 exactly: the two textures' texels match.
  const u8* texelsA = TexRom_MipMapImage(a, 0);
  const u8* texelsB = TexRom_MipMapImage(b, 0);
  ASSERT_TRUE(texelsA && texelsB);
  EXPECT_EQ(0, memcmp(texelsA, texelsB, 4 * 4 * 4));
  EXPECT_EQ(0x80, texelsA[1]) << "an RGBA8 tile's first block is alpha and red: 0xFF 0x80";
}

// ---- A skin under a rotated node that is no joint --------------------------------

// 4x4 matrices in glTF's convention (column vectors), in double.
struct M4 {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  M4 operator*(const M4& b) const {
    M4 r;
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        r.m[i][j] = 0;
        for (int k = 0; k < 4; k++) r.m[i][j] += m[i][k] * b.m[k][j];
      }
    return r;
  }
  std::array<double, 3> operator*(const std::array<double, 3>& v) const {
    std::array<double, 3> r{};
    for (int i = 0; i < 3; i++) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2] + m[i][3];
    return r;
  }
};
M4 T(double x, double y, double z) {
  M4 r;
  r.m[0][3] = x, r.m[1][3] = y, r.m[2][3] = z;
  return r;
}
M4 R(double x, double y, double z, double w) {  // a unit quaternion
  M4 r;
  r.m[0][0] = 1 - 2 * (y * y + z * z), r.m[0][1] = 2 * (x * y - z * w), r.m[0][2] = 2 * (x * z + y * w);
  r.m[1][0] = 2 * (x * y + z * w), r.m[1][1] = 1 - 2 * (x * x + z * z), r.m[1][2] = 2 * (y * z - x * w);
  r.m[2][0] = 2 * (x * z - y * w), r.m[2][1] = 2 * (y * z + x * w), r.m[2][2] = 1 - 2 * (x * x + y * y);
  return r;
}

// The rig: "zup" (translated, rotated -90 degrees about x: a Z-up model in
// a Y-up scene) holds joints j0 and j1 (j1 above j0 along the model's z)
// and the skinned node "body", whose own transform glTF ignores. Vertices
// are in the model's Z-up frame, as the inverseBindMatrices say. Each of
// the animations (unnamed) has one key: j0 moved, j1 turned 30 degrees
// about x.
const double kHalf = std::sqrt(0.5), kSin15 = std::sin(M_PI / 12), kCos15 = std::cos(M_PI / 12);
const std::array<double, 3> kVerts[4] = {{0.1, 0, 0.2}, {0.1, 0.1, 1.6}, {-0.1, 0, 1.0}, {0, 0.2, 1.2}};
const double kWeights[4][2] = {{1, 0}, {0, 1}, {0.4, 0.6}, {0.5, 0.5}};

// poison, when given, names the data whose value is set to bad: vertex 2's
// "POSITION", "NORMAL", "TEXCOORD_0" or "WEIGHTS_0", the second inverse
// bind matrix ("ibm"), the key's "time"; or vertex 2's "joint" index; or
// the skin left out ("noskin") or its inverse bind matrices ("noibm").
std::string Rig(int animations, const std::string& poison = "", float bad = 0) {
  Gltf g;
  auto at = [&](std::vector<float> v, const char* what, size_t i) {
    if (poison == what) v[i] = bad;
    return v;
  };
  std::vector<float> pos;
  for (const auto& v : kVerts) pos.insert(pos.end(), {(float)v[0], (float)v[1], (float)v[2]});
  int p = g.Floats(at(pos, "POSITION", 7), "VEC3", 3, true);
  int normals = g.Floats(at({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, "NORMAL", 6), "VEC3", 3);
  int uvs = g.Floats(at({0, 0, 1, 0, 0, 1, 1, 1}, "TEXCOORD_0", 4), "VEC2", 2);
  int joints = g.Bytes4({0, 1, 0, 0, 0, 1, 0, 0, (u8)(poison == "joint" ? bad : 0), 1, 0, 0, 0, 1, 0, 0});
  std::vector<float> w;
  for (const auto& k : kWeights) w.insert(w.end(), {(float)k[0], (float)k[1], 0, 0});
  int weights = g.Floats(at(w, "WEIGHTS_0", 9), "VEC4", 4);
  int ix = g.Indices({0, 1, 2, 1, 3, 2});
  int ibm = g.Floats(at({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -0.5f, 1,  // column-major
                         1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1.5f, 1},
                        "ibm", 30),
                     "MAT4", 16);
  int time = g.Floats(at({0}, "time", 0), "SCALAR", 1, true);
  const bool skinned = poison != "noskin";
  int turn = g.Floats({(float)kSin15, 0, 0, (float)kCos15}, "VEC4", 4);
  int move = g.Floats({0, 0.2f, 0.5f}, "VEC3", 3);
  std::string anims;
  for (int a = 0; a < animations; a++)
    anims += std::string(a ? "," : "") +
             "{\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}},{\"sampler\":1,"
             "\"target\":{\"node\":1,\"path\":\"translation\"}}],\"samplers\":[{\"input\":" +
             std::to_string(time) + ",\"output\":" + std::to_string(turn) + "},{\"input\":" + std::to_string(time) +
             ",\"output\":" + std::to_string(move) + "}]}";
  char zup[160];
  snprintf(zup, sizeof zup,
           "{\"name\":\"zup\",\"translation\":[1,2,3],\"rotation\":[%.9f,0,0,%.9f],\"children\":[1,3]}", -kHalf, kHalf);
  return std::string(kAsset) + "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + zup +
         ",{\"name\":\"j0\",\"translation\":[0,0,0.5],\"children\":[2]},{\"name\":\"j1\",\"translation\":[0,0,1]},"
         "{\"name\":\"body\",\"mesh\":0" +
         (skinned ? ",\"skin\":0" : "") +
         ",\"translation\":[5,5,5]}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
         ",\"NORMAL\":" + std::to_string(normals) + ",\"TEXCOORD_0\":" + std::to_string(uvs) +
         (skinned ? ",\"JOINTS_0\":" + std::to_string(joints) + ",\"WEIGHTS_0\":" + std::to_string(weights) : "") +
         "},\"indices\":" + std::to_string(ix) + "}]}]," +
         (skinned ? "\"skins\":[{\"joints\":[1,2]" +
                        (poison == "noibm" ? "" : ",\"inverseBindMatrices\":" + std::to_string(ibm)) + "}],"
                  : "") +
         "\"animations\":[" + anims + "]," + g.Buffers("") + "}";
}

TEST_F(BakeGltfLoad, ASkinUnderARotatedNodePosedByTheEngineMatchesGltfSkinning) {
  Write(src + "/rig.gltf", Rig(1));
  Write(src + "/manifest",
        "dataset set.wii\n  skin body rig.gltf\n  skeleton bones rig.gltf\n"
        "  animation pose rig.gltf *\n");
  BakeAndLoad("set");
  auto* bones = static_cast<BoneArray*>(Find(DATASET_SLOT_BONES, "bones"));
  auto* anim = static_cast<SkelAnim*>(Find(DATASET_SLOT_SKELANIM, "pose"));
  auto* rom = static_cast<Skin4Rom_Wii*>(Find(DATASET_SLOT_SKIN4ROM, "body"));
  ASSERT_TRUE(bones && anim && rom);
  ASSERT_EQ(2, bones->count);
  ASSERT_EQ(4u, Skin4Rom_NumVerts(rom));

  // The engine: the animation at its key, the bones' model matrices, the
  // skin deformed by them from the skeleton's rest pose.
  BoneArray* posed = InHeap([&] { return BoneArray_Clone(bones); });
  ASSERT_TRUE(posed);
  short translation[2] = {0, 1};
  unsigned short cursors[6] = {};
  BoneArray_Animate(posed, anim, translation, 0.0f, cursors);
  Mtx_t pose[2], inverseBind[2];
  BoneArray_MakeMtx(posed, 0.0f, pose, nullptr);
  BoneArray_MakeInvMtx(bones, inverseBind);
  Skin4* skin = InHeap([&] { return Skin4_New(rom, inverseBind); });
  ASSERT_TRUE(skin);
  V_t out[4], normals[4];
  Skin4_Xform(skin, 2, pose, out, normals);

  // glTF: the sum of weight x joint's scene transform x inverseBindMatrix x v.
  const M4 zup = T(1, 2, 3) * R(-kHalf, 0, 0, kHalf);
  const M4 j0 = zup * T(0, 0.2, 0.5), j1 = j0 * T(0, 0, 1) * R(kSin15, 0, 0, kCos15);
  const M4 skinning[2] = {j0 * T(0, 0, -0.5), j1 * T(0, 0, -1.5)};
  for (int v = 0; v < 4; v++) {  // one-bone vertices first, then two-bone: the source's order
    std::array<double, 3> want{};
    for (int b = 0; b < 2; b++) {
      std::array<double, 3> p = skinning[b] * kVerts[v];
      for (int c = 0; c < 3; c++) want[c] += kWeights[v][b] * p[c];
    }
    EXPECT_NEAR(want[0], out[v].x, 1e-4) << v;
    EXPECT_NEAR(want[1], out[v].y, 1e-4) << v;
    EXPECT_NEAR(want[2], out[v].z, 1e-4) << v;
  }
  InHeap([&] {
    Skin4_Delete(skin);
    BoneArray_Delete(posed);
    return 0;
  });
}

// One joint weighting a triangle, its translation keyed at 0, 1 and 2 s
// to x = 0, 1, 2: an animation for each interpolation given, in order.
std::string SteppedJoint(std::vector<const char*> interpolations) {
  Gltf g;
  int p = g.Floats({0, 0, 0, 1, 0, 0, 0, 0, 1}, "VEC3", 3, true);
  int normals = g.Floats({0, 1, 0, 0, 1, 0, 0, 1, 0}, "VEC3", 3);
  int joints = g.Bytes4(std::vector<u8>(12, 0));
  int weights = g.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 4);
  int ix = g.Indices({0, 2, 1});
  int ibm = g.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "MAT4", 16);
  int times = g.Floats({0, 1, 2}, "SCALAR", 1, true), moves = g.Floats({0, 0, 0, 1, 0, 0, 2, 0, 0}, "VEC3", 3);
  std::string animations;
  for (const char* interpolation : interpolations)
    animations += std::string(animations.empty() ? "" : ",") + "{\"samplers\":[{\"input\":" + std::to_string(times) +
                  ",\"output\":" + std::to_string(moves) + ",\"interpolation\":\"" + interpolation +
                  "\"}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]}";
  return std::string(kAsset) +
         "\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"name\":\"j0\"},{\"name\":\"body\",\"mesh\":0,"
         "\"skin\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" +
         std::to_string(p) + ",\"NORMAL\":" + std::to_string(normals) + ",\"JOINTS_0\":" + std::to_string(joints) +
         ",\"WEIGHTS_0\":" + std::to_string(weights) + "},\"indices\":" + std::to_string(ix) +
         "}]}],\"skins\":[{\"joints\":[0],"
         "\"inverseBindMatrices\":" +
         std::to_string(ibm) + "}],\"animations\":[" + animations + "]," + g.Buffers("") + "}";
}

// A STEP sampler's key holds its value until the next key; the same keys
// LINEAR ramp between them. Two animations of one file keep their own.
TEST_F(BakeGltfLoad, StepKeysHoldTheirValueUntilTheNextKey) {
  Write(src + "/step.gltf", SteppedJoint({"STEP"}));
  Write(src + "/linear.gltf", SteppedJoint({"LINEAR"}));
  Write(src + "/both.gltf", SteppedJoint({"LINEAR", "STEP"}));
  Write(src + "/manifest",
        "dataset set.wii\n  animation step step.gltf *\n  animation linear linear.gltf *\n"
        "  animation both_linear both.gltf @0\n  animation both_step both.gltf @1\n");
  BakeAndLoad("set");
  const struct {
    f32 seconds, stepX, linearX;
  } at[] = {{0, 0, 0}, {0.5f, 0, 0.5f}, {0.999f, 0, 0.999f},
            {1, 1, 1}, {1.5f, 1, 1.5f}, {1.99f, 1, 1.99f}};  // the loop wraps at 2 s
  for (const char* file : {"", "both_"}) {
    SCOPED_TRACE(file);
    auto* step = static_cast<SkelAnim*>(Find(DATASET_SLOT_SKELANIM, (file + std::string("step")).c_str()));
    auto* linear = static_cast<SkelAnim*>(Find(DATASET_SLOT_SKELANIM, (file + std::string("linear")).c_str()));
    ASSERT_TRUE(step && linear);
    for (const auto& a : at) {
      SCOPED_TRACE(a.seconds);
      for (auto [anim, want] : {std::pair{step, a.stepX}, std::pair{linear, a.linearX}}) {
        f32 value[3] = {}, ticks = a.seconds * ANIM_TICKS_PER_SECOND;
        unsigned short cursor = 0;
        AnimTrack_Interp(SkelAnim_PosAnim(anim, 0), &cursor, &ticks, value);
        EXPECT_NEAR(want, value[0], 1e-3) << (anim == step ? "STEP" : "LINEAR");
      }
    }
  }
}

// A primitive without normals is drawn flat: each triangle its own three
// vertices, each with its face's normal (glTF's rule), not one up.
TEST_F(BakeGltfLoad, APrimitiveWithoutNormalsBakesFlatNormals) {
  Gltf g;
  // A roof: two triangles over four corners, sloping down to +z and to -z.
  int p = g.Floats({0, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, -1}, "VEC3", 3, true), ix = g.Indices({0, 2, 1, 0, 1, 3});
  Write(src + "/roof.gltf", std::string(kAsset) +
                                "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[{"
                                "\"primitives\":[{\"attributes\":{\"POSITION\":" +
                                std::to_string(p) + "},\"indices\":" + std::to_string(ix) + "}]}]," + g.Buffers("") +
                                "}");
  Write(src + "/manifest", "dataset set.wii\n  mesh roof roof.gltf\n");
  BakeAndLoad("set");
  auto* data = static_cast<Mesh3dData_Wii*>(Find(DATASET_SLOT_MESH3DDATA, "roof"));
  ASSERT_TRUE(data);
  ASSERT_EQ(6, data->numVerts) << "three corners a triangle";
  ASSERT_TRUE(data->normals.get());
  auto f = [](const u8* p, int i) {
    u32 w = ReadBE32(p + 4 * i);
    f32 v;
    memcpy(&v, &w, 4);
    return v;
  };
  const f32 h = std::sqrt(0.5f);
  const f32 want[2][3] = {{0, h, h}, {0, h, -h}};
  for (int v = 0; v < 6; v++)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(want[v / 3][c], f(data->normals.get(), 3 * v + c), 1e-5) << v << " " << c;
}

// Unnamed animations are picked by index, or as the only one; a name the
// file does not hold is refused with what it holds.
TEST(BakeGltf, AnimationsArePickedByNameIndexOrAsTheOnlyOne) {
  struct Case {
    int animations;
    const char* pick;
    const char* message;  // empty: bakes
  } cases[] = {
      {1, "*", ""},
      {2, "@1", ""},
      {1, "@0", ""},
      {2, "walk",
       "rig.gltf: glTF has no animation 'walk' (a name, @INDEX, or * for the only one); it holds 2: "
       "@0 (unnamed), @1 (unnamed)"},
      {2, "*", "it holds 2: @0 (unnamed), @1 (unnamed)"},
      {1, "@1", "it holds 1: @0 (unnamed)"},
      {1, "@x", "it holds 1: @0 (unnamed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pick);
    std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
    Write(src + "/rig.gltf", Rig(c.animations));
    Write(src + "/manifest", std::string("dataset set.wii\n  animation a rig.gltf ") + c.pick + "\n");
    Test_CommandRun r = BakeInProcess(src, out);
    EXPECT_EQ(*c.message ? 1 : 0, r.status) << r.output;
    if (*c.message) {
      EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    }
  }
}

// ---- Faults refused by name ------------------------------------------------------

// A skin of n joints, each a root node at the origin, over one triangle at
// (1, 2, 3) whose vertices each take the first `influences`
// joints at an equal weight (JOINTS_k/WEIGHTS_k sets of four).
std::string Star(int n, int influences) {
  Gltf g;
  int p = g.Floats({1, 2, 3, 1, 2, 4, 2, 2, 3}, "VEC3", 3, true);
  std::string attrs = "\"POSITION\":" + std::to_string(p);
  for (int set = 0; set * 4 < influences; set++) {
    std::vector<u8> j;
    std::vector<float> w;
    for (int v = 0; v < 3; v++)
      for (int k = 0; k < 4; k++) {
        j.push_back((u8)(set * 4 + k));
        w.push_back(set * 4 + k < influences ? 1.0f / (float)influences : 0.0f);
      }
    attrs += ",\"JOINTS_" + std::to_string(set) + "\":" + std::to_string(g.Bytes4(j)) + ",\"WEIGHTS_" +
             std::to_string(set) + "\":" + std::to_string(g.Floats(w, "VEC4", 4));
  }
  int ix = g.Indices({0, 1, 2});
  std::vector<float> ibm;
  for (int i = 0; i < n; i++) ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  int binds = g.Floats(ibm, "MAT4", 16);
  std::string nodes, joints;
  for (int i = 0; i < n; i++) {
    nodes += "{\"name\":\"j" + std::to_string(i) + "\"},";
    joints += std::string(i ? "," : "") + std::to_string(i);
  }
  return std::string(kAsset) + "\"scene\":0,\"scenes\":[{\"nodes\":[" + joints + "," + std::to_string(n) +
         "]}],\"nodes\":[" + nodes +
         "{\"name\":\"body\",\"mesh\":0,\"skin\":0}],\"meshes\":[{\"name\":\"star\","
         "\"primitives\":[{\"attributes\":{" +
         attrs + "},\"indices\":" + std::to_string(ix) + "}]}],\"skins\":[{\"joints\":[" + joints +
         "],\"inverseBindMatrices\":" + std::to_string(binds) + "}]," + g.Buffers("") + "}";
}

// A triangle mesh "tri" whose JSON text has `from` replaced by `to`.
std::string Tri(const std::string& from, const std::string& to) {
  std::string json = Grids({1});
  size_t at = json.find(from);
  return at == std::string::npos ? "" : json.replace(at, from.size(), to);
}

// NaN and infinities in any data the baker reads are refused naming the
// file, the mesh, skin or animation, and the vertex or key; no data set
// is written.
TEST(BakeGltf, NonFiniteNumbersAreRefusedNamingWhereTheyLie) {
  struct Case {
    const char* poison;
    const char* item;
    const char* message;
  } cases[] = {
      {"POSITION", "skin", "mesh 'meshes[0]': vertex 2's POSITION is not a finite number"},
      {"NORMAL", "skin", "mesh 'meshes[0]': vertex 2's NORMAL is not a finite number"},
      {"TEXCOORD_0", "skin", "mesh 'meshes[0]': vertex 2's TEXCOORD_0 is not a finite number"},
      {"WEIGHTS_0", "skin", "mesh 'meshes[0]': vertex 2's WEIGHTS_0 is not a finite number"},
      {"ibm", "skin", "skin 'skins[0]': inverse bind matrix 1 is not a finite number"},
      {"time", "animation", "animation 'animations[0]': key 0's time is not a finite number"},
      {"POSITION", "skeleton", "mesh 'meshes[0]': vertex 2's POSITION is not a finite number"},
  };
  for (const Case& c : cases)
    for (float bad : {NAN, INFINITY, -INFINITY}) {
      SCOPED_TRACE(std::string(c.poison) + " " + c.item + " " + std::to_string(bad));
      std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
      Write(src + "/rig.gltf", Rig(1, c.poison, bad));
      Write(src + "/manifest", std::string("dataset set.wii\n  ") + c.item + " a rig.gltf" +
                                   (std::string(c.item) == "animation" ? " *\n" : "\n"));
      Test_CommandRun r = BakeInProcess(src, out);
      EXPECT_EQ(1, r.status) << r.output;
      EXPECT_NE(std::string::npos, r.output.find(src + "/rig.gltf: " + c.message)) << r.output;
      EXPECT_TRUE(Outputs(out).empty());
    }
  // A source spoilt after a good bake takes the older output away.
  std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
  Write(src + "/rig.gltf", Rig(1));
  Write(src + "/manifest", "dataset set.wii\n  skin a rig.gltf\n");
  ASSERT_EQ(0, BakeInProcess(src, out).status);
  Write(src + "/rig.gltf", Rig(1, "POSITION", NAN));
  Touch(src + "/rig.gltf", 5);
  Test_CommandRun r = BakeInProcess(src, out);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("is not a finite number (nan; accessor 0) (baking " + src + "/manifest:2)"))
      << r.output;
  EXPECT_TRUE(Outputs(out).empty());
}

// Each fault is named as what it is, with its file (the manifest's line for
// a manifest fault).
TEST(BakeGltf, FaultsAreNamedAsWhatTheyAreWithTheirFile) {
  Gltf g;
  const std::string withBin = Grids({1}, "tri.bin", "", &g);
  struct Case {
    const char* what;
    std::string gltf, manifest, message;
  } cases[] = {
      {"a skin of 300 joints", Star(300, 4), "skin a m.gltf",
       "m.gltf: glTF skins have 300 joints; a skin drives 1 to 64"},
      {"a skeleton no animation can drive", Star(65, 4), "skeleton a m.gltf",
       "m.gltf: glTF skins have 65 joints; a skeleton has 1 to 64, the most an animation drives (baking "},
      {"a skin without inverse bind matrices", Rig(1, "noibm"), "skin a m.gltf",
       "m.gltf: skin 'skins[0]': its inverseBindMatrices give 0 float matrices for 2 joints"},
      {"a joint index past the skin", Rig(1, "joint", 5), "skin a m.gltf",
       "m.gltf: mesh 'meshes[0]': vertex 2 uses joint 5; its skin 'skins[0]' has 2 joints"},
      {"a .bin shorter than its byteLength", withBin, "mesh a m.gltf", "m.gltf: glTF buffer 0 holds 10 bytes in "},
      {"a JPEG image", Grids({1}, "", "logo.jpg"), "mesh a m.gltf",
       "m.gltf: mesh 'meshes[0]': material '' uses image 'logo.jpg'; the baker reads PNG images only"},
      {"an animation of nodes without a skin", Rig(1, "noskin"), "animation a m.gltf *",
       "m.gltf: glTF has no skin (its animations move plain nodes)"},
      {"points only", Tri("\"indices\":1", "\"indices\":1,\"mode\":0"), "mesh a m.gltf",
       "m.gltf: mesh 'meshes[0]' holds only points or lines"},
      {"lines only", Tri("\"indices\":1", "\"indices\":1,\"mode\":1"), "mesh a m.gltf",
       "m.gltf: mesh 'meshes[0]' holds only points or lines"},
      {"a negative byteOffset", Tri("\"byteOffset\":0", "\"byteOffset\":-4"), "mesh a m.gltf",
       "m.gltf: glTF bufferView 0 has a negative or fractional byteOffset"},
      {"a byteStride of 3", Tri("\"byteOffset\":0,", "\"byteOffset\":0,\"byteStride\":3,"), "mesh a m.gltf",
       "m.gltf: glTF bufferView 0 has a byteStride that is not a multiple of 4"},
      {"a byteStride below the element", Tri("\"byteOffset\":0,", "\"byteOffset\":0,\"byteStride\":8,"),
       "mesh a m.gltf", "m.gltf: glTF bufferView 0: byteStride 8 is below the 12-byte elements of accessor 0"},
      {"a skin of 65 joints", Star(65, 4), "skin a m.gltf", "m.gltf: glTF skins have 65 joints; a skin drives 1 to 64"},
      {"a byteStride of 256", Tri("\"byteOffset\":0,", "\"byteOffset\":0,\"byteStride\":256,"), "mesh a m.gltf",
       "m.gltf: glTF bufferView 0 has a byteStride that is not a multiple of 4 from 4 to 252"},
      {"a base-colour texture of the second UV set",
       [] {
         std::string j = Grids({1}, "", "t.png");
         return j.replace(j.find("{\"index\":0}}"), 12, "{\"index\":0,\"texCoord\":1}}");
       }(),
       "mesh a m.gltf", "m.gltf: material 'materials[0]': its base-colour texture reads UV set 1 (texCoord)"},
      {"a node that is its own child", Tri("\"mesh\":0}", "\"mesh\":0,\"children\":[0]}"), "mesh a m.gltf",
       "m.gltf: glTF node 'grid0' is its own ancestor"},
      {"a node of two parents", Tri("\"mesh\":0}", "\"mesh\":0,\"children\":[1]},{},{\"children\":[1]}"),
       "mesh a m.gltf", "m.gltf: glTF node 'nodes[1]' is a child of node 'grid0' and of node 'nodes[2]'"},
      {"nodes whose children go round", Tri("\"mesh\":0}", "\"mesh\":0},{\"children\":[2]},{\"children\":[1]}"),
       "mesh a m.gltf", "m.gltf: glTF node 'nodes[1]' is its own ancestor"},
      {"a PNG 1025 texels wide", "", "texture a wide.png", "wide.png: image of 1025 x 1: a side must be 1 to 1024"},
      {"a bad texture format", "", "texture a t.png RGB9",
       "manifest:2: texture 'a': format 'RGB9' is not one of RGBA8, I8"},
      {"a C8 texture not of whole 8 x 4 blocks", "", "texture a t.png C8",
       "t.png: C8 texture of 2 x 2: its width must be a multiple of 8 and its height of 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
    Write(src + "/m.gltf", c.gltf);
    ASSERT_TRUE(Test_WriteFile(src + "/tri.bin", std::vector<u8>(g.bin.begin(), g.bin.begin() + 10)));
    ASSERT_TRUE(Test_WriteFile(src + "/t.png", Png(2, 2, 8, false, {1, 2, 3, 255})));
    ASSERT_TRUE(Test_WriteFile(src + "/wide.png", Png(1025, 1, 8, false, {1, 2, 3, 255})));
    ASSERT_TRUE(Test_WriteFile(src + "/logo.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}));
    Write(src + "/manifest", "dataset set.wii\n  " + c.manifest + "\n");
    Test_CommandRun r = BakeInProcess(src, out);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(src + "/" + c.message)) << r.output;
    EXPECT_TRUE(Outputs(out).empty());
  }
}

// Eight influences of 1/8 keep the four strongest, made to sum to 1: the
// skin posed by its skeleton at rest puts each vertex where the source has
// it.
TEST_F(BakeGltfLoad, WeightsCutToFourInfluencesSumToOne) {
  Write(src + "/star.gltf", Star(8, 8));
  Write(src + "/manifest", "dataset set.wii\n  skin body star.gltf\n  skeleton bones star.gltf\n");
  BakeAndLoad("set");
  auto* bones = static_cast<BoneArray*>(Find(DATASET_SLOT_BONES, "bones"));
  auto* rom = static_cast<Skin4Rom_Wii*>(Find(DATASET_SLOT_SKIN4ROM, "body"));
  ASSERT_TRUE(bones && rom);
  ASSERT_EQ(3u, Skin4Rom_NumVerts(rom));
  Mtx_t pose[8], inverseBind[8];
  BoneArray_MakeMtx(bones, 0.0f, pose, nullptr);
  BoneArray_MakeInvMtx(bones, inverseBind);
  Skin4* skin = InHeap([&] { return Skin4_New(rom, inverseBind); });
  ASSERT_TRUE(skin);
  V_t out[3], normals[3];
  Skin4_Xform(skin, 8, pose, out, normals);
  const float want[3][3] = {{1, 2, 3}, {1, 2, 4}, {2, 2, 3}};
  for (int v = 0; v < 3; v++) {
    EXPECT_NEAR(want[v][0], out[v].x, 1e-4) << v;
    EXPECT_NEAR(want[v][1], out[v].y, 1e-4) << v;
    EXPECT_NEAR(want[v][2], out[v].z, 1e-4) << v;
  }
  InHeap([&] {
    Skin4_Delete(skin);
    return 0;
  });
}

// ---- Wrap modes --------------------------------------------------------------------

// Quads with UVs 0 to 2, one for each sampler given (its JSON; empty for a
// texture without one), each with its own material ("m0", "m1", ...) over
// the one image.
std::string Quads(const std::string& image, const std::vector<std::string>& samplers) {
  Gltf g;
  int p = g.Floats({0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1}, "VEC3", 3, true);
  int uv = g.Floats({0, 0, 2, 0, 0, 2, 2, 2}, "VEC2", 2);
  int ix = g.Indices({0, 2, 1, 1, 2, 3});
  std::string meshes, nodes, roots, materials, textures, list;
  for (size_t i = 0; i < samplers.size(); i++) {
    std::string n = std::to_string(i), comma = i ? "," : "";
    meshes += comma + "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
              ",\"TEXCOORD_0\":" + std::to_string(uv) + "},\"indices\":" + std::to_string(ix) + ",\"material\":" + n +
              "}]}";
    nodes += comma + "{\"mesh\":" + n + "}";
    roots += comma + n;
    materials +=
        comma + "{\"name\":\"m" + n + "\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + n + "}}}";
    textures += comma + "{\"source\":0" + (samplers[i].empty() ? "" : ",\"sampler\":" + n) + "}";
    list += comma + (samplers[i].empty() ? "{}" : samplers[i]);
  }
  return std::string(kAsset) + "\"scene\":0,\"scenes\":[{\"nodes\":[" + roots + "]}],\"nodes\":[" + nodes +
         "],\"meshes\":[" + meshes + "],\"materials\":[" + materials + "],\"samplers\":[" + list + "],\"textures\":[" +
         textures + "],\"images\":[{\"uri\":\"" + image + "\"}]," + g.Buffers("") + "}";
}

// A sampler's wrap modes become the texture record's flags: REPEAT (glTF's
// default, also without a sampler) sets the repeat bit of its axis.
TEST_F(BakeGltfLoad, SamplerWrapModesBecomeTheTexturesWrapFlags) {
  struct Case {
    const char* name;
    std::string sampler;
    u16 flags;
  } cases[] = {
      {"repeat", "{\"wrapS\":10497,\"wrapT\":10497}", TEXROM_WRAP_S_REPEAT | TEXROM_WRAP_T_REPEAT},
      {"clamp", "{\"wrapS\":33071,\"wrapT\":33071}", 0},
      {"mixed", "{\"wrapS\":33071}", TEXROM_WRAP_T_REPEAT},
      {"none", "", TEXROM_WRAP_S_REPEAT | TEXROM_WRAP_T_REPEAT},
  };
  std::string manifest = "dataset set.wii\n";
  for (const Case& c : cases) {
    ASSERT_TRUE(Test_WriteFile(src + "/" + c.name + ".png", Png(2, 2, 8, false, {1, 2, 3, 255})));
    Write(src + "/" + c.name + ".gltf", Quads(std::string(c.name) + ".png", {c.sampler}));
    manifest += std::string("  mesh ") + c.name + " " + c.name + ".gltf\n";
  }
  Write(src + "/manifest", manifest);
  BakeAndLoad("set");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* tex = static_cast<const TexRom*>(Find(DATASET_SLOT_TEXTURES, c.name));
    ASSERT_TRUE(tex);
    EXPECT_EQ(c.flags | TEXROM_MIN_LINEAR, TexRom_Flags(tex));
  }
}

// An indexed PNG whose sides fit C8's 8 x 4 tiles bakes palettised; any
// other (a texture line's, a glTF model's, a city's) bakes in full colour as
// it did before palettes were baked, and keeps its colours.
TEST_F(BakeGltfLoad, IndexedImagesOfOtherSidesBakeInFullColour) {
  struct Case {
    const char* name;
    u32 w, h;
    bool mesh;
    u32 formatWord;
  } cases[] = {
      {"tiles", 16, 8, false, 0x30810000u},     {"twenty", 20, 20, false, 0x52048888u},
      {"model20", 20, 20, true, 0x52048888u},   {"boxtextured", 211, 211, true, 0x52048888u},
      {"narrow", 8, 6, false, 0x52048888u},
  };
  std::string manifest = "dataset set.wii\n";
  for (const Case& c : cases) {
    ASSERT_TRUE(Test_WriteFile(src + "/" + c.name + ".png", IndexedPng(c.w, c.h, 5)));
    if (c.mesh) {
      Write(src + "/" + c.name + ".gltf", Quads(std::string(c.name) + ".png", {""}));
      manifest += std::string("  mesh ") + c.name + "_mesh " + c.name + ".gltf\n";
    } else {
      manifest += std::string("  texture ") + c.name + " " + c.name + ".png\n";
    }
  }
  Write(src + "/manifest", manifest);
  BakeAndLoad("set");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* tex = static_cast<const TexRom*>(Find(DATASET_SLOT_TEXTURES, c.name));
    ASSERT_TRUE(tex);
    EXPECT_EQ(c.formatWord, TexRom_FormatWord(tex));
    if (c.formatWord != 0x52048888u) continue;
    // RGBA8's first tile: alpha and red of texel 0, then of texel 1; texel 1 is index 1.
    const u8* t = TexRom_MipMapImage(tex, 0);
    EXPECT_EQ(0xFF, t[0]);
    EXPECT_EQ(0, t[1]);
    EXPECT_EQ(40, t[3]);
  }
}

// A line that asks C8 of sides C8 cannot hold is refused, saying which word
// keeps it in full colour; a city's indexed odd-sized texture bakes.
TEST(BakeGltf, IndexedImagesAskedAsC8OfOtherSidesAreRefusedSayingHowToKeepThem) {
  std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
  ASSERT_TRUE(Test_WriteFile(src + "/t.png", IndexedPng(20, 20, 5)));
  Write(src + "/manifest", "dataset set.wii\n  texture a t.png C8\n");
  Test_CommandRun r = BakeInProcess(src, out);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("t.png: C8 texture of 20 x 20: its width must be a multiple of 8 and "
                                             "its height of 4 (RGBA8 on its texture line keeps it in full colour)"))
      << r.output;
  Write(src + "/q.gltf", Quads("t.png", {""}));
  Write(src + "/manifest", "city c\n  grid 1 1 8\n  mesh m q.gltf\n");
  r = BakeInProcess(src, out);
  EXPECT_EQ(0, r.status) << r.output;
}

// What the disc cannot hold is refused naming the materials: mirrored
// repeat, and one PNG asked for with two wrap modes.
TEST(BakeGltf, WrapModesTheDiscCannotHoldAreRefusedNamingTheMaterials) {
  struct Case {
    std::vector<std::string> samplers;
    const char* message;
  } cases[] = {
      {{"{\"wrapS\":33648}"}, "q.gltf: material 'm0': its texture's wrap S is MIRRORED_REPEAT"},
      {{"{\"wrapS\":33071,\"wrapT\":33071}", ""},
       "q.gltf: image 't.png' is used with two wrap modes, by materials 'm0' and 'm1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
    ASSERT_TRUE(Test_WriteFile(src + "/t.png", Png(2, 2, 8, false, {1, 2, 3, 255})));
    Write(src + "/q.gltf", Quads("t.png", c.samplers));
    Write(src + "/manifest", "dataset set.wii\n  mesh q q.gltf\n");
    Test_CommandRun r = BakeInProcess(src, out);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(src + "/" + c.message)) << r.output;
  }
  std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
  ASSERT_TRUE(Test_WriteFile(src + "/t.png", Png(2, 2, 8, false, {1, 2, 3, 255})));
  Write(src + "/q.gltf", Quads("t.png", {"{\"wrapS\":33071}", "{\"wrapS\":33071}"}));
  Write(src + "/manifest", "dataset set.wii\n  mesh q q.gltf\n");
  Test_CommandRun r = BakeInProcess(src, out);
  EXPECT_EQ(0, r.status) << "one mode asked for twice: " << r.output;
  // The same PNG through two files of one data set, or of one city.
  Write(src + "/r.gltf", Quads("t.png", {""}));
  for (const char* manifest : {"dataset set.wii\n  mesh q q.gltf\n  mesh r r.gltf\n",
                               "city c\n  grid 1 1 8\n  mesh q q.gltf\n  mesh r r.gltf\n"}) {
    SCOPED_TRACE(manifest);
    Write(src + "/manifest", manifest);
    r = BakeInProcess(src, out);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(src + "/r.gltf: material 'm0' asks for texture 't' (" + src +
                                               "/t.png) with other wrap modes than it was baked with"))
        << r.output;
  }
}

}  // namespace

namespace {

// ---- Crafted files ---------------------------------------------------------------

// The generated crafted files, too big to keep as seeds; the first byte
// says .gltf (0) or .glb (1), as a seed's does.

// A triangle under a chain of depth nodes (the first holds the mesh).
std::string Chain(int depth) {
  Gltf g;
  int pos, ix, normals;
  Grid(&g, 1, 0, &pos, &ix, &normals);
  std::string nodes = std::string("{\"name\":\"n0\",\"mesh\":0") + (depth > 1 ? ",\"children\":[1]}" : "}");
  for (int n = 1; n < depth; n++) nodes += n + 1 < depth ? ",{\"children\":[" + std::to_string(n + 1) + "]}" : ",{}";
  return std::string(1, '\0') + kAsset + "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + nodes +
         "],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
         ",\"NORMAL\":" + std::to_string(normals) + "},\"indices\":" + std::to_string(ix) + "}]}]," + g.Buffers("") +
         "}";
}

// A binary glTF of a triangle whose translation has keys CUBICSPLINE
// keys with one value each (not three).
std::string CubicKeysGlb(int keys) {
  Gltf g;
  int pos, ix, normals;
  Grid(&g, 1, 0, &pos, &ix, &normals);
  std::vector<float> times((size_t)keys), values(3 * (size_t)keys, 0.0f);
  for (int k = 0; k < keys; k++) times[(size_t)k] = (float)k * 0.01f;
  int in = g.Floats(times, "SCALAR", 1), out = g.Floats(values, "VEC3", 3);
  std::string json =
      std::string(kAsset) +
      "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"n\",\"mesh\":0}],\"meshes\":[{"
      "\"primitives\":[{\"attributes\":{\"POSITION\":" +
      std::to_string(pos) + ",\"NORMAL\":" + std::to_string(normals) + "},\"indices\":" + std::to_string(ix) +
      "}]}],\"animations\":[{\"name\":\"a\",\"samplers\":[{\"input\":" + std::to_string(in) +
      ",\"output\":" + std::to_string(out) +
      ",\"interpolation\":\"CUBICSPLINE\"}],\"channels\":[{"
      "\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]}],\"buffers\":[{\"byteLength\":" +
      std::to_string(g.bin.size()) + "}],\"bufferViews\":[" + g.views + "],\"accessors\":[" + g.accessors + "]}";
  while (json.size() % 4) json += ' ';
  std::string glb;
  auto u32le = [&](size_t v) {
    for (int k = 0; k < 4; k++) glb += (char)(v >> (8 * k));
  };
  glb += "\1glTF";
  u32le(2), u32le(12 + 8 + json.size() + 8 + g.bin.size());
  u32le(json.size()), glb += "JSON", glb += json;
  u32le(g.bin.size()), glb += std::string("BIN\0", 4), glb += std::string(g.bin.begin(), g.bin.end());
  return glb;
}

// 64 primitives over one POSITION accessor without a view: 5,592,405
// zeros and a sparse value.
std::string ViewlessSparse64() {
  Gltf g;
  int ix = g.Indices({0, 1, 2}), where = g.Indices({1}), value = g.Floats({1, 0, 0}, "VEC3", 3);
  g.accessors +=
      ",{\"componentType\":5126,\"count\":5592405,\"type\":\"VEC3\",\"sparse\":{\"count\":1,"
      "\"indices\":{\"bufferView\":" +
      std::to_string(where) +
      ",\"componentType\":5125},\"values\":{"
      "\"bufferView\":" +
      std::to_string(value) + "}}}";
  std::string prims;
  for (int p = 0; p < 64; p++)
    prims += std::string(p ? "," : "") + "{\"attributes\":{\"POSITION\":" + std::to_string(g.count) +
             "},\"indices\":" + std::to_string(ix) + "}";
  return std::string(1, '\0') + kAsset +
         "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
         "\"meshes\":[{\"name\":\"tri\",\"primitives\":[" +
         prims + "]}]," + g.Buffers("") + "}";
}

// A triangle's file, its primitive drawn in mode with the given indices
// (none: no indices), its scene's roots and more top-level members.
std::string Primitive(int mode, const std::vector<u32>& indices, const std::string& roots = "0",
                      const std::string& top = "", const std::string& more = "") {
  Gltf g;
  const int pos = g.Floats({0, 0, 0, 1, 0, 0, 0, 0, 1}, "VEC3", 3, true);
  const std::string ix = indices.empty() ? "" : ",\"indices\":" + std::to_string(g.Indices(indices));
  return std::string(1, '\0') + kAsset + top + "\"scene\":0,\"scenes\":[{\"nodes\":[" + roots +
         "]}],\"nodes\":[{\"name\":\"n\",\"mesh\":0}" + more +
         "],\"meshes\":[{\"name\":\"tri\",\"primitives\":[{"
         "\"attributes\":{\"POSITION\":" +
         std::to_string(pos) + "}" + ix + ",\"mode\":" + std::to_string(mode) + "}]}]," + g.Buffers("") + "}";
}

// The crafted cases are gltf_fuzz's kept seeds (first byte: 0 for a .gltf,
// 1 for a .glb) and a few generated big files: each file the check once
// read otherwise than the importer, or looped on for ever, or let a
// non-finite number through, or that the importer read past its data or
// recursed through until the stack ran out. Each is refused naming the
// file and what is wrong (the accessor, node, key, sampler or attribute),
// leaving no output; the good ones bake. The bakes run side by side.
TEST(BakeGltf, CraftedFilesAreRefusedNamingTheFileAndWhatIsWrong) {
  struct Case {
    const char* seed;     // a kept seed, or what the generated file is
    const char* message;  // null: it bakes
    std::string made = {};  // the generated file, when it is one
  } cases[] = {
      {"hang_indices_1e15", "glTF accessor 2: its count 1e+15 is not a whole number from 0 to"},
      {"hang_normals_minus1", "glTF accessor 1: its count -1 is not a whole number"},
      {"hang_keytimes_2e32", "glTF accessor 3: its count 4.29497e+09 is not a whole number"},
      {"hang_indices_1e15_glb", "glTF accessor 2: its count 1e+15 is not a whole number"},
      {"hang_normals_2e32_glb", "glTF accessor 1: its count 4.29497e+09 is not a whole number"},
      {"big_componenttype", "glTF accessor 0: its componentType 1e+10 is not a whole number from 0 to 5126"},
      {"big_position_index", "glTF mesh 'tri': its POSITION 1e+10 names none of the file's 3 accessors"},
      {"big_indices", "glTF mesh 'tri': its indices 1e+10 names none of the file's 3 accessors"},
      {"attribute_accessor_99", "glTF mesh 'tri': its NORMAL 99 names none of the file's 3 accessors"},
      {"sparse_nan_position", "mesh 'tri': vertex 1's POSITION is not a finite number (nan; accessor 0)"},
      {"sparse_long_count", "glTF accessor 0: its 1000000 sparse indices run past the end of bufferView 3"},
      {"uri_percent_A", "its JSON names the file \"%41.bin\" with a '%' or a \\u escape"},
      {"uri_percent_zz", "its JSON names the file \"a%zzb.bin\" with a '%' or a \\u escape"},
      {"uri_absolute", "its JSON names the file \"/dev/zero\" by an absolute path or a scheme"},
      {"key_escaped", "its JSON writes the key \"bufferVie\\u0077\" with a \\u escape"},
      {"node_translation_1e39", "node 'n': its translation holds 1e+39, which no float holds"},
      {"node_scale_1e39", "node 'n': its scale holds 1e+39, which no float holds"},
      {"node_matrix_1e39", "node 'n': its matrix holds 1e+39, which no float holds"},
      {"node_scales_overflow", "m.gltf) would write 17 floats that are no finite number"},
      {"key_time_3e38", "animation 'a': key 1's time 3e+38 s is past the most the disc's ticks hold"},
      {"key_times_decreasing", "animation 'a': key 1's time 0.5 s is not above the key before it"},
      {"key_times_equal", "animation 'a': key 1's time 0.5 s is not above the key before it"},
      {"key_rotation_zero", "animation 'a': rotation key 1 (0, 0, 0, 0) has length 0"},
      {"weight_negative", "mesh 'tri': vertex 1's WEIGHTS_0 holds a negative weight (-0.5; accessor 4)"},
      {"primitives_none", "mesh 'tri' has no primitives"},
      {"glb_json_chunk_long", "binary glTF's JSON chunk of"},
      {"cubic_rotation_one_value",
       "animation 'a' sampler 0: 2 keys with 2 values (accessor 4); CUBICSPLINE keys "
       "need three values a key"},
      {"cubic_translation_one_value", "animation 'a' sampler 0: 2 keys with 2 values (accessor 4); CUBICSPLINE"},
      {"linear_outputs_short", "animation 'a' sampler 0: 3 keys with 2 values (accessor 4); LINEAR keys need one"},
      {"rotation_vec3", "sampler 0: its values (accessor 4) are 3-component float (5126) values driving rotation"},
      {"key_times_u16", "sampler 0: its key times (accessor 3) are 1-component unsigned short (5123) values"},
      {"uv_u8_normalized", "mesh 'tri': its TEXCOORD_0 (accessor 3) is stored as normalized unsigned byte (5121)"},
      {"uv_u16_normalized", "mesh 'tri': its TEXCOORD_0 (accessor 3) is stored as normalized unsigned short (5123)"},
      {"weights_u8_normalized", "mesh 'tri': its WEIGHTS_0 (accessor 4) is stored as normalized unsigned byte"},
      {"weights_u16_normalized", "mesh 'tri': its WEIGHTS_0 (accessor 4) is stored as normalized unsigned short"},
      {"a chain of 20,000 nodes", "glTF node 'nodes[1024]' lies 1025 nodes deep", Chain(20000)},
      {"a chain of 200,000 nodes", "glTF node 'nodes[1024]' lies 1025 nodes deep", Chain(200000)},
      {"200,000 CUBICSPLINE keys of one value", "animation 'a' sampler 0: 200000 keys with 200000 values",
       CubicKeysGlb(200000)},
      {"64 primitives of a viewless sparse accessor", "mesh 'tri': the file's primitives pass 1048576 vertices",
       ViewlessSparse64()},
      {"good_zero_scale", nullptr},
      {"good_triangle", nullptr},
      {"good_animated_glb", nullptr},
      {"good_cubic_three_values", nullptr},
      {"a chain of 1,000 nodes", nullptr, Chain(1000)},
      {"a triangle strip of two indices",
       "mesh 'tri': a triangle strip of 2 indices; a strip or a fan needs at least 3", Primitive(5, {0, 1})},
      {"a triangle fan of one index", "mesh 'tri': a triangle fan of 1 indices", Primitive(6, {0})},
      {"a strip of three indices", nullptr, Primitive(5, {0, 1, 2})},
      {"an extension required", "glTF requires the extension 'KHR_texture_transform', which the baker does not read",
       Primitive(4, {0, 1, 2}, "0",
                 "\"extensionsUsed\":[\"KHR_texture_transform\"],\"extensionsRequired\":[\"KHR_texture_transform\"],")},
      {"an extension used, not required", nullptr,
       Primitive(4, {0, 1, 2}, "0", "\"extensionsUsed\":[\"KHR_texture_transform\"],")},
      {"a mesh node listed twice as a root", "glTF scene 'scenes[0]' lists node 'n' twice among its roots",
       Primitive(4, {0, 1, 2}, "0,0")},
      {"a mesh node that is a root and a child",
       "glTF scene 'scenes[0]' lists node 'n' among its roots, and it is a child of node 'p'",
       Primitive(4, {0, 1, 2}, "1,0", "", ",{\"name\":\"p\",\"children\":[0]}")},
      {"a mesh node under a root", nullptr, Primitive(4, {0, 1, 2}, "1", "", ",{\"name\":\"p\",\"children\":[0]}")},
  };
  std::string all, root = Test_TempDir("bakeg-crafted");
  for (size_t i = 0; i < std::size(cases); i++) {
    std::vector<u8> seed = cases[i].made.empty()
                               ? Test_ReadFile(Test_SourceDir() + "/tests/fuzz/corpus/gltf/" + cases[i].seed)
                               : std::vector<u8>(cases[i].made.begin(), cases[i].made.end());
    ASSERT_FALSE(seed.empty()) << cases[i].seed;
    std::string dir = root + "/" + std::to_string(i), file = seed[0] & 1 ? "m.glb" : "m.gltf";
    ASSERT_TRUE(Test_WriteFile(dir + "/src/" + file, std::vector<u8>(seed.begin() + 1, seed.end())));
    Write(dir + "/src/manifest", "dataset set.wii\n  mesh m " + file + "\n");
    all += "(" + BakedDisc_Program("bake") + " disc '" + dir + "/src' '" + dir + "/out' >'" + dir +
           "/log' 2>&1; echo $? >'" + dir + "/status') & ";
  }
  ASSERT_EQ(0, Test_RunCommand(all + "wait").status);
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.seed);
    std::string dir = root + "/" + std::to_string(i);
    std::vector<u8> log = Test_ReadFile(dir + "/log"), status = Test_ReadFile(dir + "/status");
    std::string output(log.begin(), log.end());
    EXPECT_EQ(c.message ? "1\n" : "0\n", std::string(status.begin(), status.end())) << output;
    if (!c.message) continue;
    std::string file = dir + "/src/m.gl";
    EXPECT_NE(std::string::npos, output.find(file)) << output;
    EXPECT_NE(std::string::npos, output.find(c.message)) << output;
    EXPECT_TRUE(Outputs(dir + "/out").empty());
  }
}

// A refused step leaves none of its outputs, old or new, and names the
// item's own line; two steps writing one output are refused naming both.
TEST(BakeGltf, RefusedStepsLeaveNothingAndNameTheItemsLine) {
  std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
  Write(src + "/m.gltf", Grids({1}));
  Write(src + "/rig.gltf", Rig(1));
  Write(src + "/manifest", "city c\n  grid 1 1 8\n  mesh m m.gltf\nanimstream a.wii\n  animation w rig.gltf *\n");
  ASSERT_EQ(0, Bake(src, out).status);
  EXPECT_EQ(10u, Outputs(out).size());
  Write(src + "/m.gltf", Tri("\"byteOffset\":0", "\"byteOffset\":-4"));
  Touch(src + "/m.gltf", 5);
  Test_CommandRun r = Bake(src, out);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("byteStride 0) (baking " + src + "/manifest:3)\n")) << r.output;
  auto left = Outputs(out);
  EXPECT_EQ(1u, left.size()) << "only the animation stream stays";
  EXPECT_TRUE(left.count("a.wii"));
  // An animation stream's item names its own line.
  Write(src + "/manifest", "animstream a.wii\n  animation w rig.gltf *\n  animation v rig.gltf @7\n");
  r = Bake(src, out);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("(baking " + src + "/manifest:3)")) << r.output;
  EXPECT_TRUE(Outputs(out).empty());
  // Two steps writing one output.
  Write(src + "/manifest",
        "animstream a.wii\n  animation w rig.gltf *\ndataset b.wii\n  skin s rig.gltf\n"
        "animstream b.wii\n  animation w rig.gltf *\n");
  r = Bake(src, out);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find(src + "/manifest:5: 'b.wii' is written by this step and by line 3"))
      << r.output;
}

// A texture line asks for repeat (clamp is its default); one PNG asked for
// with two modes is refused naming both items' lines and their modes. A
// skeleton does not ask for the glTF's images.
TEST(BakeGltf, TextureLinesAskForTheirWrapAndSkeletonsNeedNoImages) {
  std::string src = Test_TempDir("bakeg-src"), out = Test_TempDir("bakeg-out");
  ASSERT_TRUE(Test_WriteFile(src + "/t.png", Png(2, 2, 8, false, {1, 2, 3, 255})));
  Write(src + "/q.gltf", Quads("t.png", {""}));  // repeats on both axes
  Write(src + "/manifest", "dataset set.wii\n  texture t t.png wrap=repeat\n  mesh q q.gltf\n");
  Test_CommandRun r = Bake(src, out);
  EXPECT_EQ(0, r.status) << r.output;
  Write(src + "/manifest", "dataset set.wii\n  texture t t.png RGBA8\n  mesh q q.gltf\n");
  r = Bake(src, out);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("(S repeat, T repeat here; S clamp, T clamp by " + src +
                          "/manifest:2); give each its own copy of the PNG (baking " + src + "/manifest:3)"))
      << r.output;
  Write(src + "/manifest", "dataset set.wii\n  texture t t.png wrap=mirror\n");
  r = Bake(src, out);
  EXPECT_NE(std::string::npos, r.output.find("manifest:2: texture 't': 'wrap=mirror' is not wrap=repeat or wrap=clamp"))
      << r.output;
  std::string rig = Rig(1);
  Write(src + "/rig.gltf", rig.insert(rig.find('{') + 1, "\"images\":[{\"uri\":\"gone.png\"}],"));
  Write(src + "/manifest", "dataset set.wii\n  skeleton b rig.gltf\n");
  r = Bake(src, out);
  EXPECT_EQ(0, r.status) << r.output;
}

}  // namespace
