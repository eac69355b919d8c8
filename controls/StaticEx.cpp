/*
 * Paints one partition block and reports presses on it. SetData copies an entry's figures and
 * texts into fixed-size fields. Draw, called from OnPaint, turns them into a state-coloured banner
 * inside a bevelled frame, two texts fitted to the width by FitCaption and FitSizeText, and a bar
 * coloured by file system whose used part UsedRect sizes. DrawBevelFrame is static, and the
 * disk-map row draws its header frame with it too. Presses go through ReportClick into the shared
 * selection globals, and the block's look changes only through SetState and a repaint.
 */
#include "controls/StaticEx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/CompareNoCase.h"
#include "common/Globals.h"
#include "controls/TitleBanner.h"
#include "platform/CodePage.h"

namespace {

// The block's timer is started by SetData; OnTimer passes each tick to the base class and does
// nothing more.
constexpr UINT_PTR kBlockTimer = 1;
constexpr UINT kBlockPeriod = 10;
constexpr COLORREF kWhite = 0xFFFFFF;

// A block's colours by state: the banner's two colours, the frame's outer lines and corner pixels,
// and how far the banner stops short of the right edge.
struct BlockLook {
    COLORREF first, second, outer, corner;
    int rightInset;
};

// States 0 and 1 have their own look; any other value, 2 (disabled) included, takes the last one.
BlockLook LookOf(int state) {
    switch (state) {
    case 0:
        return {0xFAFAFA, 0xD7D7D7, 0xD3D3D3, 0xD7D7D7, 1};
    case 1:
        return {0xF0F0F0, 0xDDC9AE, 0xCC9865, 0xCC9865, 2};
    default:
        return {0xDCDCDC, 0xF8F2E9, 0xF8F2E9, 0xDCDCDC, 1};
    }
}

// A bar's colours by file system: the inner background, whether a used part is drawn, the used
// part's two banner colours, and the frame colour.
struct BarLook {
    COLORREF background;
    bool usedPart;
    COLORREF usedFirst, usedSecond, frame;
};

// FAT32 is tested before the FAT test, which compares only three characters and would also take
// FAT32. A name that matches none of the tests, an empty one included, gets a grey bar with no
// used part.
BarLook BarLookOf(const char* fileSystem) {
    if (CompareNoCaseN(fileSystem, "FAT32", 5)) return {0x97E19B, true, 0x31AD37, 0xCC6633, 0x31AD37};
    if (CompareNoCaseN(fileSystem, "NTFS", 4)) return {0xE3E68A, true, 0x7A7C1B, 0xCC6633, 0x7A7C1B};
    if (CompareNoCaseN(fileSystem, "FAT", 3) || CompareNoCaseN(fileSystem, "FAT16", 5))
        return {0x92FAFD, true, 0x73F1F5, 0xCC6633, 0x73F1F5};
    if (CompareNoCaseN(fileSystem, "EXT2", 4) || CompareNoCaseN(fileSystem, "EXT3", 4))
        return {0xE3B0E3, true, 0x73F1F5, 0xCC6633, 0xE1E1E1};
    return {0xF5F5F5, false, 0, 0, 0xE1E1E1};
}

// Draws from the first point up to, but not including, the second, as LineTo does; the frame's
// coordinates count on that.
void BevelLine(CDC* dc, int x1, int y1, int x2, int y2) {
    dc->MoveTo(x1, y1);
    dc->LineTo(x2, y2);
}

// Fills rc through the shared title banner in the two given colours, with both banner texts empty.
void Banner(CDC* dc, const CRect& rc, COLORREF first, COLORREF second) {
    CDC memDC;
    g_TitleBanner.SetLightText(0)->Draw(dc, &memDC, rc, CRect(), nullptr, "", "", rc.left + 30, first, second, 0, 1,
                                        0);
}

// The whole field is cleared first, so a shorter text leaves nothing of an older one, and a null
// text leaves the field empty. Example: with size 4, "NTFS" is stored as "NTF" plus the
// terminator.
void CopyField(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    // A text longer than the field is cut; the last byte stays the terminator.
    if (text) std::memcpy(field, text, strnlen(text, size - 1));
}

} // namespace

