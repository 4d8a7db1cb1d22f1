#include "adapter/cp1252.h"
#include "adapter/scan.h"
#include "adapter/text_commands.h"
#include "tests/transport.h"
#include "transform/keystream.h"
#include "transform/uucode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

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

// Encode's exact text for known texts and keys, worked out independently of
// this code (the keystream from the sines, the lines written by hand), and
// Decode of that text back to the text: a broken keystream or line cannot
// pass both ways.
TEST(TextCommands, KnownAnswers)
{
    struct Case {
        std::string text;
        std::string key;
        TextForm form;
        std::string encoded;
    };
    const Case cases[] = {
        {"abc", "k", TextForm::Unicode, "#3DA'\r\n"},
        {"a", "k", TextForm::Unicode, "!3B`@\r\n"},
        {"Hallo Welt", "geheim", TextForm::Unicode, "*U@'=*EBUD6:SBB`@\r\n"},
        {"Gr\u00FC\u00DFe \u2013 5 \u20AC", "Schl\u00FCssel", TextForm::Unicode, "+L6YP`.JP%-!X?34@\r\n"},
        {"Gr\xFC\xDF" "e \x96 5 \x80", "Schl\u00FCssel", TextForm::Raw, "+L6YP`.JP%-!X?34@\r\n"},
        {std::string(46, 'x'), "k", TextForm::Unicode,
         "M5U)<6$1,=G1S<7!_?GU]?'Q[>WIZ>GIY>7EY>7EY>7AX>'AX>'AX>'AX>'AX\r\n!>\"`@\r\n"},
        {"K\u00E4se \u20AC", "schl\u00FCssel", TextForm::Unicode, "&NOC\\NJ\\0\r\n"},
        {"K\xE4se \x80", "schl\u00FCssel", TextForm::Raw, "&NOC\\NJ\\0\r\n"},
        {"", "k", TextForm::Unicode, ""},
    };
    for (const Case& c : cases) {
        const CommandResult encoded = EncodeText(c.text, c.key, c.form);
        ASSERT_TRUE(encoded.ok()) << encoded.message;
        EXPECT_EQ(encoded.output, c.encoded) << c.text;
        const CommandResult decoded = DecodeText(c.encoded, c.key, c.form);
        ASSERT_TRUE(decoded.ok()) << decoded.message;
        EXPECT_EQ(decoded.output, c.text);
    }
}

