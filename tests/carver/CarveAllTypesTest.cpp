// Files of every carved type laid one after another on sector boundaries,
// found and measured by the deep scan: each is carved at its sector with the
// length its finder gives, and where that is the file's own length the
// carved bytes are the file.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "carver/DeepFileType.h"
#include "carver/DeepScanStarter.h"
#include "common/Globals.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "platform/WorkerThread.h"
#include "tests/builder/CarvedFiles.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/HangLimit.h"
#include "tests/support/TestPaths.h"

namespace {

class CarveAllTypes : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tst::ScratchFolder("finders-carve-all");
        RegisterDeepScanCarver(&g_DeepScanStarter);
        engine = std::make_unique<CRecoveryEngine>();
        engine->InitRoots();
        engine->ClearTarget();
        io.assign(kIoBufferBytes, 0);
        savedBuffer = g_pIoBuffer;
        g_pIoBuffer = io.data();
        g_bCancelRequest = false;
    }
    void TearDown() override {
        if (engine->m_hWorker) engine->m_hWorker->Wait(~0u);
        plm::DiskMap::Uninstall();
        g_pIoBuffer = savedBuffer;
        FreeDeepTree(&engine->m_pDeepHolder);
        FreePathList(engine->m_pPathAnchor);
        engine->m_pPathAnchor = nullptr;
    }

    std::string dir;
    std::unique_ptr<CRecoveryEngine> engine;
    std::vector<uint8_t> io;
    uint8_t* savedBuffer = nullptr;
};

TEST_F(CarveAllTypes, EveryTypeIsCarvedWithItsLength) {
    struct Placed {
        tb::CarvedSample sample;
        uint64_t sector;
    };
    std::vector<Placed> placed;
    uint64_t sector = 8;
    for (int round = 0; round < 2; ++round)
        for (tb::CarvedSample& s : tb::AllCarvedSamples(round)) {
            const uint64_t n = s.bytes.size();
            placed.push_back({std::move(s), sector});
            // One empty sector after each file, more where its length runs past it.
            sector += (std::max<uint64_t>(n, placed.back().sample.expected) + 511) / 512 + 1;
        }
    const uint64_t sectors = sector + 16;
    {
        tb::SparseImage image(dir + "\\volume.img", sectors * 512);
        for (const Placed& p : placed) image.Write(p.sector * 512, p.sample.bytes);
    }
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap("volume Q file=volume.img ro\n", dir));

    int32_t flags[kDeepTypeSwitches] = {};
    for (int c = kDeepFirstType; c <= kDeepLastType; ++c) flags[c] = 1;
    engine->SetDeepTypeFlags(flags);
    engine->SetTarget("\\\\.\\q:", "", 0, sectors);
    g_qwProgressTotal = sectors;
    g_bWorkerRunning = true;
    ASSERT_EQ(0, engine->StartDeepScan(0, sectors, &g_qwProgressDone, &g_qwDeepFoundFiles, &g_bWorkerRunning,
                                       &g_bDeepScanFailed, 0, "NTFS", 0));
    ASSERT_TRUE(engine->m_hWorker->Wait(tst::kHangLimitMs));
    ASSERT_FALSE(g_bDeepScanFailed.load());

    std::map<uint64_t, const DeepScanNode*> carved;
    ASSERT_TRUE(engine->m_pDeepHolder->pChild);
    for (const DeepScanNode* f = engine->m_pDeepHolder->pChild->pChild; f; f = f->pNext)
        for (const DeepScanNode* n = f->pChild; n; n = n->pNext) carved[n->qwStartOffset] = n;

    auto device = plm::Device::Open("\\\\.\\q:", plm::DeviceAccess::Read);
    ASSERT_TRUE(device);
    for (const Placed& p : placed) {
        const tb::CarvedSample& s = p.sample;
        const auto it = carved.find(p.sector * 512);
        if (it == carved.end()) {
            ADD_FAILURE() << s.what << " (type " << s.code << ") not carved at sector " << p.sector;
            continue;
        }
        const DeepScanNode* n = it->second;
        EXPECT_EQ(uint32_t(s.code), n->dwType) << s.what;
        EXPECT_EQ(s.expected, n->dwLength) << s.what << " at sector " << p.sector;
        if (s.expected != s.bytes.size() || n->dwLength != s.bytes.size()) continue;
        std::vector<uint8_t> back((n->dwLength + 511) / 512 * 512);
        ASSERT_TRUE(device->ReadAt(n->qwStartOffset, back.data(), uint32_t(back.size())));
        EXPECT_EQ(0, std::memcmp(back.data(), s.bytes.data(), s.bytes.size())) << s.what << ": carved bytes differ";
    }
    // Nothing else is carved, except inside a placed file: the rest of the
    // block a file begins in is still examined, and a sector there can look
    // like the start of a file (an MPEG frame that begins on a sector).
    for (const Placed& p : placed) carved.erase(p.sector * 512);
    for (const auto& [offset, n] : carved) {
        bool inside = false;
        for (const Placed& p : placed)
            inside = inside || (offset > p.sector * 512 && offset < p.sector * 512 + p.sample.expected);
        EXPECT_TRUE(inside) << "carved at sector " << offset / 512 << ": type " << n->dwType << ", " << n->dwLength
                            << " bytes";
    }
}

} // namespace
