// Encode and Decode as whole-text commands: the one pipeline that the dialog
// and the command-line tool share, so that both produce the same bytes.
//
// Text arrives and leaves as UTF-8 and is Windows-1252 in between; with
// TextForm::Raw the bytes pass unchanged. The key is always UTF-8 and is
// turned into Windows-1252 bytes. A command either succeeds with the whole
// result or refuses with a German message and no partial output.
//
// Decode gives back exactly the text that was encrypted, or refuses. It
// finds the block in a whole mail and undoes what transport did where that
// can be undone exactly (docs/decode.md: quote marks, wraps, pager marks,
// quoted-printable, HTML entities, blank lines, lines joined with blanks, a
// base64 body, UTF-16); it refuses text that no uuencoder writes, a block
// that is cut or broken or reads two ways, and, for text, a result holding
// control characters that no text holds (a wrong key or a damaged block). Encode refuses a text holding such
// characters, so that everything it writes decodes again.
#ifndef ORVANE_ADAPTER_TEXT_COMMANDS_H
#define ORVANE_ADAPTER_TEXT_COMMANDS_H

#include <functional>
#include <string>
#include <string_view>

namespace orvane {

enum class TextForm {
    Unicode, // UTF-8 text, converted to Windows-1252 and back
    Raw,     // bytes as they stand; a NUL is a byte like any other
};

enum class Refusal {
    None,
    EmptyKey,
    KeyNotRepresentable,
    TextNotRepresentable, // includes invalid UTF-8 and, for Encode, U+0000
    TextTooLarge,
    Malformed,         // Decode: no block of lines that a uuencoder writes
    CutOff,            // Decode: the block starts or ends inside a line
    WrongKeyOrDamaged, // Decode, Unicode only: the result holds control characters
    OutOfMemory,
    OutputFailed, // EncodeTextTo, DecodeTextTo: the sink refused a piece
    Damaged,       // Decode: a line of the block is broken, missing, or doubled
    SeveralBlocks, // Decode: more than one block
    NulInResult = WrongKeyOrDamaged, // its former name
};

struct CommandResult {
    Refusal refusal = Refusal::None;
    std::string output;  // the whole result; empty when refused
    std::string message; // German, UTF-8; empty on success

    bool ok() const { return refusal == Refusal::None; }
};

CommandResult EncodeText(std::string_view text, std::string_view key, TextForm form = TextForm::Unicode);
CommandResult DecodeText(std::string_view text, std::string_view key, TextForm form = TextForm::Unicode);

// EncodeText and DecodeText that hand the result to sink in pieces as it is
// written, instead of building it whole: for large texts on their way to a
// file or a pipe. Every refusal comes before the first piece, as long as
// text does not change while the command runs. If sink returns false the
// command stops and refuses with Refusal::OutputFailed. The result's output
// stays empty.
using TextSink = std::function<bool(std::string_view piece)>;
CommandResult EncodeTextTo(std::string_view text, std::string_view key, TextForm form, const TextSink& sink);
CommandResult DecodeTextTo(std::string_view text, std::string_view key, TextForm form, const TextSink& sink);

// The refusal that EncodeText and DecodeText give when memory runs out, for
// callers whose own steps around a command (reading the clipboard,
// converting its text) run out of memory, so that the user reads the same.
CommandResult OutOfMemoryRefusal();

// The most bytes that a text to encode may have, and the refusal of a
// larger one, for callers that stop reading a text at that size.
size_t MaxTextBytes();
CommandResult TooLargeRefusal();

} // namespace orvane

#endif
