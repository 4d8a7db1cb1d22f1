// Small helpers shared by the codec tests.
#ifndef ORVANE_TESTS_UU_TEST_UTIL_H
#define ORVANE_TESTS_UU_TEST_UTIL_H

#include "transform/uucode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orvane {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

inline Bytes RandomBytes(std::mt19937& rng, size_t n)
{
    Bytes data(n);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(rng());
    return data;
}

// Encodes with the room that UuEncodedBound promises, and checks that the
// text stays inside it; the bytes past the text must stay untouched.
inline std::string Encode(const Bytes& data, unsigned options = 0, const char* name = "file")
{
    const int32_t n = static_cast<int32_t>(data.size());
    const int32_t bound = UuEncodedBound(n);
    std::string out(static_cast<size_t>(bound) + 16, '\x7f');
    int32_t length = bound;
    const uint8_t dummy = 0;
    EXPECT_EQ(UuEncode(data.empty() ? &dummy : data.data(), n, out.data(), &length, name, options), 1);
    EXPECT_LE(length, bound);
    EXPECT_EQ(out.substr(static_cast<size_t>(bound)), std::string(16, '\x7f')) << "wrote past the bound";
    out.resize(static_cast<size_t>(length));
    return out;
}

struct Decoded {
    UuReadStatus status;
    Bytes bytes;
};

// Reads with exactly `room` bytes of destination, guarded on both sides.
inline Decoded Decode(const std::string& text, int32_t room)
{
    Bytes buffer(static_cast<size_t>(room) + 32, 0xEE);
    const UuReadResult r = UuRead(text.data(), static_cast<int32_t>(text.size()), buffer.data() + 16, room);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(buffer[i], 0xEE) << "wrote before the destination";
        EXPECT_EQ(buffer[buffer.size() - 1 - i], 0xEE) << "wrote past the room";
    }
    return {r.status, Bytes(buffer.begin() + 16, buffer.begin() + 16 + r.length)};
}

inline Decoded Decode(const std::string& text)
{
    return Decode(text, static_cast<int32_t>(text.size()) + 64);
}

} // namespace orvane

#endif
