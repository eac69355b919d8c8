/*
 * Answers drive and volume queries from the active disk map for letters it lists, and passes every
 * other letter to the matching Windows call. For mapped letters, volume details come from the boot
 * sector read through "\\.\X:", and free space comes from the image length capped by the map's
 * free= value.
 */
#include "platform/DriveQueries.h"

#include <windows.h>
#include <winioctl.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "platform/ImageDevice.h"

namespace plm {

namespace {

// Takes a root such as "c:\"; the map is returned through map so that the entry, which lives in
// map->volumes, stays valid while the caller uses it.
const MappedVolume* Emulated(const char* root, std::shared_ptr<const DiskMap>& map) {
    map = DiskMap::Active();
    if (!map || !root || !std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':') return nullptr;
    return map->Volume(root[0]);
}

void CopyOut(char* out, uint32_t size, const std::string& s) {
    if (!out || size == 0) return;
    // Truncates to fit and always terminates: a size of 4 and "NTFS" give "NTF".
    size_t n = std::min<size_t>(s.size(), size - 1);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

// Boot-sector labels are padded with spaces, so "DATA       " becomes "DATA".
std::string Trimmed(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

} // namespace

uint32_t LogicalDriveStrings(uint32_t bufferLength, char* buffer) {
    std::set<char> letters;
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i)) letters.insert(static_cast<char>('A' + i));
    if (auto map = DiskMap::Active())
        for (auto& v : map->volumes) letters.insert(v.letter);
    // The set sorts the letters and merges mapped letters with real ones; each becomes "C:\" plus
    // a NUL.
    std::string all;
    for (char c : letters) {
        all += c;
        all += ":\\";
        all += '\0';
    }
    // need excludes the final NUL: with letters C and E, need is 8 and the buffer must hold 9. A
    // smaller buffer is left untouched, and need tells the caller what to allocate.
    uint32_t need = static_cast<uint32_t>(all.size());
    if (buffer && bufferLength > need) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[need] = '\0';
    }
    return need;
}

unsigned DriveType(const char* root) {
    std::shared_ptr<const DiskMap> map;
    if (auto* v = Emulated(root, map)) return v->removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
    return GetDriveTypeA(root);
}

bool VolumeInformation(const char* root, char* label, uint32_t labelSize, uint32_t* serial,
                       uint32_t* maxComponentLength, uint32_t* flags, char* fileSystem, uint32_t fileSystemSize) {
    std::shared_ptr<const DiskMap> map;
    const MappedVolume* v = Emulated(root, map);
    if (!v) {
        DWORD s = 0, m = 0, f = 0;
        BOOL ok = GetVolumeInformationA(root, label, labelSize, &s, &m, &f, fileSystem, fileSystemSize);
        if (serial) *serial = s;
        if (maxComponentLength) *maxComponentLength = m;
        if (flags) *flags = f;
        return ok;
    }
    char path[] = "\\\\.\\X:";
    // Index 4 is the X in "\\.\X:".
    path[4] = v->letter;
    uint32_t err = 0;
    auto dev = Device::Open(path, DeviceAccess::Read, &err);
    // The device reads whole sectors only: on a disk of 4096-byte sectors the
    // boot sector is read as one of those.
    const MappedDisk* disk = v->disk >= 0 ? map->Disk(v->disk) : nullptr;
    std::vector<uint8_t> sector(disk ? disk->sectorSize : 512);
    if (!dev || sector.size() < 512 || !dev->ReadAt(0, sector.data(), static_cast<uint32_t>(sector.size()))) {
        // Open can succeed and leave err at 0 while the read fails, so that case reports
        // ERROR_NOT_READY.
        SetLastError(err ? err : ERROR_NOT_READY);
        return false;
    }
    const uint8_t* boot = sector.data();
    ByteView b(boot, 512);
    std::string fs = v->fileSystem, name = v->label;
    uint32_t id = 0;
    // The first match in this order wins. fs= and label= from the map override the boot sector;
    // with no match and no fs=, the volume is refused.
    if (b.Matches(3, "NTFS    ", 8)) {
        if (fs.empty()) fs = "NTFS";
        id = b.u32(72);
    } else if (b.Matches(82, "FAT32", 5)) {
        if (fs.empty()) fs = "FAT32";
        if (!v->labelGiven) name = Trimmed(boot + 71, 11);
        id = b.u32(67);
    } else if (b.Matches(54, "FAT", 3)) {
        if (fs.empty()) fs = "FAT";
        if (!v->labelGiven) name = Trimmed(boot + 43, 11);
        id = b.u32(39);
    }
    if (fs.empty()) {
        SetLastError(ERROR_UNRECOGNIZED_VOLUME);
        return false;
    }
    // FAT writes "NO NAME" for an unlabelled volume, so it is reported as an empty label.
    if (name == "NO NAME") name.clear();
    CopyOut(label, labelSize, name);
    CopyOut(fileSystem, fileSystemSize, fs);
    if (serial) *serial = id;
    if (maxComponentLength) *maxComponentLength = 255;
    if (flags) *flags = fs == "NTFS" ? (FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS)
                                     : FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    return true;
}

bool DiskFreeSpace(const char* root, uint64_t* availableToCaller, uint64_t* totalBytes, uint64_t* freeBytes) {
    std::shared_ptr<const DiskMap> map;
    const MappedVolume* v = Emulated(root, map);
    if (!v) {
        ULARGE_INTEGER a{}, t{}, f{};
        BOOL ok = GetDiskFreeSpaceExA(root, &a, &t, &f);
        if (availableToCaller) *availableToCaller = a.QuadPart;
        if (totalBytes) *totalBytes = t.QuadPart;
        if (freeBytes) *freeBytes = f.QuadPart;
        return ok;
    }
    char path[] = "\\\\.\\X:";
    path[4] = v->letter;
    uint32_t err = 0;
    auto dev = Device::Open(path, DeviceAccess::Read, &err);
    if (!dev) {
        SetLastError(err);
        return false;
    }
    auto* image = dynamic_cast<ImageDevice*>(dev.get());
    // total is 0 for a device that is not an ImageDevice. free is capped at total, so free=10000
    // on a 4096-byte image reports 4096, and an omitted free= reports 0.
    uint64_t total = image ? image->Length() : 0;
    uint64_t free = v->freeBytes < total ? v->freeBytes : total;
    if (availableToCaller) *availableToCaller = free;
    if (totalBytes) *totalBytes = total;
    if (freeBytes) *freeBytes = free;
    return true;
}

bool StorageDeviceNumber(Device& volume, uint32_t* disk, uint32_t* partition) {
    // The reply lands in a zeroed buffer of the struct's size, and its fields are read at their
    // offsets through ByteView.
    uint8_t number[sizeof(STORAGE_DEVICE_NUMBER)] = {};
    uint32_t got = 0;
    if (!volume.IoControl(IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, number, sizeof number, &got)) return false;
    ByteView view(number, sizeof number);
    if (disk) *disk = view.u32(offsetof(STORAGE_DEVICE_NUMBER, DeviceNumber));
    if (partition) *partition = view.u32(offsetof(STORAGE_DEVICE_NUMBER, PartitionNumber));
    return true;
}

} // namespace plm
