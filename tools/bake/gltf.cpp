// glTF 2.0 sources (read with Assimp) into mesh records: every mesh of the
// scene, placed by its node's transform, becomes one material of a single
// mesh data record (positions, normals, UVs; triangle display lists), with
// its base-colour texture named by the image file's stem.

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>

#include "tools/bake/bake.h"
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

}  // namespace

std::vector<std::string> GltfImages(const std::string& file) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(file, 0);
  std::vector<std::string> images;
  for (unsigned i = 0; scene && i < scene->mNumMaterials; i++) {
    aiString path;
    for (aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}) {
      if (scene->mMaterials[i]->GetTexture(type, 0, &path) != AI_SUCCESS) continue;
      std::string image = path.C_Str();
      if (!image.empty() && image[0] != '*' && std::find(images.begin(), images.end(), image) == images.end())
        images.push_back(image);
    }
  }
  return images;
}

bool LoadGltfMesh(const std::string& file, const Aliases& aliases, u32 dataKey, GltfMesh* out, std::string* err) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(file, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
  if (!scene || !scene->mRootNode) {
    *err = Where(file, 0, "glTF cannot be read: %s", importer.GetErrorString());
    return false;
  }
  std::vector<std::pair<unsigned, aiMatrix4x4>> placed;
  Collect(scene->mRootNode, aiMatrix4x4(), &placed);
  if (placed.empty()) {
    *err = Where(file, 0, "glTF scene holds no mesh");
    return false;
  }
  MeshWriter::MeshData data;
  data.format = 11;
  V_t lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (const auto& [index, world] : placed) {
    const aiMesh* m = scene->mMeshes[index];
    const char* node = m->mName.C_Str();
    size_t base = data.positions.size();
    if (base + m->mNumVertices > 0xFFFF) {
      *err = Where(file, 0, "mesh '%s': more than 65,535 vertices in all", node);
      return false;
    }
    aiMatrix3x3 normalMatrix(world);
    normalMatrix.Inverse().Transpose();
    for (unsigned v = 0; v < m->mNumVertices; v++) {
      aiVector3D p = world * m->mVertices[v];
      aiVector3D n = m->mNormals ? (normalMatrix * m->mNormals[v]).Normalize() : aiVector3D(0, 1, 0);
      aiVector3D uv = m->mTextureCoords[0] ? m->mTextureCoords[0][v] : aiVector3D(0, 0, 0);
      data.positions.push_back({p.x, p.y, p.z});
      data.normals.push_back({n.x, n.y, n.z});
      data.uvs.push_back({uv.x, 1.0f - uv.y});  // glTF's V runs down the image; the importer flips it
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    std::vector<std::vector<u16>> corners;
    for (unsigned f = 0; f < m->mNumFaces; f++) {
      const aiFace& face = m->mFaces[f];
      if (face.mNumIndices != 3) continue;  // points and lines are not drawn
      for (unsigned k = 0; k < 3; k++) {
        if (face.mIndices[k] >= m->mNumVertices) {
          *err = Where(file, 0, "mesh '%s': face %u uses vertex %u of %u", node, f, face.mIndices[k], m->mNumVertices);
          return false;
        }
        u16 i = (u16)(base + face.mIndices[k]);
        corners.push_back({i, i, i});
      }
    }
    if (corners.size() / 3 > 0xFFFF / 3) {
      *err = Where(file, 0, "mesh '%s': too many triangles for one display list", node);
      return false;
    }
    MeshWriter::Material mat;
    mat.displayList = MeshWriter::DisplayList(kTriangles, corners);
    aiString path;
    const aiMaterial* material = scene->mMaterials[m->mMaterialIndex];
    if (material->GetTexture(aiTextureType_BASE_COLOR, 0, &path) == AI_SUCCESS ||
        material->GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS) {
      std::string image = path.C_Str();
      if (image.empty() || image[0] == '*') {
        *err = Where(file, 0, "mesh '%s': embedded images are not supported; give the PNG as a file", node);
        return false;
      }
      std::string name = Stem(image);
      mat.textures.push_back({0, aliases.Hash(name), 0});
      std::string png = Folder(file) + image;
      if (std::find(out->textures.begin(), out->textures.end(), std::make_pair(name, png)) == out->textures.end())
        out->textures.push_back({name, png});
    }
    data.materials.push_back(mat);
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
  return true;
}

}  // namespace disc
