// One partition block of the disk map: a child of a disk-map row
// (CStaticEx_Disk) that shows one entry of the disk layer (a volume, free
// space or a reserved area) with its name, file system, size and a bar of its
// used space. Clicks are reported through the disk-map selection globals
// (common/Globals.h); the disk-range chooser's timer decides what they mean
// and selects the block through the row.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/framework/Afx.h"

class CStaticEx : public CStatic {
public:
    CStaticEx();
    // Nothing constructs a block this way; kept for the blocks' full set.
    CStaticEx(uint64_t capacity, uint64_t used, uint64_t free);
    ~CStaticEx() override;

    // Copies everything in, sets the file-system kind code and the state to
    // 0 and starts the block's 10 ms timer. The window must exist.
    void SetData(uint64_t capacity, uint64_t used, uint64_t free, const char* name, const char* sizeText,
                 const char* fileSystem, int partitionKind, uint64_t token, uint8_t flag);
    void SetPartitionKey(int disk, uint64_t start);
    void SetText(const char* text);
    const char* GetText() const { return m_szText; }
    void SetFsKind(int kind) { m_nFsKind = kind; }
    // 0 normal, 1 selected, 2 disabled; the caller repaints.
    int GetState() const { return m_nState; }
    int GetStateValue() const { return m_nState; }
    void SetState(int state) { m_nState = state; }
    void SetClickable(uint8_t clickable) { m_bClickable = clickable; }
    int GetDisk() const { return m_nDisk; }
    uint64_t GetStart() const { return m_qwStart; }
    uint64_t GetToken() const { return m_qwToken; }
    int GetFsKind() const { return m_nFsKind; }

    // Paints the block on its client rectangle.
    void Draw(CDC* dc);

    // The bevelled frame of the disk map's blocks, row headers and bars: outer
    // lines in `outer`, white inner lines, corner pixels in `corner`, and
    // (when `whitePixels`) four white pixels inside the corners.
    static void DrawBevelFrame(CDC* dc, const CRect& rc, COLORREF outer, COLORREF corner, bool whitePixels);
    // The used part of the bar inside `bar` for `used` of `capacity` bytes.
    static CRect UsedRect(const CRect& bar, uint64_t used, uint64_t capacity);

    // The block's two texts as they fit `room` pixels (`width` measures a
    // text in the font it is drawn in), by a rule a reader can follow instead
    // of a clipped end: the caption "name (file system)", else the name alone
    // (the bar's colours still tell the file system), else the name's first
    // characters and "..."; the size "24.58 MB", else rounded to whole units
    // "25 MB", then "25MB", then its first characters and "...".
    using TextWidth = std::function<int(const std::string&)>;
    static std::string FitCaption(const std::string& name, const std::string& fileSystem, int room,
                                  const TextWidth& width);
    static std::string FitSizeText(const std::string& size, int room, const TextWidth& width);
    // What the last paint drew of the two texts.
    const std::string& GetDrawnCaption() const { return m_strDrawnCaption; }
    const std::string& GetDrawnSizeText() const { return m_strDrawnSize; }

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnTimer(UINT_PTR id);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);

    uint8_t m_bFlag = 0;
    uint8_t m_bClickable = 1;
    int m_nState = 0;
    char m_szText[256] = {};
    int m_nDisk = 0;
    uint64_t m_qwStart = 0;
    uint64_t m_qwCapacity = 1000;
    uint64_t m_qwUsed = 500;
    uint64_t m_qwFree = 500;
    char m_szName[512] = {};
    char m_szSizeText[512] = {};
    char m_szFileSystem[512] = {};
    int m_nFsKind = 0;
    int m_nPartitionKind = 0;
    uint64_t m_qwToken = 0;
    std::string m_strDrawnCaption, m_strDrawnSize;

    DECLARE_MESSAGE_MAP()

private:
    // A press that offers this block's key (`always`: whatever the chooser's mode).
    void ReportClick(bool always);
};
