// DescMgr: the registry of descriptors (descs), named records of tuning data.
//
// Each owner registers a desc type once (type CRC, text tag, record size, and
// a field table of DescriptorEntry records or a parser of its own). Desc
// files (.ddf) are read in a text form (the XML-like reader) or a binary form
// (0x1BADBABE, then records), into records kept in the manager's own heap
// ("DescMgr Heap" in MEM2) and found by name CRC. Records are in host order:
// the binary reader converts each record field by field through its type's
// table (or the type's flipEndian function when it has no table).
//
// Every record of a type has exactly the type's registered size. A desc that
// replaces another of the same name leaves the older record valid until its
// load group is flushed. Main thread only.
//
// Units: descmgr.cpp (registry, binary reader, look-ups, flushing),
// descmgr_xml.cpp (the text reader).
#pragma once

#include "core/ptr32.h"
#include "host/types.h"

enum class NameKind : u8;
struct XML;
struct XMLKeyword;
struct Heap;
struct DynArray;
struct HashTab;
class MemPool;

// Field codes of a DescriptorEntry.
enum {
  DESC_GROUP = 0,         // a sub-row; its fields follow it in the table
  DESC_FLOAT = 1,         // float
  DESC_INT = 2,           // s32
  DESC_ANGLE = 3,         // degrees -> radians
  DESC_COSANGLE = 4,      // degrees -> cosine
  DESC_COSHALFANGLE = 5,  // degrees -> cosine of half the angle
  DESC_VECTOR = 6,        // three floats
  DESC_BOOL = 7,          // s32 0/1
  DESC_RESERVED = 8,      // no table may use it
  DESC_CRC = 9,           // Keystone::Crc32 of the lower-cased text
  DESC_LODCRC = 10,       // length CRCs: text, text_lod1, ...
  DESC_TEXT = 11,         // text buffer of length bytes
  DESC_COLOUR = 12,       // four floats r, g, b, a (0..1)
  DESC_ENUM = 13,         // index in the name list
  DESC_BITFIELD = 14,     // ParseBitField over the name list
  DESC_PARSE = 15         // the entry's parse function
};

typedef unsigned (*DescParseFn)(const char* text);
typedef void (*DescFormatFn)(unsigned value, char* out);

// One field of a desc type's table: 21 words.
struct DescriptorEntry {
  u32 type;
  u32 offset;                      // in the record, or in the slot of an array group
  Ptr32<const char> tag;           // attribute name; for a group the sub-row's tag
  Ptr32<const char> select;        // groups: attribute picking the slot by name
  Ptr32<const char* const> names;  // slot, enum or bit names
  u32 count;                       // group slots; names for 13 and 14
  u32 counterOffset;               // array group: u32 count of filled slots
  u32 strideOrLength;              // group: slot bytes (0 plain); 10: CRCs; 11: buffer
  Ptr32<void> parse;               // 15: DescParseFn
  Ptr32<void> format;              // 15: DescFormatFn (tools only)
  f32 floatDefault;
  s32 intDefault;
  f32 vectorDefault[3];
  f32 minimum, maximum, step;  // the readers keep values in [minimum, maximum]; step: tools only
  u32 reserved[3];
};
static_assert(sizeof(DescriptorEntry) == 84, "a desc field record is 21 words");

// Builders for field tables (the address fields cannot be constant-initialised).
DescriptorEntry DescEntry_Group(const char* tag, u32 offset, u32 count = 1, u32 stride = 0, u32 counterOffset = 0);
DescriptorEntry DescEntry_Float(u32 type, const char* tag, u32 offset, f32 def);
DescriptorEntry DescEntry_Int(u32 type, const char* tag, u32 offset, s32 def);
DescriptorEntry DescEntry_Vector(const char* tag, u32 offset, f32 x, f32 y, f32 z);
// DESC_TEXT (length = buffer bytes) or DESC_LODCRC (length = CRC count).
DescriptorEntry DescEntry_Sized(u32 type, const char* tag, u32 offset, u32 length);
// DESC_ENUM or DESC_BITFIELD over count names.
DescriptorEntry DescEntry_Names(u32 type, const char* tag, u32 offset, const char* const* names, u32 count, s32 def);
DescriptorEntry DescEntry_Parse(const char* tag, u32 offset, DescParseFn parse, s32 def);
// The entry with the declared range [minimum, maximum] that the readers keep
// its values in.
DescriptorEntry DescEntry_Ranged(DescriptorEntry e, f32 minimum, f32 maximum);
// True when the entry declares a range (minimum and maximum not both 0).
bool Desc_HasRange(const DescriptorEntry* e);

