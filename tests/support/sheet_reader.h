// A spreadsheet job read back by openpyxl (tests/support/sheet_cells.py),
// not by the program's own code, and a CSV job split into its fields.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace est::testing {

struct ReadCell {
    char type = 0;       // s text, n number, d date, f formula
    std::string format;  // the number format
    std::string value;   // as openpyxl gives it (a date YYYY-MM-DD)
    std::string cached;  // a formula's stored result
};

struct ReadSheet {
    std::string name;
    int max_row = 0, max_col = 0;
    std::map<std::string, std::string> meta;
    std::map<std::pair<int, int>, ReadCell> cells;  // (row, column), from 1
    const ReadCell* at(int row, int col) const {
        auto it = cells.find({row, col});
        return it == cells.end() ? nullptr : &it->second;
    }
};

struct ReadBook {
    std::vector<ReadSheet> sheets;
    std::map<std::string, std::string> meta;  // title, company
    std::string error;
};

inline std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    out.push_back(cur);
    return out;
}

inline std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out.push_back(n == 't' ? '\t' : n == 'n' ? '\n' : n);
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// `rows` > 0: read-only, at most that many rows of each sheet.
inline ReadBook read_xlsx(const std::string& path, int rows = 0) {
    ReadBook book;
    const std::string cmd = "/usr/bin/python3 " + std::string(ZZ_SOURCE_DIR) +
                            "/tests/support/sheet_cells.py '" + path + "' " + std::to_string(rows) +
                            " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        book.error = "popen failed";
        return book;
    }
    std::string all;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
    if (pclose(p) != 0) {
        book.error = all;
        return book;
    }
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = split(line, '\t');
        for (std::string& x : f) x = unescape(x);
        if (f[0] == "sheet" && f.size() == 5) {
            book.sheets.push_back({f[2], std::stoi(f[3]), std::stoi(f[4]), {}, {}});
        } else if (f[0] == "meta" && f.size() == 4) {
            if (f[1] == "-1")
                book.meta[f[2]] = f[3];
            else
                book.sheets.at(static_cast<size_t>(std::stoi(f[1]))).meta[f[2]] = f[3];
        } else if (f[0] == "cell" && f.size() == 8) {
            book.sheets.at(static_cast<size_t>(std::stoi(f[1])))
                .cells[{std::stoi(f[2]), std::stoi(f[3])}] = {f[4][0], f[5], f[6], f[7]};
        } else {
            book.error = "unexpected line: " + line;
        }
    }
    return book;
}

// LibreOffice headless, when it is installed, converting an .xlsx job to
// CSV "as shown" in a Brazilian locale (1.234,50; the cells' own date
// formats): what a user of a Brazilian spreadsheet sees, as rows of fields.
// `scratch` gets its profile and the output. nullopt when it is not
// installed.
inline std::optional<std::vector<std::vector<std::string>>> libreoffice_csv(
    const std::string& xlsx, const std::string& scratch) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return std::nullopt;
    const std::string out = scratch + "/lo-out";
    const std::string cmd = "LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 HOME='" + scratch +
                            "/lo-home' soffice --headless --convert-to "
                            "'csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,false,true' "
                            "--outdir '" + out + "' '" + xlsx + "' >/dev/null 2>&1";
    std::vector<std::vector<std::string>> rows;
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "soffice failed: " << cmd;
        return rows;
    }
    std::string name = xlsx.substr(xlsx.find_last_of('/') + 1);
    name = name.substr(0, name.rfind('.')) + ".csv";
    std::ifstream in(out + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << out << "/" << name;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields = split(line, ';');
        for (std::string& f : fields)
            if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
        rows.push_back(fields);
    }
    return rows;
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace est::testing
