// MAPI memory: blocks from MAPIAllocateBuffer, with further blocks linked to
// them by MAPIAllocateMore, all released by one MAPIFreeBuffer of the first.
//
// Every block is preceded by a header. A root block keeps a singly linked
// list of the blocks allocated "more" to it; a linked block points back at
// its root, so a linked block may itself be named as the parent of another.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "mapi/MapiEntryPoints.h"

namespace {

constexpr uint64_t kRootMagic = 0x4F72766142756652ULL;    // "OrvaBufR"
constexpr uint64_t kLinkedMagic = 0x4F7276614275664CULL;  // "OrvaBufL"
constexpr uint64_t kFreedMagic = 0x4F72766146726565ULL;   // "OrvaFree"

// 32 bytes, so the caller's memory keeps 16-byte alignment.
struct alignas(16) TBlockHeader {
    uint64_t Magic;
    TBlockHeader* Root;  // linked blocks: their root; roots: null
    TBlockHeader* Next;  // roots: first linked block; linked: next sibling
    uint64_t Size;
};
static_assert(sizeof(TBlockHeader) == 32);

// Guards the lists of linked blocks; allocations themselves need no lock.
std::mutex gLinkMutex;

TBlockHeader* HeaderOf(void* buffer) {
    return static_cast<TBlockHeader*>(buffer) - 1;
}

TBlockHeader* NewBlock(ULONG size, uint64_t magic) {
    void* raw = std::calloc(1, sizeof(TBlockHeader) + size);
    if (!raw) return nullptr;
    auto* header = static_cast<TBlockHeader*>(raw);
    header->Magic = magic;
    header->Size = size;
    return header;
}

}  // namespace

extern "C" {

SCODE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) {
    if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
    *lppBuffer = nullptr;
    TBlockHeader* header = NewBlock(cbSize, kRootMagic);
    if (!header) return MAPI_E_NOT_ENOUGH_MEMORY;
    *lppBuffer = header + 1;
    return S_OK;
}

SCODE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) {
    if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
    *lppBuffer = nullptr;
    if (!lpObject) return MAPIAllocateBuffer(cbSize, lppBuffer);
    TBlockHeader* parent = HeaderOf(lpObject);
    TBlockHeader* root;
    if (parent->Magic == kRootMagic)
        root = parent;
    else if (parent->Magic == kLinkedMagic)
        root = parent->Root;
    else
        return MAPI_E_INVALID_PARAMETER;
    TBlockHeader* header = NewBlock(cbSize, kLinkedMagic);
    if (!header) return MAPI_E_NOT_ENOUGH_MEMORY;
    header->Root = root;
    {
        std::lock_guard lock(gLinkMutex);
        header->Next = root->Next;
        root->Next = header;
    }
    *lppBuffer = header + 1;
    return S_OK;
}

ULONG MAPIFreeBuffer(LPVOID lpBuffer) {
    if (!lpBuffer) return S_OK;
    TBlockHeader* root = HeaderOf(lpBuffer);
    // A linked block goes with its root; freeing one on its own would leave
    // a dangling entry in the root's list.
    if (root->Magic == kLinkedMagic) return S_OK;
    if (root->Magic != kRootMagic) return static_cast<ULONG>(MAPI_E_INVALID_PARAMETER);
    TBlockHeader* linked;
    {
        std::lock_guard lock(gLinkMutex);
        linked = root->Next;
        root->Next = nullptr;
    }
    while (linked) {
        TBlockHeader* next = linked->Next;
        linked->Magic = kFreedMagic;
        std::free(linked);
        linked = next;
    }
    root->Magic = kFreedMagic;
    std::free(root);
    return S_OK;
}

}  // extern "C"
