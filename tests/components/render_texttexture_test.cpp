// A text texture on a placed mesh, end to end: a script file loaded by the
// file database's ".ds" handler builds the text into a slot and applies it
// to the material of a container's mesh component, whose texture entry the
// baked mesh never bound; the next frame shows the text on the mesh.

#include "components/descmgr.h"
#include "components/meshcomponent.h"
#include "core/db.h"
#include "core/job.h"
#include "core/streammgr.h"
#include "gfx/gltextmgr.h"
#include "gfx/mffontdesc.h"
#include "gfx/texobj.h"
#include "script/datahandlers.h"
#include "tests/components/render_fixture.h"
#include "tests/gfx/text_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

constexpr u32 kSign = 0x5167;
constexpr u32 kVisible = 0x8DDAF3EE, kMeshId = 0xACD1EBB8;
constexpr u32 kAlignCentre = 0x66D24070;

constexpr const char* kScript =
    "function sign_show(id)\n"
    "  textmgr:settexttexture(0, 64, 64, 20, \"OPEN\\nNOW\", centre, centre, 'big')\n"
    "  textmgr:applytexttexture(0, id, 0, 1, 0.9, 0.3, 1)\n"
    "end\n";

class TextTextureMeshTest : public RenderCompTest {
 protected:
  void SetUp() override {
    RenderCompTest::SetUp();
    ASSERT_FALSE(TextTest_Font().empty()) << "the test font needs " << kTestFontSource;
    ASSERT_TRUE(Script_RegisterDataHandlers());
    ASSERT_TRUE(DescMgr::Create(0x40000));
    ASSERT_TRUE(GLTextMgrDesc_Register());
    ASSERT_TRUE(MFFontDesc_Register());
    WriteDiscFile("fonts/ingame.ttf", TextTest_Font());
    DescMgr::AddXML(kTextTestIngame, (int)strlen(kTextTestIngame), 1);
    glTextMgr::Create();
    for (int i = 0; i < 10 && !glTextMgr::IsFreetypeReady(); i++) {
      Stream(1);  // the font file is read through the stream manager
      glTextMgr::Update(1.0f / 60);
    }
    ASSERT_TRUE(glTextMgr::IsFreetypeReady());
    VM::VarType centre = Userdata(kAlignCentre);
    VM::SetVar(H("centre"), &centre);
  }
  void TearDown() override {
    Reset();
    glTextMgr::Destroy();
    RenderCompTest::TearDown();
    DescMgr::Destroy();
  }
  // The cube with one material whose texture entry names no texture: the
  // data set's fix-up leaves it unbound. Its texture rows run down the faces.
  static MeshWriter::MeshData SignData() {
    MeshWriter::MeshData d = SceneTest_Cube(true, 0);
    d.materials[0].textures.push_back({0, 0, 0});
    for (auto& uv : d.uvs) uv.t = 1.0f - uv.t;
    return d;
  }
  // Containers of "signboard" draw the sign mesh.
  static void BakeSign() {
    Bake({{"signboard", {Probe(), CompSpec{"mesh", (u32)MeshComponent::TYPE, [](W& w) {
                                             w.Word(kVisible, 1);
                                             w.Word(kMeshId, kSign);
                                           }}}}});
  }
  // A "signboard" container (id) whose sign mesh streams from its files.
  ComponentContainer* StreamedSign(int id) {
    MeshWriter::Instance inst;
    inst.dataId = kSign + 1;
    OpenStreamFiles({{kSign, MeshWriter::Write(inst)}}, {{kSign + 1, MeshWriter::Write(SignData())}}, {});
    BakeSign();
    return MakeAt("signboard", id, 0, 0, 0);
  }
  static TextureObject_t* SlotTexture() {
    u32 name = glTextMgr::GetTextTextureSlot(0)->name;
    return name ? _glTextureManager_Find(name) : nullptr;
  }
  static Mesh3dTexEntry& Entry(ComponentContainer* c) {
    auto* mesh = static_cast<MeshComponent*>(c->GetComponentByType(MeshComponent::TYPE));
    return mesh->GetMesh3dStr()->Mesh()->data->materials->Entries()[0];
  }
};

