// The volume browser on volumes Windows made: every folder reached from the
// root through the tree lists the names the forensic toolkit lists for it
// (its allocated entries, read independently by scripts/realdata.sh into
// IMAGE.fls), less DOS names and the volume's own entries.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/ntfs/NtfsBrowserHost.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

struct BrowserImage {
    const char* path;  // below the build folder's realdata/
    uint64_t sector;   // where the volume starts
};

const BrowserImage kImages[] = {
    {"7-undel-ntfs/7-ntfs-undel.dd", 0},
    {"8-jpeg-search/8-jpeg-search.dd", 0},
    {"ntfs-lastaccess.raw", 128},
    {"ntfs-ramslack.raw", 128},
    {"ntfs_index.raw", 128},
};

bool Hidden(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static const std::set<std::string> hidden = {"$attrdef", "$badclus", "$bitmap", "$boot",   "$logfile",
                                                 "$mft",     "$mftmirr", "$secure", "$upcase", "$volume",
                                                 "$extend",  "$recycle.bin", ".", ""};
    return hidden.count(name) != 0;
}

struct Listing {
    std::map<std::string, std::multiset<std::string>> names;  // by folder path ("" the root), OEM code page
    std::set<std::string> folders;  // reachable: no hidden element on the way
};

// Lines "TYPE REF:\tPATH" of allocated entries; "V/V" lines are the
// toolkit's own virtual folders, and a name with ':' is a named stream.
bool ReadListing(const std::string& file, Listing& out) {
    std::ifstream in(tst::SystemPath(file));
    if (!in) return false;
    out.folders.insert("");
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.compare(0, 3, "V/V") == 0) continue;
        const std::string path =
            plm::FromUtf16(plm::ToUtf16(line.substr(tab + 1), plm::CodePage::Utf8), plm::CodePage::Oem);
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.find(':') != std::string::npos) continue;
        if (!out.folders.count(folder) || Hidden(name)) continue;
        out.names[folder].insert(name);
        if (line.compare(0, 3, "d/d") == 0) out.folders.insert(path);
    }
    return true;
}

class NtfsBrowserRealImages : public browser_test::Host, public ::testing::WithParamInterface<BrowserImage> {
protected:
    void TearDown() override {
        plm::DiskMap::Uninstall();
        Host::TearDown();
    }
    std::multiset<std::string> Names(const NtfsBrowserNode* folder) {
        std::multiset<std::string> out;
        for (const NtfsBrowserNode* n = folder->firstChild; n; n = n->next) out.insert(n->name);
        return out;
    }
};

TEST_P(NtfsBrowserRealImages, EveryFolderListsTheNamesItsIndexHolds) {
    const BrowserImage& image = GetParam();
    const std::string folder = tst::BinaryDir() + "/realdata";
    Listing expected;
    if (!ReadListing(folder + "/" + image.path + ".fls", expected))
        GTEST_SKIP() << "no listing of " << image.path << " (scripts/realdata.sh makes it with sleuthkit)";
    tb::DiskMapFile map;
    map.Disk(0, image.path, true);
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), tst::SystemPath(folder)));
    const uint64_t offset = image.sector * 512;
    ASSERT_EQ(browser.OpenVolume(0, offset, "volume"), 1);
    browser.FillTree(tree);

    // Every folder item, opened the way a host opens it, breadth first.
    std::set<std::string> reached;
    std::deque<std::pair<HTREEITEM, std::string>> folders{{tree.GetRootItem(), ""}};
    while (!folders.empty()) {
        const auto [item, path] = folders.front();
        folders.pop_front();
        SCOPED_TRACE(path);
        ASSERT_EQ(browser.BuildPath(tree, item), 2);
        ASSERT_EQ(browser.FindCurrentNode(), 1);
        ASSERT_NE(browser.m_pCurrent, nullptr);
        EXPECT_EQ(browser.ReadCurrentFolder(0, offset, tree, item), 1);
        EXPECT_EQ(Names(browser.m_pCurrent), expected.names[path]);
        reached.insert(path);
        for (HTREEITEM child : Children(item)) {
            const std::string name = tree.GetItemText(child).GetString();
            folders.emplace_back(child, path.empty() ? name : path + "/" + name);
        }
    }
    EXPECT_EQ(reached, expected.folders);
}

INSTANTIATE_TEST_SUITE_P(Windows, NtfsBrowserRealImages, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<BrowserImage>& info) {
                             std::string name = info.param.path;
                             name = name.substr(name.rfind('/') + 1);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
