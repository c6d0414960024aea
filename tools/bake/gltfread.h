// Reading glTF 2.0 files for the bakers: Assimp does the import, after a
// check of the file's own structure (so that a cut-short file is named as
// such, not as one no reader knows), with Assimp's warnings watched for
// the faults it would otherwise only log (faces dropped for out-of-range
// indices). Main thread (Assimp's logger is global).
#pragma once

#include <assimp/matrix4x4.h>
#include <string>
#include <vector>

struct aiNode;
struct aiScene;
namespace Assimp {
class Importer;
}

namespace disc {

// The scene of file read with Assimp's post-processing flags; null with a
// message naming the file and the fault.
const aiScene* ReadGltf(Assimp::Importer& importer, const std::string& file, unsigned flags, std::string* err);

// The external files a glTF names (buffers and images, URIs decoded),
// relative to its folder; none for a file that cannot be read (reading it
// reports that) or a binary glTF's own chunk.
std::vector<std::string> GltfSources(const std::string& file);

// The node's transform in the scene (its ancestors' and its own).
aiMatrix4x4 GltfWorld(const aiNode* node);

}  // namespace disc
