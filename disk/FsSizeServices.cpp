/*
 * Gives each check a new services object: the maker copied under the lock when it yields one,
 * otherwise the program's engines. Setting a maker swaps it under the same lock.
 */
#include "disk/FsSizeServices.h"

#include <mutex>
#include <utility>

#include "disk/NtfsToolsFsSizeServices.h"

namespace {

std::mutex g_lock;
FsSizeServicesMaker g_maker;

} // namespace

std::unique_ptr<FsSizeServices> MakeFsSizeServices() {
    FsSizeServicesMaker maker;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        maker = g_maker;
    }
    if (maker)
        if (std::unique_ptr<FsSizeServices> s = maker()) return s;
    return std::make_unique<NtfsToolsFsSizeServices>();
}

FsSizeServicesMaker SetFsSizeServicesMaker(FsSizeServicesMaker maker) {
    std::lock_guard<std::mutex> lock(g_lock);
    return std::exchange(g_maker, std::move(maker));
}
