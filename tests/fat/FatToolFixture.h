// Shared set-up of the tests of the FAT tools that walk and write volumes:
// a disk whose bytes around the volume hold a pattern (checked after every
// write), served with the device layer's faults; the volume opened by the
// engine; the tree read back by the engine's own cursors and chains, and by
// the forensic toolkit's command-line readers.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "fat/volume/FatClusterIo.h"
#include "fat/volume/FatDirCursor.h"
#include "fat/volume/FatDirEntry.h"
#include "fat/volume/FatDirWalk.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatOpen.h"
#include "fat/volume/FatRegion.h"
#include "fat/volume/FatTableImage.h"
#include "fat/volume/FatVolume.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/fat/FatEngineFixture.h"
#include "tests/support/LinuxCommand.h"
#include "tests/support/TestPaths.h"

namespace fattool {

using Bytes = std::vector<uint8_t>;

// Bytes of no pattern, different for each seed: a cluster copied to the wrong
// place shows in the file's digest.
inline Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(g());
    return b;
}
using fatengt::kStart;

// A builder volume's format: the kind, its size, sectors per cluster and (FAT16) root entries.
inline tb::FatFormat Format(tb::FatKind kind, uint64_t sectors, uint32_t spc, uint32_t rootEntries = 512) {
    tb::FatFormat f;
    f.kind = kind;
    f.sectors = sectors;
    f.sectorsPerCluster = spc;
    f.rootEntries = rootEntries;
    return f;
}

// A file or directory as a tree read finds it: "\DIR\FILE.TXT" -> bytes
// (directories: empty, with a trailing "\").
using Tree = std::map<std::string, Bytes>;

struct TreeRead {
    FatVolume* volume;
    uint32_t bps;
    Tree* tree;
    std::string error;
};

// Reads every live file by its chain from the FAT image; the chain must
// hold the file's size and stop inside the volume.
inline int VisitForTree(void* user, FatDirCursor* dir, uint8_t* entry) {
    auto* r = static_cast<TreeRead*>(user);
    if (fat_entry_is_dot(entry) || fat_entry_is_deleted(entry) ||
        (!fat_entry_is_file(entry) && !fat_entry_is_dir(entry)))
        return 1;
    char name[16];
    fat_entry_name_text(entry, name, sizeof name);
    const std::string path = std::string(dir->pszPath) + name;
    if (fat_entry_is_dir(entry)) {
        (*r->tree)[path + "\\"] = {};
        return 1;
    }
    const FatVolumeInfo* info = r->volume->pInfo;
    const uint64_t size = uint32_t(entry[28] | entry[29] << 8 | entry[30] << 16 | uint32_t(entry[31]) << 24);
    Bytes data;
    Bytes cluster(static_cast<size_t>(info->nClusterBytes));
    uint64_t c = fat_entry_first_cluster(r->volume, entry);
    for (uint64_t n = 0; data.size() < size; ++n) {
        if (c < 2 || c >= uint64_t(info->qwClusterCount) + 2 || n > uint64_t(info->qwClusterCount)) {
            r->error = path + ": chain leaves the volume";
            return 0;
        }
        if (!fat_clusters_read(r->volume, cluster.data(), c, 1)) {
            r->error = path + ": cluster unreadable";
            return 0;
        }
        data.insert(data.end(), cluster.begin(), cluster.end());
        c = fat_table_get(info->pFat, c);
    }
    data.resize(static_cast<size_t>(size));
    (*r->tree)[path] = data;
    return 1;
}

// Puts a file into the root of an open volume with the engine's own
// primitives: clusters from its FAT image, data by cluster, the entry by
// cursor, the FAT copies stored.
inline bool AddRootFile(FatVolume* v, const char* name11, const Bytes& data) {
    FatVolumeInfo& i = *v->pInfo;
    const size_t cluster = static_cast<size_t>(i.nClusterBytes);
    uint64_t first = 0, prev = 0;
    for (size_t at = 0; at < data.size(); at += cluster) {
        const uint64_t c = fat_table_alloc_cluster(i.pFat);
        if (!c || !fat_table_mark_end(i.pFat, c)) return false;
        if (prev) fat_table_set(i.pFat, prev, static_cast<uint32_t>(c));
        else first = c;
        Bytes piece(cluster, 0);
        std::memcpy(piece.data(), data.data() + at, std::min(cluster, data.size() - at));
        if (!fat_clusters_write(v, piece.data(), c, 1)) return false;
        prev = c;
    }
    FatDirCursor* dir = fat_dir_open(v, i.nFatType == kFatType32 ? uint64_t(i.qwRootCluster) : 0, "\\", 512);
    if (!dir) return false;
    uint8_t* e;
    while ((e = fat_dir_next(dir)) && e[0] != 0 && e[0] != 0xE5) {
    }
    if (!e) {
        fat_dir_discard(dir);
        return false;
    }
    std::memset(e, 0, 32);
    std::memcpy(e, name11, 11);
    e[11] = 0x20;
    fat_entry_set_first_cluster(v, e, first);
    const uint32_t size = static_cast<uint32_t>(data.size());
    std::memcpy(e + 28, &size, 4);
    fat_dir_mark_dirty(dir);
    return fat_dir_close(dir) && fat_table_store_all(i.pFat, v, 512);
}

