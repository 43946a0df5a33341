#include "import/numbers.h"

namespace tv {

CellNumberKind ReadCellNumber(std::string_view, const NumberStyle&, int64_t*) {
  return CellNumberKind::kNotANumber;
}

}  // namespace tv
