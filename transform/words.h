// Unaligned 64-bit loads and stores for the word-at-a-time loops of the codec
// and of the text adapter. memcpy compiles to one move, and unlike a cast it
// is defined for any address.
//
// Not part of the codec's interface, hence orvane::detail: transform/ and
// adapter/scan.h include it, nothing in app/ or cli/ does.
#ifndef ORVANE_TRANSFORM_WORDS_H
#define ORVANE_TRANSFORM_WORDS_H

#include <cstdint>
#include <cstring>

namespace orvane::detail {

inline uint64_t Load64(const void* p)
{
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

inline void Store64(void* p, uint64_t x)
{
    std::memcpy(p, &x, 8);
}

} // namespace orvane::detail

#endif
