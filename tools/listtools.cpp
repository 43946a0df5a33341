#include "tools/listtools.h"

#include "platform/errors.h"

namespace tv {

void CopyLines(TextReader&, TextWriter&) { throw Error("not built yet"); }
void CopyFileAs(const std::string&, const std::string&) { throw Error("not built yet"); }
void AppendList(const std::string&, const std::string&) { throw Error("not built yet"); }
std::string CopyToFolder(const std::string&, const std::string&, const std::string&) {
  throw Error("not built yet");
}
void CopyFilesToFolder(const std::vector<std::string>&, const std::string&) {
  throw Error("not built yet");
}
void CopyFilesAs(const std::vector<std::string>&, const std::string&, const std::string&,
                 const std::function<void()>&) {
  throw Error("not built yet");
}
int64_t RemoveDuplicates(const std::string&) { throw Error("not built yet"); }
void StripFirstColumn(const std::string&) { throw Error("not built yet"); }

}  // namespace tv
