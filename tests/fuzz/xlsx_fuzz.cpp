// The .xlsx reader on any bytes: it gives rows or throws Error, never
// anything else, and its rows keep their promises. An input that begins a
// zip archive is read as a workbook; any other is the XML of a sheet (then,
// after a NUL byte, of the shared strings), stored in a workbook made here
// with correct checksums, so that the XML reaches the parser unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "import/xlsx.h"
#include "platform/errors.h"

namespace {

uint32_t Crc32(std::string_view bytes) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A zip archive of `parts` (name, bytes), stored uncompressed.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string zip;
  std::string directory;
  for (const auto& [name, bytes] : parts) {
    const uint32_t crc = Crc32(bytes);
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    Put(zip, 0x04034b50, 4);
    Put(zip, 20, 2);  // version needed
    Put(zip, 0, 6);   // flags, method (stored), time
    Put(zip, 0, 2);   // date
    Put(zip, crc, 4);
    Put(zip, size, 4);
    Put(zip, size, 4);
    Put(zip, static_cast<uint32_t>(name.size()), 2);
    Put(zip, 0, 2);  // extra
    zip += name;
    zip += bytes;
    Put(directory, 0x02014b50, 4);
    Put(directory, 20, 2);  // made by
    Put(directory, 20, 2);  // needed
    Put(directory, 0, 6);   // flags, method, time
    Put(directory, 0, 2);   // date
    Put(directory, crc, 4);
    Put(directory, size, 4);
    Put(directory, size, 4);
    Put(directory, static_cast<uint32_t>(name.size()), 2);
    Put(directory, 0, 4);  // extra, comment
    Put(directory, 0, 4);  // disk, internal attributes
    Put(directory, 0, 4);  // external attributes
    Put(directory, offset, 4);
    directory += name;
  }
  const uint32_t directory_at = static_cast<uint32_t>(zip.size());
  zip += directory;
  Put(zip, 0x06054b50, 4);
  Put(zip, 0, 4);  // disks
  Put(zip, static_cast<uint32_t>(parts.size()), 2);
  Put(zip, static_cast<uint32_t>(parts.size()), 2);
  Put(zip, static_cast<uint32_t>(directory.size()), 4);
  Put(zip, directory_at, 4);
  Put(zip, 0, 2);  // comment
  return zip;
}

std::string Book(std::string_view input) {
  const size_t nul = input.find('\0');
  const std::string sheet(input.substr(0, nul));
  const std::string strings(nul == std::string_view::npos ? "" : input.substr(nul + 1));
  const std::string rel =
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/sharedStrings\" Target=\"/xl/sharedStrings.xml\"/>";
  return StoredZip({
      {"xl/workbook.xml",
       "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", "<Relationships>" + rel + "</Relationships>"},
      {"xl/sharedStrings.xml", strings},
      {"xl/worksheets/sheet1.xml", sheet},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string bytes = tv::IsZipStart(input) ? std::string(input) : Book(input);
  tv::XlsxLimits limits;
  limits.part_bytes = 4 << 20;
  for (const char* sheet : {"", "2"}) {
    size_t rows = 0;
    try {
      tv::ReadXlsxSheetFromBytes(
          bytes, "fuzz.xlsx", sheet,
          [&](const std::vector<std::string>& cells) {
            // Rows are numbered within the sheet's bounds; no trailing empty
            // cell, no more columns than a sheet has.
            if (++rows > 1048576 || cells.size() > 16384) std::abort();
            if (!cells.empty() && cells.back().empty()) std::abort();
          },
          limits);
    } catch (const tv::Error& e) {
      if (std::string_view(e.what()).find('\n') != std::string_view::npos) std::abort();
    }
  }
  return 0;
}
