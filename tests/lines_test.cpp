// Full lines ("M", 60 characters, a line end) go through the per-path loops;
// these tests hold them to a writer and a reader written out plainly here,
// on whichever path the run selected (see path_main.cpp).
#include "transform/keystream.h"
#include "uu_test_util.h"

namespace orvane {
namespace {

// The writer for the data lines, straight from the format's definition.
std::string ReferenceText(const Bytes& data)
{
    auto character = [](unsigned v) { return v == 0 ? '`' : static_cast<char>(0x20 + v); };
    std::string text;
    for (size_t taken = 0; taken < data.size(); taken += UUE_LINE_BYTES) {
        const size_t n = std::min<size_t>(UUE_LINE_BYTES, data.size() - taken);
        text += character(static_cast<unsigned>(n));
        for (size_t i = 0; i < n; i += 3) {
            const unsigned b1 = data[taken + i];
            const unsigned b2 = i + 1 < n ? data[taken + i + 1] : 0x20u;
            const unsigned b3 = i + 2 < n ? data[taken + i + 2] : 0x20u;
            const unsigned group = b1 << 16 | b2 << 8 | b3;
            for (int shift = 18; shift >= 0; shift -= 6)
                text += character((group >> shift) & 63);
        }
        text += "\r\n";
    }
    return text;
}

// The 45 bytes of 60 characters that hold no line end.
Bytes ReferenceLine(const std::string& chars)
{
    Bytes bytes;
    for (size_t i = 0; i < 60; i += 4) {
        unsigned group = 0;
        for (size_t k = 0; k < 4; ++k)
            group = group << 6 | ((static_cast<unsigned char>(chars[i + k]) - 32u) & 63u);
        bytes.push_back(static_cast<uint8_t>(group >> 16));
        bytes.push_back(static_cast<uint8_t>(group >> 8));
        bytes.push_back(static_cast<uint8_t>(group));
    }
    return bytes;
}

// 256 lines cover every offset of a line in the keystream, as 45 and 256
// have no common factor; the lengths around them every kind of last line.
TEST(FullLines, WriterMatchesTheDefinition)
{
    std::mt19937 rng(31);
    for (size_t n : {45u, 90u, 45u * 256 - 1, 45u * 256, 45u * 257 + 14, 100000u}) {
        const Bytes data = RandomBytes(rng, n);
        EXPECT_EQ(Encode(data), ReferenceText(data)) << n;
    }
}

// Every byte value but CR and LF at every position of a line, read as the
// general reader folds it, including the space, NUL and bytes from 0x80 up.
TEST(FullLines, ReaderFoldsEveryCharacter)
{
    std::mt19937 rng(32);
    std::string text;
    Bytes expected;
    for (int line = 0; line < 300; ++line) {
        std::string chars(60, ' ');
        for (size_t i = 0; i < 60; ++i) {
            // The first lines run through all byte values in order.
            unsigned char c = static_cast<unsigned char>(line < 5 ? (line * 60 + i) % 256 : rng());
            if (c == '\r' || c == '\n')
                c = '\t';
            chars[i] = static_cast<char>(c);
        }
        text += "M" + chars + "\r\n";
        const Bytes bytes = ReferenceLine(chars);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    const Decoded d = Decode(text);
    EXPECT_EQ(d.status, UU_READ_OK);
    EXPECT_EQ(d.bytes, expected);
}

TEST(FullLines, AnyLineEndsBetweenThem)
{
    std::mt19937 rng(33);
    const Bytes data = RandomBytes(rng, UUE_LINE_BYTES * 5 + 7);
    const std::string text = Encode(data);
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find("\r\n", pos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    for (const std::string separator : {"\r\n", "\n", "\r", "", "\r\r\n\n", "\n\r", "\n\n\n"}) {
        std::string joined;
        for (const std::string& line : lines)
            joined += line + separator;
        for (const std::string& framed : {joined, "begin 644 x\n" + joined + "`\nend\n"}) {
            const Decoded d = Decode(framed);
            EXPECT_EQ(d.status, UU_READ_OK) << framed;
            EXPECT_EQ(d.bytes, data) << framed;
        }
    }
}

// The loops check the room before each line, as the general reader does:
// whole lines up to the room, then NO_ROOM, and nothing written past it.
TEST(FullLines, RoomAroundWholeLines)
{
    std::mt19937 rng(34);
    const Bytes data = RandomBytes(rng, UUE_LINE_BYTES * 4);
    const std::string text = Encode(data);
    for (int32_t room = 0; room <= UUE_LINE_BYTES * 4 + 1; ++room) {
        const Decoded d = Decode(text, room);
        const size_t lines = std::min<size_t>(4, static_cast<size_t>(room) / UUE_LINE_BYTES);
        EXPECT_EQ(d.status, room >= UUE_LINE_BYTES * 4 ? UU_READ_OK : UU_READ_NO_ROOM) << room;
        EXPECT_EQ(d.bytes, Bytes(data.begin(), data.begin() + UUE_LINE_BYTES * lines)) << room;
    }
}

// A full line followed by a last line at the very end of the text, with
// and without its line end, and cut anywhere in a run of full lines.
TEST(FullLines, EndOfTextInsideAndAfterThem)
{
    std::mt19937 rng(35);
    const Bytes data = RandomBytes(rng, UUE_LINE_BYTES * 3);
    const std::string text = Encode(data);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        const Decoded d = Decode(text.substr(0, cut));
        const size_t line = cut / UUE_FULL_LINE_CHARS;
        const size_t column = cut % UUE_FULL_LINE_CHARS;
        if (column == 0 || column >= UUE_MAX_LINE_CHARS) {
            EXPECT_EQ(d.status, UU_READ_OK) << cut;
            const size_t lines = column == 0 ? line : line + 1;
            EXPECT_EQ(d.bytes, Bytes(data.begin(), data.begin() + UUE_LINE_BYTES * lines)) << cut;
        } else {
            // The missing characters read as value 0, so the last group
            // that holds any of them differs from the data.
            EXPECT_EQ(d.status, UU_READ_CUT_OFF) << cut;
            ASSERT_EQ(d.bytes.size(), UUE_LINE_BYTES * (line + 1)) << cut;
            const size_t whole = (column - 1) / 4 * 3;
            EXPECT_EQ(Bytes(d.bytes.begin(), d.bytes.begin() + UUE_LINE_BYTES * line + whole),
                      Bytes(data.begin(), data.begin() + UUE_LINE_BYTES * line + whole))
                << cut;
        }
    }
}

// The span of full lines that the block finder takes in one sweep: every
// byte value at every place of the third of four lines, with the exact
// span and count that the rules give.
TEST(FullLines, SpanStopsAtTheFirstLineThatIsNotOne)
{
    std::mt19937 rng(36);
    const std::string text = Encode(RandomBytes(rng, UUE_LINE_BYTES * 4));
    const size_t line = UUE_FULL_LINE_CHARS;
    const size_t third = 2 * line;
    for (size_t column = 0; column < line; ++column) {
        for (int value = 0; value < 256; ++value) {
            std::string changed = text;
            const char c = static_cast<char>(value);
            changed[third + column] = c;
            bool stillFull; // the third line stays one, as does the fourth
            if (column == 0)
                stillFull = c == 'M';
            else if (column <= 60)
                stillFull = value >= 0x21 && value <= 0x60;
            else
                stillFull = c == (column == 61 ? '\r' : '\n');
            // "\n\n" after the characters: the third line ends in the first
            // LF, and the fourth starts with the second.
            const bool endsEarly = column == 61 && c == '\n';
            const size_t want = stillFull ? 4 : endsEarly ? 3 : 2;
            const size_t wantSpan = stillFull ? text.size() : endsEarly ? third + 62 : third;
            size_t lines = 99;
            EXPECT_EQ(UuSpanFullLines(changed.data(), changed.size(), &lines), wantSpan) << column << " " << value;
            EXPECT_EQ(lines, want) << column << " " << value;
        }
    }
}

TEST(FullLines, SpanAtTheEndsOfTheText)
{
    std::mt19937 rng(37);
    const std::string crlf = Encode(RandomBytes(rng, UUE_LINE_BYTES * 3 + 10)); // and a short line
    std::string lf;
    for (const char c : crlf)
        if (c != '\r')
            lf += c;
    struct Case {
        std::string text;
        size_t span;
        size_t lines;
    };
    const Case cases[] = {
        {crlf, 3 * 63, 3},
        {lf, 3 * 62, 3},
        {crlf.substr(0, 63 + 62), 63, 1}, // the second line's LF cut off
        {crlf.substr(0, 63 + 61), 63, 1}, // and its CR
        {lf.substr(0, 62 + 61), 62, 1},
        {crlf.substr(0, 60), 0, 0},
        {"", 0, 0},
        {"\r\n" + crlf, 0, 0},
        {crlf.substr(0, 61) + "\r\r\n" + crlf, 0, 0},
        {crlf.substr(0, 61) + "\n\r" + crlf, 62, 1},
    };
    for (const Case& c : cases) {
        size_t lines = 99;
        EXPECT_EQ(UuSpanFullLines(c.text.data(), c.text.size(), &lines), c.span) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
    }
    size_t lines = 99;
    EXPECT_EQ(UuSpanFullLines(nullptr, 100, &lines), 0u);
    EXPECT_EQ(lines, 0u);
}

} // namespace
} // namespace orvane
