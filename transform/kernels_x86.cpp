// The SSSE3 and AVX2 paths. Only these functions carry the target attributes,
// so the rest of the program runs on any x86-64; dispatch.cpp calls them
// only when the CPU has the instructions.
//
// The writer spreads 3 bytes over 4 bytes with a shuffle and moves the four
// 6-bit fields into place with two multiplies; the reader folds characters to
// values with an add and a mask and packs them with two multiply-adds. Every
// load and store stays within its line.
#include "transform/kernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ORVANE_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace orvane::detail {

#ifdef ORVANE_X86_KERNELS

namespace {

#define SSSE3 __attribute__((target("ssse3")))
#define AVX2 __attribute__((target("avx2")))

// ---- SSSE3 ---------------------------------------------------------------

// Bytes [b1 b0 b2 b1] in each 32-bit lane to the four characters of the group.
SSSE3 inline __m128i GroupsToCharacters(__m128i in)
{
    const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0FC0FC00));
    const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
    const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003F03F0));
    const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
    const __m128i values = _mm_or_si128(t1, t3);
    // 0 to the grave accent, v to 0x20 + v: ((v - 1) mod 64) + 0x21.
    const __m128i low6 = _mm_set1_epi8(63);
    return _mm_add_epi8(_mm_and_si128(_mm_add_epi8(values, low6), low6), _mm_set1_epi8(0x21));
}

SSSE3 inline __m128i Xor128(const uint8_t* data, const uint8_t* key)
{
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
}

SSSE3 inline void Store128(void* p, __m128i x)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), x);
}

struct EncodeLineSsse3 {
    SSSE3 void operator()(const uint8_t* in, const uint8_t* ks, char* chars) const
    {
        // Groups from bytes 0..11 of a load, or from bytes 4..15 for the last
        // group of four, whose load must end with the line.
        const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
        const __m128i spreadHigh = _mm_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
        const __m128i c0 = GroupsToCharacters(_mm_shuffle_epi8(Xor128(in, ks), spread));
        const __m128i c1 = GroupsToCharacters(_mm_shuffle_epi8(Xor128(in + 12, ks + 12), spread));
        const __m128i c2 = GroupsToCharacters(_mm_shuffle_epi8(Xor128(in + 24, ks + 24), spread));
        const __m128i c3 = GroupsToCharacters(_mm_shuffle_epi8(Xor128(in + 29, ks + 29), spreadHigh));
        Store128(chars, c0);
        Store128(chars + 16, c1);
        Store128(chars + 32, c2);
        Store128(chars + 44, c3); // groups 11..14; group 11 again
    }
};

SSSE3 void EncodeLinesSsse3(const uint8_t* source, size_t lines, char* out, const uint8_t* keystream)
{
    WalkEncodeLines(source, lines, out, keystream, EncodeLineSsse3{});
}

// Sixteen characters to twelve bytes in lanes 0..11, lanes 12..15 zero.
SSSE3 inline __m128i CharactersToBytes(__m128i chars)
{
    const __m128i values = _mm_and_si128(_mm_add_epi8(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x3F));
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    return _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

SSSE3 inline __m128i LineEnds128(__m128i chars)
{
    return _mm_or_si128(_mm_cmpeq_epi8(chars, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(chars, _mm_set1_epi8('\n')));
}

struct DecodeLineSsse3 {
    SSSE3 bool operator()(const unsigned char* chars, uint8_t* out, const uint8_t* ks) const
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + 44)); // groups 11..14
        const __m128i ends = _mm_or_si128(_mm_or_si128(LineEnds128(a), LineEnds128(b)),
                                          _mm_or_si128(LineEnds128(d), LineEnds128(e)));
        if (_mm_movemask_epi8(ends) != 0)
            return false;
        // Each store's four zero lanes are overwritten by the next; the last
        // one writes exactly its twelve bytes, so nothing lands past the line.
        Store128(out, _mm_xor_si128(CharactersToBytes(a), _mm_loadu_si128(reinterpret_cast<const __m128i*>(ks))));
        Store128(out + 12,
                 _mm_xor_si128(CharactersToBytes(b), _mm_loadu_si128(reinterpret_cast<const __m128i*>(ks + 12))));
        Store128(out + 24,
                 _mm_xor_si128(CharactersToBytes(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(ks + 24))));
        const __m128i last =
            _mm_xor_si128(CharactersToBytes(e), _mm_loadu_si128(reinterpret_cast<const __m128i*>(ks + 33)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 33), last);
        const int tail = _mm_cvtsi128_si32(_mm_srli_si128(last, 8));
        __builtin_memcpy(out + 41, &tail, 4);
        return true;
    }
};

SSSE3 void DecodeLinesSsse3(LineCursor& c)
{
    WalkDecodeLines(c, DecodeLineSsse3{});
}

struct Xor16 {
    SSSE3 void operator()(uint8_t* p, const uint8_t* ks) const { Store128(p, Xor128(p, ks)); }
};

SSSE3 void XorKeystreamSsse3(uint8_t* data, size_t length, const uint8_t* keystream)
{
    WalkKeystream<16>(data, length, keystream, Xor16{});
}

// Bytes outside 0x21..0x60; those from 0x80 up compare as negative.
SSSE3 inline __m128i OutsideFullLine128(__m128i chars)
{
    return _mm_or_si128(_mm_cmpgt_epi8(_mm_set1_epi8(0x21), chars), _mm_cmpgt_epi8(chars, _mm_set1_epi8(0x60)));
}

