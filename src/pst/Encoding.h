// Decoding of data blocks: files may obscure external blocks with a simple
// byte substitution ("permute") or a keyed one ("cyclic").
#pragma once

#include <cstdint>
#include <span>

namespace pst {

enum TCryptMethod : std::uint8_t { cmNone = 0, cmPermute = 1, cmCyclic = 2 };

// Decodes in place. key is the low 32 bits of the block id (cyclic only).
void DecodeBlock(std::span<std::uint8_t> data, TCryptMethod method, std::uint32_t key);
// The inverse, for writers.
void EncodeBlock(std::span<std::uint8_t> data, TCryptMethod method, std::uint32_t key);

}  // namespace pst
