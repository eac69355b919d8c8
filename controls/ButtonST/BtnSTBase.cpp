/*
 * Machinery behind an owner-drawn button. PreSubclassWindow turns any template button into an
 * owner-drawn one and remembers its check-box and default styles, and DrawItem then paints it in
 * steps D1 to D9 from the state the handlers keep. The mouse, focus, activation and enable
 * handlers set m_bHover, and clear it through EndHover. OnClicked toggles a check box, else tracks
 * the pop-up menu, else opens the URL. Icons and bitmaps are kept in two records each (index 0
 * active, 1 idle) and are freed together by ReleaseImages. A transparent button copies the
 * parent's pixels once into a cached background, which is kept until DiscardBackground drops it.
 */
#include "controls/ButtonST/BtnSTBase.h"

#include <algorithm>
#include <cstring>

#include "common/Globals.h"
#include "controls/TitleBanner.h"

#include <shellapi.h>

namespace {

// The button type in the low bits of a button's style.
constexpr UINT kTypeMask = 0x1F;
// Pop-up menu of the click: left-aligned, either mouse button, no
// notifications, the chosen command returned.
constexpr UINT kMenuTrackFlags = TPM_LEFTALIGN | TPM_LEFTBUTTON | TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD;
// Caption formats: measuring, and drawing (word breaks, centred).
constexpr UINT kCaptionMeasure = DT_WORDBREAK | DT_CENTER | DT_CALCRECT;
constexpr UINT kCaptionDraw = DT_WORDBREAK | DT_CENTER;

// Loads the icon at its resource's own size from MFC's resource module. An id of 0 gives null,
// which SetIcon treats as no image.
HICON LoadIconResource(int id) {
    if (id == 0) return nullptr;
    return static_cast<HICON>(::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, 0));
}

// Same rule for bitmaps: an id of 0 gives null, and SetBitmaps then skips that record.
HBITMAP LoadBitmapResource(int id) {
    if (id == 0) return nullptr;
    return static_cast<HBITMAP>(::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0));
}

void Line(CDC* dc, int x1, int y1, int x2, int y2) {
    dc->MoveTo(x1, y1);
    dc->LineTo(x2, y2);
}

} // namespace

// The _EX reflection lets OnClicked decide whether the parent also gets BN_CLICKED. BM_SETSTYLE,
// BM_SETCHECK and BM_GETCHECK are taken over so the owner-drawn control keeps its own default and
// check state.
BEGIN_MESSAGE_MAP(CBtnSTBase, CButton)
    ON_WM_SETCURSOR()
    ON_WM_KILLFOCUS()
    ON_WM_MOUSEMOVE()
    ON_WM_SYSCOLORCHANGE()
    ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
    ON_WM_ACTIVATE()
    ON_WM_ENABLE()
    ON_WM_CANCELMODE()
    ON_WM_GETDLGCODE()
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_MENUCHAR()
    ON_WM_MEASUREITEM()
    ON_MESSAGE(BM_SETSTYLE, OnSetStyle)
    ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
    ON_MESSAGE(BM_SETCHECK, OnSetCheck)
    ON_MESSAGE(BM_GETCHECK, OnGetCheck)
END_MESSAGE_MAP()

CBtnSTBase::CBtnSTBase() {
    // Colours start as the system button face and text, without a repaint since no window exists
    // yet. ReleaseImages(FALSE) only zeroes the records, because there are no handles to free.
    SetDefaultColors(FALSE);
    ReleaseImages(FALSE);
}

CBtnSTBase::~CBtnSTBase() {
    // The old object goes back into the background DC before the DC and bitmap members are
    // destroyed. Images, cursor and menu belong to the button and are freed here.
    if (m_dcBackground.m_hDC && m_hPrevBackground) ::SelectObject(m_dcBackground.m_hDC, m_hPrevBackground);
    ReleaseImages(TRUE);
    if (m_hCursor) ::DestroyCursor(m_hCursor);
    if (m_menuPopup.m_hMenu) m_menuPopup.DestroyMenu();
}

void CBtnSTBase::Repaint() {
    // Setters may run before the button has a window; they then only store their value, and the
    // first paint shows it.
    if (m_hWnd) Invalidate(TRUE);
}

// ---------------------------------------------------------------------------
// Binding and small handlers

void CBtnSTBase::PreSubclassWindow() {
    // BS_CHECKBOX is tested as a bit, so every type with that bit set, for example BS_AUTOCHECKBOX
    // (3), counts as a check box.
    const UINT style = GetButtonStyle();
    m_nTypeStyle = style & kTypeMask;
    if (style & BS_CHECKBOX) m_bCheckBox = TRUE;
    // The default role is kept in m_bDefault and the type becomes a plain push button, since the
    // type bits are about to be replaced by BS_OWNERDRAW.
    if (m_nTypeStyle == BS_DEFPUSHBUTTON) {
        m_bDefault = TRUE;
        m_nTypeStyle = BS_PUSHBUTTON;
    }
    // Owner-drawn from now on, whatever kind of button the template made.
    ModifyStyle(kTypeMask, BS_OWNERDRAW, SWP_FRAMECHANGED);
    CButton::PreSubclassWindow();
}

UINT CBtnSTBase::OnGetDlgCode() {
    UINT code = CButton::OnGetDlgCode();
    // The dialog manager learns the default role from the flag, because the owner-drawn style no
    // longer carries it.
    code |= m_bDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON;
    return code;
}

LRESULT CBtnSTBase::OnSetStyle(WPARAM wParam, LPARAM lParam) {
    // Only the type bits of the new style change the flag; any type other than the two push button
    // kinds leaves it as it was.
    const UINT type = static_cast<UINT>(wParam) & kTypeMask;
    if (type == BS_DEFPUSHBUTTON)
        m_bDefault = TRUE;
    else if (type == BS_PUSHBUTTON)
        m_bDefault = FALSE;
    // The dialog manager moves the default style between buttons; the
    // control must stay owner-drawn through it.
    return DefWindowProc(BM_SETSTYLE, (wParam & ~static_cast<WPARAM>(kTypeMask)) | BS_OWNERDRAW, lParam);
}

