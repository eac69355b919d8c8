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

const CDLGDeepFileChild::TypeLabel kOffice[] = {{"*.doc", kDeepDoc},   {"*.docx", kDeepDocx}, {"*.xls", kDeepXls},
                                                {"*.xlsx", kDeepXlsx}, {"*.ppt", kDeepPpt},   {"*.pptx", kDeepPptx},
                                                {"*.pst", kDeepPst}};
const CDLGDeepFileChild::TypeLabel kPictures[] = {{"*.jpg", kDeepJpg}, {"*.gif", kDeepGif}, {"*.png", kDeepPng},
                                                  {"*.bmp", kDeepBmp}, {"*.cur", kDeepCur}, {"*.ico", kDeepIco},
                                                  {"*.emf", kDeepEmf}, {"*.wmf", kDeepWmf}, {"*.tif", kDeepTif}};
const CDLGDeepFileChild::TypeLabel kMusic[] = {
    {"*.mp3", kDeepMp3}, {"*.wma", kDeepWma}, {"*.mid", kDeepMid}, {"*.wav", kDeepWav}};
const CDLGDeepFileChild::TypeLabel kVideo[] = {
    {"*.mov", kDeepMov}, {"*.mp4", kDeepMp4}, {"*.avi", kDeepAvi}, {"*.wmv", kDeepWmv}, {"*.3gp4", kDeep3gp4}};
const CDLGDeepFileChild::TypeLabel kCompressed[] = {
    {"*.zip", kDeepZip}, {"*.rar", kDeepRar}, {"*.cab", kDeepCab}, {"*.jar", kDeepJar}};
const CDLGDeepFileChild::TypeLabel kOther[] = {{"*.vsd", kDeepVsd}, {"*.flv", kDeepFlv}, {"*.ani", kDeepAni},
                                               {"*.max", kDeepMax}, {"*.3ds", kDeep3ds}, {"*.cdr", kDeepCdr},
                                               {"*.msi", kDeepMsi}, {"*.htm", kDeepHtm}, {"*.hlp", kDeepHlp},
                                               {"*.chm", kDeepChm}, {"*.swf", kDeepSwf}, {"*.ma", kDeepMaya}};

template <size_t N>
constexpr int CountOf(const CDLGDeepFileChild::TypeLabel (&)[N]) {
    return static_cast<int>(N);
}

} // namespace

// Every group caption ends in three blanks, "*.*" and two blanks.
const CDLGDeepFileChild::GroupLabel CDLGDeepFileChild::kGroups[kGroupCount] = {
    {"办公文件   *.*  ", IDC_GROUP_OFFICE, 200, kOffice, CountOf(kOffice)},
    {"图像文件   *.*  ", IDC_GROUP_PICTURES, 100, kPictures, CountOf(kPictures)},
    {"音频文件   *.*  ", IDC_GROUP_MUSIC, 100, kMusic, CountOf(kMusic)},
    {"影像文件   *.*  ", IDC_GROUP_VIDEO, 130, kVideo, CountOf(kVideo)},
    {"压缩文件   *.*  ", IDC_GROUP_COMPRESSED, 150, kCompressed, CountOf(kCompressed)},
    {"其他文件   *.*  ", IDC_GROUP_OTHER, 130, kOther, CountOf(kOther)},
};

CDLGDeepFileChild::CDLGDeepFileChild(CWnd* parent) : CDialog(IDD, parent) {}

CDLGDeepFileChild::~CDLGDeepFileChild() = default;

BOOL CDLGDeepFileChild::OnInitDialog() {
    CDialog::OnInitDialog();
    m_bNothingChosen = 1;
    m_nLayoutState = 1;
    SetTimer(kLayoutTimer, kLayoutPeriod, nullptr);
    return TRUE;
}

void CDLGDeepFileChild::OnTimer(UINT_PTR id) {
    if (m_nLayoutState == 1) {
        LayoutPage();
        m_nLayoutState = 2;
    }
    CDialog::OnTimer(id);
}

void CDLGDeepFileChild::SetScrollState(int raw, int position) {
    m_nScrollRaw = raw;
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
    if (old) ScrollWindow(0, old * kScrollUnit);
    m_rcPage = c;
    m_rcPage.bottom += c.Height() / 2;
    SetScrollState((m_rcPage.Height() - c.Height()) / kScrollUnit, m_nScrollPos);

    m_font.CreateFont(13, 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
    auto create = [this](CCheckLabel& label, const char* text, const CRect& r, UINT id) {
        label.SetItem(text, r, kPageColour);
        label.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, r, this, id);
        label.SetFont(&m_font);
    };
    int y = c.top + 20;
    int type = 0;
    for (int g = 0; g < kGroupCount; ++g) {
        const GroupLabel& group = kGroups[g];
        m_rcGroups[g] = CRect(c.left + 20, y, c.left + 20 + group.width, y + 20);
        create(m_groupLabels[g], group.text, m_rcGroups[g], group.id);
        int rowTop = m_rcGroups[g].bottom + 5;
        int x = c.left + 20;
        for (int i = 0; i < group.count; ++i, ++type) {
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
    int32_t flags[kDeepTypeSwitches] = {};
    m_bNothingChosen = 1;
    int type = 0;
    for (const GroupLabel& g : kGroups)
        for (int i = 0; i < g.count; ++i, ++type)
            if (m_typeLabels[type].GetCheck() == 1) {
                m_bNothingChosen = 0;
                flags[g.types[i].code] = 1;
            }
    g_Engine.SetDeepTypeFlags(flags);
}
