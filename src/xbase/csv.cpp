#include "xbase/csv.h"

namespace xbase {

void split_csv_line(std::string_view line, std::vector<std::string>* out, size_t* unclosed) {
    out->clear();
    if (unclosed) *unclosed = std::string_view::npos;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        std::string field;
        if (i < n && line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == '"') {
                    if (i + 1 < n && line[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;  // closing quote
                    closed = true;
                    break;
                }
                field.push_back(line[i++]);
            }
            if (!closed && unclosed && *unclosed == std::string_view::npos) *unclosed = out->size();
        }
        while (i < n && line[i] != ';') field.push_back(line[i++]);
        out->push_back(std::move(field));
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
