// Bytes per second of input for the codec's steps, as the adapter runs them,
// and for whole-text Encode and Decode. memcpy of the same size runs in the
// same binary: quote every figure as a ratio to it, since the machine is
// shared and its absolute speed varies from run to run.
#include "adapter/text_commands.h"
#include "transform/dispatch.h"
#include "transform/keyed.h"
#include "transform/keystream.h"
#include "transform/uucode.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using orvane::detail::CodecPath;

// The codec takes the key as bytes, so the ü is spelled as the single byte 0xFC, its Windows-1252
// value, and the key is nine bytes long. The escape ends before the s, which is not a hex digit.
const std::string kKey = "Schl\xfcssel";


std::vector<uint8_t> RandomBytes(size_t n)
{
    // The fixed seed gives the same bytes in every run and for every codec path, so a difference
    // in speed never comes from different data.
    std::mt19937_64 rng(42);
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t word = rng();
        // The last word is cut to what is left: for n = 10 the first pass copies 8 bytes and the
        // second only 2, which keeps the write inside the vector.
        std::memcpy(data.data() + i, &word, n - i < 8 ? n - i : 8);
    }
    return data;
}

std::string EncodedText(const std::vector<uint8_t>& data)
{
    const int32_t count = static_cast<int32_t>(data.size());
    // The buffer starts at the upper bound for count bytes. UuEncode takes the capacity through
    // length and hands back the number of characters written, to which the string is then
    // shortened.
    std::string text(static_cast<size_t>(UuEncodedBound(count)), '\0');
    int32_t length = static_cast<int32_t>(text.size());
    UuEncode(data.data(), count, text.data(), &length, nullptr, 0);
    text.resize(static_cast<size_t>(length));
    return text;
}

// German prose as a clipboard would hold it: mostly ASCII, with umlauts,
// typographic quotes and the euro sign, in UTF-8.
std::string UnicodeText(size_t n)
{
    static const std::string paragraph =
        "Sehr geehrte Damen und Herren, anbei die \u00DCbersicht f\u00FCr das dritte Quartal. "
        "Die Kosten f\u00FCr \u201EWartung\u201C stiegen um 12 % auf 4.380 \u20AC \u2013 haupts\u00E4chlich "
        "wegen der Gr\u00F6\u00DFe des neuen Lagers in K\u00F6ln.\r\nMit freundlichen Gr\u00FC\u00DFen\r\n";
    std::string text;
    // The loop stops at the first size of at least n, so it overshoots by less than one paragraph
    // and this reservation suffices without a reallocation.
    text.reserve(n + paragraph.size());
    while (text.size() < n)
        text += paragraph;
    // Cut on a character boundary.
    size_t cut = n;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If n falls on the last byte of the
    // euro sign (E2 82 AC), cut moves back two bytes to E2 and the whole sign is dropped. The
    // result can thus be slightly shorter than n, which is why callers report text.size() and not
    // the requested size.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

void Sizes(benchmark::internal::Benchmark* b)
{
    // 1 KiB, 64 KiB, 1 MiB and 64 MiB. The codec calls take int32_t lengths, and the casts in the
    // cases rely on sizes staying well below 2 GiB.
    for (int64_t size : {int64_t{1} << 10, int64_t{1} << 16, int64_t{1} << 20, int64_t{1} << 26})
        b->Arg(size);
}

// Call this after the timing loop, when the iteration count is final: 1000 passes over 65536 bytes
// give 65,536,000, which the library divides by the measured time. Decoding cases pass the length
// of the encoded text, so their rates count encoded characters and not decoded bytes.
void Processed(benchmark::State& state, size_t inputBytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(inputBytes));
}

void BM_Memcpy(benchmark::State& state)
{
    const std::vector<uint8_t> source = RandomBytes(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        // A compiler barrier: memory counts as read here, so that the stores of one pass are not
        // merged with those of the next.
        benchmark::ClobberMemory();
    }
    Processed(state, source.size());
}

void BM_ApplyKeystream(benchmark::State& state)
{
    std::vector<uint8_t> data = RandomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Works in place, so each pass starts from the bytes that the previous one left. The key
        // is passed on every call, which puts any preparation it needs inside the timing.
        ApplyKeystream(data.data(), static_cast<int32_t>(data.size()), kKey);
        benchmark::ClobberMemory();
    }
    Processed(state, data.size());
}

