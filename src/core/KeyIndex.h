// Positions of list entries by a 32-bit key (such as the record key of an
// Outlook entry identifier); several entries may share a key. One small node
// per entry, as nearly every key is unique.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>

using TKeyIndex = std::unordered_multimap<uint32_t, int>;

// The last position with the key; -1 when none.
inline int LastWithKey(const TKeyIndex& index, uint32_t key) {
    int last = -1;
    const auto [first, end] = index.equal_range(key);
    for (auto it = first; it != end; ++it) last = std::max(last, it->second);
    return last;
}

// Forgets the entry at `position` that has the key.
inline void ForgetKey(TKeyIndex& index, uint32_t key, int position) {
    const auto [first, end] = index.equal_range(key);
    for (auto it = first; it != end; ++it)
        if (it->second == position) {
            index.erase(it);
            return;
        }
}

// After the entry at `removed` left its list: forgets it and moves the
// positions after it down by one.
inline void RemoveFromKeyIndex(TKeyIndex& index, int removed) {
    for (auto it = index.begin(); it != index.end();) {
        if (it->second == removed) {
            it = index.erase(it);
        } else {
            if (it->second > removed) --it->second;
            ++it;
        }
    }
}
