#include "transform/keystream.h"

#include <cmath>

namespace {

// The low byte, in two's complement, of 255 * sin(c) truncated toward zero.
// Converting through a signed int first matters: a negative double converted
// straight to an unsigned byte is undefined.
uint8_t SineTerm(int8_t c)
{
    const int term = static_cast<int>(std::sin(static_cast<double>(c)) * 255.0);
    return static_cast<uint8_t>(term & 0xFF);
}

} // namespace

void BuildKeystream(const std::string& key, uint8_t keystream[KEYSTREAM_LENGTH])
{
    const size_t keyLength = key.size();
    int64_t sum = 0; // at most 255 * 256, never negative
    for (int i = 0; i < KEYSTREAM_LENGTH; ++i) {
        uint8_t term = 0;
        if (keyLength != 0)
            term = SineTerm(static_cast<int8_t>(static_cast<uint8_t>(key[i % keyLength])));
        const uint8_t mix = static_cast<uint8_t>((sum >> 3) % 256);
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
    for (int32_t k = 0; k < length; ++k)
        data[k] ^= keystream[k % KEYSTREAM_LENGTH];
}