// The text form's degrees to radians, as the reader converts a code-3 field.
constexpr f32 DESC_DEGREES_TO_RADIANS = 0.017453292f;
// "A..B", the declared range as a file writes the field: degrees for the
// angle codes (3, 4 and 5; a cosine range as the angles either side of 0
// whose cosines it holds), else the stored numbers.
void Desc_RangeText(const DescriptorEntry* e, char* out, u32 size);
// A stored value of the field as a file writes it (degrees for code 3;
// the angle of a cosine for 4 and 5), for reports.
double Desc_AsWritten(const DescriptorEntry* e, double stored);

// Brings the stored field at `at` into its range: the declared [minimum,
// maximum] of a float, angle, vector or integer field (both 0: none; a
// code-3 range also takes its ends in degrees as a file writes them, so the
// text "180" of a range declared up to 3.14159 is inside it), the
// name count of an enum, 0..1 for a colour. A word equal to the field's
// default passes (some defaults lie outside the editors' range); NaN
// becomes the default. Returns the words changed; *value gets the first
// value that was out.
int Desc_ClampField(const DescriptorEntry* e, u8* at, double* value);
// Host tools: reads the entry's attribute from the current row of xml into
// dst, converted as the text reader stores it; false when it is absent.
bool Desc_ReadAttribute(XML* xml, const DescriptorEntry* e, u8* dst);
// The first word of text that a field of the engine's fixed list does not
// know, copied into out (null when every word is known, or the field is no
// such list): an enum's one word and each word of a bit field (split at
// '|', ',' and ' ') matched to its names ignoring case; a parsed field's
// word when the parse answers its default.
const char* Desc_UnknownWord(const DescriptorEntry* e, const char* text, char* out, u32 size);

// Swaps every numeric 32-bit word of a record between disc and host order
// (symmetric), by its table; text bytes are left alone. False when a field
// would lie outside size bytes or memory for the walk runs out.
bool Desc_SwapRecord(const DescriptorEntry* fields, int count, void* record, u32 size);

class DescMgr {
 public:
  static constexpr u32 FILE_MAGIC = 0x1BADBABE;
  static constexpr int MAX_TYPES = 64;
  static constexpr int MAX_DESCS = 1000;
  static constexpr u32 KEYWORD_DESCRIPTORS = 64;
  static constexpr u32 KEYWORD_END_DESCRIPTORS = 65;
  static constexpr u32 KEYWORD_CLOSE = 999;

  typedef int (*ParseXMLFn)(XML* xml, void* record);
  typedef void (*FixupFn)(void* record);
  typedef void (*FlipEndianFn)(void* record);

  // One loaded desc; also the 20-byte record image of the binary file.
  struct DescEntry {
    u32 name;
    u32 type;
    u32 flags;  // load group
    u16 owned;    // the record belongs to the manager
    u8 fixedUp;   // Host: the type's fix-up has run on the record (0 in files)
    u8 pad;
    Ptr32<void> data;
  };
  static_assert(sizeof(DescEntry) == 20);

  struct DescType {
    u32 type;
    u32 size;
    const char* tag;
    ParseXMLFn parseXML;
    FixupFn fixup;
    int fieldCount;
    const DescriptorEntry* fields;
    int subRowCount;
    XMLKeyword* subRows;
    FlipEndianFn flipEndian;
    // Host: sees the name text of each record the text reader stores (the
    // in-play report names records by it); null for none.
    void (*hostNamed)(u32 name, const char* text);
  };

  // Makes the manager and its heap of heapSize bytes in MEM2. False (nothing
  // made) when it exists already or memory runs out.
  static bool Create(unsigned heapSize);
  // Frees every desc, table and the heap.
  static void Destroy();

