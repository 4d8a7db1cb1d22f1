// Uuencoded text: bytes as lines of printable characters.
//
// A line is a length character, then groups of four characters for three
// bytes each, then CR LF. Values 1..63 are the characters 0x21..0x5F and 0 is
// the grave accent, so no line holds a space. Full lines carry 45 bytes. A
// short last group is filled with 0x20 bytes before it is written.
//
// All functions work in buffers that the caller owns; none allocates.
#ifndef ORVANE_TRANSFORM_UUCODE_H
#define ORVANE_TRANSFORM_UUCODE_H

#include <cstddef>
#include <cstdint>

namespace orvane {

// Option bits of UuEncode. Other bits are ignored.
constexpr unsigned UUE_BEGIN_LINE = 1; // "begin 666 <name>" CR LF first
constexpr unsigned UUE_END_LINES = 2;  // "`" CR LF "end" CR LF last
constexpr unsigned UUE_DOUBLE_DOT = 4; // a line starting with "." gets a second one

constexpr int32_t UUE_LINE_BYTES = 45;
// The largest count that UuEncodedBound is defined for: 4 * count must fit
// in an int32_t.
constexpr int32_t UUE_MAX_COUNT = (int32_t{1} << 29) - 1;
// A name of this many characters or more is refused with UUE_BEGIN_LINE.
constexpr int32_t UUE_NAME_LIMIT = 260;

// Characters that a destination needs for the text of count data bytes, not
// counting a terminator: (count / 45) * 3 + (count * 4) / 3 + 281.
// It covers the data lines with room to spare, the closing lines, and a begin
// line whose name has at most 255 characters. A count of 0 or less gives 281;
// a count above UUE_MAX_COUNT gives -1, as no int32_t can hold the bound.
int32_t UuEncodedBound(int32_t count);

// Writes source[0..count) as uuencoded lines into destination, without a
// terminator, and returns 1; returns 0 and leaves *length alone on failure.
// *length on entry is the destination's capacity, read only to bound the
// begin line; the caller gives room for the whole text (UuEncodedBound).
// On success *length is the number of characters written.
// Fails when source, destination or length is null (even for count 0), or with
// UUE_BEGIN_LINE when name is null, has UUE_NAME_LIMIT characters or more, or
// its begin line (12 + its length) does not fit the capacity. name is ignored
// without UUE_BEGIN_LINE.
int UuEncode(const uint8_t* source, int32_t count, char* destination, int32_t* length,
             const char* name, unsigned options);

// How a read ended.
enum UuReadStatus {
    UU_READ_OK,         // every line complete
    UU_READ_CUT_OFF,    // the text ended inside a line: the missing characters
                        // were read as value 0, so the line's last bytes are made up
    UU_READ_SHORT_LINE, // a line end came before the line held its count: failure
    UU_READ_NO_ROOM,    // a line would have decoded past the destination: failure
    UU_READ_BAD_ARGUMENT,
};

struct UuReadResult {
    UuReadStatus status;
    int32_t length; // bytes decoded; on failure, the bytes that stay written
};

// Reads uuencoded lines from source[0..count) into destination, which has
// room for `room` bytes and is never written past it. Lines that start with
// "begin" or "end" (any case) are skipped to their line end, unless the whole
// line is one complete data line. Characters outside the alphabet read as
// (c - 32) mod 64. On UU_READ_SHORT_LINE the bytes of earlier lines and of
// this line's complete groups stay written; on UU_READ_NO_ROOM those of
// earlier lines.
UuReadResult UuRead(const char* source, int32_t count, uint8_t* destination, int32_t room);

// UuRead as a 1/0 result: *length on entry is the destination's room, on
// success the number of bytes decoded, and is left alone on failure. A text
// that ends inside a line succeeds (see UU_READ_CUT_OFF). Complete lines
// always decode to fewer bytes than they have characters, so room for count
// bytes is enough for them.
int UuDecode(const char* source, int32_t count, uint8_t* destination, int32_t* length);


// Strict reading: the lines that uuencoders write, and nothing else. UuRead
// above takes any text; these say whether a line is one that GNU uuencode,
// Python's binascii or UuEncode could have written, so that a caller can
// refuse the rest instead of decoding it.
//
// A data line, without its line end, is a length character for 1 to
// UUE_LINE_BYTES bytes ("!" to "M") followed by exactly 4 * ceil(bytes / 3)
// characters from 0x20 to 0x60 (the space and the grave accent both stand for
// 0; UuEncode writes the grave accent only). A line of no bytes is the grave
// accent or the space alone.

// The longest data line: "M" and 60 characters.
constexpr int32_t UUE_MAX_LINE_CHARS = 61;
// A full line as UuEncode writes it: UUE_LINE_BYTES bytes in the longest data
// line and its CR LF.
constexpr int32_t UUE_FULL_LINE_CHARS = UUE_MAX_LINE_CHARS + 2;

// @return whether c is a character of a data line: 0x20 to 0x60.
bool UuIsLineCharacter(char c);

// @return the characters, without the line end, of a data line whose first
// character is lengthCharacter: 1 + 4 * ceil(bytes / 3) for "!" to "M", 1 for
// the grave accent and the space, and 0 for every other character, which no
// writer puts at the start of a data line.
int32_t UuLineCharacters(char lengthCharacter);

// @return the bytes (0 to UUE_LINE_BYTES) that line[0..length) carries when it
// is exactly one data line, without its line end; -1 when it is not: its
// first character is no length character, it holds a character outside 0x20
// to 0x60, or its length is not UuLineCharacters of its first character.
// Reads no character at or past line + length; a null line or a length of 0
// or less gives -1.
int32_t UuLineBytes(const char* line, int32_t length);

// @return whether a data line (one for which UuLineBytes gives 0 or more)
// ends as UuEncode ends it: where its bytes end inside the last group, the
// rest of that group is the 0x20 fill, not what another writer put there or
// what a longer line had there before it was cut. A line whose bytes fill its
// groups gives true. Reads no character at or past line + length.
bool UuFilledAsWritten(const char* line, int32_t length);

// @return whether a data line ends as GNU uuencode and Python's binascii end
// one: the rest of its last group zero bits (a grave accent or a space). A
// line whose bytes fill its groups gives true. Reads no character at or past
// line + length.
bool UuFilledWithZero(const char* line, int32_t length);

// @return whether head[0..length), fewer characters than its first one, a
// length character, calls for, can be the start of a data line as a
// uuencoder writes it: the characters that stand where the last group's
// fill goes agree with UuEncode's 0x20 fill or with the zero fill of GNU
// uuencode and binascii. Only such a head is what is left of a line cut
// short; another one was changed. Reads no character at or past
// head + length.
bool UuCouldBeCut(const char* head, int32_t length);

// The fast way over the bulk of a block: @return how many characters at the
// start of text[0..length) are full lines exactly as UuEncode writes them,
// each "M", 60 characters from 0x21 to 0x60 (no space) and a line end of CR
// LF or a lone LF; *lines receives their number. Stops before the first line
// that is not one (0 when the text does not start with one), so a caller
// goes on there with UuLineBytes. Every line counted is one for which
// UuLineBytes gives UUE_LINE_BYTES. Reads nothing at or past text + length.
// A null text gives 0; lines must not be null.
size_t UuSpanFullLines(const char* text, size_t length, size_t* lines);

} // namespace orvane

#endif
