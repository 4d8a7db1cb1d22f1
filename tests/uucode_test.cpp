#include "uu_test_util.h"

#include <cstring>

namespace orvane {
namespace {

TEST(UuEncodedBound, Formula)
{
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 281}, {1, 282}, {3, 285}, {45, 344}, {46, 345}, {-7, 281},
        {UUE_MAX_COUNT, (UUE_MAX_COUNT / 45) * 3 + (UUE_MAX_COUNT / 3) * 4 + 1 + 281},
        {UUE_MAX_COUNT + 1, -1},
    };
    for (auto [n, bound] : cases)
        EXPECT_EQ(UuEncodedBound(n), bound) << n;
}

TEST(UuEncode, Vectors)
{
    struct Case {
        std::string data;
        unsigned options;
        std::string text;
    };
    const Case cases[] = {
        {"abc", 0, "#86)C\r\n"},
        {"a", 0, "!82`@\r\n"},
        {"ab", 0, "\"86(@\r\n"},
        {"", 0, ""},
        {"abc", UUE_BEGIN_LINE | UUE_END_LINES | UUE_DOUBLE_DOT, "begin 666 file\r\n#86)C\r\n`\r\nend\r\n"},
        {"", UUE_BEGIN_LINE | UUE_END_LINES | UUE_DOUBLE_DOT, "begin 666 file\r\n`\r\nend\r\n"},
        {"abc", UUE_END_LINES, "#86)C\r\n`\r\nend\r\n"},
        {"abc", 0x80 | 0x100, "#86)C\r\n"}, // unknown bits are ignored
        // The last group's missing byte is 0x20, so 14 zero bytes end in "@".
        {std::string(14, '\0'), 0, ".```````````````````@\r\n"},
        {std::string(14, '\0'), UUE_DOUBLE_DOT, "..```````````````````@\r\n"},
        {std::string(15, '\0'), UUE_DOUBLE_DOT, "/````````````````````\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(ToBytes(c.data), c.options), c.text) << c.data.size() << " bytes, options " << c.options;
}

TEST(UuEncode, LineLengths)
{
    const std::string t45 = Encode(Bytes(45, 'x'));
    EXPECT_EQ(t45.size(), 63u);
    EXPECT_EQ(t45[0], 'M');
    const std::string t46 = Encode(Bytes(46, 'x'));
    EXPECT_EQ(t46.size(), 70u);
    EXPECT_EQ(t46[63], '!');
    EXPECT_EQ(Encode(Bytes(14, 'x')).size(), 23u);

    // 63 per full line, then 3 + 4 * ceil(r / 3); never a space, never a NUL.
    std::mt19937 rng(3);
    for (size_t n = 0; n <= 200; ++n) {
        const std::string text = Encode(RandomBytes(rng, n));
        const size_t r = n % UUE_LINE_BYTES;
        EXPECT_EQ(text.size(), UUE_FULL_LINE_CHARS * (n / UUE_LINE_BYTES) + (r ? 3 + 4 * ((r + 2) / 3) : 0)) << n;
        EXPECT_EQ(text.find_first_of(std::string(" \0", 2)), std::string::npos);
    }
}

TEST(UuEncode, Failures)
{
    const uint8_t data[3] = {'a', 'b', 'c'};
    char out[400];
    const std::string longName(UUE_NAME_LIMIT, 'n');
    struct Case {
        const uint8_t* source;
        char* destination;
        bool hasLength;
        const char* name;
        unsigned options;
    };
    const Case cases[] = {
        {nullptr, out, true, "f", 0},
        {data, nullptr, true, "f", 0},
        {data, out, false, "f", 0},
        {data, out, true, nullptr, UUE_BEGIN_LINE},
        {data, out, true, longName.c_str(), UUE_BEGIN_LINE},
    };
    for (const Case& c : cases) {
        int32_t length = 400;
        EXPECT_EQ(UuEncode(c.source, 0, c.destination, c.hasLength ? &length : nullptr, c.name, c.options), 0);
        EXPECT_EQ(UuEncode(c.source, 3, c.destination, c.hasLength ? &length : nullptr, c.name, c.options), 0);
        EXPECT_EQ(length, 400);
    }
    // Without the begin line the name does not matter, not even a null one.
    int32_t length = 400;
    EXPECT_EQ(UuEncode(data, 3, out, &length, nullptr, UUE_END_LINES), 1);
}

TEST(UuEncode, BeginLineAgainstCapacity)
{
    const uint8_t data[1] = {'a'};
    for (int32_t nameLength : {0, 1, 255, 259}) {
        const std::string name(nameLength, 'n');
        const int32_t lineLength = 12 + nameLength;
        std::string out(400, '#');

        int32_t length = lineLength;
        EXPECT_EQ(UuEncode(data, 1, out.data(), &length, name.c_str(), UUE_BEGIN_LINE), 1);
        EXPECT_EQ(length, lineLength + 7);
        EXPECT_EQ(out.substr(0, static_cast<size_t>(length)), "begin 666 " + name + "\r\n!82`@\r\n");

        out.assign(400, '#');
        length = lineLength - 1;
        EXPECT_EQ(UuEncode(data, 1, out.data(), &length, name.c_str(), UUE_BEGIN_LINE), 0);
        EXPECT_EQ(length, lineLength - 1);
        // The part of the begin line that fits is there, and nothing past it.
        EXPECT_EQ(out.substr(0, static_cast<size_t>(lineLength)),
                  ("begin 666 " + name + "\r\n").substr(0, static_cast<size_t>(lineLength - 1)) + "#");
    }
    for (int32_t capacity : {0, -1}) {
        char out[4] = {'#', '#', '#', '#'};
        int32_t length = capacity;
        EXPECT_EQ(UuEncode(data, 1, out, &length, "f", UUE_BEGIN_LINE), 0);
        EXPECT_EQ(out[0], '#');
    }
}

TEST(UuRead, Vectors)
{
    struct Case {
        std::string text;
        UuReadStatus status;
        std::string bytes;
    };
    const Case cases[] = {
        {"begin 666 file\r\n#86)C\r\n`\r\nend\r\n", UU_READ_OK, "abc"},
        {"begin 644 name\n#86)C\n`\nend\n", UU_READ_OK, "abc"},
        {"#86)C#86)C", UU_READ_OK, "abcabc"},
        {"#86)C\r\n", UU_READ_OK, "abc"},
        {"#86)C", UU_READ_OK, "abc"},
        {"#86)C\r#86)C\n\n\r\n\r\r#86)C", UU_READ_OK, "abcabcabc"},
        {"#86)C   \r\n``\r\n", UU_READ_OK, "abc"},          // spaces and graves: lines of 0 bytes
        {"#86) \r\n", UU_READ_OK, "ab\x40"}, // the space is the 4th character
        {"#86)", UU_READ_CUT_OFF, std::string("ab\x40", 3)},  // the missing character reads as 0
        {"#", UU_READ_CUT_OFF, std::string(3, '\0')},
        {"!82`@\r\n", UU_READ_OK, "a"},
        {"!82  \r\n", UU_READ_OK, "a"}, // the space as zero, as older writers fill
        {"\"86(@", UU_READ_OK, "ab"},
        {"BEGIN 644 x\r\n#86)C\r\nEnd of text\r\nbeginning\r\nEND\r\n", UU_READ_OK, "abc"},
        {"#86)Cbegin 644 x\r\n#86)C", UU_READ_OK, "abcabc"}, // a line start after the last group
        {"#86)Cbegi", UU_READ_CUT_OFF, "abc\x14\x72"}, // 4 left: read as data
        {"#86)Cen", UU_READ_CUT_OFF, std::string("abc\x38\0\0\0\0", 8)}, // 2 left: read as data
        // A doubled dot is not undone: 14 bytes from the second dot on.
        {"..````````````````````", UU_READ_OK, "\x38" + std::string(13, '\0')},
        {"#86\r\n", UU_READ_SHORT_LINE, ""},
        {"#86)C\r\n&86)C86\r\n", UU_READ_SHORT_LINE, "abcabc"}, // the complete group stays
        {"", UU_READ_OK, ""},
    };
    for (const Case& c : cases) {
        const Decoded d = Decode(c.text);
        EXPECT_EQ(d.status, c.status) << c.text;
        EXPECT_EQ(d.bytes, ToBytes(c.bytes)) << c.text;
    }
}

TEST(UuRead, NeverWritesPastTheRoom)
{
    struct Case {
        std::string text;
        int32_t room;
        UuReadStatus status;
        std::string bytes;
    };
    const Case cases[] = {
        {"#86)C", 3, UU_READ_OK, "abc"},
        {"#86)C", 2, UU_READ_NO_ROOM, ""},
        {"#86)C#86)C", 5, UU_READ_NO_ROOM, "abc"},
        {"#86)C", 0, UU_READ_NO_ROOM, ""},
        {"#86)C", -1, UU_READ_NO_ROOM, ""},
        {"`\r\n", 0, UU_READ_OK, ""},
        {"M", 44, UU_READ_NO_ROOM, ""}, // a bare length character asks for 45 bytes
        {"M", 45, UU_READ_CUT_OFF, std::string(45, '\0')},
    };
    for (const Case& c : cases) {
        const Decoded d = Decode(c.text, c.room);
        EXPECT_EQ(d.status, c.status) << c.text << " room " << c.room;
        EXPECT_EQ(d.bytes, ToBytes(c.bytes)) << c.text << " room " << c.room;
    }
}

TEST(UuDecode, ResultAndLength)
{
    uint8_t out[64];
    int32_t length = 64;
    EXPECT_EQ(UuDecode("#86)C", 5, out, &length), 1);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(out, "abc", 3), 0);

    length = 64;
    EXPECT_EQ(UuDecode("#86)", 4, out, &length), 1); // cut off, yet a success
    EXPECT_EQ(length, 3);

    const struct {
        const char* source;
        int32_t count;
        uint8_t* destination;
        int32_t room;
    } failures[] = {
        {"#86\r\n", 5, out, 64},
        {"#86)C", 5, out, 2},
        {nullptr, 0, out, 64},
        {"#86)C", 5, nullptr, 64},
    };
    for (const auto& f : failures) {
        length = f.room;
        EXPECT_EQ(UuDecode(f.source, f.count, f.destination, &length), 0);
        EXPECT_EQ(length, f.room);
    }
    EXPECT_EQ(UuDecode("#86)C", 5, out, nullptr), 0);

    length = 64;
    EXPECT_EQ(UuDecode("#86)C", 0, out, &length), 1);
    EXPECT_EQ(length, 0);
    length = 64;
    EXPECT_EQ(UuDecode("#86)C", -3, out, &length), 1);
    EXPECT_EQ(length, 0);
}

// Last lines whose characters spell BEGIN or END: the writer can produce them,
// so they must read back as data, while real frame lines are still skipped.
TEST(UuRead, DataLinesThatLookLikeFrameLines)
{
    std::mt19937 rng(5);
    for (size_t fullLines : {0, 1, 3}) {
        Bytes begin = RandomBytes(rng, UUE_LINE_BYTES * fullLines + 34);
        begin[UUE_LINE_BYTES * fullLines] = 0x96;
        begin[UUE_LINE_BYTES * fullLines + 1] = 0x7A;
        begin[UUE_LINE_BYTES * fullLines + 2] = 0x6E;
        Bytes end = RandomBytes(rng, UUE_LINE_BYTES * fullLines + 37);
        end[UUE_LINE_BYTES * fullLines] = 0xBA;
        end[UUE_LINE_BYTES * fullLines + 1] = 0x4F;

        for (const Bytes& data : {begin, end}) {
            const std::string text = Encode(data);
            const std::string last = text.substr(UUE_FULL_LINE_CHARS * fullLines);
            EXPECT_TRUE(last.rfind("BEGIN", 0) == 0 || last.rfind("END", 0) == 0) << last;
            Decoded d = Decode(text);
            EXPECT_EQ(d.status, UU_READ_OK);
            EXPECT_EQ(d.bytes, data);

            // Without its line end, and inside a frame, it is still data.
            d = Decode(text.substr(0, text.size() - 2));
            EXPECT_EQ(d.bytes, data);
            d = Decode(Encode(data, UUE_BEGIN_LINE | UUE_END_LINES));
            EXPECT_EQ(d.bytes, data);

            // One character more or less on that line and it is a frame line again.
            const std::string body = text.substr(0, text.size() - 2);
            d = Decode(body + "A\r\n");
            EXPECT_EQ(d.bytes, Bytes(data.begin(), data.begin() + UUE_LINE_BYTES * fullLines));
            d = Decode(body.substr(0, body.size() - 1) + "\r\n");
            EXPECT_EQ(d.bytes, Bytes(data.begin(), data.begin() + UUE_LINE_BYTES * fullLines));
        }
    }
}

TEST(UuRoundTrip, EveryLengthUpTo300AndSomeLongOnes)
{
    std::mt19937 rng(1);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (size_t n : {4095u, 65536u, 1000003u})
        lengths.push_back(n);
    for (size_t n : lengths) {
        const Bytes data = RandomBytes(rng, n);
        for (unsigned options : {0u, UUE_BEGIN_LINE | UUE_END_LINES}) {
            const std::string text = Encode(data, options, "data.bin");
            // Room for as many bytes as the text has characters is always enough.
            const Decoded d = Decode(text, static_cast<int32_t>(text.size()));
            ASSERT_EQ(d.status, UU_READ_OK) << n;
            ASSERT_EQ(d.bytes, data) << n;
        }
    }
}

// Cutting a text anywhere must either land on a line boundary or be reported
// as cut off; it never reads past the text or writes past the room.
TEST(UuRead, CutAtEveryPosition)
{
    std::mt19937 rng(9);
    const Bytes data = RandomBytes(rng, 100);
    const std::string text = Encode(data);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        const std::string part = text.substr(0, cut);
        const size_t line = cut / UUE_FULL_LINE_CHARS;
        const size_t column = cut % UUE_FULL_LINE_CHARS;
        const Decoded d = Decode(part, 200);
        const bool atLineBoundary = column == 0 || column >= UUE_MAX_LINE_CHARS || cut >= text.size() - 2;
        if (atLineBoundary) {
            EXPECT_EQ(d.status, UU_READ_OK) << cut;
            const size_t lines = column == 0 ? line : line + 1;
            const size_t bytes = cut >= text.size() - 2 ? 100 : lines * UUE_LINE_BYTES;
            EXPECT_EQ(d.bytes, Bytes(data.begin(), data.begin() + bytes)) << cut;
        } else {
            EXPECT_EQ(d.status, UU_READ_CUT_OFF) << cut;
        }
    }
}

