// Text textures through the script global "textmgr": sizes and layout of a
// built texture, localised text from the file database, clearing and the
// delayed release, refused arguments, and the binding of a slot's texture
// to a mesh material when the mesh data resolves; rebuilding, clearing and
// resetting leave no material with a deleted texture object.

#include <cmath>
#include <cstring>

#include "core/hostnames.h"
#include "core/streamdataentry.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/draw.h"
#include "gfx/gl_local.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/texobj.h"
#include "script/dscriptmgr.h"
#include "tests/core/units_fixture.h"
#include "tests/gfx/text_fixture.h"
#include "tests/support/native_args.h"
#include "tools/bakelib/dataset_writer.h"
#include "tools/bakelib/streamwriter.h"

namespace {

// The values the script globals hleft, vtop and so on will hold. SetUp stores them, so scripts in
// these tests can pass the alignments as bare names.
constexpr u32 kAlignCentre = 0x66D24070, kAlignLeft = 0x35D3B237, kAlignRight = 0x4F518D24;
constexpr u32 kAlignTop = 0x757E1269, kAlignBottom = 0xAF7DD9F0;

// Fixture that drives text textures from script. It needs the script manager, the alignment
// globals, a language file and the text manager, and its helpers run a script body or look into a
// slot.
class TextTextureTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    const std::pair<const char*, u32> aligns[] = {{"hcentre", kAlignCentre},
                                                  {"hleft", kAlignLeft},
                                                  {"hright", kAlignRight},
                                                  {"vtop", kAlignTop},
                                                  {"vbottom", kAlignBottom}};
    for (auto& [name, crc] : aligns) {
      VM::VarType v;
      VM::Put(&v, VM::T_USERDATA, crc);
      // Set under the hash of the name; this is how a bare word such as hleft in a script finds
      // its value.
      VM::SetVar(TextCrc(name), &v);
    }
    // The localised string file, through the file database.
    WriteDiscFile("strings/us.txt",
                  bake::StringFileImage({{TextCrc("txt_sign"), "Top\\nEnd"}, {TextCrc("txt_count"), "%d%d"}}));
    Mount();
    // No fix-up functions are given, as this database loads a string file and no datasets.
    ASSERT_TRUE(InHeap([] { return DB_New(nullptr, nullptr); }));
    DB_RegisterLanguageFile((TextLanguage_t)1, "strings/us.txt");
    // The language file must be registered before the language is chosen, and its strings are
    // there once the frames below have run the load.
    DB_SetLanguage((TextLanguage_t)1);
    InHeap([] {
      for (int i = 0; i < 100 && DB_Pending() > 0; i++) Frames(1);
    });
    StartManager();
    ASSERT_TRUE(glTextMgr::IsFreetypeReady());
  }
  // The text manager goes first, while the rest of what SetUp built is still there.
  void TearDown() override {
    glTextMgr::Destroy();
    DScriptMgr::Destroy();
    TextTest::TearDown();
  }
  // Runs "function f() <body> end".
  static void Run(const std::string& body) {
    std::string src = "function f()\n" + body + "\nend\n";
    // An ASSERT here returns from Run alone. The test goes on after a script that fails to load,
    // with the failure recorded.
    ASSERT_EQ(DScriptMgr::LoadScript(src.data(), (int)src.size(), "test/scripts/text.ds"), 1) << src;
    // Every call loads a new f under the same name, so the body run is the one just loaded.
    DScriptMgr::Call(TextCrc("f"), 0, -1);
  }
  // Null for a slot that does not exist as well as for one with no texture, so a test that expects
  // null cannot tell the two apart.
  static const TextureObject_t* SlotTexture(int slot) {
    const glTextMgr::TextTextureSlot* s = glTextMgr::GetTextTextureSlot(slot);
    return s && s->name ? _glTextureManager_Find(s->name) : nullptr;
  }
  // Rows of the last built work image (W wide) holding ink.
  static std::vector<int> InkRows(u32 w, u32 h) {
    // Reads the manager's work image, which the next build overwrites, so call it right after the
    // build in question. The width must be that of the built texture, or the rows are cut in the
    // wrong places.
    std::vector<int> rows;
    for (u32 y = 0; y < h; y++)
      for (u32 x = 0; x < w; x++)
        if (glTextMgr::mpMgr->workImage[y * w + x]) {
          rows.push_back((int)y);
          break;
        }
    return rows;
  }
};