BEGIN_MESSAGE_MAP(CStaticEx, CStatic)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CStaticEx::CStaticEx() = default;

CStaticEx::CStaticEx(uint64_t capacity, uint64_t used, uint64_t free)
    : m_qwCapacity(capacity), m_qwUsed(used), m_qwFree(free) {}

CStaticEx::~CStaticEx() = default;

void CStaticEx::SetData(uint64_t capacity, uint64_t used, uint64_t free, const char* name, const char* sizeText,
                        const char* fileSystem, int partitionKind, uint64_t token, uint8_t flag) {
    m_qwCapacity = capacity;
    m_qwUsed = used;
    m_qwFree = free;
    CopyField(m_szName, sizeof m_szName, name);
    CopyField(m_szSizeText, sizeof m_szSizeText, sizeText);
    CopyField(m_szFileSystem, sizeof m_szFileSystem, fileSystem);
    m_nPartitionKind = partitionKind;
    m_qwToken = token;
    m_bFlag = flag;
    // The row sets state and file-system kind after calling SetData; if they were set before it,
    // they would be reset here.
    m_nFsKind = 0;
    m_nState = 0;
    // SetTimer needs the window. A second SetData reuses the same timer id, which replaces the
    // timer rather than adding one.
    SetTimer(kBlockTimer, kBlockPeriod);
}

// The disk and start sector are the key that ReportClick writes into the selection globals.
void CStaticEx::SetPartitionKey(int disk, uint64_t start) {
    m_nDisk = disk;
    m_qwStart = start;
}

void CStaticEx::SetText(const char* text) { CopyField(m_szText, sizeof m_szText, text); }

// Outer lines stop two pixels short of each corner and the white lines run one pixel inside them,
// so the corners come out cut. The corner pixels then fill the diagonal. For rc (0,0,100,60) the
// top outer line covers x 2..97 at y 0, and the right one lies at x 99, the last column inside rc.
void CStaticEx::DrawBevelFrame(CDC* dc, const CRect& rc, COLORREF outer, COLORREF corner, bool whitePixels) {
    const int L = rc.left, T = rc.top, R = rc.right, B = rc.bottom;
    CPen outerPen, whitePen;
    outerPen.CreatePen(PS_SOLID, 1, outer);
    whitePen.CreatePen(PS_SOLID, 1, kWhite);
    CPen* old = dc->SelectObject(&outerPen);
    BevelLine(dc, L + 2, T, R - 2, T);
    BevelLine(dc, L, T + 2, L, B - 2);
    BevelLine(dc, R - 3, B - 1, L + 1, B - 1);
    BevelLine(dc, R - 1, B - 3, R - 1, T + 1);
    dc->SelectObject(&whitePen);
    BevelLine(dc, L + 2, T + 1, R - 2, T + 1);
    BevelLine(dc, L + 1, T + 2, L + 1, B - 2);
    BevelLine(dc, R - 3, B - 2, L + 1, B - 2);
    BevelLine(dc, R - 2, B - 3, R - 2, T + 1);
    // The old pen goes back before both pens are destroyed at the end of the scope, because GDI
    // does not delete an object that is still selected.
    dc->SelectObject(old);
    dc->SetPixel(L + 1, T + 1, corner);
    dc->SetPixel(R - 2, T + 1, corner);
    dc->SetPixel(L + 1, B - 2, corner);
    dc->SetPixel(R - 2, B - 2, corner);
    if (whitePixels) {
        dc->SetPixel(L + 2, T + 2, kWhite);
        dc->SetPixel(R - 3, T + 2, kWhite);
        dc->SetPixel(L + 2, B - 3, kWhite);
        dc->SetPixel(R - 3, B - 3, kWhite);
    }
}

