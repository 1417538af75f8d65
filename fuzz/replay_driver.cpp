// Runs a libFuzzer target without libFuzzer: every file of the given folders, then a bounded
// number of deterministic mutations of them (byte flips, inserts, deletes, splices).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    long iterations = 1000;
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--iterations" && i + 1 < argc) {
            iterations = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        std::filesystem::path p(arg);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(p))
            for (const auto& e : std::filesystem::directory_iterator(p)) files.push_back(e.path());
        else
            files.push_back(p);
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty()) seeds.emplace_back();
    auto run = [](const std::string& s) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    for (const auto& s : seeds) run(s);

    std::mt19937 rng(20261214);
    const std::string alphabet = "\"\\;:()-0123456789.,eE \t\r\n\xc2\xb6\x1f" "abcXYZ";
    for (long n = 0; n < iterations; ++n) {
        std::string s = seeds[rng() % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 5) {
                case 0: if (!s.empty() && pos < s.size()) s[pos] = static_cast<char>(rng() % 256); break;
                case 1: s.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
                case 2: if (pos < s.size()) s.erase(pos, 1 + rng() % 3); break;
                case 3: {
                    const std::string& other = seeds[rng() % seeds.size()];
                    if (!other.empty()) s.insert(pos, other.substr(rng() % other.size(), 1 + rng() % 8));
                    break;
                }
                default: s.insert(pos, std::string(1 + rng() % 3, alphabet[rng() % alphabet.size()])); break;
            }
        }
        run(s);
    }
    std::cout << seeds.size() << " seeds and " << iterations << " mutations ran without a crash\n";
    return 0;
}
