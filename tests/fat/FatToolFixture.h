// Shared set-up of the tests of the FAT tools that walk and write volumes:
// a disk whose bytes around the volume hold a pattern (checked after every
// write), served with the device layer's faults; the volume opened by the
// engine; the tree read back by the engine's own cursors and chains, and by
// the forensic toolkit's command-line readers.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "fat/FatClusterIo.h"
#include "fat/FatDirCursor.h"
#include "fat/FatDirEntry.h"
#include "fat/FatDirWalk.h"
#include "fat/FatEngine.h"
#include "fat/FatOpen.h"
#include "fat/FatRegion.h"
#include "fat/FatTableImage.h"
#include "fat/FatVolume.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/LinuxCommand.h"
#include "tests/support/TestPaths.h"

namespace fattool {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kStart = 63;   // the volume's first sector
constexpr uint64_t kMargin = 64;  // pattern sectors after it

// What sector `s` outside the volume holds.
inline Bytes Pattern(uint64_t s) {
    Bytes b(512);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xA5 ^ (s * 13 + i));
    return b;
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

class FatToolFixture : public ::testing::Test {
protected:
    void TearDown() override {
        Close();
        disk.reset();
        plm::DiskMap::Uninstall();
    }

    // A disk holding a volume of `format` at kStart, kMargin pattern sectors
    // after it and pattern sectors before it; `edit` changes the volume
    // after it was made (the FATs are written after it).
    void MakeDisk(const tb::FatFormat& format, const std::function<void(tb::FatVolume&)>& edit = {}) {
        dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        sectors = format.sectors;
        tb::SparseImage img(dir + "\\disk.img", (kStart + sectors + kMargin) * 512);
        WritePattern(img);
        tb::FatVolume vol(img, kStart, format);
        if (edit) edit(vol);
        vol.Flush();
        manifest = vol.Manifest();
    }
    // A disk with an empty region of `count` sectors at kStart (for creating volumes).
    void MakeBlankDisk(uint64_t count) {
        dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        sectors = count;
        tb::SparseImage img(dir + "\\disk.img", (kStart + sectors + kMargin) * 512);
        WritePattern(img);
        img.Fill(kStart, sectors, {0x6B, 0x1D});  // old data the new volume replaces
    }
    void WritePattern(tb::SparseImage& img) {
        for (uint64_t s = 0; s < kStart; ++s) img.WriteSector(s, Pattern(s));
        for (uint64_t s = kStart + sectors; s < kStart + sectors + kMargin; ++s) img.WriteSector(s, Pattern(s));
    }
    std::string ImagePath() const { return dir + "\\disk.img"; }

    // Serves the disk (with the device layer's `faults`) and sets the region over the volume.
    void Attach(const std::string& faults = "") {
        Close();
        disk.reset();
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", false);
        if (!faults.empty()) map.Fault(0, faults);
        tst::InstallDiskMap(map.Text(), dir);
        disk = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
        device = FatDevice{disk.get(), "disk 0", 512, kStart + sectors + kMargin, {0, 0, 0}, 255, 63};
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
    uint64_t Writes() const { return plm::DiskMap::Active()->WriteRequests(0); }

    // The whole tree as the engine's cursors and chains read it; empty with
    // a failure when the walk fails.
    Tree ReadTree() {
        Tree tree;
        if (!Open()) {
            ADD_FAILURE() << "volume does not open: " << g_strEngineLog.Get();
            return tree;
        }
        TreeRead r{volume, 512, &tree, {}};
        const size_t mark = g_strEngineLog.Length();
        if (!fat_dir_walk(volume, 512, VisitForTree, &r))
            ADD_FAILURE() << "walk failed: " << r.error << g_strEngineLog.Get().substr(mark);
        return tree;
    }
    // The manifest's live entries as a tree read should find them.
    Tree Expected() const {
        Tree tree;
        for (const auto& e : manifest) {
            if (e.deleted) continue;
            std::string path;
            // The manifest names by the given names; the tree by 8.3 names.
            path = e.path;
            for (char& ch : path)
                if (ch == '/') ch = '\\';
            if (e.folder) tree[path + "\\"] = {};
            else tree[path] = e.bytes.empty() ? Bytes(static_cast<size_t>(e.size), 0) : e.bytes;
        }
        return tree;
    }
    // The sectors around the volume still hold their pattern.
    void ExpectSurroundingIntact() {
        Bytes b(512);
        for (uint64_t s = 0; s < kStart; ++s) {
            ASSERT_TRUE(disk->ReadAt(s * 512, b.data(), 512));
            ASSERT_EQ(Pattern(s), b) << "sector " << s << " before the volume changed";
        }
        for (uint64_t s = kStart + sectors; s < kStart + sectors + kMargin; ++s) {
            ASSERT_TRUE(disk->ReadAt(s * 512, b.data(), 512));
            ASSERT_EQ(Pattern(s), b) << "sector " << s << " after the volume changed";
        }
    }
    // A toolkit command on the image, at the volume's offset: "fsstat", "fls -r -p" ...
    std::string Toolkit(const std::string& tool, const std::string& tail = "") const {
        return tst::RunLinuxCommand(tool + " -o " + std::to_string(kStart) + " '" + tst::LinuxPath(ImagePath()) +
                                    "' " + tail);
    }

    CFatEngine engine;
    std::string dir;
    uint64_t sectors = 0;
    std::vector<tb::FatManifestEntry> manifest;
    std::unique_ptr<plm::Device> disk;
    FatDevice device{};
    FatRegion region{};
    FatVolume* volume = nullptr;
};

} // namespace fattool
