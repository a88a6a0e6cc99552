// Code pages of tables other programs wrote: the code-page byte (header
// byte 29) names the encoding of their text fields.
//
//   0x01 DOS 437   0x02 DOS 850   0x64 DOS 852   0x65 DOS 866
//   0xC8 Windows-1250   0xC9 Windows-1251
//   0x03, 0x57-0x59 Windows-1252 (the system's own); 0x00 unset (many
//   writers leave it whatever their bytes are): both kept as stored.
//
// The system holds text as Windows-1252 bytes, so a table in another of
// these code pages is translated at the field: reading gives each character
// as its Windows-1252 byte ('?' for one that Windows-1252 lacks, such as a
// Cyrillic letter), writing gives it back in the table's code page and
// refuses a character that code page lacks. `to_utf8` gives the real
// characters (what `xbase dump` shows). The tables are built once from the
// C library's converters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace xbase {

class CodePage {
  public:
    // nullptr for Windows-1252, unset and code pages not listed above.
    static const CodePage* for_byte(uint8_t code_page_byte);

    const char* name() const { return name_; }
    // Table bytes to Windows-1252 bytes.
    std::string to_1252(std::string_view table_bytes) const;
    // Windows-1252 bytes to table bytes; Code::InvalidArgument naming the
    // first character the code page lacks.
    base::Result<std::string> from_1252(std::string_view cp1252) const;
    std::string to_utf8(std::string_view table_bytes) const;

    CodePage(const char* name, const char* iconv_name);

  private:
    const char* name_;
    char32_t uni_[256];      // table byte -> Unicode
    int16_t to1252_[256];    // table byte -> Windows-1252 byte, -1 when it has none
    int16_t from1252_[256];  // Windows-1252 byte -> table byte, -1 when none
};

}  // namespace xbase