BOOL CBtnSTBase::PreTranslateMessage(MSG* msg) {
    // The tooltip is created on the first message the button pre-translates. It then sees every
    // message, so it can time showing and hiding the tip.
    InitToolTip();
    m_tooltip.RelayEvent(msg);
    return CButton::PreTranslateMessage(msg);
}

LRESULT CBtnSTBase::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The second press of a double click counts as a click of its own.
    if (message == WM_LBUTTONDBLCLK) message = WM_LBUTTONDOWN;
    return CButton::DefWindowProc(message, wParam, lParam);
}

// Reflected WM_CTLCOLOR returns a null brush, so nothing is painted under the owner-drawn face.
HBRUSH CBtnSTBase::CtlColor(CDC*, UINT) { return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)); }

BOOL CBtnSTBase::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    // A cursor loaded by SetBtnCursor covers the whole button, and TRUE stops the default cursor
    // handling.
    if (m_hCursor) {
        ::SetCursor(m_hCursor);
        return TRUE;
    }
    return CButton::OnSetCursor(wnd, hitTest, message);
}

void CBtnSTBase::OnSysColorChange() {
    CButton::OnSysColorChange();
    // The cached parent snapshot holds the old colours, so it is dropped and taken again at the
    // next transparent draw.
    DiscardBackground();
}

LRESULT CBtnSTBase::OnMenuChar(UINT ch, UINT flags, CMenu* menu) {
    // Shortcut keys inside a BCMenu pop-up are resolved by BCMenu; any other menu gets the default
    // handling.
    if (menu && BCMenu::IsMenu(menu->m_hMenu)) return BCMenu::FindKeyboardShortcut(ch, flags, menu);
    return CButton::OnMenuChar(ch, flags, menu);
}

void CBtnSTBase::OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) {
    // The item id is read as a menu handle, and the pop-up measures the item only when that handle
    // names a BCMenu; everything else goes to the default handler.
    const HMENU menu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(mis->itemID));
    if (mis->CtlType == ODT_MENU && ::IsMenu(menu) && BCMenu::IsMenu(menu)) {
        m_menuPopup.MeasureItem(mis);
        return;
    }
    CButton::OnMeasureItem(id, mis);
}

LRESULT CBtnSTBase::OnSetCheck(WPARAM wParam, LPARAM) {
    // Checked and indeterminate both store 1, because the button keeps only 0 or 1. SetCheck
    // ignores the request unless the button is a check box.
    SetCheck(wParam == BST_CHECKED || wParam == BST_INDETERMINATE ? 1 : 0, TRUE);
    return 0;
}

LRESULT CBtnSTBase::OnGetCheck(WPARAM, LPARAM) { return GetCheck(); }

// ---------------------------------------------------------------------------
// Hover

void CBtnSTBase::OnMouseMove(UINT flags, CPoint point) {
    CButton::OnMouseMove(flags, point);
    // WindowFromPoint needs screen coordinates. It decides hover by the window actually under the
    // cursor, so a window covering the button keeps it unlit.
    ClientToScreen(&point);
    const HWND under = ::WindowFromPoint(point);
    // Pressing elsewhere and dragging in does not light the button.
    if ((flags & MK_LBUTTON) && !m_bHover) return;
    // m_bHover is set only here and only for flat buttons, so classic buttons never show the lit
    // colours or the active image on hover.
    if (!m_bFlat) return;
    // Normally the button lights only while a window of this thread is active. After
    // SetAlwaysTrack its own handle stands in, which is never null, so it lights in an inactive
    // window too.
    const HWND active = m_bAlwaysTrack ? m_hWnd : ::GetActiveWindow();
    if (under == m_hWnd && active) {
        if (!m_bHover) {
            m_bHover = TRUE;
            Repaint();
            // TME_LEAVE asks for one WM_MOUSELEAVE when the cursor leaves, since no mouse move
            // arrives then. The request is made once, on the change to lit.
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof(track);
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = m_hWnd;
            ::_TrackMouseEvent(&track);
        }
    } else {
        EndHover();
    }
}

void CBtnSTBase::EndHover() {
    // Repaints only on a real change from lit to unlit, so the many callers can call it whenever
    // they like.
    if (m_bFlat && m_bHover) {
        m_bHover = FALSE;
        Repaint();
    }
}

LRESULT CBtnSTBase::OnMouseLeave(WPARAM, LPARAM) {
    EndHover();
    return 0;
}

// Sets the global repaint request, ends hover, and then repaints even when hover was already off.
LRESULT CBtnSTBase::LeaveAndRequestRepaint() {
    g_bRepaintRequest = true;
    EndHover();
    Repaint();
    return 0;
}

// Focus loss, cancel mode, deactivation and disabling each clear the lit look directly, without
// waiting for WM_MOUSELEAVE.
void CBtnSTBase::OnKillFocus(CWnd* newWnd) {
    CButton::OnKillFocus(newWnd);
    EndHover();
}

void CBtnSTBase::OnCancelMode() {
    CButton::OnCancelMode();
    EndHover();
}

void CBtnSTBase::OnActivate(UINT state, CWnd* other, BOOL minimized) {
    CButton::OnActivate(state, other, minimized);
    if (state == WA_INACTIVE) EndHover();
}

void CBtnSTBase::OnEnable(BOOL enable) {
    CButton::OnEnable(enable);
    if (enable) return;
    // A disabled control must not keep the focus.
    if (CWnd* parent = GetParent()) {
        // GetNextDlgTabItem returns this button when no other tab stop exists; in that case the
        // parent takes the focus instead.
        CWnd* next = parent->GetNextDlgTabItem(this);
        if (next && next->m_hWnd != m_hWnd)
            next->SetFocus();
        else
            parent->SetFocus();
    }
    EndHover();
}

// ---------------------------------------------------------------------------
// Click