// The text comes from the language file by its name, and its backslash and n break it into two
// lines.
TEST_F(TextTextureTest, LocalisedTwoLineTextFillsItsTexture) {
  ASSERT_STREQ(DB_GetString(TextCrc("txt_sign")), "Top\\nEnd");
  Run("textmgr:settexttexture(0, 64, 16, 20, 'txt_sign', hleft, vbottom, 'normal')");
  const TextureObject_t* t = SlotTexture(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 64);
  // The larger of the asked height and the text's height wins: 2 x 20 = 40 against 16.
  EXPECT_EQ(t->height, 40) << "two lines of 20 fill more than the 16 asked";
  EXPECT_EQ(t->format, (u32)GX_TF_I8);
  std::vector<int> rows = InkRows(64, 40);
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.front(), 20) << "the first line starts at the top";
  EXPECT_GE(rows.back(), 20) << "the second line is one step lower";
  // The flag is raised during a build only. Left at 1 it would make later measuring use the
  // text-texture glyphs.
  EXPECT_EQ(glTextMgr::mpMgr->buildFlag, 0u);
  // Glyphs made for text textures are cached under the usual key with an extra flag, so the two
  // kinds can live side by side.
  EXPECT_NE(glTextMgr::FindGlyph(glTextMgr::ComputeKeyCodeForCache('T', 16, 16) | glTextMgr::TEXT_TEXTURE_KEY),
            nullptr);
  EXPECT_EQ(glTextMgr::FindGlyph(glTextMgr::ComputeKeyCodeForCache('T', 16, 16)), nullptr)
      << "text-texture glyphs do not stand in for screen glyphs";
}

TEST_F(TextTextureTest, WidthRoundsUpToTheTileAndNumbersFormat) {
  // The localised text is "%d%d", so 12 and 345 join to "12345". Both the width of 50 and the
  // height of 4 are too small for it.
  Run("textmgr:settexttexture(1, 50, 4, 16, 'txt_count', hcentre, vtop, 'big', 12, 345)");
  const TextureObject_t* t = SlotTexture(1);
  ASSERT_NE(t, nullptr);
  glTextMgr::mpMgr->buildFlag = 1;                       // measure with the text-texture glyphs
  float measured = glTextMgr::CalcWidth("12345", 0.0f);  // one word: never split
  // Put back at once, because the flag also decides which glyphs other calls look up.
  glTextMgr::mpMgr->buildFlag = 0;
  // Makes sure the asked width really is too small; otherwise the next check would prove nothing
  // about growing.
  ASSERT_GT(measured, 50.0f);
  // The width goes up to the next multiple of 8, the width of an I8 tile. A measured 61.3 becomes
  // 62, then 69 with the low three bits cleared, which is 64.
  EXPECT_EQ(t->width, ((int)ceilf(measured) + 7) & ~7);
  EXPECT_EQ(t->height, 16);

  Run("textmgr:settexttexture(2, 50, 4, 16, \"%s%n\", hcentre, vtop, 'big', 1)");
  EXPECT_NE(SlotTexture(2), nullptr) << "a format with other than integer conversions is drawn as it stands";
}

TEST_F(TextTextureTest, ClearingReleasesTheImageTwoUpdatesLater) {
  Run("textmgr:cleartexttexture(3)");  // an empty slot: nothing
  Run("textmgr:settexttexture(3, 32, 8, 8, \"Hi\", hleft, vtop, 'small')");
  // The slot itself outlives its texture, so this pointer can be watched through the clearing and
  // the updates.
  const glTextMgr::TextTextureSlot* s = glTextMgr::GetTextTextureSlot(3);
  u32 name = s->name;
  ASSERT_TRUE(glIsTexture(name));
  Run("textmgr:cleartexttexture(3)");
  // The name is given up at once, but the image moves to the releasing field. The first update
  // leaves it there and the second lets it go.
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(s->name, 0u);
  ASSERT_NE(s->releasing, nullptr);
  InHeap([] { glTextMgr::Update(1.0f / 60); });
  EXPECT_NE(s->releasing, nullptr);
  InHeap([] { glTextMgr::Update(1.0f / 60); });
  EXPECT_EQ(s->releasing, nullptr);
}

