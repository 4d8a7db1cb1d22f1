// Finds the one uuencoded block in a text as it arrives from mail or chat,
// and undoes what transport did to it where that can be undone exactly:
// every reading of the text (readings.h: quoted-printable, HTML entities,
// blank lines, lines joined with blanks, a base64 body, UTF-16) is parsed
// under every shape its lines allow (one quote prefix, one wrap column, a
// pager's marks, the space for zero), and a block is taken only where one
// account of the whole text without damage holds it, and no other such
// account holds another. Everything else is refused with the line it
// concerns. docs/decode.md describes the whole. Internal to the adapter:
// only text_commands.cpp includes it (and the fuzz target, whose oracle
// asks whether a mail may be a cut one).
#ifndef ORVANE_ADAPTER_BLOCK_H
#define ORVANE_ADAPTER_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::detail {

enum class Problem {
    None,
    NotFound,    // no data line at all
    Several,     // line: where a second block starts
    CutAtEnd,    // line: the data line that stops short, at the block's end
    CutAtStart,  // line: the piece of a data line just before the block
    BrokenLine,  // line: a data line whose length contradicts its length
                 // character, or that cannot be joined to whole lines
    ShortInside, // line: a short line that is not the block's last
    Foreign,     // line: a data line holding characters that no uuencoder writes
    Unseparated, // line: text after a block that ends in a full line, that
                 // may be what is left of the block's next line
    UnseparatedBefore, // line: text right before a block that may be what is
                       // left of its first line
    TooManyWays,       // line: where the block starts, in a text changed in
                       // more ways than are undone
    TwoWays,           // line: where the block starts, in a text that two
                       // accounts read as two different blocks in the same lines
};

struct Located {
    Problem problem = Problem::NotFound;
    size_t line = 0; // 1-based line of the text that the problem concerns
    // The block's data lines, each followed by a line end: they read with
    // UuRead exactly as the strict rules read them. Points into the text
    // when the block stood there untouched, otherwise into healed.
    std::string_view lines;
    int64_t bytes = 0; // what the lines carry
    std::string healed;
};

// Locates the block in text (any bytes; Unicode text as UTF-8). On success
// problem is None and lines, bytes are set. Not to be moved or copied once
// filled: lines may point into healed. Cost: a block as UuEncode wrote it
// takes two sweeps of the codec's full-line loop; other texts one parse per
// reading and shape, each linear in the text.

// Whether a block's lines (as Located::lines holds them) decrypt to a text
// that Encode could have been given: where two accounts give two blocks,
// one that no writer could have written is dropped. May be empty.
using Plausible = std::function<bool(std::string_view lines)>;

void Locate(std::string_view text, Located& located, const Plausible& plausible = {});

} // namespace orvane::detail

#endif