BOOL CBtnSTBase::OnClicked() {
    SetFocus();
    // Only one action runs per click, in this order of preference: toggle a check box, else show
    // the pop-up menu, else open the URL.
    if (m_bCheckBox) {
        // The state flips between 0 and 1 here without BM_SETCHECK; the repaint shows it because
        // DrawItem reads m_nCheck.
        m_nCheck = m_nCheck ? 0 : 1;
        Repaint();
    } else if (m_menuPopup.m_hMenu) {
        CRect window;
        GetWindowRect(&window);
        // Only the first submenu of the loaded menu is shown, opened at the button's lower-left
        // corner in screen coordinates.
        CMenu* popup = m_menuPopup.GetSubMenu(0);
        if (popup) {
            // m_bMenuShown keeps the button drawn pressed while TrackPopupMenu runs its modal
            // loop. The call returns only after a choice or a cancel.
            m_bMenuShown = TRUE;
            Repaint();
            const UINT command =
                static_cast<UINT>(popup->TrackPopupMenu(kMenuTrackFlags, window.left, window.bottom, this, nullptr));
            m_bMenuShown = FALSE;
            Repaint();
            // With TPM_RETURNCMD the chosen id comes back instead of being sent to this button, so
            // it is posted to the target window. A result of 0 means the menu was cancelled.
            if (command && m_hMenuTarget) ::PostMessageA(m_hMenuTarget, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        }
    } else if (m_szURL[0]) {
        // The shell opens the address with its default handler. SEE_MASK_FLAG_NO_UI keeps a
        // failure from showing an error box.
        SHELLEXECUTEINFOA info{};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_FLAG_NO_UI;
        info.lpVerb = "open";
        info.lpFile = m_szURL;
        info.nShow = SW_SHOWMAXIMIZED;
        ::ShellExecuteExA(&info);
    }
    // The parent hears of the click too.
    return FALSE;
}

// ---------------------------------------------------------------------------
// Setters

DWORD CBtnSTBase::SetFlat(BOOL flat, BOOL repaint) {
    m_bFlat = flat;
    if (repaint) Repaint();
    return kDone;
}

DWORD CBtnSTBase::SetAlign(BYTE align, BOOL repaint) {
    // Any value above kImageRight returns kBadAlign and keeps the old alignment.
    if (align > kImageRight) return kBadAlign;
    m_byAlign = align;
    if (repaint) Repaint();
    return kDone;
}

DWORD CBtnSTBase::DrawBorder(BOOL draw, BOOL repaint) {
    m_bDrawBorder = draw;
    if (repaint) Repaint();
    return kDone;
}

DWORD CBtnSTBase::DrawFlatFocus(BOOL draw, BOOL repaint) {
    m_bFlatFocus = draw;
    if (repaint) Repaint();
    return kDone;
}

void CBtnSTBase::DrawTransparent(BOOL repaint) {
    // Transparency is switched on only. Dropping the snapshot makes the next draw copy the parent
    // afresh.
    m_bTransparent = TRUE;
    DiscardBackground();
    if (repaint) Repaint();
}

DWORD CBtnSTBase::SetCheck(int check, BOOL repaint) {
    // Buttons that are not check boxes ignore the call but still return kDone. Any non-zero value
    // stores 1.
    if (m_bCheckBox) {
        m_nCheck = check != 0 ? 1 : 0;
        if (repaint) Repaint();
    }
    return kDone;
}

DWORD CBtnSTBase::SetDefaultColors(BOOL repaint) {
    // All three pairs get the same colours, so lit, idle and focused look alike until SetColor
    // changes a slot.
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    const COLORREF text = ::GetSysColor(COLOR_BTNTEXT);
    m_crSlots[kBackLit] = face;
    m_crSlots[kTextLit] = text;
    m_crSlots[kBackIdle] = face;
    m_crSlots[kTextIdle] = text;
    m_crSlots[kBackFocus] = face;
    m_crSlots[kTextFocus] = text;
    if (repaint) Repaint();
    return kDone;
}

DWORD CBtnSTBase::SetColor(BYTE slot, COLORREF colour, BOOL repaint) {
    // slot indexes m_crSlots; kSlotCount or more returns kBadIndex and changes nothing.
    if (slot >= kSlotCount) return kBadIndex;
    m_crSlots[slot] = colour;
    if (repaint) Repaint();
    return kDone;
}

DWORD CBtnSTBase::GetColor(BYTE slot, COLORREF* colour) const {
    if (slot >= kSlotCount) return kBadIndex;
    // colour may be null, in which case only the index is checked.
    if (colour) *colour = m_crSlots[slot];
    return kDone;
}

DWORD CBtnSTBase::OffsetColor(BYTE slot, short offset, BOOL repaint) {
    if (slot >= kSlotCount) return kBadIndex;
    if (offset < -255 || offset > 255) return kBadOffset;
    const int channels[3] = {GetRValue(m_crSlots[slot]), GetGValue(m_crSlots[slot]), GetBValue(m_crSlots[slot])};
    // One amount for all three channels, as far as the channel nearest its
    // limit allows, so the hue stays and no channel leaves 0..255.
    int amount = offset;
    // For example, (200, 100, 50) with +80: red would reach 280, so amount drops to 55, giving
    // (255, 155, 105). With -80, blue's 50 limits amount to -50, giving (150, 50, 0).
    for (int c : channels) {
        if (offset > 0 && c + offset > 255) amount = std::min(amount, 255 - c);
        if (offset <= 0 && c + offset < 0) amount = std::max(amount, -c);
    }
    m_crSlots[slot] = RGB(channels[0] + amount, channels[1] + amount, channels[2] + amount);
    if (repaint) Repaint();
    return kDone;
}

DWORD CBtnSTBase::SetAlwaysTrack(BOOL always) {
    m_bAlwaysTrack = always;
    return kDone;
}

DWORD CBtnSTBase::SetBtnCursor(int cursorId, BOOL repaint) {
    // The previous cursor is always destroyed, so an id of 0 returns the button to the class
    // cursor. A failed load leaves null and returns kNoResource, after the repaint if one was
    // asked for.
    if (m_hCursor) ::DestroyCursor(m_hCursor);
    m_hCursor = nullptr;
    if (cursorId == 0) return kDone;
    m_hCursor = static_cast<HCURSOR>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(cursorId), IMAGE_CURSOR, 0, 0, 0));
    if (repaint) Repaint();
    return m_hCursor ? kDone : kNoResource;
}

