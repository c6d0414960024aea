// The program's file interface: CFile, implemented by FileWII over the
// content manager (one instance, CFile::mpInstance). Read-only; paths are
// remapped (core/filedev.h) before use.
//
// Create, Destroy and the settings are for the main thread; Open, Read and
// Close may be called from the platform read thread too, one read per file
// at a time.
#pragma once

#include "core/dvdcontentmgr.h"
#include "host/types.h"

// An open file: a read position and its content-manager record.
struct WiiFile {
  u32 position = 0;  // bytes
  ContentFileInfo info;
};

ContentFileInfo* File_GetFileInfo(WiiFile* file);
// Copies the file's record into out (a record of its own for reads).
void File_CopyDVDFileInfo(WiiFile* file, ContentFileInfo* out);

class CFile {
 public:
  // No file is created: a fresh, unopened record, or null for an empty path.
  virtual WiiFile* NewFile(const char* path) = 0;
  // The open file, or null (empty or missing path). The mode is not used.
  virtual WiiFile* OpenFile(const char* path, u32 mode) = 0;
  virtual void CloseFile(WiiFile* file) = 0;
  virtual int isEmpty(WiiFile* file) = 0;
  virtual int Modified(WiiFile* file) = 0;
  virtual int Created(WiiFile* file) = 0;
  // Reads up to size bytes at the position, which advances: bytes read.
  virtual u32 Read(WiiFile* file, char* dst, u32 size) = 0;
  virtual u32 Write(WiiFile* file, void* src, u32 size) = 0;
  virtual int GetRow(WiiFile* file, char* dst, int size) = 0;
  virtual void Seek(WiiFile* file, u32 pos, int whence) = 0;
  virtual u32 Length(WiiFile* file) = 0;
  // The file's start on the disc in 16-byte units.
  virtual u32 DiskOffset(WiiFile* file) = 0;
  // The whole file in a new 32-byte aligned block of the current heap, its
  // length rounded up to 32 (the caller frees it with Mem_Free); the length
  // goes to *size. Null when the file
  // cannot be opened or read whole, or memory is short.
  virtual void* Load(const char* path, u32* size) = 0;
  virtual int ReadIOP(WiiFile* file, void* dst, int size) = 0;
  virtual void SetErrorCB(void (*)(int, void*), void*) {}
  virtual void SetReturnOnError(int) {}
  virtual ~CFile() = default;

  // False (reported) when there is no memory for it.
  static bool Create();
  static CFile* GetInstance() { return mpInstance; }
  static void Destroy();

  static CFile* mpInstance;
};
