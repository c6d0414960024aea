// NAND host layer: the console's internal-memory file library over a folder.
//
// The NAND root is one host folder (NANDHostSetRoot; by default
// $XDG_DATA_HOME/quickstep/nand, else ~/.local/share/quickstep/nand). Two
// NAND folders are reachable: the title's home directory (NAND_HOME_DIR,
// kept under the root as title/00010000/51534750/data) and "/tmp" (kept as
// tmp). A NAND path is exactly "<folder>/<name>": the name is 1 to 12
// printable ASCII characters, not "." or "..", with no '/'; anything else is
// refused at the call with NAND_RESULT_INVALID (a malformed path) or
// NAND_RESULT_ACCESS (a folder outside the two). Names are never joined into
// host paths: the layer holds its two folders open and works inside them by
// name (the *at calls), never following a link. An entry that is not a
// regular file (a link, a folder) answers NAND_RESULT_ACCESS.
//
// A file opened for writing (NAND_ACCESS_WRITE or NAND_ACCESS_RW) gets its
// new contents all at once when it is closed: until then readers see the
// contents it had, and a process killed or a machine stopped at any moment
// leaves it wholly old or wholly new. A close that cannot store the new
// contents (a full disk: NAND_RESULT_MAXBLOCKS; a host I/O error:
// NAND_RESULT_UNKNOWN; the file deleted meanwhile: NAND_RESULT_NOEXISTS)
// frees the file, which keeps its previous contents; so does the close of a
// file whose write was cut off after moving part of its bytes.
//
// Asynchronous calls check their arguments and answer at once: a non-zero
// start result means nothing was queued and no callback follows. Accepted
// operations queue in order; NANDHostPoll (called by the frame loop on the
// main thread, the thread that called NANDInit) performs them and runs each
// callback, inside OSHostEnterInterrupt/OSHostLeaveInterrupt as the console
// runs them in interrupt context. Callbacks never run on another thread; a
// poll from another thread does nothing. In inline mode (tests) a call made
// on the main thread completes, callback included, before it returns.
//
// Space: files are counted in 16 KB blocks; the title's files (home and tmp)
// are limited to NANDHostLimits' title blocks and files, and NANDCheckAsync
// answers against those limits and the simulated system's free space.
//
// Tests inject faults per operation: start results, completion results (the
// work is not done), short transfers and check answers.
//
// Any thread may start operations; NANDHostPoll and callbacks belong to the
// main thread; the NANDHost* settings are for the main thread while nothing
// is queued.
#pragma once

#include "host/types.h"

// ---- Results ---------------------------------------------------------------

constexpr s32 NAND_RESULT_OK = 0;
constexpr s32 NAND_RESULT_ACCESS = -1;        // not reachable, or not a file
constexpr s32 NAND_RESULT_ALLOC_FAILED = -2;  // the library could not work
constexpr s32 NAND_RESULT_BUSY = -3;
constexpr s32 NAND_RESULT_CORRUPT = -4;
constexpr s32 NAND_RESULT_ECC_CRIT = -5;
constexpr s32 NAND_RESULT_EXISTS = -6;
constexpr s32 NAND_RESULT_INVALID = -8;  // bad argument or path
constexpr s32 NAND_RESULT_MAXBLOCKS = -9;
constexpr s32 NAND_RESULT_MAXFD = -10;
constexpr s32 NAND_RESULT_MAXFILES = -11;
constexpr s32 NAND_RESULT_NOEXISTS = -12;
constexpr s32 NAND_RESULT_UNKNOWN = -64;  // a host I/O error
constexpr s32 NAND_RESULT_FATAL = -128;   // not initialised, or no root folder

// ---- Paths, modes and records -------------------------------------------------

constexpr u32 NAND_MAX_PATH = 64;  // bytes of a path, terminator included
constexpr u32 NAND_MAX_NAME = 12;  // characters of one file name
constexpr u32 NAND_BLOCK_SIZE = 16384;
constexpr const char* NAND_HOME_DIR = "/title/00010000/51534750/data";
constexpr const char* NAND_TMP_DIR = "/tmp";

constexpr u8 NAND_ACCESS_READ = 1;
constexpr u8 NAND_ACCESS_WRITE = 2;
constexpr u8 NAND_ACCESS_RW = 3;

