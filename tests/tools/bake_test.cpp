// The disc builder run as the build runs it: malformed sources refused with
// a message naming the file (and line) and no output left behind, the same
// bytes from the same sources, and a rebake of only what a touched source
// feeds.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/stringmgr.h"
#include "core/xmlparse.h"
#include "host/dvd.h"
#include "tests/core/heaptest.h"
#include "tests/support/testutil.h"
#include "tests/tools/bake_inprocess.h"
#include "tests/tools/baked_disc.h"

namespace {

Test_CommandRun Bake(const std::string& src, const std::string& out) {
  return Test_RunCommand(BakedDisc_Program("bake") + " disc '" + src + "' '" + out + "'");
}

void Write(const std::string& path, const std::string& text) {
  ASSERT_TRUE(Test_WriteFile(path, std::vector<u8>(text.begin(), text.end()))) << path;
}

// A tiny valid PNG: 1 x 1, RGBA 10 20 30 255.
const u8 kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                   0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                   0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                   0xDA, 0x63, 0xE0, 0x12, 0x91, 0xFB, 0x0F, 0x00, 0x01, 0xA4, 0x01, 0x3C, 0x4C, 0xD5,
                   0x1C, 0xA7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A one-triangle glTF whose buffer ends in indexTail (base64 of its last
// index and the padding).
std::string Triangle(const char* indexTail) {
  return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"tri\","
         "\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],\"accessors\":"
         "[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0]},"
         "{\"bufferView\":1,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}],\"bufferViews\":[{\"buffer\":0,"
         "\"byteOffset\":0,\"byteLength\":36},{\"buffer\":0,\"byteOffset\":36,\"byteLength\":6}],\"buffers\":[{"
         "\"byteLength\":44,\"uri\":\"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8"
         "AAAAAAAABA" +
         std::string(indexTail) + "\"}]}";
}
const std::string kBadTriangle = Triangle("AUAAAA="), kTriangle = Triangle("AIAAAA=");

TEST(Bake, MalformedSourcesAreRefusedByNameAndLeaveNoOutput) {
  std::string manyKeys = "city c\n  grid 1 1 8\n  animtrack t position";
  for (int k = 0; k < 65536; k++) manyKeys += " " + std::to_string(k) + " 0 0 0";
  manyKeys += "\n";
  struct Case {
    const char* what;
    const char* file;  // the bad source, written with text
    const char* text;
    const char* manifest;
    const char* output;   // the file that must not appear
    const char* message;  // part of the message
  } cases[] = {
      {"a PNG that is not one", "bad.png", "GIF89a, not a PNG", "dataset set.wii\n  texture t bad.png\n", "set.wii",
       "bad.png: not a PNG image"},
      {"a descriptor with an unknown field", "fx.ddf",
       "<descriptors>\n<effect name=\"mono\">\n<type type=\"mono\"/>\n<strength strenght=\"1\"/>\n</effect>\n"
       "</descriptors>\n",
       "ship fx.ddf\n", "fx.ddf", "fx.ddf:4: 'effect' descriptor: unknown field 'strenght' in 'strength'"},
      {"a descriptor with an unknown group", "fx.ddf",
       "<descriptors><effect name=\"x\"><speed x=\"1\"/></effect></descriptors>", "ship fx.ddf\n", "fx.ddf",
       "fx.ddf:1: 'effect' descriptor: unknown field group 'speed'"},
      {"a script with a syntax error", "s.ds", "function ok() return 1 end\n\nfunction bad( return end\n",
       "ship s.ds\n", "s.ds", "s.ds:3: script does not compile: syntax error, unexpected"},
      {"a string without its text", "str.txt", "txt_a\nA\ntxt_b\n", "strings str.txt\n", "str.txt",
       "str.txt:3: identifier 'txt_b' has no text line"},
      {"a glTF with a face past its vertices", "bad.gltf", kBadTriangle.c_str(),
       "dataset set.wii\n  texture t good.png\n  mesh tri bad.gltf\n", "set.wii",
       "bad.gltf: mesh 'meshes[0]': index 2 names vertex 5 of 3"},
      {"a skin of a glTF without joints", "tri.gltf", kTriangle.c_str(), "dataset set.wii\n  skin tri tri.gltf\n",
       "set.wii", "tri.gltf: glTF skins have 0 joints"},
      {"an unknown manifest line", "x.txt", "x", "shipp x.txt\n", "x.txt", "manifest:1: 'shipp'"},
      {"a city object outside its grid", "x.txt", "x", "city c\n  grid 1 1 8\n  object o thing 9 0 1\n", "c.wii",
       "manifest:3: 'o' stands outside the grid"},
      {"a city object of a mesh never named", "x.txt", "x",
       "city c\n  grid 2 1 8\n  object o thing 1 0 1 mesh=nothing\n", "c_r.wii", "manifest:3: 'mesh=nothing' is not"},
      {"a city without its grid", "x.txt", "x", "city c\n  marker start 1 0 1\n", "c_c.wii",
       "city without a 'grid' line"},
      {"a city track of one point", "x.txt", "x", "city c\n  grid 1 1 8\n  track t 0 0 0\n", "c_r.wii",
       "manifest:3: expected"},
      {"a city object of a track never named", "x.txt", "x",
       "city c\n  grid 1 1 8\n  track t 0 0 0 1 0 0\n  object o thing 1 0 1 track=u\n", "c_r.wii",
       "manifest:4: 'track=u' is not"},
      {"a city object's field override before its component", "x.txt", "x",
       "city c\n  grid 1 1 8\n  object o thing 1 0 1 word=value:1 comp=t:timer\n", "c_r.wii",
       "manifest:3: 'word=value:1' is not yaw=DEGREES"},
      {"a city object's box of five numbers", "x.txt", "x",
       "city c\n  grid 1 1 8\n  object o thing 1 0 1 box=0,0,0,1,1\n", "c_r.wii", "manifest:3: 'box=0,0,0,1,1' is not"},
      {"a city object's box with its minimum above its maximum", "x.txt", "x",
       "city c\n  grid 1 1 8\n  object o thing 1 0 1 box=2,0,0,1,1,1\n", "c_r.wii",
       "manifest:3: 'box=2,0,0,1,1,1' is not"},
      {"a city object's size that is no number", "x.txt", "x",
       "city c\n  grid 1 1 8\n  object o thing 1 0 1 size=big\n", "c_r.wii", "manifest:3: 'size=big' is not"},
      {"a city object whose parent is not placed", "x.txt", "x",
       "city c\n  grid 1 1 8\n  object o thing 1 0 1 parent=nobody\n", "c_r.wii",
       "manifest:3: 'o': parent= names no placed object"},
      {"a city object that is its own parent", "x.txt", "x", "city c\n  grid 1 1 8\n  object o thing 1 0 1 parent=o\n",
       "c_r.wii", "manifest:3: 'o': parent= names no placed object"},
      {"city objects whose parents go round", "x.txt", "x",
       "city c\n  grid 1 1 8\n  object r thing 1 0 1\n  object a thing 0 0 0 parent=b\n  object b thing 0 0 0 "
       "parent=a\n",
       "c_r.wii", "manifest:4: 'a': parent= names no placed object, or its parents go round"},
      {"a city object on a level shape with a streamed mesh", "tri.gltf", kTriangle.c_str(),
       "city c\n  grid 1 1 8\n  mesh m tri.gltf\n  levelshape f 1 1 1\n  object o thing 1 0 1 shape=f mesh=m\n",
       "c.wii", "manifest:5: 'o': an object on a levelshape has no mesh="},
      {"a child of a city object on a level shape", "x.txt", "x",
       "city c\n  grid 1 1 8\n  levelshape f 1 1 1\n  object o thing 1 0 1 shape=f\n  object k thing 0 0 0 "
       "parent=o\n",
       "c.wii", "manifest:5: 'k': an object on a levelshape has no parent and no children"},
      {"a city camera track with a key cut short", "x.txt", "x", "city c\n  grid 1 1 8\n  camtrack t eye 0 1 2\n",
       "c_r.wii", "manifest:3: camtrack 't': eye (T X Y Z)"},
      {"a city camera whose slot names an eye track", "x.txt", "x",
       "city c\n  grid 1 1 8\n  camtrack t eye 0 1 2 3\n  camera k 0 0 0 0 0 1 45 fov=t\n", "c_r.wii",
       "manifest:4: 'fov=t' is not fov=TRACK"},
      {"a city object storing a float camera track", "x.txt", "x",
       "city c\n  grid 1 1 8\n  camtrack f float 0 1\n  object o thing 1 0 1 camtrack=f\n", "c_r.wii",
       "manifest:4: 'camtrack=f' is not"},
      {"a city animation track of no role", "x.txt", "x", "city c\n  grid 1 1 8\n  animtrack t spin 0 0 0 0 1\n",
       "c_r.wii", "manifest:3: animtrack 't': position (T X Y Z)"},
      {"a city animation track with a key cut short", "x.txt", "x",
       "city c\n  grid 1 1 8\n  animtrack t rotation 0 0 0 0 1 1 0 0\n", "c_r.wii",
       "manifest:3: animtrack 't': position (T X Y Z)"},
      // A city's animation tracks follow a glTF animation's rules.
      {"a city animation track with equal key times", "x.txt", "x",
       "city c\n  grid 1 1 8\n  animtrack t position 0 0 0 0 0 1 0 0\n", "c_r.wii",
       "manifest:3: animtrack 't': key 1's time 0 s is not above the key before it"},
      {"a city animation track with decreasing key times", "x.txt", "x",
       "city c\n  grid 1 1 8\n  animtrack t scale 0 1 1 1 1 2 2 2 0.5 1 1 1\n", "c_r.wii",
       "manifest:3: animtrack 't': key 2's time 0.5 s is not above the key before it"},
      {"a city animation track starting before 0", "x.txt", "x",
       "city c\n  grid 1 1 8\n  animtrack t notes -1 go 1 stop\n", "c_r.wii",
       "manifest:3: animtrack 't': key 0's time -1 s is below 0"},
      {"a city animation track past the ticks", "x.txt", "x",
       "city c\n  grid 1 1 8\n  animtrack t position 0 0 0 0 1e38 1 0 0\n", "c_r.wii",
       "manifest:3: animtrack 't': key 1's time 1e+38 s is past the most the disc's ticks hold"},
      {"a city rotation track with a zero quaternion", "x.txt", "x",
       "city c\n  grid 1 1 8\n  animtrack t rotation 0 0 0 0 1 1 0 0 0 0\n", "c_r.wii",
       "manifest:3: animtrack 't': rotation key 1 (0, 0, 0, 0) has length 0"},
      {"a city rotation track with a quaternion of length 2", "x.txt", "x",
       "city c\n  grid 1 1 8\n  animtrack t rotation 0 0 0 0 2\n", "c_r.wii",
       "manifest:3: animtrack 't': rotation key 0 (0, 0, 0, 2) has length 2"},
      {"a city animation track of 65,536 keys", "x.txt", "x", manyKeys.c_str(), "c_r.wii",
       "manifest:3: animtrack 't': 65536 keys; a track holds at most 65,535"},
      {"a city object with two rotation tracks", "x.txt", "x",
       "city c\n  grid 1 1 8\n  animtrack a rotation 0 0 0 0 1\n  animtrack b rotation 1 0 0 0 1\n"
       "  object o thing 1 0 1 anim=a anim=b\n",
       "c_r.wii", "manifest:5: 'anim=b' is not"},
      // A camera track's keys keep the same rules; times a float apart
      // would fall on one of the disc's ticks.
      {"a city camera track with two keys at one time", "x.txt", "x",
       "city c\n  grid 1 1 8\n  camtrack t eye 0 1 2 3 0 1 2 4\n", "c_r.wii",
       "manifest:3: camtrack 't': key 1's time 0 s is not above the key before it"},
      {"a city animation track with keys a float apart", "x.txt", "x",
       "city c\n  grid 1 1 8\n  animtrack t position 0.9 0 0 0 0.900000036 1 0 0\n", "c_r.wii",
       "manifest:3: animtrack 't': key 1's time 0.900000036 s falls on the tick of the key before it"},
      {"a city skin of a glTF without joints", "tri.gltf", kTriangle.c_str(),
       "city c\n  grid 1 1 8\n  skin s tri.gltf\n", "c.wii", "tri.gltf: glTF skins have 0 joints"},
      {"a city skin named as a mesh", "tri.gltf", kTriangle.c_str(),
       "city c\n  grid 1 1 8\n  mesh m tri.gltf\n  skin m tri.gltf\n", "c.wii", "manifest:4: two meshes named 'm'"},
      {"a city animation the glTF does not have", "tri.gltf", kTriangle.c_str(),
       "city c\n  grid 1 1 8\n  animation a tri.gltf walk\n", "c.wii", "tri.gltf"},
      {"an archetype of an unknown component type", "a.at",
       "<archetypes>\n<archetype name=\"x\">\n<component name=\"c\" type=\"nosuch\"/>\n</archetype>\n</archetypes>\n",
       "ship a.at\n", "a.at", "a.at:3: component 'c': unknown component type 'nosuch'"},
      {"an archetype field its component does not have", "a.at",
       "<archetypes><archetype name=\"x\"><component name=\"t\" type=\"timer\">\n<float name=\"nosuch\" "
       "value=\"1\"/></component></archetype></archetypes>",
       "ship a.at\n", "a.at", "a.at:2: component 't' has no field 'nosuch'"},
      {"an archetype with an unknown parent", "a.at",
       "<archetypes><archetype name=\"x\" parent=\"nobody\"/></archetypes>", "ship a.at\n", "a.at",
       "a.at:1: archetype 'x': unknown parent 'nobody'"},
      {"an archetype with an unknown row", "a.at", "<archetypes><archetype name=\"x\">\n<flaot name=\"f\"/>\n",
       "ship a.at\n", "a.at", "a.at:2: unknown row '<flaot>'"},
      {"an archetype never closed", "a.at", "<archetypes><archetype name=\"x\">", "ship a.at\n", "a.at",
       "archetype 'x' is not closed"},
      {"a texture stream item that is not a texture", "x.txt", "x",
       "texstream t_s.wii\n  texture a good.png\n  mesh m x.txt\n", "t_s.wii", "manifest:3: expected 'texture NAME"},
      {"a texture stream naming a texture twice", "x.txt", "x",
       "texstream t_s.wii\n  texture a good.png\n  texture a good.png\n", "t_s.wii", "two items named 'a'"},
      {"an animation stream item that is not an animation", "x.txt", "x", "animstream a.wii\n  texture a good.png\n",
       "a.wii", "manifest:2: expected 'animation NAME GLTF"},
      {"a voice bank of a file that is no WAV", "x.txt", "x", "voices vo.wii x.txt\n", "vo.wii",
       "x.txt: not a RIFF WAVE file"},
      {"a voice bank without lines", "x.txt", "x", "voices vo.wii\n", "vo.wii",
       "manifest:1: 'voices' with 1 arguments"},
      {"a descriptor naming an alias without its load group", "p.ddf",
       "<descriptors><person name=\"p\"><Throw createnote=\"Grab_Note\"/></person></descriptors>", "ship p.ddf\n",
       "p.ddf", "p.ddf: names 'grab_note' by its alias, so it ships binary: give its load group"},
      {"a descriptor naming an alias beside a type the baker does not know", "p.ddf",
       "<descriptors><person name=\"p\"><Throw createnote=\"grab_note\"/></person><nosuch name=\"n\"/>"
       "</descriptors>",
       "ship group=3 p.ddf\n", "p.ddf", "cannot hold the unknown type 'nosuch'"},
      {"a descriptor file cut before its closing row", "p.ddf",
       "<descriptors>\n<person name=\"p\"><Throw createnote=\"x\"/></person>\n", "ship p.ddf\n", "p.ddf",
       "p.ddf: the file ends before its '</descriptors>' row"},
      {"a load group that is no number", "p.ddf", "<descriptors></descriptors>", "ship group=x p.ddf\n", "p.ddf",
       "manifest:1: 'group=x': a load group is a number"},
      {"a load group on a string table", "str.txt", "txt_a\nA\n", "strings group=1 str.txt\n", "str.txt",
       "manifest:1: 'group=1': a load group"},
      {"a sound event with a flag that is neither 'loop', '3d' nor a category", "x.wav", "x",
       "sounds s sfx tune:loop:lop=x.wav\n", "s.fev", "sound event tune: 'lop' is neither 'loop', '3d' nor a category"},
      // An output path has one spelling, inside the output folder.
      {"an output path with a '.' part", "a.ddf", "<descriptors></descriptors>", "ship ./a.ddf\n", "a.ddf",
       "manifest:1: output './a.ddf': an output path is names joined by single '/'"},
      {"an output path leading out of the folder", "x.txt", "x", "tpl ../escaped.tpl RGBA8 good.png\n",
       "../escaped.tpl", "manifest:1: output '../escaped.tpl'"},
      // (Where nothing can be written, were it taken.)
      {"an absolute output path", "x.txt", "x", "dataset /dev/null/set.wii\n  texture t good.png\n", "set.wii",
       "manifest:1: output '/dev/null/set.wii'"},
      {"an output path with an empty part", "x.txt", "x", "texstream sub//t_s.wii\n  texture t good.png\n",
       "sub/t_s.wii", "manifest:1: output 'sub//t_s.wii'"},
      {"a city named out of the folder", "x.txt", "x", "city ../c\n  grid 1 1 8\n", "../c.wii",
       "manifest:1: output '../c'"},
      // Names that differ only in case are one name to the disc.
      {"two outputs whose names differ only in case", "x.txt", "x", "ship x.txt\ntpl X.TXT RGBA8 good.png\n", "x.txt",
       "manifest:2: 'X.TXT' is written by this step and by line 1"},
      {"an output named as the disc's table", "x.txt", "x", "tpl DISC.TABLE RGBA8 good.png\n", "DISC.TABLE",
       "manifest:1: 'DISC.TABLE' is the name of the disc's table or of the baker's record"},
  };
  for (const Case& c : cases) {
    std::string src = Test_TempDir("bake-src"), out = Test_TempDir("bake-out");
    ASSERT_TRUE(Test_WriteFile(src + "/good.png", std::vector<u8>(kPng, kPng + sizeof kPng)));
    Write(src + "/" + c.file, c.text);
    Write(src + "/manifest", c.manifest);
    Write(src + "/aliases", "grab_note = 0x2B3D4BB0\n");
    Test_CommandRun r = BakeInProcess(src, out);
    EXPECT_EQ(1, r.status) << c.what << "\n" << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << c.what << "\n" << r.output;
    EXPECT_FALSE(std::filesystem::exists(out + "/" + c.output)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(out + "/" + std::string(c.output) + ".part")) << c.what;
  }
}

// One row per capped field: the archetype (or descriptor) past the cap is
// refused naming the file, the archetype and the field; at the cap the same
// source bakes.
TEST(Bake, CountsAndRatesBeyondTheirCapsAreRefusedByFileArchetypeAndField) {
  struct Field {
    const char* type;  // component type alias ("" for a descriptor row)
    u32 typeHash;
    const char* field;  // field alias (or descriptor attribute)
    u32 fieldHash;
    const char* row;  // int or float (or the descriptor's sub-row)
    const char* beyond;
    const char* atCap;
  } fields[] = {
      {"rope", 0xB11ED737, "segments", 0x978520BD, "int", "257", "256"},
      {"flock", 0x769B31E2, "number", 0x96901F54, "int", "134217728", "256"},
      {"shockwave", 0xCA152581, "ringcount", 0xCEBCBE02, "int", "1073741824", "64"},
      {"shockwave", 0xCA152581, "pointsperring", 0xE9F8A50E, "int", "357913942", "256"},
      {"trail", 0xB268858F, "substeps", 0x95ABA708, "int", "2147483647", "64"},
      {"paramparticles", 0xBFDF3DDE, "max", 0x9D762289, "int", "4097", "4096"},
      {"paramparticles", 0xBFDF3DDE, "rate", 0xE7965460, "float", "1e30", "10000"},
      {"paramparticles", 0xBFDF3DDE, "rate", 0xE7965460, "float", "1e-30", "0.001"},
      {"lightning", 0x8149A690, "firerate", 0x52E2DAD1, "float", "1e12", "1000"},
      {"lightning", 0x8149A690, "faderate", 0x6B99DAD0, "float", "1e5", "10000"},
      {"meshanim", 0x9559F1E5, "frametime", 0xD4538CAC, "float", "1e-30", "0.001"},
      {"water", 0xFB3314DA, "gridspacing", 0x17B8B568, "float", "1e-40", "0.01"},
      {"seekerfumeemitter", 0xA1ECC595, "trailballlength", 0xD4FFCF0F, "int", "65", "64"},
      {"", 0, "max", 0, "drops", "8193", "8192"},
      {"", 0, "maxpersec", 0, "drops", "1e12", "8192"},
      {"", 0, "max", 0, "splashes", "8193", "8192"},
      {"", 0, "trailballlength", 0, "rangedattack", "2147483647", "64"},
  };
  for (const Field& f : fields) {
    const bool desc = !*f.type;
    for (const char* value : {f.beyond, f.atCap}) {
      SCOPED_TRACE(std::string(f.field) + " = " + value);
      std::string src = Test_TempDir("bake-src"), out = Test_TempDir("bake-out");
      char aliases[128] = "";
      if (!desc)
        snprintf(aliases, sizeof aliases, "c_%s = 0x%08X\nf_%s = 0x%08X\n", f.type, f.typeHash, f.field, f.fieldHash);
      Write(src + "/aliases", aliases);
      std::string text, file = desc ? "d.ddf" : "a.at";
      if (desc) {
        const bool fume = std::string(f.row) == "rangedattack";
        text = std::string("<descriptors>\n<") + (fume ? "seekerfume" : "rain") + " name=\"wet\">\n<" + f.row + " " +
               f.field + "=\"" + value + "\"/>\n</" + (fume ? "seekerfume" : "rain") + ">\n</descriptors>\n";
      } else {
        text = std::string("<archetypes>\n<archetype name=\"capped\">\n<component name=\"c\" type=\"c_") + f.type +
               "\">\n<" + f.row + " name=\"f_" + f.field + "\" value=\"" + value +
               "\"/>\n</component>\n</archetype>\n</archetypes>\n";
      }
      Write(src + "/" + file, text);
      Write(src + "/manifest", "ship " + file + "\n");
      Test_CommandRun r = BakeInProcess(src, out);
      if (value == f.atCap) {
        EXPECT_EQ(0, r.status) << r.output;
        continue;
      }
      EXPECT_EQ(1, r.status) << r.output;
      const std::string where =
          desc ? "d.ddf:3: '" + std::string(desc && std::string(f.row) == "rangedattack" ? "seekerfume" : "rain") +
                     "' descriptor 'wet': '" + f.field + "' = " + value + " is beyond its cap"
               : std::string("a.at:4: archetype 'capped', component 'c': field 'f_") + f.field + "' = " + value +
                     " is beyond its cap";
      EXPECT_NE(std::string::npos, r.output.find(where)) << where << "\n" << r.output;
      EXPECT_FALSE(std::filesystem::exists(out + "/" + file));
    }
  }
}

// One row per kind of ranged field: a descriptor value outside its field's
// declared range is refused naming the file, the descriptor and the field;
// at the range's end the same source bakes.
TEST(Bake, DescriptorValuesOutsideTheirRangesAreRefusedByFileDescriptorAndField) {
  struct Field {
    const char* type;
    const char* row;
    const char* field;
    const char* outside;
    const char* inside;
    const char* message;
  } fields[] = {
      {"player", "face", "turnspeed", "1e30", "10", "'turnspeed' = 1e30 is outside its range 0..10 in 'face'"},
      {"player", "face", "turnspeed", "nan", "0", "'turnspeed' = nan is outside its range 0..10 in 'face'"},
      {"person", "webshot", "numfaces", "2147483647", "16",
       "'numfaces' = 2147483647 is outside its range 1..16 in 'webshot'"},
      {"player", "face", "anglethreshold", "100", "90",
       "'anglethreshold' = 100 is outside its range 0..90 degrees in 'face'"},
      {"effect", "strength", "strength", "30", "20", "'strength' = 30 is outside its range 0..20 in 'strength'"},
      {"effect", "type", "technique", "9", "5", "'technique' = 9 is outside its range 0..5 in 'type'"},
      {"gammaramp", "params", "gamma", "5", "1.9", "'gamma' = 5 is outside its range 0.1..1.9 in 'params'"},
      {"playermgr", "settings", "lifecount", "11", "10", "'lifecount' = 11 is outside its range 0..10 in 'settings'"},
      {"playermgr", "settings", "lifecount", "-1", "0", "'lifecount' = -1 is outside its range 0..10 in 'settings'"},
  };
  for (const Field& f : fields) {
    for (const char* value : {f.outside, f.inside}) {
      SCOPED_TRACE(std::string(f.field) + " = " + value);
      std::string src = Test_TempDir("bake-src"), out = Test_TempDir("bake-out");
      Write(src + "/aliases", "");
      Write(src + "/d.ddf", std::string("<descriptors>\n<") + f.type + " name=\"hero\">\n<" + f.row + " " + f.field +
                                "=\"" + value + "\"/>\n</" + f.type + ">\n</descriptors>\n");
      Write(src + "/manifest", "ship d.ddf\n");
      Test_CommandRun r = BakeInProcess(src, out);
      if (value == f.inside) {
        EXPECT_EQ(0, r.status) << r.output;
        continue;
      }
      EXPECT_EQ(1, r.status) << r.output;
      const std::string where = std::string("d.ddf:3: '") + f.type + "' descriptor 'hero': " + f.message;
      EXPECT_NE(std::string::npos, r.output.find(where)) << where << "\n" << r.output;
      EXPECT_FALSE(std::filesystem::exists(out + "/d.ddf"));
    }
  }
}

TEST(Bake, TheSameSourcesGiveTheSameBytes) {
  std::string src = Test_SourceDir() + "/disc";
  std::string a = Test_TempDir("bake-a"), b = Test_TempDir("bake-b");
  // The second bake reads a copy of the sources in another folder, with
  // their times: the bytes do not depend on where the sources lie either.
  std::string copy = Test_TempDir("bake-copy");
  std::filesystem::copy(src, copy, std::filesystem::copy_options::recursive);
  for (const auto& e : std::filesystem::recursive_directory_iterator(src))
    std::filesystem::last_write_time(copy + "/" + std::filesystem::relative(e.path(), src).string(),
                                     e.last_write_time());
  Test_CommandRun first = Bake(src, a);
  ASSERT_EQ(0, first.status) << first.output;
  ASSERT_EQ(0, Bake(copy, b).status);
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(a)) {
    if (!e.is_regular_file()) continue;
    std::string rel = std::filesystem::relative(e.path(), a).string();
    EXPECT_EQ(Test_ReadFile(e.path().string()), Test_ReadFile(b + "/" + rel)) << rel;
    files++;
  }
  EXPECT_GT(files, 20u);
}

TEST(Bake, ATouchedSourceRebakesOnlyItsOutput) {
  const std::string copy = Test_TempDir("bake-touch-src"), b = Test_TempDir("bake-touch");
  std::filesystem::copy(Test_SourceDir() + "/disc", copy, std::filesystem::copy_options::recursive);
  Test_CommandRun first = Bake(copy, b);
  ASSERT_EQ(0, first.status) << first.output;
  Test_CommandRun again = Bake(copy, b);
  ASSERT_EQ(0, again.status);
  EXPECT_NE(std::string::npos, again.output.find("bake: 0 files baked")) << again.output;

  // One texture's image newer than the outputs.
  std::filesystem::last_write_time(copy + "/global/font_button.png",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  Test_CommandRun touched = Bake(copy, b);
  ASSERT_EQ(0, touched.status);
  EXPECT_NE(std::string::npos, touched.output.find("baked global/global.wii")) << touched.output;
  EXPECT_NE(std::string::npos, touched.output.find("bake: 1 file baked")) << touched.output;
  // A city's mesh texture feeds all its files, through the glTF naming it.
  std::filesystem::last_write_time(copy + "/cities/sample/box.png",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  Test_CommandRun city = Bake(copy, b);
  ASSERT_EQ(0, city.status);
  for (const char* part : {"", "_r", "_m", "_d", "_t", "_c", "_a", "_i", "_s"})
    EXPECT_NE(std::string::npos, city.output.find("baked cities/sample/sample" + std::string(part) + ".wii\n"))
        << city.output;
  EXPECT_EQ(std::string::npos, city.output.find("baked samples/")) << city.output;
  // A data set's mesh texture feeds every set whose glTF names it.
  std::filesystem::last_write_time(copy + "/samples/club.png",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10));
  Test_CommandRun club = Bake(copy, b);
  ASSERT_EQ(0, club.status);
  EXPECT_NE(std::string::npos, club.output.find("baked samples/samples.wii\n")) << club.output;
  EXPECT_NE(std::string::npos, club.output.find("baked global/a_plyr.wii\n")) << club.output;
}

// Every file under dir, with the size and a checksum of its bytes (a
// folder's path with a trailing '/').
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).string();
    if (e.is_directory() && !e.is_symlink()) {
      all.push_back(rel + "/");
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes(e.is_regular_file() ? (size_t)e.file_size() : 0, '\0');
    in.read(bytes.data(), (std::streamsize)bytes.size());
    all.push_back(rel + " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>()(bytes)));
  }
  std::sort(all.begin(), all.end());
  return all;
}

// The sample disc's sources copied under tag, with twenty more shipped
// files that a whole bake into an earlier folder holds; then dropped from
// the manifest again, which a bake into that folder is to remove.
struct EarlierDisc {
  std::string copy, earlier, manifest, halo;
  std::string text;      // the manifest as shipped
  std::string extras;    // its twenty more lines
  std::string haloText;  // halo.ddf as shipped
  std::vector<std::string> dropped;
};

void BakeEarlier(const std::string& tag, EarlierDisc* d) {
  d->copy = Test_TempDir((tag + "-src").c_str());
  d->earlier = Test_TempDir((tag + "-earlier").c_str());
  std::filesystem::remove_all(d->copy);
  std::filesystem::copy(Test_SourceDir() + "/disc", d->copy, std::filesystem::copy_options::recursive);
  d->manifest = d->copy + "/global/scripts/manifest";
  d->halo = d->copy + "/global/scripts/halo.ddf";
  const std::vector<u8> text = Test_ReadFile(d->manifest), halo = Test_ReadFile(d->halo);
  d->text.assign(text.begin(), text.end());
  d->haloText.assign(halo.begin(), halo.end());
  for (int i = 0; i < 20; i++) {
    const std::string name = "extra" + std::to_string(i) + ".ddf";
    Write(d->copy + "/global/scripts/" + name, "<descriptors>\n</descriptors>\n");
    d->extras += "ship " + name + "\n";
    d->dropped.push_back("global/scripts/" + name);
  }
  Write(d->manifest, d->text + d->extras);
  const std::string quiet = " 2>'" + d->earlier + ".stderr'";
  const Test_CommandRun first =
      Test_RunCommand(BakedDisc_Program("bake") + " disc '" + d->copy + "' '" + d->earlier + "'" + quiet);
  ASSERT_EQ(0, first.status) << first.output;
  EXPECT_EQ(0u, Test_ReadFile(d->earlier + ".stderr").size()) << "stderr of a bake that went well";
  std::vector<std::string> listed;
  ASSERT_TRUE(DVDHostListDiscTable(d->earlier.c_str(), &listed));
  ASSERT_NE(std::find(listed.begin(), listed.end(), d->dropped[0]), listed.end());
}

// The bake of d's sources, now without the extras, into out (a copy of the
// earlier folder): it removes every dropped file and gives what fresh, a
// bake into an empty folder, holds.
void ExpectBakedAsFresh(const EarlierDisc& d, const std::vector<std::string>& dropped, const std::string& out,
                        const std::string& fresh, const char* baked = nullptr) {
  const Test_CommandRun again = Bake(d.copy, out);
  ASSERT_EQ(0, again.status) << again.output;
  if (baked) {
    EXPECT_NE(std::string::npos, again.output.find("baked " + std::string(baked) + "\n")) << again.output;
  }
  for (const std::string& gone : dropped) {
    EXPECT_NE(std::string::npos, again.output.find("removed " + gone + " (no manifest names it)")) << again.output;
    EXPECT_FALSE(std::filesystem::exists(out + "/" + gone));
  }
  EXPECT_EQ(Tree(fresh), Tree(out));
}

// A bake into an earlier output folder removes what the baker made and no
// manifest names any more, from the folder and from the disc's table: it
// gives what a bake of the same sources into an empty folder gives, the
// table and the baker's record byte for byte, also with an output edited
// by hand and after a refused bake. A bake that goes well says nothing on
// stderr. A disc the game starts from names every file the game loads by a
// fixed name; an output path has one spelling; both are refused before
// anything is written.
TEST(Bake, ABakeIntoAnEarlierFolderEqualsABakeIntoAnEmptyOne) {
  EarlierDisc d;
  ASSERT_NO_FATAL_FAILURE(BakeEarlier("bake-drop", &d));
  const std::string& copy = d.copy;
  const std::string& earlier = d.earlier;

  // Refused before anything is written: the folder as it was. A file the
  // game loads by a fixed name is named from the engine's own lists. (Each
  // row baked in this process.)
  const struct {
    const char* what;
    const char* manifest;  // under the sources; global/scripts/manifest's extras stay
    const char* from;      // a line's start, replaced by to
    const char* to;
    const char* message;
  } refused[] = {
      {"a file the game loads left out", "global/scripts/manifest", "ship halo.ddf ", "ship ",
       "bake: global/scripts/halo.ddf: no manifest names it, and the game loads it by this name (the static group)"},
      {"a name filter left out", "global/scripts/manifest", "ship filt_us.txt filt_ge.txt ", "ship filt_us.txt ",
       "bake: global/scripts/filt_ge.txt: no manifest names it, and the game loads it by this name (the on-screen "
       "keyboard's name filters"},
      {"the global data set renamed", "global/manifest", "dataset global.wii", "dataset globax.wii",
       "bake: global/global.wii: no manifest names it, and the game loads it by this name (the boot files)"},
      {"the texture stream renamed", "global/manifest", "texstream gtex_s.wii", "texstream gtex_x.wii",
       "bake: global/gtex_s.wii: no manifest names it, and the game loads it by this name (the texture stream"},
      {"a home-menu file left out", "global/hbm/manifest", "ship HomeButtonSe.arc ", "ship ",
       "bake: global/hbm/HomeButtonSe.arc: no manifest names it, and the game loads it by this name (the "
       "home-button menu's files)"},
      {"a banner picture left out", "global/icons/manifest", "tpl wii_icons.tpl", "tpl wii_iconx.tpl",
       "bake: global/icons/wii_icons.tpl: no manifest names it, and the game loads it by this name (the save "
       "banner's pictures)"},
      {"a boot movie left out", "fmv/manifest", "thp havok.thp", "thp havox.thp",
       "bake: fmv/havok.thp: no manifest names it, and the game loads it by this name (the boot movies)"},
      {"an output spelled with '.'", "global/scripts/manifest", "ship halo.ddf ", "ship ./halo.ddf ",
       "manifest:15: output './halo.ddf'"},
      {"an output spelled with '..'", "global/scripts/manifest", "ship halo.ddf ", "ship ../scripts/halo.ddf ",
       "manifest:15: output '../scripts/halo.ddf'"},
  };
  const auto whole = Tree(earlier);
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    const std::string path = copy + "/" + r.manifest;
    const bool scripts = path == d.manifest;
    const std::vector<u8> before = Test_ReadFile(path);
    const std::string text = scripts ? d.text : std::string(before.begin(), before.end());
    ASSERT_NE(std::string::npos, text.find(r.from));
    Write(path, std::string(text).replace(text.find(r.from), strlen(r.from), r.to) + (scripts ? d.extras : ""));
    const Test_CommandRun run = BakeInProcess(copy, earlier);
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(r.message)) << run.output;
    EXPECT_EQ(whole, Tree(earlier));
    if (scripts)
      Write(d.manifest, d.text + d.extras);
    else
      ASSERT_TRUE(Test_WriteFile(path, before));
  }

  // The sources without the extras, baked into an empty folder. The cases
  // below edit the manifest and halo.ddf and put them back, with the times
  // they had here: the record, which holds the sources' times, is the same.
  Write(d.manifest, d.text);
  const std::string fresh = Test_TempDir("bake-drop-fresh");
  ASSERT_EQ(0, Bake(copy, fresh).status);
  const auto manifestTime = std::filesystem::last_write_time(d.manifest);
  const auto haloTime = std::filesystem::last_write_time(d.halo);
  auto restore = [&] {
    Write(d.manifest, d.text);
    ASSERT_TRUE(Test_WriteFile(d.halo, std::vector<u8>(d.haloText.begin(), d.haloText.end())));
    std::filesystem::last_write_time(d.manifest, manifestTime);
    std::filesystem::last_write_time(d.halo, haloTime);
  };

  {
    SCOPED_TRACE("with halo.ddf edited by hand");
    const std::string out = Test_TempDir("bake-drop-out");
    std::filesystem::copy(earlier, out, std::filesystem::copy_options::recursive);
    // Tabled again by the baker's command, so that the game would read
    // it: the bake still puts back what its source bakes to.
    Write(out + "/global/scripts/halo.ddf", "<descriptors>\n</descriptors>\n");
    const Test_CommandRun table = Test_RunCommand(BakedDisc_Program("bake") + " table '" + out + "'");
    ASSERT_EQ(0, table.status) << table.output;
    EXPECT_EQ("bake: " + out + "/" + DVD_HOST_TABLE_NAME + " written\n", table.output);
    ExpectBakedAsFresh(d, d.dropped, out, fresh, "global/scripts/halo.ddf");
  }
  {
    SCOPED_TRACE("after a refused bake");
    const std::string out = Test_TempDir("bake-drop-out");
    std::filesystem::copy(earlier, out, std::filesystem::copy_options::recursive);
    // Dropped while a typo is made, with a file the refused bake writes
    // and the next manifest no longer names.
    std::string broken = d.haloText;
    ASSERT_NE(std::string::npos, broken.find("radius=\"1.2\"/>"));
    Write(d.halo, broken.replace(broken.find("radius=\"1.2\"/>"), 14, "radius=\"1.2\">"));
    Write(copy + "/global/scripts/added.ddf", "<descriptors>\n</descriptors>\n");
    Write(d.manifest, "ship added.ddf\n" + d.text);
    const Test_CommandRun typo = Bake(copy, out);
    EXPECT_EQ(1, typo.status) << typo.output;
    EXPECT_NE(std::string::npos, typo.output.find("halo.ddf:7: '<settings>' is not closed")) << typo.output;
    EXPECT_NE(std::string::npos, typo.output.find("baked global/scripts/added.ddf")) << typo.output;
    EXPECT_FALSE(std::filesystem::exists(out + "/" + DVD_HOST_TABLE_NAME)) << "a half-baked disc has no table";
    restore();
    std::vector<std::string> dropped = d.dropped;
    dropped.push_back("global/scripts/added.ddf");
    ExpectBakedAsFresh(d, dropped, out, fresh);
  }
}

