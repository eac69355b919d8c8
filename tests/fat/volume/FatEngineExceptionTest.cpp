// The engine's exceptions, its front's reset of the engine-wide state, and
// its memory routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/Globals.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatEngineException.h"
#include "fat/volume/FatMemory.h"

namespace {

std::string LogSince(size_t start) { return g_strEngineLog.Get().substr(start); }

// A CFatEngine is built before and after each test because construction resets the engine-wide
// exception and type state. TearDown first removes any handler a test installed.
class FatException : public ::testing::Test {
protected:
    void SetUp() override { CFatEngine fresh; }
    void TearDown() override {
        fat_exception_set_handler(nullptr);
        CFatEngine fresh;
    }
};

// The built-in handler answers a set of exactly one of ok, ignore or cancel
// with that answer; with any other set nobody answered.
TEST_F(FatException, BuiltInHandlerAnswersOnlySingleAnswerSets) {
    // The log line is "Type: text", written whether or not the set could be answered. answer is 0
    // whenever the set holds more than one choice.
    struct Case { int type, options, answer; const char* log; };
    const Case cases[] = {
        {kFatExError, kFatExIgnoreCancel, 0, "Error: FATs differ in copy 2\r\n"},
        {kFatExWarning, kFatExIgnore, kFatExIgnore, "Warning: FATs differ in copy 2\r\n"},
        {kFatExNoImplementation, kFatExCancel, kFatExCancel, "No Implementation: FATs differ in copy 2\r\n"},
        {kFatExInformation, kFatExOk, kFatExOk, "Information: FATs differ in copy 2\r\n"},
        {kFatExInformation, kFatExYesNoCancel, 0, "Information: FATs differ in copy 2\r\n"},
        {kFatExWarning, kFatExOkCancel, 0, "Warning: FATs differ in copy 2\r\n"},
        {kFatExBug, kFatExIgnoreCancel, 0, "Bug: FATs differ in copy 2\r\n"},
    };
    for (const Case& c : cases) {
        const size_t start = g_strEngineLog.Length();
        EXPECT_EQ(c.answer, fat_throw(c.type, c.options, "FATs differ in copy %d", 2)) << c.log;
        EXPECT_EQ(c.log, LogSince(start));
        // An answered or unanswered raise that is not held leaves no current exception.
        EXPECT_EQ(nullptr, fat_exception_current());
    }
}

TEST_F(FatException, HeldRaiseRunsNoHandlerAndStaysCurrent) {
    // calls is static so that the captureless lambda can reach it.
    static int calls = 0;
    fat_exception_set_handler([](const FatEngineException&) { return ++calls, int(kFatExIgnore); });
    // Two holds mean two releases are needed before handlers run again.
    fat_exception_hold();
    fat_exception_hold();
    const size_t start = g_strEngineLog.Length();
    EXPECT_EQ(0, fat_throw(kFatExWarning, kFatExIgnore, "signature %x", 0x1234u));
    EXPECT_EQ(0, calls);
    EXPECT_EQ("", LogSince(start));
    const FatEngineException* e = fat_exception_current();
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("signature 1234", e->pszMessage);
    EXPECT_EQ(kFatExWarning, e->nType);
    EXPECT_EQ(kFatExIgnore, e->nOptions);

    // A long text is cut at the record's buffer.
    const std::string longText(kFatExceptionMessageBytes + 100, 'x');
    fat_throw(kFatExError, kFatExCancel, "%s", longText.c_str());
    // One byte of the message buffer stays for the terminator.
    EXPECT_EQ(size_t(kFatExceptionMessageBytes - 1), std::strlen(fat_exception_current()->pszMessage));
    fat_exception_clear();
    EXPECT_EQ(nullptr, fat_exception_current());

    // The third release finds nothing held; the depth stays at 0.
    for (int i = 0; i < 3; ++i) fat_exception_release();
    EXPECT_EQ(0, fat_exception_hold_depth());
    EXPECT_EQ(kFatExIgnore, fat_throw(kFatExError, kFatExIgnoreCancel, "now answered"));
    EXPECT_EQ(1, calls);
}

TEST_F(FatException, ConstructionResetsTheEngineWideState) {
    fat_exception_hold();
    fat_throw(kFatExError, kFatExIgnoreCancel, "left behind");
    ASSERT_NE(nullptr, fat_exception_current());
    CFatEngine engine;
    EXPECT_EQ(nullptr, fat_exception_current());
    EXPECT_EQ(0, fat_exception_hold_depth());
    // After construction only the FAT16 and FAT32 tags exist, FAT32 ends their list, and there is
    // no FAT12 tag.
    ASSERT_NE(nullptr, fat_type_tag(kFatType16));
    EXPECT_STREQ("FAT16", fat_type_tag(kFatType16)->pszName);
    EXPECT_STREQ("FAT32", fat_type_tag(kFatType32)->pszName);
    EXPECT_EQ(nullptr, fat_type_tag(kFatType32)->pNext);
    EXPECT_EQ(nullptr, fat_type_tag(kFatType12));
    EXPECT_EQ(nullptr, fat_registered_types());
    EXPECT_EQ(0, fat_any_sector_grain()->qwOffset);
    EXPECT_EQ(1, fat_any_sector_grain()->qwGrainSize);
    EXPECT_STREQ("No Implementation", fat_exception_type_name(kFatExNoImplementation));
    // A type number with no name answers null.
    EXPECT_EQ(nullptr, fat_exception_type_name(7));
}

TEST(FatMemory, BlocksAreZeroedAndFailuresLogged) {
    auto* block = static_cast<uint8_t*>(fat_alloc(64));
    ASSERT_NE(nullptr, block);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(0, block[i]);
    void* grown = block;
    // The block is grown in place through the pointer; 1 means the resize succeeded.
    ASSERT_EQ(1, fat_realloc(&grown, 128));
    const size_t start = g_strEngineLog.Length();
    EXPECT_EQ(nullptr, fat_alloc(SIZE_MAX));
    void* kept = grown;
    // A failed resize returns 0 and leaves the pointer as it was; each failure logs one "Out of
    // memory." line.
    EXPECT_EQ(0, fat_realloc(&kept, SIZE_MAX));
    EXPECT_EQ(grown, kept);
    EXPECT_EQ("Out of memory.\r\nOut of memory.\r\n", LogSince(start));
    fat_free(kept);
    fat_free(nullptr);
}

} // namespace
