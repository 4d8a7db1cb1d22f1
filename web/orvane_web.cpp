// The web edition's whole interface to the adapter: text and key in, the
// result or the refusal out, the same as orvane-cli gives for them. The page's
// worker calls these through WebAssembly; no JavaScript touches the cipher or
// the format.
//
// The caller writes the text and the key as UTF-8 into buffers from
// orvane_alloc, calls orvane_encode or orvane_decode, and then reads
// orvane_result_data / orvane_result_size: the result on success, the German
// refusal otherwise. orvane_release wipes and frees it all.
#include "adapter/text_commands.h"

#include <cstddef>
#include <cstdlib>
#include <string>

namespace {

orvane::CommandResult g_result;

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

int Finish(orvane::CommandResult result)
{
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
