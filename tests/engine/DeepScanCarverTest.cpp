// The engine's deep-scan entry points forward to the carver registered with
// them (the carver lies above the engine), with what they were given; with
// no carver a scan fails to start the way a scan that cannot start does.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "engine/DeepScanCarver.h"
#include "engine/RecoveryEngine.h"

namespace {

class FakeCarver final : public DeepScanCarver {
public:
    int SetTypeFlags(CRecoveryEngine& e, const int32_t* f) override {
        engine = &e;
        flags = f;
        return 7;
    }
    int Start(CRecoveryEngine& e, const DeepScanRequest& r) override {
        engine = &e;
        request = r;
        return 5;
    }
    CRecoveryEngine* engine = nullptr;
    const int32_t* flags = nullptr;
    DeepScanRequest request{};
};

struct Flags {
    std::atomic<uint64_t> done{0}, found{0};
    std::atomic<bool> running{true}, failed{false};
};

} // namespace

TEST(DeepScanCarver, EntryPointsForwardToTheRegisteredCarver) {
    auto engine = std::make_unique<CRecoveryEngine>();
    FakeCarver carver;
    RegisterDeepScanCarver(&carver);
    EXPECT_EQ(&carver, RegisteredDeepScanCarver());

    int32_t switches[kDeepTypeSwitches] = {};
    EXPECT_EQ(7, engine->SetDeepTypeFlags(switches));
    EXPECT_EQ(engine.get(), carver.engine);
    EXPECT_EQ(switches, carver.flags);

    Flags f;
    EXPECT_EQ(5, engine->StartDeepScan(10, 20, &f.done, &f.found, &f.running, &f.failed, 7, "NTFS", 3));
    const DeepScanRequest& r = carver.request;
    EXPECT_EQ(10u, r.firstSector);
    EXPECT_EQ(20u, r.sectorCount);
    EXPECT_EQ(&f.done, r.done);
    EXPECT_EQ(&f.found, r.found);
    EXPECT_EQ(&f.running, r.running);
    EXPECT_EQ(&f.failed, r.failed);
    EXPECT_EQ(7, r.passedValue);
    EXPECT_STREQ("NTFS", r.fileSystem);
    EXPECT_EQ(3, r.callerValue);
    // The carver decides: the engine touches none of the flags itself.
    EXPECT_TRUE(f.running);
    EXPECT_FALSE(f.failed);

    // The values the callers may leave out.
    EXPECT_EQ(5, engine->StartDeepScan(1, 2, &f.done, &f.found, &f.running, &f.failed));
    EXPECT_EQ(0, carver.request.passedValue);
    EXPECT_EQ(nullptr, carver.request.fileSystem);
    EXPECT_EQ(0, carver.request.callerValue);
    RegisterDeepScanCarver(nullptr);
}

TEST(DeepScanCarver, WithoutACarverTheScanDoesNotStart) {
    RegisterDeepScanCarver(nullptr);
    auto engine = std::make_unique<CRecoveryEngine>();
    Flags f;
    EXPECT_EQ(2, engine->StartDeepScan(0, 100, &f.done, &f.found, &f.running, &f.failed));
    EXPECT_FALSE(f.running);
    EXPECT_TRUE(f.failed);
    EXPECT_FALSE(engine->m_hWorker);
    EXPECT_EQ(2, engine->SetDeepTypeFlags(nullptr));
}
