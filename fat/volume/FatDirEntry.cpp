#include "fat/volume/FatDirEntry.h"

#include <cstring>
#include <string>

#include "fat/format/FatStructures.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatTableImage.h"
#include "fat/volume/FatVolume.h"

namespace {

plm::ByteView View(const uint8_t* entry) { return plm::ByteView(entry, kFatEntryBytes); }

bool IsFat32(const FatVolume* volume) { return volume && volume->pInfo && volume->pInfo->nFatType == kFatType32; }

// A file or directory entry: active, neither a long-name part nor the label.
// Attribute 0 is an ordinary file with no bit set (a backup that clears the
// archive bit leaves it so), and every reader opens it: an entry taken for
// nothing here has its chain left out of the walk and its first cluster left
// unchanged while the resize renumbers its data.
bool IsNamedObject(const uint8_t* entry) {
    const uint8_t a = FatEntryAttribute(View(entry));
    return a != kFatAttrLongName && !(a & kFatAttrLabel) && fat_entry_is_active(entry);
}

} // namespace

bool fat_entry_is_active(const uint8_t* entry) { return entry[0] != 0; }
bool fat_entry_is_file(const uint8_t* entry) {
    return IsNamedObject(entry) && !(FatEntryAttribute(View(entry)) & kFatAttrFolder);
}
bool fat_entry_is_dir(const uint8_t* entry) {
    return IsNamedObject(entry) && (FatEntryAttribute(View(entry)) & kFatAttrFolder);
}
bool fat_entry_is_deleted(const uint8_t* entry) { return FatEntryIsDeleted(View(entry)); }
bool fat_entry_is_dot(const uint8_t* entry) { return FatEntryIsDot(View(entry)); }
bool fat_entry_is_end(const uint8_t* entry) { return FatEntryIsEnd(View(entry)); }
bool fat_entry_is_hidden_or_system(const uint8_t* entry) {
    return fat_entry_is_file(entry) && (FatEntryAttribute(View(entry)) & 0x06);
}

bool fat_entry_has_chain(const FatVolume* volume, const uint8_t* entry) {
    if (!fat_entry_is_file(entry) && !fat_entry_is_dir(entry)) return false;
    const uint64_t first = fat_entry_first_cluster(volume, entry);
    if (first == 0) return false;
    // The end values by type, without a FAT image: a created volume may walk
    // before its image is loaded.
    const uint64_t end = IsFat32(volume) ? 0x0FFFFFF7 : 0xFFF7;
    return first < end;
}

uint64_t fat_entry_first_cluster(const FatVolume* volume, const uint8_t* entry) {
    const plm::ByteView e = View(entry);
    return IsFat32(volume) ? FatEntryFirstCluster(e) : e.u16(26);
}

int fat_entry_set_first_cluster(const FatVolume* volume, uint8_t* entry, uint64_t cluster) {
    const bool fat32 = IsFat32(volume);
    if (cluster > (fat32 ? 0xFFFFFFFFull : 0xFFFFull)) return 0;
    entry[26] = static_cast<uint8_t>(cluster);
    entry[27] = static_cast<uint8_t>(cluster >> 8);
    if (fat32) {
        entry[20] = static_cast<uint8_t>(cluster >> 16);
        entry[21] = static_cast<uint8_t>(cluster >> 24);
    }
    return 1;
}

size_t fat_entry_name_text(const uint8_t* entry, char* text, size_t size) {
    const std::string name = FatShortName(View(entry));
    if (text && size > 0) {
        const size_t n = name.size() < size ? name.size() : size - 1;
        std::memcpy(text, name.data(), n);
        text[n] = '\0';
    }
    return name.size();
}
