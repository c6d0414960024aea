// The disc builder: bakes a disc image folder from its sources.
//
//   bake disc SRC OUT     every folder of SRC with a "manifest" file gives
//                         the files its manifest names to the same folder
//                         of OUT; an output is kept only while its bytes
//                         and its sources' stamp (a glTF's buffers and
//                         images among them, its manifest, the alias table
//                         and the baker) are the ones the baker's record
//                         holds (made.h), and it is newer than each source.
//                         OUT may not be SRC, lie in it or hold it, as the
//                         kernel reaches it; a folder link in SRC is
//                         refused (the walk follows none), and so is a
//                         path through a link in OUT (nothing is written
//                         or removed outside OUT)
//
// Manifest lines ('#' starts a comment; paths relative to the folder; an
// output path is plain names joined by '/', manifest.h IsPlainPath):
//   ship [group=N] FILE...       shipped as is once checked (an empty file
//                                refused, SYSTEM.CNF by the start-up check's
//                                rule): descriptors (.ddf) by the game's
//                                reader, then against their field tables
//                                (binary when a hashed field names an alias:
//                                its descs then carry load group N, the group
//                                the game loads the file in, which must be
//                                given), scripts (.ds) by compiling them (a
//                                script defining an aliased function ships
//                                compiled), archetypes (.at) by the game's
//                                reader and against the component types'
//                                settings tables (binary
//                                when a name has an alias); a group=N word
//                                applies to the files after it
//   strings FILE...              string tables, checked by the game's
//                                loader (binary when an
//                                identifier has an alias)
//   tpl OUT FORMAT PNG...        a TPL file of the images in order
//   ttf OUT FONT                 the printable Latin-1 subset of FONT
//   sounds NAME GROUP EVENT=WAV...  an event project NAME.fev of one event
//                                group and its sample bank NAME.fsb; event i
//                                has the id i + 1 (16-bit PCM WAV sources);
//                                EVENT:loop=WAV loops until stopped, and
//                                EVENT:CATEGORY=WAV (music, sfx, sfxui,
//                                dialog) sets its category (default sfx)
//   thp OUT FPS PNG...           a THP movie of the frames (even sides), no sound
//   voices OUT WAV...            a voice bank: the sample bank of the WAVs in
//                                order; line i is the voice sound of id i
//   dataset OUT                  a data set; its items follow, indented:
//     texture NAME PNG [FORMAT] [wrap=repeat|clamp]  slot 0 texture (RGBA8
//                                or I8; RGBA8 default), clamped at its edges
//                                unless wrap=repeat
//     mesh NAME GLTF             a glTF 2.0 scene's meshes as one mesh (slot
//                                3) over one mesh data record (slot 4), both
//                                keyed by NAME, with their PNG textures
//     skin NAME GLTF             a skinned glTF 2.0 scene: mesh and mesh data
//                                as 'mesh' gives them, vertices in the skin's
//                                order, and the skin (slot 22), keyed by NAME
//     skeleton NAME GLTF         the joints of the scene's skins (slot 12),
//                                with the markers of nodes "marker N" under
//                                a joint
//     limbs NAME GLTF SET...     the limbs record (slot 17) of the nodes
//                                "limb MESH" under a joint, with 1 to 3
//                                selection-set names
//     animation NAME GLTF ANIM   the scene's animation ANIM (slot 13) and its
//                                key tracks (slot 9); ANIM is a name, @N (the
//                                N-th animation, from 0: unnamed ones) or *
//                                (the only one); trailing "note SECONDS
//                                FLAGS" triples make its note track
//   texstream OUT                a texture stream file (units keyed by name);
//                                its items follow, indented:
//     texture NAME PNG [FORMAT]  as in a data set
//   animstream OUT               a skeletal-animation stream file (units
//                                keyed by name, each an animation with its
//                                key tracks after it, named by byte offset);
//                                its items follow, indented:
//     animation NAME GLTF ANIM   as in a data set, notes too
//   city NAME                    a streamed city: the data set NAME.wii with
//                                the grid record NAME, and NAME_r, _m, _d, _t,
//                                _c, _a, _i and _s.wii; its items, indented:
//     grid COLUMNS ROWS SIDE     square cells from (0, 0) along x and z
//     mesh NAME GLTF             a glTF 2.0 scene as one mesh, its textures
//     shape NAME HX HY HZ [CX CY CZ]  a box collision shape
//     skin NAME GLTF             a skinned mesh resident in the level data
//                                set, as in a data set, with the mesh's
//                                first texture also keyed NAME
//     skeleton NAME GLTF         a skeleton in the level data set
//     animation NAME GLTF ANIM   a skeletal animation in the level data set
//     object NAME ARCHETYPE X Y Z [yaw=DEG] [pitch=DEG] [mesh=MESH] [shape=SHAPE]
//       [comp=NAME:TYPE [word=FIELD:N|NAME] [float=FIELD:X]
//        [list=FIELD:NAME|NAME...]]...  overrides of the archetype's
//                                components' settings
//     light NAME ARCHETYPE X Y Z R G B INNER OUTER
//     marker NAME X Y Z [yaw=DEG]  a placed instance that is no object (a
//                                start marker)
//
//   bake table DISC              writes the table of the disc folder DISC as
//                                its files now are (after an edit by hand)
//
// A descriptor file lacking a record the game looks up by a fixed name and
// cannot do without (components/namedrecords.h) is refused once baked.
// A disc the game starts from must name every file the game loads by a
// fixed name (loadlists.h). The baker removes, rewrites and tables only
// what it made: OUT must be missing, empty or hold the record of a disc it
// baked, and no output may be written over a file it did not make, nor
// beside one whose name differs from the output's only in case (all
// refused before anything is written). Each output is recorded before it
// is written, so a stopped or refused bake leaves the next one the list of
// what it made. The files the record lists that no manifest names any
// more are removed, each only while its bytes are the ones the record
// says the baker wrote (else kept, and left out of the record): a bake
// into an earlier output folder equals one into an empty one, also where
// an output that was a folder is now a file of its name, or the reverse.
// Then the disc is linked as the game holds it (bake.h, LinkDisc): each
// load set at the game's capacities, one record a name, and every name a
// record or a script's literal argument hands the engine named on the disc.
// Every bake ends with the disc's table (host/dvd.h) of its outputs alone,
// written afresh, and its record.
//
// SRC/aliases maps readable names to the fixed hashes the engine calls
// ("name = 0xHASH"): item, function and string names use it. A bad source
// stops the build with a message naming its file and line, and leaves no
// partial file: a refused step leaves none of its outputs, old or new, and
// a fault of an item's source names the item's line. Two steps writing one
// output are refused, and so is an output that would hold a float that is
// no finite number. Exit status 0 when everything is baked, 1 otherwise.
//
// The baker is a host tool: it allocates from the host's own memory, not
// the engine's fixed heaps (see hostnew.cpp), and one handler (RunBake)
// reports anything thrown, naming what was being baked.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "core/dataset.h"
#include "gfx/texobj.h"
#include "host/dvd.h"
#include "tools/bake/bake.h"
#include "tools/bake/gltfread.h"
#include "tools/bake/loadlists.h"
#include "tools/bake/made.h"
#include "tools/bake/manifest.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/dataset_writer.h"
#include "tools/bakelib/streamwriter.h"
#include "tools/bakelib/thpwriter.h"
#include "tools/bakelib/tplwriter.h"
#include "tools/bakelib/ttfsubset.h"

