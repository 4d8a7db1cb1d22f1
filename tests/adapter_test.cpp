#include "adapter/cp1252.h"
#include "adapter/text_commands.h"
#include "transform/keystream.h"
#include "transform/uucode.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane {
namespace {

TEST(Cp1252, EveryByteSurvivesTheTripThroughUnicode)
{
    for (int b = 0; b < 256; ++b) {
        std::string utf8;
        Cp1252ToUtf8(std::string(1, static_cast<char>(b)), utf8);
        std::string back;
        ASSERT_EQ(Utf8ToCp1252(utf8, back).kind, Cp1252Failure::None) << b;
        EXPECT_EQ(back, std::string(1, static_cast<char>(b))) << b;
    }
}

TEST(Cp1252, Mapping)
{
    const std::pair<char32_t, int> cases[] = {
        {U'a', 0x61},      {U'\u00E4', 0xE4}, {U'\u00DF', 0xDF}, {U'\u20AC', 0x80}, {U'\u201C', 0x93},
        {U'\u201D', 0x94}, {U'\u0178', 0x9F}, {U'\u0081', 0x81}, {U'\u008D', 0x8D}, {U'\u008F', 0x8F},
        {U'\u0090', 0x90}, {U'\u009D', 0x9D}, {U'\u00A0', 0xA0}, {U'\0', 0x00},
        // 0x80 and 0x9F are taken by the euro sign and Y diaeresis
        {U'\u0080', -1},   {U'\u009F', -1},   {U'\u0100', -1},   {U'\u2713', -1},   {U'\U0001F600', -1},
    };
    for (auto [codePoint, byte] : cases)
        EXPECT_EQ(CodePointToCp1252(codePoint), byte) << static_cast<unsigned>(codePoint);
}

TEST(Cp1252, RefusesWhatIsNotStrictUtf8)
{
    const std::pair<std::string, size_t> cases[] = {
        {"ab\x80", 2},          // stray continuation byte
        {"a\xC3", 1},           // cut-off sequence
        {"\xC0\xAF", 0},        // overlong "/"
        {"x\xE0\x80\xAF", 1},   // overlong, three bytes
        {"\xED\xA0\x80", 0},    // surrogate
        {"\xF4\x90\x80\x80", 0}, // past U+10FFFF
        {"\xC3\x28", 0},        // lead byte without its continuation
    };
    for (const auto& [text, offset] : cases) {
        std::string out;
        const Cp1252Failure f = Utf8ToCp1252(text, out);
        EXPECT_EQ(f.kind, Cp1252Failure::InvalidUtf8) << text;
        EXPECT_EQ(f.offset, offset) << text;
    }
}

TEST(EncodeText, KnownText)
{
    const CommandResult r = EncodeText("abc", "k");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.output.size(), 7u);
    EXPECT_EQ(r.output[0], '#');
    EXPECT_EQ(r.output.substr(5), "\r\n");
}

TEST(TextCommands, RoundTrips)
{
    std::string everyCharacter; // all 255 characters that a clipboard text can hold
    for (int b = 1; b < 256; ++b)
        Cp1252ToUtf8(std::string(1, static_cast<char>(b)), everyCharacter);
    const std::string texts[] = {
        "",
        "a",
        std::string(45, 'x'),
        "Gr\u00FC\u00DFe aus K\u00F6ln \u2013 \u201Eso\u201C \u20AC 5\r\nzweite Zeile\ndritte\r",
        everyCharacter,
    };
    const std::string keys[] = {"k", "Schl\u00FCssel \u20AC", std::string(300, 'z')};
    for (const std::string& text : texts) {
        for (const std::string& key : keys) {
            const CommandResult encoded = EncodeText(text, key);
            ASSERT_TRUE(encoded.ok()) << encoded.message;
            const CommandResult decoded = DecodeText(encoded.output, key);
            ASSERT_TRUE(decoded.ok()) << decoded.message;
            EXPECT_EQ(decoded.output, text);
        }
    }
}

