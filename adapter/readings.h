// What transport may have done to a mail, undone step by step: each undo
// step is data (a name, an exact test, an inverse), and a reading is the
// text after a sequence of them. The block locator parses every reading and
// takes a block only when all readings that hold one agree.
//
// Each step's test says whether that step could have written the text in
// front of it at all: a quoted-printable encoder never leaves a bare "=", an
// HTML escaper never a bare "&" or "<", and so on. A block as UuEncode
// wrote it fails every test at its first lines, so it has one reading, the
// text itself, and pays nothing for the others. Internal to the adapter.
#ifndef ORVANE_ADAPTER_READINGS_H
#define ORVANE_ADAPTER_READINGS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::detail {

struct Reading {
    std::string_view text;                 // the text itself, or *owned
    std::shared_ptr<const std::string> owned;
    std::vector<uint32_t> lineMap;         // each line's line in the original text (from 1); empty: the same
    std::string steps;                     // the undo steps' names, in the order undone, for tests
    size_t asWritten = 0; // where the run of full lines as UuEncode writes them, that text starts with, ends but
                          // for its last line: no other line starts before
    size_t runEnd = 0;    // where that run ends, and how many lines it holds: a parse goes on from there
    size_t runLines = 0;  // without sweeping them again

    // The original text's line (from 1) for line (from 1) of this reading.
    size_t OriginalLine(size_t line) const
    {
        if (line == 0 || lineMap.empty())
            return line;
        return line <= lineMap.size() ? lineMap[line - 1] : lineMap.back();
    }
};

// Whether the line text[start, end) is the mark that an undo step puts
// where it finds the text cut (a base64 body cut inside a group, a joined
// line that ended in a blank): a block that reaches it may go on past the cut.
// The lines (first and last, from 1) of every body after a part's header
// that says "Content-Transfer-Encoding: base64": base64, not text, where it
// is read as it stands.
std::vector<std::pair<size_t, size_t>> Base64Bodies(std::string_view text);

bool IsCutMark(std::string_view text, size_t start, size_t end);

// A line with its escapes undone as far as undoing goes (the entities and
// "=XX" escapes that the readings undo, each as often as it changes the
// line; with printable false, the entities alone: a text that is no
// quoted-printable may hold "=C7" of its own): what a deeper reading makes
// of it, for telling what stands next to a block. Empty where nothing
// changes.
std::string UnescapedLine(std::string_view line, bool printable = true);

// The most steps in one reading, and the most readings of one text.
constexpr int kMaxUndoDepth = 4;
constexpr size_t kMaxReadings = 64;

// The readings of text: the text itself first (without a leading UTF-8 byte
// order mark), then every sequence of up to kMaxUndoDepth undo steps whose
// tests pass, shortest first, each distinct text once. complete is false
// when a step could be undone beyond those limits: then not every reading
// is there, and no decision over them holds. Cost: one test per step and
// reading, each stopping at the first character that rules its step out;
// an inverse runs only where its test passed.
std::vector<Reading> Readings(std::string_view text, bool& complete);

} // namespace orvane::detail

#endif
