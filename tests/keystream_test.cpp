#include "transform/keystream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace orvane {
namespace {

// The keystream worked out independently of the code under test: long double
// sine, std::trunc, and the term's byte taken by adding 256 to a negative term.
std::vector<uint8_t> ReferenceKeystream(const std::string& key)
{
    std::vector<uint8_t> stream(256);
    long sum = 0;
    for (size_t i = 0; i < 256; ++i) {
        int c = static_cast<unsigned char>(key[i % key.size()]);
        if (c > 127)
            c -= 256;
        long term = static_cast<long>(std::trunc(255.0L * std::sin(static_cast<long double>(c))));
        if (term < 0)
            term += 256;
        stream[i] = static_cast<uint8_t>(term ^ ((sum / 8) % 256));
        sum += stream[i];
    }
    return stream;
}

std::vector<uint8_t> Keystream(const std::string& key)
{
    std::vector<uint8_t> stream(256);
    BuildKeystream(key, stream.data());
    return stream;
}

TEST(Keystream, MatchesIndependentArithmetic)
{
    std::mt19937 rng(7);
    std::vector<std::string> keys = {"a", "Geheim", "\xff", "\x0b", "\xf5", "\xe4\xf6\xfc\xdf",
                                     std::string(300, 'x')};
    for (int n = 0; n < 50; ++n) {
        std::string key(1 + rng() % 40, '\0');
        for (char& c : key)
            c = static_cast<char>(rng());
        keys.push_back(key);
    }
    // Every byte value alone, so that all 256 sine terms are exercised.
    for (int v = 0; v < 256; ++v)
        keys.push_back(std::string(1, static_cast<char>(v)));
    for (const std::string& key : keys)
        EXPECT_EQ(Keystream(key), ReferenceKeystream(key)) << "key length " << key.size();
}

// Fixed bytes, so that a change of the arithmetic on any platform shows up
// even if the reference above changed along with it.
TEST(Keystream, KnownBytes)
{
    struct Case {
        std::string key;
        std::vector<uint8_t> first;
    };
    const Case cases[] = {
        {"a", {0x60, 0x6C, 0x79, 0x48, 0x51, 0x5B, 0x27, 0x2C, 0x31, 0x37, 0x3E, 0x06}},
        {"Geheim", {0xF2, 0x6D, 0x85, 0x4F, 0x4F, 0x80, 0x92, 0x01, 0xDC, 0xFD, 0xA4, 0x12}},
        {"\xff", {0x2A, 0x2F, 0x21, 0x25, 0x39, 0x31, 0x0B, 0x08}}, // -1 gives the term -214
        {"\xe4\xf6\xfc\xdf", {0xBB, 0x9D, 0xEB, 0x4A, 0xEA, 0xE4, 0x4B, 0x96}},
        {"\x0b", {0x02}}, // 255 sin(11) = -254.9975 truncates to -254, not -255
        {"\xf5", {0xFE}}, // and 255 sin(-11) to 254
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> stream = Keystream(c.key);
        EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + c.first.size()), c.first);
    }
}

TEST(Keystream, KeyPropertiesThatFollowFromIndexingModuloLength)
{
    const std::string key = "Schl\xfc\x73sel";
    EXPECT_EQ(Keystream(key), Keystream(key + key + key));
    std::string longKey(256, 'k');
    EXPECT_EQ(Keystream(longKey), Keystream(longKey + "anything after byte 255"));
    EXPECT_EQ(Keystream(std::string(5, '\0')), std::vector<uint8_t>(256, 0));

    // One byte gives one sine term, but the running sum still varies the stream.
    const std::vector<uint8_t> single = Keystream("q");
    EXPECT_NE(std::count(single.begin(), single.end(), single[0]), 256);
}

TEST(ApplyKeystream, TwiceRestoresAndRepeatsEvery256Bytes)
{
    std::mt19937 rng(11);
    std::vector<uint8_t> data(1000);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> original = data;

    ApplyKeystream(data.data(), static_cast<int32_t>(data.size()), "key");
    EXPECT_NE(data, original);
    const std::vector<uint8_t> stream = Keystream("key");
    for (size_t k = 0; k < data.size(); ++k)
        ASSERT_EQ(data[k], original[k] ^ stream[k % 256]) << k;

    ApplyKeystream(data.data(), static_cast<int32_t>(data.size()), "key");
    EXPECT_EQ(data, original);
}

TEST(ApplyKeystream, EveryCallStartsAtKeystreamByteZero)
{
    std::vector<uint8_t> whole(600, 0x41);
    ApplyKeystream(whole.data(), 600, "k");

    std::vector<uint8_t> aligned(600, 0x41);
    ApplyKeystream(aligned.data(), 256, "k");
    ApplyKeystream(aligned.data() + 256, 344, "k");
    EXPECT_EQ(aligned, whole);

    std::vector<uint8_t> unaligned(600, 0x41);
    ApplyKeystream(unaligned.data(), 100, "k");
    ApplyKeystream(unaligned.data() + 100, 500, "k");
    EXPECT_NE(unaligned, whole);
}

TEST(ApplyKeystream, NonPositiveLengthTouchesNothing)
{
    ApplyKeystream(nullptr, 0, "k");
    ApplyKeystream(nullptr, -5, "k");
    uint8_t byte = 0x55;
    ApplyKeystream(&byte, -1, "k");
    EXPECT_EQ(byte, 0x55);
}

TEST(ApplyKeystream, EmptyKeyLeavesDataAlone)
{
    uint8_t data[3] = {1, 2, 3};
    ApplyKeystream(data, 3, "");
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[2], 3);
}

} // namespace
} // namespace orvane
