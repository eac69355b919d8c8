// The volume browser's node tree: freeing it with the work stack (every node
// after its descendants and before its later siblings, 100,000 levels deep
// without recursion, and whole when the stack cannot grow), the stack cells,
// the path list, and the size texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ntfs/tools/NtfsBrowser.h"
#include "platform/CodePage.h"

namespace {

// What this program frees while recording, and how many more cells the
// browser may allocate before every further allocation fails (-1: no limit).
bool g_recording = false;
std::vector<void*> g_freed;
int g_allocationsLeft = -1;

} // namespace

// Replaces the program-wide nothrow `new`, so allocations made through it obey
// `g_allocationsLeft`. With 2 left, two calls succeed and the third returns null. A zero-byte
// request still gets one byte from malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_allocationsLeft == 0) return nullptr;
    if (g_allocationsLeft > 0) --g_allocationsLeft;
    return std::malloc(size ? size : 1);
}
// Replaces the program-wide `delete` and records each address before freeing it. The capacity
// check stops `push_back` from growing `g_freed`, because growing it would free memory from inside
// this operator. Callers therefore reserve room before recording.
void operator delete(void* p) noexcept {
    if (g_recording && p && g_freed.size() < g_freed.capacity()) g_freed.push_back(p);
    std::free(p);
}
// The sized form forwards to the one above, so frees through either form are recorded.
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

// Builds node trees by hand. `TearDown` clears recording and the allocation limit so that a test
// stopped by a failed assertion cannot pass either one on to the next test.
class NtfsBrowserTree : public ::testing::Test {
protected:
    void TearDown() override {
        g_recording = false;
        g_allocationsLeft = -1;
    }
    // Appends the new node at the end of the parent's sibling chain and sets its back link.
    // Sibling order is therefore the order of the calls, and the expected free orders depend on
    // that.
    NtfsBrowserNode* Child(NtfsBrowserNode* parent, const char* name) {
        NtfsBrowserNode* n = CNtfsBrowser::NewNode();
        std::snprintf(n->name, sizeof n->name, "%s", name);
        n->parent = parent;
        if (!parent->firstChild) {
            parent->firstChild = n;
        } else {
            NtfsBrowserNode* last = parent->firstChild;
            while (last->next) last = last->next;
            last->next = n;
            n->previous = last;
        }
        return n;
    }
    // Makes a fresh root with the "D:" volume under it. The tests call it again after `FreeTree`
    // has cleared `m_pRoot`.
    void Root() {
        browser.m_pRoot = CNtfsBrowser::NewNode();
        volume = Child(browser.m_pRoot, "D:");
    }
    // Frees the browser and gives the names of the nodes freed, in their
    // order (the first free of an address: a stack cell may reuse it later).
    std::vector<std::string> FreeRecorded(const std::set<void*>& nodes, int allocations = -1) {
        // The names are copied now because the nodes cannot be read once `FreeTree` has freed
        // them.
        std::vector<std::pair<void*, std::string>> byAddress;
        for (void* p : nodes) byAddress.emplace_back(p, static_cast<NtfsBrowserNode*>(p)->name);
        g_freed.clear();
        // Reserves room for the nodes plus the work stack's cells, so that recording does not drop
        // entries once `g_freed` is full.
        g_freed.reserve(nodes.size() * 3 + 16);
        g_allocationsLeft = allocations;
        g_recording = true;
        EXPECT_EQ(0, browser.FreeTree());
        g_recording = false;
        g_allocationsLeft = -1;
        std::vector<std::string> names;
        std::set<void*> seen;
        // Only the first free of an address counts, and the names come out in free order. An
        // address whose node was unrecorded or already counted gives no name.
        for (void* p : g_freed)
            if (seen.insert(p).second)
                for (const auto& [address, name] : byAddress)
                    if (address == p) names.push_back(name);
        return names;
    }
    // Collects every address with an explicit stack, so the 100,000-deep chain does not recurse in
    // the test either.
    std::set<void*> NodesOf(NtfsBrowserNode* root) {
        std::set<void*> s;
        std::vector<NtfsBrowserNode*> todo{root};
        while (!todo.empty()) {
            NtfsBrowserNode* n = todo.back();
            todo.pop_back();
            s.insert(n);
            for (NtfsBrowserNode* c = n->firstChild; c; c = c->next) todo.push_back(c);
        }
        return s;
    }

