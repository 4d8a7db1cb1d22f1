// Feeds arbitrary text to the reader with a destination of exactly the room it
// is given, so that the sanitizers see any write past it.
#include "transform/uucode.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    // The first byte varies the room around the text's own length.
    const int32_t count = static_cast<int32_t>(size - 1);
    const int32_t room = count + static_cast<int32_t>(data[0] % 96) - 32;
    // Exact-size heap copies: a read or write one byte too far is caught.
    std::vector<char> text(data + 1, data + size);
    uint8_t* out = static_cast<uint8_t*>(std::malloc(room > 0 ? static_cast<size_t>(room) : 1));

    const UuReadResult r = UuRead(text.data(), count, out, room);
    if (r.length < 0 || r.length > (room > 0 ? room : 0))
        std::abort();
    if (r.status == UU_READ_OK && count > 0 && r.length >= count)
        std::abort(); // complete lines cost more than a character per byte

    // What was read must survive writing and reading again.
    if (r.status == UU_READ_OK || r.status == UU_READ_CUT_OFF) {
        const int32_t bound = UuEncodedBound(r.length);
        std::vector<char> encoded(static_cast<size_t>(bound));
        int32_t encodedLength = bound;
        if (!UuEncode(out, r.length, encoded.data(), &encodedLength, nullptr, 0))
            std::abort();
        std::vector<uint8_t> again(static_cast<size_t>(r.length) + 1);
        int32_t againLength = r.length;
        if (!UuDecode(encoded.data(), encodedLength, again.data(), &againLength) || againLength != r.length ||
            std::memcmp(again.data(), out, static_cast<size_t>(r.length)) != 0)
            std::abort();
    }
    std::free(out);
    return 0;
}
