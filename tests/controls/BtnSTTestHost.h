// What the button-family tests share: a host dialog that counts the commands
// it hears, a probe that reads a button's inner state and paints it into an
// off-screen picture as its parent would ask for it, and the banner ramp the
// faces are made of.
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "controls/ButtonST/BtnSTBase.h"
#include "tests/controls/Canvas.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

namespace btntest {

// A modeless dialog that counts WM_COMMAND by id (button clicks and menu
// commands alike) and can paint its background in one colour.
class Host : public CDialog {
public:
    ~Host() override {
        if (m_hWnd) DestroyWindow();
        AfxDeleteTempMaps();
    }
    bool Open(tst::DialogTemplate& tmpl) { return CreateIndirect(tmpl.Get()) != FALSE; }
    void SetBackground(COLORREF colour) {
        m_back.DeleteObject();
        m_back.CreateSolidBrush(colour);
    }
    int Commands(UINT id) const {
        auto it = m_commands.find(id);
        return it == m_commands.end() ? 0 : it->second;
    }
    int TotalCommands() const {
        int n = 0;
        for (const auto& c : m_commands) n += c.second;
        return n;
    }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        BOOL handled = CDialog::OnCommand(wParam, lParam);
        if (HIWORD(wParam) == BN_CLICKED) ++m_commands[LOWORD(wParam)];
        return handled;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CTLCOLORDLG && m_back.m_hObject) return reinterpret_cast<LRESULT>(m_back.m_hObject);
        return CDialog::WindowProc(message, wParam, lParam);
    }
    void OnOK() override {}
    void OnCancel() override {}

    std::map<UINT, int> m_commands;
    CBrush m_back;
};

// Opens up what a test reads and paints the button through its DrawItem.
template <class Button>
class Probe : public Button {
public:
    using Button::m_bCheckBox;
    using Button::m_bDefault;
    using Button::m_bFlat;
    using Button::m_bHover;
    using Button::m_bitmaps;
    using Button::m_byAlign;
    using Button::m_crSlots;
    using Button::m_hCursor;
    using Button::m_hMenuTarget;
    using Button::m_icons;
    using Button::m_menuPopup;
    using Button::m_nCheck;
    using Button::m_nTypeStyle;
    using Button::m_szURL;
    using Button::m_tooltip;
    using Button::MakeBitmapMask;

    // The item state bits: ODS_SELECTED, ODS_FOCUS, ODS_DISABLED.
    void Paint(tst::Canvas& canvas, UINT itemState = 0) {
        CRect client;
        this->GetClientRect(&client);
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(this->GetDlgCtrlID());
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = itemState;
        dis.hwndItem = this->m_hWnd;
        dis.hDC = canvas.dc.m_hDC;
        dis.rcItem = client;
        this->DrawItem(&dis);
    }
    CRect Client() const {
        CRect rc;
        this->GetClientRect(&rc);
        return rc;
    }
};

// The platform's multiply-then-divide, halves away from zero.
inline int MulDivRounded(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    long long q = p / c;
    long long r = p % c;
    if (2 * std::llabs(r) >= std::llabs(c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
    return static_cast<int>(q);
}

// Colour of a vertical banner band (c1 at its bottom row, towards c2 at its
// top) at screen row `y` of a band covering rows top..bottom-1.
inline COLORREF BandColour(COLORREF c1, COLORREF c2, int top, int bottom, int y) {
    const int height = bottom - top;
    const int fromBottom = bottom - 1 - y;
    int i = MulDivRounded(256, fromBottom, height);
    if (i > 255) i = 255;
    auto ch = [i](int a, int b) { return a + MulDivRounded(b - a, i, 255); };
    return RGB(ch(GetRValue(c1), GetRValue(c2)), ch(GetGValue(c1), GetGValue(c2)), ch(GetBValue(c1), GetBValue(c2)));
}

// Bounding box of the pixels of one colour (empty box: none).
inline CRect BoxOf(const tst::Canvas& canvas, COLORREF colour) {
    CRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            if (canvas.At(x, y) == colour) {
                box.left = std::min<int>(box.left, x);
                box.top = std::min<int>(box.top, y);
                box.right = std::max<int>(box.right, x + 1);
                box.bottom = std::max<int>(box.bottom, y + 1);
            }
    return box;
}

// A 16 x 16 icon: a pure red 8 x 8 square in the middle (pixels 4..11),
// transparent around it.
inline HICON MakeRedSquareIcon() {
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour = ::CreateCompatibleBitmap(screen, 16, 16);
    HDC dc = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(dc, colour);
    RECT all{0, 0, 16, 16}, square{4, 4, 12, 12};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    HBRUSH red = ::CreateSolidBrush(RGB(255, 0, 0));
    ::FillRect(dc, &square, red);
    ::DeleteObject(red);
    ::SelectObject(dc, old);
    // Mask: 1 (transparent) outside the square.
    HBITMAP mask = ::CreateBitmap(16, 16, 1, 1, nullptr);
    old = ::SelectObject(dc, mask);
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::FillRect(dc, &square, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(mask);
    ::DeleteObject(colour);
    return icon;
}

// The banded buttons' rounded frame and white, and the canvas under a button
// (a colour no face has).
constexpr COLORREF kFrame = 0xEFD6A6;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kUntouched = 0x123456;

constexpr WORD kEditId = 900;
constexpr WORD kFirst = 1001;
constexpr WORD kSecond = 1002;

// An edit, then two buttons. The edit takes the dialog's first focus, so
// that no push button becomes the default one behind a test's back.
inline std::unique_ptr<tst::DialogTemplate> TwoButtons(DWORD firstStyle, DWORD secondStyle = BS_PUSHBUTTON,
                                                       const std::string& caption = "") {
    auto tmpl = std::make_unique<tst::DialogTemplate>("按钮", WS_POPUP | WS_VISIBLE, 0, 0, 240, 100);
    tmpl->Edit(kEditId, 4, 4, 40, 12, ES_AUTOHSCROLL | WS_TABSTOP);
    tmpl->Add("Button", caption, kFirst, firstStyle | WS_TABSTOP, 4, 30, 60, 20);
    tmpl->Add("Button", caption, kSecond, secondStyle | WS_TABSTOP, 80, 30, 60, 20);
    return tmpl;
}

class HostTest : public ::testing::Test {
protected:
    // Binds `button` to the first button of a fresh dialog, sized in pixels.
    void Open(CBtnSTBase& button, DWORD style = BS_PUSHBUTTON, int width = 60, int height = 30,
              const std::string& caption = "", bool visible = true) {
        // The mouse stays clear of the dialog unless a test moves it there.
        ::SetCursorPos(1270, 1010);
        tmpl = TwoButtons(style, BS_PUSHBUTTON, caption);
        ASSERT_TRUE(host.Open(*tmpl));
        ASSERT_TRUE(button.SubclassDlgItem(kFirst, &host));
        button.MoveWindow(10, 40, width, height);
        if (!visible) button.ShowWindow(SW_HIDE);
        tst::WindowDriver::PumpPending();
    }
    HWND Second() const { return ::GetDlgItem(host.m_hWnd, kSecond); }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    Host host;
};

} // namespace btntest
