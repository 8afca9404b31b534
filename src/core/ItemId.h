// Item kinds and item identifiers. An id is a signed 64-bit integer drawn on
// the client that carries the item's kind: the top byte for most kinds, bits
// 24-31 of a 32-bit id for the container kinds.
#pragma once

#include <cstdint>

enum TItemType : uint8_t {
    itContact = 0,
    itContGroup = 1,
    itNote = 2,
    itTask = 3,  // appointment
    itToDo = 4,
    itAttachment = 5,
    itNoteTab = 6,
    itMessage = 7,
    itMailFolder = 8,
    itMailAccount = 9,
    itPassEntry = 10,
    itPassGroup = 11,
    itNoteTree = 12,
    itToDoList = 13,
    itMailIdentity = 14,
    itSMTPServer = 15,
    itAnchor = 16,
    itCalendar = 17,
};

inline constexpr int kLastItemType = itCalendar;

// True for the kinds whose ids fit in 32 bits.
bool IsShortIdType(int kind);

// Seeds the generator from the high-resolution clock; done once on first use
// when nobody called it.
void SeedRandom();
void SeedRandom(uint64_t seed);
// The next draw: the generator's state as a fraction of 2^64 times 2^63 - 1.
uint64_t RandomDraw();
// A random integer from 1 to 2^31 - 1 (the database identifier).
int32_t RandomInt31();

// A new id of the given kind.
int64_t NewItemId(TItemType kind);
// The kind an id carries; anything above the last kind counts as itContact.
TItemType ItemTypeOfId(int64_t id);