DWORD CBtnSTBase::SetURL(LPCSTR url) {
    // A null url leaves an empty address, which OnClicked skips.
    std::memset(m_szURL, 0, sizeof(m_szURL));
    // The last byte stays zero, so a long address is cut rather than left
    // without its end.
    if (url) std::strncpy(m_szURL, url, sizeof(m_szURL) - 1);
    return kDone;
}

DWORD CBtnSTBase::SetMenu(UINT menuId, HWND target, BOOL xpLook, UINT toolbarId, CSize toolbarIconSize,
                          COLORREF toolbarBack, BOOL repaint) {
    // An earlier menu is dropped together with its target and shown flag, whatever follows; a
    // menuId of 0 only removes the menu.
    if (m_menuPopup.m_hMenu) {
        m_menuPopup.DestroyMenu();
        m_hMenuTarget = nullptr;
        m_bMenuShown = FALSE;
    }
    if (menuId == 0) return kDone;
    // These BCMenu settings are called at class scope, so the draw mode, bitmap background and
    // icon size apply beyond this button's menu.
    BCMenu::SetMenuDrawMode(xpLook);
    if (!m_menuPopup.LoadMenu(menuId)) return kNoResource;
    if (toolbarId) {
        BCMenu::SetBitmapBackground(toolbarBack);
        BCMenu::SetIconSize(toolbarIconSize.cx, toolbarIconSize.cy);
        // A failed toolbar load also discards the menu just loaded, leaving the button with no
        // menu rather than one without its images.
        if (!m_menuPopup.LoadToolbar(toolbarId)) {
            m_menuPopup.DestroyMenu();
            return kNoResource;
        }
    }
    m_hMenuTarget = target;
    if (repaint) Repaint();
    return kDone;
}

// ---------------------------------------------------------------------------
// Tooltip

void CBtnSTBase::InitToolTip() {
    // The tooltip is made once, and only after the button has a window. It starts inactive, so
    // nothing shows before SetTooltipText gives it text.
    if (m_tooltip.m_hWnd || !m_hWnd) return;
    if (!m_tooltip.Create(this)) return;
    m_tooltip.Activate(FALSE);
    // A maximum width of 400 pixels makes long tips wrap onto several lines.
    m_tooltip.SetMaxTipWidth(400);
}

void CBtnSTBase::SetTooltipText(int textId, BOOL activate) {
    CString text;
    // A missing string resource leaves the text empty, and the call does nothing.
    text.LoadString(static_cast<UINT>(textId));
    if (text.IsEmpty()) return;
    SetTooltipText(text.GetString(), activate);
}

void CBtnSTBase::SetTooltipText(LPCSTR text, BOOL activate) {
    if (!text) return;
    InitToolTip();
    if (!m_tooltip.m_hWnd) return;
    // One tool, id 1, is registered over the client rectangle as it is at the first call. Later
    // calls only change its text.
    if (m_tooltip.GetToolCount() == 0) {
        CRect client;
        GetClientRect(&client);
        m_tooltip.AddTool(this, text, &client, 1);
    }
    m_tooltip.UpdateTipText(text, this, 1);
    m_tooltip.Activate(activate);
}

void CBtnSTBase::ActivateTooltip(BOOL activate) {
    // Does nothing until some text has been set, because there is no tool to show yet.
    if (!m_tooltip.m_hWnd || m_tooltip.GetToolCount() == 0) return;
    m_tooltip.Activate(activate);
}

// ---------------------------------------------------------------------------
// Images

void CBtnSTBase::ReleaseImages(BOOL destroy) {
    // Of the calls shown, only the constructor passes FALSE. Every other call frees each icon,
    // bitmap and mask before the records are zeroed.
    if (destroy) {
        for (IconRecord& icon : m_icons)
            if (icon.hIcon) ::DestroyIcon(icon.hIcon);
        for (BitmapRecord& bitmap : m_bitmaps) {
            if (bitmap.hBitmap) ::DeleteObject(bitmap.hBitmap);
            if (bitmap.hMask) ::DeleteObject(bitmap.hMask);
        }
    }
    std::memset(m_icons, 0, sizeof(m_icons));
    std::memset(m_bitmaps, 0, sizeof(m_bitmaps));
}

DWORD CBtnSTBase::SetIcon(int activeId, int idleId) {
    HICON active = LoadIconResource(activeId);
    // kGreyIdleIcon asks for a grey copy of the active icon. GreyIdleIconHandle marks that request
    // until the handle overload makes the copy.
    HICON idle = idleId == kGreyIdleIcon ? GreyIdleIconHandle() : LoadIconResource(idleId);
    return SetIcon(active, idle);
}

DWORD CBtnSTBase::SetIcon(HICON active, HICON idle) {
    // The button takes ownership of both handles: the old images are freed now, and these are
    // destroyed by the next ReleaseImages.
    ReleaseImages(TRUE);
    if (!active) {
        // Nothing is shown without an active image; an idle icon handed over
        // with it would be lost.
        if (idle && idle != GreyIdleIconHandle()) ::DestroyIcon(idle);
        Repaint();
        return kDone;
    }
    // The size of an icon is twice its hot spot, which the system puts in the
    // middle of every icon.
    auto describe = [](IconRecord& record, HICON icon) {
        record.hIcon = icon;
        ICONINFO info{};
        // record.hIcon is stored even when GetIconInfo fails, so the caller's ReleaseImages still
        // destroys it. For example, a 32 by 32 icon has its hot spot at (16, 16), giving 32 by 32.
        if (!icon || !::GetIconInfo(icon, &info)) return false;
        record.width = info.xHotspot * 2;
        record.height = info.yHotspot * 2;
        // GetIconInfo hands back its own mask and colour bitmaps, which the caller must delete.
        if (info.hbmMask) ::DeleteObject(info.hbmMask);
        if (info.hbmColor) ::DeleteObject(info.hbmColor);
        return true;
    };
    if (!describe(m_icons[0], active)) {
        ReleaseImages(TRUE);
        return kNoResource;
    }
    if (idle) {
        // The marker is replaced by a fresh grey copy. If making it fails, describe gets null and
        // the whole set is released with kNoResource.
        if (idle == GreyIdleIconHandle()) idle = MakeGreyIcon(active);
        if (!describe(m_icons[1], idle)) {
            ReleaseImages(TRUE);
            return kNoResource;
        }
    }
    Repaint();
    return kDone;
}

