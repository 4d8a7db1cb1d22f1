// Memory that cannot be had: EncodeText and DecodeText refuse with the German
// message instead of throwing, and OutOfMemoryRefusal, which the dialog uses
// when its own steps run out, says the same. Its own binary, as it replaces
// the global operator new.
#include "adapter/text_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// While not 0, allocations of this many bytes or more fail.
std::size_t g_failFrom = 0;

} // namespace

void* operator new(std::size_t size)
{
    if (g_failFrom != 0 && size >= g_failFrom)
        throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace orvane {
namespace {

TEST(OutOfMemory, CommandsRefuseInsteadOfThrowing)
{
    const std::string text(1 << 20, 'a');
    const std::string encoded = EncodeText(text, "k").output;
    ASSERT_FALSE(encoded.empty());

    g_failFrom = std::size_t{1} << 19; // the texts' buffers, not the messages
    const CommandResult encode = EncodeText(text, "k");
    const CommandResult decode = DecodeText(encoded, "k");
    g_failFrom = 0;

    for (const CommandResult& r : {encode, decode}) {
        EXPECT_EQ(r.refusal, Refusal::OutOfMemory);
        EXPECT_TRUE(r.output.empty());
        EXPECT_EQ(r.message, "Nicht genug Speicher f\u00FCr diesen Text.");
    }
    EXPECT_EQ(OutOfMemoryRefusal().refusal, Refusal::OutOfMemory);
    EXPECT_EQ(OutOfMemoryRefusal().message, encode.message);
}

} // namespace
} // namespace orvane