constexpr u8 NAND_PERM_OWNER_READ = 0x10;
constexpr u8 NAND_PERM_OWNER_WRITE = 0x20;
constexpr u8 NAND_PERM_OWNER_MASK = 0x30;

constexpr s32 NAND_SEEK_SET = 0;
constexpr s32 NAND_SEEK_CUR = 1;
constexpr s32 NAND_SEEK_END = 2;

// NANDCheckAsync answer bits.
constexpr u32 NAND_CHECK_TITLE_BLOCKS = 1;   // the title's block limit
constexpr u32 NAND_CHECK_TITLE_FILES = 2;    // the title's file limit
constexpr u32 NAND_CHECK_SYSTEM_BLOCKS = 4;  // the system's free blocks
constexpr u32 NAND_CHECK_SYSTEM_FILES = 8;   // the system's free files

struct NANDCommandBlock;
typedef void (*NANDCallback)(s32 result, NANDCommandBlock* block);

// The caller's record of one asynchronous call; handed back to its callback.
struct NANDCommandBlock {
  void* userData;  // the caller's word; the layer never touches it
};

// The caller's record of an open file. Written by a successful open and
// cleared by close; a record the layer did not open is refused, never used.
struct NANDFileInfo {
  s32 slot;    // the layer's open-file slot + 1; 0 when not open
  u32 serial;  // the slot's opening serial
  u8 mode;     // NAND_ACCESS_*
};

struct NANDStatus {
  u32 ownerId;
  u16 groupId;
  u8 attribute;
  u8 permission;  // NAND_PERM_*: owner read and write on this host
};

// The save banner: its fixed part, then the banner image and up to eight
// icon frames. Stored as is, so multi-byte fields are big-endian.
constexpr u32 NAND_BANNER_TITLE_CHARS = 32;
constexpr u32 NAND_BANNER_ICON_MAX = 8;
struct NANDBanner {
  u8 signature[4];  // NAND_BANNER_SIGNATURE
  u8 flags[4];      // u32
  u8 iconSpeed[2];  // u16: two bits per icon frame, frame i in bits 2i, 2i + 1
  u8 reserved[22];
  u8 title[NAND_BANNER_TITLE_CHARS * 2];    // UTF-16, zero-padded
  u8 comment[NAND_BANNER_TITLE_CHARS * 2];  // UTF-16, zero-padded
  u8 bannerTexture[24576];
  u8 iconTexture[NAND_BANNER_ICON_MAX][4608];
};
static_assert(sizeof(NANDBanner) == 61600, "the save banner is 61,600 bytes");
constexpr u32 NAND_BANNER_SIGNATURE = 0x51534E42;  // "QSNB"

// ---- The library ------------------------------------------------------------

// Makes the calling thread the main thread (the one whose polls run
// callbacks) and readies the layer; the folders are made on first use.
// Idempotent. Returns NAND_RESULT_OK.
s32 NANDInit();
// Copies NAND_HOME_DIR into path (NAND_MAX_PATH bytes). NAND_RESULT_INVALID
// for a null path.
s32 NANDGetHomeDir(char* path);