DWORD CBtnSTBase::SetBitmaps(int activeId, COLORREF activeTransparent, int idleId, COLORREF idleTransparent) {
    return SetBitmaps(LoadBitmapResource(activeId), activeTransparent, LoadBitmapResource(idleId), idleTransparent);
}

DWORD CBtnSTBase::SetBitmaps(HBITMAP active, COLORREF activeTransparent, HBITMAP idle, COLORREF idleTransparent) {
    ReleaseImages(TRUE);
    // take stores the handle before checking it, so even on failure ReleaseImages deletes it. A
    // mask that cannot be made gives kNoMask.
    auto take = [](BitmapRecord& record, HBITMAP bitmap, COLORREF transparent) -> DWORD {
        record.hBitmap = bitmap;
        record.transparent = transparent;
        BITMAP info{};
        if (!::GetObjectA(bitmap, sizeof(info), &info)) return kNoResource;
        record.width = static_cast<DWORD>(info.bmWidth);
        record.height = static_cast<DWORD>(info.bmHeight);
        record.hMask = MakeBitmapMask(bitmap, record.width, record.height, transparent);
        return record.hMask ? kDone : kNoMask;
    };
    if (active) {
        // If the active bitmap fails, the idle one is in no record yet, so it is deleted here.
        if (DWORD result = take(m_bitmaps[0], active, activeTransparent)) {
            ReleaseImages(TRUE);
            if (idle) ::DeleteObject(idle);
            return result;
        }
    }
    if (idle) {
        if (DWORD result = take(m_bitmaps[1], idle, idleTransparent)) {
            ReleaseImages(TRUE);
            return result;
        }
    }
    Repaint();
    return kDone;
}

HBITMAP CBtnSTBase::MakeBitmapMask(HBITMAP bitmap, DWORD width, DWORD height, COLORREF transparent) {
    // The mask is one bit per pixel and the image's size. If it cannot be made, take returns
    // kNoMask.
    HBITMAP mask = ::CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, nullptr);
    if (!mask) return nullptr;
    // Both memory DCs are compatible with the screen. The caller's image bitmap is rewritten in
    // place by the second blit below.
    HDC imageDC = ::CreateCompatibleDC(nullptr);
    HDC maskDC = ::CreateCompatibleDC(nullptr);
    HGDIOBJ oldImage = ::SelectObject(imageDC, bitmap);
    HGDIOBJ oldMask = ::SelectObject(maskDC, mask);
    // Colour to monochrome: the transparent colour becomes white, the rest black.
    const COLORREF oldBack = ::SetBkColor(imageDC, transparent);
    ::BitBlt(maskDC, 0, 0, static_cast<int>(width), static_cast<int>(height), imageDC, 0, 0, SRCCOPY);
    // Monochrome to colour (white -> background black, black -> text white):
    // the image's transparent pixels become black, so an OR over the masked
    // background leaves the background there.
    const COLORREF oldText = ::SetTextColor(imageDC, RGB(255, 255, 255));
    ::SetBkColor(imageDC, RGB(0, 0, 0));
    ::BitBlt(imageDC, 0, 0, static_cast<int>(width), static_cast<int>(height), maskDC, 0, 0, SRCAND);
    ::SetBkColor(imageDC, oldBack);
    ::SetTextColor(imageDC, oldText);
    ::SelectObject(imageDC, oldImage);
    ::SelectObject(maskDC, oldMask);
    ::DeleteDC(imageDC);
    ::DeleteDC(maskDC);
    // Example: with magenta as the transparent colour, every magenta pixel gives a white mask bit
    // and becomes black in the image; the caller owns the returned mask.
    return mask;
}

HICON CBtnSTBase::MakeGreyIcon(HICON icon) {
    ICONINFO info{};
    if (!icon || !::GetIconInfo(icon, &info)) return nullptr;
    HICON grey = nullptr;
    // The window's DC is the base for both memory DCs. When any of the DCs or the colour bitmap is
    // missing, nothing is made and null is returned.
    HDC windowDC = ::GetDC(m_hWnd);
    HDC sourceDC = windowDC ? ::CreateCompatibleDC(windowDC) : nullptr;
    HDC greyDC = windowDC ? ::CreateCompatibleDC(windowDC) : nullptr;
    BITMAP colour{};
    if (sourceDC && greyDC && info.hbmColor && ::GetObjectA(info.hbmColor, sizeof(colour), &colour)) {
        const int width = static_cast<int>(info.xHotspot * 2);
        const int height = static_cast<int>(info.yHotspot * 2);
        // The grey bitmap takes the colour bitmap's planes and bits per pixel, and the size
        // derived from the hot spot, which matches what SetIcon measured.
        HBITMAP greyBitmap = ::CreateBitmap(width, height, colour.bmPlanes, colour.bmBitsPixel, nullptr);
        if (greyBitmap) {
            HGDIOBJ oldSource = ::SelectObject(sourceDC, info.hbmColor);
            HGDIOBJ oldGrey = ::SelectObject(greyDC, greyBitmap);
            ::BitBlt(greyDC, 0, 0, width, height, sourceDC, 0, 0, SRCCOPY);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const COLORREF p = ::GetPixel(greyDC, x, y);
                    // Black is the transparent part of the image: it stays.
                    if (p == 0 || p == CLR_INVALID) continue;
                    // Luminance weights 0.299, 0.587 and 0.114. For example, pure red (255, 0, 0)
                    // becomes grey 76.
                    const int g = static_cast<int>(GetRValue(p) * 0.299 + GetGValue(p) * 0.587 + GetBValue(p) * 0.114);
                    ::SetPixelV(greyDC, x, y, RGB(g, g, g));
                }
            }
            ::SelectObject(sourceDC, oldSource);
            ::SelectObject(greyDC, oldGrey);
            ICONINFO made{};
            made.fIcon = TRUE;
            // The original mask is reused, so the grey icon keeps the active icon's outline.
            // CreateIconIndirect copies the bitmaps, so the grey bitmap and the mask can be
            // deleted afterwards.
            made.hbmMask = info.hbmMask;
            made.hbmColor = greyBitmap;
            grey = ::CreateIconIndirect(&made);
            ::DeleteObject(greyBitmap);
        }
    }
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (sourceDC) ::DeleteDC(sourceDC);
    if (greyDC) ::DeleteDC(greyDC);
    if (windowDC) ::ReleaseDC(m_hWnd, windowDC);
    // The caller owns the returned icon; it is null if any step failed.
    return grey;
}