// A line end anywhere inside a line's groups fails the read, keeping what was
// decoded before it.
TEST(UuRead, LineEndInsideEveryLinePosition)
{
    std::mt19937 rng(4);
    const Bytes data = RandomBytes(rng, 90);
    const std::string text = Encode(data);
    // Every position after the second line's length character.
    for (size_t pos = UUE_FULL_LINE_CHARS + 1; pos < UUE_FULL_LINE_CHARS + UUE_MAX_LINE_CHARS; ++pos) {
        std::string broken = text;
        broken[pos] = '\n';
        const Decoded d = Decode(broken);
        EXPECT_EQ(d.status, UU_READ_SHORT_LINE) << pos;
        const size_t completeGroups = (pos - UUE_FULL_LINE_CHARS - 1) / 4;
        EXPECT_EQ(d.bytes, Bytes(data.begin(), data.begin() + UUE_LINE_BYTES + 3 * completeGroups)) << pos;
    }
}

} // namespace

namespace {

// The strict line rules: what GNU uuencode, Python's binascii and the writer
// put on a line, and nothing else.
TEST(UuLineBytes, Table)
{
    const std::pair<std::string, int32_t> cases[] = {
        {"#86)C", 3},
        {"!82`@", 1},
        {"!80  ", 1},   // binascii: spaces for zero
        {"&    86)C", 6},
        {"`", 0},
        {" ", 0},
        {"M" + std::string(60, '!'), 45},
        {"M" + std::string(60, '`'), 45},
        {"M" + std::string(59, '!'), -1},  // one character short
        {"M" + std::string(61, '!'), -1},  // one too many
        {"#86)", -1},
        {"#86)C ", -1},                    // a blank after the line is not part of it
        {"#86)c", -1},                     // "c" is outside the alphabet
        {"#86\x7F" "C", -1},
        {"#86\x1F" "C", -1},
        {"#86\xA0" "C", -1},
        {"N" + std::string(64, '!'), -1},  // 46 bytes: no writer writes that
        {"_" + std::string(84, '!'), -1},
        {"a", -1},
        {"``", -1},
        {"", -1},
    };
    for (const auto& [line, bytes] : cases)
        EXPECT_EQ(UuLineBytes(line.data(), static_cast<int32_t>(line.size())), bytes) << line;
    EXPECT_EQ(UuLineBytes(nullptr, 5), -1);
    EXPECT_EQ(UuLineBytes("#86)C", -5), -1);

    // Every line that the writer writes, and every character in every place.
    std::mt19937 rng(11);
    for (size_t n = 1; n <= UUE_LINE_BYTES; ++n) {
        std::string line = Encode(RandomBytes(rng, n));
        line.resize(line.size() - 2);
        ASSERT_EQ(UuLineBytes(line.data(), static_cast<int32_t>(line.size())), static_cast<int32_t>(n));
        for (size_t at = 1; at < line.size(); ++at) {
            for (int c = 0; c < 256; ++c) {
                std::string changed = line;
                changed[at] = static_cast<char>(c);
                const bool inAlphabet = c >= 0x20 && c <= 0x60;
                EXPECT_EQ(UuLineBytes(changed.data(), static_cast<int32_t>(changed.size())),
                          inAlphabet ? static_cast<int32_t>(n) : -1);
            }
        }
    }
}

// The writer's own fill after a short last group, told from another
// writer's and from what a cut left: known lines, then every line the writer
// writes, and each with another character where the fill stands.
TEST(UuFilledAsWritten, Table)
{
    const std::pair<std::string, bool> cases[] = {
        {"!82`@", true},   // one byte, then the 0x20 fill
        {"!80``", false},  // GNU uuencode's zero fill
        {"!80  ", false},  // binascii's
        {"\"86(@", true},  // two bytes
        {"\"86(`", false},
        {"#86)C", true},   // the groups full: nothing to tell
        {"`", true},
        {"!82`", false},   // no data line
    };
    for (const auto& [line, filled] : cases)
        EXPECT_EQ(UuFilledAsWritten(line.data(), static_cast<int32_t>(line.size())), filled) << line;

    std::mt19937 rng(12);
    for (size_t n = 1; n <= UUE_LINE_BYTES; ++n) {
        std::string line = Encode(RandomBytes(rng, n));
        line.resize(line.size() - 2);
        ASSERT_TRUE(UuFilledAsWritten(line.data(), static_cast<int32_t>(line.size()))) << line;
        if (n % 3 == 0)
            continue;
        std::string changed = line;
        changed.back() = changed.back() == '!' ? '"' : '!';
        EXPECT_FALSE(UuFilledAsWritten(changed.data(), static_cast<int32_t>(changed.size()))) << changed;
    }
}

// Another writer's zero fill: GNU uuencode's grave accents, binascii's spaces.
TEST(UuFilledWithZero, Table)
{
    const std::pair<std::string, bool> cases[] = {
        {"!80``", true},  // GNU uuencode, one byte
        {"!80  ", true},  // binascii
        {"\"86(`", true}, // two bytes
        {"!82`@", false}, // UuEncode's 0x20 fill
        {"\"86(@", false},
        {"!81``", false}, // a bit of the fill set in the second character
        {"#86)C", true},  // the groups full: nothing to tell
        {"!80`", false},  // no data line
    };
    for (const auto& [line, filled] : cases)
        EXPECT_EQ(UuFilledWithZero(line.data(), static_cast<int32_t>(line.size())), filled) << line;
}

// What a cut leaves of a line: any start of a line as a writer writes it,
// but not one whose characters where the fill goes are neither writer's.
TEST(UuCouldBeCut, Table)
{
    const std::pair<std::string, bool> cases[] = {
        {"!8", true},       // "!82`@" cut
        {"!82`", true},
        {"!82", true},
        {"!80`", true},     // GNU uuencode's "!80``" cut
        {"!81", false},     // a fill bit set in the second character
        {"!82@", false},    // the at sign where a grave accent goes
        {"\"86(", true},    // "\"86(@" cut
        {"\"86+", false},   // low bits set where the fill's top bits go
        {"#86)", true},     // the groups full: any start
        {"!82`@", false},   // a whole line
        {"", false},
        {"a", false},       // no length character
    };
    for (const auto& [head, could] : cases)
        EXPECT_EQ(UuCouldBeCut(head.data(), static_cast<int32_t>(head.size())), could) << head;

    // Every start of every line the writer writes.
    std::mt19937 rng(13);
    for (size_t n = 1; n <= UUE_LINE_BYTES; ++n) {
        std::string line = Encode(RandomBytes(rng, n));
        line.resize(line.size() - 2);
        for (size_t cut = 1; cut < line.size(); ++cut)
            ASSERT_TRUE(UuCouldBeCut(line.data(), static_cast<int32_t>(cut))) << line << " cut at " << cut;
    }
}

TEST(UuLineCharacters, EveryLengthCharacter)
{
    for (int c = 0; c < 256; ++c) {
        int32_t want = 0;
        if (c == ' ' || c == '`')
            want = 1;
        else if (c >= '!' && c <= 'M')
            want = 1 + 4 * ((c - 32 + 2) / 3);
        EXPECT_EQ(UuLineCharacters(static_cast<char>(c)), want) << c;
        EXPECT_EQ(UuIsLineCharacter(static_cast<char>(c)), c >= 0x20 && c <= 0x60) << c;
    }
}

} // namespace
} // namespace orvane
