#include "engine/FatDuplicateNames.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

void RenameFatDuplicates(FatTreeNode* first, int* counter) {
    // Names are compared as their 260 bytes; nodes are zero-filled past the
    // terminator, so equal texts are equal fields. An index of the later
    // positions of each name keeps a large folder from costing n² compares.
    std::vector<FatTreeNode*> nodes;
    for (FatTreeNode* n = first; n; n = n->pNextSibling) nodes.push_back(n);
    auto nameOf = [](const FatTreeNode* n) { return std::string(n->szName, strnlen(n->szName, sizeof n->szName)); };
    std::unordered_map<std::string, std::set<size_t>> where;
    for (size_t i = 0; i < nodes.size(); ++i) where[nameOf(nodes[i])].insert(i);

    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i]->nAttribute != kAttrFolder) continue;
        auto& same = where[nameOf(nodes[i])];
        auto later = same.upper_bound(i);
        if (later == same.end()) continue;
        const size_t j = *later;
        same.erase(later);
        FatTreeNode* twin = nodes[j];
        std::memset(twin->szName, 0, sizeof twin->szName);
        std::snprintf(twin->szName, sizeof twin->szName, "$Dir%d", (*counter)++);
        where[nameOf(twin)].insert(j);
    }
}
