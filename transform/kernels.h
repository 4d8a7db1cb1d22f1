// The inner loops of the codec, one set per path (see dispatch.h). Each works
// on whole lines of UUE_LINE_BYTES bytes only; uucode.cpp does everything
// else.
//
// Internal to the codec: nothing outside transform/ includes it.
#ifndef ORVANE_TRANSFORM_KERNELS_H
#define ORVANE_TRANSFORM_KERNELS_H

#include "transform/dispatch.h"
#include "transform/keystream.h"
#include "transform/uucode.h"

#include <cstddef>
#include <cstdint>

namespace orvane::detail {

// The keystream rotated to a starting byte and repeated past its end, so
// that a loop can load 64 bytes from any offset below 256 without wrapping.
constexpr int EXTENDED_KEYSTREAM_LENGTH = KEYSTREAM_LENGTH + 64;

void ExtendKeystream(const uint8_t keystream[KEYSTREAM_LENGTH], unsigned start,
                     uint8_t extended[EXTENDED_KEYSTREAM_LENGTH]);

// All zeros: the plain codec runs through the same loops as the keyed one.
extern const uint8_t kZeroKeystream[EXTENDED_KEYSTREAM_LENGTH];

// A full line's characters after its "M", without the line end.
constexpr int32_t FULL_LINE_DATA_CHARS = UUE_MAX_LINE_CHARS - 1;

// How far ahead of the reader to ask for the text: the hardware prefetcher
// stops at each 4 KiB page, and mapped files are rarely contiguous.
// A prefetch never faults, so it may point past the end of the text.
constexpr int32_t PREFETCH_DISTANCE = 2048;
#if defined(__GNUC__) || defined(__clang__)
#define ORVANE_PREFETCH(p) __builtin_prefetch(p)
#else
#define ORVANE_PREFETCH(p) ((void)(p))
#endif

// The reader's state where it meets a length character "M".
struct LineCursor {
    const unsigned char* text;
    int32_t count;
    int32_t pos; // at the "M"
    uint8_t* out;
    int32_t total;
    int32_t room;
    const uint8_t* keystream; // extended; byte total of the output takes keystream[total % 256]
};

// The loops that every path shares, around a body that is each path's own:
// the walkers own the cursors, the guards, the prefetch and the line frame,
// the bodies only turn one line's bytes into characters or back. Plain C++
// and always inlined, so that they inline into the functions that carry a
// target attribute, and so do the bodies they call.
#if defined(__GNUC__) || defined(__clang__)
#define ORVANE_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define ORVANE_ALWAYS_INLINE __forceinline
#else
#define ORVANE_ALWAYS_INLINE inline
#endif

// Writes lines full lines of source, as encodeLines says below.
// body(in, ks, chars) writes the 60 characters of one line's 45 bytes
// in[0 .. 45), byte j XORed with ks[j], to chars[0 .. 60); it may read up to
// 64 bytes of ks but no byte of in past the line.
template <typename Body>
ORVANE_ALWAYS_INLINE void WalkEncodeLines(const uint8_t* source, size_t lines, char* out,
                                          const uint8_t* keystream, Body body)
{
    unsigned key = 0;
    for (size_t line = 0; line < lines; ++line) {
        const uint8_t* in = source + line * UUE_LINE_BYTES;
        ORVANE_PREFETCH(in + PREFETCH_DISTANCE);
        char* o = out + line * UUE_FULL_LINE_CHARS;
        o[0] = 'M';
        body(in, keystream + key, o + 1);
        o[61] = '\r';
        o[62] = '\n';
        key = (key + UUE_LINE_BYTES) & 255;
    }
}

// Reads full lines at the cursor, as decodeLines says below.
// body(chars, out, ks) looks at the 60 characters of one line after its "M":
// if any of them is CR or LF it writes nothing and returns false; otherwise
// it writes their 45 bytes, byte j XORed with ks[j], to out[0 .. 45) and
// returns true. It may read up to 64 bytes of ks but writes nothing past
// out[44].
template <typename Body>
ORVANE_ALWAYS_INLINE void WalkDecodeLines(LineCursor& c, Body body)
{
    // Locals, not the cursor's fields: the byte stores below may alias
    // those, which would have them reloaded and stored again every line.
    const unsigned char* const text = c.text;
    const int32_t count = c.count;
    const int32_t room = c.room;
    uint8_t* const output = c.out;
    const uint8_t* const keystream = c.keystream;
    int32_t pos = c.pos;
    int32_t total = c.total;
    while (count - pos >= 1 + FULL_LINE_DATA_CHARS && text[pos] == 'M' && room - total >= UUE_LINE_BYTES) {
        const unsigned char* chars = text + pos + 1;
        ORVANE_PREFETCH(chars + PREFETCH_DISTANCE);
        if (!body(chars, output + total, keystream + (total & 255)))
            break;
        total += UUE_LINE_BYTES;
        pos += 1 + FULL_LINE_DATA_CHARS;
        while (pos < count && (text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
    }
    c.pos = pos;
    c.total = total;
}

// Measures full lines from text, as spanFullLines says below.
// body(chars) says whether the 60 characters after a line's "M" all lie in
// 0x21 to 0x60; it reads exactly those 60.
template <typename Body>
ORVANE_ALWAYS_INLINE size_t WalkFullLines(const unsigned char* text, size_t length, size_t& lines, Body body)
{
    size_t pos = 0;
    size_t n = 0;
    // "M", 60 characters and at least the LF of a line end.
    while (length - pos > UUE_MAX_LINE_CHARS && text[pos] == 'M') {
        const size_t end = pos + UUE_MAX_LINE_CHARS;
        size_t next;
        if (text[end] == '\n')
            next = end + 1;
        else if (text[end] == '\r' && end + 1 < length && text[end + 1] == '\n')
            next = end + 2;
        else
            break;
        ORVANE_PREFETCH(text + pos + PREFETCH_DISTANCE);
        if (!body(text + pos + 1))
            break;
        pos = next;
        ++n;
    }
    lines = n;
    return pos;
}

// data[k] ^= keystream[k % 256], Width bytes at a time while that many are
// left, then byte by byte. body(p, ks) XORs the Width bytes p[0 .. Width)
// with ks[0 .. Width); Width divides 256.
template <int Width, typename Body>
ORVANE_ALWAYS_INLINE void WalkKeystream(uint8_t* data, size_t length, const uint8_t* keystream, Body body)
{
    static_assert(KEYSTREAM_LENGTH % Width == 0, "a step must not straddle the keystream's end");
    size_t k = 0;
    for (; length - k >= KEYSTREAM_LENGTH; k += KEYSTREAM_LENGTH)
        for (int i = 0; i < KEYSTREAM_LENGTH; i += Width)
            body(data + k + i, keystream + i);
    size_t i = 0;
    for (; length - k - i >= Width; i += Width)
        body(data + k + i, keystream + i);
    for (; k + i < length; ++i)
        data[k + i] ^= keystream[i];
}

struct Kernels {
    CodecPath path;
    // Writes lines full lines of source[0 .. 45 * lines), data byte k XORed
    // with keystream[k % 256], as 63 * lines characters.
    void (*encodeLines)(const uint8_t* source, size_t lines, char* out, const uint8_t* keystream);
    // Reads full lines while the cursor is at an "M" that starts one:
    // 60 characters with no CR or LF among them, all within the text, and 45
    // bytes of room left. After each it passes over any CR and LF. Leaves
    // the cursor alone at a line it does not take; the general reader does
    // that line, as these loops read exactly what it would.
    void (*decodeLines)(LineCursor& cursor);
    // data[k] ^= keystream[k % 256]
    void (*xorKeystream)(uint8_t* data, size_t length, const uint8_t* keystream);
    // Returns how many characters at the start of text[0 .. length) are
    // full lines exactly as UuEncode writes them, with no space: "M", 60
    // characters from 0x21 to 0x60, then CR LF or a lone LF; lines receives
    // their number. Stops before the first line that is not one. Reads
    // nothing at or past text + length; checks, writes nothing.
    size_t (*spanFullLines)(const unsigned char* text, size_t length, size_t& lines);
};

extern const Kernels kScalarKernels;
// Null where the path is not compiled in or the CPU cannot run it.
const Kernels* Ssse3Kernels();
const Kernels* Avx2Kernels();
const Kernels* Simd128Kernels();

const Kernels& ActiveKernels();

} // namespace orvane::detail

#endif
