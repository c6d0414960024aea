// DVD host layer: the console's disc library over a disc image folder.
//
// The disc is a folder on the host. Mounting it walks the tree once, without
// following symbolic links, and gives every regular file a stable entry number
// and a distinct synthetic disc offset (files laid out in path order), so that
// sorting by disc offset means what it does on the console. Disc paths are
// matched without regard to case, as on the console; ".." is refused, and a
// leading '/' names the disc's root, never the host's. Files are opened one
// component at a time without following links, so no path leaves the folder,
// and without blocking: what is not a regular file is never waited on. A
// file over 4 GB (a file's length is a u32) is not mounted.
//
// Reads are asynchronous: requests queue by priority (0 highest, first come
// first served within one priority) and a drive worker serves one at a time.
// The worker is a step function; by default a host thread calls it every
// millisecond, and in inline mode it runs on the caller: every
// DVDGetDriveStatus call (the polls of the waiting code) and DVDHostStep.
// One step is one millisecond of drive time.
//
// Completion callbacks stand for interrupt handlers: they run inside
// OSHostEnterInterrupt/OSHostLeaveInterrupt and may start the next read.
// A disc may carry its table (DVD_HOST_TABLE_NAME at its root, written by
// the baker or DVDHostWriteDiscTable): every file's path, size and the
// checksum of each block. On such a disc only the listed files have entries,
// and the drive reads whole blocks and checks each against the table: a
// listed file that is missing, of another size, with a block that differs
// or not a regular file is a read error of that file (reported once as
// damaged; the drive then answers DVD_STATE_RETRY, and the read gives
// DVD_RESULT_FATAL_ERROR). A table that is not a regular file, or whose
// files add up to more than a disc holds, is damaged. A disc without a table
// mounts every regular file as it stands.
//
// Tests script the drive: status phases (no disc, wrong disc, retry, fatal),
// which stall reads while they last, forced read results, and a read delay.
//
// Any thread may call these functions; DVDHost* settings are for the main
// thread while no read is queued.
#pragma once

#include <string>
#include <vector>

#include "host/types.h"

// The disc's table and the size of the blocks it checks.
constexpr char DVD_HOST_TABLE_NAME[] = "disc.table";
// The baker's record of the files it made in a disc folder (and the name
// it is written under before it is moved into place): no disc files.
constexpr char DVD_HOST_BAKED_NAME[] = "disc.baked";
constexpr char DVD_HOST_BAKED_TEMP_NAME[] = "disc.baked.part";
constexpr u32 DVD_HOST_TABLE_BLOCK = 0x8000;

// Drive states of DVDGetDriveStatus.
constexpr s32 DVD_STATE_FATAL_ERROR = -1;
constexpr s32 DVD_STATE_END = 0;  // ready, nothing to do
constexpr s32 DVD_STATE_BUSY = 1;
constexpr s32 DVD_STATE_NO_DISK = 4;
constexpr s32 DVD_STATE_WRONG_DISK = 6;
constexpr s32 DVD_STATE_RETRY = 11;

// Read results below zero.
constexpr s32 DVD_RESULT_FATAL_ERROR = -1;
constexpr s32 DVD_RESULT_CANCELED = -3;

constexpr s32 DVD_PRIO_HIGHEST = 0;
constexpr s32 DVD_PRIO_LOWEST = 3;

struct DVDFileInfo;
typedef void (*DVDCallback)(s32 result, DVDFileInfo* fileInfo);

// An open disc file. Plain data: a copy reads the same file and is a read
// target of its own (one read at a time per record).
struct DVDFileInfo {
  u32 startAddr;         // disc offset of the file in 4-byte units
  u32 length;            // bytes
  void* userData;        // the caller's word
  DVDCallback callback;  // of the read in flight
  s32 entry;             // entry number; -1 when not open
};

// Starts the drive (the worker thread unless inline) and mounts the folder of
// Host_Settings().discDir when no disc is mounted. Idempotent.
void DVDInit();
// Entry number of the file at path, or -1 (missing, a folder, or refused).
s32 DVDConvertPathToEntrynum(const char* path);
// FALSE for an entry number that names no file.
BOOL DVDFastOpen(s32 entry, DVDFileInfo* fileInfo);
BOOL DVDOpen(const char* path, DVDFileInfo* fileInfo);
// Cancels the file's reads (as DVDCancel) and marks the record closed.
BOOL DVDClose(DVDFileInfo* fileInfo);

