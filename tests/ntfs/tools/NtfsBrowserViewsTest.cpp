// The volume browser without a volume: index entries made into nodes (DOS
// names, the volume's own names, folders with further attributes, reparse
// points, damaged entries), and the tree, path, current node and file list
// on nodes made here, in a host window with a tree and a list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ntfs/format/NtfsIndexEntries.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/NtfsBrowserHost.h"

namespace {

// One index entry as a folder index stores it (its key a $FILE_NAME value).
struct Entry {
    // The low 48 bits hold the record number and the top 16 the sequence, as the `3ull << 48`
    // cases show.
    uint64_t reference;
    std::u16string name;
    // Name spaces as NTFS uses them: 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS.
    uint8_t nameSpace = 1;
    uint32_t attributes = 0x20;
    uint32_t reparse = 0;
    int64_t size = 0;
    uint64_t created = 0, modified = 0;
};

// A 16-byte entry header (reference, entry length, key length) is followed by the `$FILE_NAME`
// key: parent, times, allocated and real size, flags, reparse tag, name length in characters, name
// space, then the UTF-16 name. For "a.txt" the key is 0x42+10 = 0x4C bytes, and 0x10+0x4C = 0x5C
// is rounded up to 0x60.
std::vector<uint8_t> EntryBytes(const Entry& e) {
    const size_t keyLength = 0x42 + 2 * e.name.size();
    const size_t length = (0x10 + keyLength + 7) & ~size_t(7);
    std::vector<uint8_t> b(length, 0);
    tb::PutU64(b, 0, e.reference);
    tb::PutU16(b, 8, static_cast<uint16_t>(length));
    tb::PutU16(b, 10, static_cast<uint16_t>(keyLength));
    tb::PutU64(b, 0x10, 5);  // parent: the root folder
    tb::PutU64(b, 0x18, e.created);
    tb::PutU64(b, 0x20, e.modified);
    tb::PutU64(b, 0x38, static_cast<uint64_t>(e.size));
    tb::PutU64(b, 0x40, static_cast<uint64_t>(e.size));
    tb::PutU32(b, 0x48, e.attributes);
    tb::PutU32(b, 0x4C, e.reparse);
    b[0x50] = static_cast<uint8_t>(e.name.size());
    b[0x51] = e.nameSpace;
    for (size_t i = 0; i < e.name.size(); ++i) tb::PutU16(b, 0x52 + 2 * i, e.name[i]);
    return b;
}

// An $INDEX_ROOT value holding the entries and the closing entry, then
// `trailing` bytes of whatever the record held after it.
std::vector<uint8_t> RootValue(const std::vector<Entry>& entries, const std::vector<uint8_t>& trailing = {}) {
    // The first 0x10 bytes are the root header: the indexed attribute type 0x30 and a 4096-byte
    // index record size. The node header at 0x10 puts the first entry at 0x10 past itself, which
    // is 0x20. Used and allocated sizes are set before `trailing` is appended, so those bytes lie
    // past the used part.
    std::vector<uint8_t> v(0x20, 0);
    tb::PutU32(v, 0, 0x30);
    tb::PutU32(v, 8, 4096);
    for (const Entry& e : entries) {
        const std::vector<uint8_t> b = EntryBytes(e);
        v.insert(v.end(), b.begin(), b.end());
    }
    // The closing entry is 0x10 bytes long, carries the end flag and has no key.
    std::vector<uint8_t> last(0x10, 0);
    tb::PutU16(last, 8, 0x10);
    tb::PutU16(last, 12, kNtfsIndexEntryEnd);
    v.insert(v.end(), last.begin(), last.end());
    tb::PutU32(v, 0x10, 0x10);
    tb::PutU32(v, 0x14, static_cast<uint32_t>(v.size() - 0x10));
    tb::PutU32(v, 0x18, static_cast<uint32_t>(v.size() - 0x10));
    v.insert(v.end(), trailing.begin(), trailing.end());
    return v;
}

// Owns the nodes of the parsed chain and deletes them when it goes. `parent` is the node handed to
// the parser as every entry's parent.
struct Parsed {
    bool ok = false;
    std::vector<NtfsBrowserNode*> nodes;
    NtfsBrowserNode parent{};
    ~Parsed() {
        for (NtfsBrowserNode* n : nodes) delete n;
    }
};

void Parse(const std::vector<uint8_t>& value, Parsed& out) {
    const plm::ByteView v(value.data(), value.size());
    uint64_t first = 0, end = 0;
    ASSERT_TRUE(NtfsIndexNodeBounds(v, kNtfsIndexRootHeader, first, end));
    NtfsBrowserNode* chain = nullptr;
    out.ok = CNtfsBrowser::ParseIndexEntries(v, first, end, &out.parent, chain);
    for (NtfsBrowserNode* n = chain; n; n = n->next) out.nodes.push_back(n);
}

std::vector<std::string> Names(const Parsed& p) {
    std::vector<std::string> out;
    for (const NtfsBrowserNode* n : p.nodes) out.push_back(n->name);
    return out;
}

// The expected list drops ".", the volume's own names and the DOS-only name. It keeps the
// Win32-and-DOS, POSIX and Win32 names, including "$Boot.txt", which only begins like a volume
// file's name.
TEST(NtfsBrowserEntries, KeepsOneNodePerLongNameAndLeavesOutTheVolumesOwnNames) {
    const std::vector<Entry> entries = {
        {5 | (5ull << 48), u"."},
        {4, u"$AttrDef"},
        {8, u"$BadClus"},
        {6, u"$BITMAP"},
        {7, u"$Boot"},
        {0x0B, u"$Extend", 1, 0x10000006},
        {2, u"$LogFile"},
        {0, u"$MFT"},
        {1, u"$MFTMirr"},
        {9, u"$Secure"},
        {0x0A, u"$UpCase"},
        {3, u"$Volume"},
        {0x1F, u"$RECYCLE.BIN", 1, 0x10000016},
        {0x40, u"$Boot.txt"},
        {0x41 | (3ull << 48), u"Long name.txt", 1},
        {0x41 | (3ull << 48), u"LONGNA~1.TXT", 2},
        {0x42, u"BOTH.TXT", 3},
        {0x43, u"posix", 0},
    };
    Parsed p;
    Parse(RootValue(entries), p);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"$Boot.txt", "Long name.txt", "BOTH.TXT", "posix"}));
    // The record number without its sequence; the chain in index order, each
    // node under the parent given.
    ASSERT_EQ(p.nodes.size(), 4u);
    // 0x41 | (3 << 48) becomes record 0x41, so the sequence number has been dropped.
    EXPECT_EQ(p.nodes[1]->mftRecord, 0x41);
    EXPECT_EQ(p.nodes[0]->previous, nullptr);
    EXPECT_EQ(p.nodes[2]->previous, p.nodes[1]);
    for (const NtfsBrowserNode* n : p.nodes) EXPECT_EQ(n->parent, &p.parent);
}