TEST(TextCommands, RoundTrips)
{
    std::string everyCharacter; // every character that Decode gives back as text
    for (int b = 1; b < 256; ++b)
        if (!detail::IsForeignControl(static_cast<unsigned char>(b)))
            Cp1252ToUtf8(std::string(1, static_cast<char>(b)), everyCharacter);
    const std::string texts[] = {
        "",
        "a",
        std::string(UUE_LINE_BYTES, 'x'),
        "Gr\u00FC\u00DFe aus K\u00F6ln \u2013 \u201Eso\u201C \u20AC 5\r\nzweite Zeile\ndritte\r",
        "Tab\tund Seitenvorschub\f, die f\u00FCnf L\u00FCcken: \u0081\u008D\u008F\u0090\u009D",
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
    ASSERT_TRUE(unicode.ok()) << unicode.message;
    ASSERT_TRUE(raw.ok()) << raw.message;
    EXPECT_EQ(unicode.output, "&NOC\\NJ\\0\r\n");
    EXPECT_EQ(raw.output, unicode.output);
}

TEST(TextCommands, Refusals)
{
    const std::string encodedAbc = "#3DA'\r\n"; // "abc" with the key "k"
    const std::string nulEncoded = EncodeText(std::string("a\0b", 3), "k", TextForm::Raw).output;
    const std::string escEncoded = EncodeText("a\x1B" "b", "k", TextForm::Raw).output;
    const std::string cannot = "; so ein Text lie\u00DFe sich nicht wieder entschl\u00FCsseln.";
    const std::string wrongKey = "Der Schl\u00FCssel passt nicht, oder der Text ist besch\u00E4digt: Der "
                                 "entschl\u00FCsselte Text enth\u00E4lt Steuerzeichen, die in keinem geschriebenen "
                                 "Text vorkommen.";
    struct Case {
        bool encode;
        std::string text;
        std::string key;
        Refusal refusal;
        std::string message;
    };
    const Case cases[] = {
        {true, "abc", "", Refusal::EmptyKey, "Bitte zuerst einen Schl\u00FCssel eingeben."},
        {false, encodedAbc, "", Refusal::EmptyKey, "Bitte zuerst einen Schl\u00FCssel eingeben."},
        {true, "abc", "ab\u2713", Refusal::KeyNotRepresentable,
         "Der Schl\u00FCssel enth\u00E4lt an Stelle 3 ein Zeichen, das Windows-1252 nicht darstellen kann."},
        {false, encodedAbc, "\u2713", Refusal::KeyNotRepresentable,
         "Der Schl\u00FCssel enth\u00E4lt an Stelle 1 ein Zeichen, das Windows-1252 nicht darstellen kann."},
        {true, "abc", "Schl\xFCssel", Refusal::KeyNotRepresentable,
         "Der Schl\u00FCssel ist kein g\u00FCltiges UTF-8 (Byte 5)."},
        {true, "Haken \u2713!", "k", Refusal::TextNotRepresentable,
         "Der Text enth\u00E4lt das Zeichen \u201E\u2713\u201C (U+2713) an Stelle 7, das Windows-1252 nicht "
         "darstellen kann."},
        {true, "a\xC3", "k", Refusal::TextNotRepresentable, "Der Text ist kein g\u00FCltiges UTF-8 (Byte 2)."},
        {true, std::string("a\0b", 3), "k", Refusal::TextNotRepresentable,
         "Der Text enth\u00E4lt an Stelle 2 ein Nullzeichen (U+0000)" + cannot},
        {true, "\u00E4\x1B[1m", "k", Refusal::TextNotRepresentable,
         "Der Text enth\u00E4lt an Stelle 2 das Steuerzeichen (U+001B)" + cannot},
        {true, "DEL\x7F", "k", Refusal::TextNotRepresentable,
         "Der Text enth\u00E4lt an Stelle 4 das Steuerzeichen (U+007F)" + cannot},
        {false, "Hallo Welt\r\n", "k", Refusal::Malformed, "Der Text ist kein verschl\u00FCsselter Text."},
        {false, "aaaaa", "k", Refusal::Malformed, "Der Text ist kein verschl\u00FCsselter Text."},
        {false, "#86\r\n", "k", Refusal::Malformed, "Der Text ist kein verschl\u00FCsselter Text."},
        {false, encodedAbc.substr(0, 4), "k", Refusal::CutOff,
         "Der verschl\u00FCsselte Text ist unvollst\u00E4ndig: Er endet mitten in Zeile 1."},
        {false, "\u2713 Haken", "k", Refusal::Malformed, "Der Text ist kein verschl\u00FCsselter Text."},
        {false, nulEncoded, "k", Refusal::WrongKeyOrDamaged, wrongKey},
        {false, escEncoded, "k", Refusal::WrongKeyOrDamaged, wrongKey},
        // Lines that no uuencoder writes: a character outside the alphabet,
        // a length character past 45 bytes, a line longer than its length
        // character says.
        {false, "#3DAa\r\n", "k", Refusal::Malformed, "Der Text ist kein verschl\u00FCsselter Text."},
        {false, "N" + std::string(64, 'A') + "\r\n", "k", Refusal::Malformed,
         "Der Text ist kein verschl\u00FCsselter Text."},
        {false, "#3DA'A\r\n", "k", Refusal::Malformed, "Der Text ist kein verschl\u00FCsselter Text."},
    };
    for (const Case& c : cases) {
        const CommandResult r = c.encode ? EncodeText(c.text, c.key) : DecodeText(c.text, c.key);
        EXPECT_EQ(r.refusal, c.refusal) << c.text;
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(r.output.empty());
    }
}

// Raw bytes may hold anything: a result that would be refused as text is
// handed back under TextForm::Raw.
TEST(TextCommands, RawDecodeKeepsControlCharacters)
{
    const std::string data("a\0b\x1B\x7F", 5);
    const CommandResult decoded = DecodeText(EncodeText(data, "k", TextForm::Raw).output, "k", TextForm::Raw);
    ASSERT_TRUE(decoded.ok()) << decoded.message;
    EXPECT_EQ(decoded.output, data);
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

std::string WithoutCr(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}

// Text as other uuencoders write it: framed, LF line ends, a missing last
// line end, GNU uuencode's "`" line, Python binascii's spaces for zero.
TEST(DecodeText, AcceptsWhatUuencodersWrite)
{
    const std::string crlf = EncodeText(std::string(100, 'q'), "k").output;
    const std::string lf = WithoutCr(crlf);
    const std::string texts[] = {
        crlf,
        lf,
        crlf.substr(0, crlf.size() - 2),
        "begin 644 mail.txt\n" + lf + "`\nend\n",
        "begin 666 -\n" + lf + " \nend\n",
    };
    for (const std::string& text : texts) {
        const CommandResult r = DecodeText(text, "k");
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.output, std::string(100, 'q'));
    }
}

// GNU uuencode and Python's binascii on bytes that the keystream scrambled:
// Decode gives the bytes back exactly.
TEST(DecodeText, ReadsOtherUuencodersExactly)
{
    struct Case {
        std::string text; // what the tool wrote
        std::string plain;
    };
    // The scrambled bytes of "Hallo Welt" under "geheim", written by
    // `uuencode x` and by binascii.b2a_uu(data) and (data, backtick=True).
    const Case cases[] = {
        {"begin 644 x\n*U@'=*EBUD6:SB@``\n`\nend\n", "Hallo Welt"},
        {"*U@'=*EBUD6:SB@  \n", "Hallo Welt"},
        {"*U@'=*EBUD6:SB@``\n", "Hallo Welt"},
        {"begin 666 -\n*U@'=*EBUD6:SB@  \n \nend\n", "Hallo Welt"},
    };
    for (const Case& c : cases) {
        const CommandResult r = DecodeText(c.text, "geheim");
        ASSERT_TRUE(r.ok()) << r.message << "\n" << c.text;
        EXPECT_EQ(r.output, c.plain);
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
        Quote(block, "| "),
        "begin 644 x\n" + block + "`\nend\nsignature with lower case\n",
        "Trailing spaces:\n" + Quote(block, "  ") + "\n",
    };
    for (const std::string& mail : cases) {
        const CommandResult r = DecodeText(mail, "Schl\u00FCssel");
        ASSERT_TRUE(r.ok()) << r.message << "\n" << mail;
        EXPECT_EQ(r.output, plain);
    }
}

// Chat programs show a block between lines of three grave accents (a code
// block in Markdown), and copying the message takes those along. They stand
// right next to the block, also after one that ends in a full line.
TEST(DecodeText, BlockInsideACodeFence)
{
    for (const size_t n : {size_t{200}, size_t{2} * UUE_LINE_BYTES}) {
        const std::string plain(n, 'x');
        const std::string block = EncodeText(plain, "k").output;
        const std::string mails[] = {
            "```\n" + block + "```\n",
            "Hier:\n```\n" + block + "```\nGru\u00DF\n",
            "```\r\n" + block + "```",
            Quote("```\n" + block + "```\n", "> "),
        };
        for (const std::string& mail : mails) {
            const CommandResult r = DecodeText(mail, "k");
            ASSERT_TRUE(r.ok()) << r.message << "\n" << mail;
            EXPECT_EQ(r.output, plain);
        }
    }
}

// A block with a 30-byte last line: its length character is ">", which must
// not be taken for a quote mark, also when a client wrapped that line.
TEST(DecodeText, LastLineStartingWithQuoteMark)
{
    for (const size_t n : {UUE_LINE_BYTES + 30, 30}) {
        const std::string plain(n, 'w');
        const std::string block = EncodeText(plain, "k").output;
        ASSERT_EQ(block[n / UUE_LINE_BYTES * UUE_FULL_LINE_CHARS], '>');
        const std::string mails[] = {
            "Hi\n" + block,
            "Hi\n" + Quote(block, "> "),
            Quote(block, ">"),
            transport::Fold(block, 20, "\n"),
            "Hi\n\n" + transport::Fold(block, 33, "\r\n") + "\nGru\u00DF\n",
            Quote(transport::Fold(block, 20, "\n"), "> "),
        };
        for (const std::string& mail : mails) {
            const CommandResult r = DecodeText(mail, "k");
            ASSERT_TRUE(r.ok()) << r.message << "\n" << mail;
            EXPECT_EQ(r.output, plain);
        }
    }
    // A line of 39 bytes quoted with ">" and wrapped at 41 columns: its
    // first piece, quote mark included, reads as a 30-byte line too, but
    // then the piece after it is explained by nothing; read as quoted and
    // wrapped, every line is.
    const std::string line39 = EncodeText(std::string(39, 'q'), "k", TextForm::Raw).output;
    const CommandResult quotedThenWrapped = DecodeText(transport::Fold(Quote(line39, ">"), 41, "\n"), "k", TextForm::Raw);
    EXPECT_TRUE(quotedThenWrapped.ok()) << quotedThenWrapped.message;
    EXPECT_EQ(quotedThenWrapped.output, std::string(39, 'q'));
    // That line cut after its first character, when its second is a grave
    // accent: not a quote mark and the line of no bytes that ends a block.
    const std::string full = EncodeText(std::string(UUE_LINE_BYTES, 'w'), "k").output;
    for (const std::string& mail : {"Hi\n" + full + ">`\n\nGru\u00DF\n", Quote(full + ">`\n", "> ")}) {
        const CommandResult r = DecodeText(mail, "k");
        EXPECT_EQ(r.message, "Der verschl\u00FCsselte Text ist unvollst\u00E4ndig: Er endet mitten in Zeile " +
                                 std::string(mail[0] == 'H' ? "3." : "2."))
            << mail;
    }
}

TEST(DecodeText, RefusesADamagedBlockRatherThanLoseItsPart)
{
    const std::string block = EncodeText(std::string(200, 'd'), "k").output; // 4 full lines and a short one
    const std::string cutOff = "Der verschl\u00FCsselte Text ist unvollst\u00E4ndig: ";
    const std::string damaged = "Der verschl\u00FCsselte Text ist besch\u00E4digt: ";
    struct Case {
        std::string mail;
        Refusal refusal;
        std::string message;
    };
    const Case cases[] = {
        // A selection that stopped inside the last line, or inside a full one.
        {"Hallo,\n" + block.substr(0, block.size() - 5), Refusal::CutOff, cutOff + "Er endet mitten in Zeile 6."},
        {"Hallo,\n" + block.substr(0, 3 * UUE_FULL_LINE_CHARS + 20) + "\n", Refusal::CutOff,
         cutOff + "Er endet mitten in Zeile 5."},
        // One that started inside the first line.
        {block.substr(10) + "\nGru\u00DF\n", Refusal::CutOff,
         cutOff + "Er beginnt mitten in einer Zeile (Zeile 1)."},
        // What is left of a first line that a client wrapped, its last piece
        // a grave accent alone, which reads as a line of no bytes.
        {"Hallo,\n" + block.substr(40, 21) + "\n`\n" + block.substr(UUE_FULL_LINE_CHARS), Refusal::CutOff,
         cutOff + "Er beginnt mitten in einer Zeile (Zeile 2)."},
        // The same with the blanks at that line's end wrapped onto a line
        // of their own.
        {"Hallo,\n" + block.substr(40, 21) + "\n  \n" + block.substr(UUE_FULL_LINE_CHARS), Refusal::CutOff,
         cutOff + "Er beginnt mitten in einer Zeile (Zeile 2)."},
        // The same with a last piece of three grave accents, which is also
        // what chat writes before a code block.
        {"Hallo,\n" + block.substr(40, 21) + "\n```\n" + block.substr(UUE_FULL_LINE_CHARS), Refusal::CutOff,
         cutOff + "Er beginnt mitten in einer Zeile (Zeile 2)."},
        // A grave accent alone after the first line (the last piece of a
        // wrapped line, say), which reads as the line of no bytes that ends a
        // block, and the block's next line, damaged, after it.
        {block.substr(0, UUE_FULL_LINE_CHARS) + "`\n" + block.substr(UUE_FULL_LINE_CHARS, 30) + "a" +
             block.substr(UUE_FULL_LINE_CHARS + 31),
         Refusal::Damaged, damaged + "Die L\u00E4nge von Zeile 3 passt nicht zu ihrem ersten Zeichen."},
        // A line broken in two, not at the column where the others are.
        {"Hallo,\n" + block.substr(0, 100) + "\n" + block.substr(100), Refusal::Damaged,
         damaged + "Die L\u00E4nge von Zeile 3 passt nicht zu ihrem ersten Zeichen."},
        // Part of a line lost.
        {"Hallo,\n" + block.substr(0, 2 * UUE_FULL_LINE_CHARS) + block.substr(3 * UUE_FULL_LINE_CHARS, 50) + "\n" +
             block.substr(4 * UUE_FULL_LINE_CHARS), Refusal::Damaged,
         damaged + "Die L\u00E4nge von Zeile 4 passt nicht zu ihrem ersten Zeichen."},
        // A character that no uuencoder writes, in the middle of the block.
        {"Hallo,\n" + block.substr(0, UUE_FULL_LINE_CHARS + 30) + "a" + block.substr(UUE_FULL_LINE_CHARS + 31),
         Refusal::Damaged,
         damaged + "Zeile 3 enth\u00E4lt Zeichen, die kein Uuencoder schreibt."},
        // The short last line doubled.
        {block + block.substr(4 * UUE_FULL_LINE_CHARS), Refusal::Damaged,
         damaged + "Zeile 5 ist k\u00FCrzer als eine volle Zeile, steht aber nicht am Ende."},
        {"Hallo,\n" + block + "\nund noch einmal:\n" + EncodeText(std::string(200, 'e'), "k").output,
         Refusal::SeveralBlocks,
         "Der Text enth\u00E4lt mehr als einen verschl\u00FCsselten Block (der zweite beginnt in Zeile 9)."},
    };
    for (const Case& c : cases) {
        const CommandResult r = DecodeText(c.mail, "k");
        EXPECT_EQ(r.refusal, c.refusal) << c.mail;
        EXPECT_EQ(r.message, c.message) << c.mail;
        EXPECT_TRUE(r.output.empty());
    }
}

// What mail and chat do to a block, each undone exactly or refused by name.
class Transport : public ::testing::Test {
protected:
    static std::vector<std::string> Lines(const std::string& text) { return transport::Lines(text); }
    static std::string Join(const std::vector<std::string>& lines) { return transport::Join(lines, "\n"); }
    static std::string Fold(const std::string& text, size_t width) { return transport::Fold(text, width, "\n"); }
    static std::string Prefix(const std::string& text, const std::string& prefix)
    {
        return transport::Prefix(text, prefix, "\n");
    }

    static std::string Suffix(const std::string& text, const std::string& suffix)
    {
        std::vector<std::string> lines = Lines(text);
        for (std::string& line : lines)
            line += suffix;
        return Join(lines);
    }

    // Quoted-printable as a mail client writes it: "=" as "=3D", lines kept
    // under 76 characters (or a shorter limit) with soft breaks.
    static std::string QuotedPrintable(const std::string& text, size_t limit = 76)
    {
        std::string out;
        for (const std::string& line : Lines(text)) {
            std::string encoded;
            for (char c : line)
                encoded += c == '=' ? std::string("=3D") : std::string(1, c);
            while (encoded.size() > limit - 1) {
                size_t cut = limit - 1;
                while (cut > limit - 4 && encoded[cut - 1] != '=' && encoded[cut - 2] == '=')
                    --cut; // never inside "=XX"
                if (encoded[cut - 1] == '=' || encoded[cut - 2] == '=')
                    cut -= encoded[cut - 1] == '=' ? 1 : 2;
                out += encoded.substr(0, cut) + "=\r\n";
                encoded.erase(0, cut);
            }
            out += encoded + "\r\n";
        }
        return out;
    }

    static std::string Html(const std::string& text) { return transport::Html(text); }

    static std::string DropLine(const std::string& text, size_t index)
    {
        std::vector<std::string> lines = Lines(text);
        lines.erase(lines.begin() + static_cast<ptrdiff_t>(index));
        return Join(lines);
    }

    static std::string DoubleLine(const std::string& text, size_t index)
    {
        std::vector<std::string> lines = Lines(text);
        lines.insert(lines.begin() + static_cast<ptrdiff_t>(index), lines[index]);
        return Join(lines);
    }
};

// The reverse: a data line that ends in its own "=", longer with its HTML
// entities than any line that a quoted-printable encoder writes, and the
// next line cut after its first character. Read as quoted-printable, the "="
// and that character would make one whole line; but no encoder breaks a
// line that short.
TEST_F(Transport, EqualsSignPastTheEncodersLimitIsData)
{
    const std::string data(UUE_LINE_BYTES + 20, 'x');
    std::string key;
    std::string block;
    for (int k = 0; k < 5000 && key.empty(); ++k) {
        const std::string encoded = EncodeText(data, "k" + std::to_string(k), TextForm::Raw).output;
        if (encoded[UUE_MAX_LINE_CHARS - 1] == '=' && encoded.find("=3D") == std::string::npos &&
            Html(encoded.substr(0, UUE_MAX_LINE_CHARS)).size() > 76) {
            key = "k" + std::to_string(k);
            block = encoded;
        }
    }
    ASSERT_FALSE(key.empty());
    const std::string mail = Html(block.substr(0, UUE_FULL_LINE_CHARS + 1)) + "\n\nGruss\n";
    const CommandResult r = DecodeText(mail, key, TextForm::Raw);
    EXPECT_EQ(r.message, "Der verschl\u00FCsselte Text ist unvollst\u00E4ndig: Er endet mitten in Zeile 2.");
    EXPECT_TRUE(r.output.empty());
}

// A quoted-printable line of 76 characters has its soft break "=" where its
// last character stood, which went to the next line; read as it stands, the
// line has just the right length. With blanks after the "=" (which transport
// may add) it must still be taken for quoted-printable.
TEST_F(Transport, SoftBreakWithBlanksAfterIt)
{
    // A text whose block holds no "=", so that nothing else shows the
    // encoding: one line of 53 characters.
    const std::string plain = "Treffen um acht am Bahnhof, Gruss Bernd";
    std::string key;
    std::string block;
    for (int k = 0; k < 100 && key.empty(); ++k) {
        const std::string encoded = EncodeText(plain, "k" + std::to_string(k)).output;
        if (encoded.find('=') == std::string::npos) {
            key = "k" + std::to_string(k);
            block = encoded;
        }
    }
    ASSERT_EQ(block.size(), 53u + 2);
    const std::string quoted = Prefix(block, std::string(22, '>') + " "); // 76 characters
    const std::string mail = "Hallo,\r\n\r\n" + Suffix(QuotedPrintable(quoted), " ") + "\nGruss\n";
    ASSERT_NE(mail.find("= \n"), std::string::npos) << mail;
    const CommandResult r = DecodeText(mail, key);
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.output, plain);
}

