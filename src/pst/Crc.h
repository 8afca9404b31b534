// The CRC and the signature used by headers, pages and blocks of a .pst file.
#pragma once

#include <cstdint>

#include "pst/Bytes.h"

namespace pst {

// CRC-32 (polynomial 0xEDB88320) with initial value 0 and no final
// inversion, as stored in the header, page trailers and block trailers.
std::uint32_t ComputeCrc(TByteSpan data, std::uint32_t crc = 0);

// Whether a stored checksum matches data. A fuzzing build (the libFuzzer
// convention FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION) accepts every
// checksum so that mutated inputs reach the structures behind them.
inline bool CrcMatches(TByteSpan data, std::uint32_t stored) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    (void)data;
    (void)stored;
    return true;
#else
    return ComputeCrc(data) == stored;
#endif
}

// The signature of a page or block trailer (wSig) from its offset and id.
inline std::uint16_t ComputeSig(std::uint64_t ib, std::uint64_t bid) {
    ib ^= bid;
    return static_cast<std::uint16_t>((ib >> 16) ^ ib);
}

}  // namespace pst
