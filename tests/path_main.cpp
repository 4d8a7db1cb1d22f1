// The main of the test binaries: runs every test on the codec path that
// ORVANE_TRANSFORM_PATH names (scalar, ssse3, avx2, simd128), or, when it is
// unset, on the one the library picks. On a CPU without that path every test
// skips.
#include "transform/dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class SkipEverything : public ::testing::Environment {
public:
    explicit SkipEverything(std::string why) : m_why(std::move(why)) {}
    void SetUp() override { GTEST_SKIP() << m_why; }

private:
    std::string m_why;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    using namespace orvane::detail;
    const char* name = std::getenv("ORVANE_TRANSFORM_PATH");
    if (name != nullptr && *name != '\0') {
        CodecPath path;
        if (!PathFromName(name, path)) {
            std::fprintf(stderr, "ORVANE_TRANSFORM_PATH=%s: not scalar, ssse3, avx2 or simd128\n", name);
            return 2;
        }
        if (!SelectPath(path)) {
            // ctest looks for this line to show the test as skipped.
            const std::string why = std::string("this CPU cannot run the ") + name + " path";
            std::printf("%s\n", why.c_str());
            ::testing::AddGlobalTestEnvironment(new SkipEverything(why));
        }
    }
    std::printf("codec path: %s\n", PathName(ActivePath()));
    return RUN_ALL_TESTS();
}
