#include "adapter/scan.h"

#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orvane::detail {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHigh = kHighBits;

inline bool HasZeroByte(uint64_t w)
{
    return ((w - kOnes) & ~w & kHigh) != 0;
}

} // namespace

size_t AsciiPrefix(const unsigned char* text, size_t n)
{
    size_t i = 0;
    // Four words a test keeps the loop short on long ASCII runs.
    for (; n - i >= 32; i += 32)
        if (((Load64(text + i) | Load64(text + i + 8) | Load64(text + i + 16) | Load64(text + i + 24)) & kHigh) != 0)
            break;
    for (; n - i >= 8; i += 8)
        if ((Load64(text + i) & kHigh) != 0)
            break;
    while (i < n && text[i] < 0x80)
        ++i;
    return i;
}

namespace {

// Whether a word may hold a foreign control character: a byte below 0x20
// (which line ends and tabs are too, so the bytes are then looked at one by
// one) or DEL.
inline bool MayHoldControl(uint64_t w)
{
    return (((w - kOnes * 0x20) & ~w) & kHigh) != 0 || HasZeroByte(w ^ (kOnes * 0x7F));
}

} // namespace

size_t FindForeignControl(const unsigned char* data, size_t n)
{
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        if (!MayHoldControl(Load64(data + i)))
            continue;
        for (size_t k = 0; k < 8; ++k)
            if (IsForeignControl(data[i + k]))
                return i + k;
    }
    for (; i < n; ++i)
        if (IsForeignControl(data[i]))
            return i;
    return n;
}

void Scan(const unsigned char* data, size_t n, Bytes& found)
{
    uint64_t high = 0;
    size_t i = 0;
    for (; n - i >= 8; i += 8)
        high |= Load64(data + i);
    for (; i < n; ++i)
        high |= data[i];
    if ((high & kHigh) != 0)
        found.ascii = false;
    if (!found.control && FindForeignControl(data, n) != n)
        found.control = true;
}

void Reserve(std::string& s, size_t n)
{
    s.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kLarge = size_t{8} << 20;
    constexpr uintptr_t kPage = 4096;
    if (s.capacity() - s.size() < kLarge)
        return;
    // Only the part not yet written, in whole pages; a hint, so a failure
    // changes nothing but the speed.
    const auto from = (reinterpret_cast<uintptr_t>(s.data() + s.size()) + kPage - 1) & ~(kPage - 1);
    const auto to = reinterpret_cast<uintptr_t>(s.data() + s.capacity()) & ~(kPage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

} // namespace orvane::detail
