/*
 * Builds a scrollable page of check labels, one per carved file type, grouped under six group
 * captions. OnInitDialog starts a timer whose first tick lays out the page; clicking a group
 * caption copies its check state to all its types, and CollectPageTypes turns the checks into a
 * flag array for the engine. Scrolling moves the children 5 pixels per unit over a page half a
 * client height taller than the window.
 */
#include "dialogs/DLGDeepFileChild.h"

#include <algorithm>

#include "dialogs/DialogKeys.h"
#include "engine/RecoveryEngine.h"

BEGIN_MESSAGE_MAP(CDLGDeepFileChild, CDialog)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_VSCROLL()
    ON_CONTROL_RANGE(STN_CLICKED, IDC_GROUP_PICTURES, IDC_GROUP_OTHER, OnGroupClicked)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kPageColour = 0xFAFAFA;
constexpr UINT_PTR kLayoutTimer = 1;
constexpr UINT kLayoutPeriod = 10;
constexpr int kScrollUnit = 5;  // pixels
constexpr int kLabelWidth = 56, kLabelHeight = 18, kLabelStep = 76;
// The one group with a second row breaks it after its ninth label.
constexpr int kRowBreak = 9;

// The type labels of each group: every carved type's page text in the list
// of carved types (engine/DeepTypeList.h), in the list's order.
template <DeepChooserGroup G>
constexpr auto kLabelsOf = DeepChoices<CDLGDeepFileChild::TypeLabel, &DeepTypeRow::pageText, G>();

template <DeepChooserGroup G>
constexpr CDLGDeepFileChild::GroupLabel PageGroupOf(const char* text, UINT id, int width) {
    // The type labels of all groups are stored one after another in m_typeLabels, in kGroups
    // order, so a group's count also gives the next group's starting index.
    return {text, id, width, kLabelsOf<G>.data(), static_cast<int>(kLabelsOf<G>.size())};
}

// Ensures m_typeLabels has exactly one slot per carved type.
static_assert(CDLGDeepFileChild::kTypeCount == kDeepTypeCount, "the page offers every carved type");

} // namespace

// Every group caption ends in three blanks, "*.*" and two blanks.
const CDLGDeepFileChild::GroupLabel CDLGDeepFileChild::kGroups[kGroupCount] = {
    PageGroupOf<DeepChooserGroup::Office>("办公文件   *.*  ", IDC_GROUP_OFFICE, 200),
    PageGroupOf<DeepChooserGroup::Pictures>("图像文件   *.*  ", IDC_GROUP_PICTURES, 100),
    PageGroupOf<DeepChooserGroup::Music>("音频文件   *.*  ", IDC_GROUP_MUSIC, 100),
    PageGroupOf<DeepChooserGroup::Video>("影像文件   *.*  ", IDC_GROUP_VIDEO, 130),
    PageGroupOf<DeepChooserGroup::Compressed>("压缩文件   *.*  ", IDC_GROUP_COMPRESSED, 150),
    PageGroupOf<DeepChooserGroup::Other>("其他文件   *.*  ", IDC_GROUP_OTHER, 130),
};

CDLGDeepFileChild::CDLGDeepFileChild(CWnd* parent) : CDialog(IDD, parent) {}

CDLGDeepFileChild::~CDLGDeepFileChild() = default;

BOOL CDLGDeepFileChild::OnInitDialog() {
    CDialog::OnInitDialog();
    m_bNothingChosen = 1;
    // 1 means layout is due; OnVScroll ignores scrolling while the state is still 0.
    m_nLayoutState = 1;
    SetTimer(kLayoutTimer, kLayoutPeriod, nullptr);
    return TRUE;
}

void CDLGDeepFileChild::OnTimer(UINT_PTR id) {
    // The page is built once, at the first tick; later ticks find state 2 and do nothing here.
    if (m_nLayoutState == 1) {
        LayoutPage();
        m_nLayoutState = 2;
    }
    CDialog::OnTimer(id);
}

void CDLGDeepFileChild::SetScrollState(int raw, int position) {
    m_nScrollRaw = raw;
    // A negative raw range, from a page shorter than the client area, is kept as is but gives a
    // scroll range of 0.
    m_nScrollMax = std::max(raw, 0);
    m_nScrollPos = std::clamp(position, 0, m_nScrollMax);
    SetScrollRange(SB_VERT, 0, m_nScrollMax, FALSE);
    SetScrollPos(SB_VERT, m_nScrollPos, TRUE);
}