// A selection that stops inside an "=3D" of a quoted-printable mail leaves
// "=" or "=3" at the end of a row, before the text after it: no encoder
// writes either, so the "=" is taken for neither data nor a soft break,
// and the block is cut there.
TEST_F(Transport, QuotedPrintableCutInsideAnEscape)
{
    const std::string plain = "Treffen um 9 Uhr am S\u00FCdtor\n";
    std::string key, qp;
    for (int k = 0; qp.empty() && k < 1000; ++k) {
        const std::string encoded = QuotedPrintable(EncodeText(plain, "k" + std::to_string(k)).output);
        if (encoded.find("=3D") != std::string::npos) {
            key = "k" + std::to_string(k);
            qp = encoded;
        }
    }
    ASSERT_FALSE(qp.empty());
    const size_t escape = qp.find("=3D");
    for (const size_t left : {1, 2}) {
        const std::string mail = "Hallo,\r\n\r\n" + qp.substr(0, escape + left) + "\r\n\r\nGruss\r\n";
        const CommandResult r = DecodeText(mail, key);
        EXPECT_EQ(r.refusal, Refusal::CutOff) << left << ": " << r.message << "\n" << mail;
        EXPECT_EQ(r.message, "Der verschl\u00FCsselte Text ist unvollst\u00E4ndig: Er endet mitten in Zeile 3.")
            << left;
    }
}

