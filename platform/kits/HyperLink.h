// CHyperLink: a link label. Bound to a static control (DDX_Control or
// SubclassWindow), it shows its text in link colours, underlined when asked,
// with the hand cursor, and a click opens its link with the shell's "open"
// verb (through plm::OpenWithShell). The text and position are the static's
// own (SetWindowText, MoveWindow, ShowWindow).
#pragma once
#include "platform/framework/Font.h"
#include "platform/framework/Static.h"

class CHyperLink : public CStatic {
public:
    CHyperLink();
    ~CHyperLink() override;

    // A web address or a "mailto:" link.
    void SetURL(LPCSTR url) { m_url = url ? url : ""; }
    CString GetURL() const { return m_url; }
    void SetUnderline(BOOL underline = TRUE);
    BOOL GetUnderline() const { return m_underline; }
    // Whether the link has been opened.
    BOOL GetVisited() const { return m_visited; }

    static constexpr COLORREF kLinkColour = RGB(0, 0, 204);
    static constexpr COLORREF kVisitedColour = RGB(85, 26, 139);

protected:
    void PreSubclassWindow() override;
    HBRUSH CtlColor(CDC* dc, UINT ctlColor);
    void OnClicked();
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetFont(WPARAM wParam, LPARAM lParam);
    void OnEnable(BOOL enable);
    DECLARE_MESSAGE_MAP()

private:
    // The label's font, underlined or not, made from the font it was given.
    void ApplyFont();
    // The label draws on a transparent background, so whatever changes its
    // look has the parent repaint the area behind it first.
    void RepaintBehind();

    CString m_url;
    BOOL m_underline = FALSE;
    BOOL m_visited = FALSE;
    HFONT m_baseFont = nullptr;   // the font the label was given (not owned)
    CFont m_font;                 // the copy it shows
};
