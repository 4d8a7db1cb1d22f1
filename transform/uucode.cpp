#include "transform/uucode.h"

#include "transform/keyed.h"
#include "transform/kernels.h"
#include "transform/words.h"

#include <cstring>

namespace orvane {

namespace {

// Value 0 is the grave accent rather than the space, so that no line holds a
// space that mail or chat could strip.
constexpr char kAlphabet[64] = {
    '`', '!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
    '0', '1', '2', '3', '4', '5', '6', '7',  '8', '9', ':', ';', '<', '=', '>', '?',
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G',  'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W',  'X', 'Y', 'Z', '[', '\\', ']', '^', '_',
};

constexpr char kBeginPrefix[] = "begin 666 ";
constexpr int32_t kBeginPrefixLength = sizeof kBeginPrefix - 1;

// The mask folds the grave accent (96 - 32 = 64) onto 0, the value of the space, and keeps the
// result within 0 to 63 for any byte. "M" gives 45.
inline unsigned ValueOf(unsigned char c)
{
    return (c - 32u) & 63u;
}

inline bool IsLineEnd(unsigned char c)
{
    return c == '\r' || c == '\n';
}

// Narrower than UuIsLineCharacter: the space is left out, because Encode writes value 0 as the
// grave accent.
inline bool IsDataCharacter(unsigned char c)
{
    return c >= 0x21 && c <= 0x60;
}

// Rounds up, as a partly used group is still written whole: 3 bytes take one group, 4 take two, 45
// take 15.
inline int32_t GroupsFor(int32_t bytes)
{
    return (bytes + 2) / 3;
}

// Splits 24 bits into four 6-bit values. The bytes 0x43 0x61 0x74 give 16, 54, 5 and 52, written
// "0V%T". Each argument must be below 256, since the first index is not masked.
inline char* WriteGroup(char* out, unsigned b1, unsigned b2, unsigned b3)
{
    out[0] = kAlphabet[b1 >> 2];
    out[1] = kAlphabet[((b1 << 4) | (b2 >> 4)) & 63];
    out[2] = kAlphabet[((b2 << 2) | (b3 >> 6)) & 63];
    out[3] = kAlphabet[b3 & 63];
    return out + 4;
}

// ASCII-only case folding: the result must not depend on the locale.
bool StartsWithNoCase(const unsigned char* text, int32_t left, const char* word, int32_t wordLength)
{
    // Comes before the loop so that no byte at or past text + left is read.
    if (left < wordLength)
        return false;
    // Only the text is folded, so word must be given in lower case.
    for (int32_t i = 0; i < wordLength; ++i) {
        unsigned char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(word[i]))
            return false;
    }
    return true;
}

// Whether the line at text, up to its line end or the end of the text, is
// exactly one data line as the writer writes it.
bool IsCompleteDataLine(const unsigned char* text, int32_t left)
{
    if (left < 1 || !IsDataCharacter(text[0]))
        return false;
    // An upper-case "E" stands for 37 bytes, hence 13 groups and 53 characters; a line starting
    // with "END" is data only at exactly that length. A lower-case "e" lies above 0x60 and was
    // refused above.
    const int32_t expected = 1 + 4 * GroupsFor(static_cast<int32_t>(ValueOf(text[0])));
    int32_t n = 1;
    while (n < left && !IsLineEnd(text[n])) {
        // Stopping at the expected length bounds the scan, however long the line is.
        if (n >= expected || !IsDataCharacter(text[n]))
            return false;
        ++n;
    }
    return n == expected;
}

// A frame line ("begin 644 x", "end", "End of text") is skipped. A data line
// that merely starts with those letters is not: the writer can produce one.
bool IsFrameLine(const unsigned char* text, int32_t left)
{
    // The cheap prefix test goes first, so the whole line is scanned only when it could be a frame
    // line.
    if (!StartsWithNoCase(text, left, "begin", 5) && !StartsWithNoCase(text, left, "end", 3))
        return false;
    return !IsCompleteDataLine(text, left);
}

} // namespace