struct FullLineSsse3 {
    SSSE3 bool operator()(const unsigned char* chars) const
    {
        const auto load = [chars](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at)); };
        const __m128i outside = _mm_or_si128(_mm_or_si128(OutsideFullLine128(load(0)), OutsideFullLine128(load(16))),
                                             _mm_or_si128(OutsideFullLine128(load(32)), OutsideFullLine128(load(44))));
        return _mm_movemask_epi8(outside) == 0;
    }
};

SSSE3 size_t SpanFullLinesSsse3(const unsigned char* text, size_t length, size_t& lines)
{
    return WalkFullLines(text, length, lines, FullLineSsse3{});
}

// ---- AVX2 ----------------------------------------------------------------

AVX2 inline __m256i Load2x128(const uint8_t* low, const uint8_t* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

AVX2 inline __m256i Load256(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

AVX2 inline void Store256(void* p, __m256i x)
{
    _mm256_storeu_si256(static_cast<__m256i*>(p), x);
}

AVX2 inline __m256i GroupsToCharacters256(__m256i in)
{
    const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(t1, t3);
    const __m256i low6 = _mm256_set1_epi8(63);
    return _mm256_add_epi8(_mm256_and_si256(_mm256_add_epi8(values, low6), low6), _mm256_set1_epi8(0x21));
}

struct EncodeLineAvx2 {
    AVX2 void operator()(const uint8_t* in, const uint8_t* ks, char* chars) const
    {
        // The low lane takes its groups from bytes 0..11 of its load, the high
        // lane from bytes 4..15, so that neither load reaches past the line.
        const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                                5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
        // Groups 0..7, then 7..14.
        const __m256i a = _mm256_xor_si256(Load2x128(in, in + 8), Load2x128(ks, ks + 8));
        const __m256i b = _mm256_xor_si256(Load2x128(in + 21, in + 29), Load2x128(ks + 21, ks + 29));
        Store256(chars, GroupsToCharacters256(_mm256_shuffle_epi8(a, spread)));
        Store256(chars + 28, GroupsToCharacters256(_mm256_shuffle_epi8(b, spread)));
    }
};

AVX2 void EncodeLinesAvx2(const uint8_t* source, size_t lines, char* out, const uint8_t* keystream)
{
    WalkEncodeLines(source, lines, out, keystream, EncodeLineAvx2{});
}

// 32 characters to 24 bytes in lanes 0..23.
AVX2 inline __m256i CharactersToBytes256(__m256i chars)
{
    const __m256i values = _mm256_and_si256(_mm256_add_epi8(chars, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(0x3F));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i packed = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

AVX2 inline __m256i LineEnds256(__m256i chars)
{
    return _mm256_or_si256(_mm256_cmpeq_epi8(chars, _mm256_set1_epi8('\r')),
                           _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('\n')));
}

struct DecodeLineAvx2 {
    AVX2 bool operator()(const unsigned char* chars, uint8_t* out, const uint8_t* ks) const
    {
        const __m256i a = Load256(chars);      // groups 0..7
        const __m256i b = Load256(chars + 28); // groups 7..14
        if (!_mm256_testz_si256(_mm256_or_si256(LineEnds256(a), LineEnds256(b)), _mm256_set1_epi8(-1)))
            return false;
        // Bytes 0..23, with 8 lanes that the second part overwrites; then
        // bytes 21..44 in a 16-byte and an 8-byte store that end with the line.
        Store256(out, _mm256_xor_si256(CharactersToBytes256(a), Load256(ks)));
        const __m256i second = _mm256_xor_si256(CharactersToBytes256(b), Load256(ks + 21));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 21), _mm256_castsi256_si128(second));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 37), _mm256_extracti128_si256(second, 1));
        return true;
    }
};

AVX2 void DecodeLinesAvx2(LineCursor& c)
{
    WalkDecodeLines(c, DecodeLineAvx2{});
}

struct Xor32 {
    AVX2 void operator()(uint8_t* p, const uint8_t* ks) const { Store256(p, _mm256_xor_si256(Load256(p), Load256(ks))); }
};

AVX2 void XorKeystreamAvx2(uint8_t* data, size_t length, const uint8_t* keystream)
{
    WalkKeystream<32>(data, length, keystream, Xor32{});
}

AVX2 inline __m256i OutsideFullLine256(__m256i chars)
{
    return _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x21), chars),
                           _mm256_cmpgt_epi8(chars, _mm256_set1_epi8(0x60)));
}

struct FullLineAvx2 {
    AVX2 bool operator()(const unsigned char* chars) const
    {
        const __m256i outside = _mm256_or_si256(OutsideFullLine256(Load256(chars)), OutsideFullLine256(Load256(chars + 28)));
        return _mm256_testz_si256(outside, outside) != 0;
    }
};

AVX2 size_t SpanFullLinesAvx2(const unsigned char* text, size_t length, size_t& lines)
{
    return WalkFullLines(text, length, lines, FullLineAvx2{});
}

#undef SSSE3
#undef AVX2

const Kernels kSsse3Kernels = {CodecPath::Ssse3, EncodeLinesSsse3, DecodeLinesSsse3, XorKeystreamSsse3,
                               SpanFullLinesSsse3};
const Kernels kAvx2Kernels = {CodecPath::Avx2, EncodeLinesAvx2, DecodeLinesAvx2, XorKeystreamAvx2,
                              SpanFullLinesAvx2};

} // namespace

const Kernels* Ssse3Kernels()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? &kSsse3Kernels : nullptr;
}

const Kernels* Avx2Kernels()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &kAvx2Kernels : nullptr;
}

#else

const Kernels* Ssse3Kernels()
{
    return nullptr;
}

const Kernels* Avx2Kernels()
{
    return nullptr;
}

#endif

} // namespace orvane::detail
