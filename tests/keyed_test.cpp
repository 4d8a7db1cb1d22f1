// The keyed writer and reader stand for ApplyKeystream together with the
// plain writer or reader; here they are held to exactly that.
#include "transform/keyed.h"
#include "transform/keystream.h"
#include "uu_test_util.h"

namespace orvane {
namespace {

// Expands the key once per test, so the keyed calls and Xored read the very same stream bytes.
struct Key {
    explicit Key(const std::string& key) { BuildKeystream(key, stream); }
    uint8_t stream[KEYSTREAM_LENGTH];
};

// The reference the keyed functions are held to. data comes by value, so the caller's bytes stay
// as they were. The index wraps: at offset 255, byte 0 takes stream[255] and byte 1 takes
// stream[0].
Bytes Xored(Bytes data, const Key& key, unsigned offset)
{
    for (size_t k = 0; k < data.size(); ++k)
        data[k] ^= key.stream[(offset + k) % 256];
    return data;
}

TEST(XorKeystream, EveryLengthAndOffset)
{
    std::mt19937 rng(41);
    const Key key("Schl\xfcssel");
    // Up to 600 bytes run through the 256-byte stream more than twice, so the wrap is met at many
    // places, and 0 covers the empty call.
    for (size_t n = 0; n <= 600; ++n) {
        const Bytes data = RandomBytes(rng, n);
        for (unsigned offset : {0u, 1u, 45u, 255u}) {
            Bytes out = data;
            XorKeystream(out.data(), out.size(), key.stream, offset);
            ASSERT_EQ(out, Xored(data, key, offset)) << n << " at " << offset;
        }
        // Bytes around the data stay as they are.
        Bytes guarded(n + 64, 0xEE);
        std::copy(data.begin(), data.end(), guarded.begin() + 32);
        XorKeystream(guarded.data() + 32, n, key.stream, 0);
        ASSERT_EQ(Bytes(guarded.begin(), guarded.begin() + 32), Bytes(32, 0xEE));
        ASSERT_EQ(Bytes(guarded.end() - 32, guarded.end()), Bytes(32, 0xEE));
    }
}

TEST(UuEncodeKeyed, SameTextAsKeystreamThenWriter)
{
    std::mt19937 rng(42);
    const Key key("k");
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    // 45 * 256 bytes make 256 full lines, each starting at a different keystream position; 44 more
    // add a last line one byte short of full, and 99999 leaves 9 bytes after 2222 lines.
    for (size_t n : {45u * 256, 45u * 256 + 44, 99999u})
        lengths.push_back(n);
    for (size_t n : lengths) {
        const Bytes data = RandomBytes(rng, n);
        for (unsigned options : {0u, UUE_BEGIN_LINE | UUE_END_LINES | UUE_DOUBLE_DOT}) {
            for (unsigned offset : {0u, 7u, 200u}) {
                const std::string expected = Encode(Xored(data, key, offset), options);
                const int32_t bound = UuEncodedBound(static_cast<int32_t>(n));
                // The 16 bytes beyond the bound are a guard: the writer is told only of bound, so
                // they must keep their 0x7f.
                std::string text(static_cast<size_t>(bound) + 16, '\x7f');
                // Goes in as the room in text and comes back as the number of characters written,
                // so it is set anew for each call.
                int32_t length = bound;
                const Bytes before = data;
                // An empty vector's data() may be null, and the writer refuses a null source even
                // at length 0, as the next test shows.
                const uint8_t dummy = 0;
                ASSERT_EQ(UuEncodeKeyed(n ? data.data() : &dummy, static_cast<int32_t>(n), text.data(), &length,
                                        "file", options, key.stream, offset),
                          1);
                EXPECT_EQ(text.substr(0, static_cast<size_t>(length)), expected) << n;
                EXPECT_EQ(text.substr(static_cast<size_t>(bound)), std::string(16, '\x7f'));
                EXPECT_EQ(data, before) << "the source changed";
            }
        }
    }
}

TEST(UuEncodeKeyed, FailsAsTheWriterDoes)
{
    const Key key("k");
    const uint8_t data[3] = {1, 2, 3};
    char out[400];
    int32_t length = 400;
    EXPECT_EQ(UuEncodeKeyed(nullptr, 0, out, &length, "f", 0, key.stream), 0);
    EXPECT_EQ(UuEncodeKeyed(data, 3, out, &length, nullptr, UUE_BEGIN_LINE, key.stream), 0);
    // Neither failed call may touch the length.
    EXPECT_EQ(length, 400);
}

// Every status, with the bytes it leaves; the guard bytes of Decode's
// buffer are checked the same way for the keyed reader.
TEST(UuReadKeyed, SameAsReaderThenKeystream)
{
    std::mt19937 rng(43);
    const Key key("Geheim");
    const Bytes data = RandomBytes(rng, UUE_LINE_BYTES * 7 + 20);
    const std::string text = Encode(data);
    std::string shortLine = text;
    // Column 30 of the sixth line, which leaves its length character and 29 of its 60 data
    // characters.
    shortLine[UUE_FULL_LINE_CHARS * 5 + 30] = '\n';
    const struct {
        std::string text;
        int32_t room;
    } cases[] = {
        {text, 1000},                            // OK
        {text.substr(0, text.size() - 5), 1000}, // cut off
        {shortLine, 1000},                       // short line after five full lines
        {text, UUE_LINE_BYTES * 3 + 10},         // no room
        {"begin 644 x\n" + text + "`\nend\n", 1000},
        {"", 10},
    };
    for (const auto& c : cases) {
        for (unsigned offset : {0u, 13u}) {
            const Decoded plain = Decode(c.text, c.room);
            Bytes buffer(static_cast<size_t>(c.room) + 32, 0xEE);
            const UuReadResult r = UuReadKeyed(c.text.data(), static_cast<int32_t>(c.text.size()), buffer.data() + 16,
                                               c.room, key.stream, offset);
            EXPECT_EQ(r.status, plain.status);
            // Asserted, because the next line builds a range from r.length.
            ASSERT_EQ(static_cast<size_t>(r.length), plain.bytes.size());
            // The keystream position counts decoded bytes, not characters of text, so a begin line
            // does not shift it. Bytes left by a failed read are compared too.
            EXPECT_EQ(Bytes(buffer.begin() + 16, buffer.begin() + 16 + r.length), Xored(plain.bytes, key, offset));
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16), Bytes(16, 0xEE));
            EXPECT_EQ(Bytes(buffer.end() - 16, buffer.end()), Bytes(16, 0xEE));
        }
    }
    uint8_t out[4];
    EXPECT_EQ(UuReadKeyed(nullptr, 0, out, 4, key.stream).status, UU_READ_BAD_ARGUMENT);
    // The text is a valid line for the 3 bytes "abc", which would fit in 4, so only the null
    // output can cause the refusal.
    EXPECT_EQ(UuReadKeyed("#86)C", 5, nullptr, 4, key.stream).status, UU_READ_BAD_ARGUMENT);
}

} // namespace
} // namespace orvane