// Words of the alignments' and sizes' lists say nothing; a word they lack
// builds the texture all the same and is said, as written, with its caller.
TEST_F(TextTextureTest, AWordItsListLacksIsSaid) {
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  // Here the alignments are given as words and not through the globals. Both spellings are
  // accepted.
  Run("textmgr:settexttexture(3, 32, 8, 8, \"Hi\", 'align_right', 'align_bottom', 'small')");
  // Looks for an error line instead of demanding silence, so other output does not fail the test.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Data: Error"), std::string::npos);
  // A new capture, so that the log below holds the second call alone.
  testing::internal::CaptureStderr();
  Run("textmgr:settexttexture(3, 32, 8, 8, \"Hi\", 'align_middle', 'align_top', 'huge')");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(glIsTexture(glTextMgr::GetTextTextureSlot(3)->name));
  for (const char* said : {"'f' (test/scripts/text.ds), calling textmgr_settexttexture, names the text texture "
                           "alignment 'align_middle'",
                           "names the text size 'huge'"})
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
}

TEST_F(TextTextureTest, BadArgumentsAreRefusedWithoutFault) {
  // Errors are counted against this start value, as the counter is not reset here.
  u32 errors = VM::GetErrorCount();
  Run("textmgr:settexttexture(7, 32, 8, 8, \"Hi\", hleft, vtop, 'small')");
  Run("textmgr:cleartexttexture(-1)");
  Run("textmgr:settexttexture(0, 4000, 4000, 8, \"Hi\", hleft, vtop, 'small')");
  EXPECT_EQ(SlotTexture(0), nullptr) << "a texture past the work image is refused";
  Run("textmgr:settexttexture(0, 32, 8, 8, \"%d\", hleft, vtop, 'small', 1, 2, 3, 4, 5)");
  Run("textmgr:applytexttexture(0, 12345, 0, 1, 1, 1, 1)");
  Run("textmgr:resetmeshtexture(12345, 0)");
  // Six calls were made above, and at least five script errors must have come from them. The bound
  // is a minimum, so it does not say which call raised which.
  EXPECT_GE(VM::GetErrorCount(), errors + 5);
  // Every name in use: the build is refused.
  u32 names[5] = {0xBD938535, 0x249AD48F, 0x539DE419, 0xCDF971BA, 0xBAFE412C};
  // Binding a name brings it into use. With all five taken, a build finds none free and slot 4
  // stays empty.
  for (u32 n : names) glBindTexture(0, n);
  OSHostSetReportEnabled(false);
  Run("textmgr:settexttexture(4, 32, 8, 8, \"Hi\", hleft, vtop, 'small')");
  EXPECT_EQ(glTextMgr::GetTextTextureSlot(4)->name, 0u);
  // Gives the names back, since this test bound them itself and no slot holds them.
  glDeleteTextures(5, names);
}

// Calls with too few arguments (after a call that left name hashes and
// functions in their slots) and integers with no int (NaN, 1e10): one
// report each, and no slot is built.
TEST_F(TextTextureTest, ShortOrUnconvertibleArgumentsBuildNothing) {
  // Makes available the call that leaves old values in the argument slots, so that a native
  // reading past its real arguments would find something there.
  NativeArgs_RegisterStale();
  const char* const calls[] = {
      "textmgr:settexttexture()",
      "textmgr:settexttexture(0 / 0, 32, 8, 8, 'Hi', hleft, vtop, 'small')",
      "textmgr:settexttexture(0, 10000000000, 8, 8, 'Hi', hleft, vtop, 'small')",
      "textmgr:settexttexture(0, 32, 8, 0 / 0, 'Hi', hleft, vtop, 'small')",
      "textmgr:settexttexture(0, 32, 8, 8, '%d', hleft, vtop, 'small', 10000000000)",
      "textmgr:cleartexttexture()",
      "textmgr:cleartexttexture(0 / 0)",
      "textmgr:applytexttexture()",
      "textmgr:applytexttexture(0, 12345, 0 / 0, 1, 1, 1, 1)",
      "textmgr:applytexttexture(0, 12345, 0, 1, 'red', 1, 1)",
      "textmgr:resetmeshtexture()",
      "textmgr:resetmeshtexture(12345, 10000000000)",
  };
  // Each row is short of arguments or has one that cannot become the type needed: 0 / 0 is NaN,
  // 10000000000 is past the largest int of 2147483647, and 'red' stands where a colour number
  // belongs.
  for (const char* call : calls) {
    const std::string src = NativeArgs_Function("f", call);
    ASSERT_EQ(DScriptMgr::LoadScript(src.data(), (int)src.size(), "test/scripts/text.ds"), 1) << src;
    // Taken after the script has loaded, so that only errors from the call are counted.
    const unsigned before = VM::GetErrorCount();
    DScriptMgr::Call(TextCrc("f"), 0, -1);
    // Exactly one more: a native must stop at its first bad argument and not report the rest as
    // well.
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << call << ": " << VM::GetLastError();
    EXPECT_EQ(SlotTexture(0), nullptr) << call;
  }
}

