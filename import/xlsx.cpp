#include "import/xlsx.h"

#include "platform/errors.h"

namespace tv {

bool IsZipStart(std::string_view head) { return head.substr(0, 4) == std::string_view("PK\3\4", 4); }

void ReadXlsxSheet(const std::string& path, const std::string&,
                   const std::function<void(const std::vector<std::string>&)>&) {
  throw Error("Cannot read the workbook: .xlsx reading is not built yet", path);
}

}  // namespace tv
