#include "adapter/text_commands.h"

#include "adapter/block.h"
#include "adapter/cp1252.h"
#include "adapter/lines.h"
#include "adapter/scan.h"
#include "transform/keyed.h"
#include "transform/keystream.h"
#include "transform/uucode.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace orvane {

namespace {

// A text ending inside a line can decode to up to 62 bytes more than it has
// characters; this room lets the reader report it as cut off.
constexpr size_t kCutOffSlack = 64;

CommandResult Refuse(Refusal refusal, std::string message)
{
    CommandResult result;
    result.refusal = refusal;
    result.message = std::move(message);
    return result;
}

CommandResult Succeed(std::string output)
{
    CommandResult result;
    result.output = std::move(output);
    return result;
}

CommandResult WrongKeyRefusal()
{
    return Refuse(Refusal::WrongKeyOrDamaged,
                  "Der Schl\u00FCssel passt nicht, oder der Text ist besch\u00E4digt: Der entschl\u00FCsselte "
                  "Text enth\u00E4lt Steuerzeichen, die in keinem geschriebenen Text vorkommen.");
}

// What Decode says about a block that it cannot take.
CommandResult BlockRefusal(const detail::Located& located)
{
    const std::string line = std::to_string(located.line);
    switch (located.problem) {
    case detail::Problem::None:
    case detail::Problem::NotFound:
        break;
    case detail::Problem::Several:
        return Refuse(Refusal::SeveralBlocks, "Der Text enth\u00E4lt mehr als einen verschl\u00FCsselten Block "
                                              "(der zweite beginnt in Zeile " + line + ").");
    case detail::Problem::CutAtEnd:
        return Refuse(Refusal::CutOff, "Der verschl\u00FCsselte Text ist unvollst\u00E4ndig: Er endet mitten in "
                                       "Zeile " + line + ".");
    case detail::Problem::CutAtStart:
        return Refuse(Refusal::CutOff, "Der verschl\u00FCsselte Text ist unvollst\u00E4ndig: Er beginnt mitten in "
                                       "einer Zeile (Zeile " + line + ").");
    case detail::Problem::BrokenLine:
        return Refuse(Refusal::Damaged, "Der verschl\u00FCsselte Text ist besch\u00E4digt: Die L\u00E4nge von Zeile " +
                                            line + " passt nicht zu ihrem ersten Zeichen.");
    case detail::Problem::ShortInside:
        return Refuse(Refusal::Damaged, "Der verschl\u00FCsselte Text ist besch\u00E4digt: Zeile " + line +
                                            " ist k\u00FCrzer als eine volle Zeile, steht aber nicht am Ende.");
    case detail::Problem::Unseparated:
        return Refuse(Refusal::CutOff, "Der verschl\u00FCsselte Text ist vielleicht unvollst\u00E4ndig: Auf seine "
                                       "letzte volle Zeile folgt Zeile " + line +
                                           ", die ein Rest des Blocks sein k\u00F6nnte.");
    case detail::Problem::UnseparatedBefore:
        return Refuse(Refusal::CutOff, "Der verschl\u00FCsselte Text ist vielleicht unvollst\u00E4ndig: Vor seiner "
                                       "ersten Zeile steht ohne Leerzeile Zeile " + line +
                                           ", die ein Rest des Blocks sein k\u00F6nnte.");
    case detail::Problem::TooManyWays:
        return Refuse(Refusal::Damaged, "Der verschl\u00FCsselte Text ist auf zu viele Arten umgeformt worden, um "
                                        "ihn sicher zu lesen (ab Zeile " + line + ").");
    case detail::Problem::TwoWays:
        return Refuse(Refusal::Damaged, "Der verschl\u00FCsselte Text kann auf mehr als eine Art gelesen werden (ab "
                                        "Zeile " + line + ").");
    case detail::Problem::Foreign:
        return Refuse(Refusal::Damaged, "Der verschl\u00FCsselte Text ist besch\u00E4digt: Zeile " + line +
                                            " enth\u00E4lt Zeichen, die kein Uuencoder schreibt.");
    }
    return Refuse(Refusal::Malformed, "Der Text ist kein verschl\u00FCsselter Text.");
}

CommandResult OutputRefusal()
{
    return Refuse(Refusal::OutputFailed, "Das Ergebnis l\u00E4sst sich nicht schreiben.");
}

CommandResult TooLarge(size_t limit)
{
    return Refuse(Refusal::TextTooLarge, "Der Text ist zu gro\u00DF: h\u00F6chstens " + std::to_string(limit) +
                                             " Bytes lassen sich verarbeiten.");
}

std::string CodePointLabel(char32_t c)
{
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(c));
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return number; // a control character shows nothing on its own
    std::string label = "\u201E";
    AppendUtf8(c, label);
    return label + "\u201C (" + number + ")";
}