// Queues a read of length bytes at offset into dst; callback(result, info)
// follows with the bytes read or a negative result. Bytes past the end of the
// file read as zero. A file the host cannot read gives DVD_RESULT_FATAL_ERROR,
// is reported once as damaged and leaves the drive in DVD_STATE_FATAL_ERROR
// (a table's file: DVD_STATE_RETRY, above). FALSE (and no callback) for a
// record that is not open,
// already has a read queued or in flight, or negative arguments.
BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* dst, s32 length, s32 offset, DVDCallback callback, s32 prio);
// Synchronous: on return no read of this record is queued or in flight; each
// read taken back has had its callback with DVD_RESULT_CANCELED (a read that
// already finished keeps its own result). Returns 0.
s32 DVDCancel(DVDFileInfo* fileInfo);
// The drive's state: a scripted error phase, else DVD_STATE_BUSY while reads
// are queued, else DVD_STATE_END. Inline mode: runs one drive step first.
s32 DVDGetDriveStatus();

// ---- Host controls -----------------------------------------------------------

// Host: checks that folder is a disc image the game can start from: a folder
// (not the disc's unbaked sources, which hold a "manifest"), with a
// SYSTEM.CNF that is a readable file of any bytes but none (the game reads
// whatever keys it finds in it), the global data set global/global.wii, and
// a table that is whole where it has one. False with a message naming what
// is missing or damaged (host/dvd_folder.cpp).
bool DVDHostCheckDiscFolder(const char* folder, std::string* error);
// Host: the start-up check's rule for the SYSTEM.CNF at path (the baker
// checks the one it ships with it): refused only when it cannot be read or
// is empty, whatever bytes it holds. False with *error naming path.
bool DVDHostCheckSystemCnf(const char* path, std::string* error);
// Mounts the folder as the disc (replacing any other). False, with a report,
// when it is not a readable folder, its table is damaged or reads are queued.
// Reads the table when the folder has one.
bool DVDHostMount(const char* folder);
// Writes the table of the folder's files as they are now (replacing the
// one it had); the step that re-tables a disc edited by hand. With only,
// the table lists those paths alone, each spelt as given (the baker's
// outputs; two that differ only in case are refused). False with a message
// when a file cannot be read or the table not written (host/dvd_table.cpp).
bool DVDHostWriteDiscTable(const char* folder, std::string* error, const std::vector<std::string>* only = nullptr);
// Host: the paths the table of the folder lists (the disc's files when it
// was written). False, with none, when the folder has no table or a
// damaged one.
bool DVDHostListDiscTable(const char* folder, std::vector<std::string>* paths);
// Whether the mounted disc has a table.
bool DVDHostDiscHasTable();
// The mounted disc's identity: its table's own checksum (the table's last
// eight bytes); false for a disc without a table.
bool DVDHostDiscTableSum(u64* sum);
// Inline mode: no worker thread; steps run on the calling thread.
void DVDHostSetInline(bool inlineSteps);
// Runs one drive step now (either mode). True when a read completed.
bool DVDHostStep();
// Appends a drive-status phase: DVDGetDriveStatus answers status for the next
// polls calls (0: until DVDHostClearDriveStatus), then the next phase or a
// healthy drive. While an error phase (no disc, wrong disc, retry, fatal)
// lasts, reads wait.
void DVDHostPushDriveStatus(s32 status, u32 polls);
void DVDHostClearDriveStatus();
// The next count reads complete with result (no bytes move).
void DVDHostForceReadResult(s32 result, u32 count);
// Every read takes this many steps (milliseconds) of drive time.
void DVDHostSetReadDelay(u32 steps);
// Reads queued or in flight; a cancelled read counts until its transfer ends.
u32 DVDHostPendingReads();
// Called (on the caller's thread) for every read accepted by DVDReadAsyncPrio;
// null stops it. Tests use it to see how reads are split.
typedef void (*DVDHostReadObserver)(const DVDFileInfo* fileInfo, s32 length, s32 offset, s32 prio);
void DVDHostSetReadObserver(DVDHostReadObserver observer);
// Number of files on the mounted disc.
s32 DVDHostEntryCount();
// Host: whether a loader's refusal of a disc file counts as a damaged disc
// (DVDHostReportBadFile). Off by default, so that tests of the loaders can
// feed them bad files; the game executable turns it on.
void DVDHostSetBadFileIsReadError(bool on);
// Host: a loader refused the disc file at path (cut short or corrupt), which
// the console would meet as a read error. With DVDHostSetBadFileIsReadError
// on: reported once per path, and from the first such file on the drive
// answers DVD_STATE_RETRY (reads wait) until DVDHostClearDriveStatus, which
// also forgets the files. True when path is newly reported; false (and
// nothing happens) when it was already, or the setting is off. why, when
// given, says what is wrong with it in the "damaged" line (default: its
// loader refused it).
bool DVDHostReportBadFile(const char* path, const char* why = nullptr);
// Host: disc files reported bad (by a loader or found by the drive) since
// the drive status was last cleared.
u32 DVDHostBadFileCount();
// Stops the worker thread and cancels every queued read (their callbacks get
// DVD_RESULT_CANCELED). The disc stays mounted.
void DVDHostShutdown();
