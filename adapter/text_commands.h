// Encode and Decode as whole-text commands: the one pipeline that the dialog
// and the command-line tool share, so that both produce the same bytes.
//
// Text arrives and leaves as UTF-8 and is Windows-1252 in between; with
// TextForm::Raw the bytes pass unchanged. The key is always UTF-8 and is
// turned into Windows-1252 bytes. A command either succeeds with the whole
// result or refuses with a German message and no partial output.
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
    Malformed,   // Decode: no well-formed block of lines
    CutOff,      // Decode: the text ends inside a line
    NulInResult, // Decode, Unicode only: the key does not fit or the text is damaged
    OutOfMemory,
    OutputFailed, // EncodeTextTo, DecodeTextTo: the sink refused a piece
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
// file or a pipe. Every refusal comes before the first piece. If sink returns
// false the command stops and refuses with Refusal::OutputFailed. The
// result's output stays empty.
using TextSink = std::function<bool(std::string_view piece)>;
CommandResult EncodeTextTo(std::string_view text, std::string_view key, TextForm form, const TextSink& sink);
CommandResult DecodeTextTo(std::string_view text, std::string_view key, TextForm form, const TextSink& sink);

// The refusal that EncodeText and DecodeText give when memory runs out, for
// callers whose own steps around a command (reading the clipboard,
// converting its text) run out of memory, so that the user reads the same.
CommandResult OutOfMemoryRefusal();

// The lines of a mail that form one uuencoded block, with leading quote marks
// ("> ") removed, joined by LF. A block cut short at the start or end of the
// text, or broken in the middle, is Damaged; two blocks are Several. Exposed for
// tests; DecodeText uses it when the text as a whole does not read.
enum class BlockSearch { Found, NotFound, Damaged, Several };
BlockSearch FindBlock(std::string_view text, std::string& block);

} // namespace orvane

#endif
