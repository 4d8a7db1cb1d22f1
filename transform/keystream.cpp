#include "transform/keystream.h"

#include "transform/keyed.h"
#include "transform/kernels.h"

#include <cmath>

namespace orvane {

namespace {

// The low byte, in two's complement, of 255 * sin(c) truncated toward zero.
// Converting through a signed int first matters: a negative double converted
// straight to an unsigned byte is undefined.
uint8_t SineTerm(int8_t c)
{
    const int term = static_cast<int>(std::sin(static_cast<double>(c)) * 255.0);
    return static_cast<uint8_t>(term & 0xFF);
}

// The term of every byte value, worked out once: 256 sines per program
// rather than per call, which for short texts cost more than the cipher.
struct SineTerms {
    uint8_t byValue[256];
};

const SineTerms& Terms()
{
    static const SineTerms terms = [] {
        SineTerms t{};
        for (int v = 0; v < 256; ++v)
            t.byValue[v] = SineTerm(static_cast<int8_t>(static_cast<uint8_t>(v)));
        return t;
    }();
    return terms;
}

} // namespace

void BuildKeystream(const std::string& key, uint8_t keystream[KEYSTREAM_LENGTH])
{
    const size_t keyLength = key.size();
    const uint8_t* terms = Terms().byValue;
    uint32_t sum = 0; // at most 255 * 256
    size_t k = 0;     // i mod keyLength, without a division per byte
    for (int i = 0; i < KEYSTREAM_LENGTH; ++i) {
        uint8_t term = 0;
        if (keyLength != 0) {
            term = terms[static_cast<uint8_t>(key[k])];
            if (++k == keyLength)
                k = 0;
        }
        const uint8_t mix = static_cast<uint8_t>(sum >> 3);
        keystream[i] = static_cast<uint8_t>(term ^ mix);
        sum += keystream[i];
    }
}

void ApplyKeystream(uint8_t* data, int32_t length, std::string key)
{
    uint8_t keystream[KEYSTREAM_LENGTH];
    BuildKeystream(key, keystream);
    if (length <= 0)
        return;
    XorKeystream(data, static_cast<size_t>(length), keystream);
}

namespace detail {

const uint8_t kZeroKeystream[EXTENDED_KEYSTREAM_LENGTH] = {};

void ExtendKeystream(const uint8_t keystream[KEYSTREAM_LENGTH], unsigned start,
                     uint8_t extended[EXTENDED_KEYSTREAM_LENGTH])
{
    for (int i = 0; i < EXTENDED_KEYSTREAM_LENGTH; ++i)
        extended[i] = keystream[(start + static_cast<unsigned>(i)) & 255];
}

} // namespace detail

void XorKeystream(uint8_t* data, size_t length, const uint8_t keystream[KEYSTREAM_LENGTH], unsigned keyOffset)
{
    if (length == 0)
        return;
    uint8_t extended[detail::EXTENDED_KEYSTREAM_LENGTH];
    detail::ExtendKeystream(keystream, keyOffset, extended);
    detail::ActiveKernels().xorKeystream(data, length, extended);
}

} // namespace orvane