// Example: a bar from x 9 to 91 (width 82) with 250 of 1000 used gives w = 20.5 and a used part
// from x 11 to 31. With a capacity of 0 the fallback sets w = 89; the rectangle is then wider than
// the bar's inside and is replaced by the whole inside.
CRect CStaticEx::UsedRect(const CRect& bar, uint64_t used, uint64_t capacity) {
    float w = static_cast<float>(bar.Width()) *
              (static_cast<float>(used) / static_cast<float>(capacity));
    // A capacity of 0 gives an infinite width or, with nothing used, no number.
    if (std::isnan(w) || !(static_cast<float>(bar.right) > w)) w = static_cast<float>(bar.right - 2);
    CRect f(bar.left + 2, bar.top + 2, bar.left + 2 + static_cast<int>(w), bar.bottom - 2);
    // Nothing used (w = 0) still shows a 3-pixel sliver.
    if (f.Width() <= 0) f.right = f.left + 3;
    // Anything wider than the bar's inside, as after the fallback above, fills the inside exactly.
    if (f.Width() > bar.Width() - 4) f = CRect(bar.left + 2, bar.top + 2, bar.right - 2, bar.bottom - 2);
    return f;
}

namespace {

// The longest start of `text` (whole characters of the code page) that
// fits `room` with "..." after it; "..." alone when no character does.
std::string CutWithEllipsis(const std::string& text, int room, const CStaticEx::TextWidth& width) {
    // Grows the start one character at a time and stops at the first candidate that is too wide,
    // relying on width growing with length. "..." is returned even when it is wider than room.
    std::string best = "...";
    size_t at = 0;
    while (at < text.size()) {
        // A lead byte of the ANSI code page takes its trail byte with it, so no character is
        // split; min keeps a lead byte at the very end from reaching past the text.
        const bool lead = plm::IsLeadByte(static_cast<unsigned char>(text[at]), plm::CodePage::Ansi);
        const size_t next = std::min(text.size(), at + (lead ? 2 : 1));
        const std::string candidate = text.substr(0, next) + "...";
        if (width(candidate) > room) break;
        best = candidate;
        at = next;
    }
    return best;
}

} // namespace

// Example: name "Data" with "NTFS" gives "Data (NTFS)" if that fits, else "Data", else a cut form
// such as "Da...". An empty file system skips the first try.
std::string CStaticEx::FitCaption(const std::string& name, const std::string& fileSystem, int room,
                                  const TextWidth& width) {
    if (!fileSystem.empty()) {
        const std::string whole = name + " (" + fileSystem + ")";
        if (width(whole) <= room) return whole;
    }
    if (width(name) <= room) return name;
    return CutWithEllipsis(name, room, width);
}

std::string CStaticEx::FitSizeText(const std::string& size, int room, const TextWidth& width) {
    // Only a space at position 1 or later splits the text; "24.58 MB" gives the number "24.58" and
    // the unit "MB".
    if (width(size) <= room) return size;
    // "NUMBER UNIT", the disk layer's form: the number rounded to whole units.
    const size_t space = size.find(' ');
    if (space != std::string::npos && space > 0) {
        const std::string number = size.substr(0, space), unit = size.substr(space + 1);
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        // strtod must use up the whole number part, and the value must be finite, not negative and
        // under 1e15 so llround fits in a long long. "24.58" rounds to 25 and "0.4" to 0.
        if (end && *end == '\0' && std::isfinite(value) && value >= 0 && value < 1e15 && !unit.empty()) {
            const std::string whole = std::to_string(static_cast<long long>(std::llround(value)));
            // Tried first with the space, then without it; if neither fits, the original text is
            // cut instead.
            for (const std::string& candidate : {whole + " " + unit, whole + unit})
                if (width(candidate) <= room) return candidate;
        }
    }
    return CutWithEllipsis(size, room, width);
}

