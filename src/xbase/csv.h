// Semicolon-separated text files, as tables are loaded from them.
//
// Rules: one row per line (lines end at LF; a CR before the LF is dropped;
// a last line without LF still counts, an empty text after the last LF
// does not). Fields are separated by ';'. A field that starts with '"' is
// quoted: it runs to the next '"' that is not doubled ("" is one quote) and
// anything after the closing quote up to the ';' is kept too; a quote never
// spans lines. Bytes are taken as they are (no code-page conversion; 0x85,
// a line break in some Unicode readings, is an ordinary byte).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xbase {

class CsvReader {
  public:
    explicit CsvReader(std::string_view text) : text_(text) {}
    // The fields of the next line; false when the text is used up.
    bool next(std::vector<std::string>* fields);
    // 1-based number of the line that next() returned last.
    size_t line() const { return line_; }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    size_t line_ = 0;
};

// Splits one line (without its line end) into fields. A quoted field
// without its closing quote runs to the end of the line; `unclosed`, when
// given, receives the 0-based number of that field, or npos when every
// quote was closed (readers that refuse such a line say which field).
std::vector<std::string> split_csv_line(std::string_view line, size_t* unclosed = nullptr);
// The same into `out`, reusing its strings (a reader of many lines).
void split_csv_line(std::string_view line, std::vector<std::string>* out,
                    size_t* unclosed = nullptr);

}  // namespace xbase