namespace {

using disc::IsGroupWord;
using disc::ManifestLine;
using disc::Step;
using disc::Where;

// What is being baked now, for the one handler (RunBake).
std::string gBaking;
// The manifest line of the data-set item being baked (0: none), so that a
// source's fault is also placed at the line that asked for it.
int gItemLine = 0;

// A folder of the sources with a manifest, read before anything is baked.
struct Folder {
  std::string rel, manifest;
  std::vector<Step> steps;
};

struct Context {
  std::string src, out;
  disc::Aliases aliases;
  struct timespec newestTool = {0, 0};  // the baker, the alias table
  std::string toolStamp;                // their sizes and times, in every output's stamp
  int baked = 0;
  std::map<std::string, std::vector<bake::Bytes>> cities;  // baked once per step: "manifest:line"
  // A scene's buffers and images, by its path and whether images count (StepFiles).
  std::map<std::pair<std::string, bool>, std::vector<std::string>> gltfFiles;
  std::set<std::string> named;                             // every output a manifest names, relative to out
  // Every output by its lower-cased path: the step that writes it,
  // "MANIFEST:LINE" (one name, one step, however it is spelt).
  std::map<std::string, std::string> writers;
  std::vector<Folder> folders;
  disc::MadeRecord made;  // what the baker made in out
};

bool Newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool ModTime(const std::string& path, struct timespec* t) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *t = st.st_mtim;
  return true;
}

bool MakeDirs(const std::string& path) {
  for (size_t at = 1; at <= path.size(); at++) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  if (name.empty()) return dir;
  return dir.empty() ? name : dir + "/" + name;
}

// The first folder of rel (a plain path under out) that is no real folder
// of out's own (a link, or what is no folder), or empty: a path through one
// would write or remove outside the output folder. The last part (the file)
// is not looked at.
std::string ForeignFolder(const std::string& out, const std::string& rel) {
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
    struct stat st;
    const std::string folder = Join(out, rel.substr(0, slash));
    if (lstat(folder.c_str(), &st) != 0) return "";  // made by the bake
    if (!S_ISDIR(st.st_mode)) return folder;
  }
  return "";
}

// The load group a ship line gives the file name (the last group=N word
// before it), or -1 when none does.
int ShipGroup(const Step& s, const std::string& name) {
  int group = -1;
  for (const std::string& w : s.args) {
    if (w == name) break;
    if (IsGroupWord(w)) group = atoi(w.c_str() + 6);
  }
  return group;
}

// The step's outputs and sources, relative to the folder (sources outside
// it are absolute); a glTF's buffers and images only with gltfFiles, where
// each scene's are kept by its path for the bake's other steps (a scene
// many items use is read once).
void StepFiles(const std::string& dir, const Step& s, std::vector<std::string>* outs, std::vector<std::string>* ins,
               std::map<std::pair<std::string, bool>, std::vector<std::string>>* gltfFiles = nullptr) {
  if (s.kind == "ship" || s.kind == "strings") {
    for (const std::string& w : s.args)
      if (!IsGroupWord(w)) outs->push_back(w);
    *ins = *outs;
  } else if (s.kind == "tpl") {
    outs->push_back(s.args[0]);
    ins->assign(s.args.begin() + 2, s.args.end());
  } else if (s.kind == "thp") {
    outs->push_back(s.args[0]);
    ins->assign(s.args.begin() + 2, s.args.end());
  } else if (s.kind == "sounds") {
    *outs = {s.args[0] + ".fev", s.args[0] + ".fsb"};
    for (size_t i = 2; i < s.args.size(); i++) ins->push_back(s.args[i].substr(s.args[i].find('=') + 1));
  } else if (s.kind == "ttf") {
    outs->push_back(s.args[0]);
    ins->push_back(s.args[1]);
  } else if (s.kind == "voices") {
    outs->push_back(s.args[0]);
    ins->assign(s.args.begin() + 1, s.args.end());
  } else if (s.kind == "city" || s.kind == "dataset" || s.kind == "texstream" || s.kind == "animstream") {
    if (s.kind == "city")
      *outs = disc::CityOutputs(s.args[0]);
    else
      outs->push_back(s.args[0]);
    // An item's source, and for a glTF the buffers and images it names.
    for (const ManifestLine& item : s.items) {
      const std::string& kind = item.words[0];
      bool fromGltf = kind == "mesh" || kind == "skin" || kind == "skeleton" || kind == "animation" || kind == "limbs";
      if (item.words.size() < 3 || (s.kind == "city" && !fromGltf)) continue;
      const std::string& source = item.words[2];
      ins->push_back(source);
      if (!fromGltf || !gltfFiles) continue;
      std::string folder = source.rfind('/') == std::string::npos ? "" : source.substr(0, source.rfind('/') + 1);
      // Images only for what draws them.
      const bool images = kind == "mesh" || kind == "skin";
      const std::string path = Join(dir, source);
      auto [at, fresh] = gltfFiles->insert({{path, images}, {}});
      if (fresh) at->second = disc::GltfSources(path, images);
      for (const std::string& file : at->second) ins->push_back(folder + file);
    }
  }
}

// Adds an item to the array of its slot; false when the name is taken there.
bool AddItem(std::map<u32, bake::DatasetArray>* arrays, u32 slot, bake::Item item) {
  bake::DatasetArray& a = (*arrays)[slot];
  a.type = slot;
  for (const bake::Item& other : a.items)
    if (other.key == item.key) return false;
  a.items.push_back(std::move(item));
  return true;
}

bool AddTexture(std::map<u32, bake::DatasetArray>* arrays, const std::string& name, const std::string& png,
                const std::string& format, const Context& c, std::string* err, u16 wrap = 0) {
  disc::Image image;
  bake::Item it{c.aliases.Hash(name), {}};
  if (!disc::LoadPNG(png, &image, err) || !disc::TextureRecord(png, image, format, &it.bytes, err, wrap)) return false;
  return AddItem(arrays, DATASET_SLOT_TEXTURES, std::move(it));
}

