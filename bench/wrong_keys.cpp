// How often Decode takes a wrong key without noticing, by text length: the
// share of wrong keys for which it hands back a text (necessarily another
// one) instead of refusing. Two kinds of wrong key: unrelated ones, and
// near misses (one letter changed or added), whose keystream starts like the
// right one's. The figures in the README come from here.
//   orvane_wrong_keys [keys per cell]
#include "adapter/text_commands.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv)
{
    const int keys = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::string prose =
        "Hallo Anna, wir treffen uns am Donnerstag um acht vor dem Caf\u00E9 \u201EZur Post\u201C. Bring bitte die "
        "Unterlagen mit \u2013 und die 50 \u20AC f\u00FCr J\u00F6rg.\nGr\u00FC\u00DFe, Bernd\n";
    std::string source;
    while (source.size() < 4096)
        source += prose;
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 rng(1);
    const auto randomKey = [&](size_t n) {
        std::string k;
        for (size_t i = 0; i < n; ++i)
            k += letters[rng() % letters.size()];
        return k;
    };

    std::printf("%-8s %18s %18s\n", "bytes", "unrelated keys", "near misses");
    for (const size_t length : {8u, 16u, 32u, 64u, 128u, 256u, 1024u}) {
        // Cut at a character boundary of the UTF-8 text.
        size_t cut = length;
        while ((static_cast<unsigned char>(source[cut]) & 0xC0) == 0x80)
            --cut;
        const std::string text = source.substr(0, cut);
        int slipped[2] = {0, 0};
        for (int i = 0; i < keys; ++i) {
            const std::string key = randomKey(8 + rng() % 8);
            const std::string block = orvane::EncodeText(text, key).output;
            std::string near = key;
            if (rng() % 2)
                near += letters[rng() % letters.size()];
            else
                near[rng() % near.size()] = near[rng() % near.size()] == 'x' ? 'y' : 'x';
            const std::string wrong[2] = {randomKey(8 + rng() % 8), near};
            for (int kind = 0; kind < 2; ++kind) {
                if (wrong[kind] == key)
                    continue;
                if (orvane::DecodeText(block, wrong[kind]).ok())
                    ++slipped[kind];
            }
        }
        std::printf("%-8zu %17.2f%% %17.2f%%\n", text.size(), 100.0 * slipped[0] / keys, 100.0 * slipped[1] / keys);
    }
    return 0;
}