void CBtnSTBase::PlaceImage(BOOL hasCaption, const CRect& base, CRect* caption, BOOL pressed, DWORD w, DWORD h,
                            CRect* image) {
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    CRect client;
    GetClientRect(&client);
    *image = base;
    // Places the image inside base and shrinks or shifts the caption rectangle to leave room for
    // it.
    switch (m_byAlign) {
    case kImageLeft:
        if (hasCaption) {
            // Example: a 16-pixel-wide image with a caption sits 3 pixels in, and the caption's
            // left edge moves right by 19.
            image->left += 3;
            caption->left += width + 3;
        } else {
            image->left += (base.Width() - width) / 2;
        }
        image->top += (base.Height() - height) / 2;
        break;
    case kImageAbove:
        image->left += (base.Width() - width) / 2;
        if (hasCaption) {
            // With a caption, the image top is the fixed m_nImageTopAbove instead of centred, and
            // the caption starts lower by the image height.
            image->top = m_nImageTopAbove;
            caption->top += height;
        } else {
            image->top += (base.Height() - height) / 2;
        }
        break;
    // Any other alignment, kImageRight included, lands here, and with a caption the image sits 3
    // pixels from the client's right edge.
    default:  // right of the caption
        if (hasCaption) {
            const int captionWidth = caption->Width();
            caption->right = captionWidth - width - 3;
            caption->left = 3;
            image->left = client.right - width - 3;
            image->top += (base.Height() - height) / 2;
        } else {
            image->left += (base.Width() - width) / 2;
        }
        break;
    }
    // A check box shows its state by its image, not by moving it.
    if (pressed && !m_bCheckBox) image->OffsetRect(1, 1);
}

void CBtnSTBase::DrawIconImage(CDC* dc, BOOL hasCaption, const CRect& item, CRect* caption, BOOL pressed,
                               BOOL disabled) {
    // For a check box the active image means checked or held down; other buttons show it while
    // pressed or hovered.
    const bool active = m_bCheckBox ? pressed != FALSE : (pressed || m_bHover);
    // Index 1 is used only when an idle image exists; otherwise the active image appears in every
    // state.
    const IconRecord& record = (active || !m_icons[1].hIcon) ? m_icons[0] : m_icons[1];
    CRect image;
    PlaceImage(hasCaption, item, caption, pressed, record.width, record.height, &image);
    // A disabled button's icon is embossed only when m_bDisabledIconLook is set; otherwise it
    // keeps its normal look.
    const UINT look = (disabled && m_bDisabledIconLook) ? DSS_DISABLED : DSS_NORMAL;
    dc->DrawState(image.TopLeft(), CSize(static_cast<int>(record.width), static_cast<int>(record.height)),
                  record.hIcon, look, static_cast<HBRUSH>(nullptr));
}

void CBtnSTBase::DrawBitmapImage(CDC* dc, BOOL hasCaption, const CRect& item, CRect* caption, BOOL pressed,
                                 BOOL disabled) {
    const bool active = m_bCheckBox ? pressed != FALSE : (pressed || m_bHover);
    const BitmapRecord& record = (active || !m_bitmaps[1].hBitmap) ? m_bitmaps[0] : m_bitmaps[1];
    CRect image;
    PlaceImage(hasCaption, item, caption, pressed, record.width, record.height, &image);
    const int w = static_cast<int>(record.width);
    const int h = static_cast<int>(record.height);

    CDC imageDC;
    imageDC.CreateCompatibleDC(dc);
    // The mask is selected first, then swapped for the image in the same DC between the two blits.
    HGDIOBJ oldImage = ::SelectObject(imageDC.m_hDC, record.hMask);
    if (disabled && m_bShowDisabledBitmap) {
        // Compose the image on white, then let the system emboss it.
        CBitmap scratch;
        scratch.CreateCompatibleBitmap(dc, w, h);
        CDC scratchDC;
        scratchDC.CreateCompatibleDC(dc);
        HGDIOBJ oldScratch = ::SelectObject(scratchDC.m_hDC, scratch.m_hObject);
        // White ANDed with the mask stays white where the image is transparent and turns black
        // where it is opaque. The OR then adds the image's colours, and DSS_DISABLED embosses that
        // result.
        scratchDC.FillSolidRect(0, 0, w, h, RGB(255, 255, 255));
        scratchDC.SetBkColor(RGB(255, 255, 255));
        scratchDC.BitBlt(0, 0, w, h, &imageDC, 0, 0, SRCAND);
        ::SelectObject(imageDC.m_hDC, record.hBitmap);
        scratchDC.BitBlt(0, 0, w, h, &imageDC, 0, 0, SRCPAINT);
        ::SelectObject(scratchDC.m_hDC, oldScratch);
        dc->DrawState(image.TopLeft(), CSize(w, h), static_cast<HBITMAP>(scratch.m_hObject), DSS_DISABLED,
                      static_cast<HBRUSH>(nullptr));
    } else {
        // The AND with the mask blacks out only the opaque area of the face. The OR with the
        // image, whose transparent pixels MakeBitmapMask turned black, then fills that area in.
        dc->BitBlt(image.left, image.top, w, h, &imageDC, 0, 0, SRCAND);
        ::SelectObject(imageDC.m_hDC, record.hBitmap);
        dc->BitBlt(image.left, image.top, w, h, &imageDC, 0, 0, SRCPAINT);
    }
    ::SelectObject(imageDC.m_hDC, oldImage);
}

