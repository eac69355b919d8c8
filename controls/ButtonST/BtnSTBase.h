// What the owner-drawn buttons of the program share: an icon or masked
// bitmap (an active image under the mouse or while pressed, an idle one
// otherwise), a caption beside or below it, a flat look that lights up under
// the mouse or a classic 3-D look, six colour slots, a cursor of its own, a
// tooltip, an optional pop-up menu or web address opened on click, check-box
// behaviour and a look that copies the parent's pixels.
//
// Each button class of the family derives from this one and adds only what
// sets it apart: its background painter (OnDrawBackground), its face step
// (DrawFace), how far its caption drops, and its own little setters.
//
// Drawing runs in steps that the family shares:
//   D1 state  D2 frame of a classic focused/default button  D3 face
//   D4 border  D5 caption rectangle  D6 icon  D7 bitmap  D8 caption
//   D9 focus rectangle.
// Hover: a move over the button (not with the left button held, unless it is
// already lit) lights a flat button and asks for one WM_MOUSELEAVE; leaving,
// losing the focus, cancel-mode, deactivation and disabling put it out.
//
// Configure a button after it is bound to its window (data exchange,
// SubclassDlgItem or Create): the setters repaint the window.
#pragma once
#include <cstdint>

#include "platform/framework/Afx.h"
#include "platform/kits/BCMenu.h"

class CBtnSTBase : public CButton {
public:
    // Results of the setters.
    enum Result : DWORD {
        kDone = 0,
        kNoResource = 1,   // an image, bitmap, cursor, menu or toolbar cannot be loaded or described
        kNoMask = 2,       // the mask of a bitmap cannot be made
        kBadIndex = 3,     // colour slot above 5
        kBadAlign = 4,     // alignment out of range
        kBadOffset = 5,    // colour offset outside -255..255
    };
    // Colour slots.
    enum Slot : BYTE {
        kBackLit = 0,    // background, mouse over or pressed
        kTextLit = 1,    // caption, mouse over or pressed
        kBackIdle = 2,   // background otherwise
        kTextIdle = 3,   // caption otherwise
        kBackFocus = 4,  // stored only
        kTextFocus = 5,  // stored only
        kSlotCount = 6,
    };
    // Where the image stands.
    enum Align : BYTE { kImageLeft = 0, kImageAbove = 1, kImageRight = 2 };
    // Idle icon id or handle that asks for a grey copy of the active icon.
    static constexpr int kGreyIdleIcon = -2;
    static HICON GreyIdleIconHandle() { return reinterpret_cast<HICON>(static_cast<INT_PTR>(kGreyIdleIcon)); }

    CBtnSTBase();
    ~CBtnSTBase() override;

    // ---- images (the button owns what it is given) ----
    // Icons of the resource module; idle 0 = none, kGreyIdleIcon = a grey copy.
    DWORD SetIcon(int activeId, int idleId);
    DWORD SetIcon(HICON active, HICON idle);
    // Bitmaps of the resource module, each with the colour that shows through.
    DWORD SetBitmaps(int activeId, COLORREF activeTransparent, int idleId, COLORREF idleTransparent);
    DWORD SetBitmaps(HBITMAP active, COLORREF activeTransparent, HBITMAP idle, COLORREF idleTransparent);

    // ---- look ----
    DWORD SetFlat(BOOL flat, BOOL repaint = TRUE);
    DWORD SetAlign(BYTE align, BOOL repaint = TRUE);
    DWORD DrawBorder(BOOL draw, BOOL repaint = TRUE);
    DWORD DrawFlatFocus(BOOL draw, BOOL repaint = TRUE);
    // The look that copies the parent's pixels under the button; a fresh copy
    // is taken at the next draw.
    void DrawTransparent(BOOL repaint = FALSE);

    // ---- check boxes ----
    DWORD SetCheck(int check, BOOL repaint = TRUE);
    int GetCheck() const { return m_nCheck; }

    // ---- colours ----
    DWORD SetDefaultColors(BOOL repaint = TRUE);
    DWORD SetColor(BYTE slot, COLORREF colour, BOOL repaint = TRUE);
    DWORD GetColor(BYTE slot, COLORREF* colour) const;
    // Lightens (offset > 0) or darkens a slot by one amount in every channel,
    // as far as the channel nearest its limit allows.
    DWORD OffsetColor(BYTE slot, short offset, BOOL repaint = TRUE);

