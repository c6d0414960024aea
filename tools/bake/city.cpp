// A streamed city from its manifest items: a grid of square cells, meshes
// from glTF, box collision shapes, placed objects (some carrying a track of
// key points, for persons on a spline, a tree's cards, or the animation
// tracks their animator plays), lights and markers. Each
// cell loads itself and its (up to eight) neighbours with everything placed
// in them, and frees the rest; the duplicated-data file holds, for each
// step from a cell to a neighbour, what the step brings. The AI map gives
// each cell four square sectors joined by portals to the sectors beside
// them; "mapdoor KEY X Z" gives the portals on the sector edge whose
// midpoint is (X, Z) the persistence key KEY. City and AI map cells share
// their ids: (index + 1) << 16, the index counting along x, then z.
// Skinned meshes, skeletons and skeletal animations are resident in the
// level data set, not streamed: a skinned object's parts find them by name.
// "levelshape" hull sets and the objects standing on them stay in the
// level's data set, resident while it is loaded, and no cell places those
// objects: a mission's "lockobject" list keeps them in the city.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "core/dataset.h"
#include "gfx/animkeys.h"
#include "tools/bake/bake.h"
#include "tools/bakelib/aimapwriter.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/citywriter.h"
#include "tools/bakelib/descwriter.h"
#include "tools/bakelib/physwriter.h"
#include "tools/bakelib/streamwriter.h"

namespace disc {

namespace {

// The load lists of a cell record, in its order.
enum List { kCells, kInstances, kShapes, kMeshes, kMeshData, kTextures, kNumLists };

constexpr f32 kPi = 3.14159265358979f;
constexpr f32 kMapHeight = 5.0f;  // the AI map cells' boxes reach this far above and below 0

struct Placed {
  int line;
  std::string name;
  u32 id = 0, archetype = 0, mesh = 0, shape = 0, track = 0, tree = 0;
  std::array<f32, 3> position{};
  f32 yaw = 0;
  f32 pitch = 0;  // about the x axis, before the yaw
  bool marker = false;
  bool light = false;
  bakelib::OverrideWriter overrides;  // comp=, word=, float=, list= options
  bool overridden = false;
  bake::LightDesc lightDesc;
  int cell = 0;
  u32 camera = 0;                 // camera=NAME: a camera entry
  std::vector<u32> cameraTracks;  // camtrack=NAME: tracks stored under the id
  std::vector<u32> animTracks;    // anim=NAME: the animation controller's tracks, one per role
  u32 parent = 0;                 // parent=NAME: made by that object as its child
  // shape= names a levelshape: the instance is kept in the level's data set
  // beside its hull set and no cell places it (the mission's "lockobject"
  // list keeps it in the city).
  bool resident = false;

  // box=MINX,MINY,MINZ,MAXX,MAXY,MAXZ: the local box; size=N: the
  // instance's ordering value.
  std::array<f32, 6> bounds = {-1, -1, -1, 1, 1, 1};
  f32 sizeValue = 0;
};

// An animated camera's track (camtrack NAME KIND ...), times in seconds:
// eye (T X Y Z) and rotation (T X Y Z W) are stored under the objects that
// name them, with their channel; float (T V) tracks are found by their own
// name (a camera's fov= and visibility= slots); notes (T MESSAGE) are
// stored under the objects too.
struct CamTrack {
  bake::Bytes bytes;
  bool named = false;
};

// A placed object's animation track (animtrack NAME ROLE ...), times in
// seconds: position (T X Y Z), rotation (T X Y Z W), scale (T X Y Z) or
// notes (T MESSAGE: the message the note sends the object's container).
// The object's record carries it in the entry of its role's kind (21
// position, 22 rotation, 23 scale, 25 notes), which the animator's
// controller reads; its position and rotation are the object's own (local
// to a parent).
struct AnimTrackItem {
  u32 kind = 0;
  bake::Bytes bytes;
};

struct City {
  int columns = 0, rows = 0;
  f32 side = 0;
  std::map<u32, GltfMesh> meshes;                // by name hash
  std::map<u32, std::vector<u32>> meshTextures;  // the textures each mesh uses
  std::map<u32, bake::Bytes> shapes, textures;   // by name hash
  std::map<u32, bake::Bytes> levelShapes;        // resident hull sets, by name hash
  std::map<u32, std::vector<V_t>> tracks;        // key points, by name hash
  std::map<u32, std::pair<u32, std::vector<bake::TreeCard>>> trees;  // texture and cards, by name hash
  std::set<u32> rails;                           // tracks baked as Bezier rails (one second a leg)
  std::map<u32, V_t> splineNormals;              // tracks baked as straight-legged splines with this normal
  std::map<u32, bake::CameraDesc> cameras;       // by name hash
  std::map<u32, CamTrack> camTracks;             // by name hash
  std::map<u32, AnimTrackItem> animTracks;       // by name hash
  // Resident in the level data set, by name hash: skinned meshes (mesh,
  // mesh data and skin, and the first texture of the mesh under the same
  // name, which a skinned object takes as its texture 0), skeletons, and
  // skeletal animations in manifest order with their key tracks, which
  // lead the set's track array (an animation names its tracks by index).
  std::map<u32, GltfSkin> skins;
  std::map<u32, bake::Bytes> skinTextures, skeletons;
  std::vector<std::pair<u32, GltfAnimation>> animations;
  std::vector<bake::Bytes> skelTracks;
  std::vector<Placed> placed;
  // Persistence keys of AI-map portals, each with the midpoint of the
  // sector edge its portals lie on ("mapdoor").
  struct MapDoor {
    u32 key;
    f32 x, z;
  };
  std::vector<MapDoor> mapDoors;