// ---------------------------------------------------------------------------
// Backgrounds

void CBtnSTBase::DiscardBackground() {
    // The original bitmap goes back into the DC before the snapshot bitmap and DC are deleted.
    // Each step does nothing when no snapshot exists.
    if (m_dcBackground.m_hDC && m_hPrevBackground) ::SelectObject(m_dcBackground.m_hDC, m_hPrevBackground);
    m_hPrevBackground = nullptr;
    m_bmpBackground.DeleteObject();
    m_dcBackground.DeleteDC();
}

void CBtnSTBase::PaintParentBackground(CDC* dc) {
    CWnd* parent = GetParent();
    if (!parent) return;
    CClientDC parentDC(parent);
    CRect client;
    GetClientRect(&client);
    CRect window;
    GetWindowRect(&window);
    // The button's window rectangle in the parent's client coordinates gives the point the copy
    // starts from.
    parent->ScreenToClient(&window);
    // One snapshot of what lies under the button, taken at the first draw.
    if (!m_dcBackground.m_hDC) {
        m_dcBackground.CreateCompatibleDC(&parentDC);
        m_bmpBackground.CreateCompatibleBitmap(&parentDC, client.Width(), client.Height());
        m_hPrevBackground = ::SelectObject(m_dcBackground.m_hDC, m_bmpBackground.m_hObject);
        m_dcBackground.BitBlt(0, 0, client.Width(), client.Height(), &parentDC, window.left, window.top, SRCCOPY);
    }
    // Every later draw reuses the snapshot, so changes under the button show only after
    // DiscardBackground.
    dc->BitBlt(0, 0, client.Width(), client.Height(), &m_dcBackground, 0, 0, SRCCOPY);
}

void CBtnSTBase::DrawFace(CDC* dc, CRect* item) {
    // A transparent button shows the parent snapshot instead of OnDrawBackground, which CBtnST
    // overrides with its own face.
    if (m_bTransparent)
        PaintParentBackground(dc);
    else
        OnDrawBackground(dc, item);
}

DWORD CBtnSTBase::OnDrawBorder(CDC* dc, CRect* rect) {
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    const COLORREF light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    // Pressed swaps the colours so the shadow falls on the top and left, giving a sunken edge.
    if (m_bPressed)
        dc->Draw3dRect(rect, shadow, light);
    else
        dc->Draw3dRect(rect, light, shadow);
    return 0;
}

void CBtnSTBase::DrawBandedFace(CDC* dc, const CRect& client, int split, COLORREF upperBottom, COLORREF upperTop,
                                COLORREF lowerBottom, COLORREF lowerTop) {
    // Example: a client of (0, 0, 100, 40) with split 20 gives bands (2, 2, 98, 20) and (2, 20,
    // 98, 38).
    const int L = client.left, T = client.top, R = client.right, B = client.bottom;
    const CRect upper(L + 2, T + 2, R - 2, split);
    const CRect lower(L + 2, split, R - 2, B - 2);
    const CRect icon(R - 50, T + 20, R - 18, T + 52);  // handed on; the painter does not use it
    // Both bands are drawn with no caption text, so only the two gradients appear.
    g_TitleBanner.SetLightText(0);
    CDC memDC;
    g_TitleBanner.Draw(dc, &memDC, upper, icon, nullptr, CString(), CString(), L + 30, upperBottom, upperTop, 0, 1, 0);
    g_TitleBanner.Draw(dc, &memDC, lower, icon, nullptr, CString(), CString(), L + 30, lowerBottom, lowerTop, 0, 1, 0);

    constexpr COLORREF kFrame = 0xEFD6A6;
    constexpr COLORREF kWhite = 0xFFFFFF;
    // The lines stop short of the corners; the corner pixels round them.
    CPen outer(PS_SOLID, 1, kFrame);
    CPen* oldPen = dc->SelectObject(&outer);
    Line(dc, L + 2, T, R - 2, T);
    Line(dc, L, T + 2, L, B - 2);
    Line(dc, R - 3, B - 1, L + 1, B - 1);
    Line(dc, R - 1, B - 3, R - 1, T + 1);
    dc->SelectObject(oldPen);
    CPen inner(PS_SOLID, 1, kWhite);
    oldPen = dc->SelectObject(&inner);
    Line(dc, L + 2, T + 1, R - 2, T + 1);
    Line(dc, L + 1, T + 2, L + 1, B - 2);
    Line(dc, R - 3, B - 2, L + 1, B - 2);
    Line(dc, R - 2, B - 3, R - 2, T + 1);
    dc->SelectObject(oldPen);
    // Each corner gets a frame-coloured pixel just inside it and a white pixel one step further
    // in.
    for (POINT p : {POINT{L + 1, T + 1}, POINT{R - 2, T + 1}, POINT{L + 1, B - 2}, POINT{R - 2, B - 2}})
        dc->SetPixel(p.x, p.y, kFrame);
    for (POINT p : {POINT{L + 2, T + 2}, POINT{R - 3, T + 2}, POINT{L + 2, B - 3}, POINT{R - 3, B - 3}})
        dc->SetPixel(p.x, p.y, kWhite);
}

// ---------------------------------------------------------------------------
// Drawing

