// Builds a dialog template in memory (the layout a resource compiler makes),
// so a test can run a dialog without a resource script. Texts are GBK and are
// stored as UTF-16, as the resource compiler stores them; sizes are dialog units.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace tst {

class DialogTemplate {
public:
    DialogTemplate(const std::string& caption, DWORD style, short x, short y, short cx, short cy,
                   const std::string& fontFace = "宋体", WORD pointSize = 9);

    // `className` is a registered class name ("Button", "Edit", "SysListView32" ...).
    DialogTemplate& Add(const std::string& className, const std::string& text, WORD id, DWORD style, short x, short y,
                        short cx, short cy, DWORD exStyle = 0);
    // Shorthands for the common controls of a dialog.
    DialogTemplate& Button(const std::string& text, WORD id, short x, short y, short cx, short cy,
                           DWORD style = BS_PUSHBUTTON);
    DialogTemplate& Edit(WORD id, short x, short y, short cx, short cy, DWORD style = ES_AUTOHSCROLL);
    DialogTemplate& Static(const std::string& text, WORD id, short x, short y, short cx, short cy, DWORD style = 0);

    // The finished template; valid while this object lives and is not changed.
    LPCDLGTEMPLATE Get();

private:
    struct Item {
        std::string className;
        std::string text;
        WORD id;
        DWORD style;
        DWORD exStyle;
        short x, y, cx, cy;
    };
    std::string m_caption;
    std::string m_font;
    WORD m_pointSize;
    DWORD m_style;
    short m_x, m_y, m_cx, m_cy;
    std::vector<Item> m_items;
    std::vector<WORD> m_buffer;
};

} // namespace tst
