// The inner loops of the codec, one set per path (see dispatch.h). Each works
// on whole 45-byte lines only; uucode.cpp does everything else.
#ifndef ORVANE_TRANSFORM_KERNELS_H
#define ORVANE_TRANSFORM_KERNELS_H

#include "transform/dispatch.h"
#include "transform/keystream.h"

#include <cstddef>
#include <cstdint>

namespace orvane::transform {

// The keystream rotated to a starting byte and repeated past its end, so
// that a loop can load 64 bytes from any offset below 256 without wrapping.
constexpr int EXTENDED_KEYSTREAM_LENGTH = KEYSTREAM_LENGTH + 64;

void ExtendKeystream(const uint8_t keystream[KEYSTREAM_LENGTH], unsigned start,
                     uint8_t extended[EXTENDED_KEYSTREAM_LENGTH]);

// All zeros: the plain codec runs through the same loops as the keyed one.
extern const uint8_t kZeroKeystream[EXTENDED_KEYSTREAM_LENGTH];

constexpr int32_t FULL_LINE_BYTES = 45;
constexpr int32_t FULL_LINE_DATA_CHARS = 60;  // without the length character
constexpr int32_t FULL_LINE_CHARS = 63;        // "M", 60 characters, CR LF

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
};

extern const Kernels kScalarKernels;
// Null where the path is not compiled in or the CPU cannot run it.
const Kernels* Ssse3Kernels();
const Kernels* Avx2Kernels();

const Kernels& ActiveKernels();

} // namespace orvane::transform

#endif