// A bake killed midway into an earlier folder leaves it for the next bake
// to finish as a bake into an empty folder would (each output is recorded
// before it is written).
TEST(Bake, ABakeKilledMidwayIntoAnEarlierFolderIsFinishedByTheNext) {
  EarlierDisc d;
  ASSERT_NO_FATAL_FAILURE(BakeEarlier("bake-kill", &d));
  const std::string out = Test_TempDir("bake-kill-out");
  std::filesystem::copy(d.earlier, out, std::filesystem::copy_options::recursive);
  // Every output due (older than its sources), the baker killed once it
  // has written one.
  for (const auto& e : std::filesystem::recursive_directory_iterator(out))
    std::filesystem::last_write_time(e.path(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  Write(d.manifest, d.text);
  const std::string log = out + ".log";
  const Test_CommandRun killed = Test_RunCommand(
      "stdbuf -oL " + BakedDisc_Program("bake") + " disc '" + d.copy + "' '" + out + "' >'" + log +
      "' 2>&1 & pid=$!; for i in $(seq 20000); do grep -q '^baked ' '" + log +
      "' && break; sleep 0.001; done; kill -9 $pid; wait $pid; echo \"status $?\"");
  EXPECT_NE(std::string::npos, killed.output.find("status 137")) << killed.output;
  const std::string fresh = Test_TempDir("bake-kill-fresh");
  ASSERT_EQ(0, Bake(d.copy, fresh).status);
  ExpectBakedAsFresh(d, d.dropped, out, fresh);
}

// A bake stopped inside the first write of its record leaves only the
// record's temporary file (any prefix of its text): the next bake takes it
// as its own and bakes what a bake into an empty folder bakes.
TEST(Bake, ABakeStoppedInItsRecordsFirstWriteIsFinishedByTheNext) {
  const std::string dir = Test_TempDir("bake-part");
  const std::string src = dir + "/src";
  Write(src + "/manifest", "ship a.ddf\n");
  Write(src + "/a.ddf", "<descriptors>\n</descriptors>\n");
  const std::string fresh = dir + "/fresh";
  ASSERT_EQ(0, Bake(src, fresh).status);
  for (const char* left : {"", "bake record 1\n", "bake record 1\n- - a.d"}) {
    SCOPED_TRACE(left);
    const std::string out = Test_TempDir("bake-part-out");
    Write(out + "/" + DVD_HOST_BAKED_TEMP_NAME, left);
    const Test_CommandRun again = Bake(src, out);
    EXPECT_EQ(0, again.status) << again.output;
    EXPECT_EQ(Tree(fresh), Tree(out));
  }
}

// The bake keeps to its folders. The output folder may not be the sources,
// lie in them or hold them: refused before anything is written, the
// sources as they were. A folder link among the sources is refused naming
// it (a loop would be walked for ever). Nothing is written or removed
// through a link in the output folder.
TEST(Bake, TheBakeKeepsToItsFolders) {
  const std::string dir = Test_TempDir("bake-folders");
  const std::string src = dir + "/src";
  // A source that ships in another form: a baked copy over it would show.
  Write(src + "/aliases", "grab_note = 0x2B3D4BB0\n");
  Write(src + "/p.ddf", "<descriptors><person name=\"p\"><Throw createnote=\"grab_note\"/></person></descriptors>\n");
  Write(src + "/manifest", "ship group=3 p.ddf\n");
  Write(src + "/levels/manifest", "ship l.ddf\n");
  Write(src + "/levels/l.ddf", "<descriptors>\n</descriptors>\n");
  auto tree = [](const std::string& root) {
    std::vector<std::pair<std::string, std::vector<u8>>> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      all.push_back({e.path().string(), e.is_regular_file() ? Test_ReadFile(e.path().string()) : std::vector<u8>()});
    std::sort(all.begin(), all.end());
    return all;
  };
  const auto sources = tree(src);
  std::filesystem::create_directories(dir + "/link");
  std::filesystem::create_directory_symlink(src, dir + "/link/to-src");
  // Through a folder the bake would make and back out of it, to a link:
  // the path the kernel reaches, part by part.
  for (const auto& [out, bakeSrc, what] : std::vector<std::tuple<std::string, std::string, const char*>>{
           {src, src, "is the source folder"},
           {src + "/.", src, "is the source folder"},
           {dir + "/link/to-src", src, "is the source folder"},
           {dir + "/link/missing/../to-src", src, "is the source folder"},
           {dir + "/link/missing/../to-src/new", src, "is inside the source folder"},
           {src + "/out", src, "is inside the source folder"},
           {src + "/levels/new/deeper", src, "is inside the source folder"},
           {dir, src + "/levels", "holds the source folder"},
       }) {
    SCOPED_TRACE(out + " for " + bakeSrc);
    const Test_CommandRun run = Bake(bakeSrc, out);
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(what)) << run.output;
    EXPECT_EQ(sources, tree(src));
    EXPECT_FALSE(std::filesystem::exists(dir + "/link/missing")) << "refused before anything is written";
  }

  // Folder links among the sources: into a folder holding the link (a
  // loop), into the sources beside it, out of them.
  const std::string outside = dir + "/outside";
  std::filesystem::create_directories(outside);
  for (const auto& [link, to, why] : std::vector<std::tuple<const char*, std::string, const char*>>{
           {"levels/loop", "..", "which holds it: the bake would walk it for ever"},
           {"levels/self", ".", "which holds it: the bake would walk it for ever"},
           {"a/to-levels", "../levels", "which the bake walks already"},
           {"levels/out", outside, "outside the sources"},
       }) {
    SCOPED_TRACE(link);
    const std::string out = Test_TempDir("bake-folders-out"), path = src + "/" + link;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::create_directory_symlink(to, path);
    // A walk that never ends meets the time limit (status 124).
    const Test_CommandRun run =
        Test_RunCommand("timeout 20 " + BakedDisc_Program("bake") + " disc '" + src + "' '" + out + "'");
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("bake: " + path + ": is a link to the folder")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(why)) << run.output;
    EXPECT_FALSE(std::filesystem::exists(out + "/p.ddf")) << "refused before anything is baked";
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(src + "/a");

  // The output's levels folder moved away and linked back: neither the
  // pruning of its file nor a write goes through the link.
  const std::string out = dir + "/out";
  ASSERT_EQ(0, Bake(src, out).status);
  std::filesystem::rename(out + "/levels", outside + "/levels");
  std::filesystem::create_directory_symlink(outside + "/levels", out + "/levels");
  std::filesystem::rename(src + "/levels/manifest", dir + "/levels-manifest");
  const Test_CommandRun prune = Bake(src, out);
  EXPECT_EQ(1, prune.status) << prune.output;
  EXPECT_NE(std::string::npos, prune.output.find(out +
                                                 "/levels/l.ddf: no manifest names it any more, and it lies "
                                                 "behind " +
                                                 out + "/levels, a link"))
      << prune.output;
  // A rebake of the file is due.
  std::filesystem::rename(dir + "/levels-manifest", src + "/levels/manifest");
  const auto baked = std::filesystem::last_write_time(outside + "/levels/l.ddf");
  std::filesystem::last_write_time(src + "/levels/l.ddf", baked + std::chrono::seconds(5));
  const Test_CommandRun write = Bake(src, out);
  EXPECT_EQ(1, write.status) << write.output;
  EXPECT_NE(std::string::npos, write.output.find(out + "/levels: is a link or no folder")) << write.output;
  EXPECT_EQ(baked, std::filesystem::last_write_time(outside + "/levels/l.ddf"));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(outside + "/levels"), {}));
  // Without the link, the folder is the bake's own again.
  std::filesystem::remove(out + "/levels");
  const Test_CommandRun mended = Bake(src, out);
  EXPECT_EQ(0, mended.status) << mended.output;
  std::vector<std::string> listed;
  ASSERT_TRUE(DVDHostListDiscTable(out.c_str(), &listed));
  EXPECT_EQ((std::vector<std::string>{"levels/l.ddf", "p.ddf"}), listed);
}

