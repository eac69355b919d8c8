// The FAT12, FAT16 and FAT32 twins side by side: every named chain routine,
// window step, root reader and folder parser runs on one volume of each
// width that holds the same shapes (fragmented, stepping back, deleted,
// cyclic, out of range, bad and end marks; live and deleted files and
// folders), and each result is recorded in one table. The twins differ only
// where the table says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/Fat16Chain.h"
#include "engine/Fat32Chain.h"
#include "engine/LostFatScan.h"
#include "engine/RecordAlloc.h"
#include "tests/engine/FatFixture.h"

namespace {

using Chain = std::vector<uint64_t>;

// The width of the volume a case runs on.
enum Width { W12, W16, W32 };

class FatTwins : public fatt::FatFixture {
protected:
    // One volume of the width, served as E:, with the same shapes on each.
    // Returns its last cluster.
    uint64_t MakeVolume(Width w) {
        tb::FatFormat f;
        f.kind = w == W12 ? tb::FatKind::Fat12 : w == W16 ? tb::FatKind::Fat16 : tb::FatKind::Fat32;
        f.sectors = w == W12 ? 2880 : w == W16 ? 8192 : 70000;
        f.sectorsPerCluster = 1;
        f.rootEntries = 224;
        uint64_t last = 0;
        plm::DiskMap::Uninstall();
        {
            auto img = NewVolumeImage(f);
            tb::FatVolume vol(*img, 0, f);
            last = vol.ClusterCount() + 1;
            const uint32_t end = w == W12 ? 0xFFF : w == W16 ? 0xFFFF : 0x0FFFFFFF;
            const uint32_t bad = end - 8;   // 0xFF7, 0xFFF7, 0x0FFFFFF7
            const uint32_t end8 = end - 7;  // the lowest end mark
            // The tree: live and deleted files and folders at the root and below it.
            tb::FatEntryOptions at;
            at.longName = tb::LongName::Never;
            at.clusters = {1500, 1502, 1504};
            vol.AddFile("FRAG.BIN", fatt::Bytes(3 * 512, 1), at);
            vol.AddFile("KEEP.TXT", fatt::Bytes(100, 2), ShortOnly());
            vol.AddFile("LOST.TXT", fatt::Bytes(700, 3), ShortOnly());
            vol.Delete("LOST.TXT");
            vol.AddFile("Long name file.txt", fatt::Bytes(10, 4));
            vol.AddFolder("LIVE", ShortOnly());
            vol.AddFile("LIVE/A.TXT", fatt::Bytes(50, 5), ShortOnly());
            vol.AddFile("LIVE/ZERO.TXT", {}, ShortOnly());
            vol.AddFile("LIVE/B.TXT", fatt::Bytes(60, 6), ShortOnly());
            vol.Delete("LIVE/B.TXT");
            vol.AddFolder("GONE", ShortOnly());
            vol.AddFile("GONE/C.TXT", fatt::Bytes(70, 7), ShortOnly());
            vol.Delete("GONE");
            // The chain shapes, on clusters every width has.
            const std::vector<std::pair<uint32_t, uint32_t>> links = {
                {100, 102}, {102, 104}, {104, end},          // fragmented
                {700, 150}, {150, end},                      // steps back before its start
                {200, 201}, {201, 202}, {202, 200},          // cyclic
                {210, 210},                                  // points at itself
                {220, static_cast<uint32_t>(last + 1)},      // out of range
                {230, bad}, {240, 1}, {250, 251},            // bad mark; below 2; 251 free
                {260, end8},                                 // the lowest end mark
                {280, static_cast<uint32_t>(last)}, {static_cast<uint32_t>(last), end},
            };
            for (auto [from, to] : links) vol.SetFatEntry(from, to);
            if (w == W32) vol.SetFatEntry(290, 0x10000005);  // cluster 5 with the reserved bits set
            vol.Flush();
        }
        ServeAsE();
        engine->SetTarget("\\\\.\\e:", "", 0, 0);
        engine->ClearBootSector();
        EXPECT_EQ(0, w == W32 ? engine->ReadFat32BootSector() : engine->ReadFat16BootSector());
        return last;
    }