    // ---- mouse, tooltip, click actions ----
    DWORD SetAlwaysTrack(BOOL always);
    DWORD SetBtnCursor(int cursorId, BOOL repaint = TRUE);
    void InitToolTip();
    void SetTooltipText(int textId, BOOL activate = TRUE);
    void SetTooltipText(LPCSTR text, BOOL activate = TRUE);
    void ActivateTooltip(BOOL activate = TRUE);
    BOOL GetDefault() const { return m_bDefault; }
    // Opened through the shell on click (at most 259 characters are kept).
    DWORD SetURL(LPCSTR url = nullptr);
    // Sub-menu 0 of the menu resource opens under the button on click; the
    // chosen command goes to `target` as WM_COMMAND. Id 0 removes the menu.
    DWORD SetMenu(UINT menuId, HWND target, BOOL xpLook = TRUE, UINT toolbarId = 0,
                  CSize toolbarIconSize = CSize(16, 16), COLORREF toolbarBack = RGB(255, 0, 255), BOOL repaint = TRUE);

    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The background and border painters of the family (result 0).
    virtual DWORD OnDrawBackground(CDC* dc, CRect* rect) = 0;
    virtual DWORD OnDrawBorder(CDC* dc, CRect* rect);

protected:
    struct IconRecord {
        HICON hIcon;
        DWORD width;
        DWORD height;
    };
    struct BitmapRecord {
        HBITMAP hBitmap;
        DWORD width;
        DWORD height;
        HBITMAP hMask;
        COLORREF transparent;
    };

    void PreSubclassWindow() override;

    // D3: the transparent look, else the background painter.
    virtual void DrawFace(CDC* dc, CRect* item);
    // D8: caption and background colours of a caption that is not disabled.
    virtual void CaptionColours(COLORREF& text, COLORREF& back) const;

    // The image rectangle's top-left for an image of w x h in `base`; the
    // caption rectangle makes room for it.
    void PlaceImage(BOOL hasCaption, const CRect& base, CRect* caption, BOOL pressed, DWORD w, DWORD h, CRect* image);
    void DrawIconImage(CDC* dc, BOOL hasCaption, const CRect& item, CRect* caption, BOOL pressed, BOOL disabled);
    void DrawBitmapImage(CDC* dc, BOOL hasCaption, const CRect& item, CRect* caption, BOOL pressed, BOOL disabled);
    HICON MakeGreyIcon(HICON icon);
    static HBITMAP MakeBitmapMask(HBITMAP bitmap, DWORD width, DWORD height, COLORREF transparent);
    void ReleaseImages(BOOL destroy);
    void PaintParentBackground(CDC* dc);
    void DiscardBackground();
    void EndHover();
    // Invalidates with erasing; nothing while the object has no window.
    void Repaint();
    // Leaving a title-bar or scan-mode button asks the main window to repaint
    // all of them, so that none keeps a stale face.
    LRESULT LeaveAndRequestRepaint();

    // Two light gradient bands in a one-pixel frame with rounded corners; the
    // upper band runs from client top + 2 to `split`.
    static void DrawBandedFace(CDC* dc, const CRect& client, int split, COLORREF upperBottom, COLORREF upperTop,
                               COLORREF lowerBottom, COLORREF lowerTop);

    // ---- message handlers ----
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnKillFocus(CWnd* newWnd);
    void OnMouseMove(UINT flags, CPoint point);
    void OnSysColorChange();
    BOOL OnClicked();
    void OnActivate(UINT state, CWnd* other, BOOL minimized);
    void OnEnable(BOOL enable);
    void OnCancelMode();
    UINT OnGetDlgCode();
    HBRUSH CtlColor(CDC* dc, UINT ctlColor);
    LRESULT OnMenuChar(UINT ch, UINT flags, CMenu* menu);
    void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
    LRESULT OnSetStyle(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetCheck(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetCheck(WPARAM wParam, LPARAM lParam);

    // ---- what the members of the family set in their constructors ----
    int m_nCaptionDrop = 0;        // D5: the caption rectangle's top moves down by this
    int m_nImageTopAbove = 12;     // image top with the image above a caption
    BOOL m_bDisabledIconLook = FALSE;  // a disabled button draws its icon greyed

    // ---- state ----
    BOOL m_bShowDisabledBitmap = TRUE;
    BOOL m_bFlat = TRUE;
    BOOL m_bHover = FALSE;
    BOOL m_bTransparent = FALSE;
    BOOL m_bPressed = FALSE;
    UINT m_bFocused = FALSE;   // ODS_FOCUS bit of the last draw
    UINT m_bDisabled = FALSE;  // ODS_DISABLED bit of the last draw
    BOOL m_bDefault = FALSE;
    BOOL m_bCheckBox = FALSE;
    BYTE m_byAlign = kImageLeft;
    BOOL m_bDrawBorder = TRUE;
    BOOL m_bFlatFocus = FALSE;
    COLORREF m_crSlots[kSlotCount] = {};
    HWND m_hMenuTarget = nullptr;
    BOOL m_bMenuShown = FALSE;
    BCMenu m_menuPopup;
    HCURSOR m_hCursor = nullptr;
    CToolTipCtrl m_tooltip;
    CDC m_dcBackground;
    CBitmap m_bmpBackground;
    HGDIOBJ m_hPrevBackground = nullptr;
    BOOL m_bAlwaysTrack = TRUE;
    int m_nCheck = 0;
    UINT m_nTypeStyle = 0x1F;  // not known before the window is bound
    char m_szURL[MAX_PATH] = {};
    IconRecord m_icons[2] = {};
    BitmapRecord m_bitmaps[2] = {};

    DECLARE_MESSAGE_MAP()
};
