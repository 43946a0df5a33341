// Writes a deterministic keyword list for the benchmarks: lines of 1 to 8
// words drawn from a Zipf-like vocabulary, some words capitalised or in upper
// case. With --csv every line carries two more fields. With --cjk, phrases
// in Chinese, Japanese and Korean (and some Latin brand names and numbers)
// drawn from the fixed vocabulary of FILE (bench/cjk-vocabulary.txt), the
// Chinese and Japanese words written together without spaces.
//
//   tv-gen OUT [--lines N] [--vocabulary N] [--csv]
//   tv-gen OUT --cjk FILE [--lines N]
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

// Returns out_path opened for writing through *buf, or null after saying
// why.
std::FILE* OpenOutput(const char* out_path, std::vector<char>* buf) {
  std::FILE* out = std::fopen(out_path, "wb");
  if (!out) {
    std::perror(out_path);
    return nullptr;
  }
  std::setvbuf(out, buf->data(), _IOFBF, buf->size());
  return out;
}

// Picks rank r of n with weight 1 / (r + 3): a few words common, most rare.
struct Zipf {
  std::vector<double> cdf;
  explicit Zipf(size_t n) : cdf(n) {
    double total = 0;
    for (size_t r = 0; r < n; ++r) cdf[r] = (total += 1.0 / (static_cast<double>(r) + 3.0));
  }
  size_t Pick(Rng& rng) const {
    const double u = rng.Unit() * cdf.back();
    return std::min(static_cast<size_t>(std::lower_bound(cdf.begin(), cdf.end(), u) - cdf.begin()), cdf.size() - 1);
  }
};

// Writes `lines` CJK phrases from the vocabulary file to out_path: each a
// Chinese (half), Japanese (a third) or Korean phrase of 1 to 3 runs apart
// by spaces, a run 1 to 4 Chinese or Japanese words written together, or
// one Korean word; one phrase in five holds a Latin word or number too.
int WriteCjk(const char* out_path, long lines, const char* vocabulary_path) {
  std::FILE* in = std::fopen(vocabulary_path, "rb");
  if (!in) {
    std::perror(vocabulary_path);
    return 1;
  }
  std::vector<std::string> zh, ja, ko, latin;
  char text[256];
  while (std::fgets(text, sizeof text, in)) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const size_t space = line.find(' ');
    if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
    const std::string tag = line.substr(0, space), word = line.substr(space + 1);
    (tag == "zh" ? zh : tag == "ja" ? ja : tag == "ko" ? ko : latin).push_back(word);
  }
  std::fclose(in);
  if (zh.empty() || ja.empty() || ko.empty() || latin.empty()) {
    std::fprintf(stderr, "tv-gen: %s needs zh, ja, ko and latin words\n", vocabulary_path);
    return 1;
  }
  const Zipf zh_rank(zh.size()), ja_rank(ja.size()), ko_rank(ko.size()), latin_rank(latin.size());

  std::vector<char> buf(1 << 20);
  std::FILE* out = OpenOutput(out_path, &buf);
  if (!out) return 1;
  Rng rng{0xC0FFEE5EEDull};
  std::string line;
  for (long n = 0; n < lines; ++n) {
    line.clear();
    const uint32_t script = rng.Below(6);  // 0-2 Chinese, 3-4 Japanese, 5 Korean
    const std::vector<std::string>& words = script < 3 ? zh : script < 5 ? ja : ko;
    const Zipf& rank = script < 3 ? zh_rank : script < 5 ? ja_rank : ko_rank;
    const uint32_t runs = 1 + rng.Below(3);
    const uint32_t latin_at = rng.Below(5) == 0 ? rng.Below(runs + 1) : runs + 1;
    for (uint32_t r = 0; r <= runs; ++r) {
      if (r == latin_at) line += (line.empty() ? "" : " ") + latin[latin_rank.Pick(rng)];
      if (r == runs) break;
      if (!line.empty()) line += ' ';
      const uint32_t count = script == 5 ? 1 : 1 + rng.Below(2) + rng.Below(3);
      for (uint32_t k = 0; k < count; ++k) line += words[rank.Pick(rng)];
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
  }
  if (std::fclose(out) != 0) {
    std::perror(out_path);
    return 1;
  }
  std::fprintf(stderr, "tv-gen: %ld CJK lines\n", lines);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tv-gen OUT [--lines N] [--vocabulary N] [--csv]\n"
                         "       tv-gen OUT --cjk FILE [--lines N]\n");
    return 2;
  }
  const char* out_path = argv[1];
  long lines = 3500000;
  long vocabulary = 200000;
  bool csv = false;
  const char* cjk = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lines") && i + 1 < argc) lines = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--vocabulary") && i + 1 < argc) vocabulary = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--csv")) csv = true;
    else if (!std::strcmp(argv[i], "--cjk") && i + 1 < argc) cjk = argv[++i];
    else {
      std::fprintf(stderr, "tv-gen: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (cjk != nullptr) return WriteCjk(out_path, lines, cjk);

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

  std::vector<char> buf(1 << 20);
  std::FILE* out = OpenOutput(out_path, &buf);
  if (!out) return 1;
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