// A small disc's sources: two shipped files.
std::string SmallSources(const char* name) {
  const std::string src = Test_TempDir(name);
  Write(src + "/manifest", "ship a.ddf b.ddf\n");
  Write(src + "/a.ddf", "<descriptors>\n</descriptors>\n");
  Write(src + "/b.ddf", "<descriptors>\n<!-- b -->\n</descriptors>\n");
  return src;
}

// The baker removes, rewrites and tables only what it made. An output
// folder that holds files and no record of a disc the baker made is
// refused before anything is written, naming the folder and one of its
// files; so is a file the baker did not make at an output's place or under
// a name that differs from an output's only in case (one name to the
// disc). A file put beside the baker's by hand is never removed, nor
// tabled. A folder an earlier baker made (its table and the files it
// lists, each named by a manifest) is taken as the baker's.
TEST(Bake, TheBakerWritesOnlyOverWhatItMade) {
  const std::string src = SmallSources("bake-own-src"), onlyA = Test_TempDir("bake-own-a");
  Write(onlyA + "/manifest", "ship a.ddf\n");
  Write(onlyA + "/a.ddf", "<descriptors>\n</descriptors>\n");
  auto table = [](const std::string& out) { ASSERT_EQ("", BakedDisc_Retable(out)); };
  const struct Row {
    const char* what;
    std::function<void(const std::string& out)> make;  // the folder before the bakes
    const char* refused;  // what the message says of the file it names, or nullptr: baked
    const char* named;    // the file it names
  } rows[] = {
      {"a modder's notes, a hidden file and photos",
       [](const std::string& out) {
         Write(out + "/notes.txt", "my notes\n");
         Write(out + "/.hidden", "hidden\n");
         Write(out + "/photos/a.jpg", "\xFF\xD8 a photo");
       },
       "holds files the baker did not make (.hidden among them) and no record of a disc it baked (disc.baked)", ""},
      {"a git checkout with one commit",
       [](const std::string& out) {
         Write(out + "/readme.txt", "committed\n");
         ASSERT_EQ(0, Test_RunCommand("cd '" + out + "' && git init -q && git add readme.txt && git -c user.name=t "
                                      "-c user.email=t@t commit -qm one").status);
       },
       "holds files the baker did not make (.git/", ""},
      {"a folder tabled by hand",
       [&](const std::string& out) {
         Write(out + "/notes.txt", "my notes\n");
         table(out);
       },
       "holds files the baker did not make (notes.txt among them)", ""},
      {"a disc an earlier baker made, with a file its manifests do not name",
       [&](const std::string& out) {
         Write(out + "/a.ddf", "<descriptors>\n</descriptors>\n");
         Write(out + "/readme_mine.txt", "my notes\n");
         table(out);
       },
       "holds files the baker did not make (readme_mine.txt among them)", ""},
      {"its disc with a file put by hand at an output's place",
       [&](const std::string& out) {
         ASSERT_EQ(0, BakeInProcess(onlyA, out).status);
         Write(out + "/b.ddf", "my own b\n");
       },
       "the baker did not make it, and the output 'b.ddf' would be written over it", "/b.ddf"},
      {"its disc with a file put by hand under an output's name in capitals",
       [&](const std::string& out) {
         ASSERT_EQ(0, BakeInProcess(src, out).status);
         Write(out + "/A.DDF", "mine\n");
       },
       "the baker did not make it, and its name differs from the output 'a.ddf' only in case", "/A.DDF"},
      {"its disc with its record damaged",
       [&](const std::string& out) {
         ASSERT_EQ(0, BakeInProcess(src, out).status);
         Write(out + "/disc.baked", "bake record 1\nnot a line\n");
       },
       "the baker's record of the files it made here is damaged", "/disc.baked:2"},
      {"its disc with its record cut mid-row",
       [&](const std::string& out) {
         ASSERT_EQ(0, BakeInProcess(src, out).status);
         const std::vector<u8> record = Test_ReadFile(out + "/disc.baked");
         ASSERT_TRUE(Test_WriteFile(out + "/disc.baked", std::vector<u8>(record.begin(), record.end() - 4)));
       },
       "the baker's record of the files it made here is damaged (this row is cut short), so it cannot tell the "
       "files it made here from others; give the disc an empty folder, or remove this one and bake again",
       "/disc.baked:3"},
      {"an empty folder", [](const std::string&) {}, nullptr, ""},
      {"its disc with a file put by hand beside its own, tabled",
       [&](const std::string& out) {
         ASSERT_EQ(0, BakeInProcess(src, out).status);
         Write(out + "/notes.txt", "my notes\n");
         table(out);
       },
       nullptr, ""},
      {"its disc with a row added to its record by hand, naming a modder's file",
       [&](const std::string& out) {
         ASSERT_EQ(0, BakeInProcess(src, out).status);
         Write(out + "/notes.txt", "my notes\n");
         const std::vector<u8> record = Test_ReadFile(out + "/disc.baked");
         Write(out + "/disc.baked", std::string(record.begin(), record.end()) +
                                        "0123456789abcdef 0123456789abcdef notes.txt\n- - photos/a.jpg\n");
         Write(out + "/photos/a.jpg", "\xFF\xD8 a photo");
       },
       nullptr, ""},
      {"a disc an earlier baker made",
       [&](const std::string& out) {
         Write(out + "/a.ddf", "<descriptors>\n</descriptors>\n");
         Write(out + "/b.ddf", "an older b\n");
         table(out);
       },
       nullptr, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string out = Test_TempDir("bake-own-out");
    r.make(out);
    const std::vector<std::string> before = Tree(out);
    // The program, then the same again in this process.
    for (int bake = 0; bake < 2; bake++) {
      const Test_CommandRun run = bake == 0 ? Bake(src, out) : BakeInProcess(src, out);
      if (!r.refused) {
        ASSERT_EQ(0, run.status) << run.output;
        continue;
      }
      EXPECT_EQ(1, run.status) << run.output;
      EXPECT_NE(std::string::npos, run.output.find("bake: " + out + r.named + ": " + r.refused)) << run.output;
      EXPECT_EQ(before, Tree(out));
    }
    if (r.refused) continue;
    // What is not the baker's stays as it was, and off the disc.
    std::vector<std::string> listed, others, othersBefore;
    ASSERT_TRUE(DVDHostListDiscTable(out.c_str(), &listed));
    EXPECT_EQ((std::vector<std::string>{"a.ddf", "b.ddf"}), listed);
    for (const auto& [tree, kept] : {std::pair{before, &othersBefore}, std::pair{Tree(out), &others}})
      for (const std::string& f : tree)
        if (f.compare(0, 5, "a.ddf") != 0 && f.compare(0, 5, "b.ddf") != 0 && f.compare(0, 5, "disc.") != 0)
          kept->push_back(f);
    EXPECT_EQ(othersBefore, others);
    EXPECT_EQ(Test_ReadFile(src + "/b.ddf"), Test_ReadFile(out + "/b.ddf"));
  }
  // The checkout's commit is whole.
  const std::string checkout = Test_TempDir("bake-own-out");
  rows[1].make(checkout);
  ASSERT_EQ(1, Bake(src, checkout).status);
  const Test_CommandRun log = Test_RunCommand("cd '" + checkout + "' && git log --oneline && git status --short");
  EXPECT_NE(std::string::npos, log.output.find(" one\n")) << log.output;
  EXPECT_EQ(std::string::npos, log.output.find("??")) << log.output;
}

// An output that was a folder and is now a file of its name, or the
// reverse, baked into the earlier output folder: what a fresh bake gives.
// A file in its way that the baker did not write (a modder's, or its own
// edited by hand) is refused naming it, and stays.
TEST(Bake, AnOutputFolderThatBecomesAFileOrTheReverseBakesAsAFreshBake) {
  const std::string ddf = "<descriptors>\n</descriptors>\n";
  const std::string folder = Test_TempDir("bake-swap-folder"), file = Test_TempDir("bake-swap-file");
  Write(folder + "/manifest", "ship a.ddf/b.ddf\n");
  Write(folder + "/a.ddf/b.ddf", ddf);
  Write(file + "/manifest", "ship a.ddf\n");
  Write(file + "/a.ddf", ddf);
  for (const auto& [from, to] : {std::pair{folder, file}, std::pair{file, folder}}) {
    SCOPED_TRACE(from == folder ? "a folder, then a file" : "a file, then a folder");
    const std::string out = Test_TempDir("bake-swap-out"), fresh = Test_TempDir("bake-swap-fresh");
    ASSERT_EQ(0, Bake(from, out).status);
    const Test_CommandRun run = Bake(to, out);
    ASSERT_EQ(0, run.status) << run.output;
    ASSERT_EQ(0, Bake(to, fresh).status);
    EXPECT_EQ(Tree(fresh), Tree(out));
  }
  const struct {
    const char* what;
    const std::string *from, *to;
    const char* written;  // by hand into the earlier output
    const char* refused;  // the file named, then what is said of it
  } rows[] = {
      {"a modder's file in the folder", &folder, &file, "a.ddf/notes.txt",
       "a.ddf/notes.txt: the baker did not make it, and the output 'a.ddf' would be written where its folder is"},
      {"the baker's file edited by hand", &folder, &file, "a.ddf/b.ddf",
       "a.ddf/b.ddf: no manifest names it any more, and the output 'a.ddf' needs its place, but its bytes are not "
       "the ones the baker wrote there"},
      {"the baker's file edited by hand, a folder due", &file, &folder, "a.ddf",
       "a.ddf: no manifest names it any more, and the output 'a.ddf/b.ddf' needs its place"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string out = Test_TempDir("bake-swap-out");
    ASSERT_EQ(0, Bake(*r.from, out).status);
    Write(out + "/" + r.written, "mine\n");
    const Test_CommandRun run = Bake(*r.to, out);
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("bake: " + out + "/" + r.refused)) << run.output;
    const std::vector<u8> kept = Test_ReadFile(out + "/" + r.written);
    EXPECT_EQ("mine\n", std::string(kept.begin(), kept.end()));
  }
}

// An output is rewritten when it differs from what its sources bake to,
// not only when a source is newer: edited by hand (its time put back or
// not), missing, its source replaced by an older file, or its folder
// copied after its source changed. The bake then equals a fresh one into
// an empty folder, the table and the baker's record byte for byte; with
// nothing changed nothing is baked.
TEST(Bake, AnOutputThatDiffersFromWhatItsSourcesBakeToIsRewritten) {
  using Clock = std::filesystem::file_time_type::clock;
  const std::string changed = "<descriptors>\n<!-- changed -->\n</descriptors>\n";
  const struct Row {
    const char* what;
    // Changes the disc baked from src into out; the folder to bake into.
    std::function<std::string(const std::string& src, const std::string& out)> change;
    bool rebaked;
  } rows[] = {
      {"nothing changed", [](const std::string&, const std::string& out) { return out; }, false},
      {"edited by hand",
       [](const std::string&, const std::string& out) {
         Write(out + "/a.ddf", "<descriptors>\n<!-- mine -->\n</descriptors>\n");
         return out;
       },
       true},
      {"edited by hand to its size, its time put back",
       [](const std::string&, const std::string& out) {
         const auto time = std::filesystem::last_write_time(out + "/a.ddf");
         Write(out + "/a.ddf", "<descriptors>\n</descriptorz>\n");
         std::filesystem::last_write_time(out + "/a.ddf", time);
         return out;
       },
       true},
      {"removed",
       [](const std::string&, const std::string& out) {
         std::filesystem::remove(out + "/a.ddf");
         return out;
       },
       true},
      {"its source replaced by an older file",
       [&](const std::string& src, const std::string& out) {
         Write(src + "/a.ddf", changed);
         std::filesystem::last_write_time(src + "/a.ddf", Clock::now() - std::chrono::hours(1));
         return out;
       },
       true},
      {"its folder copied after its source changed",
       [&](const std::string& src, const std::string& out) {
         Write(src + "/a.ddf", changed);
         std::filesystem::last_write_time(src + "/a.ddf", Clock::now() - std::chrono::seconds(2));
         const std::string copy = out + "-copy";
         std::filesystem::remove_all(copy);
         std::filesystem::copy(out, copy, std::filesystem::copy_options::recursive);
         return copy;
       },
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string src = SmallSources("bake-rewrite-src"), out = Test_TempDir("bake-rewrite-out");
    // Sources older than the bake: no output is due for its time alone.
    for (const char* f : {"manifest", "a.ddf", "b.ddf"})
      std::filesystem::last_write_time(src + "/" + f, Clock::now() - std::chrono::hours(2));
    ASSERT_EQ(0, Bake(src, out).status);
    const std::string into = r.change(src, out);
    const Test_CommandRun run = Bake(src, into);
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_EQ(r.rebaked, run.output.find("baked a.ddf\n") != std::string::npos) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("baked b.ddf\n")) << run.output;
    const std::string fresh = Test_TempDir("bake-rewrite-fresh");
    ASSERT_EQ(0, Bake(src, fresh).status);
    EXPECT_EQ(Tree(fresh), Tree(into));
  }
}

// Nothing the baker opens may block: a FIFO in a source's place (a step's
// source, a glTF's buffer, the alias table, a folder's manifest) is refused
// naming it, and the bake ends.
TEST(Bake, AFifoInASourcesPlaceIsRefusedNamingIt) {
  const struct {
    const char* what;
    const char* fifo;  // made a FIFO
    const char* manifest;
  } rows[] = {
      {"a shipped file", "a.ddf", "ship a.ddf\n"},
      {"a language file", "wiistrus.txt", "strings wiistrus.txt\n"},
      {"an image", "p.png", "tpl t.tpl RGBA8 p.png\n"},
      {"a glTF's buffer", "m.bin", "dataset set.wii\n  mesh m m.gltf\n"},
      {"the alias table", "aliases", "ship ok.ddf\n"},
      {"a sub-folder's manifest", "sub/manifest", "ship ok.ddf\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string src = Test_TempDir("bake-fifo-src"), out = Test_TempDir("bake-fifo-out");
    Write(src + "/ok.ddf", "<descriptors>\n</descriptors>\n");
    Write(src + "/m.gltf",
          std::string(kTriangle).replace(kTriangle.find("data:application/octet-stream;base64,"),
                                         kTriangle.find("\"}]}") - kTriangle.find("data:application"), "m.bin"));
    Write(src + "/manifest", r.manifest);
    std::filesystem::create_directories(src + "/sub");
    ASSERT_EQ(0, mkfifo((src + "/" + r.fifo).c_str(), 0644));
    // A hang ends at the time limit (status 124) rather than holding the suite.
    Test_CommandRun run =
        Test_RunCommand("timeout 20 " + BakedDisc_Program("bake") + " disc '" + src + "' '" + out + "'");
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(r.fifo)) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("not a regular file")) << run.output;
  }
}

