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

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <set>

#include "core/crc32.h"
#include "gfx/animkeys.h"
#include "gfx/cs_skelbone.h"
#include "tools/bake/bake.h"
#include "tools/bakelib/animwriter.h"

namespace disc {

namespace {

namespace aw = AnimWriter;

constexpr f32 kTicksPerSecond = 4800.0f;

struct Joints {
  std::vector<const aiNode*> nodes;
  std::vector<u8> parents;
  u32 typesHash = 0;
};

void Walk(const aiNode* node, const std::set<std::string>& names, int parent, Joints* j) {
  int self = parent;
  if (names.count(node->mName.C_Str())) {
    self = (int)j->nodes.size();
    j->nodes.push_back(node);
    j->parents.push_back(parent < 0 ? 255 : (u8)parent);
  }
  for (unsigned i = 0; i < node->mNumChildren; i++) Walk(node->mChildren[i], names, self, j);
}

const aiScene* Import(Assimp::Importer& importer, const std::string& file, Joints* j, std::string* err) {
  const aiScene* scene = importer.ReadFile(file, aiProcess_ValidateDataStructure);
  if (!scene || !scene->mRootNode) {
    *err = Where(file, 0, "glTF cannot be read: %s", importer.GetErrorString());
    return nullptr;
  }
  std::set<std::string> names;
  for (unsigned m = 0; m < scene->mNumMeshes; m++)
    for (unsigned b = 0; b < scene->mMeshes[m]->mNumBones; b++)
      names.insert(scene->mMeshes[m]->mBones[b]->mName.C_Str());
  Walk(scene->mRootNode, names, -1, j);
  if (j->nodes.empty() || j->nodes.size() > 254) {
    *err = Where(file, 0, "glTF skins have %zu joints; a skeleton has 1 to 254", j->nodes.size());
    return nullptr;
  }
  std::string all;
  for (const aiNode* n : j->nodes) all += std::string(n->mName.C_Str()) + "/";
  j->typesHash = Keystone::Crc32(all.c_str()).Value();
  return scene;
}

V_t V(const aiVector3D& v) { return {v.x, v.y, v.z}; }
Q_t Q(const aiQuaternion& q) { return {q.x, q.y, q.z, q.w}; }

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

}  // namespace

bool LoadGltfSkeleton(const std::string& file, bake::Bytes* out, std::string* err) {
  Assimp::Importer importer;
  Joints j;
  if (!Import(importer, file, &j, err)) return false;
  std::vector<aw::Bone> bones;
  for (size_t i = 0; i < j.nodes.size(); i++) {
    aiVector3D scale, position;
    aiQuaternion rotation;
    j.nodes[i]->mTransformation.Decompose(scale, rotation, position);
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

bool LoadGltfAnimation(const std::string& file, const std::string& name, u32 firstTrack, GltfAnimation* out,
                       std::string* err, const std::vector<AnimNote>& notes) {
  Assimp::Importer importer;
  Joints j;
  const aiScene* scene = Import(importer, file, &j, err);
  if (!scene) return false;
  const aiAnimation* anim = nullptr;
  for (unsigned a = 0; a < scene->mNumAnimations; a++)
    if (name == scene->mAnimations[a]->mName.C_Str()) anim = scene->mAnimations[a];
  if (!anim) {
    *err = Where(file, 0, "glTF has no animation named '%s'", name.c_str());
    return false;
  }
  f32 perTick = kTicksPerSecond / (f32)(anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 25.0);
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
  if (moved == 0 || j.nodes.size() > 64) {
    *err = Where(file, 0, "animation '%s' moves %zu of %zu joints; 1 to 64 joints are baked", name.c_str(), moved,
                 j.nodes.size());
    return false;
  }
  std::vector<aw::BoneTracks> tracks;
  for (size_t bone = 0; bone < j.nodes.size(); bone++) {
    const aiNodeAnim* ch = channels[bone];
    aiVector3D scale, restPosition;
    aiQuaternion restRotation;
    j.nodes[bone]->mTransformation.Decompose(scale, restRotation, restPosition);
    aw::BoneTracks t{BoneType(j, bone), aw::NO_TRACK, aw::NO_TRACK, aw::NO_TRACK};
    std::vector<aw::Key> keys;
    if (ch && ch->mNumPositionKeys) {
      for (unsigned k = 0; k < ch->mNumPositionKeys; k++)
        keys.push_back(aw::LinV((f32)ch->mPositionKeys[k].mTime * perTick, V(ch->mPositionKeys[k].mValue)));
    } else {
      keys.push_back(aw::LinV(0, V(restPosition)));
    }
    t.position = firstTrack + (u32)out->tracks.size();
    out->tracks.push_back(aw::Track(ANIMKEY_LINV, 4, loop, keys));
    keys.clear();
    if (ch && ch->mNumRotationKeys) {
      for (unsigned k = 0; k < ch->mNumRotationKeys; k++)
        keys.push_back(aw::LinQ((f32)ch->mRotationKeys[k].mTime * perTick, Q(ch->mRotationKeys[k].mValue)));
    } else {
      keys.push_back(aw::LinQ(0, Q(restRotation)));
    }
    t.rotation = firstTrack + (u32)out->tracks.size();
    out->tracks.push_back(aw::Track(ANIMKEY_LINQ, 5, loop, keys));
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