TEST_F(Transport, EveryRowGivesTheTextOrItsRefusal)
{
    const std::string key = "passwort";
    const std::string plain = "Hallo Anna,\nwir treffen uns am Donnerstag um acht vor dem Caf\u00E9 \u201EZur Post\u201C.\n"
                              "Bring bitte die Unterlagen mit \u2013 und die 50 \u20AC f\u00FCr J\u00F6rg.\nGr\u00FC\u00DFe, Bernd\n";
    const std::string block = EncodeText(plain, key).output;
    ASSERT_EQ(Lines(block).size(), 4u); // three full lines and a short one
    const std::string mail = "Hallo,\n\n" + block + "\nGruss\n";
    const std::string cutOff = "Der verschl\u00FCsselte Text ist unvollst\u00E4ndig: ";
    const std::string damaged = "Der verschl\u00FCsselte Text ist besch\u00E4digt: ";
    const std::string wrongKey = "Der Schl\u00FCssel passt nicht, oder der Text ist besch\u00E4digt: Der "
                                 "entschl\u00FCsselte Text enth\u00E4lt Steuerzeichen, die in keinem geschriebenen "
                                 "Text vorkommen.";
    struct Row {
        const char* what;
        std::string text;
        std::string key;
        Refusal refusal; // None: the text comes back
        std::string message;
    };
    const Row rows[] = {
        {"as written", mail, key, Refusal::None, ""},
        {"LF line ends", WithoutCr(mail), key, Refusal::None, ""},
        {"wrapped at 60", Fold(mail, 60), key, Refusal::None, ""},
        {"wrapped at 72", Fold(Prefix(block, "> > > > > > "), 72), key, Refusal::None, ""},
        {"wrapped at 76 after quoting", Fold(Prefix(block, "> > > > > > > > "), 76), key, Refusal::None, ""},
        {"wrapped, then quoted", Prefix(Fold(block, 50), "> > "), key, Refusal::None, ""},
        {"quoted, wrapped, quoted", Prefix(Fold(Prefix(block, "> "), 40), "> "), key, Refusal::None, ""},
        {"quoted with |", Prefix(block, "| "), key, Refusal::None, ""},
        {"indented, trailing blanks", Suffix(Prefix(block, "    "), " \t"), key, Refusal::None, ""},
        {"quoted-printable", "Hallo,\r\n\r\n" + QuotedPrintable(block), key, Refusal::None, ""},
        {"quoted-printable, quoted deeply", QuotedPrintable(Prefix(block, "> > > > > > > > ")), key, Refusal::None,
         ""},
        // Encoders break lines at 76 columns; a soft break far before that
        // is where the text was cut, or an "=" of the data: either way no
        // whole block.
        {"quoted-printable with short lines", QuotedPrintable(Prefix(block, "> "), 40), key, Refusal::CutOff,
         cutOff + "Er beginnt mitten in einer Zeile (Zeile 1)."},
        {"quoted-printable, then quoted", Prefix(QuotedPrintable(Prefix(block, "> > > > > > > > ")), "> "), key,
         Refusal::None, ""},
        {"HTML entities", Html(Prefix(block, "> ")), key, Refusal::None, ""},
        {"HTML, then quoted-printable", QuotedPrintable(Html(Prefix(block, "> "))), key, Refusal::None, ""},
        {"byte order mark", "\xEF\xBB\xBF" + block, key, Refusal::None, ""},
        {"last line cut", block.substr(0, block.size() - 5), key, Refusal::CutOff,
         cutOff + "Er endet mitten in Zeile 4."},
        {"last line cut, signature after", WithoutCr(block).substr(0, block.size() - 5 - 5 - 3) + "\n-- \nBernd\n",
         key, Refusal::CutOff, cutOff + "Er endet mitten in Zeile 4."},
        {"cut by two, signature after", WithoutCr(block).substr(0, block.size() - 5 - 3) + "\n-- \nBernd\n", key,
         Refusal::CutOff, cutOff + "Er endet mitten in Zeile 4."},
        {"cut inside a full line, text after", block.substr(0, UUE_FULL_LINE_CHARS * 2 + 40) + "\r\n\r\nGruss\r\n", key,
         Refusal::CutOff, cutOff + "Er endet mitten in Zeile 3."},
        {"cut at the start", block.substr(20), key, Refusal::CutOff, cutOff + "Er beginnt mitten in einer Zeile (Zeile 1)."},
        {"wrapped and cut", Fold(block.substr(0, block.size() - 10), 40), key, Refusal::CutOff,
         cutOff + "Er endet mitten in Zeile 7."},
        {"a line dropped", DropLine(block, 1), key, Refusal::WrongKeyOrDamaged, wrongKey},
        {"a line doubled", DoubleLine(block, 1), key, Refusal::WrongKeyOrDamaged, wrongKey},
        {"the last line doubled", DoubleLine(block, 3), key, Refusal::Damaged,
         damaged + "Zeile 4 ist k\u00FCrzer als eine volle Zeile, steht aber nicht am Ende."},
        // Rows of two widths are what a text browser makes of a block too,
        // so only the text shows that a whole line went missing.
        {"a line lost between rows of two widths", Fold(block, 40).substr(0, 41 + 22) + Fold(block.substr(126), 50),
         key, Refusal::WrongKeyOrDamaged, wrongKey},
        {"key with one letter more", block, key + "!", Refusal::WrongKeyOrDamaged, wrongKey},
        {"key in other case", block, "Passwort", Refusal::WrongKeyOrDamaged, wrongKey},
        {"another key", block, "geheim", Refusal::WrongKeyOrDamaged, wrongKey},
    };
    for (const Row& row : rows) {
        const CommandResult r = DecodeText(row.text, row.key);
        EXPECT_EQ(r.refusal, row.refusal) << row.what << ": " << r.message << "\n" << row.text;
        if (row.refusal == Refusal::None)
            EXPECT_EQ(r.output, plain) << row.what;
        else
            EXPECT_EQ(r.message, row.message) << row.what;
    }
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
        Replace(crlf, "\r\n", "\r\r\n"),
        "begin 644 big\n" + crlf + "`\nend\n",
        // Rebuilt lines rather than the text's own.
        Quote(Replace(crlf, "\r\n", "\n"), "> "),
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
    broken[UUE_FULL_LINE_CHARS * 3000 + 30] = '\n'; // a line cut in two, some 189 KB in
    const std::pair<std::string, std::string> cases[] = {
        {broken, "Der verschl\u00FCsselte Text ist besch\u00E4digt: Die L\u00E4nge von Zeile 3001 passt nicht zu "
                 "ihrem ersten Zeichen."},
        {crlf.substr(0, crlf.size() - 9),
         "Der verschl\u00FCsselte Text ist unvollst\u00E4ndig: Er endet mitten in Zeile 5556."},
        // Lines that lost their line ends are no text that a uuencoder writes.
        {Replace(crlf, "\r\n", ""), "Der Text ist kein verschl\u00FCsselter Text."},
    };
    for (const auto& [text, message] : cases) {
        const CommandResult r = DecodeText(text, "k", TextForm::Raw);
        EXPECT_EQ(r.message, message);
        EXPECT_TRUE(r.output.empty());
    }
}

