// Word-at-a-time scans and buffer growth shared by the conversion and the
// text commands. Internal to the adapter and its tests: nothing in app/ or
// cli/ includes it.
#ifndef ORVANE_ADAPTER_SCAN_H
#define ORVANE_ADAPTER_SCAN_H

#include "transform/words.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orvane::detail {

constexpr uint64_t kHighBits = 0x8080808080808080u;

// Which of the 8 bytes of a word loaded from p is the first from 0x80 up,
// given its high bits (word & kHighBits, not 0).
inline size_t FirstHighByte(uint64_t high)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<size_t>(__builtin_ctzll(high)) >> 3;
#else
    unsigned char bytes[8];
    std::memcpy(bytes, &high, 8);
    size_t k = 0;
    while (bytes[k] == 0)
        ++k;
    return k;
#endif
}

// The length of the run of bytes below 0x80 at the start of text.
size_t AsciiPrefix(const unsigned char* text, size_t n);

inline bool IsAscii(std::string_view text)
{
    return AsciiPrefix(reinterpret_cast<const unsigned char*>(text.data()), text.size()) == text.size();
}

struct Bytes {
    bool ascii = true;    // no byte from 0x80 up
    bool control = false; // a byte that IsForeignControl calls foreign
};

// A control character that no typed or copied text holds: 0x00 to 0x1F
// except TAB, LF, FF and CR, and DEL. Every other byte is a character of
// Windows-1252, the five that it leaves undefined included.
inline bool IsForeignControl(unsigned char c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F;
}

// The first byte of data[0..n) that IsForeignControl calls foreign, or n.
size_t FindForeignControl(const unsigned char* data, size_t n);

// Adds what the bytes hold to what is known already.
void Scan(const unsigned char* data, size_t n, Bytes& found);

// Grows s by n characters and returns where they start. resize() writes
// zeros first, so callers grow a cache-sized window at a time and fill it
// while it is still in the cache, instead of zeroing a whole large result
// and then writing it again.
inline char* Grow(std::string& s, size_t n)
{
    const size_t old = s.size();
    s.resize(old + n);
    return s.data() + old;
}

constexpr size_t kWindow = 64 * 1024;

// s.reserve(n). On Linux a large buffer is also marked for transparent huge
// pages: touching fresh memory page by page costs more than the codec
// itself, and with 2 MiB pages far fewer faults are taken.
void Reserve(std::string& s, size_t n);

} // namespace orvane::detail

#endif