TEST(TextCommands, RawRoundTripKeepsEveryByteIncludingNul)
{
    std::mt19937 rng(2);
    for (size_t n : {0u, 1u, 255u, 256u, 10000u}) {
        std::string data(n, '\0');
        for (char& c : data)
            c = static_cast<char>(rng());
        const CommandResult encoded = EncodeText(data, "key", TextForm::Raw);
        ASSERT_TRUE(encoded.ok());
        const CommandResult decoded = DecodeText(encoded.output, "key", TextForm::Raw);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.output, data);
    }
}

// The key is Windows-1252 in both forms, so Raw over Windows-1252 bytes
// gives the same text as Unicode over the same characters.
TEST(TextCommands, RawAndUnicodeAgreeOnWindows1252Bytes)
{
    const CommandResult unicode = EncodeText("K\u00E4se \u20AC", "schl\u00FCssel");
    const CommandResult raw = EncodeText("K\xE4se \x80", "schl\u00FCssel", TextForm::Raw);
    EXPECT_EQ(unicode.output, raw.output);
}

TEST(TextCommands, Refusals)
{
    const std::string encodedAbc = EncodeText("abc", "k").output;
    const std::string nulEncoded = EncodeText(std::string("a\0b", 3), "k", TextForm::Raw).output;
    struct Case {
        bool encode;
        std::string text;
        std::string key;
        Refusal refusal;
        std::string inMessage;
    };
    const Case cases[] = {
        {true, "abc", "", Refusal::EmptyKey, "Schl\u00FCssel eingeben"},
        {false, encodedAbc, "", Refusal::EmptyKey, "Schl\u00FCssel eingeben"},
        {true, "abc", "ab\u2713", Refusal::KeyNotRepresentable, "an Stelle 3"},
        {false, encodedAbc, "\u2713", Refusal::KeyNotRepresentable, "an Stelle 1"},
        {true, "abc", "Schl\xFCssel", Refusal::KeyNotRepresentable, "kein g\u00FCltiges UTF-8 (Byte 5)"},
        {true, "Haken \u2713!", "k", Refusal::TextNotRepresentable, "\u201E\u2713\u201C (U+2713) an Stelle 7"},
        {true, "a\xC3", "k", Refusal::TextNotRepresentable, "UTF-8"},
        {true, std::string("a\0b", 3), "k", Refusal::TextNotRepresentable, "U+0000"},
        {false, "Hallo Welt\r\n", "k", Refusal::Malformed, "kein verschl\u00FCsselter Text"},
        {false, "#86\r\n", "k", Refusal::Malformed, "kein verschl\u00FCsselter Text"},
        {false, encodedAbc.substr(0, 4), "k", Refusal::CutOff, "unvollst\u00E4ndig"},
        {false, "\u2713 Haken", "k", Refusal::TextNotRepresentable, "(U+2713)"},
        {false, nulEncoded, "k", Refusal::NulInResult, "Nullbyte"},
    };
    for (const Case& c : cases) {
        const CommandResult r = c.encode ? EncodeText(c.text, c.key) : DecodeText(c.text, c.key);
        EXPECT_EQ(r.refusal, c.refusal) << c.text;
        EXPECT_NE(r.message.find(c.inMessage), std::string::npos) << r.message;
        EXPECT_TRUE(r.output.empty());
    }
}

TEST(TextCommands, KeyRefusalNeverShowsTheKey)
{
    const CommandResult r = EncodeText("abc", "geheim\u2713");
    EXPECT_EQ(r.refusal, Refusal::KeyNotRepresentable);
    EXPECT_EQ(r.message.find("\u2713"), std::string::npos);
    EXPECT_EQ(r.message.find("geheim"), std::string::npos);
}

TEST(TextCommands, TextOf2To29BytesIsRefused)
{
    const std::string big(static_cast<size_t>(UUE_MAX_COUNT) + 1, 'a');
    EXPECT_EQ(EncodeText(big, "k", TextForm::Raw).refusal, Refusal::TextTooLarge);
}

