// The web edition's whole interface to the adapter: text and key in, the
// result or the refusal out, the same as orvane-cli gives for them. The page's
// worker calls these through WebAssembly; no JavaScript touches the cipher or
// the format.
//
// The caller writes the text and the key as UTF-8 into buffers from
// orvane_alloc, calls orvane_encode or orvane_decode, and then reads
// orvane_result_data / orvane_result_size: the result on success, the German
// refusal otherwise; or, for a result with characters beyond ASCII, asks for
// it as UTF-16 with orvane_result_to_utf16. orvane_release wipes and frees it
// all.
#include "adapter/text_commands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

orvane::CommandResult g_result;
std::u16string g_utf16;

// Overwrites a buffer in a way the optimiser may not drop as a dead store:
// keys and plain texts do not stay behind in the module's memory, which
// lives on as long as the page does.
void Wipe(void* data, size_t size)
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size-- > 0)
        *p++ = 0;
}

void WipeString(std::string& s)
{
    Wipe(s.data(), s.size());
    s.clear();
    s.shrink_to_fit();
}

constexpr uint64_t kHighBits = 0x8080808080808080u;

bool IsAscii(const std::string& text)
{
    uint64_t any = 0;
    size_t i = 0;
    for (; text.size() - i >= 8; i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        any |= w;
    }
    for (; i < text.size(); ++i)
        any |= static_cast<unsigned char>(text[i]);
    return (any & kHighBits) == 0;
}

// The same text as UTF-16 code units; utf8 is the adapter's own output, so
// it is well formed.
void Utf8ToUtf16(const std::string& utf8, std::u16string& out)
{
    out.resize(utf8.size()); // never more units than bytes
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    char16_t* o = out.data();
    while (p != end) {
        // Eight characters at a time while they are ASCII, as most of a
        // text is.
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & kHighBits) == 0) {
                for (int i = 0; i < 8; ++i)
                    o[i] = p[i];
                p += 8;
                o += 8;
                continue;
            }
        }
        const unsigned c = *p;
        if (c < 0x80) {
            *o++ = static_cast<char16_t>(c);
            p += 1;
        } else if (c < 0xE0) {
            *o++ = static_cast<char16_t>((c & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (c < 0xF0) {
            *o++ = static_cast<char16_t>((c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else {
            const unsigned u = ((c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F)) - 0x10000;
            *o++ = static_cast<char16_t>(0xD800 | u >> 10);
            *o++ = static_cast<char16_t>(0xDC00 | (u & 0x3FF));
            p += 4;
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

void WipeUtf16()
{
    Wipe(g_utf16.data(), g_utf16.size() * sizeof(char16_t));
    g_utf16.clear();
    g_utf16.shrink_to_fit();
}

int Finish(orvane::CommandResult result)
{
    WipeUtf16();
    WipeString(g_result.output);
    g_result = std::move(result);
    return g_result.ok() ? 1 : 0;
}

} // namespace

extern "C" {

__attribute__((export_name("orvane_alloc"))) void* orvane_alloc(size_t size)
{
    return std::malloc(size > 0 ? size : 1);
}

// Wipes and frees a buffer from orvane_alloc.
__attribute__((export_name("orvane_free"))) void orvane_free(void* data, size_t size)
{
    if (data == nullptr)
        return;
    Wipe(data, size);
    std::free(data);
}

// 1 when the text was encoded, 0 when refused.
__attribute__((export_name("orvane_encode"))) int orvane_encode(const char* text, size_t textSize, const char* key,
                                                                size_t keySize)
{
    return Finish(orvane::EncodeText({text, textSize}, {key, keySize}, orvane::TextForm::Unicode));
}

// 1 when a block was found and decoded, 0 when refused.
__attribute__((export_name("orvane_decode"))) int orvane_decode(const char* text, size_t textSize, const char* key,
                                                                size_t keySize)
{
    return Finish(orvane::DecodeText({text, textSize}, {key, keySize}, orvane::TextForm::Unicode));
}

// The last command's result (UTF-8) when it succeeded, its message otherwise.
__attribute__((export_name("orvane_result_data"))) const char* orvane_result_data()
{
    return g_result.ok() ? g_result.output.data() : g_result.message.data();
}

__attribute__((export_name("orvane_result_size"))) size_t orvane_result_size()
{
    return g_result.ok() ? g_result.output.size() : g_result.message.size();
}

// The browser makes a string of UTF-16 more than twice as fast as of UTF-8
// once the text holds characters beyond ASCII (Decode's umlauts and "€");
// for ASCII, as Encode's blocks are, UTF-8 is as fast and half the size.
// Turns a successful result with such characters into UTF-16 (little
// endian, as WebAssembly's memory is), to read at orvane_utf16_data,
// orvane_utf16_size code units; 0 when the result is ASCII or a refusal, or
// there is no room, and the caller reads the UTF-8.
__attribute__((export_name("orvane_result_to_utf16"))) int orvane_result_to_utf16()
{
    if (!g_result.ok())
        return 0;
    if (IsAscii(g_result.output))
        return 0;
    try {
        Utf8ToUtf16(g_result.output, g_utf16);
    } catch (const std::bad_alloc&) {
        WipeUtf16();
        return 0;
    }
    return 1;
}

__attribute__((export_name("orvane_utf16_data"))) const char16_t* orvane_utf16_data()
{
    return g_utf16.data();
}

__attribute__((export_name("orvane_utf16_size"))) size_t orvane_utf16_size()
{
    return g_utf16.size();
}

// Sets the refusal that the adapter gives when memory runs out, for the page
// to show when the module itself ran out of memory and had to be replaced.
__attribute__((export_name("orvane_refuse_out_of_memory"))) void orvane_refuse_out_of_memory()
{
    Finish(orvane::OutOfMemoryRefusal());
}

// Wipes the last result once the page has its copy.
__attribute__((export_name("orvane_release"))) void orvane_release()
{
    Finish(orvane::CommandResult{});
}

} // extern "C"