namespace {

// The writer and the reader with data byte k XORed with keystream[k % 256]
// (extended; all zeros for the plain functions).
int Encode(const uint8_t* source, int32_t count, char* destination, int32_t* length, const char* name,
           unsigned options, const uint8_t* keystream)
{
    if (source == nullptr || destination == nullptr || length == nullptr)
        return 0;

    char* out = destination;
    if (options & UUE_BEGIN_LINE) {
        if (name == nullptr)
            return 0;
        // strnlen reads at most UUE_NAME_LIMIT characters, so a name with no terminator within
        // them is refused without reading further.
        const int32_t nameLength = static_cast<int32_t>(strnlen(name, UUE_NAME_LIMIT));
        if (nameLength >= UUE_NAME_LIMIT)
            return 0;
        // The 2 is for CR LF: "a.txt" gives 10 + 5 + 2 = 17 characters.
        const int32_t lineLength = kBeginPrefixLength + nameLength + 2;
        const int32_t capacity = *length;
        char line[kBeginPrefixLength + UUE_NAME_LIMIT + 2];
        std::memcpy(line, kBeginPrefix, kBeginPrefixLength);
        std::memcpy(line + kBeginPrefixLength, name, nameLength);
        std::memcpy(line + kBeginPrefixLength + nameLength, "\r\n", 2);
        if (lineLength > capacity) {
            // Even on failure the part of the begin line that fits is written, while *length keeps
            // its old value.
            if (capacity > 0)
                std::memcpy(out, line, capacity);
            return 0;
        }
        std::memcpy(out, line, lineLength);
        out += lineLength;
    }

    // Full lines start with "M", so a doubled dot only ever concerns the last.
    const int32_t fullLines = count > 0 ? count / UUE_LINE_BYTES : 0;
    // 100 bytes make two full lines, 126 characters for 90 bytes, and leave 10 bytes for the short
    // line below. Full lines start at data byte 0, so the kernel gets the keystream from its
    // start.
    if (fullLines > 0) {
        detail::ActiveKernels().encodeLines(source, static_cast<size_t>(fullLines), out, keystream);
        out += static_cast<size_t>(fullLines) * UUE_FULL_LINE_CHARS;
    }
    const int32_t taken = fullLines * UUE_LINE_BYTES;
    if (taken < count) {
        const int32_t lineBytes = count - taken;
        const char lengthCharacter = kAlphabet[lineBytes];
        *out++ = lengthCharacter;
        // Only a remainder of 14 bytes has "." as its length character. The second dot is extra to
        // the line's count, and Read does not remove it.
        if ((options & UUE_DOUBLE_DOT) != 0 && lengthCharacter == '.')
            *out++ = '.';
        const uint8_t* in = source + taken;
        // The keystream position follows the data, not the line: after 270 bytes it is 14. The
        // loop then indexes up to 43 bytes further without wrapping, so the extended array must
        // repeat the keystream past byte 255.
        const uint8_t* ks = keystream + (taken & 255);
        for (int32_t i = 0; i < lineBytes; i += 3) {
            // The fill byte 0x20 goes in after the cipher, as it would on a copy.
            const unsigned b2 = i + 1 < lineBytes ? in[i + 1] ^ ks[i + 1] : 0x20u;
            const unsigned b3 = i + 2 < lineBytes ? in[i + 2] ^ ks[i + 2] : 0x20u;
            out = WriteGroup(out, in[i] ^ ks[i], b2, b3);
        }
        *out++ = '\r';
        *out++ = '\n';
    }

    if (options & UUE_END_LINES) {
        std::memcpy(out, "`\r\nend\r\n", 8);
        out += 8;
    }
    *length = static_cast<int32_t>(out - destination);
    return 1;
}

// Each pass of the loop starts at a line end, inside a skipped line or at a length character.
// total counts the bytes of finished lines and is also the keystream position of the next one.
UuReadResult Read(const char* source, int32_t count, uint8_t* destination, int32_t room, const uint8_t* keystream)
{
    if (source == nullptr || destination == nullptr)
        return {UU_READ_BAD_ARGUMENT, 0};
    const detail::Kernels& kernels = detail::ActiveKernels();

    const unsigned char* text = reinterpret_cast<const unsigned char*>(source);
    int32_t pos = 0;
    int32_t total = 0;
    bool skipping = false;
    bool cutOff = false;

    while (pos < count) {
        const unsigned char c = text[pos];
        // CR and LF each count alone, so CR LF, a lone LF and blank lines all pass here.
        if (IsLineEnd(c)) {
            ++pos;
            skipping = false;
            continue;
        }
        if (skipping) {
            ++pos;
            continue;
        }
        if (c == 'M') { // never a frame line
            detail::LineCursor cursor{text, count, pos, destination, total, room, keystream};
            kernels.decodeLines(cursor);
            // An unmoved cursor means the kernel took no line. Control must then fall through to
            // the code below, which moves on or reports the failure; going round again would loop
            // forever.
            if (cursor.pos != pos) {
                pos = cursor.pos;
                total = cursor.total;
                continue;
            }
        }
        // pos stays where it is; the skipping branch consumes the line from its first character on
        // the next passes.
        if (IsFrameLine(text + pos, count - pos)) {
            skipping = true;
            continue;
        }

        ++pos;
        const int32_t lineBytes = static_cast<int32_t>(ValueOf(c));
        if (lineBytes == 0)
            continue;
        // Checked before any byte of the line is written, so total never passes room. Lengths up
        // to 63 are accepted here, not just 45.
        if (lineBytes > room - total)
            return {UU_READ_NO_ROOM, total};

        uint8_t* out = destination + total;
        int32_t written = 0;
        while (written < lineBytes) {
            unsigned v[4];
            for (unsigned& value : v) {
                if (pos < count) {
                    const unsigned char g = text[pos];
                    // A line end inside a group drops that whole group. Even a one-byte line needs
                    // all four characters after its length character.
                    if (IsLineEnd(g))
                        return {UU_READ_SHORT_LINE, total + written};
                    value = ValueOf(g);
                    ++pos;
                } else {
                    // The group loop runs on with zeros until the line has its full count, so a
                    // cut-off text still yields lineBytes bytes for its last line.
                    value = 0;
                    cutOff = true;
                }
            }
            // The inverse of WriteGroup: 16, 54, 5 and 52 give 0x43 0x61 0x74 again. The casts
            // drop bits that belong to the byte before.
            const uint8_t bytes[3] = {
                static_cast<uint8_t>((v[0] << 2) | (v[1] >> 4)),
                static_cast<uint8_t>((v[1] << 4) | (v[2] >> 2)),
                static_cast<uint8_t>((v[2] << 6) | v[3]),
            };
            // Stopping at lineBytes discards the fill bytes of a short last group.
            for (int k = 0; k < 3 && written < lineBytes; ++k, ++written)
                out[written] = bytes[k] ^ keystream[(total + written) & 255];
        }
        total += lineBytes;
    }
    return {cutOff ? UU_READ_CUT_OFF : UU_READ_OK, total};
}

} // namespace