// A texture item's words after its PNG: [FORMAT] [wrap=repeat|wrap=clamp];
// without a format the PNG's own (C8 for an indexed one, else RGBA8).
bool TextureWords(const std::string& manifest, const ManifestLine& item, std::string* format, u16* wrap,
                  std::string* err) {
  const std::vector<std::string>& w = item.words;
  format->clear();
  *wrap = 0;
  for (size_t i = 3; i < w.size(); i++) {
    if (w[i].compare(0, 5, "wrap=") == 0 && i + 1 == w.size()) {
      if (w[i] != "wrap=repeat" && w[i] != "wrap=clamp") {
        *err = Where(manifest, item.number, "texture '%s': '%s' is not wrap=repeat or wrap=clamp", w[1].c_str(),
                     w[i].c_str());
        return false;
      }
      if (w[i] == "wrap=repeat") *wrap = TEXROM_WRAP_S_REPEAT | TEXROM_WRAP_T_REPEAT;
    } else if (i == 3 && (w[i] == "RGBA8" || w[i] == "I8" || w[i] == "C8")) {
      *format = w[i];
    } else {
      *err = Where(manifest, item.number, "texture '%s': format '%s' is not one of RGBA8, I8, C8", w[1].c_str(),
                   w[i].c_str());
      return false;
    }
  }
  return true;
}

// The textures a mesh (of the item at line) names that the set does not
// hold yet; lines keeps the item that baked each texture.
bool AddMeshTextures(std::map<u32, bake::DatasetArray>* arrays, const std::string& gltf, const disc::GltfMesh& mesh,
                     const std::string& manifest, int line, std::map<u32, int>* lines, const Context& c,
                     std::string* err) {
  for (const disc::GltfTexture& tex : mesh.textures) {
    u32 key = c.aliases.Hash(tex.name);
    const bake::Item* known = nullptr;
    for (const bake::Item& t : (*arrays)[DATASET_SLOT_TEXTURES].items)
      if (t.key == key) known = &t;
    if (known ? !disc::SameWrap(gltf, known->bytes, tex, manifest + ":" + std::to_string((*lines)[key]), err)
              : !AddTexture(arrays, tex.name, tex.png, "", c, err, tex.wrap))
      return false;
    if (!known) (*lines)[key] = line;
  }
  return true;
}

// The refusal of an item whose records hold a float that is no finite
// number, when one was written since the count was 0.
bool AllFinite(const std::string& dir, const std::string& manifest, const ManifestLine& item, std::string* err) {
  unsigned n = bake::NonFiniteFloats();
  if (n == 0) return true;
  const std::vector<std::string>& w = item.words;
  *err = Where(manifest, item.number,
               "%s '%s' (%s) would write %u float%s that %s no finite number (NaN or "
               "infinite): numbers of its source overflow a float once combined or scaled",
               w[0].c_str(), w.size() > 1 ? w[1].c_str() : "", w.size() > 2 ? Join(dir, w[2]).c_str() : "", n,
               n == 1 ? "" : "s", n == 1 ? "is" : "are");
  return false;
}

// The trailing "note SECONDS FLAGS" triples of an animation item (from its
// fifth word): its note track.
bool AnimNotes(const std::string& manifest, const ManifestLine& item, std::vector<disc::AnimNote>* notes,
               std::string* err) {
  const std::vector<std::string>& w = item.words;
  for (size_t i = 4; i + 2 < w.size(); i += 3) {
    char* end = nullptr;
    disc::AnimNote n{std::strtof(w[i + 1].c_str(), &end), 0};
    bool ok = w[i] == "note" && end && !*end;
    n.flags = (u32)std::strtoul(w[i + 2].c_str(), &end, 0);
    if (!ok || !end || *end) {
      *err = Where(manifest, item.number, "expected 'note SECONDS FLAGS' after the animation");
      return false;
    }
    notes->push_back(n);
  }
  return true;
}

bool BakeDataset(const std::string& dir, const std::string& manifest, const Step& s, const Context& c, bake::Bytes* out,
                 std::string* err) {
  std::map<u32, bake::DatasetArray> arrays;  // by slot: the image lists them in slot order
  std::vector<bake::Bytes> tracks;           // animation tracks, by element index
  std::map<u32, int> textureLines;           // the item that baked each texture
  disc::GltfAnimationFiles animFiles;
  for (const ManifestLine& item : s.items) {
    const std::vector<std::string>& w = item.words;
    bool ok = true;
    gItemLine = item.number;
    bake::NonFiniteFloats() = 0;
    if (w[0] == "texture" && w.size() >= 3 && w.size() <= 5) {
      std::string format;
      u16 wrap;
      if (!TextureWords(manifest, item, &format, &wrap, err)) return false;
      if (!AddTexture(&arrays, w[1], Join(dir, w[2]), format, c, err, wrap)) {
        if (!err->empty()) return false;
        ok = false;
      }
      if (ok) textureLines[c.aliases.Hash(w[1])] = item.number;
    } else if (w[0] == "mesh" && w.size() == 3) {
      disc::GltfMesh mesh;
      u32 key = c.aliases.Hash(w[1]);
      if (!disc::LoadGltfMesh(Join(dir, w[2]), c.aliases, key, &mesh, err)) return false;
      ok = AddItem(&arrays, DATASET_SLOT_MESH3DDATA, {key, mesh.data}) &&
           AddItem(&arrays, DATASET_SLOT_MESH3D, {key, mesh.mesh});
      if (!AddMeshTextures(&arrays, Join(dir, w[2]), mesh, manifest, item.number, &textureLines, c, err)) return false;
    } else if (w[0] == "skin" && w.size() == 3) {
      disc::GltfSkin skin;
      u32 key = c.aliases.Hash(w[1]);
      if (!disc::LoadGltfSkin(Join(dir, w[2]), c.aliases, key, &skin, err)) return false;
      ok = AddItem(&arrays, DATASET_SLOT_MESH3DDATA, {key, skin.mesh.data}) &&
           AddItem(&arrays, DATASET_SLOT_MESH3D, {key, skin.mesh.mesh}) &&
           AddItem(&arrays, DATASET_SLOT_SKIN4ROM, {key, skin.skin});
      if (!AddMeshTextures(&arrays, Join(dir, w[2]), skin.mesh, manifest, item.number, &textureLines, c, err))
        return false;
    } else if (w[0] == "limbs" && w.size() >= 4) {
      bake::Item it{c.aliases.Hash(w[1]), {}};
      std::vector<std::string> sets(w.begin() + 3, w.end());
      if (!disc::LoadGltfLimbs(Join(dir, w[2]), c.aliases, sets, &it.bytes, err)) return false;
      ok = AddItem(&arrays, DATASET_SLOT_LIMBS, std::move(it));
    } else if (w[0] == "skeleton" && w.size() == 3) {
      bake::Item it{c.aliases.Hash(w[1]), {}};
      if (!disc::LoadGltfSkeleton(Join(dir, w[2]), &it.bytes, err)) return false;
      ok = AddItem(&arrays, DATASET_SLOT_BONES, std::move(it));
    } else if (w[0] == "animation" && w.size() >= 4 && w.size() % 3 == 1) {
      std::vector<disc::AnimNote> notes;
      if (!AnimNotes(manifest, item, &notes, err)) return false;
      disc::GltfAnimation anim;
      if (!disc::LoadGltfAnimation(Join(dir, w[2]), w[3], (u32)tracks.size(), &anim, err, notes, &animFiles))
        return false;
      tracks.insert(tracks.end(), anim.tracks.begin(), anim.tracks.end());
      ok = AddItem(&arrays, DATASET_SLOT_SKELANIM, {c.aliases.Hash(w[1]), anim.anim});
    } else {
      *err = Where(manifest, item.number,
                   "expected 'texture NAME PNG [FORMAT] [wrap=repeat]', 'mesh NAME GLTF', 'skin NAME GLTF', 'skeleton "
                   "NAME GLTF', "
                   "'limbs NAME GLTF SET...' or 'animation NAME GLTF ANIMATION [note SECONDS FLAGS]...'");
      return false;
    }
    if (!ok) {
      *err = Where(manifest, item.number, "two items named '%s'", w[1].c_str());
      return false;
    }
    if (!AllFinite(dir, manifest, item, err)) return false;
  }
  gItemLine = 0;
  // Track element i has the key n + i: one bucket each, so the index keeps
  // the given order and the animations' element indices hold.
  for (size_t i = 0; i < tracks.size(); i++)
    AddItem(&arrays, DATASET_SLOT_ANIMTRACK, {(u32)(tracks.size() + i), std::move(tracks[i])});
  std::vector<bake::DatasetArray> list;
  for (auto& [slot, a] : arrays) list.push_back(std::move(a));
  *out = bake::DatasetImage(list);
  return true;
}