// A bare stream entry whose flags and data the test sets by hand, so it decides when the mesh data
// counts as arrived.
class Unit : public StreamDataEntry {
 public:
  Unit() : StreamDataEntry(1, 0, 0, 0) {}
};

// Follows the resolve callback without the streaming system: it is attached first, must do nothing
// while the entry is unresolved, and binds the texture when the entry becomes ready.
TEST_F(TextTextureTest, AppliedTexturesReachTheMaterialWhenTheMeshResolves) {
  Run("textmgr:settexttexture(0, 32, 8, 8, \"Sign\", hleft, vtop, 'normal')");
  ASSERT_NE(SlotTexture(0), nullptr);
  // A mesh-data record with two materials: 0 without textures, 1 with one.
  u8* mem = static_cast<u8*>(_Mem_AllocAlign(128 + 24 + 24 + 12, 4));
  // One block of 188 bytes: 128 for the mesh data, 24 for each of two materials and 12 for one
  // texture entry after the second. Zeroing leaves the first material with no textures.
  memset(mem, 0, 128 + 24 + 24 + 12);
  auto* data = reinterpret_cast<Mesh3dData_Wii*>(mem);
  auto* m0 = reinterpret_cast<Mesh3dMaterial*>(mem + 128);
  auto* m1 = reinterpret_cast<Mesh3dMaterial*>(mem + 128 + 24);
  data->numMaterials = 2;
  data->materials = m0;
  m1->numTextures = 1;
  m1->flags = 0x8020;

  // The pool must exist before a callback is added, and it is destroyed after the unit that used
  // it.
  ASSERT_TRUE(StreamDataEntry::CreateCBMemPool());
  Unit* unit = new Unit();
  // Not resolved yet, so the callback added below has to wait.
  unit->flags = 0;
  unit->data = data;
  // Must have the same fields in the same order as the request the callback reads. The request is
  // allocated on the heap and handed over with the callback; the test does not free it.
  struct Request {
    StreamDataEntry* entry;
    int material, slot;
    u32 colour;
  };
  // What applytexttexture attaches: material 1, slot 0, colour (1, 0.5, 0.25, 1).
  auto* req = static_cast<Request*>(_Mem_Alloc(sizeof(Request)));
  *req = {unit, 1, 0, 0xFF3F7FFFu};
  EXPECT_EQ(unit->AddResolveCallback(glTextMgr::TextTextureMeshDataResolveCallBack, req, req), 1);
  EXPECT_EQ(m1->Entries()[0].texture.get(), nullptr) << "nothing before the mesh data arrives";
  // The flag has to be set before OnObjectReadyToUse, which then runs the waiting callback.
  unit->flags |= SDE_RESOLVED;
  unit->OnObjectReadyToUse();
  EXPECT_EQ(m1->Entries()[0].texture.get(), SlotTexture(0));
  // The colour is packed with alpha in the top byte and red in the lowest: 1 gives FF, 0.25 gives
  // 3F (63.75 cut to 63) and 0.5 gives 7F (127.5 cut to 127).
  EXPECT_EQ(m1->Entries()[0].param, 0xFF3F7FFFu);
  EXPECT_TRUE(m1->Entries()[0].flags & 0x200);
  // The material began with 0x8020; binding the texture clears both bits.
  EXPECT_EQ(m1->flags, 0);
  EXPECT_TRUE(data->format & 0x40);

  // A material without textures or past the list is left alone.
  OSHostSetReportEnabled(false);
  // Material 0 has no textures, 2 is one past the last of the two, and -1 lies before the first.
  for (int material : {0, 2, -1}) {
    req = static_cast<Request*>(_Mem_Alloc(sizeof(Request)));
    *req = {unit, material, 0, 1};
    unit->AddResolveCallback(glTextMgr::TextTextureMeshDataResolveCallBack, req, req);
  }
  EXPECT_EQ(m0->flags, 0);
  unit->flags = 0;
  // The record belongs to the test and is freed below, so the unit lets go of it before it is
  // deleted.
  unit->data = nullptr;
  delete unit;
  StreamDataEntry::DestroyCBMemPool();
  Mem_Free(mem);
}

