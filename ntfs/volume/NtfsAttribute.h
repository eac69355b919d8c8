// The NTFS engine's attributes: finding attribute records in an inode's MFT
// records (by type, name and value, and through the attribute list by VCN
// across extent records), opening one as an `ntfs_attr` with its sizes and
// flags, mapping its runlist as it is needed, and reading bytes or whole
// multi-sector blocks from it, resident or not. Compressed attributes are
// read by NtfsCompress.h, to which ntfs_attr_pread hands them.
//
// Every attribute header is checked before a field of it is used: it lies
// inside the record's bytes in use, has the header size of its form, and
// its name, value and mapping pairs lie inside it.
#pragma once
#include <cstdint>

#include "ntfs/format/NtfsNames.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsRunlist.h"

struct ntfs_inode;
struct ntfs_volume;

constexpr uint32_t kNtfsBitmap = 0xB0;
constexpr uint32_t kNtfsVolumeInformation = 0x70;

// Attribute header flags.
constexpr uint16_t kNtfsAttrCompressed = 0x0001;
constexpr uint16_t kNtfsAttrCompressionMask = 0x00FF;
constexpr uint16_t kNtfsAttrEncrypted = 0x4000;
constexpr uint16_t kNtfsAttrSparse = 0x8000;

// `ntfs_attr` state bits.
constexpr uint32_t kNtfsAttrStateSizesSet = 0x01;
constexpr uint32_t kNtfsAttrStateNonResident = 0x02;
constexpr uint32_t kNtfsAttrStateEncrypted = 0x04;
constexpr uint32_t kNtfsAttrStateCompressed = 0x08;
constexpr uint32_t kNtfsAttrStateSparse = 0x10;

// The name of directory indexes; shared, never freed.
extern const ntfschar g_ntfs_i30_name[5];

// The state of one search. Made by ntfs_attr_get_search_ctx.
struct ntfs_attr_search_ctx {
    uint8_t* record;          // the MFT record searched now
    uint8_t* baseRecord;      // the base inode's record while extent records are searched
    uint8_t* attribute;       // the current attribute record (the match after a success)
    uint8_t* baseAttribute;   // the position in the base record while extent records are searched
    int isFirst;              // the next find starts at the current attribute itself
    ntfs_inode* inode;        // the inode whose record is searched now
    uint8_t* listEntry;       // the current attribute-list entry
    ntfs_inode* baseInode;    // null until an attribute-list search starts
};

// An open attribute. Made zero-filled by ntfs_attr_open.
struct ntfs_attr {
    runlist_element* runlist;   // owned; null until mapped
    ntfs_inode* inode;
    uint32_t type;
    ntfschar* name;             // owned, or g_ntfs_i30_name / g_ntfs_empty_name
    uint32_t nameLength;        // units; 0 when there is none
    uint32_t state;             // kNtfsAttrState* bits
    int64_t allocatedSize;
    int64_t dataSize;
    int64_t initializedSize;
    int64_t compressedSize;
    uint32_t compressionBlockSize;       // bytes
    uint32_t compressionBlockSizeMask;   // bytes - 1
    uint32_t compressionBlockClusters;
};

// Search contexts: on an inode (record null: the inode's own record) or on
// a bare record (inode null). Both null: null with -2; out of memory: null.
ntfs_attr_search_ctx* ntfs_attr_get_search_ctx(ntfs_inode* inode, uint8_t* record);
void ntfs_attr_put_search_ctx(ntfs_attr_search_ctx* ctx);
void ntfs_attr_init_search_ctx(ntfs_attr_search_ctx* ctx, ntfs_inode* inode, uint8_t* record);
void ntfs_attr_reinit_search_ctx(ntfs_attr_search_ctx* ctx);

// Searches the context's record from its current attribute. A null name or
// one whose first unit is 0 matches only unnamed attributes; type 0
// enumerates. 0 (ctx->attribute is the match) or -1: -34 not found (the
// context then points where such an attribute would stand), -24 corrupt,
// -2 a name without an inode (no upcase table).
int ntfs_attr_find(uint32_t type, const ntfschar* name, uint32_t nameLength, bool ignoreCase, const uint8_t* value,
                   uint32_t valueLength, ntfs_attr_search_ctx* ctx);