bool BakeTexStream(const std::string& dir, const std::string& manifest, const Step& s, const Context& c,
                   bake::Bytes* out, std::string* err) {
  std::map<u32, bake::DatasetArray> arrays;
  for (const ManifestLine& item : s.items) {
    const std::vector<std::string>& w = item.words;
    gItemLine = item.number;
    if (w[0] != "texture" || w.size() < 3 || w.size() > 5) {
      *err = Where(manifest, item.number, "expected 'texture NAME PNG [FORMAT] [wrap=repeat]'");
      return false;
    }
    std::string format;
    u16 wrap;
    if (!TextureWords(manifest, item, &format, &wrap, err)) return false;
    if (!AddTexture(&arrays, w[1], Join(dir, w[2]), format, c, err, wrap)) {
      if (err->empty()) *err = Where(manifest, item.number, "two items named '%s'", w[1].c_str());
      return false;
    }
  }
  gItemLine = 0;
  *out = bake::StreamFile(arrays[DATASET_SLOT_TEXTURES].items);
  return true;
}

// A stream file of skeletal animations: each unit is the animation record
// followed by its key tracks, which it names by byte offset in the unit.
bool BakeAnimStream(const std::string& dir, const std::string& manifest, const Step& s, const Context& c,
                    bake::Bytes* out, std::string* err) {
  std::vector<bake::Item> units;
  disc::GltfAnimationFiles animFiles;
  for (const ManifestLine& item : s.items) {
    const std::vector<std::string>& w = item.words;
    gItemLine = item.number;
    bake::NonFiniteFloats() = 0;
    if (w[0] != "animation" || w.size() < 4 || w.size() % 3 != 1) {
      *err = Where(manifest, item.number, "expected 'animation NAME GLTF ANIMATION [note SECONDS FLAGS]...'");
      return false;
    }
    std::vector<disc::AnimNote> notes;
    if (!AnimNotes(manifest, item, &notes, err)) return false;
    disc::GltfAnimation anim;
    if (!disc::LoadGltfAnimation(Join(dir, w[2]), w[3], 0, &anim, err, notes, &animFiles)) return false;
    u32 key = c.aliases.Hash(w[1]);
    for (const bake::Item& other : units) {
      if (other.key == key) {
        *err = Where(manifest, item.number, "two items named '%s'", w[1].c_str());
        return false;
      }
    }
    units.push_back({key, AnimWriter::StreamedSkelAnim(anim.anim, anim.tracks)});
    if (!AllFinite(dir, manifest, item, err)) return false;
  }
  gItemLine = 0;
  *out = bake::StreamFile(units);
  return true;
}

bool BakeTpl(const std::string& dir, const std::string& manifest, const Step& s, bake::Bytes* out, std::string* err) {
  u32 format;
  if (!disc::TexFormatByName(s.args[1], &format)) {
    *err = Where(manifest, s.line, "unknown texel format '%s'", s.args[1].c_str());
    return false;
  }
  std::vector<bake::TplImage> images;
  for (size_t i = 2; i < s.args.size(); i++) {
    disc::Image image;
    if (!disc::LoadPNG(Join(dir, s.args[i]), &image, err)) return false;
    bake::TplImage t;
    if (!bake::TplImageFromRGBA(image.rgba.data(), image.width, image.height, format, &t)) {
      *err = Where(Join(dir, s.args[i]), 0, "does not fit texel format %s", s.args[1].c_str());
      return false;
    }
    images.push_back(std::move(t));
  }
  *out = bake::TplFile(images);
  return true;
}

bool BakeThp(const std::string& dir, const std::string& manifest, const Step& s, bake::Bytes* out, std::string* err) {
  bake::ThpMovieSource movie;
  char* end = nullptr;
  movie.frameRate = strtof(s.args[1].c_str(), &end);
  if (*end || !(movie.frameRate > 0.0f && movie.frameRate <= 120.0f)) {
    *err = Where(manifest, s.line, "frame rate '%s' is not a number from 0 to 120", s.args[1].c_str());
    return false;
  }
  for (size_t i = 2; i < s.args.size(); i++) {
    std::string png = Join(dir, s.args[i]);
    disc::Image image;
    if (!disc::LoadPNG(png, &image, err)) return false;
    if (i == 2) movie.width = image.width, movie.height = image.height;
    if (image.width != movie.width || image.height != movie.height || image.width % 2 || image.height % 2) {
      *err = Where(png, 0, "frame of %u x %u: every frame must have the first one's size, with even sides", image.width,
                   image.height);
      return false;
    }
    std::vector<u8> rgb;
    for (size_t p = 0; p < image.rgba.size(); p += 4) rgb.insert(rgb.end(), &image.rgba[p], &image.rgba[p + 3]);
    bake::ThpFrameSource frame;
    frame.video = bake::ThpPlanesFromRGB(rgb.data(), image.width, image.height);
    movie.frames.push_back(std::move(frame));
  }
  *out = bake::ThpFile(movie);
  return true;
}