  // Appends a type. False (with a report) when 64 types exist, memory runs
  // out, or the field table is unusable (no leading group, code 8, a field
  // outside the record).
  static bool RegisterType(int type, const char* tag, ParseXMLFn parseXML, FixupFn fixup, int size,
                           const DescriptorEntry* fields, int fieldCount, FlipEndianFn flipEndian);
  // Reads a text desc file; its descs get the load group flags. A desc that
  // cannot be stored (pool or heap exhausted) is skipped with a report.
  // False when the text ends before its "</descriptors>" row, as a file cut
  // short does (the descs before the cut stay), or nothing could be read.
  static bool AddXML(const char* text, int size, int flags);
  // Reads a binary desc file. The whole file is checked first (magic, every
  // record inside the file, of a registered type and of its size); a bad
  // file is refused whole and gives false. False also when memory runs out
  // part way (the descs read so far stay).
  static bool LoadFile(const char* data, int size);

  // The record of that name (and type, unless type is -1); null for name 0.
  // A name that finds nothing is reported (core/hostnames.h).
  static void* FindID(int name, int type);
  // Host: FindID that says nothing, for a look-up whose absence is settled.
  static void* HostProbeFindID(int name, int type);
  static void* FindName(const char* name, int type);
  // Host: whether FindID would find the record, for a check (the records'
  // check at a file's load): no reader looked, so the in-play report counts
  // nothing.
  static bool HostHolds(int name, int type);
  static int CountByType(int type);
  static int FindAllByType(int type, void** out, int max);
  // Host: the name of the loaded desc whose record is data, 0 when none is.
  static u32 HostNameOf(const void* data);
  // Host: glHostBindDataTexture of a texture that the loaded desc data of
  // that type names; the record's name is looked up only when it lacks.
  static void HostBindTexture(u32 texture, const char* type, const void* data);
  // Host: the record of a desc of that type in load group flags (the first
  // in the table's order), null when there is none.
  static void* HostFindInGroup(int type, int flags);
  // Host: the words of a label kind's fixed list, for the text reader's
  // name-hash fields the names table gives that kind: a word the list lacks
  // is said once, as written, with its record. The type that reads such a
  // field registers its list with the type.
  static void HostLabelWords(NameKind kind, bool (*known)(u32 hash));
  // Host: fn sees the name text of each record of the type that the text
  // reader stores; false when the type is not registered.
  static bool HostSetNamedFn(int type, void (*fn)(u32 name, const char* text));
  // Host: the descs the readers dropped for want of room (the entry pool,
  // the hash table or the heap full) since the last call: how many, and the
  // names of the first and the last; the count starts again from 0.
  struct HostDropped {
    u32 count;
    u32 first;
    u32 last;
  };
  static HostDropped HostTakeDropped();
  // Runs each type's fix-up once on each of its records: a record fixed up
  // before is passed over, so Fixup may be called after every load.
  static void Fixup();
  // Removes every desc of the load group, freeing owned records.
  static void Flush(int flags);
  static void Dump();

  static Heap* GetHeap();
  static const DescType* FindType(u32 type);
  // The type registered at index (its keyword number), or null.
  static const DescType* FindTypeAt(u32 index);

  static DescMgr* mpMgr;

  // Host tools only (the disc builder); null in the game. mpfHostNameHash
  // hashes the text of code-9 fields (null: Keystone::Crc32 of the
  // lower-cased text); mpfHostDescRead sees each desc the text reader stores.
  static u32 (*mpfHostNameHash)(const char* text);
  // Host: descs that found no room (pool, heap or table) since Create.
  static u32 mHostNoRoom;
  static void (*mpfHostDescRead)(u32 name, u32 type, const void* record);

 private:
  static bool InsertDesc(u32 name, u32 type, u32 flags, void* data);
  static void HostNoteDropped(u32 name);
  static HostDropped msHostDropped;
  static void FreeDesc(DescEntry* e);
  static void ReadXMLDesc(XML* xml, const DescType* t, int flags);
  static void RebuildKeywords();

  Heap* mpHeap;
  unsigned mHeapSize;
  DynArray* mpTypes;       // DescType, in registration order
  XMLKeyword* mpKeywords;  // MAX_TYPES + 3 pairs
  HashTab* mpDescs;        // name CRC -> DescEntry*
  MemPool* mpPool;         // MAX_DESCS entries
  DynArray* mpReplaced;    // DescEntry* shadowed by a later desc of the same name
};
