/*
 * Cuts semicolon-separated text into rows and fields with two cursors: the reader keeps its place
 * in the text between calls and hands over one line at a time, and the splitter walks that line
 * with an index of its own. The reader does not pass on which field had an unclosed quote, so a
 * caller that must refuse such a line has to split it directly.
 */
#include "xbase/csv.h"

namespace xbase {

void split_csv_line(std::string_view line, std::vector<std::string>* out, size_t* unclosed) {
    out->clear();
    if (unclosed) *unclosed = std::string_view::npos;
    constexpr size_t npos = std::string_view::npos;
    size_t i = 0;
    const size_t n = line.size();
    // Runs of plain bytes go in whole, up to the next quote or ';'.
    for (;;) {
        std::string field;
        if (i < n && line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const size_t q = line.find('"', i);
                if (q == npos) {
                    field.append(line.substr(i));
                    i = n;
                    break;
                }
                field.append(line.substr(i, q - i));
                if (q + 1 < n && line[q + 1] == '"') {
                    field.push_back('"');
                    i = q + 2;
                    continue;
                }
                i = q + 1;  // closing quote
                closed = true;
                break;
            }
            // The field is not in `out` yet, so the size is its 0-based number.
            if (!closed && unclosed && *unclosed == npos) *unclosed = out->size();
        }
        // Also runs after a closing quote: "a"b;c gives ab, then c.
        const size_t semi = line.find(';', i);
        const size_t stop = semi == npos ? n : semi;
        field.append(line.substr(i, stop - i));
        i = stop;
        out->push_back(std::move(field));
        // Testing after the push gives an empty line one empty field, and a; two fields.
        if (i >= n) break;
        ++i;  // the ';'
    }
}

std::vector<std::string> split_csv_line(std::string_view line, size_t* unclosed) {
    std::vector<std::string> out;
    split_csv_line(line, &out, unclosed);
    return out;
}

bool CsvReader::next(std::vector<std::string>* fields) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    size_t stop = end == std::string_view::npos ? text_.size() : end;
    std::string_view line = text_.substr(pos_, stop - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    ++line_;
    *fields = split_csv_line(line);
    return true;
}

}  // namespace xbase