void CDLGDeepFileChild::LayoutPage() {
    CRect c;
    GetClientRect(&c);
    // Back to the top first, then a page half a client height taller than
    // the client area.
    const int old = m_nScrollPos;
    m_nScrollPos = 0;
    // A positive distance moves the children down, undoing an earlier scroll of old units before
    // positions are taken from the client rectangle.
    if (old) ScrollWindow(0, old * kScrollUnit);
    m_rcPage = c;
    m_rcPage.bottom += c.Height() / 2;
    // Example: a client area 400 high gives a 600-pixel page and a range of 200/5 = 40 units.
    SetScrollState((m_rcPage.Height() - c.Height()) / kScrollUnit, m_nScrollPos);

    m_font.CreateFont(13, 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
    auto create = [this](CCheckLabel& label, const char* text, const CRect& r, UINT id) {
        // The label gets its text, rectangle and background before its window exists.
        label.SetItem(text, r, kPageColour);
        label.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, r, this, id);
        label.SetFont(&m_font);
    };
    int y = c.top + 20;
    int type = 0;
    for (int g = 0; g < kGroupCount; ++g) {
        const GroupLabel& group = kGroups[g];
        // Example: the first group at y 20 has its caption on rows 20-40 and its labels from 45;
        // with one row the next group starts at 45 + 18 + 30 = 93.
        m_rcGroups[g] = CRect(c.left + 20, y, c.left + 20 + group.width, y + 20);
        create(m_groupLabels[g], group.text, m_rcGroups[g], group.id);
        int rowTop = m_rcGroups[g].bottom + 5;
        int x = c.left + 20;
        for (int i = 0; i < group.count; ++i, ++type) {
            // The tenth label starts a second row 28 pixels lower; at 76 pixels apart, nine labels
            // reach x + 20 + 608 + 56.
            if (i == kRowBreak) {
                rowTop += kLabelHeight + 10;
                x = c.left + 20;
            }
            const TypeLabel& t = group.types[i];
            create(m_typeLabels[type], t.text, CRect(x, rowTop, x + kLabelWidth, rowTop + kLabelHeight),
                   t.code == kDeepZip ? IDC_TYPE_ZIP : 0);
            x += kLabelStep;
        }
        y = rowTop + kLabelHeight + 30;
    }
}

void CDLGDeepFileChild::OnGroupClicked(UINT id) {
    // Counts the type labels of earlier groups, which gives where the clicked group's labels
    // begin; an unknown id changes nothing.
    int first = 0;
    for (int g = 0; g < kGroupCount; ++g) {
        if (kGroups[g].id == id) {
            // The label has toggled itself on the press, before this click arrives.
            const bool checked = m_groupLabels[g].GetCheck() == 1;
            for (int i = 0; i < kGroups[g].count; ++i) m_typeLabels[first + i].SetCheck(checked);
            return;
        }
        first += kGroups[g].count;
    }
}

void CDLGDeepFileChild::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    dc.FillSolidRect(&c, kPageColour);
}

void CDLGDeepFileChild::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (m_nLayoutState != 0) {
        // A page step is the whole scroll range, at least one unit.
        const int page = std::max(m_nScrollRaw, 1);
        int change = 0;
        switch (code) {
        case SB_LINEUP: change = -1; break;
        case SB_LINEDOWN: change = 1; break;
        case SB_PAGEUP: change = -page; break;
        case SB_PAGEDOWN: change = page; break;
        case SB_THUMBTRACK: change = static_cast<int>(pos) - m_nScrollPos; break;
        case SB_TOP: change = -m_nScrollPos; break;
        case SB_BOTTOM: change = m_nScrollMax - m_nScrollPos; break;
        default: break;
        }
        // Keeps the position within 0..max. Example: position 38 of 40 with page down 40 gives a
        // change of 2, a scroll of 10 pixels up.
        change = std::clamp(change, -m_nScrollPos, m_nScrollMax - m_nScrollPos);
        if (change != 0) {
            m_nScrollPos += change;
            ScrollWindow(0, -kScrollUnit * change);
            SetScrollPos(SB_VERT, m_nScrollPos, TRUE);
        }
    }
    CDialog::OnVScroll(code, pos, bar);
}

BOOL CDLGDeepFileChild::PreTranslateMessage(MSG* msg) {
    if (IsSwallowedDialogKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CDLGDeepFileChild::CollectPageTypes() {
    // Indexed by each type's code; types left unchecked stay 0.
    int32_t flags[kDeepTypeSwitches] = {};
    m_bNothingChosen = 1;
    int type = 0;
    for (const GroupLabel& g : kGroups)
        for (int i = 0; i < g.count; ++i, ++type)
            if (m_typeLabels[type].GetCheck() == 1) {
                // Stays 1 when no type label is checked.
                m_bNothingChosen = 0;
                flags[g.types[i].code] = 1;
            }
    g_Engine.SetDeepTypeFlags(flags);
}
