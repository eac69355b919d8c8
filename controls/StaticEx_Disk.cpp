/*
 * Draws one disk of the disk map: a header with the disk's icon, number, style and capacity, plus
 * one CStaticEx block per usable entry of the disk layer. OnCreate walks the disk's entry list
 * with WalkEntries, which sizes each block through BlockRect, and creates and fills the blocks as
 * child windows; OnSize walks again and only moves them. The blocks are owned through m_aEntries
 * and freed by DestroyBlocks on WM_DESTROY and in the destructor. Row state reaches the blocks
 * through SetState, SelectPartition marks a block by disk and start sector, and header presses set
 * the shared selection globals.
 */
#include "controls/StaticEx_Disk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "common/CompareNoCase.h"
#include "common/Globals.h"
#include "controls/TitleBanner.h"
#include "disk/MyPartition.h"
#include "res/resource.h"

namespace {

// The row's own timer, started at the end of OnCreate; OnTimer passes its ticks to the base class.
constexpr UINT_PTR kRowTimer = 1;
constexpr UINT kRowPeriod = 10;
// Pixels left between neighbouring blocks; BlockRect adds this after each block's width.
constexpr int kBlockGap = 4;

// Falls back to kSectorBytes for a disk number outside the geometry table.
uint32_t BytesPerSector(int disk) {
    return disk >= 0 && disk < kMaxDisks ? g_aDiskGeometry[disk].nBytesPerSector : kSectorBytes;
}

// Kind codes in test order: FAT32 1, NTFS 2, FAT or FAT16 3, Dynamic or GPT reserved 4, SWAP 5,
// EXT3 6, anything else 7. FAT32 is tested before the three-character FAT test, and the GPT name
// is compared on its first 12 characters only.
int FsKindCode(const char* fs) {
    if (CompareNoCaseN(fs, "FAT32", 5)) return 1;
    if (CompareNoCaseN(fs, "NTFS", 4)) return 2;
    if (CompareNoCaseN(fs, "FAT", 3) || CompareNoCaseN(fs, "FAT16", 5)) return 3;
    if (CompareNoCaseN(fs, "Dynamic", 7) || CompareNoCaseN(fs, "GPT Reserved Partition", 12)) return 4;
    if (CompareNoCaseN(fs, "SWAP", 4)) return 5;
    if (CompareNoCaseN(fs, "EXT3", 4)) return 6;
    return 7;
}

// One entry of the disk layer's list as the row lays it out.
struct ListedEntry {
    // Position among the laid-out entries, not counting skipped ones; it indexes m_aEntries.
    int index;
    char name[256];
    char fileSystem[256];
    int disk;
    uint8_t inLayout;
    uint64_t start;
    // The entry's sector count, which sets its share of the row's width.
    uint64_t count;
    CRect rect;
};

// Walks the disk's list with the disk layer's shared cursor and lays out
// one block per usable entry: at most CStaticEx_Disk::kMaxEntries, and
// none for an entry that ends before it starts (a damaged table's).
void WalkEntries(int disk, uint64_t diskSectors, const CRect& c, const std::function<void(ListedEntry&)>& visit) {
    // The walk goes on only when FirstPartition returns 2; any other result lays out nothing.
    if (g_Partition.FirstPartition(disk) != 2) return;
    // Counted over the listed entries, not over those that survive the skip below, so skipped
    // entries still take part of the even share. It is at least 1.
    const int listed = std::max(1, g_Partition.GetPartitionCount(disk));
    const int blocks = std::min(listed, CStaticEx_Disk::kMaxEntries);
    int x = CStaticEx_Disk::kHeaderWidth;
    int index = 0;
    // NextPartition also runs on continue, so a skipped entry does not stop the walk. The loop
    // ends at the list's end or after kMaxEntries blocks.
    for (; !g_Partition.IsPartitionEnd() && index < CStaticEx_Disk::kMaxEntries; g_Partition.NextPartition()) {
        const PartitionEntry* cursor = g_Partition.m_pCursor;
        // The check applies only to a non-null cursor; with a null cursor the entry goes through
        // to GetCurrentPartition.
        if (cursor && cursor->qwLastSector < cursor->qwStartSector) continue;
        ListedEntry e{};
        e.index = index;
        g_Partition.GetCurrentPartition(e.name, e.fileSystem, e.disk, e.inLayout, e.start);
        g_Partition.GetPartitionSectorCount(e.disk, g_Partition.GetPartitionStyle(e.disk), e.start, e.count);
        // The last listed entry, or the last one that fits, stretches to the row's right edge so
        // rounding leaves no gap there.
        const bool last = g_Partition.IsLastPartition() || index + 1 == CStaticEx_Disk::kMaxEntries;
        // BlockRect moves x past this block and the gap, so the next block starts after it.
        e.rect = CStaticEx_Disk::BlockRect(c, x, blocks, e.count, diskSectors, last);
        visit(e);
        ++index;
    }
}

} // namespace

