#include "xbase/tool.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/cp1252.h"
#include "xbase/check.h"
#include "xbase/table.h"

namespace xbase {

namespace {

void json_string(std::string_view cp1252, std::string* out) {
    std::string u = base::to_utf8(cp1252);
    out->push_back('"');
    for (char c : u) {
        auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                *out += "\\\"";
                break;
            case '\\':
                *out += "\\\\";
                break;
            case '\n':
                *out += "\\n";
                break;
            case '\r':
                *out += "\\r";
                break;
            case '\t':
                *out += "\\t";
                break;
            default:
                if (b < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", b);
                    *out += buf;
                } else {
                    out->push_back(c);
                }
        }
    }
    out->push_back('"');
}

std::string hex(std::string_view b) {
    std::string s;
    char buf[4];
    for (char c : b) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
        s += buf;
    }
    return s;
}

// The value of field i of the current record, as JSON.
Status field_json(Table& t, int i, std::string* out) {
    const Field& f = t.fields()[i];
    const bool later = t.header().later_variant();
    if (t.is_null(i)) {
        *out += "null";
        return Status::ok();
    }
    std::string_view b = t.raw(i);
    switch (f.type) {
        case 'C':
        case 'V':
            json_string(base::rtrim(t.get_text(i)), out);
            return Status::ok();
        case 'Q':
            json_string(t.get_text(i), out);
            return Status::ok();
        case 'N':
        case 'F': {
            auto v = decode_number(b);
            if (!v || is_blank(b)) {
                *out += "null";
            } else {
                *out += v->str();
            }
            return Status::ok();
        }
        case 'I':
        case 'Y':
            *out += t.get_decimal(i).str();
            return Status::ok();
        case 'D': {
            base::Date d = t.get_date(i);
            if (d.empty()) {
                *out += "null";
            } else {
                json_string(d.iso(), out);
            }
            return Status::ok();
        }
        case 'T': {
            base::DateTime dt = t.get_datetime(i);
            if (dt.empty()) {
                *out += "null";
            } else {
                json_string(dt.iso(), out);
            }
            return Status::ok();
        }
        case 'L': {
            auto v = t.get_logical(i);
            *out += !v ? "null" : (*v ? "true" : "false");
            return Status::ok();
        }
        case '0':
            json_string(hex(b), out);
            return Status::ok();
        default:
            break;
    }
    if (f.type == 'B' && later) {
        double d = decode_double(b);
        if (!std::isfinite(d)) {
            *out += "null";
        } else {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out->append(buf, r.ptr);
        }
        return Status::ok();
    }
    if (is_memo_type(f.type, later)) {
        if (decode_memo_block(b, later) == 0) {
            *out += "null";
            return Status::ok();
        }
        auto m = t.get_memo(i);
        if (!m) return m.status();
        json_string(*m, out);
        return Status::ok();
    }
    json_string(b, out);  // other types: their bytes
    return Status::ok();
}

std::string record_text(Table& t, std::string* error) {
    std::string s = std::to_string(t.recno()) + (t.deleted() ? " *" : "  ");
    for (int i = 0; i < t.field_count(); ++i) {
        s += " " + t.fields()[i].name + "=";
        std::string v;
        Status st = field_json(t, i, &v);
        if (!st) {
            *error = st.to_string();
            return {};
        }
        s += v;
    }
    return s;
}