bool BakeTtf(const std::string& font, bake::Bytes* out, std::string* err) {
  constexpr size_t kFontBufferSize = 65536;  // the text manager's font buffer
  bake::Bytes source;
  if (!disc::ReadFile(font, &source, err)) return false;
  *out = bakelib::TTF_Subset(source, bakelib::TTF_Latin1Codes(), true);
  if (out->size() > kFontBufferSize) *out = bakelib::TTF_Subset(source, bakelib::TTF_Latin1Codes(), false);
  if (out->empty() || out->size() > kFontBufferSize) {
    *err = Where(font, 0, "gives no Latin-1 subset of at most %zu bytes", kFontBufferSize);
    return false;
  }
  return true;
}

// Bakes one output of a step (for ship and strings, the file "name").
bool BakeOne(const std::string& dir, const std::string& manifest, const Step& s, const std::string& name, Context& c,
             bake::Bytes* out, std::string* err) {
  if (s.kind == "dataset") return BakeDataset(dir, manifest, s, c, out, err);
  if (s.kind == "city") {
    std::string key = manifest + ":" + std::to_string(s.line);
    if (!c.cities.count(key)) {
      std::vector<disc::CityItem> items;
      for (const ManifestLine& l : s.items) items.push_back({l.number, l.words});
      std::vector<bake::Bytes> files;
      if (!disc::BakeCity(dir, manifest, s.args[0], items, c.aliases, &files, err, &gItemLine)) return false;
      c.cities[key] = std::move(files);
    }
    std::vector<std::string> outs = disc::CityOutputs(s.args[0]);
    *out = c.cities[key][std::find(outs.begin(), outs.end(), name) - outs.begin()];
    return true;
  }
  if (s.kind == "tpl") return BakeTpl(dir, manifest, s, out, err);
  if (s.kind == "texstream") return BakeTexStream(dir, manifest, s, c, out, err);
  if (s.kind == "animstream") return BakeAnimStream(dir, manifest, s, c, out, err);
  if (s.kind == "ttf") return BakeTtf(s.args[1], out, err);
  if (s.kind == "thp") return BakeThp(dir, manifest, s, out, err);
  if (s.kind == "sounds") {
    std::vector<std::pair<std::string, std::string>> events;
    for (size_t i = 2; i < s.args.size(); i++) {
      size_t eq = s.args[i].find('=');
      if (eq == std::string::npos || eq == 0) {
        *err = Where(manifest, s.line, "expected EVENT=WAV, not '%s'", s.args[i].c_str());
        return false;
      }
      events.push_back({s.args[i].substr(0, eq), Join(dir, s.args[i].substr(eq + 1))});
    }
    return disc::BakeSoundProject(s.args[0], s.args[1], events,
                                  name.size() > 4 && name.substr(name.size() - 4) == ".fev", out, err);
  }
  if (s.kind == "voices") {
    std::vector<std::string> wavs;
    for (size_t i = 1; i < s.args.size(); i++) wavs.push_back(Join(dir, s.args[i]));
    return disc::BakeVoiceBank(wavs, out, err);
  }
  std::string path = Join(dir, name);
  bake::Bytes text, baked;
  if (!disc::ReadFile(path, &text, err)) return false;
  std::string ext = name.size() > 3 ? name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.')) : "";
  bool ok = true;
  std::string lower = name;
  for (char& ch : lower) ch = (char)tolower((unsigned char)ch);
  if (text.empty() && s.kind == "ship") {
    *err = Where(path, 0, "the file is empty; the game's file layer refuses an empty file as a damaged disc");
    return false;
  }
  if (lower == "system.cnf")
    ok = DVDHostCheckSystemCnf(path.c_str(), err);
  else if (s.kind == "strings")
    ok = disc::CheckStrings(path, text, c.aliases, &baked, err);
  else if (ext == ".ddf")
    ok = disc::CheckDescriptors(path, text, c.aliases, ShipGroup(s, name), &baked, err);
  else if (ext == ".ds")
    ok = disc::CheckScript(path, text, c.aliases, &baked, err);
  else if (ext == ".at")
    ok = disc::CheckArchetypes(path, text, c.aliases, &baked, err);
  *out = baked.empty() ? text : baked;
  return ok;
}

// A sources' stamp: what the bake of an output read, by path, size and
// time, with the manifest, the alias table and the baker. An output whose
// stamp is the one the record holds, and whose bytes are the ones the
// baker wrote, is what its sources bake to.
void AddToStamp(std::string* stamp, const std::string& path, const struct stat& st) {
  char words[64];
  snprintf(words, sizeof words, " %lld %lld.%09ld\n", (long long)st.st_size, (long long)st.st_mtim.tv_sec,
           (long)st.st_mtim.tv_nsec);
  *stamp += path + words;
}