BEGIN_MESSAGE_MAP(CStaticEx_Disk, CStatic)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDBLCLK()
END_MESSAGE_MAP()

CStaticEx_Disk::CStaticEx_Disk() = default;

// Any blocks still held are freed here; after OnDestroy the pointers are already null, so nothing
// is freed twice.
CStaticEx_Disk::~CStaticEx_Disk() { DestroyBlocks(); }

// Call before Create, because OnCreate reads the disk number and m_bSelectable. A row that is not
// selectable (any value but 1) starts disabled, in state 2.
void CStaticEx_Disk::SetDiskInfo(int disk, int style, uint64_t token) {
    m_nStyle = style;
    m_qwToken = token;
    m_nDisk = disk;
    m_nState = m_bSelectable == 1 ? 0 : 2;
}

// Zeroing first and copying at most size - 1 bytes keeps the name terminated; a null name leaves
// it empty.
void CStaticEx_Disk::SetDiskName(const char* name) {
    std::memset(m_szDiskName, 0, sizeof m_szDiskName);
    if (name) std::strncpy(m_szDiskName, name, sizeof m_szDiskName - 1);
}

CRect CStaticEx_Disk::BlockRect(const CRect& c, int& x, int blocks, uint64_t count, uint64_t diskSectors, bool last) {
    // A row narrower than its header leaves no width to share.
    const int w = std::max(0, c.Width() - kHeaderWidth);
    const int a = static_cast<int>(static_cast<double>(w) / 3 * 2);
    const int b = static_cast<int>(static_cast<double>(w) / 3);
    // Two thirds of the width is shared evenly among the blocks, and one third by each block's
    // fraction of the disk's sectors.
    const uint32_t even = static_cast<uint32_t>(a) / static_cast<uint32_t>(std::max(1, blocks));
    // A disk of 0 sectors gives every block only its even share.
    const float f = diskSectors ? static_cast<float>(count) / static_cast<float>(diskSectors) : 0.0f;
    CRect rc;
    rc.left = x;
    // Example: w = 600 with 4 blocks gives even = 100 and b = 200; a block holding a quarter of
    // the disk ends at x + 150, and x moves on to x + 154. The last block ignores both and ends 6
    // pixels inside the row.
    rc.right = last ? c.right - 6 : x + static_cast<int>(static_cast<double>(even) + static_cast<double>(b) * f);
    // Blocks pushed past the right edge are clipped; none gets a negative width.
    if (rc.right < rc.left) rc.right = rc.left;
    // Every block is 54 pixels high and starts 6 pixels below the row's top.
    rc.top = c.top + 6;
    rc.bottom = c.top + 60;
    x += rc.Width() + kBlockGap;
    return rc;
}

// Drops the block pointers without freeing them; DestroyBlocks does the freeing. OnCreate calls
// this before making new blocks.
void CStaticEx_Disk::ClearEntries() {
    for (DiskMapEntry& e : m_aEntries) {
        std::memset(e.szName, 0, sizeof e.szName);
        e.nDisk = 0;
        e.bInLayout = 0;
        e.qwStart = 0;
        e.pBlock = nullptr;
    }
}