// Searches a whole inode: through its attribute list when it has one (then
// `lowestVcn` picks the extent), else its record. 0 or -1 as above.
int ntfs_attr_lookup(uint32_t type, const ntfschar* name, uint32_t nameLength, bool ignoreCase, int64_t lowestVcn,
                     const uint8_t* value, uint32_t valueLength, ntfs_attr_search_ctx* ctx, uint64_t partitionOffset);
// The attribute-list search behind ntfs_attr_lookup.
int ntfs_external_attr_find(uint32_t type, const ntfschar* name, uint32_t nameLength, bool ignoreCase,
                            int64_t lowestVcn, const uint8_t* value, uint32_t valueLength, ntfs_attr_search_ctx* ctx,
                            uint64_t partitionOffset);

// Opens the attribute of the inode with that type and name (null or empty:
// the unnamed one). A new attribute, or null with the search's error.
ntfs_attr* ntfs_attr_open(ntfs_inode* inode, uint32_t type, const ntfschar* name, uint32_t nameLength,
                          uint64_t partitionOffset);
void ntfs_attr_close(ntfs_attr* attr);
void ntfs_attr_setup(ntfs_attr* attr, ntfs_inode* inode, uint32_t type, ntfschar* name, uint32_t nameLength);
// Sets the sizes and flags once (nothing when they are set already). A
// compression unit that gives a block of 0 bytes or more than
// kNtfsMaxCompressionBlock leaves the block sizes 0: the compressed reader
// then refuses the attribute as corrupt.
void ntfs_attr_init(ntfs_attr* attr, bool nonResident, bool compressed, bool encrypted, bool sparse,
                    int64_t allocatedSize, int64_t dataSize, int64_t initializedSize, int64_t compressedSize,
                    uint8_t compressionUnit);
// The largest compression block the engine reads (bytes).
constexpr uint32_t kNtfsMaxCompressionBlock = 1u << 20;

// Reads `count` bytes at byte `pos` of the attribute: resident, through the
// runlist (holes and the part past the initialized size read as zeros), or
// compressed. The bytes read (at most the data size minus pos), or -1 when
// none could be read (-2 bad arguments, -3 encrypted, -24 corrupt or a
// transfer out of range, or the device's error).
int64_t ntfs_attr_pread(ntfs_attr* attr, int64_t pos, int64_t count, void* buf, uint64_t partitionOffset);
// The part of [pos, pos + count) of a non-resident attribute that lies past
// its initialized size reads as zeros: they are put at the end of `out`, and
// `count` shrinks to the part before (0 when all of it lies past). Returns
// the bytes zero-filled.
int64_t ZeroNtfsPastInitialized(const ntfs_attr* attr, int64_t pos, int64_t& count, uint8_t* out);
// Reads `blockCount` multi-sector blocks of `blockSize` bytes at `pos` and
// undoes their update sequences (a torn block keeps the "BAAD" magic).
// Blocks read, or what ntfs_attr_pread gave when it was 0 or less.
int64_t ntfs_attr_mst_pread(ntfs_attr* attr, int64_t pos, int64_t blockCount, uint32_t blockSize, void* buf,
                            uint64_t partitionOffset);

// The runlist element holding the VCN (mapping the runlist as needed), or
// null: -2 resident attribute or negative VCN, -34 past the end, -24 corrupt.
runlist_element* ntfs_attr_find_vcn(ntfs_attr* attr, int64_t vcn, uint64_t partitionOffset);
// Maps the extent that holds the VCN; 0 or -1.
int ntfs_attr_map_runlist(ntfs_attr* attr, int64_t vcn, uint64_t partitionOffset);
// Maps every extent of the attribute; 0 or -1.
int ntfs_attr_map_whole_runlist(ntfs_attr* attr, uint64_t partitionOffset);

// The value's length (non-resident: the data size); 0 with -2 for null.
int64_t ntfs_get_attribute_value_length(const uint8_t* attribute);
// Copies the whole value into `buf`, which holds the value's length
// (ntfs_get_attribute_value_length) bytes: the bytes copied, 0 on failure.
int64_t ntfs_get_attribute_value(const ntfs_volume* volume, const uint8_t* attribute, uint8_t* buf,
                                 uint64_t partitionOffset);
