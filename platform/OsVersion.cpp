/*
 * Answers the system version either from a source installed by SetOsVersionSource or from
 * GetVersionExA. The source is shared under one mutex, which stays held while the source runs.
 */
#include "platform/OsVersion.h"

#include <windows.h>

#include <mutex>

namespace plm {

namespace {

std::mutex g_osVersionLock;
std::function<bool(OsVersion&)> g_osVersionSource;

} // namespace

bool GetOsVersion(OsVersion& out) {
    {
        std::lock_guard<std::mutex> lock(g_osVersionLock);
        if (g_osVersionSource) {
            // The source fills a copy, so `out` is changed only when the source reports success.
            OsVersion v = out;
            if (!g_osVersionSource(v)) return false;
            out = v;
            return true;
        }
    }
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL ok = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
#pragma GCC diagnostic pop
    if (!ok) return false;
    out.major = static_cast<int>(info.dwMajorVersion);
    out.minor = static_cast<int>(info.dwMinorVersion);
    out.servicePackMajor = info.wServicePackMajor;
    return true;
}

void SetOsVersionSource(std::function<bool(OsVersion&)> source) {
    std::lock_guard<std::mutex> lock(g_osVersionLock);
    g_osVersionSource = std::move(source);
}

} // namespace plm