// Each block's window is destroyed if it has one, then the object is deleted. Nulling the pointer
// lets both OnDestroy and the destructor call this.
void CStaticEx_Disk::DestroyBlocks() {
    for (DiskMapEntry& e : m_aEntries) {
        if (!e.pBlock) continue;
        if (e.pBlock->GetSafeHwnd()) e.pBlock->DestroyWindow();
        delete e.pBlock;
        e.pBlock = nullptr;
    }
}

int CStaticEx_Disk::OnCreate(LPCREATESTRUCT cs) {
    if (CStatic::OnCreate(cs) == -1) return -1;
    // Taken once and passed to every BlockRect call, so all blocks share out the same total.
    const uint64_t diskSectors = g_Partition.GetDiskSectorCount(m_nDisk);
    CRect c;
    GetClientRect(&c);
    ClearEntries();
    const uint32_t bps = BytesPerSector(m_nDisk);
    WalkEntries(m_nDisk, diskSectors, c, [&](ListedEntry& le) {
        // le.index counts only laid-out entries and stays below kMaxEntries, so it always names a
        // valid slot.
        DiskMapEntry& entry = m_aEntries[le.index];
        std::strncpy(entry.szName, le.name, sizeof entry.szName - 1);
        // The size text is the entry's sector count times the disk's bytes per sector, formatted
        // by FormatSize.
        const std::string sizeText = CMyPartition::FormatSize(static_cast<double>(le.count) * bps);
        entry.nDisk = le.disk;
        entry.bInLayout = le.inLayout;
        entry.qwStart = le.start;
        auto* block = new CStaticEx;
        entry.pBlock = block;
        // SS_NOTIFY makes the static take mouse input itself instead of letting it fall through to
        // the row, so the block's own click handlers run.
        block->Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, le.rect, this, 0);

        char name[kPartitionTextBytes] = {}, fileSystem[kPartitionTextBytes] = {};
        uint64_t capacity = 0, freeBytes = 0, used = 0;
        // The block's text gets the name from these details, and its caption gets the listed name
        // le.name. The file system and the used and free figures come from here too.
        g_Partition.GetPartitionDetails(le.disk, le.start, name, capacity, freeBytes, used, fileSystem);
        const uint64_t token = g_Partition.GetPartitionToken(le.disk, le.start);
        const int kind = g_Partition.GetPartitionKind(le.disk, le.start);
        // SetData needs the window just created and resets state and file-system kind to 0, so
        // those two are set after it.
        block->SetData(capacity, used, freeBytes, le.name, sizeText.c_str(), fileSystem, kind, token, 0);
        block->SetState(m_bSelectable == 1 ? 0 : 2);
        block->SetPartitionKey(m_nDisk, le.start);
        block->SetText(name);
        block->SetFsKind(FsKindCode(fileSystem));
    });
    // Started only once the blocks exist.
    SetTimer(kRowTimer, kRowPeriod);
    return 0;
}

// Walks the list again and moves each existing block to its new place. No block is created or
// destroyed, and an entry without a block only has its name refreshed.
void CStaticEx_Disk::Relayout() {
    const uint64_t diskSectors = g_Partition.GetDiskSectorCount(m_nDisk);
    CRect c;
    GetClientRect(&c);
    WalkEntries(m_nDisk, diskSectors, c, [&](ListedEntry& le) {
        DiskMapEntry& entry = m_aEntries[le.index];
        std::memset(entry.szName, 0, sizeof entry.szName);
        std::strncpy(entry.szName, le.name, sizeof entry.szName - 1);
        if (entry.pBlock && entry.pBlock->GetSafeHwnd()) entry.pBlock->MoveWindow(&le.rect, TRUE);
    });
}

void CStaticEx_Disk::OnSize(UINT type, int cx, int cy) {
    CStatic::OnSize(type, cx, cy);
    // The blocks are laid out again for the new size after the base class has handled it.
    Relayout();
}

void CStaticEx_Disk::OnDestroy() {
    CStatic::OnDestroy();
    // The blocks are freed when the row's window goes, and their pointers are nulled for the
    // destructor.
    DestroyBlocks();
}