// Descriptors of types the game does not know bake, with one warning for
// the file that lists the types, not a line each.
TEST(Bake, DescriptorsOfUnknownTypesGiveOneWarningAFile) {
  std::string src = Test_TempDir("bake-src"), out = Test_TempDir("bake-out");
  Write(src + "/fx.ddf",
        "<descriptors>\n<nosuch name=\"a\"/>\n<nosuch name=\"b\"/><other name=\"c\"/>\n"
        "</descriptors>");
  Write(src + "/manifest", "ship fx.ddf\n");
  Test_CommandRun r = Bake(src, out);
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find(src + "/fx.ddf:2: warning: 3 descriptors of 2 types the game does not "
                                                   "know are passed over by its reader (nosuch, other)"))
      << r.output;
  EXPECT_EQ(r.output.find("warning"), r.output.rfind("warning")) << r.output;
}

// The text forms as the game reads them. Each row is either baked, and then
// taken by the game's own rule and read to what its clean twin reads to, or
// refused by the baker naming the file, the line and the byte by its code;
// never baked and then refused.
class BakeTextForms : public HeapTest {
 protected:
  // Bakes text as file (its step: ship, or strings for a .txt) into out, in
  // this process; "" when refused, with the baker's output in *message.
  std::vector<u8> Baked(const std::string& file, const std::string& text, std::string* message) {
    std::string src = Test_TempDir("bake-forms-src"), out = Test_TempDir("bake-forms-out");
    EXPECT_TRUE(Test_WriteFile(src + "/" + file, std::vector<u8>(text.begin(), text.end())));
    bool strings = file.substr(file.size() - 4) == ".txt";
    Write(src + "/manifest", (strings ? "strings " : "ship ") + file + "\n");
    Write(src + "/aliases", "grab_note = 0x2B3D4BB0\n");
    Mem_SetHeap(nullptr);  // the baker's blocks on the main heap, not the fixture's sink
    Test_CommandRun r = BakeInProcess(src, out);
    Mem_SetHeap(mSink);
    *message = r.output;
    return r.status == 0 ? Test_ReadFile(out + "/" + file) : std::vector<u8>();
  }
  // What the game reads from an XML-like file: its rows with a tag.
  static std::vector<std::string> Rows(const std::vector<u8>& bytes) {
    EXPECT_TRUE(XML_HostIsText(reinterpret_cast<const char*>(bytes.data()), (int)bytes.size()));
    std::unique_ptr<XML> xml(new XML);
    XML_Init(xml.get(), 1.0f, reinterpret_cast<const char*>(bytes.data()), (int)bytes.size());
    std::vector<std::string> rows;
    while (!xml->end) {
      XML_GetRow(xml.get(), nullptr);
      if (xml->tag[0]) rows.push_back(std::string(xml->tag) + "|" + xml->attributes + "|" + xml->text);
    }
    return rows;
  }
  // What the game reads from a language file of either form: the strings of ids.
  static std::vector<std::string> Strings(const std::vector<u8>& bytes) {
    StringMgr strings(16, 20);
    bool binary = bytes.size() >= 4 && ReadBE32(bytes.data()) == StringMgr::BINARY_MAGIC;
    EXPECT_EQ(0, binary ? strings.LoadStrings2Mem(bytes.data(), (u32)bytes.size())
                        : strings.ParseStrings2Mem(bytes.data(), (u32)bytes.size()));
    std::vector<std::string> out;
    for (u32 id : {Keystone::Crc32("txt_a").Value(), Keystone::Crc32("txt_b").Value(), 0x2B3D4BB0u})
      out.push_back(strings.GetString(id));
    return out;
  }
};

