// FileWII: the CFile implementation over the content manager. Its error
// callback and return-on-error flag apply to every later Read; they are read
// under a lock because the platform read thread reads while the main thread
// may change them.

#include "core/file_wii.h"

#include <mutex>
#include <new>

#include "core/brixheap.h"
#include "core/filedev.h"
#include "host/os.h"

// Turns paths into open records and reads them sequentially through the content manager. OpenFile
// allocates a record, Read clips each request to the file's end and advances the position, and
// CloseFile closes and frees it; Load chains all three. ContentMgr must be created first, or opens
// and reads fail. The error settings are shared by all files, while the position belongs to one
// record.
CFile* CFile::mpInstance = nullptr;

namespace {

// Records come from the current heap, aligned for the tail bounce block.
constexpr Align_t kRecordAlign = 5;
static_assert(alignof(WiiFile) <= (1u << kRecordAlign), "WiiFile alignment");

// Placement new sets the members' defaults in heap memory, so a record must be released with
// FreeRecord, not delete.
WiiFile* NewRecord() {
  void* p = _Mem_AllocAlign(sizeof(WiiFile), kRecordAlign);
  return p ? new (p) WiiFile() : nullptr;
}

void FreeRecord(WiiFile* file) {
  file->~WiiFile();
  Mem_Free(file);
}

class FileWII : public CFile {
 public:
  WiiFile* NewFile(const char* path) override;
  WiiFile* OpenFile(const char* path, u32 mode) override;
  void CloseFile(WiiFile* file) override;
  int isEmpty(WiiFile*) override { return 0; }
  int Modified(WiiFile*) override { return 0; }
  int Created(WiiFile*) override { return 0; }
  u32 Read(WiiFile* file, char* dst, u32 size) override;
  u32 Write(WiiFile*, void*, u32 size) override { return size; }
  int GetRow(WiiFile*, char*, int) override { return 0; }
  // The third argument is ignored: pos counts from the start of the file. It may lie past the end,
  // where Read returns 0.
  void Seek(WiiFile* file, u32 pos, int) override { file->position = pos; }
  u32 Length(WiiFile* file) override { return file->info.dvd.length; }
  u32 DiskOffset(WiiFile* file) override;
  void* Load(const char* path, u32* size) override;
  int ReadIOP(WiiFile*, void*, int) override { return 0; }
  void SetErrorCB(void (*cb)(int, void*), void* user) override;
  void SetReturnOnError(int flag) override;

 private:
  std::mutex mLock;  // guards the three settings
  void (*mErrorCB)(int, void*) = nullptr;
  void* mErrorUser = nullptr;
  int mReturnOnError = 0;
};

WiiFile* FileWII::NewFile(const char* path) {
  if (!path || !*path) return nullptr;
  return NewRecord();
}

WiiFile* FileWII::OpenFile(const char* path, u32) {
  ContentMgr* mgr = ContentMgr::GetInstance();
  if (!path || !*path || !mgr) return nullptr;
  char remapped[FILEDEV_PATH_SIZE];
  // DVDContentMgr::OpenFile remaps again, which changes nothing in an already remapped path. This
  // call is what rejects one that is too long.
  if (!FileDev_Remap(path, remapped)) return nullptr;
  WiiFile* file = NewRecord();
  if (!file) return nullptr;
  if (!mgr->OpenFile(remapped, &file->info, nullptr)) {
    FreeRecord(file);
    return nullptr;
  }
  file->position = 0;
  return file;
}

void FileWII::CloseFile(WiiFile* file) {
  if (!file) return;
  // A record from NewFile was never opened, so it is only freed.
  if (file->info.open && ContentMgr::GetInstance()) {
    ContentMgr::GetInstance()->CloseFile(&file->info);
  }
  FreeRecord(file);
}

u32 FileWII::Read(WiiFile* file, char* dst, u32 size) {
  ContentMgr* mgr = ContentMgr::GetInstance();
  if (!file || size == 0 || !mgr) return 0;
  u32 length = Length(file);
  // Must precede the subtraction below, which would wrap for a position past the end. With length
  // 100, position 90 and size 32, the read shrinks to 10.
  if (file->position >= length) return 0;
  if (size > length - file->position) size = length - file->position;
  void (*cb)(int, void*);
  void* user;
  int returnOnError;
  {
    // The lock covers only the copy. ReadFile can block for long, and an error callback that calls
    // SetErrorCB would deadlock if mLock were still held.
    std::lock_guard<std::mutex> lk(mLock);
    cb = mErrorCB;
    user = mErrorUser;
    returnOnError = mReturnOnError;
  }
  u32 n = mgr->ReadFile(&file->info, dst, size, (int)file->position, returnOnError, cb, user);
  // ReadFile returns the full size or 0, so a failed read leaves the position in place for a
  // retry.
  file->position += n;
  return n;
}

u32 FileWII::DiskOffset(WiiFile* file) { return (u32)(ContentMgr::GetInstance()->GetStartAddr(&file->info) / 16); }

void* FileWII::Load(const char* path, u32* size) {
  WiiFile* file = OpenFile(path, 0);
  if (!file) return nullptr;
  u32 length = Length(file);
  u32 rounded = (length + 31) & ~31u;
  void* buffer = _Mem_AllocAlign(rounded ? rounded : 32, 5);
  // An empty file succeeds: Read returns 0, which equals the length, and the caller gets a 32-byte
  // block.
  if (buffer && Read(file, static_cast<char*>(buffer), length) != length) {
    OSReport("FileWII::Load - could not read %s\n", path);
    Mem_Free(buffer);
    buffer = nullptr;
  }
  if (buffer && size) *size = length;
  CloseFile(file);
  return buffer;
}

void FileWII::SetErrorCB(void (*cb)(int, void*), void* user) {
  std::lock_guard<std::mutex> lk(mLock);
  mErrorCB = cb;
  mErrorUser = user;
}

void FileWII::SetReturnOnError(int flag) {
  std::lock_guard<std::mutex> lk(mLock);
  mReturnOnError = flag;
}

}  // namespace

ContentFileInfo* File_GetFileInfo(WiiFile* file) { return &file->info; }

void File_CopyDVDFileInfo(WiiFile* file, ContentFileInfo* out) {
  out->dvd = file->info.dvd;
  // The completion callbacks find their record through userData. Left pointing at the source, they
  // would update the wrong record's state.
  out->dvd.userData = out;
  out->readState = file->info.readState.load();
  out->open = file->info.open;
  out->asyncDone = nullptr;
}

bool CFile::Create() {
  if (!mpInstance && !(mpInstance = new (std::nothrow) FileWII()))
    OSReport("CFile::Create - Error, no memory for the file layer\n");
  return mpInstance != nullptr;
}

void CFile::Destroy() {
  delete mpInstance;
  mpInstance = nullptr;
}
