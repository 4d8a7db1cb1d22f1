// Which implementation of the codec's inner loops runs: a portable one, on
// x86-64 SSSE3 and AVX2 ones, and in WebAssembly a simd128 one. On first use
// the library takes the fastest that the CPU supports. Tests and benchmarks
// select each in turn; the output is the same on every path.
//
// Internal to the codec, its tests and its benchmarks: nothing in the
// program chooses a path.
#ifndef ORVANE_TRANSFORM_DISPATCH_H
#define ORVANE_TRANSFORM_DISPATCH_H

#include <string_view>
#include <vector>

namespace orvane::detail {

enum class CodecPath { Scalar, Ssse3, Avx2, Simd128 };

const char* PathName(CodecPath path); // "scalar", "ssse3", "avx2", "simd128"
bool PathFromName(std::string_view name, CodecPath& path);

// Compiled in, and the CPU can run it.
bool PathSupported(CodecPath path);
std::vector<CodecPath> SupportedPaths(); // the scalar path first
CodecPath BestPath();

CodecPath ActivePath();
// Returns false, and changes nothing, when the path is not supported.
// Not meant to race with codec calls on other threads.
bool SelectPath(CodecPath path);

} // namespace orvane::detail

#endif
