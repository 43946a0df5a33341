#include "engine/groupfiles.h"

#include "platform/path.h"
#include "platform/textwriter.h"

namespace tv {

std::string GroupFileName(std::string_view group_name, TReadMode mode) {
  std::string name(group_name);
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  name += mode == TReadMode::rmText ? ".txt" : ".csv";
  return name;
}

std::string WriteGroupFile(const TPhraseStore& store, int g, TReadMode mode,
                           const std::string& folder) {
  std::string path = JoinPath(folder, GroupFileName(store.GroupName(g), mode));
  const GroupElements lines = ListGroupElements(store, g, mode, true);
  TextWriter out(path, TextWriter::Mode::kCreateHere);
  for (int r = 0; r < lines.size(); ++r) out.WriteLine(lines[r]);
  out.Close();
  return path;
}

}  // namespace tv