void CStaticEx_Disk::SetBlockState(CStaticEx* block, int state) {
    block->SetState(state);
    // The state is stored either way; a repaint is requested only when the block has a window.
    if (block->GetSafeHwnd()) block->Invalidate();
}

// Any value is stored, but only 0, 1 and 2 reach the blocks: 2 disables them all, and 0 or 1
// returns them to normal, which also clears a selected block. Blocks already in the wanted state
// are not repainted.
void CStaticEx_Disk::SetState(int state) {
    m_nState = state;
    const int wanted = state == 2 ? 2 : 0;
    if (state != 0 && state != 1 && state != 2) return;
    for (DiskMapEntry& e : m_aEntries)
        if (e.pBlock && e.pBlock->GetState() != wanted) SetBlockState(e.pBlock, wanted);
}

// Matches on the disk and start sector recorded for each entry in OnCreate. In a selectable row
// the match becomes 1 and any other selected block 0; in any other row every block is disabled.
void CStaticEx_Disk::SelectPartition(int disk, uint64_t start) {
    for (DiskMapEntry& e : m_aEntries) {
        if (m_bSelectable == 1) {
            if (e.pBlock && e.nDisk == disk && e.qwStart == start) {
                SetBlockState(e.pBlock, 1);
            } else if (e.pBlock && e.pBlock->GetState() == 1) {
                SetBlockState(e.pBlock, 0);
            }
            // After the first entry: a row that was not in state 0 returns
            // every block to 0, a match in entry 0 included.
            if (m_nState != 0) SetState(0);
        } else {
            if (e.pBlock) SetBlockState(e.pBlock, 2);
            if (m_nState != 2) SetState(2);
        }
    }
    // Set whether or not any entry matched; HasSelection asks the blocks instead of this flag.
    m_bHasSelection = 1;
}

// True when some block is in state 1.
bool CStaticEx_Disk::HasSelection() const {
    for (const DiskMapEntry& e : m_aEntries)
        if (e.pBlock && e.pBlock->GetState() == 1) return true;
    return false;
}

// Only selected blocks return to 0; disabled blocks stay as they are.
void CStaticEx_Disk::ClearSelection() {
    for (DiskMapEntry& e : m_aEntries)
        if (e.pBlock && e.pBlock->GetState() == 1) SetBlockState(e.pBlock, 0);
    m_bHasSelection = 0;
}

// Null for an index out of range or for a slot without a block.
CStaticEx* CStaticEx_Disk::GetBlock(int index) const {
    return index >= 0 && index < kMaxEntries ? m_aEntries[index].pBlock : nullptr;
}

// Returns 0 for an index out of range, which looks the same as an entry starting at sector 0.
uint64_t CStaticEx_Disk::GetEntryStart(int index) const {
    return index >= 0 && index < kMaxEntries ? m_aEntries[index].qwStart : 0;
}

// Counts the slots holding a block, wherever they lie in the array.
int CStaticEx_Disk::GetBlockCount() const {
    int n = 0;
    for (const DiskMapEntry& e : m_aEntries)
        if (e.pBlock) ++n;
    return n;
}

