// Shared set-up of the FAT engine tests: a scratch folder, an engine object
// of the test's own, and images served as drive letters or disks.
#pragma once
#include <gtest/gtest.h>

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
#include "tests/support/TestPaths.h"

namespace fatt {

class FatFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tst::ScratchFolder(std::string("fat-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        engine = std::make_unique<CRecoveryEngine>();
        engine->ListRecordSizes();
        engine->ResetVolumeCount();
        engine->ClearVolumes();
        engine->InitRoots();
        engine->ClearBootSector();
        engine->ClearTarget();
    }

    void TearDown() override {
        plm::DiskMap::Uninstall();
        FreeNtfsTree(&engine->m_pNtfsHolder);
        FreeFatTree(&engine->m_pFatHolder);
        FreeDeepTree(&engine->m_pDeepHolder);
        FreePathList(engine->m_pPathAnchor);
        FreeExtentList(engine->m_pMftExtents);
        engine->m_pPathAnchor = nullptr;
        engine->m_pMftExtents = nullptr;
    }

    void Install(const tb::DiskMapFile& file) {
        auto map = std::make_shared<plm::DiskMap>();
        std::string error;
        ASSERT_TRUE(map->Parse(file.Text(), dir, &error)) << error;
        plm::DiskMap::Install(map);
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

inline std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 13 + i / 509);
    return v;
}

} // namespace fatt