size_t CharactersBefore(std::string_view utf8, size_t offset)
{
    size_t characters = 0;
    for (size_t i = 0; i < offset; ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            ++characters;
    return characters;
}

// The key's Windows-1252 bytes. The refusal never shows a character of the
// key: the field is masked, so the message must not reveal it either.
bool ConvertKey(std::string_view key, std::string& bytes, CommandResult& refusal)
{
    if (key.empty()) {
        refusal = Refuse(Refusal::EmptyKey, "Bitte zuerst einen Schl\u00FCssel eingeben.");
        return false;
    }
    const Cp1252Failure failure = Utf8ToCp1252(key, bytes);
    if (failure.kind == Cp1252Failure::None)
        return true;
    // The dialog's key field always holds valid text; a key from a file or
    // the environment need not.
    if (failure.kind == Cp1252Failure::InvalidUtf8) {
        refusal = Refuse(Refusal::KeyNotRepresentable,
                         "Der Schl\u00FCssel ist kein g\u00FCltiges UTF-8 (Byte " + std::to_string(failure.offset + 1) + ").");
        return false;
    }
    refusal = Refuse(Refusal::KeyNotRepresentable,
                     "Der Schl\u00FCssel enth\u00E4lt an Stelle " + std::to_string(CharactersBefore(key, failure.offset) + 1) +
                         " ein Zeichen, das Windows-1252 nicht darstellen kann.");
    return false;
}

CommandResult TextRefusal(std::string_view text, const Cp1252Failure& failure)
{
    if (failure.kind == Cp1252Failure::InvalidUtf8)
        return Refuse(Refusal::TextNotRepresentable,
                      "Der Text ist kein g\u00FCltiges UTF-8 (Byte " + std::to_string(failure.offset + 1) + ").");
    return Refuse(Refusal::TextNotRepresentable,
                  "Der Text enth\u00E4lt das Zeichen " + CodePointLabel(failure.codePoint) + " an Stelle " +
                      std::to_string(CharactersBefore(text, failure.offset) + 1) +
                      ", das Windows-1252 nicht darstellen kann.");
}

} // namespace

size_t MaxTextBytes()
{
    return static_cast<size_t>(UUE_MAX_COUNT);
}

CommandResult TooLargeRefusal()
{
    return TooLarge(UUE_MAX_COUNT);
}

CommandResult OutOfMemoryRefusal()
{
    return Refuse(Refusal::OutOfMemory, "Nicht genug Speicher f\u00FCr diesen Text.");
}

namespace {

// The data lines' length: the full lines, then the last line.
size_t EncodedLength(size_t count)
{
    const size_t rest = count % UUE_LINE_BYTES;
    return count / UUE_LINE_BYTES * UUE_FULL_LINE_CHARS + (rest != 0 ? 3 + 4 * ((rest + 2) / 3) : 0);
}

// A block of whole lines that also starts the keystream afresh (45 * 256 * 4
// bytes), so that each block is written on its own, into a window of the
// result while that is in the cache.
constexpr int32_t kEncodeBlock = UUE_LINE_BYTES * KEYSTREAM_LENGTH * 4;

// Reads the text a window at a time into scratch, each window ending just
// after a line end, with the keystream applied as the bytes are written, and
// hands each window's bytes to use while they are still in the cache.
// This reads exactly what one UuRead of the whole text reads: after a line
// end the reader is always at a line start and skips nothing, and no line
// reaches across one. Room for a window's characters plus the cut-off slack
// is never too little, just as for the whole text. Stops at the first window
// that does not read whole, or when use returns false (then UU_READ_OK).
// total receives the bytes handed to use.
template <typename Use>
UuReadStatus ReadWindows(std::string_view text, const uint8_t* keystream, std::string& scratch, Use use,
                         size_t& total)
{
    size_t pos = 0;
    total = 0;
    while (pos < text.size()) {
        size_t end = text.size();
        if (end - pos > detail::kWindow) {
            const size_t lineEnd = detail::FindLineEnd(text, pos + detail::kWindow);
            if (lineEnd != std::string_view::npos)
                end = lineEnd + 1;
        }
        const size_t piece = end - pos;
        if (scratch.size() < piece + kCutOffSlack)
            scratch.resize(piece + kCutOffSlack);
        auto* out = reinterpret_cast<uint8_t*>(scratch.data());
        const UuReadResult r = UuReadKeyed(text.data() + pos, static_cast<int32_t>(piece), out,
                                                      static_cast<int32_t>(piece + kCutOffSlack), keystream,
                                                      total & 255);
        if (r.status != UU_READ_OK)
            return r.status;
        if (!use(std::string_view(scratch.data(), static_cast<size_t>(r.length))))
            return UU_READ_OK;
        total += static_cast<size_t>(r.length);
        pos = end;
    }
    return UU_READ_OK;
}

} // namespace

