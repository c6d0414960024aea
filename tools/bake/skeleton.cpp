// glTF 2.0 skeletons and animations (read with Assimp) into bone arrays,
// skeletal animations and their key tracks, and the limbs hung on the
// skeleton. The joints of the scene's skins become bones in node-tree order
// (a parent before its children); a joint named by the bone-name table
// ("root", "l hand") takes that bone type, any other joint i the type i + 1.
// The bone-types hash is the CRC of the joint names, so a skeleton and the
// animations made for it from the same joints match: an animation has the
// tracks of every joint in the skeleton's order, so equal hashes mean equal
// track layouts (the engine shares translation tables by that hash). A node
// under a joint named "marker N" is the joint's marker of id N; one named
// "limb MESH" hangs the mesh MESH on the joint.

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

#include "core/crc32.h"
#include "gfx/animkeys.h"
#include "gfx/cs_skelanim.h"
#include "gfx/cs_skelbone.h"
#include "tools/bake/bake.h"
#include "tools/bake/gltfread.h"
#include "tools/bakelib/animwriter.h"

namespace disc {

namespace {

namespace aw = AnimWriter;

constexpr f32 kTicksPerSecond = 4800.0f;

// A bone's rest transform is its joint's transform from its parent joint
// (from the scene's origin for a root): the transforms of the nodes between
// that are no joints (a Z-up to Y-up root, say) are folded into it, so the
// bones' model-space matrices are the joints' scene transforms, the frame
// the skin's inverseBindMatrices are made for. fold is what is added to the
// joint's own transform: rest = fold x own.
struct Joints {
  std::vector<const aiNode*> nodes;
  std::vector<u8> parents;
  std::vector<aiMatrix4x4> rest, fold;
  u32 typesHash = 0;
};

// fold: the transforms of the nodes passed since the last joint.
void Walk(const aiNode* node, const std::set<std::string>& names, int parent, const aiMatrix4x4& fold, Joints* j) {
  int self = parent;
  aiMatrix4x4 below = fold * node->mTransformation;
  if (names.count(node->mName.C_Str())) {
    self = (int)j->nodes.size();
    j->nodes.push_back(node);
    j->parents.push_back(parent < 0 ? 255 : (u8)parent);
    j->rest.push_back(fold.IsIdentity() ? node->mTransformation : below);
    j->fold.push_back(fold.IsIdentity() ? aiMatrix4x4() : fold);
    below = aiMatrix4x4();
  }
  for (unsigned i = 0; i < node->mNumChildren; i++) Walk(node->mChildren[i], names, self, below, j);
}

// A fold's parts, for moving animation keys into the bone's frame: a key
// (p, q, s) becomes (t + scale R p, r q, scale s). False when the fold
// scales unevenly, which no key of a rotation and a position can carry.
struct Fold {
  bool identity = true;
  aiVector3D t;
  aiQuaternion r;
  f32 scale = 1;
};
bool FoldParts(const aiMatrix4x4& m, Fold* f) {
  f->identity = m.IsIdentity();
  if (f->identity) return true;
  aiVector3D s;
  m.Decompose(s, f->r, f->t);
  f->scale = s.x;
  return std::fabs(s.y - s.x) <= 1e-4f * std::fabs(s.x) && std::fabs(s.z - s.x) <= 1e-4f * std::fabs(s.x);
}

const aiScene* Import(Assimp::Importer& importer, const std::string& file, Joints* j, std::string* err) {
  const aiScene* scene = ReadGltf(importer, file, aiProcess_ValidateDataStructure, err);
  if (!scene) return nullptr;
  std::set<std::string> names;
  for (unsigned m = 0; m < scene->mNumMeshes; m++)
    for (unsigned b = 0; b < scene->mMeshes[m]->mNumBones; b++)
      names.insert(scene->mMeshes[m]->mBones[b]->mName.C_Str());
  Walk(scene->mRootNode, names, -1, aiMatrix4x4(), j);
  if (j->nodes.empty()) {
    *err = Where(file, 0, "glTF has no skin%s; skeletons and animations are baked from a skin's joints",
                 scene->mNumAnimations ? " (its animations move plain nodes)" : "");
    return nullptr;
  }
  if (j->nodes.size() > SKELANIM_MAX_TRACKS) {
    *err = Where(file, 0, "glTF skins have %zu joints; a skeleton has 1 to %d, the most an animation drives",
                 j->nodes.size(), SKELANIM_MAX_TRACKS);
    return nullptr;
  }
  std::string all;
  for (const aiNode* n : j->nodes) all += std::string(n->mName.C_Str()) + "/";
  j->typesHash = Keystone::Crc32(all.c_str()).Value();
  return scene;
}

V_t V(const aiVector3D& v) { return {v.x, v.y, v.z}; }
// The engine's rotation of a glTF (column-vector) quaternion: its
// conjugate, as the engine turns row vectors (see Mtx_Q). 0 - x keeps a
// zero positive.
Q_t Q(const aiQuaternion& q) { return {0.0f - q.x, 0.0f - q.y, 0.0f - q.z, q.w}; }

u16 BoneType(const Joints& j, size_t i) {
  int type = SkelBone_StringToType(j.nodes[i]->mName.C_Str());
  return type > 0 ? (u16)type : (u16)(i + 1);
}

// The non-joint children of the joints whose names start with prefix:
// {joint index, node, the rest of the name}.
struct Attached {
  size_t joint;
  const aiNode* node;
  std::string what;
};
std::vector<Attached> AttachedNodes(const Joints& j, const std::string& prefix) {
  std::vector<Attached> out;
  for (size_t i = 0; i < j.nodes.size(); i++) {
    for (unsigned c = 0; c < j.nodes[i]->mNumChildren; c++) {
      const aiNode* n = j.nodes[i]->mChildren[c];
      std::string name = n->mName.C_Str();
      if (name.compare(0, prefix.size(), prefix) == 0) out.push_back({i, n, name.substr(prefix.size())});
    }
  }
  return out;
}

// The animation a manifest names: by name, "@N" (the N-th, from 0), or
// "*" (the only one); null when none fits. ('#' starts a manifest comment.)
const aiAnimation* FindAnimation(const aiScene* scene, const std::string& name) {
  unsigned count = scene->mNumAnimations;
  if (name == "*") return count == 1 ? scene->mAnimations[0] : nullptr;
  if (name.size() > 1 && name[0] == '@') {
    char* end = nullptr;
    unsigned long index = strtoul(name.c_str() + 1, &end, 10);
    return isdigit((unsigned char)name[1]) && !*end && index < count ? scene->mAnimations[index] : nullptr;
  }
  for (unsigned a = 0; a < count; a++)
    if (name == scene->mAnimations[a]->mName.C_Str()) return scene->mAnimations[a];
  return nullptr;
}

// A track's keys from {tick, value} pairs. A STEP sampler's key holds its
// value until the next key: a copy of it goes just before the next key's
// time (when a float lies between the two).
template <typename V, typename Make>
std::vector<aw::Key> HeldKeys(const std::vector<std::pair<f32, V>>& in, bool step, Make make) {
  std::vector<aw::Key> keys;
  for (size_t k = 0; k < in.size(); k++) {
    keys.push_back(make(in[k].first, in[k].second));
    if (!step || k + 1 == in.size()) continue;
    f32 hold = std::nextafter(in[k + 1].first, in[k].first);
    if (hold > in[k].first) keys.push_back(make(hold, in[k].second));
  }
  return keys;
}

}  // namespace

bool LoadGltfSkeleton(const std::string& file, bake::Bytes* out, std::string* err) {
  Assimp::Importer importer;
  Joints j;
  if (!Import(importer, file, &j, err)) return false;
  std::vector<aw::Bone> bones;
  for (size_t i = 0; i < j.nodes.size(); i++) {
    aiVector3D scale, position;
    aiQuaternion rotation;
    j.rest[i].Decompose(scale, rotation, position);
    bones.push_back({Q(rotation), V(position), V(scale), j.parents[i], BoneType(j, i)});
  }
  std::vector<aw::Marker> markers;
  for (const Attached& a : AttachedNodes(j, "marker ")) {
    char* end = nullptr;
    long id = strtol(a.what.c_str(), &end, 0);
    if (a.what.empty() || *end || id <= 0 || id > 255) {
      *err = Where(file, 0, "glTF node 'marker %s': the marker id is a number from 1 to 255", a.what.c_str());
      return false;
    }
    aiVector3D scale, position;
    aiQuaternion rotation;
    a.node->mTransformation.Decompose(scale, rotation, position);
    markers.push_back({Q(rotation), V(position), (u8)a.joint, (u8)id});
  }
  if (markers.size() > 255) {
    *err = Where(file, 0, "glTF has %zu markers; a skeleton has at most 255", markers.size());
    return false;
  }
  *out = aw::BoneArray(j.typesHash, bones, markers);
  return true;
}

bool LoadGltfLimbs(const std::string& file, const Aliases& aliases, const std::vector<std::string>& sets,
                   bake::Bytes* out, std::string* err) {
  Assimp::Importer importer;
  Joints j;
  if (!Import(importer, file, &j, err)) return false;
  if (sets.empty() || sets.size() > 3) {
    *err = Where(file, 0, "limbs take 1 to 3 selection-set names, not %zu", sets.size());
    return false;
  }
  u32 names[3] = {};
  for (size_t k = 0; k < sets.size(); k++) names[k] = aliases.Hash(sets[k]);
  std::vector<aw::Limb> limbs;
  for (const Attached& a : AttachedNodes(j, "limb ")) {
    if (a.what.empty()) {
      *err = Where(file, 0, "glTF node 'limb' names no mesh");
      return false;
    }
    // The node's transform from its joint, as a row-vector matrix.
    Mtx_t m;
    const aiMatrix4x4& t = a.node->mTransformation;
    const ai_real* cells[4] = {t[0], t[1], t[2], t[3]};
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) m.m[r][c] = (f32)cells[c][r];
    limbs.push_back({m, aliases.Hash(a.what), (u16)a.joint, 1});
  }
  *out = aw::Limbs(names, limbs);
  return true;
}

