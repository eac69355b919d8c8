// The set of clusters a chain walk has already listed, so that a chain that
// runs into itself ends at the repetition. Clusters are kept as bits in
// pages of 32,768 that are made only when a cluster in them is added: a
// short chain costs a page or two, a chain of millions of clusters a few
// hundred kilobytes, and each test and insert is a constant-time step.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>

class ClusterSet {
public:
    // True when the cluster was not in the set (it is now). False also when
    // the memory for it could not be had: Failed() tells, and the caller
    // decides how the program goes on.
    bool Insert(uint64_t cluster);
    bool Failed() const { return m_failed; }
    bool Contains(uint64_t cluster) const;
    uint64_t Size() const { return m_count; }

private:
    static constexpr uint64_t kPageBits = 32768;
    uint64_t* Page(uint64_t index);
    std::unordered_map<uint64_t, std::unique_ptr<uint64_t[]>> m_pages;
    uint64_t m_count = 0;
    bool m_failed = false;
    // Chains mostly stay in one page for a while: the last page used saves the lookup.
    uint64_t m_lastIndex = ~uint64_t(0);
    uint64_t* m_lastPage = nullptr;
};