TEST_F(TextTextureMeshTest, AScriptFromTheDiscPutsItsTextOnAPlacedMesh) {
  TestMesh sign(kSign, SignData());
  ASSERT_NE(sign.mesh, nullptr);
  BakeSign();
  ComponentContainer* c = MakeAt("signboard", 7, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(Entry(c).flags & MESH3D_TEX_RESOLVED) << "the baked entry is never bound";
  Frame();
  u32 plain = DrawnPixels();

  WriteDiscFile("scripts/sign.ds", std::vector<u8>(kScript, kScript + strlen(kScript)));
  QueueFile("scripts/sign.ds", 50);
  ASSERT_NE(VM::GetVar(H("sign_show")), nullptr) << "the \".ds\" handler loaded the script";
  Call("sign_show", {Userdata(7)});
  TextureObject_t* text = SlotTexture();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Entry(c).texture.get(), text);
  EXPECT_TRUE(Entry(c).flags & MESH3D_TEX_RESOLVED);

  GXHostSetRecording(true);
  GXHostClearRecords();
  Frame();
  GXHostSetRecording(false);
  bool readsText = false;
  for (const GXHostRecord& r : GXHostRecords()) readsText |= r.kind == GX_REC_DRAW && r.textures[0] == text->image;
  EXPECT_TRUE(readsText) << "the mesh draws with the text texture";
  ExpectMatchesReference("mesh_text_texture");
  EXPECT_NE(DrawnPixels(), plain) << "the text changes the image";

  // Cleared by a script: the material lets go and the mesh draws without it.
  Load("function sign_clear() textmgr:cleartexttexture(0) end");
  Call("sign_clear");
  EXPECT_EQ(Entry(c).texture.get(), nullptr);
  Frame();
  DB_Flush(50);
}

// The mesh still streaming when the script runs: the request waits for
// the mesh record and then for its data, and takes effect on arrival.
TEST_F(TextTextureMeshTest, AppliedBeforeTheMeshStreamsInItTakesEffectOnArrival) {
  ComponentContainer* c = StreamedSign(8);
  ASSERT_NE(c, nullptr);
  auto* mesh = static_cast<MeshComponent*>(c->GetComponentByType(MeshComponent::TYPE));
  ASSERT_EQ(mesh->GetMesh3dStr()->meshData, nullptr) << "the mesh record has not arrived";
  Load(kScript);
  u32 errors = VM::GetErrorCount();
  Call("sign_show", {Userdata(8)});
  EXPECT_EQ(VM::GetErrorCount(), errors);
  Stream();
  ASSERT_TRUE(mesh->IsLoaded());
  ASSERT_NE(SlotTexture(), nullptr);
  EXPECT_EQ(Entry(c).texture.get(), SlotTexture());
  EXPECT_TRUE(Entry(c).flags & MESH3D_TEX_RESOLVED);
}

// "resetmeshtexture" from a script: the material lets go of the text it
// shows and is skipped in the draw until text is applied again.
TEST_F(TextTextureMeshTest, AResetLetsTheMaterialGoOfItsText) {
  ComponentContainer* c = StreamedSign(9);
  ASSERT_NE(c, nullptr);
  Stream();
  Load(std::string(kScript) + "function sign_reset(id) textmgr:resetmeshtexture(id, 0) end\n");
  Call("sign_show", {Userdata(9)});
  ASSERT_NE(SlotTexture(), nullptr);
  ASSERT_EQ(Entry(c).texture.get(), SlotTexture());
  const u32 errors = VM::GetErrorCount();
  Call("sign_reset", {Userdata(9)});
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
  EXPECT_EQ(Entry(c).texture.get(), nullptr);
  auto* mesh = static_cast<MeshComponent*>(c->GetComponentByType(MeshComponent::TYPE));
  EXPECT_TRUE(mesh->GetMesh3dStr()->Mesh()->data->materials->flags & 0x8000) << "skipped in the draw";
  EXPECT_NE(SlotTexture(), nullptr) << "the slot keeps its text";
}

}  // namespace
}  // namespace comptest
