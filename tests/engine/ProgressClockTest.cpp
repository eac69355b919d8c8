/*
 * Tests the progress clock: how elapsed time is formatted, the seconds count read from a set local
 * time, and the remaining-time estimate with its rate. FixedClock replaces the local time source
 * with its own field for as long as it lives, so ReadClockSeconds and the phase clock see exactly
 * the date a test sets. UpdateRemainingTime is called directly with rate, total, done, phase start
 * and now. The tests then read the shared strings it writes: g_strElapsed, g_strRemaining and
 * g_strRemainingCaption.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/Globals.h"
#include "engine/ProgressClock.h"
#include "platform/Clock.h"

namespace {

// Installs itself as the time source on construction and removes it on destruction, so it must
// outlive every clock read in a test. The lambda captures this, so the object must stay where it
// was built.
class FixedClock {
public:
    FixedClock() {
        plm::SetLocalTimeSource([this] { return m_now; });
    }
    ~FixedClock() { plm::SetLocalTimeSource(nullptr); }
    void Set(int y, int mo, int d, int h, int mi, int s) {
        // Starts from a value-initialised LocalTime so any field not set below is zero rather than
        // left over from an earlier Set.
        m_now = plm::LocalTime{};
        m_now.year = y;
        m_now.month = mo;
        m_now.day = d;
        m_now.hour = h;
        m_now.minute = mi;
        m_now.second = s;
    }
    // Sets the time and reads the seconds count in one step. The tests compare only differences of
    // two reads, never the absolute value.
    int64_t Read(int y, int mo, int d, int h, int mi, int s) {
        Set(y, mo, d, h, mi, s);
        return ReadClockSeconds();
    }

private:
    plm::LocalTime m_now;
};

// The placeholder shown while no estimate exists. The caption form prefixes it with "Time
// Remaining: ".
const std::string kCalculating = "正在计算...";
const std::string kCaptionCalculating = "Time Remaining: 正在计算...";

} // namespace

struct ElapsedCase {
    int64_t seconds;
    const char* text;
};
class UpdateElapsedTime_ : public ::testing::TestWithParam<ElapsedCase> {};
TEST_P(UpdateElapsedTime_, HoursMinutesSecondsWithoutLeadingZeros) {
    const int64_t start = 1000000;
    // Zero is expected back, and the text is hours, minutes and seconds with no padding. Hours do
    // not wrap at a day: 90061 s = 25·3600 + 60 + 1 gives 25:1:1.
    EXPECT_EQ(0, UpdateElapsedTime(start, start + GetParam().seconds));
    EXPECT_EQ(GetParam().text, g_strElapsed.Get());
}
INSTANTIATE_TEST_SUITE_P(Cases, UpdateElapsedTime_,
                         ::testing::Values(ElapsedCase{0, "0:0:0"}, ElapsedCase{307, "0:5:7"},
                                           ElapsedCase{3725, "1:2:5"}, ElapsedCase{90061, "25:1:1"}));

struct ClockSpan {
    int y1, mo1, d1, h1, mi1, s1;
    int y2, mo2, d2, h2, mi2, s2;
    int64_t seconds;
};
class ReadClockSeconds_ : public ::testing::TestWithParam<ClockSpan> {};
// The clock keeps growing across midnight, month, leap-day and year ends.
TEST_P(ReadClockSeconds_, DifferenceIsTheTimeBetween) {
    FixedClock clock;
    const ClockSpan& c = GetParam();
    int64_t a = clock.Read(c.y1, c.mo1, c.d1, c.h1, c.mi1, c.s1);
    int64_t b = clock.Read(c.y2, c.mo2, c.d2, c.h2, c.mi2, c.s2);
    EXPECT_EQ(c.seconds, b - a);
}
// The last case crosses 2100, which is not a leap year: 1 day to 1 January, 31 in January and 28
// in February make 60 days. The 2024 case counts 29 February.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadClockSeconds_,
    ::testing::Values(ClockSpan{2023, 1, 31, 23, 59, 50, 2023, 2, 1, 0, 0, 20, 30},
                      ClockSpan{2023, 4, 30, 23, 59, 59, 2023, 5, 1, 0, 0, 0, 1},
                      ClockSpan{2023, 12, 31, 23, 59, 30, 2024, 1, 1, 0, 0, 30, 60},
                      ClockSpan{2024, 2, 28, 12, 0, 0, 2024, 3, 1, 12, 0, 0, 2 * 86400},
                      ClockSpan{2023, 2, 28, 12, 0, 0, 2023, 3, 1, 12, 0, 0, 86400},
                      ClockSpan{2099, 12, 31, 0, 0, 0, 2100, 3, 1, 0, 0, 0, 60 * 86400}));

TEST(ReadClockSeconds, PhaseAcrossAMonthEndShowsItsRealLength) {
    FixedClock clock;
    int64_t rate = 7;
    clock.Set(2023, 1, 31, 23, 59, 50);
    // Starting a phase zeroes the rate and shows the placeholder as the elapsed time.
    StartPhaseClock(&rate);
    EXPECT_EQ(0, rate);
    EXPECT_EQ(kCalculating, g_strElapsed.Get());
    clock.Set(2023, 2, 1, 0, 0, 20);
    g_qwProgressTotal = 100;
    g_qwProgressDone = 1;
    // Ten seconds before midnight on 31 January to twenty after on 1 February must read as 30 s,
    // with no jump at the month change.
    TickPhaseClock(&rate);
    EXPECT_EQ("0:0:30", g_strElapsed.Get());
    EXPECT_EQ(g_qwStartSeconds.load() + 30, g_qwNowSeconds.load());
}

TEST(UpdateRemainingTime, RateIsTakenOnlyAfterTenSeconds) {
    int64_t rate = 0;
    g_strRemaining = "x";
    UpdateRemainingTime(&rate, 1000, 100, 0, 10);  // exactly ten seconds in
    EXPECT_EQ(0, rate);
    EXPECT_EQ(kCalculating, g_strRemaining.Get());
    EXPECT_EQ(kCaptionCalculating, g_strRemainingCaption.Get());
    UpdateRemainingTime(&rate, 1000, 110, 0, 11);  // first call after: rate known, no time yet
    EXPECT_EQ(10, rate);
    EXPECT_EQ(kCalculating, g_strRemaining.Get());
    // The rate is done divided by elapsed seconds, truncated: 110/11 = 10 and 120/12 = 10. The
    // estimate is (1000 − 120) / 10 = 88 s, shown as 0:1:28.
    UpdateRemainingTime(&rate, 1000, 120, 0, 12);  // the call after that shows the estimate
    EXPECT_EQ(10, rate);
    EXPECT_EQ("0:1:28", g_strRemaining.Get());
    EXPECT_EQ(kCaptionCalculating, g_strRemainingCaption.Get());  // not changed by an estimate
}

TEST(UpdateRemainingTime, SlowPhaseKeepsCalculatingUntilOneUnitPerSecond) {
    int64_t rate = 0;
    // 5/11 and 11/30 both truncate to 0 units per second, so the rate stays unknown. 40/40 = 1
    // sets it, and only the next call, 41/41, shows (100 − 41) / 1 = 59 s.
    UpdateRemainingTime(&rate, 100, 5, 0, 11);
    EXPECT_EQ(0, rate);
    UpdateRemainingTime(&rate, 100, 11, 0, 30);
    EXPECT_EQ(0, rate);
    EXPECT_EQ(kCalculating, g_strRemaining.Get());
    UpdateRemainingTime(&rate, 100, 40, 0, 40);
    EXPECT_EQ(1, rate);
    EXPECT_EQ(kCalculating, g_strRemaining.Get());
    UpdateRemainingTime(&rate, 100, 41, 0, 41);
    EXPECT_EQ("0:0:59", g_strRemaining.Get());
    // The average falls below one unit per second again: unknown once more.
    UpdateRemainingTime(&rate, 100, 41, 0, 50);
    EXPECT_EQ(0, rate);
    EXPECT_EQ(kCalculating, g_strRemaining.Get());
}

struct OvershootCase {
    uint64_t total, done;
    const char* remaining;
    const char* caption;
};
class RemainingAtTheEnd : public ::testing::TestWithParam<OvershootCase> {};
// Rate 5 units per second (done / 100 s elapsed, done around 500).
TEST_P(RemainingAtTheEnd, DoneReachingOrPassingTheTotal) {
    const OvershootCase& c = GetParam();
    int64_t rate = 5;
    g_strRemainingCaption = "before";
    UpdateRemainingTime(&rate, c.total, c.done, 0, 100);
    EXPECT_EQ(5, rate);
    EXPECT_EQ(c.remaining, g_strRemaining.Get());
    EXPECT_EQ(c.caption, g_strRemainingCaption.Get());
}
// Done equal to the total, or up to 4 units past it, shows 0:0:0 and leaves the caption alone.
// Done 5 past the total shows 0:0:2 and also rewrites the caption. The rate stays 5, since 500 to
// 505 units over 100 s all truncate to 5.
INSTANTIATE_TEST_SUITE_P(Cases, RemainingAtTheEnd,
                         ::testing::Values(OvershootCase{500, 500, "0:0:0", "before"},
                                           OvershootCase{500, 504, "0:0:0", "before"},
                                           OvershootCase{500, 505, "0:0:2", "Time Remaining: 0:0:2"},
                                           OvershootCase{495, 500, "0:0:2", "Time Remaining: 0:0:2"}));

// A clock set back to the phase start (or before it) leaves no time to
// divide by; the estimate becomes unknown instead of failing.
TEST(UpdateRemainingTime, ClockSetBackMakesTheRateUnknown) {
    int64_t rate = 5;
    // Now equal to the phase start gives zero elapsed seconds, and now before it gives a negative
    // span. Both reset the rate to 0.
    UpdateRemainingTime(&rate, 1000, 500, 100, 100);
    EXPECT_EQ(0, rate);
    EXPECT_EQ(kCalculating, g_strRemaining.Get());
    rate = 5;
    UpdateRemainingTime(&rate, 1000, 500, 100, 40);
    EXPECT_EQ(0, rate);
    EXPECT_EQ(kCaptionCalculating, g_strRemainingCaption.Get());
}