std::vector<std::string> GltfJointNames(const std::string& file) {
  Assimp::Importer importer;
  Joints j;
  std::string err;
  std::vector<std::string> names;
  if (Import(importer, file, &j, &err))
    for (const aiNode* n : j.nodes) names.push_back(n->mName.C_Str());
  return names;
}

struct GltfAnimationFiles::File {
  Assimp::Importer importer;
  const aiScene* scene = nullptr;  // null until read and checked
  Joints joints;
  GltfSteps steps;
};

GltfAnimationFiles::GltfAnimationFiles() = default;
GltfAnimationFiles::~GltfAnimationFiles() = default;

GltfAnimationFiles::File& GltfAnimationFiles::Of(const std::string& file) {
  std::unique_ptr<File>& f = mFiles[file];
  if (!f) f = std::make_unique<File>();
  return *f;
}

bool LoadGltfAnimation(const std::string& file, const std::string& name, u32 firstTrack, GltfAnimation* out,
                       std::string* err, const std::vector<AnimNote>& notes, GltfAnimationFiles* files) {
  GltfAnimationFiles own;
  GltfAnimationFiles::File& src = (files ? files : &own)->Of(file);
  if (!src.scene) {
    src.joints = Joints{};
    src.scene = Import(src.importer, file, &src.joints, err);
    if (!src.scene) return false;
    src.steps = GltfStepChannels(file);
  }
  const aiScene* scene = src.scene;
  const Joints& j = src.joints;
  const aiAnimation* anim = FindAnimation(scene, name);
  if (!anim) {
    std::string held;
    for (unsigned a = 0; a < scene->mNumAnimations; a++) {
      const char* n = scene->mAnimations[a]->mName.C_Str();
      held += std::string(a ? ", " : "") + "@" + std::to_string(a) + (*n ? " '" + std::string(n) + "'" : " (unnamed)");
    }
    *err = Where(file, 0, "glTF has no animation '%s' (a name, @INDEX, or * for the only one); it holds %u%s%s",
                 name.c_str(), scene->mNumAnimations, scene->mNumAnimations ? ": " : "", held.c_str());
    return false;
  }
  f32 perTick = kTicksPerSecond / (f32)(anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 25.0);
  const size_t index =
      (size_t)(std::find(scene->mAnimations, scene->mAnimations + scene->mNumAnimations, anim) - scene->mAnimations);
  static const std::set<std::pair<std::string, std::string>> kNoSteps;
  const auto& step = index < src.steps.size() ? src.steps[index] : kNoSteps;
  u8 loop = aw::TrackFlags(true, true);
  // Every joint gets its tracks, in the skeleton's order: a joint the
  // animation does not move holds its rest pose. So all the animations of
  // a skeleton share its track layout and its bone-types hash, and the
  // translation tables cached by that hash fit each of them.
  std::vector<const aiNodeAnim*> channels(j.nodes.size(), nullptr);
  size_t moved = 0;
  for (unsigned c = 0; c < anim->mNumChannels; c++) {
    const aiNodeAnim* ch = anim->mChannels[c];
    size_t bone = 0;
    while (bone < j.nodes.size() && ch->mNodeName != j.nodes[bone]->mName) bone++;
    if (bone == j.nodes.size() || channels[bone]) continue;  // not a joint, or a second channel of one
    channels[bone] = ch;
    moved++;
  }
  if (moved == 0) {
    *err = Where(file, 0, "animation '%s' moves none of the %zu joints", name.c_str(), j.nodes.size());
    return false;
  }
  std::vector<aw::BoneTracks> tracks;
  for (size_t bone = 0; bone < j.nodes.size(); bone++) {
    const aiNodeAnim* ch = channels[bone];
    Fold f;
    if (!FoldParts(j.fold[bone], &f)) {
      *err = Where(file, 0, "the nodes above joint '%s' scale unevenly; its animation cannot be baked",
                   j.nodes[bone]->mName.C_Str());
      return false;
    }
    aiVector3D restScale, restPosition;
    aiQuaternion restRotation;
    j.rest[bone].Decompose(restScale, restRotation, restPosition);
    auto position = [&](const aiVector3D& p) { return f.identity ? p : f.t + f.scale * f.r.Rotate(p); };
    auto rotation = [&](const aiQuaternion& q) { return f.identity ? q : f.r * q; };
    aw::BoneTracks t{BoneType(j, bone), aw::NO_TRACK, aw::NO_TRACK, aw::NO_TRACK};
    const std::string joint = j.nodes[bone]->mName.C_Str();
    // A track holds at most 65,535 keys (a STEP key takes two).
    auto add = [&](const char* path, std::vector<aw::Key> keys, u8 type, u8 stride, u32* index) {
      if (keys.size() > 0xFFFF) {
        *err = Where(file, 0, "animation '%s': joint '%s' has %zu %s keys as baked; a track holds at most 65,535",
                     name.c_str(), joint.c_str(), keys.size(), path);
        return false;
      }
      *index = firstTrack + (u32)out->tracks.size();
      out->tracks.push_back(aw::Track(type, stride, loop, keys));
      return true;
    };
    std::vector<std::pair<f32, V_t>> vectors;
    if (ch && ch->mNumPositionKeys) {
      for (unsigned k = 0; k < ch->mNumPositionKeys; k++)
        vectors.push_back({(f32)ch->mPositionKeys[k].mTime * perTick, V(position(ch->mPositionKeys[k].mValue))});
    } else {
      vectors.push_back({0, V(restPosition)});
    }
    if (!add("translation", HeldKeys(vectors, step.count({joint, "translation"}) > 0, aw::LinV), ANIMKEY_LINV, 4,
             &t.position))
      return false;
    std::vector<std::pair<f32, Q_t>> rotations;
    if (ch && ch->mNumRotationKeys) {
      for (unsigned k = 0; k < ch->mNumRotationKeys; k++)
        rotations.push_back({(f32)ch->mRotationKeys[k].mTime * perTick, Q(rotation(ch->mRotationKeys[k].mValue))});
    } else {
      rotations.push_back({0, Q(restRotation)});
    }
    if (!add("rotation", HeldKeys(rotations, step.count({joint, "rotation"}) > 0, aw::LinQ), ANIMKEY_LINQ, 5,
             &t.rotation))
      return false;
    // A bone without a scale track gets (1, 1, 1): only a scaled one has it.
    vectors.clear();
    bool scaled = false;
    auto unit = [](const aiVector3D& s) {
      return std::fabs(s.x - 1) <= 1e-6f && std::fabs(s.y - 1) <= 1e-6f && std::fabs(s.z - 1) <= 1e-6f;
    };
    if (ch && ch->mNumScalingKeys) {
      for (unsigned k = 0; k < ch->mNumScalingKeys; k++) {
        aiVector3D s = f.scale * ch->mScalingKeys[k].mValue;
        scaled |= !unit(s);
        vectors.push_back({(f32)ch->mScalingKeys[k].mTime * perTick, V(s)});
      }
    } else {
      scaled = !unit(restScale);
      vectors.push_back({0, V(restScale)});
    }
    if (scaled &&
        !add("scale", HeldKeys(vectors, step.count({joint, "scale"}) > 0, aw::LinV), ANIMKEY_LINV, 4, &t.scale))
      return false;
    tracks.push_back(t);
  }
  out->duration = (f32)anim->mDuration * perTick;
  u32 notetrack = aw::NO_TRACK;
  if (!notes.empty()) {
    std::vector<aw::Key> keys;
    for (const AnimNote& n : notes) {
      f32 t = n.seconds * kTicksPerSecond;
      if (t < 0 || t > out->duration) {
        *err = Where(file, 0, "note at %g s lies outside animation '%s'", (double)n.seconds, name.c_str());
        return false;
      }
      keys.push_back(aw::Note(t, n.flags));
    }
    notetrack = firstTrack + (u32)out->tracks.size();
    out->tracks.push_back(aw::Track(ANIMKEY_NOTE, 9, 0, keys));
  }
  out->anim = aw::SkelAnim(0, out->duration, j.typesHash, notetrack, tracks);
  return true;
}

}  // namespace disc