// The offset is folded into the extended copy, so Encode can count from 0: with keyOffset 300,
// data byte 0 meets keystream byte 44. Data split into pieces can thus go on with the keystream by
// passing each piece's start.
int UuEncodeKeyed(const uint8_t* source, int32_t count, char* destination, int32_t* length, const char* name,
                  unsigned options, const uint8_t keystream[KEYSTREAM_LENGTH], unsigned keyOffset)
{
    uint8_t extended[detail::EXTENDED_KEYSTREAM_LENGTH];
    detail::ExtendKeystream(keystream, keyOffset, extended);
    return Encode(source, count, destination, length, name, options, extended);
}

UuReadResult UuReadKeyed(const char* source, int32_t count, uint8_t* destination, int32_t room,
                         const uint8_t keystream[KEYSTREAM_LENGTH], unsigned keyOffset)
{
    uint8_t extended[detail::EXTENDED_KEYSTREAM_LENGTH];
    detail::ExtendKeystream(keystream, keyOffset, extended);
    return Read(source, count, destination, room, extended);
}

int UuEncode(const uint8_t* source, int32_t count, char* destination, int32_t* length,
             const char* name, unsigned options)
{
    return Encode(source, count, destination, length, name, options, detail::kZeroKeystream);
}

UuReadResult UuRead(const char* source, int32_t count, uint8_t* destination, int32_t room)
{
    return Read(source, count, destination, room, detail::kZeroKeystream);
}

int32_t UuEncodedBound(int32_t count)
{
    if (count < 0)
        count = 0;
    if (count > UUE_MAX_COUNT)
        return -1;
    // For 100 bytes this is 6 + 133 + 281 = 420: data lines of 126 + 19 characters, 8 for the
    // closing lines, and 267 for a begin line with a 255-character name.
    return (count / 45) * 3 + (count * 4) / 3 + 281;
}

int UuDecode(const char* source, int32_t count, uint8_t* destination, int32_t* length)
{
    if (length == nullptr)
        return 0;
    const UuReadResult result = UuRead(source, count, destination, *length);
    // A cut-off text counts as success here, and *length then includes its made-up last bytes. A
    // caller that must tell the two apart needs UuRead.
    if (result.status != UU_READ_OK && result.status != UU_READ_CUT_OFF)
        return 0;
    *length = result.length;
    return 1;
}

