/*
 * A process-wide linear congruential generator feeds both the item-id draws and RandomInt31. It is
 * seeded from steady_clock on first use unless SeedRandom ran first, and gLock guards every access
 * to its state. NewItemId packs the item kind into the high bits of a draw, and ItemTypeOfId reads
 * it back.
 */
#include "ItemId.h"

#include <chrono>
#include <mutex>

namespace {
std::mutex gLock;
uint64_t gState = 0;
bool gSeeded = false;

uint64_t NextState() {
    if (!gSeeded) {
        gState = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        gSeeded = true;
    }
    // Unsigned arithmetic wraps modulo 2^64.
    gState = gState * 0x5851F42D4C957F2DULL + 1;
    return gState;
}

// The state as an unsigned fraction of 2^64, scaled to [0, limit).
uint64_t Scale(uint64_t state, uint64_t limit) {
    // State 2^63 is 0.5 of 2^64 and scales to limit / 2.
    long double f = (long double)state / 18446744073709551616.0L;
    return uint64_t(f * (long double)limit);
}
}  // namespace

bool IsShortIdType(int kind) {
    return kind == itMailFolder || kind == itNoteTree || kind == itToDoList || kind == itAnchor ||
           kind == itCalendar;
}

void SeedRandom() {
    std::lock_guard lock(gLock);
    gState = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    gSeeded = true;
}

void SeedRandom(uint64_t seed) {
    std::lock_guard lock(gLock);
    gState = seed;
    gSeeded = true;
}

uint64_t RandomDraw() {
    std::lock_guard lock(gLock);
    return Scale(NextState(), 0x7FFFFFFFFFFFFFFFULL);
}

int32_t RandomInt31() {
    std::lock_guard lock(gLock);
    for (;;) {
        uint64_t v = Scale(NextState(), 0x7FFFFFFFULL);
        // Scale can yield 0, so the loop draws again until the value is at least 1.
        if (v >= 1) return int32_t(v);
    }
}

int64_t NewItemId(TItemType kind) {
    uint64_t draw = RandomDraw();
    // A short kind goes into bits 24-31 above 24 random bits, so itCalendar (17) gives ids
    // 0x11000000 to 0x11FFFFFF. Any other kind goes into the top byte above 56 random bits.
    if (IsShortIdType(kind)) return int64_t(uint64_t(kind) << 24 | (draw & 0xFFFFFFULL));
    return int64_t(uint64_t(kind) << 56 | (draw & 0x00FFFFFFFFFFFFFFULL));
}

TItemType ItemTypeOfId(int64_t id) {
    int64_t kind;
    // Ids above 32 bits take their kind from the top byte. Smaller ids take it from bits 24 and up
    // if that is a short kind, and from the top byte (0) otherwise.
    if (id > 0xFFFFFFFFLL) {
        kind = int64_t(uint64_t(id) >> 56);
    } else {
        int64_t shortKind = id >> 24;
        kind = IsShortIdType(int(shortKind)) ? shortKind : int64_t(uint64_t(id) >> 56);
    }
    return kind < 0 || kind > kLastItemType ? itContact : TItemType(kind);
}
