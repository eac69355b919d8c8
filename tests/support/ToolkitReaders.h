// The tests that read volumes through the forensic toolkit, as
// tests/support/toolkit-readers.txt lists them: the ctest
// toolkit_check_catches runs them with a fault seeded in what the toolkit
// reports (PALIMOR_TOOLKIT_FAULT) and each must fail. A test that reads
// through the toolkit and is not on the list fails, since the check would
// never run it.
#pragma once
#include <string>

namespace tst {

class ToolkitReaders {
public:
    // At each start of the toolkit: the running test must be on the list,
    // and with PALIMOR_TOOLKIT_LOG set (by the check) the test's name and
    // `what` it read ("batch 3 sld 40": three volumes, fsstat, listings,
    // digests, 40 files' digests reported; "sh fls icat": those programs in
    // a shell) go to that file.
    static void Note(const std::string& what);
    // The fault seeded, or "": "empty", "digests", "skip-first", "skip-last",
    // "missing" (see tests/support/toolkit-fault.sh and toolkit-batch.py).
    static std::string Fault();
};

} // namespace tst
