/*
 * Chooses the table of codec kernels to run and lets a caller override the choice. A path is
 * supported when its lookup yields a non-null table; the first request for the active table stores
 * the best such path, and later requests reuse it until a selection replaces it.
 */
#include "transform/dispatch.h"

#include "transform/kernels.h"

#include <atomic>

namespace orvane::detail {

namespace {

// Ordered from least to most preferred: BestPath takes the last supported entry, so with only
// Scalar and Ssse3 available it returns Ssse3.
constexpr CodecPath kAllPaths[] = {CodecPath::Scalar, CodecPath::Ssse3, CodecPath::Avx2, CodecPath::Simd128};

const Kernels* KernelsFor(CodecPath path)
{
    switch (path) {
    case CodecPath::Scalar:
        return &kScalarKernels;
    case CodecPath::Ssse3:
        return Ssse3Kernels();
    case CodecPath::Avx2:
        return Avx2Kernels();
    case CodecPath::Simd128:
        return Simd128Kernels();
    }
    return nullptr;
}

// Null until first use; a relaxed load is enough, since every value that
// can be stored is a pointer to a constant table.
std::atomic<const Kernels*> g_active{nullptr};

} // namespace

const char* PathName(CodecPath path)
{
    switch (path) {
    case CodecPath::Scalar:
        return "scalar";
    case CodecPath::Ssse3:
        return "ssse3";
    case CodecPath::Avx2:
        return "avx2";
    case CodecPath::Simd128:
        return "simd128";
    }
    return "?";
}

// The match is exact, case included; on failure the caller's path keeps its old value.
bool PathFromName(std::string_view name, CodecPath& path)
{
    for (CodecPath p : kAllPaths) {
        if (name == PathName(p)) {
            path = p;
            return true;
        }
    }
    return false;
}

bool PathSupported(CodecPath path)
{
    return KernelsFor(path) != nullptr;
}

std::vector<CodecPath> SupportedPaths()
{
    std::vector<CodecPath> paths;
    for (CodecPath p : kAllPaths)
        if (PathSupported(p))
            paths.push_back(p);
    return paths;
}

CodecPath BestPath()
{
    // back() needs a non-empty list, which Scalar guarantees because its table address is never
    // null.
    return SupportedPaths().back();
}

const Kernels& ActiveKernels()
{
    const Kernels* kernels = g_active.load(std::memory_order_relaxed);
    if (kernels == nullptr) {
        kernels = KernelsFor(BestPath());
        g_active.store(kernels, std::memory_order_relaxed);
    }
    return *kernels;
}

CodecPath ActivePath()
{
    return ActiveKernels().path;
}

bool SelectPath(CodecPath path)
{
    const Kernels* kernels = KernelsFor(path);
    // Returning before the store leaves the current choice in force.
    if (kernels == nullptr)
        return false;
    g_active.store(kernels, std::memory_order_relaxed);
    return true;
}

} // namespace orvane::detail