// Building a slot again and again must not use up the texture names or the memory of either heap.
TEST_F(TextTextureTest, RebuildingAHeldSlotReleasesItsNameAndImage) {
  auto update = [this] {
    InHeap([] {
      glTextMgr::Update(1.0f / 60);
      glTextMgr::Update(1.0f / 60);
    });
  };
  Run("textmgr:settexttexture(0, 32, 8, 8, \"Hi\", hleft, vtop, 'small')");
  update();
  // Measured after a first build and its updates, so what that build allocated is already counted
  // and the later builds should leave both figures as they are.
  u32 core2 = Heap_Avail(Mem_pCore2Heap, 0), gl = Heap_Avail(__gl.heap, 0);
  // No update runs between the hundred builds, so images given up by the builds have no frames in
  // which to be released.
  Run("for i = 1, 100 do textmgr:settexttexture(0, 32, 8, 8, \"Hi\", hleft, vtop, 'small') end");
  const u32 names[5] = {0xBD938535, 0x249AD48F, 0x539DE419, 0xCDF971BA, 0xBAFE412C};
  int used = 0;
  // Counts how many of the five names are in use; a rebuild that kept its old name would push this
  // above 1.
  for (u32 n : names) used += glIsTexture(n);
  EXPECT_EQ(used, 1);
  EXPECT_TRUE(glIsTexture(glTextMgr::GetTextTextureSlot(0)->name));
  // Two updates, as a released image is freed by the second one.
  update();
  EXPECT_EQ(Heap_Avail(Mem_pCore2Heap, 0), core2) << "every image but the slot's own is freed";
  EXPECT_EQ(Heap_Avail(__gl.heap, 0), gl);
}