TEST(NtfsBrowserEntries, AFolderIsAnyEntryWithTheFolderAttributeAndNoReparseTag) {
    struct Case {
        uint32_t attributes;
        uint32_t reparse;
        uint64_t kind;
    };
    // A folder needs bit 0x10000000 of the key's flags and a zero reparse tag. 0x10 alone or a
    // reparse tag makes the entry a file.
    const Case cases[] = {
        {0x10000000, 0, kNtfsBrowserFolder},
        {0x10000006, 0, kNtfsBrowserFolder},  // System Volume Information: hidden and system
        {0x10000800, 0, kNtfsBrowserFolder},  // compressed
        {0x10000400, 0xA0000003, kNtfsBrowserFile},  // a junction: not descended into
        {0x00000020, 0, kNtfsBrowserFile},
        {0x00000010, 0, kNtfsBrowserFile},  // the folder bit of the standard attributes alone
    };
    for (const Case& c : cases) {
        Parsed p;
        Parse(RootValue({{30, u"entry", 1, c.attributes, c.reparse}}), p);
        ASSERT_EQ(p.nodes.size(), 1u);
        EXPECT_EQ(p.nodes[0]->kind, c.kind) << std::hex << c.attributes << " " << c.reparse;
    }
}

TEST(NtfsBrowserEntries, SizeAndTimesComeFromTheKey) {
    // 29 February 2004 12:00:00 UTC.
    const uint64_t noon = 127222992000000000ull;
    Entry e{30, u"leap.dat", 1, 0x20, 0, 1536, noon, noon + 36000000000ull};
    Parsed p;
    // The second entry has size −5 and a created time of all ones; its modified time is zero. 1536
    // bytes show as "1.50 KB".
    Parse(RootValue({e, {31, u"damaged size", 1, 0x20, 0, -5, ~0ull, 0}}), p);
    ASSERT_EQ(p.nodes.size(), 2u);
    EXPECT_STREQ(p.nodes[0]->sizeText, "1.50 KB");
    EXPECT_STREQ(p.nodes[1]->sizeText, "-5.00 bite");
    plm::LocalTime created, modified;
    ASSERT_TRUE(plm::FileTimeToLocal(noon, created));
    ASSERT_TRUE(plm::FileTimeToLocal(noon + 36000000000ull, modified));
    // The expected fields come from the same local-time conversion, so the check holds in any time
    // zone. The year stays 2004 in all of them.
    const int32_t wantCreated[6] = {created.year, created.month, created.day, created.hour, created.minute,
                                    created.second};
    const int32_t wantModified[6] = {modified.year, modified.month, modified.day, modified.hour, modified.minute,
                                     modified.second};
    EXPECT_EQ(std::memcmp(p.nodes[0]->created, wantCreated, sizeof wantCreated), 0);
    EXPECT_EQ(std::memcmp(p.nodes[0]->modified, wantModified, sizeof wantModified), 0);
    EXPECT_EQ(p.nodes[0]->created[0], 2004);
    // A time the system cannot convert leaves zeros.
    for (int32_t f : p.nodes[1]->created) EXPECT_EQ(f, 0);
}

