// Positions of list entries by a 32-bit key (such as the record key of an
// Outlook entry identifier); several entries may share a key.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

using TKeyIndex = std::unordered_map<uint32_t, std::vector<int>>;

// After the entry at `removed` left its list: forgets it and moves the
// positions after it down by one.
inline void RemoveFromKeyIndex(TKeyIndex& index, int removed) {
    for (auto& [key, positions] : index) {
        for (auto it = positions.begin(); it != positions.end();) {
            if (*it == removed) {
                it = positions.erase(it);
            } else {
                if (*it > removed) --*it;
                ++it;
            }
        }
    }
}
