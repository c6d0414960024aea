// The disc builder's shared pieces: source reading, the hash alias table,
// error messages that name the source, and the bakers of each source kind.
// Host code, main thread; the bakers return false with a message in *err
// ("FILE:LINE: what" or "FILE: what") and write nothing of their own.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/types.h"
#include "tools/bakelib/bytes.h"

namespace disc {

// Formats a message naming the file (and its line when line > 0).
std::string Where(const std::string& file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

bool ReadFile(const std::string& path, bake::Bytes* out, std::string* err);
// The folders in dir (none hidden), in name order: a walk of the sources is
// the same every time.
std::vector<std::string> SubFolders(const std::string& dir);
// Writes to a temporary name beside path, then renames it: a reader never
// sees a half-written file.
bool WriteFileAtomic(const std::string& path, const bake::Bytes& bytes, std::string* err);

// The alias table: readable name (lower-cased) = 0xHASH.
class Aliases {
 public:
  bool Load(const std::string& path, std::string* err);
  // The alias of name, or Keystone::Crc32 of the lower-cased name.
  u32 Hash(const std::string& name) const;
  bool Has(const std::string& name) const;
  // Alias of the name whose plain hash is crc, or crc itself.
  u32 Remap(u32 crc) const;

 private:
  std::map<std::string, u32> mByName;
  std::map<u32, u32> mByCrc;
};

// Descriptor text: every type tag known to the descriptor manager, every
// sub-row a group of its type, every attribute a field of its group.
// Types the manager does not know yet are passed, with one warning a file
// on stderr.
// When a hashed field (code 9) names an alias, *binary gets the binary form
// (the game loads it in place of the text) with its descs in load group
// group: such a file needs a group (>= 0) and only known types. Else
// *binary is left empty.
bool CheckDescriptors(const std::string& file, const bake::Bytes& text, const Aliases& aliases, int group,
                      bake::Bytes* binary, std::string* err);

// Archetype text: rows of the archetype form only, every component of a
// known type, every field row a field of its type's settings table (lists
// as lists), parents defined before. When a name has an alias, *binary gets
// the binary form (the game loads it in place of the text); else it is left
// empty.
bool CheckArchetypes(const std::string& file, const bake::Bytes& text, const Aliases& aliases, bake::Bytes* binary,
                     std::string* err);

// A Zephyr script: compiled to check it. When it defines a function whose
// name has an alias, or its code names an aliased global or field, *image
// gets the compiled image with the aliased keys (the game loads it in place
// of the text); else *image is left empty.
bool CheckScript(const std::string& file, const bake::Bytes& text, const Aliases& aliases, bake::Bytes* image,
                 std::string* err);

// A string table (identifier line, text line). When an identifier has an
// alias, *binary gets the binary string file with the strings expanded as
// the game would; else it is left empty and the text is shipped.
bool CheckStrings(const std::string& file, const bake::Bytes& text, const Aliases& aliases, bake::Bytes* binary,
                  std::string* err);

// An image decoded from PNG into 8-bit RGBA; an indexed PNG also keeps its
// indices (one a pixel) and its palette (RGBA, 4 bytes a colour).
struct Image {
  u32 width = 0, height = 0;
  std::vector<u8> rgba;
  std::vector<u8> indices, palette;
};
bool LoadPNG(const std::string& file, Image* out, std::string* err);

// Whether the PNG at file, asked for in format (empty: its own), bakes
// palettised (C8), as TextureRecord decides; false when it cannot be read.
bool PngBakesPalettised(const std::string& file, const std::string& format);

// GX texel format by name (I4 I8 IA4 IA8 RGB565 RGB5A3 RGBA8 CMPR C4 C8); false when unknown.
bool TexFormatByName(const std::string& name, u32* format);

// A data-set texture record (a TexRom) of the image in RGBA8, I8 or C8, with
// the wrap flags given (clamped on both axes by default). An empty format
// takes the source's: C8 for an indexed PNG whose sides fit C8's 8 x 4
// tiles, else RGBA8. C8 keeps an indexed
// PNG's indices and palette; from other images the colours are numbered as
// they first appear, at most 256.
bool TextureRecord(const std::string& file, const Image& image, const std::string& format, bake::Bytes* out,
                   std::string* err, u16 wrap = 0);

// A glTF 2.0 scene's meshes as one mesh data record (its key dataKey) and
// the mesh record over it, with the textures they use: the image's stem as
// name, its PNG path, the first material using it and the texture record's
// wrap flags its sampler asks for (one PNG with two wrap modes is refused).
struct GltfTexture {
  std::string name, png, material;
  u16 wrap;
};
struct GltfMesh {
  bake::Bytes data, mesh;
  std::vector<GltfTexture> textures;
  u32 vertices = 0;
};
// False, with a message naming file, the material, both wrap modes and
// earlier (where the record was baked: "MANIFEST:LINE"), when record (a
// texture record baked earlier under the same name) has other wrap flags
// than the material's texture asks for.
bool SameWrap(const std::string& file, const bake::Bytes& record, const GltfTexture& wanted,
              const std::string& earlier, std::string* err);
bool LoadGltfMesh(const std::string& file, const Aliases& aliases, u32 dataKey, GltfMesh* out, std::string* err);
// A glTF 2.0 scene's skinned meshes as one mesh data record, the mesh record
// over it and the skin (Skin4Rom) that deforms it: vertices in the skin's
// order (one-bone, then two-bone, then four-bone influences), bone indices
// those of the skeleton baked from the same scene. Posed by that skeleton,
// the skin puts a vertex where glTF's skinning does (the skinned node's own
// transform ignored, the inverseBindMatrices used); the nodes' rest pose
// must be the bind pose, or the skin is refused.
struct GltfSkin {
  GltfMesh mesh;
  bake::Bytes skin;
};
bool LoadGltfSkin(const std::string& file, const Aliases& aliases, u32 dataKey, GltfSkin* out, std::string* err);

// A sound project of one event group: the event project (wantProject) or
// its sample bank bankName, from events {name, WAV path}; event i has the
// project id i + 1 and plays sub-sound i once, in category "sfx".
bool BakeSoundProject(const std::string& bankName, const std::string& group,
                      const std::vector<std::pair<std::string, std::string>>& events, bool wantProject,
                      bake::Bytes* out, std::string* err);
// A voice bank: the sample bank of the WAV files in order.
bool BakeVoiceBank(const std::vector<std::string>& wavs, bake::Bytes* out, std::string* err);

// A glTF 2.0 scene's skin joints as a bone array, with the markers of
// nodes named "marker N" under a joint. Nodes between joints that are no
// joints (a Z-up root) are folded into the bone below them, so a bone's
// model matrix is its joint's scene transform; rotations are turned into
// the engine's sense (the conjugate quaternion).
bool LoadGltfSkeleton(const std::string& file, bake::Bytes* out, std::string* err);
// The limbs record of the nodes named "limb MESH" under a joint (one limb
// each, drawn by the first selection set), with 1 to 3 set names.
bool LoadGltfLimbs(const std::string& file, const Aliases& aliases, const std::vector<std::string>& sets,
                   bake::Bytes* out, std::string* err);
// The joint nodes of a scene's skins in bone order (a parent before its
// children), by name.
std::vector<std::string> GltfJointNames(const std::string& file);
// The scene's animation named (a name, "@N" for the N-th from 0, or "*"
// for the only one; an unknown one is refused listing what the file holds)
// as a skeletal animation whose tracks are the data set's track elements
// firstTrack onwards (out->tracks, in order); duration in ticks of 1/4800
// s. Keys are in the bones' frames (see LoadGltfSkeleton); a bone gets a
// scale track only when it is scaled. Notes (time in seconds, note flags)
// become its note track, one more track element after the bones'.
struct AnimNote {
  f32 seconds;
  u32 flags;
};
struct GltfAnimation {
  bake::Bytes anim;
  std::vector<bake::Bytes> tracks;
  f32 duration = 0;
};
// The glTF files a step's animations are taken from, each read and checked
// once for all the animations of the step (a character's dozens come from
// one file). Held while the step bakes: its sources do not change then.
class GltfAnimationFiles {
 public:
  struct File;
  GltfAnimationFiles();
  ~GltfAnimationFiles();
  File& Of(const std::string& file);

 private:
  std::map<std::string, std::unique_ptr<File>> mFiles;
};
bool LoadGltfAnimation(const std::string& file, const std::string& name, u32 firstTrack, GltfAnimation* out,
                       std::string* err, const std::vector<AnimNote>& notes = {},
                       GltfAnimationFiles* files = nullptr);

// A streamed city from the items of its manifest step (each a line number
// and its words): the level data set NAME.wii holding the grid record keyed
// NAME, and the stream files of its ROM instances, meshes, mesh data,
// textures, cells, AI map cells, collision shapes and duplicated data, in
// the order CityOutputs names them. On a refusal, *itemLine (when given)
// is the line of the item refused, 0 for the step's own fault.
struct CityItem {
  int line;
  std::vector<std::string> words;
};
std::vector<std::string> CityOutputs(const std::string& name);
bool BakeCity(const std::string& dir, const std::string& manifest, const std::string& name,
              const std::vector<CityItem>& items, const Aliases& aliases, std::vector<bake::Bytes>* out,
              std::string* err, int* itemLine = nullptr);

// The records the engine looks up by a fixed name, on the baked disc at
// out (named: its outputs; a file no manifest names is not on the disc): a
// descriptor file of the list lacking one the engine has no defaults for
// is removed, and false names its source under src.
bool CheckNamedRecords(const std::string& src, const std::string& out, const std::set<std::string>& named,
                       std::string* err);

// The disc linked as the game holds it: each load set (the boot files, the
// static group, each mission with its files) in one descriptor manager and
// each language file in one string manager, at the game's capacities; no
// name held by two records, script functions or archetypes of a set; every
// name a record, an archetype's setting or a literal argument of a script
// call gives at a place of the engine's table (components/namerefs.h)
// names something in every set that holds it. False with "FILE:LINE: what"
// (the referring file's output under out removed) at the first refusal.
bool LinkDisc(const std::string& src, const std::string& out, const Aliases& aliases, std::string* err);

// Brings up the engine pieces the checks use (heaps, descriptor types,
// script manager). False when they cannot be made. CloseEngine takes down
// the managers it made and the sound manager the checks' descriptor reads
// bring up (none of them may be up before).
bool InitEngine();
void CloseEngine();

// The baker's command ("disc SRC OUT" or "table DISC" from argv[1], as the
// bake program's, main.cpp): its messages on stdout and stderr, its exit
// status. It brings up the engine pieces of its checks and takes them down,
// so a program may run it again: a test runs it in its own process
// (engineheap.cpp for its memory).
int RunBake(int argc, char** argv);

// The baker allocates from the host (malloc) once main has called
// UseHostHeap, except inside an EngineHeapScope, where operator new takes
// engine heap memory: the engine's checks keep 32-bit addresses in their
// records (hostnew.cpp). In a program whose operator new is the engine's
// (engineheap.cpp) every block is engine memory, and both do nothing.
// Main thread.
void UseHostHeap();
class EngineHeapScope {
 public:
  EngineHeapScope();
  ~EngineHeapScope();
  EngineHeapScope(const EngineHeapScope&) = delete;
  EngineHeapScope& operator=(const EngineHeapScope&) = delete;
};

}  // namespace disc