    CNtfsBrowser browser;
    NtfsBrowserNode* volume = nullptr;
};

TEST_F(NtfsBrowserTree, FreesEveryNodeAfterItsDescendantsAndBeforeItsLaterSiblings) {
    Root();
    NtfsBrowserNode* a = Child(volume, "a");
    Child(Child(a, "a1"), "a1x");
    Child(a, "a2");
    Child(volume, "b");
    NtfsBrowserNode* c = Child(volume, "c");
    Child(Child(Child(c, "c1"), "c1x"), "c1xy");
    // The current node points into the tree, so the test also checks that freeing clears it.
    browser.m_pCurrent = c;
    // Post-order freeing, for example: a1x, then a1, then a2, then a itself, then b.
    const std::vector<std::string> want = {"a1x", "a1", "a2", "a", "b", "c1xy", "c1x", "c1", "c", "D:", ""};
    // Also when the work stack cannot grow at some point: the walk ends
    // and the rest is freed all the same.
    for (int allocations : {-1, 1, 2, 3, 5, 8}) {
        SCOPED_TRACE(allocations);
        // `FreeTree` emptied the tree in the previous round, so each limited round builds a
        // smaller one. Its exact order is not checked, only that every node is freed.
        if (allocations != -1) {
            Root();
            NtfsBrowserNode* x = Child(volume, "x");
            Child(Child(x, "x1"), "x1y");
            Child(volume, "z");
        }
        const auto nodes = NodesOf(browser.m_pRoot);
        const auto freed = FreeRecorded(nodes, allocations);
        if (allocations == -1) {
            EXPECT_EQ(want, freed);
        }
        EXPECT_EQ(nodes.size(), freed.size());
        EXPECT_EQ(nullptr, browser.m_pRoot);
        EXPECT_EQ(nullptr, browser.m_pCurrent);
    }
}

TEST_F(NtfsBrowserTree, FreesAChainOf100000NestedFoldersWithoutRecursion) {
    Root();
    NtfsBrowserNode* n = volume;
    // Links the nodes through `firstChild` alone. With the root and the volume this makes 100,002
    // nodes, and a recursive free would need 100,000 nested frames.
    for (int i = 0; i < 100000; ++i) {
        NtfsBrowserNode* c = CNtfsBrowser::NewNode();
        ASSERT_TRUE(c);
        c->parent = n;
        n->firstChild = c;
        n = c;
    }
    const auto nodes = NodesOf(browser.m_pRoot);
    ASSERT_EQ(100002u, nodes.size());
    g_freed.clear();
    g_freed.reserve(400000);
    g_recording = true;
    EXPECT_EQ(0, browser.FreeTree());
    g_recording = false;
    std::set<void*> freed;
    // Frees of stack cells are in `g_freed` too, so only the addresses of tree nodes are counted.
    for (void* p : g_freed)
        if (nodes.count(p)) freed.insert(p);
    EXPECT_EQ(nodes.size(), freed.size());
    EXPECT_EQ(nullptr, browser.m_pRoot);
}

TEST_F(NtfsBrowserTree, EmptyBrowsersAndPathLists) {
    EXPECT_EQ(0, browser.FreeTree()) << "an empty browser";

    // A path list without a tree: only the list is freed.
    browser.m_pPathHead = CNtfsBrowser::NewPathNode();
    std::set<void*> path{browser.m_pPathHead};
    NtfsBrowserPathNode* last = browser.m_pPathHead;
    for (int i = 0; i < 3; ++i) {
        NtfsBrowserPathNode* e = CNtfsBrowser::NewPathNode();
        e->previous = last;
        last->next = e;
        last = e;
        path.insert(e);
    }
    g_freed.clear();
    g_freed.reserve(64);
    g_recording = true;
    EXPECT_EQ(0, browser.FreeTree());
    g_recording = false;
    const std::set<void*> freed(g_freed.begin(), g_freed.end());
    // `freed` is a set, so this checks that each path element was freed, not how often.
    for (void* p : path) EXPECT_EQ(1u, freed.count(p));
    EXPECT_EQ(nullptr, browser.m_pPathHead);

    // A volume node without children: it and the root, nothing else.
    Root();
    const auto nodes = NodesOf(browser.m_pRoot);
    EXPECT_EQ((std::vector<std::string>{"D:", ""}), FreeRecorded(nodes));

    // No base cell for the walk: nothing is freed, and a later call frees all.
    Root();
    // With no allocation left, `FreeTree` cannot make the base cell. It returns 0 and leaves
    // `m_pRoot` set, and the next call, without a limit, frees both nodes.
    g_allocationsLeft = 0;
    EXPECT_EQ(0, browser.FreeTree());
    g_allocationsLeft = -1;
    EXPECT_NE(nullptr, browser.m_pRoot);
    EXPECT_EQ(2u, FreeRecorded(NodesOf(browser.m_pRoot)).size());
}