// The folder's manifest read into c.folders, each output checked for its
// one step and its folders and added to c.named.
bool PlanFolder(const std::string& rel, Context& c, std::string* err) {
  std::string dir = Join(c.src, rel);
  Folder f{rel, Join(dir, "manifest"), {}};
  bake::Bytes text;
  if (access(f.manifest.c_str(), F_OK) != 0) return true;
  if (!disc::ReadFile(f.manifest, &text, err)) return false;
  if (!disc::ReadManifest(f.manifest, std::string(text.begin(), text.end()), &f.steps, err)) return false;
  const std::string foreign = ForeignFolder(c.out, Join(rel, "manifest"));
  if (!foreign.empty()) {
    *err = Where(foreign, 0, "is a link or no folder: the baker writes only into folders of its output folder");
    return false;
  }
  // One output, one step: a second would replace the first's. Names that
  // differ only in case are one file to the drive.
  for (const Step& s : f.steps) {
    std::vector<std::string> outs, ins;
    StepFiles(dir, s, &outs, &ins);
    for (const std::string& o : outs) {
      const std::string path = Join(rel, o), lower = disc::LowerPath(path);
      c.named.insert(path);
      // A file where a folder of the output goes: the baker's to remove
      // (RemoveUnnamed), or refused once the record says whose it is.
      const std::string foreign = ForeignFolder(c.out, path);
      struct stat st;
      if (!foreign.empty() && !(lstat(foreign.c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
        *err = Where(f.manifest, s.line,
                     "'%s' would be written through %s, a link or no folder: the baker writes only "
                     "into folders of its output folder",
                     o.c_str(), foreign.c_str());
        return false;
      }
      if (lower == DVD_HOST_TABLE_NAME || lower == DVD_HOST_BAKED_NAME || lower == DVD_HOST_BAKED_TEMP_NAME ||
          lower == std::string(DVD_HOST_TABLE_NAME) + ".new") {
        *err = Where(f.manifest, s.line, "'%s' is the name of the disc's table or of the baker's record", o.c_str());
        return false;
      }
      const std::string here = f.manifest + ":" + std::to_string(s.line);
      auto [at, fresh] = c.writers.insert({lower, here});
      if (!fresh) {
        const std::string other = at->second.compare(0, f.manifest.size() + 1, f.manifest + ":") == 0
                                      ? "line " + at->second.substr(f.manifest.size() + 1)
                                      : at->second;
        *err = Where(f.manifest, s.line, "'%s' is written by this step and by %s; give each output one step",
                     o.c_str(), other.c_str());
        return false;
      }
    }
  }
  c.folders.push_back(std::move(f));
  return true;
}

bool BakeFolder(const Folder& f, Context& c, std::string* err) {
  const std::string& rel = f.rel;
  const std::string& manifest = f.manifest;
  std::string dir = Join(c.src, rel), outDir = Join(c.out, rel);
  if (!MakeDirs(outDir)) {
    *err = Where(outDir, 0, "folder cannot be made");
    return false;
  }
  struct timespec base = c.newestTool, t;
  struct stat manifestStat;
  std::string manifestStamp = c.toolStamp;
  if (stat(manifest.c_str(), &manifestStat) == 0) {
    if (Newer(manifestStat.st_mtim, base)) base = manifestStat.st_mtim;
    AddToStamp(&manifestStamp, "manifest", manifestStat);
  }
  for (const Step& s : f.steps) {
    std::vector<std::string> outs, ins;
    gBaking = manifest + ":" + std::to_string(s.line);
    StepFiles(dir, s, &outs, &ins, &c.gltfFiles);
    bool perFile = s.kind == "ship" || s.kind == "strings";
    for (size_t o = 0; o < outs.size(); o++) {
      struct timespec newest = base;
      std::string stamp = manifestStamp + std::to_string(s.line) + "\n";
      for (size_t i = 0; i < ins.size(); i++) {
        if (perFile && i != o) continue;
        struct stat st;
        if (stat(Join(dir, ins[i]).c_str(), &st) != 0) {
          *err = Where(manifest, s.line, "source '%s' is missing", ins[i].c_str());
          return false;
        }
        // Refused before any open: a FIFO would hold the bake for good.
        if (!S_ISREG(st.st_mode)) {
          *err = Where(manifest, s.line, "source '%s' is not a regular file (a FIFO, a device or a folder)",
                       ins[i].c_str());
          return false;
        }
        if (Newer(st.st_mtim, newest)) newest = st.st_mtim;
        AddToStamp(&stamp, ins[i], st);
      }
      const std::string path = Join(rel, outs[o]), target = Join(outDir, outs[o]);
      disc::Made& made = c.made[disc::LowerPath(path)];
      const u64 stampHash = disc::BytesHash(stamp.data(), stamp.size());
      // Kept when its bytes are the ones written from sources of this stamp,
      // and only when written after every source: a source edited in the
      // same tick of the file system's coarse clock may be the newer one.
      u64 hash;
      if (made.known && made.path == path && made.stamp == stampHash && ModTime(target, &t) && Newer(t, newest) &&
          disc::FileHash(target, &hash) && hash == made.hash)
        continue;
      bake::Bytes bytes;
      gBaking = target;
      bake::NonFiniteFloats() = 0;
      bool ok = BakeOne(dir, manifest, s, outs[o], c, &bytes, err);
      if (ok && bake::NonFiniteFloats()) {
        *err = Where(manifest, gItemLine ? gItemLine : s.line,
                     "'%s' would hold %u float%s that %s no finite number (NaN or infinite)", outs[o].c_str(),
                     bake::NonFiniteFloats(), bake::NonFiniteFloats() == 1 ? "" : "s",
                     bake::NonFiniteFloats() == 1 ? "is" : "are");
        ok = false;
      }
      if (!ok) {
        // A refused step leaves none of its outputs behind, nor older ones.
        for (const std::string& other : outs) remove(Join(outDir, other).c_str());
        std::string step = manifest + ":" + std::to_string(gItemLine ? gItemLine : s.line);
        gItemLine = 0;
        if (err->compare(0, manifest.size() + 1, manifest + ":") != 0) *err += " (baking " + step + ")";
        return false;
      }
      gBaking.clear();
      made = disc::Made{path, false};
      if (!MakeDirs(target.substr(0, target.rfind('/'))) || !disc::WriteFileAtomic(target, bytes, err)) {
        if (err->empty()) *err = Where(target, 0, "folder cannot be made");
        return false;
      }
      made = disc::Made{path, true, disc::BytesHash(bytes.data(), bytes.size()), stampHash};
      printf("baked %s\n", path.c_str());
      c.baked++;
    }
  }
  return true;
}

// The real path the kernel reaches by path once the bake has made what is
// missing of it: each part resolved as it is met (a link followed, ".."
// the parent of the folder reached so far, a missing part a folder the
// bake makes). depth bounds a chain of links to what does not exist yet.
std::string ReachedPath(const std::string& path, int depth = 0) {
  char real[PATH_MAX];
  std::string at = !path.empty() && path[0] == '/' ? "/" : getcwd(real, sizeof real) ? real : "/";
  for (size_t from = 0; from <= path.size();) {
    size_t end = path.find('/', from);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(from, end - from);
    from = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      at.resize(std::max<size_t>(1, at.find_last_of('/')));
      continue;
    }
    const std::string next = at + (at == "/" ? "" : "/") + part;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      at = next;
    } else if (realpath(next.c_str(), real)) {
      at = real;
    } else {
      const ssize_t n = readlink(next.c_str(), real, sizeof real - 1);
      if (n <= 0 || depth > 40) return next;
      const std::string to(real, (size_t)n);
      at = ReachedPath(to[0] == '/' ? to : at + "/" + to, depth + 1);
    }
  }
  return at;
}

// Whether the real path inner is outer or inside it.
bool Within(const std::string& inner, const std::string& outer) {
  return inner == outer || (inner.compare(0, outer.size(), outer) == 0 &&
                            (outer == "/" || (inner.size() > outer.size() && inner[outer.size()] == '/')));
}

// Every folder under rel, in name order (the bake is the same every time),
// into *folders. A folder link is refused, naming it, before anything is
// baked: one into the sources would bake a folder twice (one to a folder
// holding it, for ever), one out of them takes sources from elsewhere.
bool SourceFolders(const Context& c, const std::string& realSrc, const std::string& rel,
                   std::vector<std::string>* folders, std::string* err) {
  folders->push_back(rel);
  for (const std::string& s : disc::SubFolders(Join(c.src, rel))) {
    const std::string path = Join(c.src, Join(rel, s));
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      const std::string to = ReachedPath(path);
      *err = Where(path, 0, "is a link to the folder %s, %s; the baker follows no folder link", to.c_str(),
                   Within(ReachedPath(Join(c.src, rel)), to) ? "which holds it: the bake would walk it for ever"
                   : Within(to, realSrc)                  ? "which the bake walks already"
                                                          : "outside the sources");
      return false;
    }
    if (!SourceFolders(c, realSrc, Join(rel, s), folders, err)) return false;
  }
  return true;
}

// Every manifest read and every output named, before anything is written.
bool PlanTree(Context& c, std::string* err) {
  std::vector<std::string> folders;
  if (!SourceFolders(c, ReachedPath(c.src), "", &folders, err)) return false;
  for (const std::string& rel : folders)
    if (!PlanFolder(rel, c, err)) return false;
  return true;
}

