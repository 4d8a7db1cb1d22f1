// Feeds arbitrary text to the reader with a destination of exactly the room it
// is given, so that the sanitizers see any write past it. Every codec path
// reads each input, and all must agree with the first (the portable one), the
// keyed reader with the reader followed by the keystream.
#include "transform/dispatch.h"
#include "transform/keyed.h"
#include "transform/keystream.h"
#include "transform/uucode.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using namespace orvane::detail; // the codec paths

struct Read {
    UuReadResult result;
    std::vector<uint8_t> bytes;
};

// Exact-size heap buffers: a read or write one byte too far is caught.
Read ReadOnce(const std::vector<char>& text, int32_t room, const uint8_t* keystream)
{
    uint8_t* out = static_cast<uint8_t*>(std::malloc(room > 0 ? static_cast<size_t>(room) : 1));
    const int32_t count = static_cast<int32_t>(text.size());
    const UuReadResult r = keystream ? UuReadKeyed(text.data(), count, out, room, keystream)
                                     : UuRead(text.data(), count, out, room);
    if (r.length < 0 || r.length > (room > 0 ? room : 0))
        std::abort();
    Read read{r, std::vector<uint8_t>(out, out + r.length)};
    std::free(out);
    return read;
}

void CheckRead(const Read& read, int32_t count)
{
    const UuReadResult& r = read.result;
    if (r.status == UU_READ_OK && count > 0 && r.length >= count)
        std::abort(); // complete lines cost more than a character per byte

    // What was read must survive writing and reading again.
    if (r.status == UU_READ_OK || r.status == UU_READ_CUT_OFF) {
        const bool empty = read.bytes.empty();
        const uint8_t none = 0;
        const int32_t bound = UuEncodedBound(r.length);
        std::vector<char> encoded(static_cast<size_t>(bound));
        int32_t encodedLength = bound;
        if (!UuEncode(empty ? &none : read.bytes.data(), r.length, encoded.data(), &encodedLength, nullptr, 0))
            std::abort();
        std::vector<uint8_t> again(static_cast<size_t>(r.length) + 1);
        int32_t againLength = r.length;
        if (!UuDecode(encoded.data(), encodedLength, again.data(), &againLength) || againLength != r.length ||
            (!empty && std::memcmp(again.data(), read.bytes.data(), read.bytes.size()) != 0))
            std::abort();
    }
}

bool Same(const Read& a, const Read& b)
{
    return a.result.status == b.result.status && a.result.length == b.result.length && a.bytes == b.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const std::vector<CodecPath> paths = SupportedPaths();
    // The first byte varies the room around the text's own length, and the key.
    const int32_t count = static_cast<int32_t>(size - 1);
    const int32_t room = count + static_cast<int32_t>(data[0] % 96) - 32;
    const std::vector<char> text(data + 1, data + size);
    uint8_t keystream[KEYSTREAM_LENGTH];
    BuildKeystream(std::string(1, static_cast<char>(data[0] | 1)), keystream);

    Read first;
    for (size_t p = 0; p < paths.size(); ++p) {
        SelectPath(paths[p]);
        const Read plain = ReadOnce(text, room, nullptr);
        CheckRead(plain, count);
        if (p == 0)
            first = plain;
        else if (!Same(plain, first))
            std::abort(); // this path reads differently from the portable one

        Read keyed = ReadOnce(text, room, keystream);
        for (size_t k = 0; k < keyed.bytes.size(); ++k)
            keyed.bytes[k] ^= keystream[k % KEYSTREAM_LENGTH];
        if (!Same(keyed, plain))
            std::abort();
    }
    SelectPath(BestPath());
    return 0;
}