int info(Env& env, const std::string& path, std::string* out, std::string* err) {
    TableOptions o;
    o.mode = OpenMode::ReadOnly;
    o.retry_ms = 0;
    auto t = Table::open(env, path, o);
    if (!t) {
        *err += t.status().to_string() + "\n";
        return 1;
    }
    const TableHeader& h = (*t)->header();
    auto count = (*t)->record_count();
    if (!count) {
        *err += count.status().to_string() + "\n";
        return 1;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%02X", h.version);
    *out += "table: " + path + "\n";
    *out += "variant: " + std::string(buf) + " (" + variant_name(h.version) + ")\n";
    std::snprintf(buf, sizeof buf, "0x%02X", h.code_page);
    *out += "code page: " + std::string(buf) + " " + code_page_name(h.code_page);
    if (h.code_page != 0x00 && code_page_name(h.code_page) != "Windows-1252")
        *out += " (text is shown as Windows-1252 bytes)";
    *out += "\n";
    *out += "last update: " + (h.last_update.empty() ? std::string("none") : h.last_update.iso()) +
            "\n";
    *out += "records: " + std::to_string(*count) + " (header says " +
            std::to_string(h.header_count) + ")\n";
    *out += "header length: " + std::to_string(h.header_length) +
            ", record length: " + std::to_string(h.record_length) + "\n";
    if (h.memo_kind() != MemoKind::None) {
        std::string m = find_memo_file(env, path, h.memo_kind());
        *out += "memo file: " + (m.empty() ? std::string("missing") : m) + "\n";
    }
    *out += "fields: " + std::to_string(h.fields.size()) + "\n";
    for (const Field& f : h.fields) {
        std::snprintf(buf, sizeof buf, "%-10s %c %5u %2u offset %u", f.name.c_str(), f.type,
                      f.length, f.decimals, f.offset);
        *out += "  " + std::string(buf);
        if (f.flags) {
            std::snprintf(buf, sizeof buf, " flags 0x%02X", f.flags);
            *out += buf;
        }
        *out += "\n";
    }
    return 0;
}

int dump(Env& env, const std::string& path, bool with_deleted, bool json, std::string* out,
         std::string* err) {
    TableOptions o;
    o.mode = OpenMode::ReadOnly;
    o.retry_ms = 0;
    o.hide_deleted = !with_deleted;
    auto t = Table::open(env, path, o);
    if (!t) {
        *err += t.status().to_string() + "\n";
        return 1;
    }
    Table& tb = **t;
    Status s = tb.go_top();
    while (s && !tb.eof()) {
        std::string e;
        std::string line = json ? record_json(tb, &e) : record_text(tb, &e);
        if (!e.empty()) {
            *err += e + "\n";
            return 1;
        }
        *out += line + "\n";
        s = tb.skip(1);
    }
    if (!s) {
        *err += s.to_string() + "\n";
        return 1;
    }
    return 0;
}

int check(Env& env, const std::string& path, std::string* out, std::string* err) {
    auto r = check_table(env, path);
    if (!r) {
        *err += r.status().to_string() + "\n";
        return 1;
    }
    *out += r->to_string();
    return r->ok() ? 0 : 1;
}

const char* kUsage =
    "usage: xbase info T.DBF\n"
    "       xbase dump T.DBF [--with-deleted] [--json]\n"
    "       xbase check T.DBF\n";

}  // namespace

std::string record_json(Table& t, std::string* error) {
    std::string s = "{\"_recno\":" + std::to_string(t.recno()) +
                    ",\"_deleted\":" + (t.deleted() ? "true" : "false");
    for (int i = 0; i < t.field_count(); ++i) {
        s += ",";
        json_string(t.fields()[i].name, &s);
        s += ":";
        Status st = field_json(t, i, &s);
        if (!st) {
            *error = st.to_string();
            return {};
        }
    }
    s += "}";
    return s;
}

int run_xbase_tool(Env& env, const std::vector<std::string>& args, std::string* out,
                   std::string* err) {
    if (args.size() < 2) {
        *err += kUsage;
        return 2;
    }
    const std::string& cmd = args[0];
    const std::string& path = args[1];
    bool with_deleted = false, json = false;
    for (size_t i = 2; i < args.size(); ++i) {
        if (cmd == "dump" && args[i] == "--with-deleted") {
            with_deleted = true;
        } else if (cmd == "dump" && args[i] == "--json") {
            json = true;
        } else {
            *err += "xbase: unknown argument '" + args[i] + "'\n" + kUsage;
            return 2;
        }
    }
    if (cmd == "info") return info(env, path, out, err);
    if (cmd == "dump") return dump(env, path, with_deleted, json, out, err);
    if (cmd == "check") return check(env, path, out, err);
    *err += "xbase: unknown command '" + cmd + "'\n" + kUsage;
    return 2;
}

}  // namespace xbase