// The whole text reads as the plain reader says when it can: frames, LF line
// ends, a missing last line end.
TEST(DecodeText, AcceptsWhatTheReaderAccepts)
{
    const std::string crlf = EncodeText(std::string(100, 'q'), "k").output;
    std::string lf;
    for (char c : crlf)
        if (c != '\r')
            lf += c;
    const std::string texts[] = {
        crlf,
        lf,
        crlf.substr(0, crlf.size() - 2),
        "begin 644 mail.txt\n" + lf + "`\nend\n",
    };
    for (const std::string& text : texts) {
        const CommandResult r = DecodeText(text, "k");
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.output, std::string(100, 'q'));
    }
}

std::string Quote(const std::string& text, const std::string& prefix)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        out += prefix + text.substr(pos, end - pos);
        pos = end;
    }
    return out;
}

TEST(DecodeText, FindsTheBlockInAMail)
{
    const std::string plain = "Treffen um 8 \u2013 \u00FCberall ist \u201EKaffee\u201C.\n" + std::string(200, '.');
    const std::string block = EncodeText(plain, "Schl\u00FCssel").output;
    const std::string cases[] = {
        "Hallo Bob,\r\n\r\nhier die Nachricht:\r\n\r\n" + block + "\r\nGru\u00DF\r\n-- \r\nAlice \U0001F600\r\n",
        "Hallo Bob,\n" + block + "-- \nAlice",
        "Am Montag schrieb Alice:\n" + Quote(block, "> ") + "> \n> Gru\u00DF\n",
        "> > " + Quote(block, "> > ").substr(4),
        Quote(block, ">"),
        "begin 644 x\n" + block + "`\nend\nsignature with lower case\n",
        "Trailing spaces:\n" + Quote(block, "  ") + "\n",
    };
    for (const std::string& mail : cases) {
        const CommandResult r = DecodeText(mail, "Schl\u00FCssel");
        ASSERT_TRUE(r.ok()) << r.message << "\n" << mail;
        EXPECT_EQ(r.output, plain);
    }
}

// A block with a 30-byte last line: its length character is ">", which must
// not be taken for a quote mark.
TEST(DecodeText, LastLineStartingWithQuoteMark)
{
    const std::string plain(45 + 30, 'w');
    const std::string block = EncodeText(plain, "k").output;
    ASSERT_EQ(block[63], '>');
    for (const std::string& mail : {"Hi\n" + block, "Hi\n" + Quote(block, "> ")}) {
        const CommandResult r = DecodeText(mail, "k");
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.output, plain);
    }
}

TEST(DecodeText, RefusesADamagedBlockRatherThanLoseItsPart)
{
    const std::string block = EncodeText(std::string(200, 'd'), "k").output; // 4 full lines and a short one
    const std::string cases[] = {
        "Hallo,\n" + block.substr(0, block.size() - 5),                  // selection stopped inside the last line
        "Hallo,\n" + block.substr(0, 3 * 63 + 20) + "\n",                // inside a full line
        block.substr(10) + "\nGru\u00DF\n",                              // started inside the first line
        "Hallo,\n" + block.substr(0, 100) + "\n" + block.substr(100),    // a line wrapped in two
        "Hallo,\n" + block.substr(0, 126) + block.substr(189, 50) + "\n" + block.substr(252), // part of a line lost
        "Hallo,\n" + block + "\nund noch einmal:\n" + block,             // two blocks
    };
    for (const std::string& mail : cases) {
        const CommandResult r = DecodeText(mail, "k");
        EXPECT_FALSE(r.ok()) << mail;
        EXPECT_TRUE(r.refusal == Refusal::CutOff || r.refusal == Refusal::Malformed) << r.message;
    }
}

