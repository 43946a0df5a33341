// Writes a deterministic keyword list for the benchmarks: lines of 1 to 8
// words drawn from a Zipf-like vocabulary, some words capitalised or in upper
// case. With --csv every line carries two more fields.
//
//   tv-gen OUT [--lines N] [--vocabulary N] [--csv]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// xorshift64*: small, fast and the same everywhere.
struct Rng {
  uint64_t s;
  uint64_t Next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tv-gen OUT [--lines N] [--vocabulary N] [--csv]\n");
    return 2;
  }
  const char* out_path = argv[1];
  long lines = 3500000;
  long vocabulary = 200000;
  bool csv = false;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lines") && i + 1 < argc) lines = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--vocabulary") && i + 1 < argc) vocabulary = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--csv")) csv = true;
    else {
      std::fprintf(stderr, "tv-gen: unknown argument %s\n", argv[i]);
      return 2;
    }
  }

  Rng rng{0x5EEDF00DCAFEull};
  // The vocabulary: lower-case words of 2 to 13 letters, common letters more
  // likely.
  static const char kLetters[] = "eeeeeeeaaaaaoooooiiiiinnnnnsssssrrrrrttttllllcccdddpppmmuuhhgbbffyywkvxzjq";
  const size_t nletters = sizeof(kLetters) - 1;
  std::vector<std::string> words(static_cast<size_t>(vocabulary));
  for (auto& w : words) {
    const uint32_t len = 2 + rng.Below(5) + rng.Below(5) + rng.Below(3);
    for (uint32_t k = 0; k < len; ++k) w += kLetters[rng.Below(static_cast<uint32_t>(nletters))];
  }
  // Zipf-like weights 1 / (rank + 10)^1.2: about 60,000 words occur 10 times or more.
  std::vector<double> cdf(words.size());
  double total = 0;
  for (size_t r = 0; r < words.size(); ++r) cdf[r] = (total += std::pow(static_cast<double>(r) + 10.0, -1.2));

  std::FILE* out = std::fopen(out_path, "wb");
  if (!out) {
    std::perror(out_path);
    return 1;
  }
  std::vector<char> buf(1 << 20);
  std::setvbuf(out, buf.data(), _IOFBF, buf.size());
  std::string line;
  long word_total = 0;
  for (long n = 0; n < lines; ++n) {
    line.clear();
    const uint32_t count = 1 + rng.Below(4) + rng.Below(4) + (rng.Below(1000) < 255);  // 1..8, mean 4.255
    for (uint32_t k = 0; k < count; ++k) {
      const double u = rng.Unit() * total;
      const size_t r = static_cast<size_t>(std::lower_bound(cdf.begin(), cdf.end(), u) - cdf.begin());
      std::string w = words[std::min(r, words.size() - 1)];
      const uint32_t variant = rng.Below(100);
      if (variant < 6) w[0] = static_cast<char>(w[0] - 32);
      else if (variant < 8) for (char& c : w) c = static_cast<char>(c - 32);
      if (k) line += ' ';
      line += w;
    }
    word_total += count;
    if (csv) {
      line += ',';
      line += std::to_string(rng.Below(100000));
      line += ',';
      line += std::to_string(rng.Below(100));
      line += '.';
      line += std::to_string(rng.Below(100));
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
  }
  if (std::fclose(out) != 0) {
    std::perror(out_path);
    return 1;
  }
  std::fprintf(stderr, "tv-gen: %ld lines, %ld words\n", lines, word_total);
  return 0;
}
