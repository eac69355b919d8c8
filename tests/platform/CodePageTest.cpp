#include <gtest/gtest.h>

#include <cstring>

#include "platform/CodePage.h"

// The program's texts must reach the system as GBK bytes, and the system
// must be running with code page 936 for them to show as Chinese.
TEST(CodePage, LiteralsAreGbkAndSystemUses936) {
    const char* text = "快速扫描";
    const unsigned char gbk[] = {0xBF, 0xEC, 0xCB, 0xD9, 0xC9, 0xA8, 0xC3, 0xE8, 0};
    EXPECT_STREQ(text, reinterpret_cast<const char*>(gbk));
    EXPECT_EQ(936u, plm::AnsiCodePage());
    EXPECT_EQ(936u, plm::OemCodePage());
}

TEST(CodePage, Utf16NamesConvertBothWays) {
    const std::u16string name = u"恢复文件.txt";
    std::string oem = plm::FromUtf16(name, plm::CodePage::Oem);
    EXPECT_EQ(std::string("恢复文件.txt"), oem);
    EXPECT_EQ(name, plm::ToUtf16(oem, plm::CodePage::Oem));
    EXPECT_EQ("\xD0\x9F", plm::FromUtf16(u"П", plm::CodePage::Utf8));
}
