/*
 * Runs the xbase commands in-process: run_xbase_tool sorts the arguments, checks the operand count
 * and hands over to one function per command, which appends to out and err and returns the exit
 * status. Listings share a path: open_for_reading yields a table, with an index attached when one
 * is named, and print_records walks it from its current position, so go_top or seek must come
 * first. Both line formats take their values from field_json, so they show a field the same way.
 * Failures come back as Status values or error strings and end as messages in err with a non-zero
 * status.
 */
#include "xbase/tool.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/cp1252.h"
#include "xbase/check.h"
#include "xbase/index_file.h"
#include "xbase/mensagens.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

namespace xbase {

namespace {

void json_utf8(std::string_view u, std::string* out) {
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

// For bytes in Windows-1252 only. Text that is already UTF-8 must go to json_utf8 instead, or its
// non-ASCII characters would be converted twice.
void json_string(std::string_view cp1252, std::string* out) {
    json_utf8(base::to_utf8(cp1252), out);
}

std::string hex(std::string_view b) {
    std::string s;
    char buf[4];
    for (char c : b) {
        // Without the cast, a negative char would be sign-extended and print as more than two
        // digits. With it, byte 0xFF gives ff, and two digits plus the terminator fit in buf.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
        s += buf;
    }
    return s;
}

// The value of field i of the current record, as JSON.
Status field_json(Table& t, int i, std::string* out) {
    const Field& f = t.fields()[i];
    const bool later = t.header().later_variant();
    // The null test comes before any decoding, so a null-flagged field gives null whatever bytes
    // the record holds for it.
    if (t.is_null(i)) {
        *out += "null";
        return Status::ok();
    }
    std::string_view b = t.raw(i);
    switch (f.type) {
        case 'C':
        case 'V': {
            // In the table's own code page (another than Windows-1252 too).
            std::string u = t.text_utf8(i);
            // text_utf8 has already converted the value, so it goes straight to json_utf8. Only
            // the right end is trimmed; leading blanks stay.
            json_utf8(base::rtrim(u), out);
            return Status::ok();
        }
        case 'Q':
            json_string(t.get_text(i), out);
            return Status::ok();
        case 'N':
        case 'F': {
            auto v = decode_number(b);
            // Blank is tested separately from a failed decode, so an empty numeric column shows as
            // null even if decode_number returns a value for it. The number is written without
            // quotes.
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
    // Type B depends on the table variant, so it is settled after the switch: in a later variant
    // it is a binary double, otherwise it falls through to the memo test and, failing that, to the
    // raw bytes.
    if (f.type == 'B' && later) {
        double d = decode_double(b);
        // JSON has no way to write infinity or NaN, so both become null.
        if (!std::isfinite(d)) {
            *out += "null";
        } else {
            char buf[64];
            // to_chars gives the shortest digits that read back as the same double, such as 0.1,
            // and ignores the locale. It writes no terminator, hence the append up to r.ptr.
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out->append(buf, r.ptr);
        }
        return Status::ok();
    }
    if (is_memo_type(f.type, later)) {
        // Block number 0 means the record has no memo, so null is written without asking for the
        // memo text.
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

// Builds the plain line, with a star after the record number of a deleted record. On a failed
// field it sets error and returns an empty string, so callers must look at error, not at the line.
std::string record_text(Table& t, std::string* error) {
    std::string s = std::to_string(t.recno()) + (t.deleted() ? " *" : "  ");
    for (int i = 0; i < t.field_count(); ++i) {
        s += " " + t.fields()[i].name + "=";
        std::string v;
        Status st = field_json(t, i, &v);
        if (!st) {
            *error = msg::falha(st);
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
        *err += "xbase: " + msg::falha(t.status()) + "\n";
        return 1;
    }
    const TableHeader& h = (*t)->header();
    // The count is read before anything is written, so a failure here leaves out untouched.
    auto count = (*t)->record_count();
    if (!count) {
        *err += "xbase: " + msg::falha(count.status()) + "\n";
        return 1;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%02X", h.version);
    *out += msg::info_tabela(path);
    *out += msg::info_variante(buf, variant_name(h.version));
    // buf can be reused because the version text has already been appended to out. The last
    // argument of info_pagina is true only for a non-zero code page whose name is not
    // Windows-1252.
    std::snprintf(buf, sizeof buf, "0x%02X", h.code_page);
    *out += msg::info_pagina(buf, code_page_name(h.code_page),
                             h.code_page != 0x00 && code_page_name(h.code_page) != "Windows-1252");
    *out += msg::info_atualizacao(h.last_update.empty() ? std::string() : h.last_update.iso());
    *out += msg::info_registros(*count, h.header_count);
    *out += msg::info_tamanhos(h.header_length, h.record_length);
    if (h.memo_kind() != MemoKind::None)
        *out += msg::info_memo(find_memo_file(env, path, h.memo_kind()));
    *out += msg::info_campos(h.fields.size());
    for (const Field& f : h.fields)
        *out += msg::info_campo(f.name, f.type, f.length, f.decimals, f.offset, f.flags);
    return 0;
}

// Opens `path` read-only, with index file `order` (when given) controlling the order.
std::unique_ptr<Table> open_for_reading(Env& env, const std::string& path, const std::string& order,
                                        bool with_deleted, const FunctionRegistry& functions,
                                        std::string* err) {
    TableOptions o;
    o.mode = OpenMode::ReadOnly;
    o.retry_ms = 0;
    o.hide_deleted = !with_deleted;
    auto t = Table::open(env, path, o);
    if (!t) {
        *err += "xbase: " + msg::falha(t.status()) + "\n";
        return nullptr;
    }
    // An empty order skips the index altogether. Otherwise the index is opened read-only against
    // the table's fields, then moved into the table, which must happen before set_order(1) can
    // select it.
    if (!order.empty()) {
        IndexOptions io;
        io.read_only = true;
        auto ix = IndexFile::open(env, order, (*t)->fields(), functions, io);
        if (!ix) {
            *err += "xbase: " + msg::falha(ix.status()) + "\n";
            return nullptr;
        }
        (*t)->attach_index(std::move(ix).value());
        if (Status s = (*t)->set_order(1); !s) {
            *err += "xbase: " + msg::falha(s) + "\n";
            return nullptr;
        }
    }
    return std::move(t).value();
}

// Writes the records from the current one on while `more` holds.
int print_records(Table& tb, Status s, bool json, const std::function<bool(Table&)>& more,
                  std::string* out, std::string* err, uint64_t* printed) {
    // The status is tested first, so a failed positioning or skip ends the loop before the table
    // is looked at again, and more is not called at end of file. Lines written before a failure
    // stay in out.
    while (s && !tb.eof() && more(tb)) {
        std::string e;
        std::string line = json ? record_json(tb, &e) : record_text(tb, &e);
        if (!e.empty()) {
            *err += "xbase: " + e + "\n";
            return 1;
        }
        *out += line + "\n";
        if (printed) ++*printed;
        s = tb.skip(1);
    }
    // Catches both a bad status passed in by the caller, when the loop never ran, and a skip that
    // failed midway.
    if (!s) {
        *err += "xbase: " + msg::falha(s) + "\n";
        return 1;
    }
    return 0;
}

int dump(Env& env, const std::string& path, const std::string& order, bool with_deleted, bool json,
         const FunctionRegistry& functions, std::string* out, std::string* err) {
    auto t = open_for_reading(env, path, order, with_deleted, functions, err);
    if (!t) return 1;
    // An empty table prints nothing and still returns 0, unlike seek, which returns 1 when no
    // record matches.
    return print_records(
        *t, t->go_top(), json, [](Table&) { return true; }, out, err, nullptr);
}

int seek(Env& env, const std::string& path, const std::string& index, const std::string& key,
         bool with_deleted, bool json, const FunctionRegistry& functions, std::string* out,
         std::string* err) {
    auto t = open_for_reading(env, path, index, with_deleted, functions, err);
    if (!t) return 1;
    // The table keeps the index; this pointer is borrowed and must not be used after t is gone.
    auto* ix = dynamic_cast<IndexFile*>(t->index(1));
    // The key arrives as UTF-8 and is converted to Windows-1252 first, since index keys are
    // compared byte by byte: ç is two bytes in UTF-8 but one, 0xE7, in the code page.
    auto k = ix->key_expr().seek_key(std::string_view(base::from_utf8(key)));
    if (!k) {
        *err += msg::chave_invalida(key, index);
        return 1;
    }
    // Only an error is taken from the result. Whether the record matches is left to the prefix
    // test below.
    auto found = t->seek(*k);
    if (!found) {
        *err += "xbase: " + msg::falha(found.status()) + "\n";
        return 1;
    }
    uint64_t printed = 0;
    int rc = print_records(
        *t, Status::ok(), json,
        [&](Table& tb) { return ix->key_of(tb.record()).compare(0, k->size(), *k) == 0; }, out, err,
        &printed);
    if (rc) return rc;
    if (printed == 0) {
        *err += msg::sem_registro(key);
        return 1;
    }
    return 0;
}

int build_index(Env& env, const std::string& path, const std::string& index,
                const std::string& expression, const FunctionRegistry& functions, std::string* out,
                std::string* err) {
    TableOptions o;
    o.mode = OpenMode::Exclusive;
    o.retry_ms = 0;
    auto t = Table::open(env, path, o);
    if (!t) {
        *err += "xbase: " + msg::falha(t.status()) + "\n";
        return 1;
    }
    Status s = reindex(**t, index, base::from_utf8(expression), functions);
    // InvalidArgument is reported as a bad expression, quoting it as typed; other codes get the
    // general failure text.
    if (!s) {
        *err += s.code() == base::Code::InvalidArgument ? msg::expressao_invalida(expression)
                                                        : "xbase: " + msg::falha(s) + "\n";
        return 1;
    }
    auto n = (*t)->record_count();
    if (!n) {
        *err += "xbase: " + msg::falha(n.status()) + "\n";
        return 1;
    }
    *out += msg::indice_construido(index, expression, *n);
    return 0;
}

int check(Env& env, const std::string& path, const std::vector<std::string>& indexes,
          const FunctionRegistry& functions, std::string* out, std::string* err) {
    // A path that can be listed as a directory is a usage error, caught before the table check,
    // hence 2 rather than 1.
    if (env.list_dir(path)) {
        *err += msg::pasta_nao_tabela(path);
        return 2;
    }
    auto r = check_table_files(env, path, indexes, functions);
    if (!r) {
        *err += "xbase: " + msg::falha(r.status()) + "\n";
        return 1;
    }
    *out += r->to_string();
    // The report goes to out whether or not faults were found; only the status differs.
    return r->ok() ? 0 : 1;
}

}  // namespace

std::string record_json(Table& t, std::string* error) {
    std::string s = "{\"_recno\":" + std::to_string(t.recno()) +
                    ",\"_deleted\":" + (t.deleted() ? "true" : "false");
    // _recno and _deleted are always there, so each field can put a comma in front of itself:
    // {"_recno":3,"_deleted":false,"NOME":"Ana"}.
    for (int i = 0; i < t.field_count(); ++i) {
        s += ",";
        json_string(t.fields()[i].name, &s);
        s += ":";
        Status st = field_json(t, i, &s);
        if (!st) {
            *error = msg::falha(st);
            return {};
        }
    }
    s += "}";
    return s;
}

int run_xbase_tool(Env& env, const std::vector<std::string>& args, std::string* out,
                   std::string* err) {
    return run_xbase_tool(env, args, out, err, FunctionRegistry{});
}

int run_xbase_tool(Env& env, const std::vector<std::string>& args, std::string* out,
                   std::string* err, const FunctionRegistry& functions) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        *out += msg::uso();
        return 0;
    }
    // With no arguments only the usage text appears. A lone command name first gets its own
    // message: wrong arguments if it is known, unknown command if not.
    if (args.size() < 2) {
        if (!args.empty()) {
            const bool known = args[0] == "info" || args[0] == "dump" || args[0] == "index" ||
                               args[0] == "seek" || args[0] == "check";
            *err += known ? msg::argumentos_errados(args[0]) : msg::comando_desconhecido(args[0]);
        }
        *err += msg::uso();
        return 2;
    }
    const std::string& cmd = args[0];
    const std::string& path = args[1];
    bool with_deleted = false, json = false;
    std::string order;
    std::vector<std::string> operands;  // after the table
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The listing options count only for dump and seek; given to another command they reach
        // the double-hyphen test and are refused.
        const bool listing = cmd == "dump" || cmd == "seek";
        if (listing && a == "--with-deleted") {
            with_deleted = true;
        } else if (listing && a == "--json") {
            json = true;
        } else if (cmd == "dump" && a == "--order" && i + 1 < args.size()) {
            order = args[++i];
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            *err += msg::argumento_desconhecido(a) + msg::dica_ajuda();
            return 2;
        } else {
            operands.push_back(a);
        }
    }
    // Writes the message itself, so callers need only turn false into status 2.
    auto arity = [&](size_t lo, size_t hi) {
        if (operands.size() >= lo && operands.size() <= hi) return true;
        *err += msg::argumentos_errados(cmd) + msg::dica_ajuda();
        return false;
    };
    if (cmd == "info") return arity(0, 0) ? info(env, path, out, err) : 2;
    if (cmd == "dump")
        return arity(0, 0) ? dump(env, path, order, with_deleted, json, functions, out, err) : 2;
    if (cmd == "index")
        return arity(2, 2) ? build_index(env, path, operands[0], operands[1], functions, out, err)
                           : 2;
    if (cmd == "seek")
        return arity(2, 2) ? seek(env, path, operands[0], operands[1], with_deleted, json,
                                  functions, out, err)
                           : 2;
    if (cmd == "check")
        return arity(0, SIZE_MAX) ? check(env, path, operands, functions, out, err) : 2;
    *err += msg::comando_desconhecido(cmd) + msg::dica_ajuda();
    return 2;
}

}  // namespace xbase