TEST(NtfsBrowserEntries, ALongChineseNameConvertsWhole) {
    // 255 characters convert to 510 OEM bytes, and the node must hold all of them.
    const std::u16string wide(255, u'文');
    Parsed p;
    Parse(RootValue({{30, wide}}), p);
    ASSERT_EQ(p.nodes.size(), 1u);
    const std::string oem = plm::FromUtf16(wide, plm::CodePage::Oem);
    ASSERT_EQ(oem.size(), 510u);
    EXPECT_EQ(std::string(p.nodes[0]->name), oem);
}

TEST(NtfsBrowserEntries, TheWalkEndsAtTheClosingEntryAndAtDamage) {
    // Whatever the record holds after the closing entry is not read as entries.
    const std::vector<uint8_t> stale = EntryBytes({40, u"stale.txt"});
    Parsed tail;
    Parse(RootValue({{30, u"a.txt"}}, stale), tail);
    EXPECT_EQ(Names(tail), std::vector<std::string>{"a.txt"});

    struct Case {
        const char* what;
        size_t at;        // offset in the second entry
        uint32_t value;   // a 16-bit field written there
    };
    // Each case damages only the second entry. The walk keeps "a.txt", stops there without
    // failing, and never reaches "c.txt".
    const Case cases[] = {
        {"length 0", 8, 0},
        {"length below the fixed fields", 8, 0x20},
        {"length past the used part", 8, 0x4000},
        {"empty name", 0x50, 0},
        {"name past its entry", 0x50, 0x7F},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> v = RootValue({{30, u"a.txt"}, {31, u"b.txt"}, {32, u"c.txt"}});
        // Entries start at 0x20 in the root value, so the second one lies right after the first
        // entry's 0x60 bytes, at 0x80.
        const size_t second = 0x20 + EntryBytes({30, u"a.txt"}).size();
        // The name length is one byte, so it is written directly. The other fields are 16 bits
        // wide. 0x7F characters reach 254 bytes past 0x52, beyond the 0x60-byte entry.
        if (c.at == 0x50) v[second + c.at] = static_cast<uint8_t>(c.value);
        else tb::PutU16(v, second + c.at, static_cast<uint16_t>(c.value));
        Parsed p;
        Parse(v, p);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(Names(p), std::vector<std::string>{"a.txt"}) << c.what;
    }
}


