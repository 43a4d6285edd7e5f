// The floor of the index build benchmark: the least work any indexer of the
// same source texts has to do.  Reads every file named on the command line
// once, splits it into words at every byte that is not a letter (ASCII
// letters and the bytes of multi-byte UTF-8 characters count as letters),
// lower-cases the ASCII letters and counts the distinct words in a hash map.
//
//   word_count_floor FILE...
//
// Prints the number of words, of distinct words and of bytes read.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

}  // namespace

int main(int argc, char** argv) {
    std::unordered_map<std::string, std::uint64_t> counts;
    std::vector<char> buf(1 << 20);
    std::string word;
    std::uint64_t words = 0, bytes = 0;
    for (int i = 1; i < argc; ++i) {
        std::FILE* f = std::fopen(argv[i], "rb");
        if (!f) {
            std::fprintf(stderr, "word_count_floor: cannot open %s\n", argv[i]);
            return 1;
        }
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
            bytes += n;
            for (std::size_t k = 0; k < n; ++k) {
                const unsigned char c = static_cast<unsigned char>(buf[k]);
                if (is_letter(c)) {
                    word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32)
                                                        : static_cast<char>(c));
                } else if (!word.empty()) {
                    ++counts[word];
                    ++words;
                    word.clear();
                }
            }
        }
        std::fclose(f);
        if (!word.empty()) {  // a word runs to the end of the file
            ++counts[word];
            ++words;
            word.clear();
        }
    }
    std::printf("%llu words, %zu distinct, %llu bytes\n", static_cast<unsigned long long>(words),
                counts.size(), static_cast<unsigned long long>(bytes));
    return 0;
}
