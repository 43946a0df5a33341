/*
 * Turns groups of a phrase store into files in two separate steps. Paths come first, for a whole
 * list at once, because a name can only be kept distinct against the others in its list; the disk
 * is not consulted. Writing then takes one group and one finished path, and shares no state with
 * the naming.
 */
#include "engine/groupfiles.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/path.h"
#include "platform/replacement.h"

namespace tv {

std::string GroupFileName(std::string_view group_name, TReadMode mode) {
  std::string name(group_name);
  for (char& c : name) {
    // In UTF-8 these values never occur inside a multi-byte character, so replacing single bytes
    // cannot split one.
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  name += mode == TReadMode::rmText ? ".txt" : ".csv";
  return name;
}

std::vector<std::string> GroupFilePaths(const TPhraseStore& store, const std::vector<int>& groups,
                                        TReadMode mode, const std::string& folder) {
  std::vector<std::string> paths;
  paths.reserve(groups.size());
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, int> next;  // the number to try next, by a name taken
  taken.reserve(groups.size());
  for (const int g : groups) {
    std::string name = GroupFileName(store.GroupName(g), mode);
    if (!taken.insert(name).second) {
      int& n = next.try_emplace(name, 2).first->second;
      // Both extensions are four bytes long, so the last four split off cleanly.
      const std::string stem = name.substr(0, name.size() - 4), extension = name.substr(name.size() - 4);
      std::string numbered;
      // A numbered name may itself be taken: "a", "a (2)", "a" tries 2, then gives "a (3)".
      do {
        numbered = stem + " (" + std::to_string(n++) + ")" + extension;
      } while (!taken.insert(numbered).second);
      name = std::move(numbered);
    }
    paths.push_back(JoinPath(folder, name));
  }
  return paths;
}

void WriteGroupFileAt(const TPhraseStore& store, int g, TReadMode mode, const std::string& path) {
  const GroupElements lines = ListGroupElements(store, g, mode, true);
  NewFile out(path);
  for (int r = 0; r < lines.size(); ++r) out.WriteLine(lines[r]);
  out.Commit();
}

std::string WriteGroupFile(const TPhraseStore& store, int g, TReadMode mode,
                           const std::string& folder) {
  std::string path = JoinPath(folder, GroupFileName(store.GroupName(g), mode));
  WriteGroupFileAt(store, g, mode, path);
  return path;
}

}  // namespace tv
