// Which message boxes a test meets. Every test starts with unexpected boxes
// refused: a box is answered with Cancel at once and fails the test, so that
// no run ever waits on one. A SystemBoxes object puts the system's own boxes
// in place for its life, so that what a user meets (which window is active,
// what Enter does) is what is tested; after it, boxes are refused again.
#pragma once

namespace tst {

class SystemBoxes {
public:
    SystemBoxes();
    ~SystemBoxes();
    SystemBoxes(const SystemBoxes&) = delete;
    SystemBoxes& operator=(const SystemBoxes&) = delete;

    // What every test starts with (the test main sets it).
    static void RefuseUnexpected();
};

} // namespace tst