void BM_UuEncode(benchmark::State& state)
{
    const std::vector<uint8_t> data = RandomBytes(static_cast<size_t>(state.range(0)));
    const int32_t count = static_cast<int32_t>(data.size());
    std::vector<char> text(static_cast<size_t>(UuEncodedBound(count)));
    for (auto _ : state) {
        // Set anew in every pass, because UuEncode replaces the capacity with the length it wrote.
        // Otherwise the next pass would be offered only that much room.
        int32_t length = static_cast<int32_t>(text.size());
        UuEncode(data.data(), count, text.data(), &length, nullptr, 0);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    Processed(state, data.size());
}

void BM_UuDecode(benchmark::State& state)
{
    const std::string text = EncodedText(RandomBytes(static_cast<size_t>(state.range(0))));
    // One byte per encoded character is more than enough, since uuencoding turns three bytes into
    // four characters.
    std::vector<uint8_t> data(text.size());
    for (auto _ : state) {
        int32_t length = static_cast<int32_t>(data.size());
        UuDecode(text.data(), static_cast<int32_t>(text.size()), data.data(), &length);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    Processed(state, text.size());
}

// Keystream, then writer: what Encode does with its copy of the text.
void BM_KeystreamWriter(benchmark::State& state)
{
    const std::vector<uint8_t> plain = RandomBytes(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> data(plain.size());
    const int32_t count = static_cast<int32_t>(data.size());
    std::vector<char> text(static_cast<size_t>(UuEncodedBound(count)));
    for (auto _ : state) {
        ApplyKeystream(data.data(), count, kKey); // in place, as on the adapter's own copy
        int32_t length = static_cast<int32_t>(text.size());
        UuEncode(data.data(), count, text.data(), &length, nullptr, 0);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    Processed(state, plain.size());
}

// Reader, then keystream: what Decode does.
void BM_ReaderKeystream(benchmark::State& state)
{
    const std::string text = EncodedText(RandomBytes(static_cast<size_t>(state.range(0))));
    std::vector<uint8_t> data(text.size());
    for (auto _ : state) {
        int32_t length = static_cast<int32_t>(data.size());
        UuDecode(text.data(), static_cast<int32_t>(text.size()), data.data(), &length);
        // Must follow the reader and use the length it returned: data is larger than the decoded
        // bytes, and running over all of it would time extra work.
        ApplyKeystream(data.data(), length, kKey);
        benchmark::ClobberMemory();
    }
    Processed(state, text.size());
}

// The same two steps in one pass, as the text commands run them.
void BM_KeyedWriter(benchmark::State& state)
{
    const std::vector<uint8_t> data = RandomBytes(static_cast<size_t>(state.range(0)));
    const int32_t count = static_cast<int32_t>(data.size());
    std::vector<char> text(static_cast<size_t>(UuEncodedBound(count)));
    for (auto _ : state) {
        uint8_t keystream[KEYSTREAM_LENGTH];
        // Built inside the loop so that key preparation is timed here as it is in the two-step
        // case. It weighs most at 1 KiB and hardly at all at 64 MiB.
        BuildKeystream(kKey, keystream);
        int32_t length = static_cast<int32_t>(text.size());
        UuEncodeKeyed(data.data(), count, text.data(), &length, nullptr, 0, keystream);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    Processed(state, data.size());
}

void BM_KeyedReader(benchmark::State& state)
{
    // This text was encoded without a key, so the keyed reader does not give back the original
    // random bytes. Only its speed is of interest.
    const std::string text = EncodedText(RandomBytes(static_cast<size_t>(state.range(0))));
    std::vector<uint8_t> data(text.size());
    for (auto _ : state) {
        uint8_t keystream[KEYSTREAM_LENGTH];
        BuildKeystream(kKey, keystream);
        const UuReadResult r = UuReadKeyed(text.data(), static_cast<int32_t>(text.size()), data.data(),
                                           static_cast<int32_t>(data.size()), keystream);
        benchmark::DoNotOptimize(r.length);
        benchmark::ClobberMemory();
    }
    Processed(state, text.size());
}

void BM_EncodeText(benchmark::State& state)
{
    const std::string text = UnicodeText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Each pass also pays for creating and destroying the result, unlike the codec cases,
        // which reuse one output buffer.
        orvane::CommandResult result = orvane::EncodeText(text, "Schl\u00FCssel");
        if (!result.ok())
            state.SkipWithError(result.message.c_str());
        benchmark::DoNotOptimize(result.output.data());
    }
    Processed(state, text.size());
}

void BM_DecodeText(benchmark::State& state)
{
    // The encoding happens once, before the loop, and stays out of the measured time.
    const std::string text = orvane::EncodeText(UnicodeText(static_cast<size_t>(state.range(0))), "Schl\u00FCssel").output;
    for (auto _ : state) {
        orvane::CommandResult result = orvane::DecodeText(text, "Schl\u00FCssel");
        if (!result.ok())
            state.SkipWithError(result.message.c_str());
        benchmark::DoNotOptimize(result.output.data());
    }
    Processed(state, text.size());
}

// The codec's cases once per path that this CPU supports, the rest on the
// path that the library picks.
void RegisterAll()
{
    benchmark::RegisterBenchmark("Memcpy", BM_Memcpy)->Apply(Sizes);
    const struct {
        const char* name;
        void (*run)(benchmark::State&);
    } codecCases[] = {
        {"ApplyKeystream", BM_ApplyKeystream}, {"UuEncode", BM_UuEncode},
        {"UuDecode", BM_UuDecode},             {"KeystreamWriter", BM_KeystreamWriter},
        {"ReaderKeystream", BM_ReaderKeystream}, {"KeyedWriter", BM_KeyedWriter},
        {"KeyedReader", BM_KeyedReader},
    };
    // Seven cases, four sizes: two supported paths, for example, would give 56 runs.
    const std::vector<CodecPath> paths = orvane::detail::SupportedPaths();
    for (const auto& c : codecCases) {
        for (CodecPath path : paths) {
            const std::string name = std::string(c.name) + "/" + orvane::detail::PathName(path);
            // The function pointer and the path are captured by value, because the benchmarks run
            // after RegisterAll has returned and its locals are gone.
            benchmark::RegisterBenchmark(name.c_str(), [run = c.run, path](benchmark::State& state) {
                orvane::detail::SelectPath(path);
                run(state);
                // The selected path outlives the call. Without this step EncodeText and
                // DecodeText, which select none themselves, would run on whichever path was used
                // last.
                orvane::detail::SelectPath(orvane::detail::BestPath());
            })->Apply(Sizes);
        }
    }
    benchmark::RegisterBenchmark("EncodeText", BM_EncodeText)->Apply(Sizes);
    benchmark::RegisterBenchmark("DecodeText", BM_DecodeText)->Apply(Sizes);
}

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv first, so that the next check sees only arguments
    // nobody understood.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
