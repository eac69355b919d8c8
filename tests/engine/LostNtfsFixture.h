// Shared set-up of the tests of the full partition scan of NTFS: the search
// filter at its defaults (no extension test) around every test, and both
// phases run as the main window's handler runs them.
#pragma once
#include <string>

#include "engine/ScanFilter.h"
#include "platform/PrivateFolder.h"
#include "tests/engine/NtfsFixture.h"

namespace ntfst {

class LostNtfsFixture : public NtfsFixture {
protected:
    void SetUp() override {
        NtfsFixture::SetUp();
        SetScanFilterDefaults();
        g_bFilterByExt = false;
    }
    void TearDown() override {
        SetScanFilterDefaults();
        NtfsFixture::TearDown();
        plm::RemovePrivateFolder();
    }

    // Both phases for the partition at sector `start` of disk 0, `name` its display text.
    void LostScan(uint64_t start, const std::string& name) {
        engine->ClearTarget();
        engine->SetTarget("\\\\.\\PHYSICALDRIVE0", name, start * 512, 0);
        engine->SetScanMode("NTFS");
        engine->ClearBootSector();
        ASSERT_EQ(0, engine->ReadLostNtfsBootSector());
        g_nOperation = 1;
        g_qwProgressDone = 0;
        g_bWorkerRunning = true;
        g_bWorkerStopped = false;
        engine->StartLostNtfsMftScan(&g_qwProgressDone, &g_bWorkerRunning);
        ASSERT_TRUE(WaitForWorker());
        ASSERT_FALSE(g_bWorkerStopped);
        g_nOperation = 3;
        g_qwProgressDone = 0;
        g_qwProgressTotal = engine->CountTableUnits();
        g_bWorkerRunning = true;
        engine->StartLostNtfsBuildTree(&g_qwProgressDone, &g_bWorkerRunning);
        ASSERT_TRUE(WaitForWorker());
    }
};

} // namespace ntfst