// A folder an earlier baker made, which kept no record: it holds its
// table and only files that table lists and the manifests name. They are
// taken into the record as the baker's, to be baked again. Else *foreign
// is a file the baker did not make: one the table does not list or no
// manifest names (without a table, the first no manifest names).
bool EarlierBakersDisc(Context& c, std::string* foreign) {
  std::vector<std::string> listed;
  if (!DVDHostListDiscTable(c.out.c_str(), &listed)) {
    std::set<std::string> skip = c.named;
    skip.insert(DVD_HOST_BAKED_TEMP_NAME);
    *foreign = disc::FirstEntry(c.out, skip);
    if (foreign->empty()) *foreign = disc::FirstEntry(c.out, {DVD_HOST_BAKED_TEMP_NAME});
    return false;
  }
  const std::set<std::string> tabled(listed.begin(), listed.end());
  const std::vector<std::string> entries = disc::FolderEntries(c.out);
  for (const std::string& e : entries)
    if (e != DVD_HOST_TABLE_NAME && e != std::string(DVD_HOST_TABLE_NAME) + ".new" && e != DVD_HOST_BAKED_TEMP_NAME &&
        (!tabled.count(e) || !c.named.count(e))) {
      *foreign = e;
      return false;
    }
  for (const std::string& e : entries)
    if (c.named.count(e)) c.made[disc::LowerPath(e)] = disc::Made{e, false};
  return true;
}

// Whether the bake may write into c.out: a folder that is missing, empty
// or holds the record of a disc the baker made (read into c.made), where
// no output would be written over a file the baker did not make, nor
// beside one whose name differs from its own only in case (one name to
// the drive). Nothing is written here.
bool CheckOwnFolder(Context& c, std::string* err) {
  bool found = false;
  if (!disc::ReadMadeRecord(c.out, &c.made, &found, err)) return false;
  std::string foreign;
  // The record's own temporary file, left by a bake stopped while it wrote
  // the record the first time, is the baker's: written anew before use.
  const std::set<std::string> ownTemp{DVD_HOST_BAKED_TEMP_NAME};
  if (!found && !disc::FirstEntry(c.out, ownTemp).empty() && !EarlierBakersDisc(c, &foreign)) {
    *err = Where(c.out, 0,
                 "holds files the baker did not make (%s among them) and no record of a disc it baked (%s); give "
                 "the disc an empty folder, or the one it was baked into",
                 foreign.c_str(), DVD_HOST_BAKED_NAME);
    return false;
  }
  const std::vector<std::string> entries = disc::FolderEntries(c.out);
  std::map<std::string, std::vector<std::string>> spellings;
  for (const std::string& e : entries) spellings[disc::LowerPath(e)].push_back(e);
  // A file the baker did not make where an output's folder goes, or in a
  // folder where an output goes (what it made goes: RemoveUnnamed).
  std::map<std::string, std::string> folders;  // lower-cased, of the outputs, -> an output in each
  std::set<std::string> named;
  for (const std::string& path : c.named) {
    const std::string lower = disc::LowerPath(path);
    named.insert(lower);
    for (size_t slash = lower.find('/'); slash != std::string::npos; slash = lower.find('/', slash + 1))
      folders.insert({lower.substr(0, slash), path});
  }
  for (const std::string& e : entries) {
    const std::string lower = disc::LowerPath(e);
    if (c.made.count(lower)) continue;
    std::string output;
    if (folders.count(lower)) output = folders[lower];
    for (size_t slash = lower.find('/'); output.empty() && slash != std::string::npos;
         slash = lower.find('/', slash + 1))
      if (named.count(lower.substr(0, slash))) output = lower.substr(0, slash);
    if (output.empty()) continue;
    *err = Where(Join(c.out, e), 0,
                 folders.count(lower) ? "the baker did not make it, and the output '%s' needs a folder in its place; "
                                        "move it out of the disc's folder"
                                      : "the baker did not make it, and the output '%s' would be written where its "
                                        "folder is; move it out of the disc's folder",
                 output.c_str());
    return false;
  }
  for (const std::string& path : c.named) {
    const std::string lower = disc::LowerPath(path);
    const auto made = c.made.find(lower);
    const auto at = spellings.find(lower);
    if (at == spellings.end()) continue;
    for (const std::string& e : at->second) {
      if (made != c.made.end() && made->second.path == e) continue;
      *err = Where(Join(c.out, e), 0,
                   e == path ? "the baker did not make it, and the output '%s' would be written over it; move it "
                               "out of the disc's folder"
                             : "the baker did not make it, and its name differs from the output '%s' only in case, "
                               "which to the disc is one name; move it out of the disc's folder",
                   path.c_str());
      return false;
    }
  }
  return true;
}

// Readies c.out for the bake: the folder made; what a stopped bake left
// (an output's temporary NAME.part) and an output spelt otherwise than the
// manifests now spell it removed; the disc's table taken away until the
// bake is whole (a half-baked disc has none, rather than one its files
// contradict); and every output recorded before it is written, so that a
// stopped or refused bake leaves the next one the list of what it made.
bool OpenFolder(Context& c, std::string* err) {
  if (!MakeDirs(c.out)) {
    *err = Where(c.out, 0, "folder cannot be made");
    return false;
  }
  auto removeFile = [&](const std::string& rel) {
    struct stat st;
    const std::string path = Join(c.out, rel);
    if (ForeignFolder(c.out, rel).empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      unlink(path.c_str());
  };
  for (const auto& [lower, m] : c.made) removeFile(m.path + ".part");
  for (const std::string& path : c.named) {
    disc::Made& m = c.made[disc::LowerPath(path)];
    if (!m.path.empty() && m.path != path) {
      removeFile(m.path);
      m = disc::Made{};
    }
    if (m.path.empty()) m.path = path;
  }
  removeFile(DVD_HOST_TABLE_NAME);
  removeFile(std::string(DVD_HOST_TABLE_NAME) + ".new");
  return disc::WriteMadeRecord(c.out, c.made, err);
}

// Removes what the baker made and no manifest names any more (with the
// folders it leaves empty), so a bake into an earlier output folder gives
// what a bake into an empty one gives; inTheWay: only what is where an
// output goes (its folder, or a file in it). A recorded file goes only
// while its bytes are the ones the record says the baker wrote; else it is
// kept and leaves the record (refused when an output needs its place).
// Only regular files in folders of the output folder's own go: a path
// through a link is refused.
bool RemoveUnnamed(Context& c, std::string* err, bool inTheWay = false) {
  std::set<std::string> named;
  for (const std::string& n : c.named) named.insert(disc::LowerPath(n));
  // The output whose place lower takes (its folder, or a file in it), or "".
  auto place = [&](const std::string& lower) {
    for (const std::string& n : named)
      if (lower.compare(0, n.size() + 1, n + "/") == 0 || n.compare(0, lower.size() + 1, lower + "/") == 0) return n;
    return std::string();
  };
  for (auto it = c.made.begin(); it != c.made.end();) {
    if (named.count(it->first) || (inTheWay && place(it->first).empty())) {
      ++it;
      continue;
    }
    const std::string rel = it->second.path, path = Join(c.out, rel);
    const std::string foreign = ForeignFolder(c.out, rel);
    if (!foreign.empty()) {
      *err = Where(path, 0,
                   "no manifest names it any more, and it lies behind %s, a link or no folder: the baker "
                   "removes only files in folders of its output folder",
                   foreign.c_str());
      return false;
    }
    struct stat st;
    u64 hash;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        !(it->second.known && disc::FileHash(path, &hash) && hash == it->second.hash)) {
      // Not the bytes the baker wrote (a row added by hand, a file edited
      // since): not its to remove.
      if (const std::string n = place(it->first); !n.empty()) {
        *err = Where(path, 0,
                     "no manifest names it any more, and the output '%s' needs its place, but its bytes are not the "
                     "ones the baker wrote there; move it out of the disc's folder",
                     n.c_str());
        return false;
      }
      printf("kept %s (no manifest names it, but its bytes are not the ones the baker wrote)\n", rel.c_str());
      it = c.made.erase(it);
      continue;
    }
    if (lstat(path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode) || unlink(path.c_str()) != 0) {
        *err = Where(path, 0, "no manifest names it any more, and it cannot be removed");
        return false;
      }
      printf("removed %s (no manifest names it)\n", rel.c_str());
      for (size_t slash = rel.rfind('/'); slash != std::string::npos && slash > 0; slash = rel.rfind('/', slash - 1))
        if (rmdir(Join(c.out, rel.substr(0, slash)).c_str()) != 0) break;
    }
    it = c.made.erase(it);
  }
  return true;
}