// A streamed mesh data with one textured material, the text texture put on
// it through the resolve callback.
class TextTextureMeshTest : public TextTextureTest {
 protected:
  // The triangle's material names its texture by kTex, so the two stream files have to agree on
  // it.
  static constexpr u32 kTex = 0x3001, kData = 0x2001;
  void SetUp() override {
    TextTextureTest::SetUp();
    TexRomDesc t;
    t.formatWord = 0x11810000u;
    t.width = t.height = 8;
    WriteDiscFile("city_t.wii", bake::StreamFile({{kTex, TexWriter_Build(t, std::vector<u8>(192, 0))}}));
    // A triangle drawn for real.
    MeshWriter::MeshData tri = UnitsTest_Triangle(kTex);
    // Replaces the fixture triangle's display list with one that draws a triangle (0x90) from
    // vertices 0, 1 and 2, so that Draw leaves a record to look at.
    tri.materials[0].displayList = MeshWriter::DisplayList(0x90, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    WriteDiscFile("city_d.wii", bake::StreamFile({{kData, MeshWriter::Write(tri)}}));
    Mount();
    // The base fixture does not start the stream manager; it is made here, after both stream files
    // are written and mounted.
    ASSERT_TRUE(InHeap([] { return StreamMgr::Create(8192, 6144, StreamUnitTypes_Limits()); }));
    InHeap([] {
      StreamMgr::AddStreamFile(Mesh3dDataStr::kType, "city_d", 100);
      StreamMgr::AddStreamFile(TexRomStr::kType, "city_t", 100);
      return 0;
    });
    // Gives the manager time to open the two files before anything is asked of them.
    for (int i = 0; i < 60; i++) InHeap([] { StreamMgr::Update(0.016f); });
    unit = InHeap([] { return Mesh3dDataStr::Create(kData, 0, 0); });
    ASSERT_NE(unit, nullptr);
    // Create returns the unit before its data has come, so this waits for the data, for at most 60
    // updates.
    for (int i = 0; i < 60 && !unit->MeshData(); i++) InHeap([] { StreamMgr::Update(0.016f); });
    ASSERT_NE(unit->MeshData(), nullptr);
  }
  void TearDown() override {
    // The text manager goes while the mesh data still exists, and the streaming after it. The base
    // TearDown then destroys the text manager once more, so that call has to allow for having
    // nothing left.
    InHeap([] {
      glTextMgr::Destroy();
      StreamMgr::Destroy();
    });
    TextTextureTest::TearDown();
  }
  // What applytexttexture attaches: material 0, the slot, white.
  void Apply(int slot) {
    struct Request {
      StreamDataEntry* entry;
      int material, slot;
      u32 colour;
    };
    auto* req = static_cast<Request*>(InHeap([] { return _Mem_Alloc(sizeof(Request)); }));
    *req = {unit, 0, slot, 0xFFFFFFFFu};
    // The mesh data is resolved already, so the callback runs during this call and the tests can
    // check the entry straight after.
    InHeap([&] { return unit->AddResolveCallback(glTextMgr::TextTextureMeshDataResolveCallBack, req, req); });
  }
  const Mesh3dTexEntry& Entry() const { return unit->MeshData()->materials->Entries()[0]; }
  // Hidden means that the material is marked to be skipped in drawing.
  bool Hidden() const { return unit->MeshData()->materials->flags & MESH3DMAT_SKIPPED; }
  // Draws the mesh data (under ASan a deleted texture object faults).
  void Draw() {
    Mesh3dData_Wii* d = unit->MeshData();
    // Positions and normals are three floats each, hence a stride of 12; texture coordinates are
    // two, hence 8.
    GXSetArray(GX_VA_POS, d->positions, 12, d->numVerts);
    GXSetArray(GX_VA_NRM, d->normals, 12, d->numVerts);
    GXSetArray(GX_VA_TEX0, d->uvs, 8, d->numVerts);
    SetupGeometryFormat(6);
    SetCurrentMaterialType(0);
    NewMeshSetup(d, 0, 0, 6, Mesh3dInitMaterial);
  }
  Mesh3dDataStr* unit = nullptr;
};

// Takes a text texture through binding, clearing and rebuilding. At no point may the material hold
// a texture object that has been deleted.
TEST_F(TextTextureMeshTest, NoMaterialKeepsADeletedTextTexture) {
  Run("textmgr:settexttexture(0, 32, 8, 8, \"Sign\", hleft, vtop, 'normal')");
  // An entry the mesh never bound (the stream unit binds every entry).
  Mesh3dTexEntry& e = unit->MeshData()->materials->Entries()[0];
  // Undoes the binding made by streaming, so that the checks after Apply see the callback's work
  // and not what was there before.
  e.flags &= ~MESH3D_TEX_RESOLVED;
  e.texture = nullptr;
  Apply(0);
  ASSERT_NE(SlotTexture(0), nullptr);
  EXPECT_EQ(unit->MeshData()->materials->Texture(0), SlotTexture(0)) << "the entry is bound and drawn";
  EXPECT_FALSE(Hidden());
  GXHostSetRecording(true);
  GXHostClearRecords();
  Draw();
  ASSERT_EQ(GXHostRecords().size(), 1u);
  // Compares the image address the draw used, which shows more than the entry's pointer: the
  // texture reached the hardware state.
  EXPECT_EQ(GXHostRecords()[0].textures[0], SlotTexture(0)->image) << "the draw reads the text texture";

  // Cleared: the material lets go of the texture and is hidden.
  Run("textmgr:cleartexttexture(0)");
  EXPECT_EQ(Entry().texture.get(), nullptr);
  EXPECT_TRUE(Hidden());
  // Drawing again after the clear shows that the hidden material no longer touches the old
  // texture.
  Draw();

  // Built again over a held slot: the same.
  Run("textmgr:settexttexture(1, 32, 8, 8, \"One\", hleft, vtop, 'normal')");
  Apply(1);
  EXPECT_EQ(Entry().texture.get(), SlotTexture(1));
  Run("textmgr:settexttexture(1, 32, 8, 8, \"Two\", hleft, vtop, 'normal')");
  // A rebuild does not move the material to the new texture. The entry is emptied, and the slot
  // would have to be applied again to show "Two".
  EXPECT_EQ(Entry().texture.get(), nullptr);
  EXPECT_TRUE(Hidden());
  Draw();
}

}  // namespace
