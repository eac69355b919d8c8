/*
 * Lays out a DLGTEMPLATE and its item templates in a WORD buffer: the constructor and Add, with
 * its Button, Edit and Static shorthands, only record the dialog and its items, and Get rewrites
 * the whole buffer from them on every call.
 */
#include "tests/support/DialogTemplate.h"

namespace tst {

namespace {

// With 7 WORDs written, one zero WORD is added so the next item starts at WORD 8, a DWORD boundary
// from the buffer's start.
void Align(std::vector<WORD>& buf) {
    // Items start on a DWORD boundary; the buffer is a vector of WORDs from offset 0.
    if (buf.size() % 2) buf.push_back(0);
}

void PutDword(std::vector<WORD>& buf, DWORD v) {
    // Low word first, the little-endian order in which the template is read.
    buf.push_back(LOWORD(v));
    buf.push_back(HIWORD(v));
}

// Writes zero-terminated UTF-16 converted from code page 936 (GBK); an empty text, or one whose
// conversion count comes back 0, writes only the terminator.
void PutText(std::vector<WORD>& buf, const std::string& gbk) {
    if (!gbk.empty()) {
        int n = MultiByteToWideChar(936, 0, gbk.c_str(), static_cast<int>(gbk.size()), nullptr, 0);
        std::wstring w(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(936, 0, gbk.c_str(), static_cast<int>(gbk.size()), w.data(), n);
        for (wchar_t c : w) buf.push_back(static_cast<WORD>(c));
    }
    buf.push_back(0);
}

} // namespace

DialogTemplate::DialogTemplate(const std::string& caption, DWORD style, short x, short y, short cx, short cy,
                               const std::string& fontFace, WORD pointSize)
    : m_caption(caption), m_font(fontFace), m_pointSize(pointSize), m_style(style), m_x(x), m_y(y), m_cx(cx),
      m_cy(cy) {}

DialogTemplate& DialogTemplate::Add(const std::string& className, const std::string& text, WORD id, DWORD style,
                                    short x, short y, short cx, short cy, DWORD exStyle) {
    // Every item is a visible child, whatever style the caller passes.
    m_items.push_back(Item{className, text, id, style | WS_CHILD | WS_VISIBLE, exStyle, x, y, cx, cy});
    return *this;
}

DialogTemplate& DialogTemplate::Button(const std::string& text, WORD id, short x, short y, short cx, short cy,
                                       DWORD style) {
    return Add("Button", text, id, style | WS_TABSTOP, x, y, cx, cy);
}

DialogTemplate& DialogTemplate::Edit(WORD id, short x, short y, short cx, short cy, DWORD style) {
    return Add("Edit", "", id, style | WS_BORDER | WS_TABSTOP, x, y, cx, cy);
}

DialogTemplate& DialogTemplate::Static(const std::string& text, WORD id, short x, short y, short cx, short cy,
                                       DWORD style) {
    return Add("Static", text, id, style, x, y, cx, cy);
}

LPCDLGTEMPLATE DialogTemplate::Get() {
    std::vector<WORD>& b = m_buffer;
    b.clear();
    // Point size and face follow the caption only under DS_SETFONT, so the flag is set exactly
    // when a face is given.
    DWORD style = m_style | (m_font.empty() ? 0 : DS_SETFONT);
    PutDword(b, style);
    PutDword(b, 0);  // extended style
    b.push_back(static_cast<WORD>(m_items.size()));
    // Negative shorts keep their bit pattern through the WORD cast.
    b.push_back(static_cast<WORD>(m_x));
    b.push_back(static_cast<WORD>(m_y));
    b.push_back(static_cast<WORD>(m_cx));
    b.push_back(static_cast<WORD>(m_cy));
    b.push_back(0);  // no menu
    b.push_back(0);  // the standard dialog class
    PutText(b, m_caption);
    if (!m_font.empty()) {
        b.push_back(m_pointSize);
        PutText(b, m_font);
    }
    for (const Item& item : m_items) {
        Align(b);
        PutDword(b, item.style);
        PutDword(b, item.exStyle);
        b.push_back(static_cast<WORD>(item.x));
        b.push_back(static_cast<WORD>(item.y));
        b.push_back(static_cast<WORD>(item.cx));
        b.push_back(static_cast<WORD>(item.cy));
        b.push_back(item.id);
        PutText(b, item.className);
        PutText(b, item.text);
        b.push_back(0);  // no creation data
    }
    return reinterpret_cast<LPCDLGTEMPLATE>(b.data());
}

} // namespace tst