TEST_F(BakeTextForms, WhatTheGameReadsIsBakedAndTheRestRefusedByItsByte) {
  const std::string ddf = "<descriptors>\n<effect name=\"mono\">\n<type type=\"mono\"/>\n</effect>\n</descriptors>\n";
  const std::string at =
      "<archetypes>\n<archetype name=\"x\">\n<component name=\"t\" type=\"timer\"/>\n</archetype>\n</archetypes>\n";
  const std::string str = "# strings\ntxt_a\nAlpha TXT_BUT_UP\ntxt_b\nCaf\xE9 \xC3\xA9t\xC3\xA9\n";
  const std::string aliased = str + "grab_note\nTXT_TITLENAME grabs\n";  // ships binary
  auto crlf = [](std::string s) {
    for (size_t at = 0; (at = s.find('\n', at)) != std::string::npos; at += 2) s.insert(at, "\r");
    return s;
  };
  auto blanks = [](std::string s) {  // after each identifier line
    for (const char* id : {"txt_a", "txt_b", "grab_note"})
      if (size_t at = s.find(std::string(id) + "\n"); at != std::string::npos) s.insert(at + strlen(id), " \t ");
    return s;
  };
  const std::string mark = "\xEF\xBB\xBF";
  const std::string latin = "\xC9t\xE9\nA\x02\x1B\n" + str, marked = "# c\n" + mark + "txt_z\nA\n" + str;
  struct Row {
    const char* what;
    const char* file;
    std::string text;
    const std::string* twin;  // the clean text it reads as
    const char* message;      // when refused: part of the baker's message
  } rows[] = {
      {"a descriptor file with a form feed in a comment", "x.ddf", "<!-- one\fpage -->\n" + ddf, &ddf, nullptr},
      {"a descriptor file with a trailing zero byte", "x.ddf", ddf + std::string(1, '\0'), &ddf, nullptr},
      {"a descriptor file with a trailing 0x1A", "x.ddf", ddf + "\x1A", &ddf, nullptr},
      {"a descriptor file with CRLF", "x.ddf", crlf(ddf), &ddf, nullptr},
      {"a descriptor file with a UTF-8 mark", "x.ddf", mark + ddf, &ddf, nullptr},
      {"a descriptor file with a form feed in a row", "x.ddf", "<descriptors>\n\n<effect\f name=\"m\"/>", &ddf,
       "x.ddf:3: byte 0x0C (a form feed) at offset 22: a control byte outside a comment"},
      {"a descriptor file with a zero byte before its last row", "x.ddf",
       std::string("<descriptors>\0</descriptors>", 28), &ddf, "x.ddf:1: byte 0x00 (a zero byte) at offset 13"},
      {"a language file with a UTF-8 mark", "s.txt", mark + str, &str, nullptr},
      {"a language file with blanks after its identifiers", "s.txt", blanks(str), &str, nullptr},
      {"a language file with CRLF", "s.txt", crlf(str), &str, nullptr},
      {"an aliased language file with all three", "s.txt", mark + crlf(blanks(aliased)), &aliased, nullptr},
      {"a language file in UTF-16", "s.txt", "\xFF\xFEt\0x\0t\0", &str,
       "s.txt:1: byte 0xFF at offset 0: a UTF-16 byte-order mark"},
      {"a language file ending in 0x1A", "s.txt", crlf(str) + "\x1A", &str, nullptr},
      {"a language file with a Latin-1 first identifier and control bytes in a text line", "s.txt", latin, &latin,
       nullptr},
      {"a language file with a mark after its start", "s.txt", marked, &marked, nullptr},
      {"a language file that begins with 0xFF", "s.txt", "\xFF" + str, &str,
       "s.txt:1: byte 0xFF at offset 0: a first byte 0xFF"},
      {"an archetype file with a UTF-8 mark", "a.at", mark + at, &at, nullptr},
      {"an archetype file with a control byte", "a.at", "<archetypes>\n<archetype\x02 name=\"x\"/>\n</archetypes>\n",
       &at, "a.at:2: byte 0x02 (a control byte) at offset 23"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string message, twinMessage;
    const std::vector<u8> baked = Baked(r.file, r.text, &message);
    if (r.message) {
      EXPECT_TRUE(baked.empty());
      EXPECT_NE(std::string::npos, message.find(r.message)) << message;
      EXPECT_EQ(std::string::npos, message.find_first_of("\f\x01\x02\x1A\xEF\xFF")) << "a byte shown as itself";
      continue;
    }
    ASSERT_FALSE(baked.empty()) << message;
    const std::vector<u8> twin = Baked(r.file, *r.twin, &twinMessage);
    ASSERT_FALSE(twin.empty()) << twinMessage;
    if (std::string(r.file) == "s.txt") {
      const std::vector<std::string> read = Strings(baked), clean = Strings(twin);
      EXPECT_EQ(clean, read);
      EXPECT_EQ("Caf\xE9 \xC3\xA9t\xC3\xA9", clean[1]);
    } else {
      EXPECT_EQ(Rows(twin), Rows(baked));
    }
  }
}

// A manifest and the alias table are read by the game's rule for its text
// files: a UTF-8 mark at the start and an end-of-file mark (0x1A) at the
// end are taken, and the disc is the one their clean twins bake.
TEST_F(BakeTextForms, AManifestAndTheAliasTableTakeTheGamesMarks) {
  const std::string str = "txt_a\nAlpha\ngrab_note\nGrabs\n", mark = "\xEF\xBB\xBF";
  auto baked = [&](const std::string& before, const std::string& after) {
    const std::string src = Test_TempDir("bake-marks-src"), out = Test_TempDir("bake-marks-out");
    Write(src + "/s.txt", str);
    Write(src + "/manifest", before + "strings s.txt\r\n" + after);
    Write(src + "/aliases", before + "grab_note = 0x2B3D4BB0\r\n" + after);
    const Test_CommandRun r = Bake(src, out);
    EXPECT_EQ(0, r.status) << r.output;
    return Test_ReadFile(out + "/s.txt");
  };
  const std::vector<u8> clean = baked("", "");
  ASSERT_FALSE(clean.empty());
  EXPECT_EQ(StringMgr::BINARY_MAGIC, ReadBE32(clean.data())) << "the alias is taken";
  for (const auto& [before, after] : {std::pair{mark, std::string()}, std::pair{std::string(), std::string("\x1A")},
                                      std::pair{mark, std::string("\x1A\r\n")}}) {
    SCOPED_TRACE((before.empty() ? "" : "a mark, ") + std::string(after.empty() ? "" : "a 0x1A tail"));
    EXPECT_EQ(clean, baked(before, after));
  }
}

}  // namespace
