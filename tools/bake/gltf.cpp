// glTF 2.0 sources (read with Assimp) into mesh records: every mesh of the
// scene, placed by its node's transform, becomes one material of a single
// mesh data record (positions, normals, UVs; triangle display lists; flat
// normals for a primitive without them), with
// its base-colour texture named by the image file's stem and wrapped as
// its sampler says (a double-sided material draws both faces). Skinned scenes also give the skin record,
// their vertices reordered into the skin's influence groups.

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cmath>
#include <map>
#include <set>

#include "gfx/skin_4_wii.h"
#include "gfx/texobj.h"
#include "tools/bake/bake.h"
#include "tools/bake/gltfread.h"
#include "tools/bakelib/meshwriter.h"

namespace disc {

namespace {

constexpr u8 kTriangles = 0x90;

std::string Stem(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base.substr(0, base.rfind('.'));
}

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Meshes of the node tree with their world transforms, in tree order.
void Collect(const aiNode* node, const aiMatrix4x4& parent, std::vector<std::pair<unsigned, aiMatrix4x4>>* out) {
  aiMatrix4x4 world = parent * node->mTransformation;
  for (unsigned i = 0; i < node->mNumMeshes; i++) out->push_back({node->mMeshes[i], world});
  for (unsigned i = 0; i < node->mNumChildren; i++) Collect(node->mChildren[i], world, out);
}

// A scene's meshes gathered into one record's arrays, before writing: the
// corners of each material's triangles, and where each vertex came from.
struct Gathered {
  MeshWriter::MeshData data;
  std::vector<std::vector<u16>> corners;              // per material, vertex indices
  std::vector<std::pair<unsigned, unsigned>> origin;  // per vertex: scene mesh, its vertex
};

// The texture record's wrap flags of a material's texture: glTF's sampler
// repeats unless it says otherwise; mirrored repeat has no flag on the disc.
bool WrapFlags(const std::string& file, const aiMaterial* material, aiTextureType type, u16* flags,
               std::string* err) {
  *flags = 0;
  const struct {
    const char* axis;
    u16 repeat;
    const char* key;
  } axes[] = {{"S", TEXROM_WRAP_S_REPEAT, _AI_MATKEY_MAPPINGMODE_U_BASE},
              {"T", TEXROM_WRAP_T_REPEAT, _AI_MATKEY_MAPPINGMODE_V_BASE}};
  for (const auto& a : axes) {
    int mode = aiTextureMapMode_Wrap;
    material->Get(a.key, (unsigned)type, 0, mode);
    if (mode == aiTextureMapMode_Mirror) {
      *err = Where(file, 0, "material '%s': its texture's wrap %s is MIRRORED_REPEAT; the disc's textures repeat or "
                            "clamp (REPEAT, CLAMP_TO_EDGE)", material->GetName().C_Str(), a.axis);
      return false;
    }
    if (mode == aiTextureMapMode_Wrap) *flags |= a.repeat;
  }
  return true;
}

// skinned, when given, holds a transform for each skinned mesh that takes
// the place of its node's.
bool Gather(const std::string& file, const aiScene* scene, const Aliases& aliases, Gathered* g, GltfMesh* out,
            std::string* err, const std::map<unsigned, aiMatrix4x4>* skinned = nullptr) {
  std::vector<std::pair<unsigned, aiMatrix4x4>> placed;
  Collect(scene->mRootNode, aiMatrix4x4(), &placed);
  if (skinned)
    for (auto& [index, world] : placed)
      if (skinned->count(index)) world = skinned->at(index);
  if (placed.empty()) {
    *err = Where(file, 0, "glTF scene holds no mesh");
    return false;
  }
  MeshWriter::MeshData& data = g->data;
  data.format = 11;
  for (const auto& [index, world] : placed) {
    const aiMesh* m = scene->mMeshes[index];
    const char* node = m->mName.C_Str();
    size_t base = data.positions.size();
    // A primitive without normals is drawn with flat ones (glTF's rule):
    // each triangle gets its own three vertices, with the face's normal.
    const bool faceted = !m->mNormals;
    std::vector<unsigned> used;  // the mesh vertex of each baked vertex
    std::vector<u16> corners;
    for (unsigned f = 0; f < m->mNumFaces; f++) {
      const aiFace& face = m->mFaces[f];
      if (face.mNumIndices != 3) continue;  // points and lines are not drawn
      for (unsigned k = 0; k < 3; k++) {
        if (face.mIndices[k] >= m->mNumVertices) {
          *err = Where(file, 0, "mesh '%s': face %u uses vertex %u of %u", node, f, face.mIndices[k], m->mNumVertices);
          return false;
        }
        if (faceted) used.push_back(face.mIndices[k]);
        corners.push_back((u16)(base + (faceted ? used.size() - 1 : face.mIndices[k])));
      }
    }
    if (!faceted)
      for (unsigned v = 0; v < m->mNumVertices; v++) used.push_back(v);
    if (base + used.size() > 0xFFFF) {
      *err = Where(file, 0,
                   "glTF has more than 65,535 vertices in all, the most one mesh record holds (mesh '%s' "
                   "passes it%s)",
                   node, faceted ? "; without normals each triangle has its own three" : "");
      return false;
    }
    // A node scaled to zero (glTF's way to hide one) has no inverse: its
    // normals keep their own direction. A normal of no length points up.
    aiMatrix3x3 normalMatrix(world);
    bool flat = normalMatrix.Determinant() == 0;
    if (!flat) normalMatrix.Inverse().Transpose();
    for (size_t i = 0; i < used.size(); i++) {
      unsigned v = used[i];
      aiVector3D p = world * m->mVertices[v], n;
      if (faceted) {
        const size_t first = i - i % 3;
        const aiVector3D a = world * m->mVertices[used[first]], b = world * m->mVertices[used[first + 1]],
                         c = world * m->mVertices[used[first + 2]];
        n = (b - a) ^ (c - a);
      } else {
        n = flat ? m->mNormals[v] : normalMatrix * m->mNormals[v];
      }
      n = n.Length() > 0 && std::isfinite(n.Length()) ? n.Normalize() : aiVector3D(0, 1, 0);
      aiVector3D uv = m->mTextureCoords[0] ? m->mTextureCoords[0][v] : aiVector3D(0, 0, 0);
      data.positions.push_back({p.x, p.y, p.z});
      data.normals.push_back({n.x, n.y, n.z});
      data.uvs.push_back({uv.x, 1.0f - uv.y});  // glTF's V runs down the image; the importer flips it
      g->origin.push_back({index, v});
    }
    if (corners.size() / 3 > 0xFFFF / 3) {
      *err = Where(file, 0, "mesh '%s': %zu triangles; one display list holds at most %u", node, corners.size() / 3,
                   0xFFFF / 3);
      return false;
    }
    MeshWriter::Material mat;
    aiString path;
    const aiMaterial* material = scene->mMaterials[m->mMaterialIndex];
    aiTextureType type = aiTextureType_BASE_COLOR;
    if (material->GetTexture(type, 0, &path) == AI_SUCCESS ||
        material->GetTexture(type = aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS) {
      std::string image = path.C_Str();
      if (image.empty() || image[0] == '*') {
        *err = Where(file, 0, "mesh '%s': embedded images are not supported; give the PNG as a file", node);
        return false;
      }
      std::string ext = image.substr(image.rfind('.') == std::string::npos ? image.size() : image.rfind('.'));
      for (char& ch : ext) ch = (char)tolower((unsigned char)ch);
      const aiString materialString = material->GetName();
      const char* materialName = materialString.C_Str();
      if (ext != ".png") {
        *err = Where(file, 0, "mesh '%s': material '%s' uses image '%s'; the baker reads PNG images only", node,
                     materialName, image.c_str());
        return false;
      }
      std::string name = Stem(image);
      mat.textures.push_back({0, aliases.Hash(name), 0});
      GltfTexture t{name, Folder(file) + image, materialName, 0};
      if (!WrapFlags(file, material, type, &t.wrap, err)) return false;
      bool known = false;
      for (const GltfTexture& other : out->textures) {
        if (other.name != t.name) continue;
        known = true;
        if (other.wrap != t.wrap) {
          *err = Where(file, 0, "image '%s' is used with two wrap modes, by materials '%s' and '%s'; give each its "
                                "own copy of the PNG", image.c_str(), other.material.c_str(), materialName);
          return false;
        }
      }
      if (!known) out->textures.push_back(t);
    }
    int twoSided = 0;
    if (material->Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS && twoSided) mat.flags |= 0x0002;
    data.materials.push_back(mat);
    g->corners.push_back(std::move(corners));
  }
  return true;
}

// Display lists, bounds and the two records of a gathered mesh.
void Finish(Gathered& g, u32 dataKey, GltfMesh* out) {
  MeshWriter::MeshData& data = g.data;
  for (size_t i = 0; i < data.materials.size(); i++) {
    std::vector<std::vector<u16>> verts;
    for (u16 c : g.corners[i]) verts.push_back({c, c, c});
    data.materials[i].displayList = MeshWriter::DisplayList(kTriangles, verts);
  }
  V_t lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (const V_t& p : data.positions) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  V_t centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  f32 radius = 0;
  for (const V_t& p : data.positions) {
    f32 dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
    radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  data.sphere[0] = centre.x, data.sphere[1] = centre.y, data.sphere[2] = centre.z, data.sphere[3] = radius;
  out->vertices = (u32)data.positions.size();
  out->data = MeshWriter::Write(data);
  MeshWriter::Instance mesh;
  mesh.dataId = dataKey;
  out->mesh = MeshWriter::Write(mesh);
}

const aiScene* ReadScene(Assimp::Importer& importer, const std::string& file, std::string* err) {
  return ReadGltf(importer, file, aiProcess_Triangulate | aiProcess_ValidateDataStructure, err);
}

// A skinned mesh's vertices are in its own space (glTF ignores the node
// that holds it); the skeleton's bones are the joints' scene transforms J,
// and the engine deforms a vertex by pose x inverse(J). So the baked vertex
// is M v with M = J x inverseBindMatrix, which must be one matrix for all
// the mesh's joints: the nodes' rest pose is the bind pose. Joints that
// weigh no vertex are not asked.
bool BindTransforms(const std::string& file, const aiScene* scene, std::map<unsigned, aiMatrix4x4>* out,
                    std::string* err) {
  for (unsigned m = 0; m < scene->mNumMeshes; m++) {
    const aiMesh* mesh = scene->mMeshes[m];
    bool first = true;
    aiMatrix4x4 bind;
    for (unsigned b = 0; b < mesh->mNumBones; b++) {
      const aiBone* bone = mesh->mBones[b];
      bool weighs = false;
      for (unsigned w = 0; w < bone->mNumWeights && !weighs; w++) weighs = bone->mWeights[w].mWeight > 0.0f;
      const aiNode* joint = scene->mRootNode->FindNode(bone->mName);
      if (!weighs || !joint) continue;
      aiMatrix4x4 here = GltfWorld(joint) * bone->mOffsetMatrix;
      if (first) {
        bind = here, first = false;
        continue;
      }
      f32 scale = 1, off = 0;
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
          scale = std::max(scale, std::fabs(bind[r][c]));
          off = std::max(off, std::fabs(here[r][c] - bind[r][c]));
        }
      if (off > 1e-3f * scale) {
        *err = Where(file, 0,
                     "joint '%s' is not in the bind pose: its node's rest transform and its inverseBindMatrix "
                     "disagree with the other joints' by %g (pose the nodes as the skin was bound)",
                     bone->mName.C_Str(), (double)off);
        return false;
      }
    }
    if (!first) (*out)[m] = bind.IsIdentity() ? aiMatrix4x4() : bind;
  }
  return true;
}

}  // namespace

bool LoadGltfMesh(const std::string& file, const Aliases& aliases, u32 dataKey, GltfMesh* out, std::string* err) {
  Assimp::Importer importer;
  const aiScene* scene = ReadScene(importer, file, err);
  Gathered g;
  if (!scene || !Gather(file, scene, aliases, &g, out, err)) return false;
  Finish(g, dataKey, out);
  return true;
}

bool LoadGltfSkin(const std::string& file, const Aliases& aliases, u32 dataKey, GltfSkin* out, std::string* err) {
  Assimp::Importer importer;
  const aiScene* scene = ReadScene(importer, file, err);
  std::map<unsigned, aiMatrix4x4> bind;
  Gathered g;
  if (!scene || !BindTransforms(file, scene, &bind, err) || !Gather(file, scene, aliases, &g, &out->mesh, err, &bind))
    return false;
  std::set<std::string> named;
  for (unsigned m = 0; m < scene->mNumMeshes; m++)
    for (unsigned b = 0; b < scene->mMeshes[m]->mNumBones; b++) named.insert(scene->mMeshes[m]->mBones[b]->mName.C_Str());
  if (named.empty() || named.size() > SKIN_MAX_BONES) {
    *err = Where(file, 0, "glTF skins have %zu joints; a skin drives 1 to %u", named.size(), SKIN_MAX_BONES);
    return false;
  }
  std::vector<std::string> joints = GltfJointNames(file);
  // Each vertex's influences, strongest first, at most four.
  size_t n = g.data.positions.size();
  std::vector<std::vector<std::pair<f32, u32>>> influences(n);
  std::map<std::pair<unsigned, unsigned>, std::vector<size_t>>
      vertexOf;  // a mesh vertex baked once a face without normals
  for (size_t v = 0; v < n; v++) vertexOf[g.origin[v]].push_back(v);
  for (unsigned m = 0; m < scene->mNumMeshes; m++) {
    const aiMesh* mesh = scene->mMeshes[m];
    for (unsigned b = 0; b < mesh->mNumBones; b++) {
      const aiBone* bone = mesh->mBones[b];
      u32 index = (u32)(std::find(joints.begin(), joints.end(), bone->mName.C_Str()) - joints.begin());
      for (unsigned w = 0; w < bone->mNumWeights; w++) {
        auto it = vertexOf.find({m, bone->mWeights[w].mVertexId});
        if (it == vertexOf.end() || bone->mWeights[w].mWeight <= 0.0f) continue;
        for (size_t v : it->second) influences[v].push_back({bone->mWeights[w].mWeight, index});
      }
    }
  }
  // Skin order: one-bone vertices, then two, then four (three padded).
  std::vector<size_t> order[3];
  for (size_t v = 0; v < n; v++) {
    auto& in = influences[v];
    if (in.empty()) {
      *err = Where(file, 0, "mesh '%s': vertex %u has no joint weight above 0",
                   scene->mMeshes[g.origin[v].first]->mName.C_Str(), g.origin[v].second);
      return false;
    }
    std::stable_sort(in.begin(), in.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (in.size() > 4) {  // the four strongest, their weights made to sum to 1 again
      in.resize(4);
      f32 sum = in[0].first + in[1].first + in[2].first + in[3].first;
      for (auto& [weight, bone] : in) weight /= sum;
    }
    order[in.size() == 1 ? 0 : in.size() == 2 ? 1 : 2].push_back(v);
  }
  MeshWriter::Skin skin;
  skin.normals = true;
  std::vector<u16> newIndex(n);
  MeshWriter::MeshData sorted = g.data;
  sorted.positions.clear(), sorted.normals.clear(), sorted.uvs.clear();
  for (int group = 0; group < 3; group++) {
    for (size_t v : order[group]) {
      newIndex[v] = (u16)sorted.positions.size();
      sorted.positions.push_back(g.data.positions[v]);
      sorted.normals.push_back(g.data.normals[v]);
      sorted.uvs.push_back(g.data.uvs[v]);
      MeshWriter::SkinVertex sv{};
      sv.pos = g.data.positions[v];
      sv.nrm = g.data.normals[v];
      for (size_t k = 0; k < influences[v].size(); k++) {
        sv.weights[k] = influences[v][k].first;
        sv.bones[k] = influences[v][k].second;
      }
      skin.groups[group].push_back(sv);
    }
  }
  g.data = std::move(sorted);
  for (auto& corners : g.corners)
    for (u16& c : corners) c = newIndex[c];
  Finish(g, dataKey, &out->mesh);
  out->skin = MeshWriter::Write(skin);
  return true;
}

}  // namespace disc