// In state 1 the banner fills the whole frame; in the other states it ends 64 pixels below the
// top, whatever the row's height.
void CStaticEx_Disk::DrawHeader(CDC* dc, const CRect& c) {
    struct Look {
        CRect banner;
        COLORREF first, second, outer, corner;
    };
    Look look;
    if (m_nState == 0)
        look = {CRect(c.left + 2, c.top + 2, c.right - 1, c.top + 64), 0xFAFAFA, 0xE5E5E5, 0xD3D3D3, 0xE5E5E5};
    else if (m_nState == 1)
        look = {CRect(c.left + 2, c.top + 2, c.right - 2, c.bottom - 2), 0xF0F0F0, 0xE0CEB6, 0xEFD6A8, 0xEFD6A8};
    else
        look = {CRect(c.left + 2, c.top + 2, c.right - 1, c.top + 64), 0xDCDCDC, 0xCC6633, 0xDCDCDC, 0xDCDCDC};
    CDC memDC;
    g_TitleBanner.SetLightText(0)->Draw(dc, &memDC, look.banner, CRect(), nullptr, "", "", c.left + 30, look.first,
                                        look.second, 0, 1, 0);
    CStaticEx::DrawBevelFrame(dc, c, look.outer, look.corner, true);

    CFont light, bold;
    light.CreateFont(13, 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
    bold.CreateFont(13, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    CFont* oldFont = dc->SelectObject(&bold);
    // The texts sit at fixed client positions: the disk number to the right of the icon, and the
    // style and capacity below it.
    char diskText[32];
    std::snprintf(diskText, sizeof diskText, "Disk %d", m_nDisk);
    dc->TextOut(54, 10, diskText, static_cast<int>(std::strlen(diskText)));
    dc->SelectObject(&light);
    static const char* const kStyles[] = {"Basic MBR", "Basic GPT", "Dynamic MBR", "Dynamic GPT"};
    // Styles 0 to 3 have names; any other value shows as "RAW Disk".
    const char* style = m_nStyle >= 0 && m_nStyle <= 3 ? kStyles[m_nStyle] : "RAW Disk";
    dc->TextOut(12, 26, style, static_cast<int>(std::strlen(style)));
    // The capacity is m_qwDiskSectors times the disk's bytes per sector.
    const std::string capacity =
        CMyPartition::FormatSize(static_cast<double>(m_qwDiskSectors) * BytesPerSector(m_nDisk));
    dc->TextOut(12, 40, capacity.c_str(), static_cast<int>(capacity.size()));
    // The font and background mode are restored before the CFonts are destroyed at the end of the
    // method.
    dc->SelectObject(oldFont);
    dc->SetBkMode(oldMode);
}

// Only the header is painted here; the blocks are child windows with their own OnPaint.
void CStaticEx_Disk::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    DrawHeader(&dc, c);
    // The icon is loaded at 32 x 32 on every paint and destroyed after drawing, so none is held
    // between paints. If loading fails, the header is drawn without it.
    HICON icon = static_cast<HICON>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_HARD_DISK), IMAGE_ICON, 32, 32, 0));
    if (icon) {
        ::DrawIconEx(dc.GetSafeHdc(), c.left + 15, c.top + 2, icon, 32, 32, 0, nullptr, DI_NORMAL);
        ::DestroyIcon(icon);
    }
}

// Returning 0 leaves the background unerased; OnPaint draws the header itself.
BOOL CStaticEx_Disk::OnEraseBkgnd(CDC*) { return 0; }

void CStaticEx_Disk::OnTimer(UINT_PTR id) { CStatic::OnTimer(id); }

// Ignored in a row that is not selectable. Every press marks the whole disk as selected, and a
// press with offer set also writes this disk with start sector 0 into the globals.
void CStaticEx_Disk::HeaderPressed(bool offer) {
    if (!m_bSelectable) return;
    g_bWholeDiskSelected = true;
    if (!offer) return;
    g_bDiskMapClicked = true;
    g_nSelectedDisk = m_nDisk;
    g_qwSelectedStart = 0;
}

// Single presses, left or right, offer the disk; double clicks only set the whole-disk flag.
void CStaticEx_Disk::OnLButtonDown(UINT flags, CPoint point) {
    HeaderPressed(true);
    CStatic::OnLButtonDown(flags, point);
}

void CStaticEx_Disk::OnRButtonDown(UINT flags, CPoint point) {
    HeaderPressed(true);
    CStatic::OnRButtonDown(flags, point);
}

void CStaticEx_Disk::OnLButtonDblClk(UINT flags, CPoint point) {
    HeaderPressed(false);
    CStatic::OnLButtonDblClk(flags, point);
}

void CStaticEx_Disk::OnRButtonDblClk(UINT flags, CPoint point) {
    HeaderPressed(false);
    CStatic::OnRButtonDblClk(flags, point);
}