namespace {

// What Encode works on once the key and the text have been accepted.
struct EncodeInput {
    std::string converted; // the Windows-1252 copy, where one was needed
    std::string_view bytes;
    uint8_t keystream[KEYSTREAM_LENGTH];
};

// Checks the key and the text and prepares the bytes to encode. Every refusal
// of Encode comes from here, so that nothing is written before the whole
// text has been accepted.
bool PrepareEncode(std::string_view text, std::string_view key, TextForm form, EncodeInput& input,
                   CommandResult& refusal)
{
    std::string keyBytes;
    if (!ConvertKey(key, keyBytes, refusal))
        return false;

    // Windows-1252 never has more bytes than UTF-8, so check before copying.
    if (form == TextForm::Raw && text.size() > static_cast<size_t>(UUE_MAX_COUNT)) {
        refusal = TooLarge(UUE_MAX_COUNT);
        return false;
    }

    // ASCII text and raw bytes are encoded where they stand; only other
    // text needs a converted copy.
    input.bytes = text;
    if (form == TextForm::Unicode) {
        if (!detail::IsAscii(text)) {
            const Cp1252Failure failure = Utf8ToCp1252(text, input.converted);
            if (failure.kind != Cp1252Failure::None) {
                refusal = TextRefusal(text, failure);
                return false;
            }
            input.bytes = input.converted;
        }
        // Decode refuses a result holding control characters that no text
        // holds, so a text holding one could never come back: refuse it
        // here, before anything is lost. They are ASCII, so they stand at
        // the same place in the UTF-8 text.
        const size_t control = detail::FindForeignControl(reinterpret_cast<const unsigned char*>(text.data()),
                                                        text.size());
        if (control != text.size()) {
            const auto c = static_cast<unsigned char>(text[control]);
            char number[16];
            std::snprintf(number, sizeof number, "U+%04X", c);
            refusal = Refuse(Refusal::TextNotRepresentable,
                             "Der Text enth\u00E4lt an Stelle " + std::to_string(CharactersBefore(text, control) + 1) +
                                 (c == 0 ? std::string(" ein Nullzeichen (") : std::string(" das Steuerzeichen (")) +
                                 number + "); so ein Text lie\u00DFe sich nicht wieder entschl\u00FCsseln.");
            return false;
        }
    }
    if (input.bytes.size() > static_cast<size_t>(UUE_MAX_COUNT)) {
        refusal = TooLarge(UUE_MAX_COUNT);
        return false;
    }
    BuildKeystream(keyBytes, input.keystream);
    return true;
}

// Encodes one block of whole lines into destination, which has room for
// EncodedLength(block) characters; returns the characters written.
size_t EncodeBlock(const EncodeInput& input, size_t taken, int32_t block, char* destination)
{
    int32_t length = static_cast<int32_t>(EncodedLength(static_cast<size_t>(block)));
    UuEncodeKeyed(reinterpret_cast<const uint8_t*>(input.bytes.data()) + taken, block, destination,
                             &length, nullptr, 0, input.keystream);
    return static_cast<size_t>(length);
}

int32_t BlockAt(const EncodeInput& input, size_t taken)
{
    const size_t left = input.bytes.size() - taken;
    return left < static_cast<size_t>(kEncodeBlock) ? static_cast<int32_t>(left) : kEncodeBlock;
}

} // namespace

CommandResult EncodeText(std::string_view text, std::string_view key, TextForm form)
{
    try {
        EncodeInput input;
        CommandResult refusal;
        if (!PrepareEncode(text, key, form, input, refusal))
            return refusal;
        std::string output;
        detail::Reserve(output, EncodedLength(input.bytes.size()));
        for (size_t taken = 0; taken < input.bytes.size(); taken += kEncodeBlock) {
            const int32_t block = BlockAt(input, taken);
            const size_t base = output.size();
            const size_t written = EncodeBlock(input, taken, block, detail::Grow(output, EncodedLength(block)));
            output.resize(base + written);
        }
        return Succeed(std::move(output));
    } catch (const std::bad_alloc&) {
        return OutOfMemoryRefusal();
    }
}