// The engine tests' fixture (its disk, device, region, volume, the pattern
// around the volume) with volumes of any format, blank disks and tree reads.
class FatToolFixture : public fatengt::FatEngineFixture {
protected:
    // A disk holding a volume of `format` at kStart with the pattern around
    // it; `edit` changes the volume after it was made (the FATs are written
    // after it).
    void MakeDisk(const tb::FatFormat& format, const std::function<void(tb::FatVolume&)>& edit = {}) {
        auto img = NewImage(format.sectors);
        tb::FatVolume vol(*img, kStart, format);
        if (edit) edit(vol);
        vol.Flush();
        manifest = vol.Manifest();
    }
    // A disk with old data in `count` sectors at kStart (for creating volumes).
    void MakeBlankDisk(uint64_t count) {
        NewImage(count)->Fill(kStart, std::min<uint64_t>(count, 8192), {0x6B, 0x1D});
    }
    // A new image for a volume of `count` sectors, the pattern around it,
    // named `image` in the test's folder (made afresh by its first image): a
    // test that reads several volumes with the toolkit keeps each apart, so
    // that one run of the toolkit reads them all.
    std::unique_ptr<tb::SparseImage> NewImage(uint64_t count) {
        Close();
        if (dir.empty()) dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        volumeSectors = sectors = count;
        auto img = std::make_unique<tb::SparseImage>(ImagePath(), (kStart + sectors + fatengt::kAfter) * 512);
        img->Fill(0, kStart, Around());
        img->Fill(kStart + sectors, fatengt::kAfter, Around());
        return img;
    }
    std::string ImagePath() const { return dir + "\\" + image; }

    // Serves the disk (with the device layer's `faults`) and sets the region over the volume.
    void Attach(const std::string& faults = "") {
        Close();
        ASSERT_NO_FATAL_FAILURE(Serve(faults));
        device = FatDevice{disk.get(), "disk 0", 512, kStart + sectors + fatengt::kAfter, {0, 0, 0}, 255, 63};
        ASSERT_EQ(1, fat_region_init(&region, &device, kStart, static_cast<int64_t>(sectors)));
    }
    // Opens the volume with its FAT image and buffers.
    FatVolume* Open() {
        Close();
        volume = fat_open_for_probe(&region);
        if (volume && !fat_volume_alloc_buffers(volume, 512)) Close();
        return volume;
    }
    void Close() {
        if (volume) fat_volume_close(volume);
        volume = nullptr;
    }
    uint64_t Writes() const { return WriteRequests(); }
    // The sectors around the volume still hold their pattern.
    void ExpectSurroundingIntact() { ASSERT_NO_FATAL_FAILURE(ExpectAroundIntact()); }

    // The whole tree as the engine's cursors and chains read it; empty with
    // a failure when the walk fails.
    Tree ReadTree() {
        Tree tree;
        if (!Open()) {
            ADD_FAILURE() << "volume does not open: " << g_strEngineLog.Get();
            return tree;
        }
        TreeRead r{volume, 512, &tree, {}};
        const size_t mark = LogMark();
        if (!fat_dir_walk(volume, 512, VisitForTree, &r)) ADD_FAILURE() << "walk failed: " << r.error << LogSince(mark);
        return tree;
    }
    // The manifest's live entries as a tree read should find them (8.3 names only).
    Tree Expected() const {
        Tree tree;
        for (const auto& e : manifest) {
            if (e.deleted) continue;
            std::string path = e.path;
            for (char& ch : path)
                if (ch == '/') ch = '\\';
            if (e.folder) tree[path + "\\"] = {};
            else tree[path] = e.bytes.empty() ? Bytes(static_cast<size_t>(e.size), 0) : e.bytes;
        }
        return tree;
    }
    // A toolkit command on the image, at the volume's offset: "fsstat", "fls -r -p" ...
    std::string Toolkit(const std::string& tool, const std::string& tail = "") const {
        return tst::RunLinuxCommand(tool + " " + ImageArgs() + " " + tail);
    }
    std::string ImageArgs() const { return "-o " + std::to_string(kStart) + " '" + tst::LinuxPath(ImagePath()) + "'"; }

    uint64_t sectors = 0;
    std::vector<tb::FatManifestEntry> manifest;
};

} // namespace fattool
