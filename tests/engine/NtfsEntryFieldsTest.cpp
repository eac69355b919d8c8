// The name and times of an MFT record as the scans store them in their
// entries: the OEM code page, the extension rule, character boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/NtfsEntryFields.h"
#include "platform/CodePage.h"

namespace {

std::string OemOf(const std::u16string& s) { return plm::FromUtf16(s, plm::CodePage::Oem); }

struct NameCase {
    std::u16string name;
    std::u16string ext;
    bool extTerminated;
};

TEST(StoreNtfsNameTest, NameAndExtension) {
    const NameCase cases[] = {
        {u"archive.tar.gz", u"gz", true},   {u"photo.jpeg", u"jpeg", true}, {u"noext", u"", true},
        {u"a.abcdefg", u"abcde", false},   {u"trailing.", u"", true},      {u".hidden", u"hidde", false},
        {u"报告.文档", u"文档", true},        {u"x.文档x", u"文档x", false},    {u"x.文档文", u"文档", true},
    };
    for (const NameCase& c : cases) {
        char name[260], ext[5];
        std::memset(name, 0x55, sizeof name);
        std::memset(ext, 0x55, sizeof ext);
        StoreNtfsName(c.name, name, ext);
        EXPECT_EQ(std::string(name), OemOf(c.name));
        std::string want = OemOf(c.ext);
        EXPECT_EQ(std::string(ext, strnlen(ext, 5)), want);
        if (c.extTerminated) {
            EXPECT_EQ(ext[want.size()], 0);
        }
    }
}

TEST(StoreNtfsNameTest, ALongDoubleByteNameIsCutAtACharacterBoundary) {
    std::u16string longName(255, u'文');
    char name[260], ext[5];
    StoreNtfsName(longName, name, ext);
    std::string got(name);
    EXPECT_EQ(got.size(), 258u);  // 129 characters of two bytes each would be 258; 130 would not fit
    EXPECT_EQ(got, OemOf(std::u16string(129, u'文')));
    EXPECT_EQ(name[259], 0);
}

} // namespace