class NtfsBrowserViews : public browser_test::Host {
protected:
    // Each test starts with an empty path head, a root and the volume node "NTFS_DEL (E:)" of the
    // top kind, with record 0.
    void SetUp() override {
        Host::SetUp();
        browser.m_pPathHead = CNtfsBrowser::NewPathNode();
        browser.m_pRoot = CNtfsBrowser::NewNode();
        volume = Add(browser.m_pRoot, "NTFS_DEL (E:)", kNtfsBrowserTop, 0);
    }
    NtfsBrowserNode* Add(NtfsBrowserNode* parent, const std::string& name, uint64_t kind, int64_t record) {
        NtfsBrowserNode* n = CNtfsBrowser::NewNode();
        std::snprintf(n->name, sizeof n->name, "%s", name.c_str());
        n->kind = kind;
        n->mftRecord = record;
        n->parent = parent;
        // `link` walks to the last next pointer, leaving `previous` at the last existing sibling.
        // New nodes therefore go to the end of the chain.
        NtfsBrowserNode** link = &parent->firstChild;
        while (*link) {
            n->previous = *link;
            link = &(*link)->next;
        }
        *link = n;
        return n;
    }
    std::vector<std::string> Path() {
        std::vector<std::string> out;
        // Skips the path head. Each element's length must count its terminator, and its
        // neighbour's `next` must lead back to it.
        for (const NtfsBrowserPathNode* e = browser.m_pPathHead->next; e; e = e->next) {
            EXPECT_EQ(e->length, std::strlen(e->name) + 1);
            EXPECT_EQ(e->previous->next, e);
            out.push_back(e->name);
        }
        return out;
    }
    NtfsBrowserNode* volume = nullptr;
};

TEST_F(NtfsBrowserViews, TreeShowsTheVolumeAndItsSubFoldersEachWithAPlaceholder) {
    Add(volume, "Docs", kNtfsBrowserFolder, 30);
    Add(volume, "a.txt", kNtfsBrowserFile, 31);
    // This node is given the file kind, so it gets no tree item even though folders usually carry
    // that name.
    Add(volume, "System Volume Information", kNtfsBrowserFile, 32);
    Add(volume, "图片", kNtfsBrowserFolder, 33);
    // A second fill gives the same tree rather than adding a second volume item.
    for (int fill = 0; fill < 2; ++fill) {  // a second fill starts over
        browser.FillTree(tree);
        ASSERT_EQ(ChildTexts(TVI_ROOT), std::vector<std::string>{"NTFS_DEL (E:)"});
        const HTREEITEM top = tree.GetRootItem();
        EXPECT_TRUE(Expanded(top));
        EXPECT_EQ(ChildTexts(top), (std::vector<std::string>{"Docs", "图片"}));
        for (HTREEITEM folder : Children(top)) {
            // Each folder item gets a single placeholder child, so the tree shows it as expandable
            // before it is read.
            EXPECT_EQ(ChildTexts(folder), std::vector<std::string>{kNtfsBrowserPlaceholder});
            int image = -1, selected = -1;
            tree.GetItemImage(folder, image, selected);
            EXPECT_EQ(image, 1);
            EXPECT_EQ(selected, 4);
        }
    }
}

TEST_F(NtfsBrowserViews, AVolumeWithoutEntriesShowsItsItemAlone) {
    browser.FillTree(tree);
    EXPECT_EQ(ChildTexts(TVI_ROOT), std::vector<std::string>{"NTFS_DEL (E:)"});
    EXPECT_TRUE(Children(tree.GetRootItem()).empty());
}