// Decode takes runs of full lines as the writer wrote them in one sweep;
// a line deep inside such a run that is not one must still be read, healed
// or refused exactly as it is on its own, with its own line number.
TEST_F(LargeText, ALineThatBreaksARunOfFullLines)
{
    const std::string data = RandomData(45 * 2000, 8);
    const std::string crlf = EncodeText(data, "k", TextForm::Raw).output;
    // The first line from the 1001st on with a grave accent, which may be
    // written as the space that Python's binascii writes for the same value.
    const size_t grave = crlf.find('`', 1000 * UUE_FULL_LINE_CHARS);
    const size_t at = grave / UUE_FULL_LINE_CHARS * UUE_FULL_LINE_CHARS;
    ASSERT_EQ(at, 1000u * UUE_FULL_LINE_CHARS); // with this data
    const auto changed = [&](size_t column, const std::string& with, size_t length = 1) {
        std::string text = crlf;
        return text.replace(at + column, length, with);
    };
    const std::string damaged = "Der verschl\u00FCsselte Text ist besch\u00E4digt: ";
    const std::string foreign = damaged + "Zeile 1001 enth\u00E4lt Zeichen, die kein Uuencoder schreibt.";
    const std::string length = damaged + "Die L\u00E4nge von Zeile 1001 passt nicht zu ihrem ersten Zeichen.";
    const std::pair<std::string, std::string> cases[] = {
        {changed(grave - at, " "), ""},
        {changed(61, "\r\r\n", 2), ""},
        {changed(61, "\n", 2), ""},
        {changed(61, "\r", 2), ""},
        {changed(61, "  \r\n", 2), ""}, // trailing blanks
        {changed(30, "a"), foreign},
        {changed(30, "\x7F"), foreign},
        {changed(60, "\xC3\xA4", 1), foreign},
        {changed(0, "L"), damaged + "Zeile 1001 ist k\u00FCrzer als eine volle Zeile, steht aber nicht am Ende."},
        {changed(0, "J"), length},
        {changed(20, "", 1), length},
        {changed(20, "!!"), length},
    };
    for (const auto& [text, message] : cases) {
        const CommandResult r = DecodeText(text, "k", TextForm::Raw);
        EXPECT_EQ(r.message, message) << text.substr(at, 70);
        EXPECT_EQ(r.output, message.empty() ? data : std::string()) << text.substr(at, 70);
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

// The steps of the transport model that stand for one program each write
// what that program writes: known answers taken from Python's email and
// html modules, Go's escapers and neomutt's pager. A step that wrote
// something no program writes would have the fuzz target ask Decode about
// mails nobody sends.
TEST(TransportModel, StepsWriteWhatTheirProgramsWrite)
{
    // A line that is 76 characters once escaped, one of 77 whose escape
    // would stand across the break, a quoted line of 79, a signature's mark.
    const std::string a71(71, 'A'), a72(72, 'A');
    const std::string text = "M" + a71 + "=B\r\nM" + a72 + "=B\r\n>" + std::string(39, 'Q') + "=" +
                             std::string(38, 'R') + "\r\n-- \r\n";
    const std::string quoted = ">" + std::string(39, 'Q') + "=3D";
    struct {
        size_t limit;
        std::string expected; // email.quoprimime.body_encode(text, limit, eol="\r\n")
    } const bodies[] = {
        {76, "M" + a71 + "=3DB\r\nM" + a72 + "=\r\n=3DB\r\n" + quoted + std::string(32, 'R') + "=\r\n" +
                 std::string(6, 'R') + "\r\n--=20\r\n"},
        {78, "M" + a71 + "=3DB\r\nM" + a72 + "=3DB\r\n" + quoted + std::string(34, 'R') + "=\r\n" +
                 std::string(4, 'R') + "\r\n--=20\r\n"},
        {72, "M" + std::string(70, 'A') + "=\r\nA=3DB\r\nM" + std::string(70, 'A') + "=\r\nAA=3DB\r\n" + quoted +
                 std::string(28, 'R') + "=\r\n" + std::string(10, 'R') + "\r\n--=20\r\n"},
    };
    for (const auto& body : bodies)
        EXPECT_EQ(transport::EmailQuotedPrintable(text, body.limit), body.expected) << body.limit;
    // Bytes that are not printable ASCII escaped, a lone CR a line end.
    EXPECT_EQ(transport::EmailQuotedPrintable("Gru\xC3\x9F\tx\x0C\rz", 76), "Gru=C3=9F\tx=0C\r\nz");

    const std::string specials = "a&b<c>d\"e'f+g";
    EXPECT_EQ(transport::EscapedHtml(specials, transport::HtmlEscaper::GoEscapeString),
              "a&amp;b&lt;c&gt;d&#34;e&#39;f+g");
    EXPECT_EQ(transport::EscapedHtml(specials, transport::HtmlEscaper::GoTemplate),
              "a&amp;b&lt;c&gt;d&#34;e&#39;f&#43;g");
    EXPECT_EQ(transport::EscapedHtml(specials, transport::HtmlEscaper::Python), "a&amp;b&lt;c&gt;d&quot;e&#x27;f+g");

    EXPECT_EQ(transport::SpaceStuffing(">XYZ\n a\nFrom x\nFromage\nM>\n", "\n"), " >XYZ\n  a\n From x\nFromage\nM>\n");
    const std::string flowed = ">XYZ\n>>XYZ\n> XYZ\n >XYZ\n  indented\n>\n-- \n";
    EXPECT_EQ(transport::FlowedDisplay(flowed, true, "\n"), "> XYZ\n> > XYZ\n> XYZ\n>XYZ\n indented\n>\n-- \n");
    EXPECT_EQ(transport::FlowedDisplay(flowed, false, "\n"), "> XYZ\n>> XYZ\n> XYZ\n>XYZ\n indented\n>\n-- \n");
}

// Decode undoes each of those programs' work on a block of several lines,
// also a 30-byte last line that starts with ">" (stuffed, or shown as a
// quote).
TEST(TransportModel, DecodeUndoesEachProgramsStep)
{
    const std::string texts[] = {
        "Treffen um 9 Uhr am S\u00FCdtor, 113,50 \u20AC Eintritt; \"Bernd's\" Karte + 2 <G\u00E4ste> & Anna\n",
        std::string(45, 'x') + "Treffen um 9 Uhr am Suedtor!!!",
    };
    using transport::Step;
    const transport::Action steps[] = {
        {Step::EscapedHtml, 0},          {Step::EscapedHtml, 1},          {Step::EscapedHtml, 2},
        {Step::EmailQuotedPrintable, 0}, {Step::EmailQuotedPrintable, 1}, {Step::EmailQuotedPrintable, 2},
        {Step::SpaceStuffing, 0},        {Step::FlowedDisplay, 0},        {Step::FlowedDisplay, 1},
    };
    for (const std::string& text : texts) {
        const CommandResult encoded = EncodeText(text, "geheim");
        ASSERT_TRUE(encoded.ok()) << encoded.message;
        for (const transport::Action& step : steps) {
            const std::string mail = transport::Apply(encoded.output, step, "\r\n");
            const CommandResult decoded = DecodeText(mail, "geheim");
            EXPECT_TRUE(decoded.ok()) << static_cast<int>(step.step) << "(" << step.parameter << "): " << decoded.message
                                      << "\n" << mail;
            EXPECT_EQ(decoded.output, text) << static_cast<int>(step.step) << "(" << step.parameter << ")";
        }
    }
}

} // namespace
} // namespace orvane