// The baker's and the alias table's size and time into c's stamp, the
// newer time into c.newestTool.
void AddTool(Context& c, const std::string& path, const char* name) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  if (Newer(st.st_mtim, c.newestTool)) c.newestTool = st.st_mtim;
  AddToStamp(&c.toolStamp, name, st);
}

int Bake(int argc, char** argv) {
  std::string err;
  if (argc == 3 && strcmp(argv[1], "table") == 0) {
    if (!DVDHostWriteDiscTable(argv[2], &err)) {
      fprintf(stderr, "bake: %s\n", err.c_str());
      return 1;
    }
    printf("bake: %s/%s written\n", argv[2], DVD_HOST_TABLE_NAME);
    return 0;
  }
  if (argc != 4 || strcmp(argv[1], "disc") != 0) {
    fprintf(stderr, "usage: bake disc SRC OUT\n       bake table DISC\n");
    return 2;
  }
  Context c;
  c.src = argv[2];
  c.out = argv[3];
  // Nothing is written where it would replace a source or be walked as
  // one: the paths compared are the ones the kernel will reach.
  const std::string realSrc = ReachedPath(c.src), realOut = ReachedPath(c.out);
  if (Within(realOut, realSrc) || Within(realSrc, realOut)) {
    fprintf(stderr, "bake: %s: the output folder (%s) %s the source folder (%s); give the disc a folder of its own\n",
            c.out.c_str(), realOut.c_str(),
            realOut == realSrc         ? "is"
            : Within(realOut, realSrc) ? "is inside"
                                       : "holds",
            realSrc.c_str());
    return 1;
  }
  AddTool(c, "/proc/self/exe", "bake");
  std::string aliases = Join(c.src, "aliases");
  if (access(aliases.c_str(), F_OK) == 0) {
    if (!c.aliases.Load(aliases, &err)) {
      fprintf(stderr, "bake: %s\n", err.c_str());
      return 1;
    }
    AddTool(c, aliases, "aliases");
  }
  gBaking = "the engine's checks";
  if (!disc::InitEngine()) {
    fprintf(stderr, "bake: the engine's checks cannot be set up\n");
    return 1;
  }
  gBaking.clear();
  // Refused before anything is written: the manifests, the files the game
  // loads by name, and a folder that is not the baker's to write.
  auto stop = [&](const std::string& why) {
    fprintf(stderr, "bake: %s\n", why.c_str());
    return 1;
  };
  if (!PlanTree(c, &err)) return stop(err);
  gBaking = "the files the game loads by name";
  if (!disc::CheckLoadLists(c.named, &err)) return stop(err);
  gBaking = "the output folder";
  if (!CheckOwnFolder(c, &err) || !OpenFolder(c, &err)) return stop(err);
  // A refused bake leaves the record of what the folder now holds of the
  // baker's, so the next bake removes whichever of it no manifest names.
  auto refuse = [&](const std::string& why) {
    std::string ignored;
    disc::WriteMadeRecord(c.out, c.made, &ignored);
    return stop(why);
  };
  // What no manifest names and an output takes the place of (a file where
  // a folder was, or the reverse) goes first.
  gBaking = "the outputs no manifest names";
  if (!RemoveUnnamed(c, &err, true)) return refuse(err);
  for (const Folder& f : c.folders)
    if (!BakeFolder(f, c, &err)) return refuse(err);
  gBaking = "the records the game looks up by name";
  if (!disc::CheckNamedRecords(c.src, c.out, c.named, &err)) return refuse(err);
  gBaking = "the outputs no manifest names";
  if (!RemoveUnnamed(c, &err)) return refuse(err);
  gBaking = "the disc's links";
  if (!disc::LinkDisc(c.src, c.out, c.aliases, &err)) return refuse(err);
  gBaking = "the disc's table";
  const std::vector<std::string> named(c.named.begin(), c.named.end());
  if (!DVDHostWriteDiscTable(c.out.c_str(), &err, &named) || !disc::WriteMadeRecord(c.out, c.made, &err))
    return refuse(err);
  printf("bake: %d file%s baked\n", c.baked, c.baked == 1 ? "" : "s");
  return 0;
}

}  // namespace

namespace disc {

// The one handler: nothing the baker or its libraries throw ends it
// without a message naming what it was baking, and a non-zero exit.
int RunBake(int argc, char** argv) {
  gBaking.clear();
  gItemLine = 0;
  int status = 1;
  try {
    status = Bake(argc, argv);
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "bake: %s: out of memory\n", gBaking.empty() ? "the bake" : gBaking.c_str());
  } catch (const std::exception& e) {
    fprintf(stderr, "bake: %s: %s\n", gBaking.empty() ? "the bake" : gBaking.c_str(), e.what());
  } catch (...) {
    fprintf(stderr, "bake: %s: failed with an unknown exception\n", gBaking.empty() ? "the bake" : gBaking.c_str());
  }
  CloseEngine();
  return status;
}

}  // namespace disc
