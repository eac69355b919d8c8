// The version of the running system, replaceable in tests.
#pragma once
#include <functional>

namespace plm {

struct OsVersion {
    int major = 0, minor = 0;
    int servicePackMajor = 0;
};

// False (and `out` untouched) when the system does not tell its version.
bool GetOsVersion(OsVersion& out);
// Tests: a source of answers (false: the request fails); an empty function
// puts the system's answer back.
void SetOsVersionSource(std::function<bool(OsVersion&)> source);

} // namespace plm
