// The forensic toolkit's reading of many volumes in one start of a Linux
// program from the emulator: the oracle that the tests of the tools which
// rewrite volumes hold our reader against. A sweep that checks the volume
// after each of its runs keeps each run's image apart, adds them all, and runs
// the batch once; each start costs a shell from under the emulator and the
// toolkit's programs several times over on a loaded machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ToolkitRead.h"

namespace tst {

class ToolkitBatch {
public:
    // What to read of a volume; kRemove deletes its image once the batch has
    // run (a sweep's scratch stays small).
    enum What : unsigned { kStat = 1, kListing = 2, kDigests = 4, kAll = 7, kRemove = 8 };

    // Queues the volume at `startSector` of `image` (an emulator path); its
    // reading is at the index answered once Run has run. The image must hold
    // the volume until then, and no disk of the test serve it when it is to
    // be removed.
    size_t Add(const std::string& image, uint64_t startSector, unsigned what = kAll);
    // The same for a copy of the image as it is now (runs of zeros left as
    // holes), removed once read: for a test that goes on to change the image.
    // When the copies waiting would pass kCopyBytes, the batch runs first.
    size_t AddCopy(const std::string& image, uint64_t startSector, unsigned what = kAll);
    static constexpr uint64_t kCopyBytes = 512ull << 20;
    // Reads every volume queued since the last run, in one start; false when
    // the toolkit gave no report of some volume of the batch, in this run or
    // an earlier one (its read then has read == false).
    [[nodiscard]] bool Run();
    size_t Size() const { return reads_.size(); }
    const ToolkitRead& operator[](size_t i) const { return reads_.at(i); }

private:
    struct Volume {
        std::string image;
        uint64_t start;
        unsigned what;
    };
    std::vector<Volume> queued_;
    std::vector<ToolkitRead> reads_;
    uint64_t copied_ = 0;  // bytes of the copies waiting
};

} // namespace tst
