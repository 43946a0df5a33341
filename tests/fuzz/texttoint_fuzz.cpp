// TextToInt against the reference parse of the accepted forms: the same
// value, or the conversion message with the whole text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/number.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> expected = tv::reference::TextToInt(text);
  try {
    const int32_t value = tv::TextToInt(text);
    if (!expected || *expected != value) std::abort();
  } catch (const tv::Error& e) {
    if (expected) std::abort();
    // what() is a C string: a byte 0 in the text ends the message there.
    const std::string message = "'" + text + "' is not a valid integer value";
    if (std::strcmp(e.what(), message.c_str()) != 0) std::abort();
  }
  return 0;
}