  u32 CellId(int c) const { return (u32)(c + 1) << 16; }
  std::vector<int> Around(int c) const {  // the cell first, then its neighbours
    std::vector<int> out{c};
    int x = c % columns, z = c / columns;
    for (int dz = -1; dz <= 1; dz++)
      for (int dx = -1; dx <= 1; dx++) {
        int nx = x + dx, nz = z + dz;
        if ((dx || dz) && nx >= 0 && nx < columns && nz >= 0 && nz < rows) out.push_back(nz * columns + nx);
      }
    return out;
  }
};

bool Number(const std::string& word, f32* out) {
  char* end = nullptr;
  *out = strtof(word.c_str(), &end);
  return !word.empty() && *end == 0 && std::isfinite(*out);
}

// Reads numbers from words[from, from + n); false with a message naming the line.
bool Numbers(const std::string& manifest, const CityItem& item, size_t from, size_t n, f32* out, std::string* err) {
  for (size_t i = 0; i < n; i++) {
    if (!Number(item.words[from + i], &out[i])) {
      *err = Where(manifest, item.line, "'%s' is not a number", item.words[from + i].c_str());
      return false;
    }
  }
  return true;
}

// Six comma-separated numbers, the minimum not above the maximum on any axis.
bool Box(const std::string& value, std::array<f32, 6>* out) {
  std::array<f32, 6> b{};
  size_t at = 0;
  for (int i = 0; i < 6; i++) {
    size_t comma = i < 5 ? value.find(',', at) : value.size();
    if (comma == std::string::npos || !Number(value.substr(at, comma - at), &b[i])) return false;
    at = comma + 1;
  }
  for (int i = 0; i < 3; i++)
    if (b[i] > b[i + 3]) return false;
  *out = b;
  return true;
}

// Options NAME=VALUE after the fixed words of an object or marker.
bool Options(const std::string& manifest, const CityItem& item, size_t from, const City& city, const Aliases& aliases,
             Placed* p, std::string* err) {
  for (size_t i = from; i < item.words.size(); i++) {
    const std::string& w = item.words[i];
    size_t eq = w.find('=');
    std::string key = w.substr(0, eq), value = eq == std::string::npos ? "" : w.substr(eq + 1);
    if (key == "yaw" && Number(value, &p->yaw)) continue;
    if (key == "pitch" && !p->marker && Number(value, &p->pitch)) continue;
    if (key == "mesh" && !p->marker &&
        (city.meshes.count(aliases.Hash(value)) || city.skins.count(aliases.Hash(value)))) {
      p->mesh = aliases.Hash(value);
      continue;
    }
    if (key == "shape" && !p->marker &&
        (city.shapes.count(aliases.Hash(value)) || city.levelShapes.count(aliases.Hash(value)))) {
      p->shape = aliases.Hash(value);
      p->resident = city.levelShapes.count(p->shape) != 0;
      continue;
    }
    if (key == "tree" && !p->marker && city.trees.count(aliases.Hash(value))) {
      p->tree = aliases.Hash(value);
      continue;
    }
    if (key == "track" && !p->marker && city.tracks.count(aliases.Hash(value))) {
      p->track = aliases.Hash(value);
      continue;
    }
    if (key == "camera" && !p->marker && city.cameras.count(aliases.Hash(value))) {
      p->camera = aliases.Hash(value);
      continue;
    }
    if (key == "camtrack" && !p->marker && city.camTracks.count(aliases.Hash(value)) &&
        !city.camTracks.at(aliases.Hash(value)).named) {
      p->cameraTracks.push_back(aliases.Hash(value));
      continue;
    }
    if (key == "anim" && !p->marker && city.animTracks.count(aliases.Hash(value))) {
      const u32 kind = city.animTracks.at(aliases.Hash(value)).kind;
      bool roleTaken = false;
      for (u32 t : p->animTracks) roleTaken = roleTaken || city.animTracks.at(t).kind == kind;
      if (!roleTaken) {
        p->animTracks.push_back(aliases.Hash(value));
        continue;
      }
    }
    if (key == "parent" && !p->marker && !value.empty()) {
      p->parent = aliases.Hash(value);
      continue;
    }
    if (key == "size" && !p->marker && Number(value, &p->sizeValue)) continue;
    if (key == "box" && !p->marker && Box(value, &p->bounds)) continue;
    // Overrides of the archetype's settings: comp=NAME:TYPE opens a
    // component's group, then its fields as word=FIELD:N|NAME,
    // float=FIELD:X or list=FIELD:NAME|NAME...
    size_t colon = value.find(':');
    std::string first = value.substr(0, colon), second = colon == std::string::npos ? "" : value.substr(colon + 1);
    if (!p->marker && colon != std::string::npos && !first.empty() && !second.empty()) {
      f32 number = 0;
      if (key == "comp") {
        p->overrides.Component(aliases.Hash(first), aliases.Hash(second));
        p->overridden = true;
        continue;
      }
      if (p->overridden && key == "word") {
        char* end = nullptr;
        unsigned long n = strtoul(second.c_str(), &end, 0);
        p->overrides.Word(aliases.Hash(first), *end == 0 ? (u32)n : aliases.Hash(second));
        continue;
      }
      if (p->overridden && key == "float" && Number(second, &number)) {
        p->overrides.Float(aliases.Hash(first), number);
        continue;
      }
      if (p->overridden && key == "list") {
        std::vector<u32> items;
        for (size_t at = 0; at <= second.size();) {
          size_t bar = std::min(second.find('|', at), second.size());
          items.push_back(aliases.Hash(second.substr(at, bar - at)));
          at = bar + 1;
        }
        p->overrides.List(aliases.Hash(first), items, (u32)items.size());
        continue;
      }
    }
    *err = Where(manifest, item.line, "'%s' is not yaw=DEGREES%s", w.c_str(),
                 p->marker ? ""
                           : ", pitch=DEGREES, mesh=MESH, shape=SHAPE, track=TRACK or tree=TREE of a mesh, shape, track or tree named "
                             "above, box=MINX,MINY,MINZ,MAXX,MAXY,MAXZ, size=N, camera=CAMERA, "
                             "camtrack=TRACK (eye, rotation or notes), anim=ANIMTRACK (one of each role) or "
                             "parent=OBJECT, comp=NAME:TYPE, or after "
                             "it word=FIELD:VALUE, float=FIELD:NUMBER or list=FIELD:NAME|NAME...");
    return false;
  }
  return true;
}

bool ReadCamera(const std::string& manifest, const CityItem& item, const City& known, const Aliases& aliases,
                City* city, std::string* err) {
  const std::vector<std::string>& w = item.words;
  f32 v[7];
  if (!Numbers(manifest, item, 2, 7, v, err)) return false;
  bake::CameraDesc d;
  d.eye = {v[0], v[1], v[2]};
  d.lookAt = {v[3], v[4], v[5]};
  d.fov = v[6] * kPi / 180.0f;
  for (size_t i = 9; i < w.size(); i++) {
    size_t eq = w[i].find('=');
    std::string key = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
    auto t = known.camTracks.find(aliases.Hash(value));
    if (t == known.camTracks.end() || !t->second.named || (key != "fov" && key != "visibility")) {
      *err = Where(manifest, item.line, "'%s' is not fov=TRACK or visibility=TRACK of a float camtrack above",
                   w[i].c_str());
      return false;
    }
    d.tracks[key == "fov" ? 5 : 6] = aliases.Hash(value);
  }
  if (!city->cameras.emplace(aliases.Hash(w[1]), d).second) {
    *err = Where(manifest, item.line, "two cameras named '%s'", w[1].c_str());
    return false;
  }
  return true;
}

// The keys of a track item from its fourth word on, each `width` words: a
// time in seconds, then the values (vectors of 3, quaternions of 4, one
// float, or a message name for notes), baked as a track of the given key
// type and stride.
bool TrackKeys(const std::string& manifest, const CityItem& item, const Aliases& aliases, size_t width, u8 type,
               u8 stride, bake::Bytes* out, std::string* err) {
  const std::vector<std::string>& w = item.words;
  std::vector<AnimWriter::Key> keys;
  for (size_t at = 3; at < w.size(); at += width) {
    f32 v[5] = {0, 0, 0, 0, 0};
    if (!Numbers(manifest, item, at, type == ANIMKEY_NOTE ? 1 : width, v, err)) return false;
    const f32 t = v[0] * ANIM_TICKS_PER_SECOND;
    if (type == ANIMKEY_LINV || type == ANIMKEY_LINV_SCALE) keys.push_back(AnimWriter::LinV(t, V_t{v[1], v[2], v[3]}));
    if (type == ANIMKEY_LINQ) keys.push_back(AnimWriter::LinQ(t, Q_t{v[1], v[2], v[3], v[4]}));
    if (type == ANIMKEY_LINF) keys.push_back(AnimWriter::LinF(t, v[1]));
    if (type == ANIMKEY_NOTE) keys.push_back(AnimWriter::Note(t, 0, 0, aliases.Hash(w[at + 1])));
  }
  *out = AnimWriter::Track(type, stride, 0, keys);
  return true;
}

// The rules of a glTF animation's keys, for a city's animation and camera
// tracks (what names the kind in messages): times from 0, increasing by at
// least one of the disc's ticks (times a float apart fall on one tick) and
// within the ticks a float holds; rotation keys unit quaternions; as many
// keys as a track's count holds.
bool CheckTrackKeys(const std::string& manifest, const CityItem& item, const char* what, size_t width, u8 type,
                    std::string* err) {
  const std::vector<std::string>& w = item.words;
  const size_t keys = (w.size() - 3) / width;
  const char* name = w[1].c_str();
  if (keys > 0xFFFF) {
    *err = Where(manifest, item.line, "%s '%s': %zu keys; a track holds at most 65,535", what, name, keys);
    return false;
  }
  const double kMostSeconds = FLT_MAX / ANIM_TICKS_PER_SECOND / 2;
  f32 before = 0;
  for (size_t k = 0; k < keys; k++) {
    f32 v[5] = {};
    if (!Numbers(manifest, item, 3 + k * width, type == ANIMKEY_NOTE ? 1 : width, v, err)) return false;
    const char* fault = v[0] < 0                  ? "is below 0"
                        : v[0] > kMostSeconds     ? "is past the most the disc's ticks hold"
                        : k > 0 && v[0] <= before ? "is not above the key before it (key times increase)"
                                                  : nullptr;
    if (fault) {
      *err = Where(manifest, item.line, "%s '%s': key %zu's time %g s %s", what, name, k, (double)v[0], fault);
      return false;
    }
    const f32 tick = v[0] * ANIM_TICKS_PER_SECOND, tickBefore = before * ANIM_TICKS_PER_SECOND;
    if (k > 0 && tick <= tickBefore) {
      *err = Where(manifest, item.line,
                   "%s '%s': key %zu's time %.9g s falls on the tick of the key before it (%.9g s); key "
                   "times are stored in ticks of 1/4800 s",
                   what, name, k, (double)v[0], (double)before);
      return false;
    }
    before = v[0];
    const double length =
        std::sqrt((double)v[1] * v[1] + (double)v[2] * v[2] + (double)v[3] * v[3] + (double)v[4] * v[4]);
    if (type == ANIMKEY_LINQ && std::fabs(length - 1) > 0.01) {
      *err = Where(manifest, item.line,
                   "%s '%s': rotation key %zu (%g, %g, %g, %g) has length %g; rotations "
                   "are unit quaternions",
                   what, name, k, (double)v[1], (double)v[2], (double)v[3], (double)v[4], length);
      return false;
    }
  }
  return true;
}

bool ReadCamTrack(const std::string& manifest, const CityItem& item, const Aliases& aliases, City* city,
                  std::string* err) {
  const std::vector<std::string>& w = item.words;
  const std::string& kind = w[2];
  const size_t width = kind == "eye" ? 4 : kind == "rotation" ? 5 : kind == "float" || kind == "notes" ? 2 : 0;
  const size_t n = w.size() - 3;
  if (!width || n % width) {
    *err = Where(manifest, item.line,
                 "camtrack '%s': eye (T X Y Z), rotation (T X Y Z W), float (T V) or notes "
                 "(T MESSAGE) keys",
                 w[1].c_str());
    return false;
  }
  const u8 type = kind == "eye"        ? ANIMKEY_LINV
                  : kind == "rotation" ? ANIMKEY_LINQ
                  : kind == "float"    ? ANIMKEY_LINF
                                       : ANIMKEY_NOTE;
  if (!CheckTrackKeys(manifest, item, "camtrack", width, type, err)) return false;
  CamTrack track;
  track.named = kind == "float";
  bool read = kind == "eye"        ? TrackKeys(manifest, item, aliases, 4, ANIMKEY_LINV, 4, &track.bytes, err)
              : kind == "rotation" ? TrackKeys(manifest, item, aliases, 5, ANIMKEY_LINQ, 5, &track.bytes, err)
              : kind == "float"    ? TrackKeys(manifest, item, aliases, 2, ANIMKEY_LINF, 2, &track.bytes, err)
                                   : TrackKeys(manifest, item, aliases, 2, ANIMKEY_NOTE, 9, &track.bytes, err);
  if (!read) return false;
  track.bytes[3] = kind == "eye" ? 1 : kind == "rotation" ? 2 : 0;  // the channel
  if (!city->camTracks.emplace(aliases.Hash(w[1]), std::move(track)).second) {
    *err = Where(manifest, item.line, "two camtracks named '%s'", w[1].c_str());
    return false;
  }
  return true;
}

bool ReadAnimTrack(const std::string& manifest, const CityItem& item, const Aliases& aliases, City* city,
                   std::string* err) {
  const std::vector<std::string>& w = item.words;
  const std::string& role = w[2];
  struct Role {
    const char* name;
    u32 kind;
    size_t width;
    u8 type, stride;
  };
  static const Role kRoles[] = {{"position", 21, 4, ANIMKEY_LINV, 4},
                                {"rotation", 22, 5, ANIMKEY_LINQ, 5},
                                {"scale", 23, 4, ANIMKEY_LINV_SCALE, 4},
                                {"notes", 25, 2, ANIMKEY_NOTE, 9}};
  const Role* r = nullptr;
  for (const Role& k : kRoles)
    if (role == k.name) r = &k;
  if (!r || (w.size() - 3) % r->width) {
    *err = Where(manifest, item.line,
                 "animtrack '%s': position (T X Y Z), rotation (T X Y Z W), scale (T X Y Z) or notes "
                 "(T MESSAGE) keys",
                 w[1].c_str());
    return false;
  }
  if (!CheckTrackKeys(manifest, item, "animtrack", r->width, r->type, err)) return false;
  AnimTrackItem track;
  track.kind = r->kind;
  if (!TrackKeys(manifest, item, aliases, r->width, r->type, r->stride, &track.bytes, err)) return false;
  if (!city->animTracks.emplace(aliases.Hash(w[1]), std::move(track)).second) {
    *err = Where(manifest, item.line, "two animtracks named '%s'", w[1].c_str());
    return false;
  }
  return true;
}

bool ReadCity(const std::string& dir, const std::string& manifest, const std::vector<CityItem>& items,
              const Aliases& aliases, City* city, int* itemLine, std::string* err) {
  std::set<u32> names;
  std::map<u32, int> textureLines;  // the item that baked each texture
  GltfAnimationFiles animFiles;
  // Meshes and skinned meshes share one name space.
  auto NewMeshName = [&](const CityItem& item, u32 key) {
    if (!city->meshes.count(key) && !city->skins.count(key)) return true;
    *err = Where(manifest, item.line, "two meshes named '%s'", item.words[1].c_str());
    return false;
  };
  for (const CityItem& item : items) {
    const std::vector<std::string>& w = item.words;
    const std::string& kind = w[0];
    *itemLine = item.line;
    if (kind == "grid" && w.size() == 4) {
      f32 v[3];
      if (!Numbers(manifest, item, 1, 3, v, err)) return false;
      if (city->columns || v[0] < 1 || v[0] > 64 || v[1] < 1 || v[1] > 64 || v[0] != std::floor(v[0]) ||
          v[1] != std::floor(v[1]) || !(v[2] > 0)) {
        *err = Where(manifest, item.line, "one grid of 1 to 64 cells each way and a side above 0");
        return false;
      }
      city->columns = (int)v[0], city->rows = (int)v[1], city->side = v[2];
    } else if (kind == "mesh" && w.size() == 3) {
      GltfMesh mesh;
      u32 key = aliases.Hash(w[1]);
      if (!NewMeshName(item, key)) return false;
      if (!LoadGltfMesh(dir + "/" + w[2], aliases, key, &mesh, err)) return false;
      for (const GltfTexture& t : mesh.textures) {
        u32 tex = aliases.Hash(t.name);
        city->meshTextures[key].push_back(tex);
        if (city->textures.count(tex)) {
          if (!SameWrap(dir + "/" + w[2], city->textures[tex], t, manifest + ":" + std::to_string(textureLines[tex]), err))
            return false;
          continue;
        }
        textureLines[tex] = item.line;
        Image image;
        if (!LoadPNG(t.png, &image, err) || !TextureRecord(t.png, image, "", &city->textures[tex], err, t.wrap))
          return false;
      }
      city->meshes[key] = std::move(mesh);
    } else if ((kind == "shape" || kind == "levelshape") && (w.size() == 5 || w.size() == 8)) {
      // A box hull set: streamed with the cells that use it, or (levelshape)
      // resident in the level's data set for the whole level's collision.
      std::map<u32, bake::Bytes>& into = kind == "shape" ? city->shapes : city->levelShapes;
      f32 v[6] = {0, 0, 0, 0, 0, 0};
      if (!Numbers(manifest, item, 2, w.size() - 2, v, err)) return false;
      u32 key = aliases.Hash(w[1]);
      if (!(v[0] > 0 && v[1] > 0 && v[2] > 0) || city->shapes.count(key) || city->levelShapes.count(key)) {
        *err = Where(manifest, item.line, "shape '%s': half extents above 0 and a name of its own", w[1].c_str());
        return false;
      }
      bakelib::HullBlobWriter hull;
      hull.Box(v[0], v[1], v[2], v[3], v[4], v[5]);
      hull.CentreOfMass(v[3], v[4], v[5]);
      hull.InertiaDiagonal((v[1] * v[1] + v[2] * v[2]) / 3, (v[0] * v[0] + v[2] * v[2]) / 3,
                           (v[0] * v[0] + v[1] * v[1]) / 3);
      into[key] = hull.Finish();
    } else if ((kind == "track" || kind == "rail" || kind == "spline") && w.size() >= (kind == "spline" ? 11u : 8u) &&
               (w.size() - 2) % 3 == 0) {
      std::vector<f32> v(w.size() - 2);
      if (!Numbers(manifest, item, 2, v.size(), v.data(), err)) return false;
      if (city->tracks.count(aliases.Hash(w[1]))) {
        *err = Where(manifest, item.line, "two tracks named '%s'", w[1].c_str());
        return false;
      }
      // A spline (a ledge's or ladder's) gives its normal before its points.
      const size_t first = kind == "spline" ? 3 : 0;
      std::vector<V_t>& points = city->tracks[aliases.Hash(w[1])];
      for (size_t i = first; i < v.size(); i += 3) points.push_back(V_t{v[i], v[i + 1], v[i + 2]});
      if (kind == "rail") city->rails.insert(aliases.Hash(w[1]));
      if (kind == "spline") city->splineNormals[aliases.Hash(w[1])] = V_t{v[0], v[1], v[2]};
    } else if (kind == "tree" && w.size() >= 11 && (w.size() - 3) % 8 == 0) {
      // tree NAME TEXTURE, then X Y Z HALFWIDTH HALFHEIGHT R G B a card.
      std::vector<f32> v(w.size() - 3);
      if (!Numbers(manifest, item, 3, v.size(), v.data(), err)) return false;
      auto& tree = city->trees[aliases.Hash(w[1])];
      if (!tree.second.empty()) {
        *err = Where(manifest, item.line, "two trees named '%s'", w[1].c_str());
        return false;
      }
      tree.first = aliases.Hash(w[2]);
      for (size_t i = 0; i < v.size(); i += 8)
        tree.second.push_back({v[i], v[i + 1], v[i + 2], v[i + 3], v[i + 4], v[i + 5], v[i + 6], v[i + 7]});
    } else if (kind == "skin" && w.size() == 3) {
      GltfSkin skin;
      u32 key = aliases.Hash(w[1]);
      if (!NewMeshName(item, key)) return false;
      if (!LoadGltfSkin(dir + "/" + w[2], aliases, key, &skin, err)) return false;
      if (skin.mesh.textures.empty()) {
        *err = Where(manifest, item.line, "skin '%s': its mesh names no texture", w[1].c_str());
        return false;
      }
      const GltfTexture& t = skin.mesh.textures[0];
      Image image;
      if (!LoadPNG(t.png, &image, err) || !TextureRecord(t.png, image, "", &city->skinTextures[key], err, t.wrap))
        return false;
      city->skins[key] = std::move(skin);
    } else if (kind == "skeleton" && w.size() == 3) {
      u32 key = aliases.Hash(w[1]);
      if (city->skeletons.count(key)) {
        *err = Where(manifest, item.line, "two skeletons named '%s'", w[1].c_str());
        return false;
      }
      if (!LoadGltfSkeleton(dir + "/" + w[2], &city->skeletons[key], err)) return false;
    } else if (kind == "animation" && w.size() == 4) {
      for (const auto& [key, known] : city->animations) {
        if (key != aliases.Hash(w[1])) continue;
        *err = Where(manifest, item.line, "two animations named '%s'", w[1].c_str());
        return false;
      }
      GltfAnimation anim;
      if (!LoadGltfAnimation(dir + "/" + w[2], w[3], (u32)city->skelTracks.size(), &anim, err, {}, &animFiles))
        return false;
      city->skelTracks.insert(city->skelTracks.end(), anim.tracks.begin(), anim.tracks.end());
      city->animations.push_back({aliases.Hash(w[1]), std::move(anim)});
    } else if (kind == "mapdoor" && w.size() == 4) {
      f32 v[2];
      if (!Numbers(manifest, item, 2, 2, v, err)) return false;
      city->mapDoors.push_back({aliases.Hash(w[1]), v[0], v[1]});
    } else if (kind == "camera" && w.size() >= 9) {
      if (!ReadCamera(manifest, item, *city, aliases, city, err)) return false;
    } else if (kind == "camtrack" && w.size() >= 4) {
      if (!ReadCamTrack(manifest, item, aliases, city, err)) return false;
    } else if (kind == "animtrack" && w.size() >= 5) {
      if (!ReadAnimTrack(manifest, item, aliases, city, err)) return false;
    } else if ((kind == "object" && w.size() >= 6) || (kind == "marker" && w.size() >= 5) ||
               (kind == "light" && w.size() == 11)) {
      Placed p;
      p.line = item.line;
      p.name = w[1];
      p.id = aliases.Hash(w[1]);
      p.marker = kind == "marker";
      p.light = kind == "light";
      size_t at = p.marker ? 2 : 3;
      if (!p.marker) p.archetype = aliases.Hash(w[2]);
      if (!Numbers(manifest, item, at, 3, p.position.data(), err)) return false;
      if (p.light) {
        f32 v[5];
        if (!Numbers(manifest, item, 6, 5, v, err)) return false;
        p.lightDesc.position = p.position;
        p.lightDesc.colour = {v[0], v[1], v[2], 0};
        p.lightDesc.innerRadius = v[3];
        p.lightDesc.outerRadius = v[4];
        p.lightDesc.target = p.position;
      } else if (!Options(manifest, item, at + 3, *city, aliases, &p, err)) {
        return false;
      }
      if (!names.insert(p.id).second) {
        *err = Where(manifest, item.line, "two placed instances named '%s'", w[1].c_str());
        return false;
      }
      city->placed.push_back(p);
    } else {
      *err = Where(manifest, item.line,
                   "expected 'grid COLUMNS ROWS SIDE', 'mesh NAME GLTF', 'shape NAME HX HY HZ [CX CY CZ]', "
                   "'levelshape NAME HX HY HZ [CX CY CZ]', "
                   "'track NAME X Y Z X Y Z ...', 'rail NAME X Y Z X Y Z ...', 'spline NAME NX NY NZ X Y Z X Y Z ...', "
                   "'skin NAME GLTF', 'skeleton NAME GLTF', 'animation NAME GLTF ANIMATION', "
                   "'track NAME X Y Z X Y Z ...', 'rail NAME X Y Z X Y Z ...', "
                   "'camera NAME EX EY EZ LX LY LZ FOV_DEGREES [fov=TRACK] [visibility=TRACK]', "
                   "'camtrack NAME eye|rotation|float|notes T VALUES...', "
                   "'animtrack NAME position|rotation|scale|notes T VALUES...', "
                   "'object NAME ARCHETYPE X Y Z [yaw=D] [pitch=D] [mesh=M] [shape=S] [track=T] [anim=A] [comp=NAME:TYPE FIELD "
                   "OVERRIDES...]', "
                   "'marker NAME X Y Z [yaw=D]', 'mapdoor KEY X Z' or "
                   "'light NAME ARCHETYPE X Y Z R G B INNER OUTER'");
      return false;
    }
  }
  *itemLine = 0;
  if (!city->columns) {
    *err = Where(manifest, 0, "city without a 'grid' line");
    return false;
  }
  if (city->placed.size() > 0xFFFF) {  // cells name objects by 16-bit slot
    *err = Where(manifest, 0, "more than 65,535 placed instances");
    return false;
  }
  // A child stands where its parent's container puts it: its position is
  // local and it streams with its root's cell. A child may have children of
  // its own (a chain of links), but parents never go round.
  std::map<u32, const Placed*> byId;
  for (const Placed& p : city->placed) byId[p.id] = &p;
  for (Placed& p : city->placed) {
    if (!p.parent) continue;
    const Placed* up = byId.count(p.parent) ? byId[p.parent] : nullptr;
    for (size_t steps = 0; up && !up->marker && up != &p && up->parent && steps < city->placed.size(); steps++)
      up = byId.count(up->parent) ? byId[up->parent] : nullptr;
    if (!up || up->marker || up == &p || up->parent) {
      *err = Where(manifest, p.line, "'%s': parent= names no placed object, or its parents go round", p.name.c_str());
      return false;
    }
    up = byId[p.parent];
    if (p.resident || up->resident) {
      *err = Where(manifest, p.line, "'%s': an object on a levelshape has no parent and no children", p.name.c_str());
      return false;
    }
  }
  // A resident object's units must be resident too: the city streams meshes.
  for (const Placed& p : city->placed) {
    if (p.resident && p.mesh) {
      *err = Where(manifest, p.line, "'%s': an object on a levelshape has no mesh=", p.name.c_str());
      return false;
    }
  }
  for (Placed& p : city->placed) {
    if (p.parent) continue;
    // Compared as floats: a position far outside (or NaN) has no int cell.
    const double fx = std::floor((double)p.position[0] / city->side);
    const double fz = std::floor((double)p.position[2] / city->side);
    if (!(fx >= 0 && fx < city->columns && fz >= 0 && fz < city->rows)) {
      *err = Where(manifest, p.line, "'%s' stands outside the grid", p.name.c_str());
      return false;
    }
    p.cell = (int)fz * city->columns + (int)fx;
  }
  for (Placed& p : city->placed) {
    const Placed* root = &p;
    while (root->parent) root = byId[root->parent];
    p.cell = root->cell;
  }
  return true;
}

bake::Bytes Instance(const City& city, const Placed& p) {
  bake::RomInstanceDesc d;
  d.id = p.id;
  d.archetype = p.archetype;
  d.position = p.position;
  d.sizeValue = p.sizeValue;
  d.bounds = p.bounds;
  // The yaw after the pitch: q = yaw x pitch.
  const f32 y = p.yaw * kPi / 360.0f, x = p.pitch * kPi / 360.0f;
  const f32 sy = std::sin(y), cy = std::cos(y), sx = std::sin(x), cx = std::cos(x);
  d.rotation = {cy * sx, sy * cx, -sy * sx, cy * cx};
  if (p.mesh) d.entries.push_back(bake::RomMeshEntry(p.mesh));
  if (p.shape) d.entries.push_back(bake::RomShapeEntry(p.shape));
  if (p.light) d.entries.push_back(bake::RomLightEntry(p.lightDesc));
  if (p.tree) d.entries.push_back(bake::RomTreeEntry(city.trees.at(p.tree).first, city.trees.at(p.tree).second));
  if (p.track) {
    // A track: linear keys one time unit apart; a rail: straight-sided
    // Bezier legs of one second each (tangents along the chords, per tick),
    // which closest-point queries need. Local to the instance.
    std::vector<AnimWriter::Key> keys;
    const std::vector<V_t>& points = city.tracks.at(p.track);
    if (city.rails.count(p.track)) {
      auto chord = [&](size_t i) {  // leg i's velocity per tick
        const V_t& a = points[i];
        const V_t& b = points[i + 1];
        const f32 s = 1.0f / ANIM_TICKS_PER_SECOND;
        return V_t{(b.x - a.x) * s, (b.y - a.y) * s, (b.z - a.z) * s};
      };
      for (size_t i = 0; i < points.size(); i++) {
        V_t in{0, 0, 0}, out{0, 0, 0};
        if (i > 0) {
          const V_t c = chord(i - 1);
          in = V_t{-c.x, -c.y, -c.z};
        }
        if (i + 1 < points.size()) out = chord(i);
        keys.push_back(AnimWriter::BezV((f32)i * ANIM_TICKS_PER_SECOND, in, out, points[i]));
      }
      d.entries.push_back(bake::RomTrackEntry(AnimWriter::Track(ANIMKEY_BEZV, 10, 0, keys)));
    } else if (auto n = city.splineNormals.find(p.track); n != city.splineNormals.end()) {
      // Straight legs one time unit each, their control points at the thirds.
      auto third = [&](size_t from, size_t to) {
        const V_t& a = points[from];
        const V_t& b = points[to];
        return V_t{a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3, a.z + (b.z - a.z) / 3};
      };
      for (size_t i = 0; i < points.size(); i++) {
        const V_t in = i > 0 ? third(i, i - 1) : points[i];
        const V_t out = i + 1 < points.size() ? third(i, i + 1) : points[i];
        keys.push_back(AnimWriter::SplVN((f32)i, points[i], in, out, n->second));
      }
      d.entries.push_back(bake::RomTrackEntry(AnimWriter::Track(ANIMKEY_SPLV, 13, 0, keys)));
    } else {
      for (size_t i = 0; i < points.size(); i++) keys.push_back(AnimWriter::LinV((f32)i, points[i]));
      d.entries.push_back(bake::RomTrackEntry(AnimWriter::Track(ANIMKEY_LINV, 4, 0, keys)));
    }
  }
  for (u32 t : p.animTracks) {
    const AnimTrackItem& a = city.animTracks.at(t);
    d.entries.push_back(bake::RomAnimTrackEntry(a.kind, a.bytes));
  }
  if (p.camera) d.entries.push_back(bake::RomCameraEntry(city.cameras.at(p.camera)));
  std::vector<u32> children;
  for (const Placed& c : city.placed)
    if (c.parent == p.id) children.push_back(c.id);
  if (!children.empty()) d.entries.push_back(bake::RomChildrenEntry(children));
  d.entries.push_back(bake::RomCellInfoEntry(city.CellId(p.cell), city.CellId(p.cell)));
  if (p.overridden) d.entries.push_back(bake::RomComponentsEntry(Placed(p).overrides.Finish()));
  return bake::RomInstanceRecord(d);
}

// The units of the list that the given cells and what stands in them use,
// in a fixed order.
std::vector<u32> UnitsOf(City& city, const std::vector<int>& cells, int list) {
  std::vector<u32> ids;
  auto add = [&](u32 id) {
    if (id && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (int n : cells) {
    if (list == kCells) add(city.CellId(n));
    for (const Placed& p : city.placed) {
      if (p.marker || p.resident || p.cell != n) continue;
      if (list == kInstances) add(p.id);
      if (list == kShapes) add(p.shape);
      if (city.skins.count(p.mesh)) continue;  // resident
      if (list == kMeshes || list == kMeshData) add(p.mesh);
      if (list == kTextures && p.mesh)
        for (u32 t : city.meshTextures[p.mesh]) add(t);
    }
  }
  return ids;
}

// What a player in cell c needs: the cell, its neighbours and their units.
std::vector<u32> Needs(City& city, int c, int list) { return UnitsOf(city, city.Around(c), list); }

// Every unit of the city per list (what some cell frees when it needs it not).
std::vector<u32> All(City& city, int list) {
  std::vector<u32> ids;
  for (int c = 0; c < city.columns * city.rows; c++)
    for (u32 id : Needs(city, c, list))
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  return ids;
}

// The grid's instance slots: every object and light, in manifest order.
std::vector<u32> Slots(const City& city) {
  std::vector<u32> ids;
  for (const Placed& p : city.placed)
    if (!p.marker && !p.parent) ids.push_back(p.id);
  return ids;
}

bake::Bytes Cell(City& city, int c) {
  bake::CellDesc d;
  int x = c % city.columns, z = c / city.columns;
  f32 x0 = city.side * (f32)x, z0 = city.side * (f32)z;
  d.planes = {{-1, 0, 0, -x0}, {1, 0, 0, x0 + city.side}, {0, 0, -1, -z0}, {0, 0, 1, z0 + city.side}};
  std::vector<int> around = city.Around(c);
  for (size_t i = 1; i < around.size(); i++) d.neighbours.push_back(city.CellId(around[i]));
  d.numPhysNeighbours = (u8)d.neighbours.size();
  // Entering the cell requests all it needs (what is held already stays
  // as it is); a start requests each active cell's own units.
  for (int list = 0; list < kNumLists; list++) {
    d.loadDiff[list] = Needs(city, c, list);
    d.loadFull[list] = UnitsOf(city, {c}, list);
    for (u32 id : All(city, list))
      if (std::find(d.loadDiff[list].begin(), d.loadDiff[list].end(), id) == d.loadDiff[list].end())
        d.freeList[list].push_back(id);
  }
  // Each object seen from the cell in one of four views, by the quarter
  // it lies in from the cell's centre.
  d.views.resize(4);
  std::vector<u32> slots = Slots(city);
  for (const Placed& p : city.placed) {
    if (p.marker || p.parent || p.resident || std::find(around.begin(), around.end(), p.cell) == around.end()) continue;
    f32 dx = p.position[0] - (x0 + city.side / 2), dz = p.position[2] - (z0 + city.side / 2);
    int view = std::fabs(dx) >= std::fabs(dz) ? (dx >= 0 ? 0 : 2) : (dz >= 0 ? 1 : 3);
    d.views[view].push_back((u16)(std::find(slots.begin(), slots.end(), p.id) - slots.begin()));
  }
  d.flags = 0x08;  // outdoor
  return bake::CellRecord(d);
}

// The AI map cell of c: sectors 2z + x over its quarters, each joined to
// the sectors beside it (in this cell or the next) through a portal on the
// shared edge.
bake::Bytes MapCell(const City& city, int c) {
  int x = c % city.columns, z = c / city.columns;
  f32 half = city.side / 2;
  bake::AiMapCell m;
  m.id = city.CellId(c);
  m.boxMin = V_t{city.side * (f32)x, -kMapHeight, city.side * (f32)z};
  m.boxMax = V_t{city.side * (f32)(x + 1), kMapHeight, city.side * (f32)(z + 1)};
  std::vector<int> around = city.Around(c);
  for (size_t i = 1; i < around.size(); i++) m.neighbours.push_back(city.CellId(around[i]));
  for (int s = 0; s < 4; s++) {
    int gx = 2 * x + (s & 1), gz = 2 * z + (s >> 1);
    f32 sx0 = half * (f32)gx, sz0 = half * (f32)gz;
    bake::AiMapSector sector = bake::AiMap_BoxSector(sx0, sz0, sx0 + half, sz0 + half);
    const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& st : steps) {
      int nx = gx + st[0], nz = gz + st[1];
      if (nx < 0 || nz < 0 || nx >= 2 * city.columns || nz >= 2 * city.rows) continue;
      u32 other = city.CellId((nz / 2) * city.columns + nx / 2) | (u32)((nz & 1) * 2 + (nx & 1));
      // The shared edge: on x = const for a step in x, else on z = const.
      f32 ex = st[0] > 0 ? sx0 + half : sx0, ez = st[1] > 0 ? sz0 + half : sz0;
      bake::AiMapPortal portal = st[0] ? bake::AiMapPortal{V_t{ex, 0, sz0}, V_t{ex, 0, sz0 + half}, 0}
                                       : bake::AiMapPortal{V_t{sx0, 0, ez}, V_t{sx0 + half, 0, ez}, 0};
      for (const City::MapDoor& door : city.mapDoors) {
        bool onEdge = std::fabs((portal.end0.x + portal.end1.x) / 2 - door.x) < 0.01f &&
                      std::fabs((portal.end0.z + portal.end1.z) / 2 - door.z) < 0.01f;
        if (onEdge) m.portalKeys.push_back({door.key, (u32)m.portals.size()});
      }
      sector.neighbours.push_back({other, (u16)m.portals.size()});
      m.portals.push_back(portal);
    }
    m.sectors.push_back(sector);
  }
  return bake::AiMap_CellBlob(m);
}

}  // namespace

std::vector<std::string> CityOutputs(const std::string& name) {
  std::vector<std::string> outs{name + ".wii"};
  for (const char* s : {"_r", "_m", "_d", "_t", "_c", "_a", "_i", "_s"}) outs.push_back(name + s + ".wii");
  return outs;
}

bool BakeCity(const std::string& dir, const std::string& manifest, const std::string& name,
              const std::vector<CityItem>& items, const Aliases& aliases, std::vector<bake::Bytes>* out,
              std::string* err, int* itemLine) {
  City city;
  int line = 0;
  if (!ReadCity(dir, manifest, items, aliases, &city, itemLine ? itemLine : &line, err)) return false;
  int numCells = city.columns * city.rows;
  // The stream files, by list; a unit's bytes by list and id (the
  // duplicated-data blocks copy them).
  std::map<u32, bake::Bytes> units[kNumLists];
  for (int c = 0; c < numCells; c++) units[kCells][city.CellId(c)] = Cell(city, c);
  std::vector<bake::Item> residentInstances;
  for (const Placed& p : city.placed) {
    if (p.resident) {
      residentInstances.push_back({p.id, Instance(city, p)});
    } else {
      units[kInstances][p.id] = Instance(city, p);
    }
  }
  units[kShapes] = city.shapes;
  for (const auto& [id, mesh] : city.meshes) {
    units[kMeshes][id] = mesh.mesh;
    units[kMeshData][id] = mesh.data;
  }
  units[kTextures] = city.textures;
  auto file = [](const std::map<u32, bake::Bytes>& m) {
    std::vector<bake::Item> items;
    for (const auto& [id, bytes] : m) items.push_back({id, bytes});
    return bake::StreamFile(items);
  };
  std::vector<bake::Item> map;
  for (int c = 0; c < numCells; c++) map.push_back({city.CellId(c), MapCell(city, c)});
  // City memory: one page for each unit a cell may hold, by size class.
  std::map<u32, u32> classes;
  for (int list = 0; list < kNumLists; list++)
    for (const auto& [id, bytes] : units[list]) classes[((u32)bytes.size() + 127) / 128 * 128]++;
  bake::GridDesc grid;
  grid.instances = Slots(city);
  for (const auto& [size, count] : classes) grid.bins.push_back({size, (u16)count});
  // Duplicated data: entering a cell from a neighbour (or from none) brings
  // the units it needs that the other did not.
  const int kDuplOrder[kNumLists] = {kCells, kInstances, kShapes, kTextures, kMeshData, kMeshes};
  std::vector<bake::DuplBlock> blocks;
  for (int c = 0; c < numCells; c++) {
    std::vector<int> from = city.Around(c);
    from[0] = -1;
    for (int prev : from) {
      bake::DuplBlock b{city.CellId(c), prev < 0 ? 0u : city.CellId(prev), {}};
      bool any = false;
      for (int k = 0; k < kNumLists; k++) {
        int list = kDuplOrder[k];
        std::vector<u32> had = prev < 0 ? std::vector<u32>() : Needs(city, prev, list);
        for (u32 id : Needs(city, c, list)) {
          if (std::find(had.begin(), had.end(), id) != had.end()) continue;
          b.kinds[k].push_back({id, units[list][id]});
          any = true;
        }
      }
      if (any) blocks.push_back(std::move(b));
    }
  }
  out->clear();
  // The level data set: the grid, the resident hull sets and the objects
  // on them, and the camera tracks (stored under the objects that name
  // them, or by their own name).
  std::vector<bake::DatasetArray> level = {{DATASET_SLOT_CITYGRID, {{aliases.Hash(name), bake::GridRecord(grid)}}}};
  if (!city.levelShapes.empty()) {
    bake::DatasetArray hulls{DATASET_SLOT_ICS, {}};
    for (const auto& [key, bytes] : city.levelShapes) hulls.items.push_back({key, bytes});
    level.push_back(std::move(hulls));
  }
  if (!residentInstances.empty()) level.push_back({DATASET_SLOT_INSTANCE, residentInstances});
  std::vector<bake::Item> tracks;
  for (const auto& [id, t] : city.camTracks)
    if (t.named) tracks.push_back({id, t.bytes});
  for (const Placed& p : city.placed)
    for (u32 t : p.cameraTracks) tracks.push_back({p.id, city.camTracks.at(t).bytes});
  // The skeletal tracks go first, all in bucket 0 of the track index (a
  // bucket per element: keys that are multiples of the element count), so
  // that they keep the element indices their animations name; the camera
  // tracks are still found by their keys.
  const u32 numTracks = (u32)(tracks.size() + city.skelTracks.size());
  for (size_t i = 0; i < city.skelTracks.size(); i++) {
    u32 key = numTracks * (u32)(i + 1);
    for (const bake::Item& t : tracks) {
      if (t.key == key) {
        *err = Where(manifest, 0, "a camera track's key %08x is a skeletal track's", t.key);
        return false;
      }
    }
    tracks.insert(tracks.begin() + (std::ptrdiff_t)i, bake::Item{key, city.skelTracks[i]});
  }
  if (!tracks.empty()) level.push_back({DATASET_SLOT_ANIMTRACK, tracks});
  auto resident = [&level](u32 slot, const std::map<u32, bake::Bytes>& m) {
    if (m.empty()) return;
    bake::DatasetArray a{slot, {}};
    for (const auto& [key, bytes] : m) a.items.push_back({key, bytes});
    level.push_back(std::move(a));
  };
  resident(DATASET_SLOT_TEXTURES, city.skinTextures);
  std::map<u32, bake::Bytes> skinMeshes, skinData, skins, anims;
  for (const auto& [key, skin] : city.skins) {
    skinMeshes[key] = skin.mesh.mesh;
    skinData[key] = skin.mesh.data;
    skins[key] = skin.skin;
  }
  for (const auto& [key, anim] : city.animations) anims[key] = anim.anim;
  resident(DATASET_SLOT_MESH3D, skinMeshes);
  resident(DATASET_SLOT_MESH3DDATA, skinData);
  resident(DATASET_SLOT_SKIN4ROM, skins);
  resident(DATASET_SLOT_BONES, city.skeletons);
  resident(DATASET_SLOT_SKELANIM, anims);
  out->push_back(bake::DatasetImage(level));
  out->push_back(file(units[kInstances]));
  out->push_back(file(units[kMeshes]));
  out->push_back(file(units[kMeshData]));
  out->push_back(file(units[kTextures]));
  out->push_back(file(units[kCells]));
  out->push_back(bake::StreamFile(map));
  out->push_back(file(units[kShapes]));
  out->push_back(bake::DuplDataFile(blocks));
  return true;
}

}  // namespace disc