void CStaticEx::Draw(CDC* dc) {
    CRect c;
    GetClientRect(&c);
    const BlockLook look = LookOf(m_nState);
    // The banner fills the frame's inside; its right inset is 2 in state 1 and 1 otherwise.
    Banner(dc, CRect(c.left + 2, c.top + 2, c.right - look.rightInset, c.bottom - 2), look.first, look.second);
    DrawBevelFrame(dc, c, look.outer, look.corner, true);

    CFont bold, light;
    bold.CreateFont(14, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
    light.CreateFont(14, 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // Bold is selected before the caption is fitted, because the width function measures in
    // whatever font the DC holds when it is called.
    CFont* oldFont = dc->SelectObject(&bold);
    // One line each: a narrow block shortens its texts by a rule (see
    // FitCaption) instead of wrapping them over one another or clipping them
    // at its edge with nothing to say that they go on.
    constexpr UINT kTextFormat = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX;
    // DT_CALCRECT on a zero rectangle only computes the text's extent in the DC's current font and
    // draws nothing.
    const TextWidth width = [dc](const std::string& t) {
        CRect r(0, 0, 0, 0);
        dc->DrawText(t.c_str(), &r, kTextFormat | DT_CALCRECT);
        return r.Width();
    };
    // Both texts start 7 pixels in, below the bar; this rectangle's width is the room they are
    // fitted to.
    CRect text(c.left + 7, c.top + 20, c.right - 4, c.bottom);
    m_strDrawnCaption = FitCaption(m_szName, m_szFileSystem, text.Width(), width);
    dc->DrawText(m_strDrawnCaption.c_str(), &text, kTextFormat);
    // Light is selected before the size is fitted, so it is measured in the font it is drawn in.
    dc->SelectObject(&light);
    text = CRect(c.left + 7, c.top + 35, c.right - 4, c.bottom);
    // The fitted texts are kept for GetDrawnCaption and GetDrawnSizeText.
    m_strDrawnSize = FitSizeText(m_szSizeText, text.Width(), width);
    dc->DrawText(m_strDrawnSize.c_str(), &text, kTextFormat);
    // The font and background mode are restored before the CFonts are destroyed at the end of
    // Draw.
    dc->SelectObject(oldFont);
    dc->SetBkMode(oldMode);

    // Below 20 pixels wide the bar's 9-pixel margins leave no room for it; the texts have already
    // been drawn.
    if (c.Width() < 20) return;
    // The bar is 14 pixels high at top + 5, above the texts.
    const CRect bar(c.left + 9, c.top + 5, c.right - 9, c.top + 19);
    const BarLook bl = BarLookOf(m_szFileSystem);
    dc->FillSolidRect(CRect(bar.left + 2, bar.top + 2, bar.right - 2, bar.bottom - 2), bl.background);
    // The used part is drawn before the frame so the frame's lines stay on top.
    if (bl.usedPart) Banner(dc, UsedRect(bar, m_qwUsed, m_qwCapacity), bl.usedFirst, bl.usedSecond);
    DrawBevelFrame(dc, bar, bl.frame, bl.frame, false);
}

void CStaticEx::OnPaint() {
    CPaintDC dc(this);
    Draw(&dc);
}

// Returning 0 leaves the background unerased; Draw paints the block itself.
BOOL CStaticEx::OnEraseBkgnd(CDC*) { return 0; }

void CStaticEx::OnTimer(UINT_PTR id) { CStatic::OnTimer(id); }

// Does nothing for a block made unclickable. A single press clears the whole-disk flag and offers
// the key only in range-region mode; a double click offers it in any mode.
void CStaticEx::ReportClick(bool always) {
    if (!m_bClickable) return;
    // Cleared before the mode check, so even a press that offers nothing ends a whole-disk
    // selection made through the row header.
    g_bWholeDiskSelected = false;
    if (!always && !g_bRangeRegionMode) return;
    g_bDiskMapClicked = true;
    g_nSelectedDisk = m_nDisk;
    g_qwSelectedStart = m_qwStart;
}

// The press is reported first, then the base class handles it as usual.
void CStaticEx::OnLButtonDown(UINT flags, CPoint point) {
    ReportClick(false);
    CStatic::OnLButtonDown(flags, point);
}

void CStaticEx::OnRButtonDown(UINT flags, CPoint point) {
    ReportClick(false);
    CStatic::OnRButtonDown(flags, point);
}

void CStaticEx::OnLButtonDblClk(UINT flags, CPoint point) {
    ReportClick(true);
    CStatic::OnLButtonDblClk(flags, point);
}