TEST_F(NtfsBrowserViews, PathOfAnItemFindsItsNodeInAnyLetterCase) {
    NtfsBrowserNode* docs = Add(volume, "Docs", kNtfsBrowserFolder, 30);
    NtfsBrowserNode* sub = Add(docs, "Sub Folder", kNtfsBrowserFolder, 40);
    const std::string chinese = plm::FromUtf16(std::u16string(255, u'文'), plm::CodePage::Oem);
    NtfsBrowserNode* longName = Add(docs, chinese, kNtfsBrowserFolder, 41);
    browser.FillTree(tree);
    const HTREEITEM top = tree.GetRootItem();
    const HTREEITEM docsItem = Child(top, "Docs");
    ASSERT_NE(docsItem, nullptr);
    // `FillTree` only puts placeholders under "Docs", so the items to look up are inserted by
    // hand. "SUB folder" must still find the node "Sub Folder".
    const HTREEITEM subItem = tree.InsertItem("SUB folder", docsItem);
    const HTREEITEM longItem = tree.InsertItem(chinese.c_str(), docsItem);
    const HTREEITEM missing = tree.InsertItem("gone", subItem);

    struct Case {
        HTREEITEM item;
        std::vector<std::string> path;
        NtfsBrowserNode* node;
    };
    const Case cases[] = {
        {top, {"NTFS_DEL (E:)"}, volume},
        {subItem, {"NTFS_DEL (E:)", "Docs", "SUB folder"}, sub},
        {longItem, {"NTFS_DEL (E:)", "Docs", chinese}, longName},
        // A folder that is not in the nodes: nothing is current, and nothing fails.
        {missing, {"NTFS_DEL (E:)", "Docs", "SUB folder", "gone"}, nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(browser.BuildPath(tree, c.item), 2);
        EXPECT_EQ(Path(), c.path);
        EXPECT_EQ(browser.FindCurrentNode(), 1);
        EXPECT_EQ(browser.m_pCurrent, c.node) << c.path.back();
    }
    // No item: an empty path, which names no node; no root: no current node.
    EXPECT_EQ(browser.BuildPath(tree, nullptr), 0);
    EXPECT_TRUE(Path().empty());
    EXPECT_EQ(browser.FindCurrentNode(), 1);
    EXPECT_EQ(browser.m_pCurrent, nullptr);
    CNtfsBrowser empty;
    EXPECT_EQ(empty.FindCurrentNode(), 0);
    EXPECT_EQ(empty.BuildPath(tree, top), 0);
}

TEST_F(NtfsBrowserViews, FileListShowsTheFilesNewestOfTheChainFirst) {
    Add(volume, "Docs", kNtfsBrowserFolder, 30);
    NtfsBrowserNode* archive = Add(volume, "archive.tar.gz", kNtfsBrowserFile, 77);
    std::snprintf(archive->sizeText, sizeof archive->sizeText, "%s", "1.50 KB");
    const int32_t created[6] = {2009, 7, 14, 9, 5, 3}, modified[6] = {2010, 12, 31, 23, 59, 58};
    std::memcpy(archive->created, created, sizeof created);
    std::memcpy(archive->modified, modified, sizeof modified);
    Add(volume, "README", kNtfsBrowserFile, 78);
    Add(volume, "数据.doc", kNtfsBrowserFile, 123456789012);
    browser.m_pCurrent = volume;
    // Only file nodes get rows, newest-added first. The columns are name, size text, the extension
    // from the last dot, record number, created and modified. Times come as y-m-d h:m:s without
    // zero padding.
    EXPECT_EQ(browser.FillFileList(list), 2);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "数据.doc");
    EXPECT_EQ(rows[0][2], ".doc");
    EXPECT_EQ(rows[0][3], "123456789012");
    EXPECT_EQ(rows[1][0], "README");
    EXPECT_EQ(rows[1][2], "");
    EXPECT_EQ(rows[2], (std::vector<std::string>{"archive.tar.gz", "1.50 KB", ".gz", "77", "2009-7-14 9:5:3",
                                                 "2010-12-31 23:59:58"}));

    // A folder holding only sub-folders, and no current node, empty the list.
    NtfsBrowserNode* docs = volume->firstChild;
    // "Docs" now holds only a folder, so its list has no rows.
    Add(docs, "inner", kNtfsBrowserFolder, 50);
    browser.m_pCurrent = docs;
    EXPECT_EQ(browser.FillFileList(list), 2);
    EXPECT_EQ(list.GetItemCount(), 0);
    browser.m_pCurrent = volume;
    // The list is filled first so the next check shows that a null current node empties a list
    // that had rows.
    browser.FillFileList(list);
    browser.m_pCurrent = nullptr;
    EXPECT_EQ(browser.FillFileList(list), 2);
    EXPECT_EQ(list.GetItemCount(), 0);
}

} // namespace