TEST(NtfsBrowserStack, PushesAndPopsAboveItsBaseCell) {
    CNtfsBrowser browser;
    NtfsBrowserStackCell base{};
    NtfsBrowserStackCell* top = &base;
    NtfsBrowserNode a{}, b{};
    NtfsBrowserNode* out = &a;
    // `PopNode` on the base cell returns 2 and changes neither `out` nor `top`. Each push moves
    // `top` to a new cell above it. A null node can be pushed and comes back in last-in, first-out
    // order.
    EXPECT_EQ(2, browser.PopNode(top, out));
    EXPECT_EQ(&a, out) << "popping the base cell leaves the output alone";
    EXPECT_EQ(&base, top);
    EXPECT_EQ(2, browser.PushNode(top, &a));
    EXPECT_EQ(2, browser.PushNode(top, nullptr));
    EXPECT_EQ(2, browser.PushNode(top, &b));
    EXPECT_EQ(nullptr, top->above);
    EXPECT_EQ(top, top->below->above);
    const NtfsBrowserNode* expected[] = {&b, nullptr, &a};
    for (const NtfsBrowserNode* e : expected) {
        EXPECT_EQ(2, browser.PopNode(top, out));
        EXPECT_EQ(e, out);
        EXPECT_EQ(nullptr, top->above);
    }
    EXPECT_EQ(&base, top);
    g_allocationsLeft = 0;
    // A push whose cell cannot be allocated returns 0 and leaves both `top` and `base.above`
    // unchanged.
    EXPECT_EQ(0, browser.PushNode(top, &a));
    g_allocationsLeft = -1;
    EXPECT_EQ(&base, top);
    EXPECT_EQ(nullptr, base.above);
}

TEST(NtfsBrowserSizeText, UnitsAndRounding) {
    const struct {
        double size;
        const char* text;
    } cases[] = {
        {0, "0.00 bite"},
        {1023, "1023.00 bite"},
        {1024, "1.00 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741824.0, "1.00 GB"},
        {1099511627776.0, "1024.00 GB"},
        {1099511627777.0, "1.00 TB"},
        {-5, "-5.00 bite"},
        {1125899906842624.0 * 3, "3.00 PB"},
        {1152921504606846976.0 * 2, "2.00 EB"},
        {18446744073709551615.0, "16.00 EB"},
    };
    CNtfsBrowser browser;
    for (const auto& c : cases) {
        char out[520] = {};
        out[519] = 0;
        EXPECT_EQ(0, browser.FormatSizeText(c.size, out));
        EXPECT_STREQ(c.text, out) << c.size;
    }
    char out[520] = {};
    // Only checks that the text leaves the last byte of the 520-byte buffer at zero.
    browser.FormatSizeText(-1e300, out);
    EXPECT_EQ(0, out[519]) << "a huge number stays inside the field";
}

TEST(NtfsBrowserNames, A255CharacterChineseNameFitsNodeAndPathElement) {
    // 255 such characters make 510 bytes in the OEM code page. Both name fields must be strictly
    // larger so that the terminator fits too.
    const std::string oem = plm::FromUtf16(std::u16string(255, u'\u4E2D'), plm::CodePage::Oem);
    ASSERT_EQ(510u, oem.size());
    EXPECT_LT(oem.size(), sizeof(NtfsBrowserPathNode{}.name));
    EXPECT_LT(oem.size(), sizeof(NtfsBrowserNode{}.name));
}

} // namespace
