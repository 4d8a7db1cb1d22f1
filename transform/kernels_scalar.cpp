// The portable path: a table for the writer, 64-bit words for the reader
// and the keystream. Runs on any CPU, and is the reference that the other
// paths are tested against.
#include "transform/kernels.h"
#include "transform/words.h"

#include <cstring>

#if defined(_MSC_VER) && !defined(__clang__)
#include <stdlib.h>
#endif

namespace orvane::detail {

namespace {

#if defined(_MSC_VER) && !defined(__clang__)
inline uint64_t Swap64(uint64_t x) { return _byteswap_uint64(x); }
constexpr bool kLittleEndian = true;
#elif defined(__BYTE_ORDER__)
inline uint64_t Swap64(uint64_t x) { return __builtin_bswap64(x); }
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
#error "unknown byte order"
#endif

// Byte 0 in the low bits.
inline uint64_t LoadLE64(const void* p)
{
    return kLittleEndian ? Load64(p) : Swap64(Load64(p));
}

inline void StoreLE64(void* p, uint64_t x)
{
    Store64(p, kLittleEndian ? x : Swap64(x));
}

// Byte 0 in the high bits.
inline uint64_t LoadBE64(const void* p)
{
    return kLittleEndian ? Swap64(Load64(p)) : Load64(p);
}

inline void StoreBE64(void* p, uint64_t x)
{
    Store64(p, kLittleEndian ? Swap64(x) : x);
}

constexpr uint64_t kOnes = 0x0101010101010101u;

// Not zero when some byte of word equals byte.
inline uint64_t Matches(uint64_t word, uint8_t byte)
{
    const uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & (kOnes * 0x80);
}

constexpr char CharacterOf(unsigned value)
{
    return value == 0 ? '`' : static_cast<char>(0x20 + value);
}

// Two characters for each 12 bits, the first in the low byte: half a group
// per lookup.
struct PairTable {
    uint16_t entry[4096];
};

constexpr PairTable MakePairTable()
{
    PairTable table{};
    for (unsigned x = 0; x < 4096; ++x)
        table.entry[x] = static_cast<uint16_t>(static_cast<uint8_t>(CharacterOf(x >> 6)) |
                                               static_cast<uint8_t>(CharacterOf(x & 63)) << 8);
    return table;
}

constexpr PairTable kPairs = MakePairTable();

// Four characters for the 24 bits of a group, the first in the low byte.
inline uint64_t GroupCharacters(uint32_t group)
{
    return kPairs.entry[group >> 12] | uint64_t{kPairs.entry[group & 0xFFF]} << 16;
}

// 45 bytes into 60 characters.
inline void EncodeLine(const uint8_t* in, const uint8_t* ks, char* o)
{
    // Two groups per 64-bit load; the last two bytes of each load belong
    // to the next pair.
    for (int k = 0; k < 7; ++k) {
        const uint64_t w = LoadBE64(in + 6 * k) ^ LoadBE64(ks + 6 * k);
        const uint64_t chars = GroupCharacters(static_cast<uint32_t>(w >> 40)) |
                               GroupCharacters(static_cast<uint32_t>(w >> 16) & 0xFFFFFF) << 32;
        StoreLE64(o + 8 * k, chars);
    }
    const uint32_t last = static_cast<uint32_t>((in[42] ^ ks[42]) << 16 | (in[43] ^ ks[43]) << 8 | (in[44] ^ ks[44]));
    const uint64_t chars = GroupCharacters(last);
    for (int i = 0; i < 4; ++i)
        o[56 + i] = static_cast<char>(chars >> (8 * i));
}

void EncodeLinesScalar(const uint8_t* source, size_t lines, char* out, const uint8_t* keystream)
{
    WalkEncodeLines(source, lines, out, keystream,
                    [](const uint8_t* in, const uint8_t* ks, char* chars) { EncodeLine(in, ks, chars); });
}

bool HasLineEnd(const unsigned char* chars)
{
    uint64_t found = 0;
    for (int k = 0; k < 7; ++k) {
        const uint64_t w = Load64(chars + 8 * k);
        found |= Matches(w, '\r') | Matches(w, '\n');
    }
    const uint64_t w = Load64(chars + 52); // characters 52..59, overlapping the last word
    return (found | Matches(w, '\r') | Matches(w, '\n')) != 0;
}

// The values (c - 32) mod 64 of eight characters, byte for byte; computed as
// (c mod 64 + 32) mod 64 so that no byte borrows from its neighbour.
inline uint64_t Values(uint64_t chars)
{
    constexpr uint64_t low6 = kOnes * 0x3F;
    return ((chars & low6) + kOnes * 0x20) & low6;
}

// 60 characters without CR or LF into 45 bytes.
inline void DecodeLine(const unsigned char* chars, uint8_t* out, const uint8_t* ks)
{
    for (int k = 0; k < 7; ++k) {
        const uint64_t v = Values(LoadLE64(chars + 8 * k));
        // Pairs of values into 12 bits, then pairs of those into a 24-bit group.
        const uint64_t pairs = (v & 0x00FF00FF00FF00FFu) << 6 | ((v >> 8) & 0x00FF00FF00FF00FFu);
        const uint64_t groups = (pairs & 0x0000FFFF0000FFFFu) << 12 | ((pairs >> 16) & 0x0000FFFF0000FFFFu);
        const uint64_t bytes = ((groups & 0xFFFFFF) << 24 | groups >> 32) << 16;
        // Six bytes and two that the next store overwrites.
        StoreBE64(out + 6 * k, bytes ^ LoadBE64(ks + 6 * k));
    }
    unsigned v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = (chars[56 + i] - 32u) & 63u;
    out[42] = static_cast<uint8_t>(((v[0] << 2) | (v[1] >> 4)) ^ ks[42]);
    out[43] = static_cast<uint8_t>(((v[1] << 4) | (v[2] >> 2)) ^ ks[43]);
    out[44] = static_cast<uint8_t>(((v[2] << 6) | v[3]) ^ ks[44]);
}

void DecodeLinesScalar(LineCursor& c)
{
    WalkDecodeLines(c, [](const unsigned char* chars, uint8_t* out, const uint8_t* ks) {
        if (HasLineEnd(chars))
            return false;
        DecodeLine(chars, out, ks);
        return true;
    });
}

void XorKeystreamScalar(uint8_t* data, size_t length, const uint8_t* keystream)
{
    // A copy of the keystream that no store into data can change, so that
    // the compiler need not assume that one does.
    alignas(8) uint8_t key[KEYSTREAM_LENGTH];
    std::memcpy(key, keystream, KEYSTREAM_LENGTH);
    WalkKeystream<8>(data, length, key,
                     [](uint8_t* p, const uint8_t* ks) { Store64(p, Load64(p) ^ Load64(ks)); });
}

// Whether all 60 characters lie in 0x21..0x60. For a byte b below 0x80,
// (b | 0x80) - 0x21 clears the high bit exactly when b < 0x21, and b + 0x1F
// sets it exactly when b > 0x60; neither borrows or carries into the next
// byte. Bytes from 0x80 up show in the word itself.
bool AllFullLineCharacters(const unsigned char* chars)
{
    constexpr uint64_t high = kOnes * 0x80;
    uint64_t bad = 0;
    for (int k = 0; k < 8; ++k) {
        // Characters 0..55, then 52..59 overlapping the seventh word.
        const uint64_t w = Load64(chars + (k < 7 ? 8 * k : 52));
        bad |= ~((w | high) - kOnes * 0x21) | ((w & ~high) + kOnes * 0x1F) | w;
    }
    return (bad & high) == 0;
}

size_t SpanFullLinesScalar(const unsigned char* text, size_t length, size_t& lines)
{
    return WalkFullLines(text, length, lines, AllFullLineCharacters);
}

} // namespace

const Kernels kScalarKernels = {CodecPath::Scalar, EncodeLinesScalar, DecodeLinesScalar, XorKeystreamScalar,
                                SpanFullLinesScalar};

} // namespace orvane::detail
