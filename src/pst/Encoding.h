// Decoding of data blocks: files may obscure external blocks with a simple
// byte substitution ("permute") or a keyed one ("cyclic").
#pragma once

#include <cstdint>
#include <span>

namespace pst {

enum TCryptMethod : std::uint8_t { cmNone = 0, cmPermute = 1, cmCyclic = 2 };

// Decodes in place. bid is the block's id; the cyclic method keys on its
// low 32 bits with the reserved bit 0 clear, as the block B-tree looks it
// up (Outlook sets that bit in some of the ids that name a block).
void DecodeBlock(std::span<std::uint8_t> data, TCryptMethod method, std::uint64_t bid);
// The inverse, for writers.
void EncodeBlock(std::span<std::uint8_t> data, TCryptMethod method, std::uint64_t bid);

}  // namespace pst
