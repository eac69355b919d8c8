// The program's resources: the windows find their dialog templates, strings,
// menu, pictures and cursor by number, and the templates' Chinese texts must
// arrive as the GBK the program compares them with. The test program links
// the same compiled resource script as palimor.exe.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "res/resource.h"

namespace {

// ---------------------------------------------------------------------------
// Reading a DLGTEMPLATEEX straight from the resource data.

struct TemplateControl {
    // Ids are stored as 32-bit values and read back signed, so a static without an id shows as -1.
    int id = 0;
    std::string cls;      // lower case ("button", "systreeview32" ...)
    std::string text;     // GBK; "#<n>" for an ordinal (a picture's resource id)
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
};

// A dialog template as LoadTemplate parses it: header fields, font when DS_SETFONT is set, then
// controls in template order.
struct Template {
    DWORD style = 0;
    short cx = 0, cy = 0;
    WORD pointSize = 0;
    std::string face, caption;
    std::vector<TemplateControl> controls;

    // Linear search that returns the first control with the id, or nullptr. For an id shared by
    // several controls, such as -1, only the first one is found.
    const TemplateControl* Find(int id) const {
        for (const auto& c : controls)
            if (c.id == id) return &c;
        return nullptr;
    }
};

// A little-endian cursor over resource bytes. A read past the end copies nothing, leaves the value
// at 0 and still advances, so Ok turns false afterwards instead of reading out of bounds.
class Reader {
public:
    Reader(const BYTE* p, size_t size) : p_(p), end_(p + size) {}
    WORD Word() { WORD v = 0; Take(&v, 2); return v; }
    DWORD Dword() { DWORD v = 0; Take(&v, 4); return v; }
    short Short() { return static_cast<short>(Word()); }
    // Aligns relative to base_, the start of the template, because each control in a template
    // begins on a 4-byte boundary. For example, offset 0x4E moves on by 2 to 0x50. SetBase must
    // come before the first call.
    void AlignDword() { size_t off = static_cast<size_t>(p_ - base()) & 3; if (off) p_ += 4 - off; }
    // A name-or-ordinal field: 0 none, 0xFFFF + ordinal, or a UTF-16 string.
    std::string SzOrOrd() {
        WORD first = Word();
        if (first == 0) return {};
        if (first == 0xFFFF) return "#" + std::to_string(Word());
        std::u16string s(1, static_cast<char16_t>(first));
        for (WORD c; (c = Word()) != 0;) s.push_back(static_cast<char16_t>(c));
        return plm::FromUtf16(s, plm::CodePage::Ansi);
    }
    std::string Sz() {
        std::u16string s;
        for (WORD c; (c = Word()) != 0;) s.push_back(static_cast<char16_t>(c));
        return plm::FromUtf16(s, plm::CodePage::Ansi);
    }
    // p_ == end_ is still fine, since the last read ended exactly at the end.
    bool Ok() const { return p_ <= end_; }
    const BYTE* base() const { return base_; }
    void SetBase(const BYTE* b) { base_ = b; }

private:
    // Bounds are checked before copying but the cursor moves anyway, which is what lets Ok catch a
    // truncated template.
    void Take(void* out, size_t n) {
        if (p_ + n <= end_) std::memcpy(out, p_, n);
        p_ += n;
    }
    const BYTE* p_;
    const BYTE* end_;
    const BYTE* base_ = nullptr;
};

// Predefined ordinals 0x80 to 0x85 become the system class names, and other ordinals keep their
// "#n" form. Names are lowercased to match the expected table, so "SysTreeView32" becomes
// "systreeview32".
std::string ClassName(const std::string& raw) {
    static const char* const kOrdinals[] = {"button", "edit", "static", "listbox", "scrollbar", "combobox"};
    if (!raw.empty() && raw[0] == '#') {
        int ord = std::stoi(raw.substr(1));
        return ord >= 0x80 && ord <= 0x85 ? kOrdinals[ord - 0x80] : raw;
    }
    std::string lower = raw;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Looks in the running executable. size is written only when the resource is found, so callers
// must not read it after a nullptr result.
const BYTE* ResourceData(LPCSTR type, int id, DWORD* size) {
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(id), type);
    if (!found) return nullptr;
    *size = SizeofResource(self, found);
    return static_cast<const BYTE*>(LockResource(LoadResource(self, found)));
}

// DLGTEMPLATEEX starts with version 1 and signature 0xFFFF, then help id, extended style, style,
// item count, x, y, cx, cy, menu, class and title. Font fields follow only with DS_SETFONT. Each
// control then has help id, extended style, style, position and size, a 32-bit id, class, text and
// a count of extra data.
bool LoadTemplate(int id, Template* t) {
    DWORD size = 0;
    const BYTE* data = ResourceData(MAKEINTRESOURCEA(5) /* RT_DIALOG */, id, &size);
    if (!data) return false;
    Reader r(data, size);
    r.SetBase(data);
    // Short-circuit: if the version is not 1, the signature is not read at all.
    if (r.Word() != 1 || r.Word() != 0xFFFF) return false;  // DLGTEMPLATEEX only
    r.Dword();                                               // help id
    r.Dword();                                               // extended style
    t->style = r.Dword();
    WORD count = r.Word();
    // x and y of the dialog are skipped; only the size is checked.
    r.Short();
    r.Short();
    t->cx = r.Short();
    t->cy = r.Short();
    r.SzOrOrd();                                             // menu
    r.SzOrOrd();                                             // class
    t->caption = r.Sz();
    if (t->style & DS_SETFONT) {
        t->pointSize = r.Word();
        r.Word();                                            // weight
        // Italic and charset are one byte each, so one word covers both.
        r.Word();                                            // italic, charset
        t->face = r.Sz();
    }
    // Stops early once the reader has run past the end; the final Ok then reports the template as
    // truncated.
    for (WORD i = 0; i < count && r.Ok(); ++i) {
        r.AlignDword();
        TemplateControl c;
        r.Dword();                                           // help id
        r.Dword();                                           // extended style
        c.style = r.Dword();
        c.x = r.Short();
        c.y = r.Short();
        c.cx = r.Short();
        c.cy = r.Short();
        // Going through int32_t makes 0xFFFFFFFF come out as -1 rather than a large unsigned
        // number.
        c.id = static_cast<int>(static_cast<int32_t>(r.Dword()));
        c.cls = ClassName(r.SzOrOrd());
        c.text = r.SzOrOrd();
        WORD extra = r.Word();
        for (WORD k = 0; k < extra; ++k) r.Word();
        t->controls.push_back(c);
    }
    return r.Ok();
}

// ---------------------------------------------------------------------------

struct ExpectedTemplate {
    int id;
    short cx, cy;
    WORD pointSize;
    const char* face;
    const char* caption;
    DWORD mustHave;       // style bits that must be set
    DWORD mustNotHave;    // and those that must not
    std::vector<std::pair<int, const char*>> controls;  // id, class
    size_t extraControls = 0;  // unnamed statics, frames and group boxes
};

// The style bits every modal template below must carry.
const DWORD kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// Built once and shared by the structure test and the build test. A WS_CHILD bit in mustHave also
// tells the build test to give the dialog a parent.
const std::vector<ExpectedTemplate>& Templates() {
    static const std::vector<ExpectedTemplate> all = {
        {IDD_ABOUTBOX, 192, 99, 9, "宋体", "关于 Palimor", kModal, 0,
         {{IDOK, "button"}}, 3},
        {IDD_TAVREL_DIALOG, 468, 384, 9, "宋体", "", WS_POPUP | WS_THICKFRAME, WS_CAPTION,
         {{IDOK, "button"}, {1000, "button"}, {1066, "button"}, {1002, "button"}, {1003, "button"},
          {1004, "systreeview32"}, {1005, "syslistview32"}, {1006, "edit"}, {1008, "button"},
          {1009, "richedit20a"}, {1010, "static"}, {1035, "static"}, {1039, "static"}, {1042, "button"},
          {1043, "button"}, {1044, "button"}, {1046, "button"}, {1064, "button"}, {1068, "button"},
          {1102, "msctls_progress32"}, {1114, "button"}}},
        {IDD_SPLASH, 243, 199, 10, "宋体", "", WS_POPUP, WS_CAPTION | WS_BORDER | WS_THICKFRAME,
         {{-1, "static"}}},
        {IDD_DRIVER_DATA_RECOVERY, 297, 210, 10, "宋体", "Devices", kModal, 0,
         {{IDOK, "button"}, {IDCANCEL, "button"}, {1011, "syslistview32"}}},
        {IDD_RECOVER_PROGRESS, 285, 111, 10, "宋体", "", WS_POPUP | WS_CAPTION | DS_MODALFRAME, WS_SYSMENU,
         {{IDCANCEL, "button"}, {1012, "msctls_progress32"}, {1040, "static"}, {1041, "static"}}},
        {IDD_DEEP_FILE_TYPE, 283, 206, 10, "宋体", "请选择你要恢复的文件类型", kModal, 0,
         {{IDOK, "button"}, {IDCANCEL, "button"}, {1037, "static"}, {1050, "systreeview32"}}},
        {IDD_DEEP_FILE_CHILD, 267, 264, 10, "宋体", "", WS_CHILD | WS_VSCROLL, WS_CAPTION, {}},
        {IDD_RECOVERY_DISK_RANGE, 291, 210, 10, "宋体", "Disk Range", kModal, 0,
         {{IDOK, "button"}, {IDCANCEL, "button"}, {1021, "combobox"}, {1096, "button"}}},
        {IDD_RECOVER_WAIT, 251, 118, 10, "宋体", "Dialog", kModal, 0, {{1033, "msctls_progress32"}}},
        {IDD_ASSAIST, 187, 568, 10, "宋体", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, WS_CAPTION,
         {{1063, "button"}, {1084, "button"}, {1055, "button"}, {1062, "button"}, {1095, "button"},
          {1056, "button"}, {1057, "button"}, {1058, "button"}, {1093, "button"}, {1065, "static"},
          {1059, "static"}, {1060, "static"}, {1094, "static"}, {1101, "static"}}},
        {IDD_TIP, 277, 161, 8, "MS Sans Serif", "每日贴士", kModal, 0,
         {{32779, "static"}, {32776, "static"}, {32777, "static"}, {32778, "static"}, {196, "static"},
          {1085, "button"}, {32780, "button"}, {32781, "button"}, {32782, "button"}, {IDOK, "button"}}},
        {IDD_FILTER, 325, 124, 10, "宋体", "筛选过滤", kModal, 0,
         {{IDOK, "button"}, {IDCANCEL, "button"}, {1070, "button"}, {1071, "button"}, {1072, "button"},
          {1079, "combobox"}, {1073, "button"}, {1080, "edit"}, {1081, "edit"}, {1074, "button"},
          {1075, "combobox"}, {1082, "sysdatetimepick32"}, {1083, "sysdatetimepick32"}}, 5},
        {IDD_ASSAIST_MAIN, 187, 99, 10, "宋体", "", WS_POPUP | DS_MODALFRAME, WS_CAPTION, {}},
        {IDD_MULTY_PROCESS, 321, 226, 10, "宋体", "进度", kModal, 0,
         {{IDCANCEL, "button"}, {1087, "static"}, {1088, "syslistview32"}, {1012, "msctls_progress32"},
          {1089, "static"}, {1090, "static"}}},
        {IDD_SERCH_FILTER, 415, 250, 10, "宋体", "设置搜索过滤", kModal, 0,
         {{IDOK, "button"}, {1100, "static"}, {1097, "button"}, {1098, "button"}, {1099, "edit"},
          {1103, "button"}, {1110, "static"}, {1104, "edit"}, {1111, "static"}, {1105, "edit"},
          {1112, "static"}, {1106, "button"}, {1107, "combobox"}, {1108, "sysdatetimepick32"},
          {1113, "static"}, {1109, "sysdatetimepick32"}}, 3},
        {IDD_BIG_PIC, 203, 127, 10, "宋体", "预览", kModal, 0, {{1115, "static"}}},
    };
    return all;
}

TEST(Resources, DialogTemplatesHaveTheirSizeFontCaptionAndControls) {
    for (const auto& e : Templates()) {
        SCOPED_TRACE("template " + std::to_string(e.id));
        Template t;
        ASSERT_TRUE(LoadTemplate(e.id, &t));
        EXPECT_EQ(e.cx, t.cx);
        EXPECT_EQ(e.cy, t.cy);
        EXPECT_EQ(e.pointSize, t.pointSize);
        EXPECT_EQ(std::string(e.face), t.face);
        EXPECT_EQ(std::string(e.caption), t.caption);
        // Masking with mustHave and comparing with it again requires every listed bit to be set;
        // mustNotHave requires all of its bits to be clear.
        EXPECT_EQ(e.mustHave, t.style & e.mustHave);
        EXPECT_EQ(0u, t.style & e.mustNotHave);
        // The control count includes the unnamed statics, so an extra or missing control fails
        // even when every named one is present.
        EXPECT_EQ(e.controls.size() + e.extraControls, t.controls.size());
        // For IDD_SPLASH the id -1 finds the first control with that id.
        for (const auto& [id, cls] : e.controls) {
            const TemplateControl* c = t.Find(id);
            ASSERT_NE(nullptr, c) << "control " << id;
            EXPECT_EQ(std::string(cls), c->cls) << "control " << id;
        }
    }
}

// Controls whose position, text and kind the windows rely on as laid down.
struct ExpectedControl {
    int dialog, id;
    short x, y, cx, cy;
    const char* text;   // nullptr: not checked
    DWORD styleBits;    // style bits that must be set
};

TEST(Resources, StatedControlRectanglesTextsAndStyles) {
    const ExpectedControl cases[] = {
        // Caption buttons of the main window.
        {IDD_TAVREL_DIALOG, 1044, 446, 0, 22, 14, "", 0},
        {IDD_TAVREL_DIALOG, 1042, 415, 0, 22, 14, "", 0},
        {IDD_TAVREL_DIALOG, 1043, 396, 0, 17, 14, "", 0},
        {IDD_TAVREL_DIALOG, 1046, 377, 0, 16, 14, "", 0},
        // Progress dialog.
        {IDD_MULTY_PROCESS, IDCANCEL, 264, 205, 50, 14, "Cancel", 0},
        {IDD_MULTY_PROCESS, 1087, 7, 7, 103, 190, "#213", SS_BITMAP | SS_SUNKEN | SS_REALSIZEIMAGE},
        {IDD_MULTY_PROCESS, 1088, 115, 7, 199, 154, "List1", LVS_REPORT | LVS_NOCOLUMNHEADER | WS_BORDER | WS_TABSTOP},
        {IDD_MULTY_PROCESS, 1012, 116, 181, 198, 9, nullptr, 0},
        {IDD_MULTY_PROCESS, 1089, 120, 168, 53, 9, "进度：", 0},
        {IDD_MULTY_PROCESS, 1090, 211, 167, 102, 8, "0%", SS_RIGHT},
        // Compact progress dialog.
        {IDD_RECOVER_PROGRESS, IDCANCEL, 227, 88, 50, 14, "停止", 0},
        {IDD_RECOVER_PROGRESS, 1012, 7, 57, 270, 11, nullptr, 0},
        {IDD_RECOVER_PROGRESS, 1040, 90, 71, 97, 14, "剩余时间:0:0:0", 0},
        {IDD_RECOVER_PROGRESS, 1041, 7, 70, 81, 15, "已用时间:0:0:0", 0},
        {IDD_RECOVER_WAIT, 1033, 7, 97, 237, 14, nullptr, 0},
        {IDD_BIG_PIC, 1115, 7, 7, 189, 113, "", 0},
        {IDD_SPLASH, -1, 0, 0, 243, 199, "#205", SS_BITMAP},
        // File-type chooser.
        {IDD_DEEP_FILE_TYPE, IDOK, 168, 185, 50, 14, "确定", 0},
        {IDD_DEEP_FILE_TYPE, IDCANCEL, 226, 185, 50, 14, "取消", 0},
        {IDD_DEEP_FILE_TYPE, 1037, 7, 172, 146, 11, nullptr, 0},
        {IDD_DEEP_FILE_TYPE, 1050, 7, 7, 269, 161, nullptr,
         TVS_HASBUTTONS | TVS_HASLINES | TVS_CHECKBOXES | WS_BORDER | WS_TABSTOP},
        // Disk-range chooser.
        {IDD_RECOVERY_DISK_RANGE, IDOK, 166, 189, 50, 14, "扫描", BS_DEFPUSHBUTTON},
        {IDD_RECOVERY_DISK_RANGE, IDCANCEL, 234, 189, 50, 14, "取消", 0},
        {IDD_RECOVERY_DISK_RANGE, 1021, 32, 33, 164, 69, nullptr, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL},
        {IDD_RECOVERY_DISK_RANGE, 1096, 165, 169, 50, 14, "搜索过滤", 0},
        // Result filter.
        {IDD_FILTER, 1070, 7, 17, 46, 10, "过滤", BS_AUTORADIOBUTTON},
        {IDD_FILTER, 1071, 7, 90, 96, 10, "不过滤", BS_AUTORADIOBUTTON},
        {IDD_FILTER, 1072, 18, 35, 63, 10, "根据扩展名", BS_AUTOCHECKBOX},
        {IDD_FILTER, 1079, 114, 35, 193, 97, nullptr, CBS_DROPDOWNLIST | CBS_SORT},
        {IDD_FILTER, 1080, 89, 50, 68, 12, nullptr, 0},
        {IDD_FILTER, 1081, 203, 50, 83, 12, nullptr, 0},
        {IDD_FILTER, 1075, 86, 67, 48, 43, nullptr, CBS_DROPDOWNLIST | CBS_SORT},
        {IDD_FILTER, 1082, 143, 67, 63, 13, nullptr, DTS_RIGHTALIGN},
        {IDD_FILTER, 1083, 236, 68, 81, 12, nullptr, DTS_RIGHTALIGN},
        // Search filter.
        {IDD_SERCH_FILTER, IDOK, 358, 229, 50, 14, "确定", BS_DEFPUSHBUTTON},
        {IDD_SERCH_FILTER, 1100, 7, 7, 401, 11, "设置搜索过滤后会忽略那些你不需要的文件,这将大大节省你的时间.", 0},
        {IDD_SERCH_FILTER, 1097, 13, 39, 149, 10, "搜索所有文件（不推荐）", BS_AUTORADIOBUTTON},
        {IDD_SERCH_FILTER, 1098, 13, 55, 147, 10, "只搜索以下的文件（每行一种文件类型）", BS_AUTORADIOBUTTON},
        {IDD_SERCH_FILTER, 1099, 13, 73, 147, 125, nullptr, ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL},
        {IDD_SERCH_FILTER, 1111, 271, 67, 32, 8, "KB   到:", 0},
        {IDD_SERCH_FILTER, 1107, 182, 123, 69, 45, nullptr, CBS_DROPDOWNLIST | CBS_SORT},
        {IDD_SERCH_FILTER, 1109, 341, 123, 63, 13, nullptr, DTS_RIGHTALIGN},
        // Tip dialog.
        {IDD_TIP, 32778, 55, 105, 180, 8, "Footer text here", SS_RIGHT},
        {IDD_TIP, IDOK, 220, 140, 50, 14, "关闭", BS_DEFPUSHBUTTON},
        {IDD_TIP, 32782, 165, 140, 50, 14, "下一条", 0},
        // About box.
        {IDD_ABOUTBOX, IDOK, 124, 78, 50, 14, "确定", BS_DEFPUSHBUTTON},
    };
    // Each case loads its template again, which keeps the cases independent of each other.
    for (const auto& e : cases) {
        SCOPED_TRACE("template " + std::to_string(e.dialog) + " control " + std::to_string(e.id));
        Template t;
        ASSERT_TRUE(LoadTemplate(e.dialog, &t));
        const TemplateControl* c = t.Find(e.id);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(e.x, c->x);
        EXPECT_EQ(e.y, c->y);
        EXPECT_EQ(e.cx, c->cx);
        EXPECT_EQ(e.cy, c->cy);
        // A nullptr text skips the text check, for controls whose text is not relied on.
        if (e.text) {
            EXPECT_EQ(std::string(e.text), c->text);
        }
        // Only the listed bits are checked; 0 checks no style at all.
        EXPECT_EQ(e.styleBits, c->style & e.styleBits);
    }
}

TEST(Resources, MainWindowButtonsCarryTheCaptionsTheAssistantLooksFor) {
    Template t;
    ASSERT_TRUE(LoadTemplate(IDD_TAVREL_DIALOG, &t));
    const std::pair<int, const char*> buttons[] = {
        {1000, "快速扫描"}, {1066, "分区全扫描"}, {1002, "分区深度扫描"}, {1003, "硬盘深度扫描"},
        {1064, "ButtonP"}, {IDOK, "恢 复"}, {1068, "过滤"}, {1114, "查看"}, {1008, "搜索"}};
    for (const auto& [id, text] : buttons) EXPECT_EQ(std::string(text), t.Find(id)->text) << id;
    // ButtonP is laid down without WS_VISIBLE, so it starts hidden.
    EXPECT_EQ(0u, t.Find(1064)->style & WS_VISIBLE);
    // The low four bits of a button style are its type (BS_TYPEMASK), so this requires exactly a
    // default push button, not just an overlap of bits.
    EXPECT_EQ(DWORD(BS_DEFPUSHBUTTON), t.Find(IDOK)->style & 0xF);
    EXPECT_EQ(DWORD(TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES),
              t.Find(1004)->style & (TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES));
    // Masking with LVS_TYPEMASK checks the view is report view itself. LVS_ICON is 0, so a plain
    // bit check could not tell the views apart.
    EXPECT_EQ(DWORD(LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS),
              t.Find(1005)->style & (LVS_TYPEMASK | LVS_SINGLESEL | LVS_SHOWSELALWAYS));
}

TEST(Resources, StringsLoadAsGbk) {
    HINSTANCE self = GetModuleHandleA(nullptr);
    const std::pair<int, const char*> strings[] = {
        {IDS_ABOUTBOX, "关于 Palimor(&A)..."},
        {IDS_TIP_FILE_ABSENT, "Tips file does not exist in the prescribed directory"},
        {IDS_TIP_FILE_CORRUPT, "Trouble reading the tips file"},
        {IDS_TIP_DID_YOU_KNOW, "Did you know..."},
    };
    for (const auto& [id, text] : strings) {
        char buffer[256] = {};
        // LoadStringA converts the stored UTF-16 to the ANSI code page and returns the length in
        // bytes without the NUL. A GBK Chinese character counts 2, which is why the expectation is
        // strlen.
        EXPECT_EQ(static_cast<int>(std::strlen(text)), LoadStringA(self, id, buffer, sizeof buffer)) << id;
        EXPECT_STREQ(text, buffer);
    }
}

TEST(Resources, HelpMenuListsItsCommandsInOrder) {
    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MENU_HELP));
    ASSERT_NE(nullptr, menu);
    char text[64] = {};
    GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ("帮助", text);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(nullptr, popup);
    const std::pair<UINT, const char*> items[] = {
        {32774, "显示/隐藏助手"}, {32771, "帮助"}, {0, nullptr}, {32773, "关于"}, {0, nullptr},
        {32788, "下载最新版本"}, {0, nullptr}, {32772, "退出"}};
    // Eight positions: separators at 2, 4 and 6 among five commands.
    ASSERT_EQ(8, GetMenuItemCount(popup));
    for (int i = 0; i < 8; ++i) {
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID;
        ASSERT_TRUE(GetMenuItemInfoA(popup, i, TRUE, &info));
        if (!items[i].second) {
            // Only the type is checked for separators; they have no text or command to compare.
            EXPECT_TRUE(info.fType & MFT_SEPARATOR) << i;
            continue;
        }
        EXPECT_EQ(items[i].first, info.wID) << i;
        GetMenuStringA(popup, i, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(items[i].second, text);
    }
    DestroyMenu(menu);
}

