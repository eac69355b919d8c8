// One physical disk of the disk map as a row: a 120-pixel header (disk icon,
// "Disk %d", partition style, capacity) followed by one block (CStaticEx)
// per entry that the disk layer lists for the disk, each as wide as an even
// share plus a share by its size. The row owns its blocks: they are made
// when the window is created and go with it. A click on the header offers
// the whole disk through the disk-map selection globals.
#pragma once
#include <cstdint>

#include "controls/StaticEx.h"
#include "platform/framework/Afx.h"

// One block of the row, in the order of the disk layer's list.
struct DiskMapEntry {
    char szName[512];
    int nDisk;
    uint8_t bInLayout;
    uint64_t qwStart;
    CStaticEx* pBlock;  // owned by the row; null = empty entry
};

class CStaticEx_Disk : public CStatic {
public:
    static constexpr int kMaxEntries = 128;
    static constexpr int kHeaderWidth = 120;

    CStaticEx_Disk();
    ~CStaticEx_Disk() override;

    // The disk to show; set before the window is created.
    void SetDiskIndex(int disk) { m_nDisk = disk; }
    // Style, token and disk; the row state becomes 0 when the row is
    // selectable, else 2 (blocks untouched, nothing repainted).
    void SetDiskInfo(int disk, int style, uint64_t token);
    void SetDiskSectorCount(uint64_t sectors) { m_qwDiskSectors = sectors; }
    void SetDiskName(const char* name);
    void SetSelectable(uint8_t selectable) { m_bSelectable = selectable; }
    // 0 or 1: every block returns to state 0; 2: every block goes to 2. The
    // row itself is not repainted.
    void SetState(int state);
    // Selects the block with this key (on a selectable row) or disables every
    // block (on a row that is not).
    void SelectPartition(int disk, uint64_t start);
    bool HasSelection() const;
    void ClearSelection();

    int GetDiskIndex() const { return m_nDisk; }
    int GetPartitionStyle() const { return m_nStyle; }
    int GetState() const { return m_nState; }
    uint64_t GetDiskToken() const { return m_qwToken; }
    uint8_t IsSelectable() const { return m_bSelectable; }
    const char* GetDiskName() const { return m_szDiskName; }
    // The entry's block and start (null and 0 past the filled entries).
    CStaticEx* GetBlock(int index) const;
    uint64_t GetEntryStart(int index) const;
    int GetBlockCount() const;

    // The header picture on `c`, the row's client rectangle.
    void DrawHeader(CDC* dc, const CRect& c);
    // Block i's rectangle in a row of client rectangle `c` (width share by
    // `count` of `diskSectors`); `x` is the left edge, advanced past the
    // block and its 4-pixel gap.
    static CRect BlockRect(const CRect& c, int& x, int blocks, uint64_t count, uint64_t diskSectors, bool last);

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnTimer(UINT_PTR id);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDblClk(UINT flags, CPoint point);

    uint8_t m_bHasSelection = 0;
    uint8_t m_bSelectable = 0;
    DiskMapEntry m_aEntries[kMaxEntries]{};
    CStaticEx m_unusedBlock;
    int m_nStyle = 0;
    int m_nState = 0;
    int m_nDisk = 0;
    char m_szDiskName[256] = {};
    uint64_t m_qwDiskSectors = 0;
    uint64_t m_qwToken = 0;

    DECLARE_MESSAGE_MAP()

private:
    void ClearEntries();
    void DestroyBlocks();
    // Lays the blocks out again for the current client rectangle.
    void Relayout();
    void SetBlockState(CStaticEx* block, int state);
    void HeaderPressed(bool offer);
};
