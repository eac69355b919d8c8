// File-system size services that answer from a script, so that the checks
// of the start-up scan can be driven down every branch without the FAT and
// NTFS engines. Answers are kept per boot-sector offset (with a default);
// every call is logged.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/FsSizeServices.h"

namespace dtst {

struct FsAnswers {
    // NTFS tools
    uint64_t ntfsUsed = 0;
    std::optional<uint64_t> ntfsFsSize;  // nothing: the size output is left alone
    bool mounts = true;
    int minimumResult = 1;  // 0 and 9 come with status 2, as the tools give them
    uint64_t ntfsMinimum = 0;
    // FAT engine
    bool fatOpens = true;
    uint64_t fatUsed = 0;
    std::optional<uint64_t> fatFsSize;
    uint32_t fat32Minimum = 0;
    uint32_t fat16Minimum = 0;
};

struct FsScript {
    bool present = true;
    FsAnswers answers;                          // for every offset not listed below
    std::map<uint64_t, FsAnswers> byBootOffset;
    std::vector<std::string> calls;             // "GetUsedSectors@<offset>", ...
    std::vector<NtfsSizeArgs> ntfsArgs;         // of every TestMount and GetMinimumSize
    std::vector<uint64_t> fat16UsedSectors;     // the used-sector argument of GetFat16MinimumSize
    int made = 0, destroyed = 0;                // services objects

    const FsAnswers& For(uint64_t offset) const {
        auto it = byBootOffset.find(offset);
        return it == byBootOffset.end() ? answers : it->second;
    }
};

class ScriptedFsSizeServices : public FsSizeServices {
public:
    explicit ScriptedFsSizeServices(std::shared_ptr<FsScript> script) : m_s(std::move(script)) { ++m_s->made; }
    ~ScriptedFsSizeServices() override { ++m_s->destroyed; }

    bool Present() const override { return m_s->present; }

    uint64_t GetUsedSectors(plm::Device&, int, uint64_t bootOffset, uint64_t, int, int, uint64_t* fsSize) override {
        Log("GetUsedSectors", bootOffset);
        const FsAnswers& a = m_s->For(bootOffset);
        if (a.ntfsFsSize) *fsSize = *a.ntfsFsSize;
        return a.ntfsUsed;
    }
    bool TestMount(plm::Device*, const NtfsSizeArgs& args, uint64_t*, uint64_t*, int* status) override {
        Log("TestMount", args.qwBootOffset);
        m_s->ntfsArgs.push_back(args);
        bool ok = m_s->For(args.qwBootOffset).mounts;
        *status = ok ? 1 : 2;
        return ok;
    }
    int GetMinimumSize(plm::Device*, const NtfsSizeArgs& args, uint64_t* minimum, uint64_t*, int* status) override {
        Log("GetMinimumSize", args.qwBootOffset);
        m_s->ntfsArgs.push_back(args);
        const FsAnswers& a = m_s->For(args.qwBootOffset);
        const bool ok = a.minimumResult != 0 && a.minimumResult != 9;
        if (ok) *minimum = a.ntfsMinimum;
        *status = ok ? 1 : 2;
        return a.minimumResult;
    }
    bool OpenVolume(FatVolumeGeometry& g, plm::Device& disk, uint64_t start, uint64_t count, uint64_t last,
                    int) override {
        Log("OpenVolume", start);
        g.pDevice = &disk;
        g.qwStartSector = start;
        g.qwSectorCount = count;
        g.qwLastSector = last;
        return m_s->For(start * g.nBytesPerSector).fatOpens;
    }
    uint64_t ScanFatUsage(plm::Device&, int, uint64_t bootOffset, int, uint64_t* fsSize) override {
        Log("ScanFatUsage", bootOffset);
        const FsAnswers& a = m_s->For(bootOffset);
        if (a.fatFsSize) *fsSize = *a.fatFsSize;
        return a.fatUsed;
    }
    uint32_t GetFat32MinimumSize(FatVolumeGeometry&, plm::Device&, uint64_t bootOffset, uint64_t, uint64_t,
                                 uint64_t) override {
        Log("GetFat32MinimumSize", bootOffset);
        return m_s->For(bootOffset).fat32Minimum;
    }
    uint32_t GetFat16MinimumSize(FatVolumeGeometry&, plm::Device&, uint64_t bootOffset, uint64_t,
                                 uint64_t usedSectors, uint64_t, uint64_t) override {
        Log("GetFat16MinimumSize", bootOffset);
        m_s->fat16UsedSectors.push_back(usedSectors);
        return m_s->For(bootOffset).fat16Minimum;
    }

private:
    void Log(const char* what, uint64_t at) { m_s->calls.push_back(std::string(what) + "@" + std::to_string(at)); }
    std::shared_ptr<FsScript> m_s;
};

// Installs scripted services for its lifetime.
class ScriptedServicesScope {
public:
    explicit ScriptedServicesScope(std::shared_ptr<FsScript> script)
        : m_previous(SetFsSizeServicesMaker(
              [script] { return std::unique_ptr<FsSizeServices>(new ScriptedFsSizeServices(script)); })) {}
    ~ScriptedServicesScope() { SetFsSizeServicesMaker(std::move(m_previous)); }
    ScriptedServicesScope(const ScriptedServicesScope&) = delete;
    ScriptedServicesScope& operator=(const ScriptedServicesScope&) = delete;

private:
    FsSizeServicesMaker m_previous;
};

} // namespace dtst
