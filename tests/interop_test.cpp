// Text written by other uuencoders reads back here, and GNU uudecode reads
// ours. The other programs come from the setup script (sharutils, python3).
#include "uu_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace orvane {
namespace {

std::string TempPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/orvane-interop-" + std::to_string(::getpid()) + "-" + name;
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Debian's own Python, where it is installed (scripts/setup.sh installs it):
// a python3 earlier on PATH may be a wrapper that takes most of a second to
// start, as pyenv's does, and this test starts Python 22 times per codec path.
const char* Python()
{
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Runs a shell command and returns its standard output; fails the test on a
// non-zero exit.
std::string RunTool(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

class Interop : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"uuencode", "uudecode", Python()})
            if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
                FAIL() << tool << " is missing: run scripts/setup.sh";
    }
    void TearDown() override
    {
        std::remove(input.c_str());
        std::remove(output.c_str());
    }
    std::string input = TempPath("in");
    std::string output = TempPath("out");
};

std::vector<size_t> Lengths()
{
    return {0, 1, 2, 3, 14, 44, 45, 46, 90, 1000, 65537};
}

TEST_F(Interop, ReadsGnuUuencode)
{
    std::mt19937 rng(21);
    for (size_t n : Lengths()) {
        const Bytes data = RandomBytes(rng, n);
        WriteFile(input, std::string(data.begin(), data.end()));
        const std::string text = RunTool("uuencode " + input + " name.bin");
        ASSERT_EQ(text.rfind("begin 6", 0), 0u) << text;
        const Decoded d = Decode(text);
        EXPECT_EQ(d.status, UU_READ_OK) << n;
        EXPECT_EQ(d.bytes, data) << n;
    }
}

TEST_F(Interop, ReadsPythonBinascii)
{
    std::mt19937 rng(22);
    for (size_t n : Lengths()) {
        const Bytes data = RandomBytes(rng, n);
        WriteFile(input, std::string(data.begin(), data.end()));
        for (const char* backtick : {"False", "True"}) { // space or grave accent for zero
            const std::string text = RunTool(
                std::string(Python()) + " -c 'import binascii,sys\n"
                            "d=open(sys.argv[1],\"rb\").read()\n"
                            "sys.stdout.buffer.write(b\"begin 644 x\\n\")\n"
                            "for i in range(0,len(d),45): sys.stdout.buffer.write(binascii.b2a_uu(d[i:i+45],backtick=" +
                backtick + "))\nsys.stdout.buffer.write(b\"`\\nend\\n\")' " + input);
            const Decoded d = Decode(text);
            EXPECT_EQ(d.status, UU_READ_OK) << n << " backtick=" << backtick;
            EXPECT_EQ(d.bytes, data) << n << " backtick=" << backtick;
        }
    }
}

TEST_F(Interop, GnuUudecodeReadsOurs)
{
    std::mt19937 rng(23);
    for (size_t n : Lengths()) {
        const Bytes data = RandomBytes(rng, n);
        WriteFile(input, Encode(data, UUE_BEGIN_LINE | UUE_END_LINES, "ignored"));
        RunTool("uudecode -o " + output + " " + input);
        EXPECT_EQ(ToBytes(ReadFile(output)), data) << n;
    }
}

} // namespace
} // namespace orvane