// The file's status: NAND_RESULT_OK, or NAND_RESULT_NOEXISTS when missing.
s32 NANDGetStatusAsync(const char* path, NANDStatus* status, NANDCallback cb, NANDCommandBlock* block);
// Whether fsBlock more blocks and inode more files fit: *answer gets the
// NAND_CHECK_* bits that would be exceeded (0: room) with NAND_RESULT_OK.
s32 NANDCheckAsync(u32 fsBlock, u32 inode, u32* answer, NANDCallback cb, NANDCommandBlock* block);
// Creates an empty file. NAND_RESULT_EXISTS when the name is taken;
// NAND_RESULT_MAXFILES at the title's file limit. perm and attr are accepted;
// the status always reports owner read and write.
s32 NANDCreateAsync(const char* path, u8 perm, u8 attr, NANDCallback cb, NANDCommandBlock* block);
// Opens an existing file (NAND_ACCESS_*; never creates or truncates) into
// info. NAND_RESULT_NOEXISTS when missing; NAND_RESULT_MAXFD when
// NAND_HOST_MAX_OPEN_FILES files are open.
s32 NANDOpenAsync(const char* path, NANDFileInfo* info, u8 mode, NANDCallback cb, NANDCommandBlock* block);
// Moves the file position; the callback gets the new position. A position
// before the start or past the end is NAND_RESULT_INVALID.
s32 NANDSeekAsync(NANDFileInfo* info, s32 offset, s32 whence, NANDCallback cb, NANDCommandBlock* block);
// Transfers length bytes at the file position; the callback gets the bytes
// moved (fewer at the end of the file). The buffer must be 32-byte aligned
// (else NAND_RESULT_INVALID); the mode must allow the transfer (else
// NAND_RESULT_ACCESS). A write past the title's block limit moves nothing
// and answers NAND_RESULT_MAXBLOCKS.
s32 NANDReadAsync(NANDFileInfo* info, void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block);
s32 NANDWriteAsync(NANDFileInfo* info, const void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block);
s32 NANDCloseAsync(NANDFileInfo* info, NANDCallback cb, NANDCommandBlock* block);
// Closes at once. NAND_RESULT_INVALID (and nothing else happens) when info is
// not a file this layer has open. Queued transfers of the file then fail
// with NAND_RESULT_INVALID.
s32 NANDClose(NANDFileInfo* info);
// Removes the file. NAND_RESULT_NOEXISTS when missing.
s32 NANDDeleteAsync(const char* path, NANDCallback cb, NANDCommandBlock* block);
// Moves the file at path into the folder destDir (NAND_HOME_DIR or "/tmp"),
// keeping its name, by renaming. NAND_RESULT_EXISTS when the folder already
// holds that name (nothing is replaced).
s32 NANDMoveAsync(const char* path, const char* destDir, NANDCallback cb, NANDCommandBlock* block);
// Fills the banner's fixed part: signature, flags, icon speed 0, and the
// title and comment (host-order UTF-16, up to a zero or 32 characters; null
// is empty). The images are left as they are.
void NANDInitBanner(NANDBanner* banner, u32 flags, const u16* title, const u16* comment);

// ---- Host controls ----------------------------------------------------------

// Performs the queued operations (those queued before this call) and runs
// their callbacks. Main thread only; elsewhere it does nothing. Returns the
// number of callbacks run.
u32 NANDHostPoll();
// Inline mode: operations started on the main thread complete at once.
void NANDHostSetInline(bool inlineOps);
// Operations queued and not yet performed.
u32 NANDHostPending();

// Uses path (created if missing) as the NAND root from now on. Closes every
// open file and drops queued operations without their callbacks. False, with
// a report, for an empty or relative path.
bool NANDHostSetRoot(const char* path);
// The host folder of the NAND root.
const char* NANDHostGetRoot();

struct NANDHostLimits {
  u32 titleBlocks = 1024;    // blocks the title's files may take
  u32 titleFiles = 32;       // files the title may hold
  u32 systemBlocks = 16384;  // free blocks of the system besides the title's
  u32 systemFiles = 4096;    // free files of the system besides the title's
};
void NANDHostSetLimits(const NANDHostLimits& limits);
NANDHostLimits NANDHostGetLimits();
constexpr u32 NAND_HOST_MAX_OPEN_FILES = 16;

// Fault injection, by operation.
enum NANDHostOp : u8 {
  NAND_OP_STATUS,
  NAND_OP_CHECK,
  NAND_OP_CREATE,
  NAND_OP_OPEN,
  NAND_OP_SEEK,
  NAND_OP_READ,
  NAND_OP_WRITE,
  NAND_OP_CLOSE,
  NAND_OP_DELETE,
  NAND_OP_MOVE,
  NAND_OP_COUNT
};
// After letting `after` pass, the next times starts of op answer result at
// once (nothing is queued).
void NANDHostInjectStart(NANDHostOp op, s32 result, u32 times, u32 after = 0);
// After letting `after` pass, the next times completions of op deliver result
// instead of doing the work (a failed close frees the file without its new
// contents).
void NANDHostInjectResult(NANDHostOp op, s32 result, u32 times, u32 after = 0);
// From now on the host disk takes bytesLeft more bytes of file data: a write
// past that moves what fits and fails as a full disk (NAND_RESULT_MAXBLOCKS).
void NANDHostInjectDiskFull(u64 bytesLeft);
// The next times reads or writes (op) move shortBy bytes fewer than asked.
void NANDHostInjectShortTransfer(NANDHostOp op, u32 shortBy, u32 times);
// The next times checks complete with result and *answer = answer.
void NANDHostInjectCheck(s32 result, u32 answer, u32 times);
// Clears every injected fault.
void NANDHostClearFaults();