bool UuIsLineCharacter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x60;
}

int32_t UuLineCharacters(char lengthCharacter)
{
    const auto u = static_cast<unsigned char>(lengthCharacter);
    if (u == ' ' || u == '`')
        return 1;
    if (u < '!' || u > 'M')
        return 0;
    // "#" gives 5 and "M" gives 61.
    return 1 + 4 * GroupsFor(static_cast<int32_t>(u - 32));
}

int32_t UuLineBytes(const char* line, int32_t length)
{
    // UuLineCharacters gives 0 for a character that starts no data line, which can't equal a
    // positive length, so this one comparison refuses those too.
    if (line == nullptr || length <= 0 || UuLineCharacters(line[0]) != length)
        return -1;
    // A word at a time: a byte below 0x20 or above 0x60 sets its high bit in
    // one of the two terms (each byte is below 0x80 or caught by the third).
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x8080808080808080u;
    const auto* text = reinterpret_cast<const unsigned char*>(line);
    int32_t i = 1;
    for (; length - i >= 8; i += 8) {
        const uint64_t w = detail::Load64(text + i);
        // 0x1F - 0x20 borrows and sets the high bit, 0x20 does not; above, 0x61 + 0x1F reaches
        // 0x80 while 0x60 stops at 0x7F. A borrow or carry into the next byte comes only from a
        // byte that already fails, so it can't cause a false refusal.
        const uint64_t below = (w - kOnes * 0x20) & ~w;
        const uint64_t above = w + kOnes * (0x7F - 0x60);
        if (((below | above | w) & kHigh) != 0)
            return -1;
    }
    for (; i < length; ++i)
        if (text[i] < 0x20 || text[i] > 0x60)
            return -1;
    const auto c = static_cast<unsigned char>(line[0]);
    return c == ' ' || c == '`' ? 0 : static_cast<int32_t>(c - 32);
}

namespace {

// Whether the characters of a line of `bytes` bytes that stand in
// line[0..length) where its last group's fill goes hold the bits of fill
// bytes of the given value: after one byte, the fill's top four bits end the
// second character, its low four and a second fill byte's top two the third,
// that byte's low six the fourth; after two, the fill's top two bits end the
// third and its low six are the fourth.
bool FillAgrees(const char* line, int32_t length, int32_t bytes, unsigned fill)
{
    if (bytes % 3 == 0)
        return true;
    const auto value = [&](int32_t at) { return static_cast<unsigned>((static_cast<unsigned char>(line[at]) - 0x20) & 0x3F); };
    const int32_t group = 1 + bytes / 3 * 4;
    const auto agrees = [&](int32_t at, unsigned mask, unsigned bits) { return at >= length || (value(at) & mask) == bits; };
    if (bytes % 3 == 1)
        return agrees(group + 1, 0x0F, fill >> 4) && agrees(group + 2, 0x3F, (fill & 0x0F) << 2 | fill >> 6) &&
               agrees(group + 3, 0x3F, fill & 0x3F);
    return agrees(group + 2, 0x03, fill >> 6) && agrees(group + 3, 0x3F, fill & 0x3F);
}

bool FilledWith(const char* line, int32_t length, unsigned fill)
{
    const int32_t bytes = UuLineBytes(line, length);
    return bytes >= 0 && FillAgrees(line, length, bytes, fill);
}

} // namespace

bool UuCouldBeCut(const char* head, int32_t length)
{
    if (head == nullptr || length <= 0 || length >= UuLineCharacters(head[0]))
        return false;
    const int32_t bytes = (static_cast<unsigned char>(head[0]) - 0x20) & 0x3F;
    return FillAgrees(head, length, bytes, 0x20) || FillAgrees(head, length, bytes, 0x00);
}

bool UuFilledAsWritten(const char* line, int32_t length)
{
    return FilledWith(line, length, 0x20);
}

bool UuFilledWithZero(const char* line, int32_t length)
{
    return FilledWith(line, length, 0x00);
}

size_t UuSpanFullLines(const char* text, size_t length, size_t* lines)
{
    *lines = 0;
    if (text == nullptr)
        return 0;
    return detail::ActiveKernels().spanFullLines(reinterpret_cast<const unsigned char*>(text), length, *lines);
}

} // namespace orvane
