// Shared set-up of the FAT engine tests: a scratch folder, an engine object
// of the test's own, and images served as drive letters or disks.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/FatTreeNode.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "platform/DiskMap.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/engine/EngineResults.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace fatt {

class FatFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tst::ScratchFolder(std::string("fat-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        engine = std::make_unique<CRecoveryEngine>();
        enginet::PrepareEngine(*engine);
    }

    void TearDown() override {
        plm::DiskMap::Uninstall();
        enginet::FreeResults(*engine);
    }

    void Install(const tb::DiskMapFile& file) {
        tst::InstallDiskMap(file.Text(), dir);
    }

    // A FAT32 volume image of its own, served read-only as drive E:.
    tb::FatFormat Fat32(uint64_t sectors, uint32_t sectorsPerCluster = 1, const std::string& label = "") {
        tb::FatFormat f;
        f.kind = tb::FatKind::Fat32;
        f.sectors = sectors;
        f.sectorsPerCluster = sectorsPerCluster;
        f.label = label;
        return f;
    }
    std::string VolumePath() const { return dir + "\\volume.img"; }
    std::unique_ptr<tb::SparseImage> NewVolumeImage(const tb::FatFormat& f) {
        return std::make_unique<tb::SparseImage>(VolumePath(), f.sectors * f.bytesPerSector);
    }
    void ServeAsE() { Install(tb::DiskMapFile().VolumeImage('E', "volume.img", "ro")); }

    // The quick scan as the main window runs it for drive E:.
    int ScanE() {
        engine->SetTarget("\\\\.\\e:", "", 0, 0);
        engine->ClearBootSector();
        int boot = engine->ReadFat32BootSector();
        if (boot != 0) return boot;
        engine->ScanFat32Volume();
        return 0;
    }

    // Writes a volume image through `fill`, serves it as E: and scans it.
    template <class Fill>
    void ScanOf(const tb::FatFormat& f, Fill fill) {
        {
            auto img = NewVolumeImage(f);
            tb::FatVolume vol(*img, 0, f);
            fill(vol);
            vol.Flush();
        }
        ServeAsE();
        ASSERT_EQ(0, ScanE());
    }

    // Entry options for a name written as its 8.3 form only.
    static tb::FatEntryOptions ShortOnly(int attributes = -1) {
        tb::FatEntryOptions o;
        o.longName = tb::LongName::Never;
        o.attributes = attributes;
        return o;
    }
    // A raw 8.3 entry (for shapes a formatter never writes).
    static std::array<uint8_t, 32> Raw(const std::string& shortName, uint8_t attribute, uint32_t cluster,
                                       uint32_t size, bool deleted = false) {
        std::array<uint8_t, 32> e{};
        auto packed = tb::FatPackShortName(shortName);
        std::memcpy(e.data(), packed.data(), 11);
        if (deleted) e[0] = 0xE5;
        e[11] = attribute;
        e[20] = static_cast<uint8_t>(cluster >> 16);
        e[21] = static_cast<uint8_t>(cluster >> 24);
        e[26] = static_cast<uint8_t>(cluster);
        e[27] = static_cast<uint8_t>(cluster >> 8);
        for (int i = 0; i < 4; ++i) e[28 + i] = static_cast<uint8_t>(size >> (8 * i));
        return e;
    }

    FatTreeNode* VolumeNode() const { return engine->m_pFatHolder->pFirstChild; }
    std::vector<FatTreeNode*> RootNodes() const {
        std::vector<FatTreeNode*> out;
        if (VolumeNode())
            for (FatTreeNode* n = VolumeNode()->pFirstChild; n; n = n->pNextSibling) out.push_back(n);
        return out;
    }
    static std::vector<std::string> Names(const std::vector<FatTreeNode*>& nodes) {
        std::vector<std::string> out;
        for (auto* n : nodes) out.push_back(n->szName);
        return out;
    }

    std::string dir;
    std::unique_ptr<CRecoveryEngine> engine;
};

// Two deleted files for the readers of a deleted file's data, from cluster
// `at` on: CUT.BIN, whose third and fourth clusters were given to a live
// file (LIVE.BIN) after it was deleted, and FREE.BIN, whose clusters are
// all still free. Only CUT.BIN's first two clusters are its own now.
struct DeletedBesideLive {
    tb::FatManifestEntry cut, free;
    std::vector<uint8_t> cutOwn;  // CUT.BIN's bytes up to the live file
};
inline DeletedBesideLive DeletedFilesBesideALiveOne(tb::FatVolume& vol, uint32_t at) {
    const size_t cluster = vol.ClusterBytes();
    auto bytes = [](size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 37 + i * 7 + i / 251);
        return v;
    };
    auto placed = [](std::vector<uint32_t> clusters) {
        tb::FatEntryOptions o;
        o.longName = tb::LongName::Never;
        o.clusters = std::move(clusters);
        return o;
    };
    DeletedBesideLive out;
    out.cut = vol.AddFile("CUT.BIN", bytes(5 * cluster - 100, 41), placed({at, at + 1, at + 2, at + 3, at + 4}));
    out.free = vol.AddFile("FREE.BIN", bytes(4 * cluster - 7, 42), placed({at + 10, at + 11, at + 12, at + 13}));
    vol.Delete("CUT.BIN");
    vol.Delete("FREE.BIN");
    vol.AddFile("LIVE.BIN", bytes(2 * cluster, 43), placed({at + 2, at + 3}));
    out.cutOwn.assign(out.cut.bytes.begin(), out.cut.bytes.begin() + 2 * cluster);
    return out;
}

inline std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 13 + i / 509);
    return v;
}

} // namespace fatt