    static Chain Take(ClusterLink* head) {
        Chain out;
        for (ClusterLink* l = head->pNextLink; l; l = l->pNextLink) out.push_back(l->qwCluster);
        FreeClusterLinks(head);
        FreeRecord(head);
        return out;
    }
    // A named chain routine of the width's twin.
    using Routine = std::function<int(ClusterLink*, uint64_t)>;
    std::vector<std::pair<std::string, Routine>> Routines(Width w) {
        CRecoveryEngine* e = engine.get();
        if (w == W32)
            return {{"ReadFat32Chain", [e](ClusterLink* h, uint64_t s) { return e->ReadFat32Chain(h, s); }},
                    {"GetFat32ClusterChain", [e](ClusterLink* h, uint64_t s) {
                         return GetFat32ClusterChain(h, s, "\\\\.\\e:", 0, e->m_FatBoot);
                     }}};
        return {{"GetVolumeFat16ClusterChain",
                 [e](ClusterLink* h, uint64_t s) { return e->GetVolumeFat16ClusterChain(h, s); }},
                {"GetFat16ClusterChain", [e](ClusterLink* h, uint64_t s) {
                     return GetFat16ClusterChain(h, s, "\\\\.\\e:", 0, e->m_FatBoot);
                 }}};
    }

    // A node as "name", with "/" for a folder, "-" when deleted, "?" when its
    // directory data is lost.
    static std::string Tag(const FatTreeNode* n) {
        std::string t = n->szName;
        if (n->nAttribute == kAttrFolder) t += "/";
        if (n->bDeleted) t += "-";
        if (n->bDirDataLost) t += "?";
        return t;
    }
    static std::string Level(const FatTreeNode* parent) {
        std::vector<std::string> tags;
        for (const FatTreeNode* c = parent ? parent->pFirstChild : nullptr; c; c = c->pNextSibling)
            tags.push_back(Tag(c));
        std::sort(tags.begin(), tags.end());
        std::string out;
        for (const auto& t : tags) out += (out.empty() ? "" : " ") + t;
        return out;
    }
    // The root level and each root folder's children, as "root | LIVE: ... | _ONE: ...".
    std::string Tree(const std::function<void(FatTreeNode*)>& parse) {
        std::string out = Level(VolumeNode());
        for (const char* name : {"LIVE", "_ONE"})
            for (FatTreeNode* n = VolumeNode() ? VolumeNode()->pFirstChild : nullptr; n; n = n->pNextSibling)
                if (std::string(n->szName) == name) {
                    parse(n);
                    out += std::string(" | ") + name + ": " + Level(n);
                }
        return out;
    }
};

// Chains: each twin's named routines give the same list for the same shape.
// The start is always listed; a walk ends at an end or bad mark, a free
// entry, a value below 2 or past the last cluster, and before a repeat.
TEST_F(FatTwins, ChainRoutinesListTheSameClustersOnEveryWidth) {
    for (Width w : {W12, W16, W32}) {
        const uint64_t last = MakeVolume(w);
        struct Case {
            uint64_t start;
            Chain expected;
        };
        std::vector<Case> cases = {
            {0, {0}},
            {100, {100, 102, 104}},
            {1500, {1500, 1502, 1504}},
            {700, {700, 150}},
            {200, {200, 201, 202}},
            {202, {202, 200, 201}},
            {210, {210}},
            {220, {220}},
            {230, {230}},
            {240, {240}},
            {250, {250, 251}},
            {260, {260}},
            {280, {280, last}},
            {300, {300}},  // free: a deleted file's start
            {last + 9, {last + 9}},
        };
        if (w == W32) cases.push_back({290, {290}});
        for (auto& [name, routine] : Routines(w))
            for (const Case& c : cases) {
                ClusterLink* head = NewRecord<ClusterLink>();
                EXPECT_EQ(2, routine(head, c.start)) << name << " start " << c.start;
                EXPECT_EQ(c.expected, Take(head)) << name << " width " << w << " start " << c.start;
            }
    }
}

// Window steps: the FAT16 and FAT32 twins and their engine members read the
// entry of c from a 409,600-byte window whose first entry is that of cluster
// W; 2 when the next entry lies in the window too.
TEST_F(FatTwins, WindowStepsOfBothWidths) {
    struct Case {
        int bits;
        uint64_t windowFirst, cluster, value;  // value: what the window holds for the cluster
        int result;
        uint64_t next;
    };
    const std::vector<Case> cases = {
        {16, 0, 100, 102, 2, 102},
        {16, 256, 100, 0, -1, 100},          // c before the window
        {16, 0, 204799, 5, 2, 5},            // the window's last entry
        {16, 0, 204800, 0, -1, 204800},      // past it
        {16, 256, 300, 100, -1, 100},        // next before the window
        {16, 0, 10, 0xFFFF, 2, 0xFFFF},
        {32, 0, 100, 102, 2, 102},
        {32, 128, 100, 0, -1, 100},
        {32, 0, 102399, 7, 2, 7},
        {32, 0, 102400, 0, -1, 102400},
        {32, 0, 10, 0x0FFFFFFF, -1, 0x0FFFFFFF},
        {32, 0, 11, 0x10000005, -1, 0x10000005},  // the upper bits are kept
    };
    std::vector<uint8_t> window(409600, 0);
    for (const Case& c : cases) {
        std::fill(window.begin(), window.end(), 0);
        const uint64_t at = (c.cluster - c.windowFirst) * (c.bits / 8);
        for (int i = 0; i < c.bits / 8 && c.cluster >= c.windowFirst && at + i < window.size(); ++i)
            window[at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        uint64_t free = 0, member = 0;
        const int r1 = c.bits == 16 ? NextFat16Cluster(window.data(), c.windowFirst, c.cluster, &free)
                                    : Fat32NextClusterInWindow(window.data(), c.windowFirst, c.cluster, &free);
        const int r2 = c.bits == 16 ? engine->NextFat16ClusterTwin(window.data(), c.windowFirst, c.cluster, &member)
                                    : engine->Fat32NextCluster(window.data(), c.windowFirst, c.cluster, &member);
        EXPECT_EQ(c.result, r1) << c.bits << " " << c.cluster;
        EXPECT_EQ(c.result, r2) << c.bits << " " << c.cluster;
        EXPECT_EQ(c.next, free) << c.bits << " " << c.cluster;
        EXPECT_EQ(c.next, member) << c.bits << " " << c.cluster;
    }
}

// Which entries become nodes: the quick scans keep every folder and the
// deleted files (the FAT12/16 root is its region, the FAT32 root its chain)
// and load a folder with its deleted files; the full partition scans keep
// live files too, and a file of no size below the root makes no node. Below
// a deleted folder everything counts as deleted.
TEST_F(FatTwins, RootReadersAndFolderParsersKeepTheSameEntries) {
    const std::string quick =
        "LIVE/ _ONE/- _OST.TXT- | LIVE: _.TXT- | _ONE: _.TXT-";
    const std::string full =
        "FRAG.BIN KEEP.TXT LIVE/ Long name file.txt _ONE/- _OST.TXT- | LIVE: A.TXT _.TXT- | _ONE: _.TXT-";
    for (Width w : {W12, W16, W32}) {
        MakeVolume(w);
        const bool fat16 = w != W32;
        if (fat16) engine->BuildFat16Tree();
        else engine->ScanFat32Volume();
        EXPECT_EQ(quick, Tree([&](FatTreeNode* n) { engine->LoadFatFolder(n, fat16, 0); })) << "width " << w;

        FatTreeNode* holder = engine->m_pFatHolder;
        const FatBootSector boot = engine->m_FatBoot;
        const int root = fat16 ? ReadLostFat16RootDirectory("\\\\.\\e:", "Data", holder, 0, boot)
                               : ReadLostFat32RootDirectory("\\\\.\\e:", "Data", holder, 0, boot);
        EXPECT_EQ(2, root);
        EXPECT_EQ(std::string("Data") + (fat16 ? " (FAT16)" : " (FAT32)"), VolumeNode()->szName);
        std::atomic<uint64_t> progress{0};
        EXPECT_EQ(full, Tree([&](FatTreeNode* n) {
                      EXPECT_EQ(2, fat16 ? ParseLostFat16Directory(n, boot, "\\\\.\\e:", 0, &progress)
                                         : ParseLostFat32Directory(n, boot, "\\\\.\\e:", 0, &progress));
                  }))
            << "width " << w;
        EXPECT_GT(progress.load(), 0u);
        enginet::FreeResults(*engine);
        engine->InitRoots();
        plm::DiskMap::Uninstall();
    }
}

} // namespace
