// Output names that alias the inputs and each other, through every spelling
// (./, sub/../, a linked folder), symbolic links and hard links, drawn from
// the input. Whatever the names: when the file set accepts every output,
// writing each one whole leaves every input byte for byte as it was and
// every output holding its own bytes; when it refuses one, nothing changed.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/fileset.h"
#include "platform/replacement.h"

namespace {

namespace fs = std::filesystem;

// Reads input bytes one at a time; 0 when they run out.
struct Draw {
  const uint8_t* p;
  size_t n;
  uint8_t Next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// The place a name stands for now: the real path of its folder, then the
// name; "" when the folder cannot be resolved. Writing a name can change
// how the name resolves later (a link in its own path replaced), not where
// the bytes went.
std::string Place(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  const fs::path folder = fs::canonical(p.parent_path(), ec);
  if (ec) return "";
  return (folder / p.filename()).string();
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<none>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under `root` (links not followed), with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_symlink()) {
      files[e.path().string()] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      files[e.path().string()] = Read(e.path().string());
    }
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    char name[] = "/tmp/tarvolin-fuzz-outputs-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    static std::string kept = name;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(kept, ec);
    });
    return kept;
  }();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path(), ec);
  fs::create_directory(root + "/sub");

  static const char* const kNames[] = {"a", "b", "c", "sub/a", "sub/b", "ln", "sub/ln"};
  static const char* const kSpellings[] = {"", "./", "sub/../", "ln/", "sub/", "sub/./../", "ln/../"};
  Draw draw{data, size};
  const auto name = [&] { return std::string(kNames[draw.Next() % std::size(kNames)]); };

  // The layout: files, symbolic links (to a file or a folder) and hard links.
  const int items = draw.Next() % 8;
  for (int i = 0; i < items; ++i) {
    const std::string at = root + "/" + name();
    switch (draw.Next() % 4) {
      case 0:
      case 1: {
        std::ofstream(at, std::ios::binary) << "file " << i << "\n";
        break;
      }
      case 2:
        fs::create_symlink(draw.Next() % 5 == 0 ? std::string("sub") : name(), at, ec);
        break;
      default:
        fs::create_hard_link(root + "/" + name(), at, ec);
        break;
    }
  }
  const auto path = [&] { return root + "/" + kSpellings[draw.Next() % std::size(kSpellings)] + name(); };

  // Inputs that exist, then the outputs.
  tv::FileSet files;
  std::vector<std::pair<std::string, std::string>> inputs;  // path, bytes
  const int input_count = 1 + draw.Next() % 2;
  for (int i = 0; i < input_count; ++i) {
    const std::string p = path();
    if (!fs::is_regular_file(p, ec)) continue;
    files.AddInput(p, "input");
    const std::string place = fs::canonical(p, ec).string();  // the file itself
    if (!ec) inputs.emplace_back(place, Read(place));
  }
  const std::map<std::string, std::string> before = Snapshot(root);
  std::vector<std::string> outputs;
  const int output_count = 1 + draw.Next() % 4;
  try {
    for (int i = 0; i < output_count; ++i) {
      outputs.push_back(path());
      files.AddOutput(outputs.back(), "output " + std::to_string(i));
    }
  } catch (const tv::Error&) {
    if (Snapshot(root) != before) std::abort();  // a refusal changes nothing
    return 0;
  }

  std::vector<std::string> places;
  for (const std::string& o : outputs) places.push_back(Place(o));
  std::vector<bool> written(outputs.size(), false);
  for (size_t i = 0; i < outputs.size(); ++i) {
    try {
      tv::NewFile out(outputs[i]);
      out.WriteLine("output " + std::to_string(i));
      out.Commit();
      written[i] = true;
    } catch (const tv::Error&) {
      // A name the writer cannot use (a folder missing): nothing is made.
    }
  }
  for (const auto& [p, bytes] : inputs) {
    if (Read(p) != bytes) std::abort();
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (written[i] && !places[i].empty() && Read(places[i]) != "output " + std::to_string(i) + "\r\n") {
      std::abort();
    }
  }
  return 0;
}