// ---------------------------------------------------------------------------
// Pictures, read from the resource data (the DIB as stored).

struct Dib {
    // pixels points at rows as stored, bottom row first, since the stored height is positive.
    int width = 0, height = 0, bits = 0;
    const BYTE* pixels = nullptr;
    const RGBQUAD* table = nullptr;

    // COLORREF (0x00BBGGRR) of pixel (x, y), y counted from the top.
    COLORREF At(int x, int y) const {
        int stride = ((width * bits + 31) / 32) * 4;
        const BYTE* row = pixels + static_cast<size_t>(height - 1 - y) * stride;
        if (bits == 24) return RGB(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
        const RGBQUAD& q = table[row[x]];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
};

// RT_BITMAP data starts at the BITMAPINFOHEADER. The colour table follows at biSize, and pixels
// follow the table. A missing or short resource gives a Dib of width 0, which fails the size
// checks.
Dib LoadDib(int id) {
    Dib d;
    DWORD size = 0;
    const BYTE* data = ResourceData(MAKEINTRESOURCEA(2) /* RT_BITMAP */, id, &size);
    if (!data || size < sizeof(BITMAPINFOHEADER)) return d;
    BITMAPINFOHEADER h;
    std::memcpy(&h, data, sizeof h);
    d.width = h.biWidth;
    d.height = h.biHeight;
    d.bits = h.biBitCount;
    // For 8 bits with biClrUsed 0 the table holds 1 << 8 = 256 entries, 1024 bytes. Deeper pixels
    // have no table here.
    DWORD colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) : 0;
    d.table = reinterpret_cast<const RGBQUAD*>(data + h.biSize);
    d.pixels = data + h.biSize + colours * sizeof(RGBQUAD);
    return d;
}

TEST(Resources, BitmapsHaveTheirStatedSizesAndDepths) {
    struct Case { int id, width, height, bits; };
    const Case cases[] = {
        {129, 2, 19, 24}, {130, 1, 17, 24}, {131, 2, 17, 24}, {132, 26, 12, 24}, {133, 1, 12, 24},
        {134, 26, 12, 24}, {135, 26, 12, 24}, {137, 12, 11, 24}, {138, 12, 26, 24}, {139, 12, 1, 24},
        {140, 12, 26, 24}, {141, 11, 11, 24}, {142, 12, 26, 24}, {184, 256, 15, 8}, {185, 52, 13, 24},
        {205, 400, 300, 24}, {213, 178, 306, 24}, {219, 190, 72, 8}, {220, 584, 69, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("bitmap " + std::to_string(c.id));
        Dib d = LoadDib(c.id);
        EXPECT_EQ(c.width, d.width);
        EXPECT_EQ(c.height, d.height);
        EXPECT_EQ(c.bits, d.bits);
    }
    // The two pictures without a stated size still exist.
    EXPECT_GT(LoadDib(IDB_TIP_BULB).width, 0);
    EXPECT_GT(LoadDib(IDB_ABOUT).width, 0);
}

// COLORREF values are 0x00BBGGRR, matching what Dib::At builds. Row 0 is the top of the gradient,
// 15 its bottom and 16 the edge line under it.
TEST(Resources, HeaderStripsCarryTheirGradientColours) {
    const COLORREF top = 0xF0F0EE, bottom = 0xCAC9C8, edge = 0x929190;
    for (int id : {IDB_HEADER_BACK, IDB_HEADER_LEFT}) {
        Dib d = LoadDib(id);
        ASSERT_EQ(17, d.height);
        for (int x = 0; x < d.width; ++x) {
            EXPECT_EQ(top, d.At(x, 0)) << id;
            EXPECT_EQ(bottom, d.At(x, 15)) << id;
            EXPECT_EQ(edge, d.At(x, 16)) << id;
        }
    }
    // The divider's column 0 starts like the strips. Column 1 has its own colour at the top and
    // the edge colour in every row below.
    Dib divider = LoadDib(IDB_HEADER_DIVIDER);
    EXPECT_EQ(top, divider.At(0, 0));
    EXPECT_EQ(COLORREF(0x868686), divider.At(1, 0));
    for (int y = 1; y < 17; ++y) EXPECT_EQ(edge, divider.At(1, y)) << y;
}

TEST(Resources, CheckStateCellsShowBlankEmptyPartialAndChecked) {
    Dib d = LoadDib(IDB_CHECK_STATES);
    ASSERT_EQ(52, d.width);
    const COLORREF white = 0xFFFFFF;
    // The strip is four 13 by 13 cells side by side (4 × 13 = 52); cell n starts at x = n * 13.
    auto cell = [&](int n, int x, int y) { return d.At(n * 13 + x, y); };
    // Counts pixels with red below 128 in the inner 9 by 9 area (2 to 10), which is where a tick
    // would be drawn.
    auto darkPixels = [&](int n) {
        int count = 0;
        for (int y = 2; y < 11; ++y)
            for (int x = 2; x < 11; ++x)
                if (GetRValue(cell(n, x, y)) < 128) ++count;
        return count;
    };
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 13; ++x) EXPECT_EQ(white, cell(0, x, y)) << "cell 0 is blank";
    for (int n = 1; n < 4; ++n) {
        EXPECT_NE(white, cell(n, 0, 0)) << "cell " << n << " has a box";
        EXPECT_NE(white, cell(n, 6, 1)) << "the box stays opaque against the white mask";
    }
    EXPECT_EQ(0, darkPixels(1)) << "unchecked: no tick";
    EXPECT_GT(darkPixels(2), 5) << "partly checked: a tick";
    EXPECT_GT(darkPixels(3), 5) << "checked: a tick";
    // At (2, 10) the partly checked cell must be darker than the checked one.
    EXPECT_LT(GetRValue(cell(2, 2, 10)), GetRValue(cell(3, 2, 10))) << "the partly checked box is grey";
}

TEST(Resources, IconsAndTheHandCursorLoad) {
    HINSTANCE self = GetModuleHandleA(nullptr);
    struct Case { int id, size; };
    const Case icons[] = {
        {128, 16}, {128, 32}, {128, 48}, {136, 32}, {143, 16}, {144, 16}, {145, 16}, {146, 16}, {147, 16},
        {149, 16}, {156, 48}, {165, 16}, {166, 16}, {167, 16}, {168, 16}, {169, 16}, {186, 16}, {187, 16},
        {188, 16}, {189, 16}, {191, 32}, {192, 16}, {204, 16}, {207, 16}, {215, 16}, {216, 16}, {217, 16},
        {221, 16},
    };
    for (const auto& c : icons) {
        // LoadImageA picks the closest image in the icon. The width check then confirms the icon
        // really has one of the requested size.
        HICON icon = static_cast<HICON>(LoadImageA(self, MAKEINTRESOURCEA(c.id), IMAGE_ICON, c.size, c.size, 0));
        ASSERT_NE(nullptr, icon) << "icon " << c.id;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        // A monochrome icon has no colour bitmap, only a mask of the same width, so the mask is
        // measured instead.
        GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
        EXPECT_EQ(c.size, bm.bmWidth) << "icon " << c.id;
        // GetIconInfo hands back new bitmaps that the caller must delete.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    HCURSOR hand = LoadCursorA(self, MAKEINTRESOURCEA(IDC_CURSOR_HAND));
    ASSERT_NE(nullptr, hand);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(hand, &info));
    // fIcon FALSE marks a cursor; the hotspot must be at (5, 0).
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(5u, info.xHotspot);
    EXPECT_EQ(0u, info.yHotspot);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

// ---------------------------------------------------------------------------
// The system's dialog manager builds every template with all its controls,
// and the window texts come back as the GBK the program compares with.

INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST(Resources, EveryTemplateBuildsWithAllItsControls) {
    // Registers the tree, list, progress and date-picker classes the templates name. riched20.dll
    // registers RichEdit20A for control 1009.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    ASSERT_NE(nullptr, LoadLibraryA("riched20.dll"));
    HINSTANCE self = GetModuleHandleA(nullptr);
    // Child templates need a parent; an invisible pop-up serves.
    HWND host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, self, nullptr);
    ASSERT_NE(nullptr, host);
    for (const auto& e : Templates()) {
        SCOPED_TRACE("template " + std::to_string(e.id));
        // Templates with WS_CHILD need a parent, so they get the hidden host; pop-ups are built
        // with none.
        bool child = (e.mustHave & WS_CHILD) != 0;
        HWND dlg = CreateDialogParamA(self, MAKEINTRESOURCEA(e.id), child ? host : nullptr, QuietDialog, 0);
        ASSERT_NE(nullptr, dlg) << "error " << GetLastError();
        char text[128] = {};
        GetWindowTextA(dlg, text, sizeof text);
        EXPECT_STREQ(e.caption, text);
        for (const auto& [id, cls] : e.controls) {
            // A control with id -1 cannot be found by id, so the first child of class "Static"
            // stands in for it.
            HWND item = id == -1 ? FindWindowExA(dlg, nullptr, "Static", nullptr) : GetDlgItem(dlg, id);
            ASSERT_NE(nullptr, item) << "control " << id;
            char name[64] = {};
            GetClassNameA(item, name, sizeof name);
            // The compare ignores case because the system reports class names such as
            // "SysTreeView32" in mixed case.
            EXPECT_EQ(0, lstrcmpiA(cls, name)) << "control " << id << " is " << name;
        }
        DestroyWindow(dlg);
    }
    // A picture static shows its bitmap at the bitmap's own size.
    HWND progress = CreateDialogParamA(self, MAKEINTRESOURCEA(IDD_MULTY_PROCESS), nullptr, QuietDialog, 0);
    ASSERT_NE(nullptr, progress);
    HBITMAP shown = reinterpret_cast<HBITMAP>(SendDlgItemMessageA(progress, 1087, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(nullptr, shown);
    BITMAP bm{};
    GetObjectA(shown, sizeof bm, &bm);
    EXPECT_EQ(178, bm.bmWidth);
    EXPECT_EQ(306, bm.bmHeight);
    char label[32] = {};
    GetDlgItemTextA(progress, 1089, label, sizeof label);
    // Text that went through the system's dialog manager must come back as the same GBK bytes.
    EXPECT_STREQ("进度：", label);
    DestroyWindow(progress);
    DestroyWindow(host);
}

} // namespace