void CBtnSTBase::CaptionColours(COLORREF& text, COLORREF& back) const {
    // Hover or press picks the lit pair; focus alone does not change the caption colours.
    const bool lit = m_bHover || m_bPressed;
    text = m_crSlots[lit ? kTextLit : kTextIdle];
    back = m_crSlots[lit ? kBackLit : kBackIdle];
}

void CBtnSTBase::DrawItem(LPDRAWITEMSTRUCT dis) {
    // A check box draws pressed while checked as well as while held, and a menu button stays
    // pressed while its pop-up is open.
    CDC* dc = CDC::FromHandle(dis->hDC);

    // D1 state.
    if (m_bCheckBox)
        m_bPressed = (dis->itemState & ODS_SELECTED) || m_nCheck != 0;
    else
        m_bPressed = (dis->itemState & ODS_SELECTED) || (m_menuPopup.m_hMenu && m_bMenuShown);
    // These keep the masked itemState bit, not 1, so they are only ever tested for non-zero.
    m_bFocused = dis->itemState & ODS_FOCUS;
    m_bDisabled = dis->itemState & ODS_DISABLED;

    // D2 frame of a classic focused or default button.
    CRect item = dis->rcItem;
    dc->SetBkMode(TRANSPARENT);
    // Classic buttons that have the focus or are default get a one-pixel black frame. Face and
    // border are then drawn one pixel inside it.
    if (!m_bFlat && (m_bFocused || m_bDefault)) {
        CBrush black(RGB(0, 0, 0));
        dc->FrameRect(&item, &black);
        item.DeflateRect(1, 1);
    }

    // D3 face.
    DrawFace(dc, &item);

    // D4 border.
    if (m_bPressed) {
        // A pressed flat button draws a border only when DrawBorder enabled it; a pressed classic
        // button gets a flat shadow frame.
        if (m_bFlat) {
            if (m_bDrawBorder) OnDrawBorder(dc, &item);
        } else {
            CBrush shadow(::GetSysColor(COLOR_BTNSHADOW));
            dc->FrameRect(&item, &shadow);
        }
    } else if (m_bFlat) {
        if (m_bHover && m_bDrawBorder) OnDrawBorder(dc, &item);
    } else {
        // A raised classic edge: highlight and 3-D light on the top and left, dark shadow and
        // shadow on the bottom and right, each pair one pixel apart.
        CPen highlight(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
        CPen light(PS_SOLID, 1, ::GetSysColor(COLOR_3DLIGHT));
        CPen dark(PS_SOLID, 1, ::GetSysColor(COLOR_3DDKSHADOW));
        CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
        CPen* oldPen = dc->SelectObject(&highlight);
        dc->MoveTo(item.left, item.bottom - 1);
        dc->LineTo(item.left, item.top);
        dc->LineTo(item.right, item.top);
        dc->SelectObject(&light);
        dc->MoveTo(item.left + 1, item.bottom - 1);
        dc->LineTo(item.left + 1, item.top + 1);
        dc->LineTo(item.right, item.top + 1);
        dc->SelectObject(&dark);
        dc->MoveTo(item.left, item.bottom - 1);
        dc->LineTo(item.right - 1, item.bottom - 1);
        dc->LineTo(item.right - 1, item.top - 1);
        dc->SelectObject(&shadow);
        dc->MoveTo(item.left + 1, item.bottom - 2);
        dc->LineTo(item.right - 2, item.bottom - 2);
        dc->LineTo(item.right - 2, item.top);
        dc->SelectObject(oldPen);
    }

    // D5 caption rectangle.
    CString caption;
    GetWindowText(caption);
    const BOOL hasCaption = !caption.IsEmpty();
    const CRect whole = dis->rcItem;
    CRect text = whole;
    // The caption room starts from the whole item rather than the framed one, dropped by
    // m_nCaptionDrop; placing the images then trims it.
    text.top += m_nCaptionDrop;

    // D6, D7 images.
    if (m_icons[0].hIcon) DrawIconImage(dc, hasCaption, whole, &text, m_bPressed, m_bDisabled);
    if (m_bitmaps[0].hBitmap) {
        // A monochrome mask blitted to a colour DC takes the background colour for its 1 bits, so
        // white here keeps the face where the image is transparent.
        dc->SetBkColor(RGB(255, 255, 255));
        DrawBitmapImage(dc, hasCaption, whole, &text, m_bPressed, m_bDisabled);
    }

    // D8 caption.
    if (hasCaption) {
        // A pressed push button's caption moves one pixel down and right, matching the image
        // offset.
        if (m_bPressed && !m_bCheckBox) text.OffsetRect(1, 1);
        const CRect room = text;
        // DT_CALCRECT only measures, shrinking text to the wrapped size, which is then centred
        // back in room. Example: a 100 by 30 room and a 60 by 14 caption move by (20, 8).
        dc->DrawText(caption, &text, kCaptionMeasure);
        text.OffsetRect((room.Width() - text.Width()) / 2, (room.Height() - text.Height()) / 2);
        dc->SetBkMode(TRANSPARENT);
        if (m_bDisabled) {
            // Disabled text is etched: a highlight copy one pixel down and right, then the shadow
            // copy on top at the real place.
            text.OffsetRect(1, 1);
            dc->SetTextColor(::GetSysColor(COLOR_BTNHIGHLIGHT));
            dc->DrawText(caption, &text, kCaptionDraw);
            text.OffsetRect(-1, -1);
            dc->SetTextColor(::GetSysColor(COLOR_BTNSHADOW));
            dc->DrawText(caption, &text, kCaptionDraw);
        } else {
            COLORREF fore = 0, back = 0;
            CaptionColours(fore, back);
            dc->SetTextColor(fore);
            dc->SetBkColor(back);
            dc->DrawText(caption, &text, kCaptionDraw);
        }
    }

    // D9 focus rectangle.
    if ((!m_bFlat || m_bFlatFocus) && m_bFocused) {
        // The focus rectangle sits 3 pixels inside the frame; flat buttons show it only when
        // DrawFlatFocus enabled it.
        CRect focus = item;
        focus.DeflateRect(3, 3);
        dc->DrawFocusRect(&focus);
    }
}
