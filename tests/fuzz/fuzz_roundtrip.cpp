// Keystream, writer, reader, keystream: the data must come back, the text
// must stay within UuEncodedBound, and with a frame it must read the same.
// Every codec path runs each input and must write the same text as the first
// (the portable one); the keyed writer and reader must match the two steps.
#include "transform/dispatch.h"
#include "transform/keyed.h"
#include "transform/keystream.h"
#include "transform/uucode.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::detail; // the codec paths

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    static const std::vector<CodecPath> paths = SupportedPaths();
    // Byte 0: key length and whether to frame; then the key, then the data.
    const size_t keyLength = 1 + (data[0] & 0x3F);
    const bool framed = (data[0] & 0x40) != 0;
    if (size < 1 + keyLength)
        return 0;
    const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    const int32_t count = static_cast<int32_t>(size - 1 - keyLength);
    const std::vector<uint8_t> plain(data + 1 + keyLength, data + size);
    uint8_t keystream[KEYSTREAM_LENGTH];
    BuildKeystream(key, keystream);
    const int32_t bound = UuEncodedBound(count);
    const unsigned options = framed ? UUE_BEGIN_LINE | UUE_END_LINES : 0;
    const uint8_t empty = 0;

    std::string firstText;
    for (size_t p = 0; p < paths.size(); ++p) {
        SelectPath(paths[p]);
        std::vector<uint8_t> scrambled = plain;
        ApplyKeystream(scrambled.data(), count, key);

        char* text = static_cast<char*>(std::malloc(static_cast<size_t>(bound))); // exactly the bound
        int32_t textLength = bound;
        if (!UuEncode(count ? scrambled.data() : &empty, count, text, &textLength, "fuzz.bin", options))
            std::abort();
        if (textLength > bound)
            std::abort();
        const std::string written(text, static_cast<size_t>(textLength));
        if (p == 0)
            firstText = written;
        else if (written != firstText)
            std::abort(); // this path writes differently from the portable one

        char* keyedText = static_cast<char*>(std::malloc(static_cast<size_t>(bound)));
        int32_t keyedLength = bound;
        if (!UuEncodeKeyed(count ? plain.data() : &empty, count, keyedText, &keyedLength, "fuzz.bin", options,
                           keystream) ||
            std::string(keyedText, static_cast<size_t>(keyedLength)) != written)
            std::abort();

        uint8_t* back = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(textLength) + 1));
        int32_t backLength = textLength; // as many bytes as characters is always enough
        if (!UuDecode(text, textLength, back, &backLength) || backLength != count)
            std::abort();
        ApplyKeystream(back, backLength, key);
        if (count && std::memcmp(back, plain.data(), static_cast<size_t>(count)) != 0)
            std::abort();

        const UuReadResult r = UuReadKeyed(text, textLength, back, textLength, keystream);
        if (r.status != UU_READ_OK || r.length != count ||
            (count && std::memcmp(back, plain.data(), static_cast<size_t>(count)) != 0))
            std::abort();
        std::free(back);
        std::free(keyedText);
        std::free(text);
    }
    SelectPath(BestPath());
    return 0;
}