TEST(FindBlock, ProseIsNotABlock)
{
    std::string block;
    EXPECT_EQ(FindBlock("Hallo Bob,\n\nwie geht es?\n-- \nAlice\nOK\n", block), BlockSearch::NotFound);
    EXPECT_EQ(FindBlock("", block), BlockSearch::NotFound);
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

// Texts that span several of the windows that Encode and Decode work in
// (64 KiB), with the window edges falling on every kind of place.
class LargeText : public ::testing::Test {
protected:
    static std::string RandomData(size_t n, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::string data(n, '\0');
        for (char& c : data)
            c = static_cast<char>(rng());
        return data;
    }

    // ApplyKeystream and UuEncode on a copy, as the commands did in one go.
    static std::string TwoStepEncode(const std::string& data, const std::string& key)
    {
        std::string copy = data;
        ApplyKeystream(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int32_t>(copy.size()), key);
        const int32_t bound = UuEncodedBound(static_cast<int32_t>(copy.size()));
        std::string text(static_cast<size_t>(bound), '\0');
        int32_t length = bound;
        UuEncode(reinterpret_cast<const uint8_t*>(copy.data()), static_cast<int32_t>(copy.size()), text.data(),
                 &length, nullptr, 0);
        text.resize(static_cast<size_t>(length));
        return text;
    }

    static std::string Replace(std::string text, const std::string& from, const std::string& to)
    {
        std::string out;
        size_t pos = 0;
        for (size_t found; (found = text.find(from, pos)) != std::string::npos; pos = found + from.size())
            out += text.substr(pos, found - pos) + to;
        return out + text.substr(pos);
    }
};

TEST_F(LargeText, EncodeWritesWhatKeystreamThenWriterWrite)
{
    for (size_t n : {46080u, 46081u, 3 * 46080u + 1000u, 300001u}) {
        const std::string data = RandomData(n, static_cast<uint32_t>(n));
        const CommandResult r = EncodeText(data, "Schl\u00FCssel", TextForm::Raw);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.output, TwoStepEncode(data, "Schl\xFC" "ssel")) << n;
    }
}

TEST_F(LargeText, DecodeReadsAcrossWindowsWithAnyLineEnds)
{
    const std::string data = RandomData(250000, 5);
    const std::string crlf = EncodeText(data, "k", TextForm::Raw).output;
    const std::string texts[] = {
        crlf,
        Replace(crlf, "\r\n", "\n"),
        Replace(crlf, "\r\n", "\r"),
        Replace(crlf, "\r\n", "\n\r\n"),
        "begin 644 big\n" + crlf + "`\nend\n",
        // No line end at all: one window for the whole text.
        Replace(crlf, "\r\n", ""),
    };
    for (const std::string& text : texts) {
        const CommandResult r = DecodeText(text, "k", TextForm::Raw);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.output, data);
    }
    // Every shift of the window edges against the lines, by a prefix of
    // empty lines: the edge falls on each character of a line in turn.
    for (size_t prefix = 0; prefix < 64; prefix += 5) {
        const CommandResult r = DecodeText(std::string(prefix, '\n') + crlf, "k", TextForm::Raw);
        ASSERT_TRUE(r.ok()) << prefix;
        EXPECT_EQ(r.output, data) << prefix;
    }
}

TEST_F(LargeText, DecodeRefusesDamageInALaterWindow)
{
    const std::string crlf = EncodeText(RandomData(250000, 6), "k", TextForm::Raw).output;
    std::string broken = crlf;
    broken[63 * 3000 + 30] = '\n'; // a line cut in two, some 189 KB in
    const std::string cases[] = {broken, crlf.substr(0, crlf.size() - 9)};
    for (const std::string& text : cases) {
        const CommandResult r = DecodeText(text, "k", TextForm::Raw);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.refusal == Refusal::CutOff || r.refusal == Refusal::Malformed) << r.message;
    }
}

// The conversion works a window at a time and eight bytes at a time; every
// byte value must still map as the per-character functions say, with
// sequences across the window edges.
TEST_F(LargeText, ConversionsAgreeWithThePerCharacterMapping)
{
    const std::string bytes = RandomData(200000, 7);
    std::string expected;
    for (const char b : bytes)
        AppendUtf8(Cp1252ToCodePoint(static_cast<uint8_t>(b)), expected);
    std::string utf8 = "prefix:";
    Cp1252ToUtf8(bytes, utf8);
    EXPECT_EQ(utf8, "prefix:" + expected);

    std::string back = "x";
    ASSERT_EQ(Utf8ToCp1252(expected, back).kind, Cp1252Failure::None);
    EXPECT_EQ(back, "x" + bytes);

    // A euro sign (three bytes) across the first window edge, and a bad
    // byte in the third window: reported at its own offset.
    std::string text = std::string(65535, 'a') + "\u20AC" + std::string(140000, 'b');
    std::string out;
    ASSERT_EQ(Utf8ToCp1252(text, out).kind, Cp1252Failure::None);
    EXPECT_EQ(out, std::string(65535, 'a') + "\x80" + std::string(140000, 'b'));
    text[140000] = '\xFF';
    out.clear();
    const Cp1252Failure f = Utf8ToCp1252(text, out);
    EXPECT_EQ(f.kind, Cp1252Failure::InvalidUtf8);
    EXPECT_EQ(f.offset, 140000u);
}