CommandResult EncodeTextTo(std::string_view text, std::string_view key, TextForm form, const TextSink& sink)
{
    try {
        EncodeInput input;
        CommandResult refusal;
        if (!PrepareEncode(text, key, form, input, refusal))
            return refusal;
        std::string buffer(EncodedLength(kEncodeBlock), '\0');
        for (size_t taken = 0; taken < input.bytes.size(); taken += kEncodeBlock) {
            const size_t written = EncodeBlock(input, taken, BlockAt(input, taken), buffer.data());
            if (!sink(std::string_view(buffer.data(), written)))
                return OutputRefusal();
        }
        return Succeed({});
    } catch (const std::bad_alloc&) {
        return OutOfMemoryRefusal();
    }
}

CommandResult DecodeText(std::string_view text, std::string_view key, TextForm form)
{
    try {
        std::string output;
        detail::Reserve(output, text.size());
        CommandResult result = DecodeTextTo(text, key, form, [&output](std::string_view piece) {
            output.append(piece);
            return true;
        });
        if (result.ok())
            result.output = std::move(output);
        return result;
    } catch (const std::bad_alloc&) {
        return OutOfMemoryRefusal();
    }
}

CommandResult DecodeTextTo(std::string_view text, std::string_view key, TextForm form, const TextSink& sink)
{
    try {
        CommandResult refusal;
        std::string keyBytes;
        if (!ConvertKey(key, keyBytes, refusal))
            return refusal;
        if (text.size() > static_cast<size_t>(INT32_MAX) - kCutOffSlack)
            return TooLarge(INT32_MAX - kCutOffSlack);

        // The block's lines, as they stand in the text or healed. Encoded
        // text is ASCII, so they need no conversion; the text around them
        // is never decoded.
        uint8_t keystream[KEYSTREAM_LENGTH];
        BuildKeystream(keyBytes, keystream);
        const bool unicode = form == TextForm::Unicode;
        std::string scratch;
        // Where the text reads as two blocks, one that decrypts to control
        // characters is no text that Encode was given: it is dropped. Raw
        // bytes may be anything, so there both stand.
        const detail::Plausible plausible = [&](std::string_view lines) {
            detail::Bytes seen;
            size_t read = 0;
            return ReadWindows(lines, keystream, scratch, [&](std::string_view window) {
                       detail::Scan(reinterpret_cast<const unsigned char*>(window.data()), window.size(), seen);
                       return !seen.control;
                   }, read) == UU_READ_OK && !seen.control;
        };
        detail::Located located;
        detail::Locate(text, located, unicode ? plausible : detail::Plausible());
        if (located.problem != detail::Problem::None)
            return BlockRefusal(located);

        std::string utf8;
        detail::Bytes found;
        bool sinkFailed = false;
        // Hands decoded bytes on, as UTF-8 unless raw bytes are asked for.
        const auto emit = [&](std::string_view piece) {
            if (!unicode || found.ascii) {
                sinkFailed = !sink(piece);
            } else {
                utf8.clear();
                Cp1252ToUtf8(piece, utf8);
                sinkFailed = !sink(utf8);
            }
            return !sinkFailed;
        };
        // The lines were checked line by line, so the reader takes them
        // whole; anything else means that they changed under us.
        const auto damaged = [] {
            return Refuse(Refusal::Damaged, "Der verschl\u00FCsselte Text hat sich beim Lesen ver\u00E4ndert.");
        };

        // Every line of the block was checked whole when it was found, so
        // the reading cannot fail on them. Raw bytes are therefore read once,
        // as they are handed on. A text is read twice: the first reading
        // only looks for control characters, since that refusal may come at
        // the result's very end and nothing may be handed on before it; the
        // second writes. Both run in the cache, which is cheaper than keeping
        // the whole result in fresh memory.
        size_t total = 0;
        UuReadStatus status = UU_READ_OK;
        if (unicode) {
            status = ReadWindows(located.lines, keystream, scratch, [&](std::string_view window) {
                detail::Scan(reinterpret_cast<const unsigned char*>(window.data()), window.size(), found);
                return true;
            }, total);
            if (status != UU_READ_OK || total != static_cast<size_t>(located.bytes))
                return damaged();
            if (found.control)
                return WrongKeyRefusal();
        }
        status = ReadWindows(located.lines, keystream, scratch, emit, total);
        if (sinkFailed)
            return OutputRefusal();
        if (status != UU_READ_OK || total != static_cast<size_t>(located.bytes))
            return damaged();
        return Succeed({});
    } catch (const std::bad_alloc&) {
        return OutOfMemoryRefusal();
    }
}

} // namespace orvane
