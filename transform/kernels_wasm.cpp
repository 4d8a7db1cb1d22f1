// The WebAssembly SIMD path (simd128), for the web edition. WebAssembly has
// no way to ask the engine what it supports: a module either validates with
// these instructions or not at all, so a build that compiles this file with
// -msimd128 always runs it; elsewhere the file compiles to nothing.
//
// The same steps as the SSSE3 loops, with what simd128 offers instead of
// their multiplies: the writer spreads 3 bytes over 4 with a shuffle and
// moves the four 6-bit fields into place with shifts; the reader folds
// characters to values with an add and a mask, joins pairs with shifts and
// pairs of pairs with a dot product. Every load and store stays within its
// line.
#include "transform/kernels.h"

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace orvane::detail {

#ifdef __wasm_simd128__

namespace {

// Bytes [b1 b0 b2 b1] in each 32-bit lane, that is b0 b1 and b1 b2 as
// big-endian 16-bit words, to the four characters of the group.
inline v128_t GroupsToCharacters(v128_t in)
{
    // Characters 0 and 2: the top six bits of each word.
    const v128_t high = wasm_v128_or(wasm_v128_and(wasm_u32x4_shr(in, 10), wasm_i32x4_splat(0x0000003F)),
                                     wasm_v128_and(wasm_u32x4_shr(in, 6), wasm_i32x4_splat(0x003F0000)));
    // Characters 1 and 3: the low bits of b1 and of b2, shifted up a byte.
    const v128_t low = wasm_i16x8_mul(wasm_v128_and(in, wasm_i32x4_splat(0x003F03F0)), wasm_i32x4_splat(0x01000010));
    const v128_t values = wasm_v128_or(high, low);
    // 0 to the grave accent, v to 0x20 + v: ((v - 1) mod 64) + 0x21.
    const v128_t low6 = wasm_i8x16_splat(63);
    return wasm_i8x16_add(wasm_v128_and(wasm_i8x16_add(values, low6), low6), wasm_i8x16_splat(0x21));
}

inline v128_t Load(const void* p)
{
    return wasm_v128_load(p);
}

inline v128_t Xor(const uint8_t* data, const uint8_t* key)
{
    return wasm_v128_xor(Load(data), Load(key));
}

// Groups from bytes 0..11 of a load, or from bytes 4..15 for the last group
// of four, whose load must end with the line.
inline v128_t Spread(v128_t x)
{
    return wasm_i8x16_shuffle(x, x, 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
}

inline v128_t SpreadHigh(v128_t x)
{
    return wasm_i8x16_shuffle(x, x, 5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
}

struct EncodeLineSimd128 {
    void operator()(const uint8_t* in, const uint8_t* ks, char* chars) const
    {
        const v128_t c0 = GroupsToCharacters(Spread(Xor(in, ks)));
        const v128_t c1 = GroupsToCharacters(Spread(Xor(in + 12, ks + 12)));
        const v128_t c2 = GroupsToCharacters(Spread(Xor(in + 24, ks + 24)));
        const v128_t c3 = GroupsToCharacters(SpreadHigh(Xor(in + 29, ks + 29)));
        wasm_v128_store(chars, c0);
        wasm_v128_store(chars + 16, c1);
        wasm_v128_store(chars + 32, c2);
        wasm_v128_store(chars + 44, c3); // groups 11..14; group 11 again
    }
};

void EncodeLinesSimd128(const uint8_t* source, size_t lines, char* out, const uint8_t* keystream)
{
    WalkEncodeLines(source, lines, out, keystream, EncodeLineSimd128{});
}

// Sixteen characters to twelve bytes in lanes 0..11, lanes 12..15 zero.
inline v128_t CharactersToBytes(v128_t chars)
{
    const v128_t values = wasm_v128_and(wasm_i8x16_add(chars, wasm_i8x16_splat(0x20)), wasm_i8x16_splat(0x3F));
    // Each 16-bit word holds v0 in its low byte and v1 in its high one:
    // v0 << 6 | v1.
    const v128_t pairs = wasm_v128_or(wasm_v128_and(wasm_i16x8_shl(values, 6), wasm_i16x8_splat(0x0FC0)),
                                      wasm_u16x8_shr(values, 8));
    // p0 << 12 | p1: the group's 24 bits in each 32-bit lane.
    const v128_t groups = wasm_i32x4_dot_i16x8(pairs, wasm_i32x4_splat(0x00011000));
    return wasm_i8x16_swizzle(groups, wasm_i8x16_make(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

inline v128_t LineEnds(v128_t chars)
{
    return wasm_v128_or(wasm_i8x16_eq(chars, wasm_i8x16_splat('\r')), wasm_i8x16_eq(chars, wasm_i8x16_splat('\n')));
}

struct DecodeLineSimd128 {
    bool operator()(const unsigned char* chars, uint8_t* out, const uint8_t* ks) const
    {
        const v128_t a = Load(chars);
        const v128_t b = Load(chars + 16);
        const v128_t d = Load(chars + 32);
        const v128_t e = Load(chars + 44); // groups 11..14
        if (wasm_v128_any_true(wasm_v128_or(wasm_v128_or(LineEnds(a), LineEnds(b)), wasm_v128_or(LineEnds(d), LineEnds(e)))))
            return false;
        // Each store's four zero lanes are overwritten by the next; the last
        // one writes exactly its twelve bytes, so nothing lands past the line.
        wasm_v128_store(out, wasm_v128_xor(CharactersToBytes(a), Load(ks)));
        wasm_v128_store(out + 12, wasm_v128_xor(CharactersToBytes(b), Load(ks + 12)));
        wasm_v128_store(out + 24, wasm_v128_xor(CharactersToBytes(d), Load(ks + 24)));
        const v128_t last = wasm_v128_xor(CharactersToBytes(e), Load(ks + 33));
        wasm_v128_store64_lane(out + 33, last, 0);
        wasm_v128_store32_lane(out + 41, last, 2);
        return true;
    }
};

void DecodeLinesSimd128(LineCursor& c)
{
    WalkDecodeLines(c, DecodeLineSimd128{});
}

void XorKeystreamSimd128(uint8_t* data, size_t length, const uint8_t* keystream)
{
    WalkKeystream<16>(data, length, keystream, [](uint8_t* p, const uint8_t* ks) { wasm_v128_store(p, Xor(p, ks)); });
}

inline v128_t OutsideFullLine(v128_t chars)
{
    return wasm_v128_or(wasm_u8x16_lt(chars, wasm_i8x16_splat(0x21)), wasm_u8x16_gt(chars, wasm_i8x16_splat(0x60)));
}

bool FullLineSimd128(const unsigned char* chars)
{
    const v128_t outside = wasm_v128_or(wasm_v128_or(OutsideFullLine(Load(chars)), OutsideFullLine(Load(chars + 16))),
                                        wasm_v128_or(OutsideFullLine(Load(chars + 32)), OutsideFullLine(Load(chars + 44))));
    return !wasm_v128_any_true(outside);
}

size_t SpanFullLinesSimd128(const unsigned char* text, size_t length, size_t& lines)
{
    return WalkFullLines(text, length, lines, FullLineSimd128);
}

const Kernels kSimd128Kernels = {CodecPath::Simd128, EncodeLinesSimd128, DecodeLinesSimd128, XorKeystreamSimd128,
                                 SpanFullLinesSimd128};

} // namespace

const Kernels* Simd128Kernels()
{
    return &kSimd128Kernels;
}

#else

const Kernels* Simd128Kernels()
{
    return nullptr;
}

#endif

} // namespace orvane::detail