// The streaming commands hand on exactly the whole result, in pieces, and
// nothing at all when they refuse, even when the fault lies far in.
TEST_F(LargeText, StreamingGivesTheWholeResultOrNothing)
{
    using Streaming = CommandResult (*)(std::string_view, std::string_view, TextForm, const TextSink&);
    using Whole = CommandResult (*)(std::string_view, std::string_view, TextForm);

    std::string german;
    while (german.size() < 200000)
        german += "Gr\u00FC\u00DFe \u201Eaus\u201C K\u00F6ln \u2013 5 \u20AC\n";
    const std::string raw = RandomData(300001, 8);
    const std::string encodedRaw = EncodeText(raw, "k", TextForm::Raw).output;
    std::string lateDamage = encodedRaw;
    lateDamage[lateDamage.size() - 100] = '\n';

    struct Case {
        Streaming streaming;
        Whole whole;
        std::string text;
        TextForm form;
    };
    const Case cases[] = {
        {EncodeTextTo, EncodeText, raw, TextForm::Raw},
        {EncodeTextTo, EncodeText, german, TextForm::Unicode},
        {EncodeTextTo, EncodeText, german + "\u2713", TextForm::Unicode}, // refused at its very end
        {DecodeTextTo, DecodeText, encodedRaw, TextForm::Raw},
        {DecodeTextTo, DecodeText, EncodeText(german, "k").output, TextForm::Unicode},
        {DecodeTextTo, DecodeText, lateDamage, TextForm::Raw},
        {DecodeTextTo, DecodeText, EncodeText(std::string("a\0b", 3) + raw, "k", TextForm::Raw).output,
         TextForm::Unicode}, // a NUL near the start of the result
    };
    for (const Case& c : cases) {
        const CommandResult whole = c.whole(c.text, "k", c.form);
        std::string joined;
        size_t pieces = 0;
        const CommandResult streamed = c.streaming(c.text, "k", c.form, [&](std::string_view piece) {
            joined.append(piece);
            ++pieces;
            return true;
        });
        EXPECT_EQ(streamed.refusal, whole.refusal) << whole.message;
        EXPECT_TRUE(streamed.output.empty());
        EXPECT_EQ(joined, whole.output);
        if (!whole.ok()) {
            EXPECT_EQ(pieces, 0u) << whole.message;
        } else if (c.text.size() > 200000) {
            EXPECT_GT(pieces, 1u); // really in pieces, not held whole
        }
    }

    // A sink that fails stops the command.
    size_t calls = 0;
    const TextSink failFirst = [&](std::string_view) {
        ++calls;
        return false;
    };
    EXPECT_EQ(EncodeTextTo(raw, "k", TextForm::Raw, failFirst).refusal, Refusal::OutputFailed);
    EXPECT_EQ(calls, 1u);
    calls = 0;
    const TextSink failSecond = [&](std::string_view) { return ++calls < 2; };
    EXPECT_EQ(DecodeTextTo(encodedRaw, "k", TextForm::Raw, failSecond).refusal, Refusal::OutputFailed);
    EXPECT_EQ(calls, 2u);
}

TEST_F(LargeText, UnicodeRoundTrip)
{
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += "Gr\u00FC\u00DFe \u201E" + std::to_string(i) + "\u201C \u2013 5 \u20AC; ";
    const CommandResult encoded = EncodeText(text, "Schl\u00FCssel");
    ASSERT_TRUE(encoded.ok()) << encoded.message;
    const CommandResult decoded = DecodeText(encoded.output, "Schl\u00FCssel");
    ASSERT_TRUE(decoded.ok()) << decoded.message;
    EXPECT_EQ(decoded.output, text);
}

} // namespace
} // namespace orvane
