// Reading glTF 2.0 files for the bakers: Assimp does the import, after a
// check of the file's own structure (so that a cut-short file is named as
// such, not as one no reader knows), with Assimp's warnings watched for
// the faults it would otherwise only log (faces dropped for out-of-range
// indices). Main thread (Assimp's logger is global).
#pragma once

#include <assimp/matrix4x4.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/bakelib/bytes.h"

struct aiNode;
struct aiScene;
namespace Assimp {
class Importer;
}

namespace disc {

// The scene of file read with Assimp's post-processing flags; null with a
// message naming the file and the fault.
const aiScene* ReadGltf(Assimp::Importer& importer, const std::string& file, unsigned flags, std::string* err);

// The data of a glTF's JSON text (json, size; a binary glTF's BIN chunk in
// glbChunk, else null): buffers as long as they say, views and accessors
// within them, strides glTF allows; meshes of triangles with indices within
// their vertices and joints within their skins; positions, normals, UVs,
// weights, inverse bind matrices and animation keys finite; sparse data
// within its views and elements; node transforms finite as floats; weights
// not negative; key times from 0, increasing; rotation keys unit
// quaternions. And what the importer reads without a look at the counts:
// node trees of one parent a node, at most 1,024 deep; attributes of the
// component types it reads (float positions, normals, UVs and weights;
// byte or short joints), one element a vertex, at most 1,048,576 vertices
// in all; samplers with float scalar key times and float values of their
// path's type, one a key (three for CUBICSPLINE); base-colour textures on
// TEXCOORD_0. Every number range-checked before it is used. False with a
// message naming the file, the mesh, skin, node, material or animation and
// the element, sampler or attribute (gltfcheck.cpp).
bool CheckGltfData(const std::string& file, const char* json, size_t size, const bake::Bytes* glbChunk,
                   std::string* err);

// For each animation of the file, in order, the {node name, path} pairs
// that its channels drive through STEP samplers, a node without a name
// named "nodes[N]" as the importer names it; none for a file that cannot
// be read. GltfStepTargets reads them from the JSON text (gltfcheck.cpp).
using GltfSteps = std::vector<std::set<std::pair<std::string, std::string>>>;
GltfSteps GltfStepChannels(const std::string& file);
GltfSteps GltfStepTargets(const char* json, size_t size);

// The external files a glTF names (buffers, and images when images),
// relative to its folder; none for a file that cannot be read (reading it
// reports that) or a binary glTF's own chunk.
std::vector<std::string> GltfSources(const std::string& file, bool images = true);

// The node's transform in the scene (its ancestors' and its own).
aiMatrix4x4 GltfWorld(const aiNode* node);

}  // namespace disc
