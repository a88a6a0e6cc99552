/*
 * Reads the installation's settings from a TOML file into a Profile, and writes a Profile back as
 * commented TOML. Reading goes from load_profile, which fetches the bytes, to parse_profile, which
 * asks for each key through a Reader, checks the values and then looks for keys nobody asked for;
 * load_profile last checks the printer folders against the disk. Texts are UTF-8 in the file and
 * Windows-1252 in memory, converted on the way in and out. A load gives either a whole profile or
 * a message, not a partly filled one. Saving replaces the file through a temporary one, and what
 * profile_text writes must stay readable by parse_profile: a new key has to be added to both.
 */
#include "shell/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "base/cp1252.h"
#include "print/page.h"
#include "run/files.h"
#include "run/mensagens.h"
#include "shell/password_hash.h"

namespace est {

namespace {

// Every key the program takes is read through a Reader, and each key a
// Reader asks for becomes a known key: what the profile holds beyond them is
// a typo or a setting of another version, reported before the start (see
// unknown_key), so a misspelt key never falls back to its default unseen.
// So a key is asked for (node(), text() ...) whatever the other keys say; a
// key read only under a condition would be unknown whenever it does not hold.
struct Reader {
    // The table the keys are looked up in: the whole file, or one element of [[impressora]].
    const toml::table& root;
    std::string path;
    // Empty while all went well. Reading goes on after a failure so that the remaining keys are
    // still recorded as known.
    std::string error;
    std::set<std::string>* known;  // dotted names; an [[array]]'s elements share its name
    std::string prefix;            // "impressora." for the elements of [[impressora]]
    std::string shown;             // "impressora[0]." in the messages about its element

    // Looks up a dotted key such as "uso.percmaxcom" and records it as known even when the file
    // lacks it, which lets nearest_key suggest it. Returns null for an absent key; callers use
    // that to test whether an optional key is there.
    const toml::node* node(std::string_view key) {
        known->insert(prefix + std::string(key));
        return root.at_path(key).node();
    }
    void fail(std::string_view key, const std::string& what) {
        // Keeps the first failure of this Reader; later ones are often only its consequences.
        if (error.empty()) error = msg::perfil_chave(path, shown + std::string(key), what);
    }
    // A text; stored as Windows-1252.
    void text(std::string_view key, std::string& out, bool required = true) {
        // An absent optional key leaves out as it was, so the default set in the Profile stands.
        // On any failure out is untouched too.
        const toml::node* n = node(key);
        if (!n) {
            if (required) fail(key, msg::valor_texto_ausente());
            return;
        }
        auto v = n->value<std::string>();
        if (!v) return fail(key, msg::valor_nao_texto());
        // A character that Windows-1252 lacks is turned into the marker byte 1, and finding the
        // marker refuses the text. A text that itself holds byte 1 is refused the same way.
        std::string t = base::from_utf8(*v, '\x01');
        if (t.find('\x01') != std::string::npos) return fail(key, msg::valor_fora_1252());
        out = t;
    }
    void choice(std::string_view key, std::string& out,
                std::initializer_list<const char*> allowed) {
        // Works on a copy, so out changes only when the value is one of the allowed ones, compared
        // with case. The key is required here; for an optional one the caller first tests node().
        std::string v = out;
        text(key, v);
        // Also stops when an earlier key has failed: that message would be kept anyway.
        if (!error.empty()) return;
        for (const char* a : allowed)
            if (v == a) {
                out = v;
                return;
            }
        // Builds the list for the message, for example "S", "N" with the quotes and a comma
        // between.
        std::string list;
        for (const char* a : allowed)
            list += (list.empty() ? "\"" : ", \"") + std::string(a) + "\"";
        fail(key, msg::valor_fora_da_lista(base::to_utf8(v), list));
    }
    void decimal(std::string_view key, base::Decimal& out) {
        const toml::node* n = node(key);
        if (!n) return fail(key, msg::valor_numero_ausente());
        // Accepts a TOML integer (10) or a text with a decimal comma ("7,5"). A TOML float such as
        // 7.5 is refused, so no value passes through binary floating point on its way to a
        // Decimal.
        if (auto i = n->value_exact<int64_t>()) {
            out = base::Decimal::of(*i);
            return;
        }
        if (auto s = n->value_exact<std::string>()) {
            if (auto d = base::Decimal::parse(*s, ',')) {
                out = *d;
                return;
            }
        }
        fail(key, msg::valor_nao_numero());
    }
};

// Edit distance of two ASCII names, capitals and small letters alike.
size_t distance(const std::string& a, const std::string& b) {
    // One row of the usual edit-distance table is enough: before pass i, row[j] is the cost of
    // turning the first i-1 letters of a into the first j of b, and at the start it costs j
    // insertions.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // diag keeps the previous row's value at j-1, which the loop has already overwritten in
        // row. Swapped letters cost two edits: "empersa" is at distance 2 from "empresa".
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// "empresa.siglaemp" gives "empresa"; a name without a dot gives "", which ends the walk up the
// sections in unknown_key.
std::string parent_of(const std::string& dotted) {
    auto dot = dotted.rfind('.');
    return dot == std::string::npos ? std::string() : dotted.substr(0, dot);
}

// "empresa.siglaemp" gives "siglaemp"; a name without a dot is returned whole.
std::string leaf_of(const std::string& dotted) {
    auto dot = dotted.rfind('.');
    return dot == std::string::npos ? dotted : dotted.substr(dot + 1);
}

// The known key nearest to `unknown`: a key of the same section a few
// letters away, else the same key name in another section.
std::string nearest_key(const std::string& unknown, const std::set<std::string>& names) {
    const std::string parent = parent_of(unknown), leaf = leaf_of(unknown);
    std::string best;
    // The limit is one more than the edits allowed, because the test below is a strict "less
    // than". A name of up to 8 letters may be 2 edits away, one of 12 letters 4. With equal
    // distances the first in the set's alphabetical order stays.
    size_t best_d = std::max<size_t>(2, leaf.size() / 3) + 1;
    for (const std::string& k : names) {
        if (parent_of(k) != parent) continue;
        const size_t d = distance(leaf, leaf_of(k));
        if (d < best_d) best = k, best_d = d;
    }
    if (!best.empty()) return best;
    // Finds a key put under the wrong section: "uso.siglaemp" leads to "empresa.siglaemp" when no
    // key of [uso] is near enough.
    for (const std::string& k : names)
        if (leaf_of(k) == leaf) return k;
    return {};
}

// A key of the file that no Reader asked for, with its full dotted name and its line, 0 when the
// parser gives none.
struct Unknown {
    std::string key;
    int64_t line = 0;
};

// The keys of `t` (a table at `at`) that no Reader asked for; a section
// nothing was asked of is one unknown key, not one per key in it.
void collect_unknown(const toml::table& t, const std::string& at,
                     const std::set<std::string>& names, std::vector<Unknown>& out) {
    for (const auto& [k, v] : t) {
        const std::string key = at.empty() ? std::string(k.str()) : at + "." + std::string(k.str());
        // The line of the key itself is preferred; the line of its value serves when the key has
        // none.
        int64_t line = static_cast<int64_t>(k.source().begin.line);
        if (!line) line = static_cast<int64_t>(v.source().begin.line);
        if (!names.count(key)) {
            // Not entered further: an unknown section is reported by its own name, whatever it
            // holds.
            out.push_back({key, line});
            continue;
        }
        if (const toml::table* sub = v.as_table()) {
            collect_unknown(*sub, key, names, out);
        } else if (const toml::array* arr = v.as_array()) {
            // Elements are checked under the array's name without an index, the same form a
            // Reader's prefix gives: "impressora.nome" for every printer. Elements that are not
            // tables have no keys and are passed over.
            for (const toml::node& e : *arr)
                if (const toml::table* et = e.as_table()) collect_unknown(*et, key, names, out);
        }
    }
}

// "" or the message naming the first key of the file (by line) that the
// readers did not ask for, with the nearest known key.
std::string unknown_key(const toml::table& root, const std::string& path,
                        const std::set<std::string>& asked) {
    // A section is known when a key in it is: "impressora" for "impressora.nome".
    std::set<std::string> names;
    // Each asked key also adds its sections, by dropping the last part until nothing is left:
    // "empresa.siglaemp" adds "empresa". Without this every section header would count as unknown.
    for (std::string k : asked)
        for (; !k.empty(); k = parent_of(k)) names.insert(k);
    std::vector<Unknown> found;
    collect_unknown(root, "", names, found);
    if (found.empty()) return {};
    // The parsed tables are ordered by key name, not as in the file, so the earliest line has to
    // be searched for. The list is not empty here, so the result can be dereferenced.
    const Unknown& first =
        *std::min_element(found.begin(), found.end(),
                          [](const Unknown& a, const Unknown& b) { return a.line < b.line; });
    return msg::perfil_chave_desconhecida(path, first.key, first.line,
                                          nearest_key(first.key, names));
}

// Paper sizes a file printer may be given: from a small label to a long
// banner; 0x0mm or 999999x999999mm would make pages nothing can print.
constexpr double kMinPaperMm = 10;
constexpr double kMaxPaperMm = 1500;

// A relative path that stays inside the folder it is relative to.
bool inside_folder(const std::string& folder) {
    // Judges the text of the path alone; links on the disk are load_profile's concern. Any ".." is
    // refused, even in "a/../b", which would stay inside.
    std::filesystem::path f(folder);
    if (f.is_absolute() || f.has_root_name() || f.has_root_directory()) return false;
    for (const auto& part : f)
        if (part == "..") return false;
    return true;
}

// Reads the [[impressora]] blocks into p.printers in file order, stopping at the first bad one.
// Having none is allowed. Printers already added before a failure do no harm, since parse_profile
// gives out no profile once r.error is set.
void read_printers(Reader& r, Profile& p) {
    const toml::node* n = r.node("impressora");
    if (!n) return;
    const toml::array* arr = n->as_array();
    if (!arr) return r.fail("impressora", msg::valor_lista_impressoras());
    for (size_t i = 0; i < arr->size(); ++i) {
        const toml::table* t = (*arr)[i].as_table();
        std::string k = "impressora[" + std::to_string(i) + "]";
        if (!t) return r.fail(k, msg::valor_tabela());
        // The element's Reader shares the set of known keys with its parent. Its keys are recorded
        // without an index ("impressora.nome") to match collect_unknown, while messages carry it
        // ("impressora[1].nome") to show which block is meant.
        Reader sub{*t, r.path, {}, r.known, "impressora.", k + "."};
        PrinterSetting ps;
        sub.text("nome", ps.name);
        sub.text("pasta", ps.folder, false);
        // A file printer's own keys are asked for on every element, so they
        // are known keys whichever element comes first.
        (void)sub.node("formato");
        (void)sub.node("papel");
        // Format and paper matter only for a printer that writes into a folder. For such a printer
        // the format is required, while a missing paper keeps the default.
        if (!ps.folder.empty()) {
            sub.choice("formato", ps.format, {"pdf", "grid", "xlsx", "csv"});
            sub.text("papel", ps.paper, false);
        }
        // decimal() takes an absent key as an error, so the optional offsets are looked for first;
        // without them the defaults stay.
        if (sub.node("deslocamento_x_mm")) sub.decimal("deslocamento_x_mm", ps.offset_x_mm);
        if (sub.node("deslocamento_y_mm")) sub.decimal("deslocamento_y_mm", ps.offset_y_mm);
        if (!sub.error.empty()) {
            r.error = sub.error;
            return;
        }
        // text() accepts an empty string, but a printer is told from the others by its name, so it
        // must have one.
        if (ps.name.empty()) return r.fail(k + ".nome", msg::valor_vazio());
        // A second block of one name would be silently shadowed by the first.
        for (const PrinterSetting& other : p.printers)
            if (other.name == ps.name)
                return r.fail(k + ".nome", msg::valor_nome_repetido(base::to_utf8(ps.name)));
        if (!ps.folder.empty() && !inside_folder(ps.folder))
            return r.fail(k + ".pasta", msg::valor_pasta_fora());
        if (!ps.folder.empty()) {
            // An empty paper name in the result counts as an unknown paper. The size comes in
            // points and is compared in millimetres: each side must be from 10 to 1500, so a label
            // of 8 x 40 mm fails on its width.
            print::Paper paper = print::paper_named(base::to_utf8(ps.paper));
            const double w = print::pt_to_mm(paper.width_pt), h = print::pt_to_mm(paper.height_pt);
            if (paper.name.empty() || w < kMinPaperMm || h < kMinPaperMm || w > kMaxPaperMm ||
                h > kMaxPaperMm)
                return r.fail(k + ".papel", msg::valor_papel(base::to_utf8(ps.paper)));
        }
        // ps is moved from, so this has to be the last use of it; the checks above work on the
        // filled value.
        p.printers.push_back(std::move(ps));
    }
}

// A TOML basic string ("..."), UTF-8, with the escapes TOML requires.
std::string quoted(const std::string& cp1252) {
    std::string out = "\"";
    // Goes through the UTF-8 bytes one at a time. Bytes of accented letters are 0x80 or more and
    // pass unchanged; the unsigned copy keeps them from comparing as negative and being taken for
    // control characters.
    for (char c : base::to_utf8(cp1252)) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04X", u);
            out += b;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

// Checks the whole text without touching the disk; path only serves the messages. Exactly one of
// out.profile and out.error is set on return. The optional keys are asked for even after a
// failure, because the search for unknown keys at the end relies on the full set.
ProfileLoad parse_profile(const std::string& text, const std::string& path) {
    ProfileLoad out;
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        // Text that is not valid TOML has no keys to examine, so only the place of the error is
        // reported.
        out.error = msg::perfil_sintaxe(path, static_cast<int64_t>(e.source().begin.line),
                                        static_cast<int64_t>(e.source().begin.column));
        return out;
    }
    Profile p;
    std::set<std::string> asked;
    // The main Reader has no prefix, so its keys are full dotted names, and it fills the set that
    // unknown_key later compares with the file.
    Reader r{root, path, {}, &asked, {}, {}};
    r.text("empresa.empresa", p.empresa);
    r.text("empresa.siglaemp", p.siglaemp);
    r.text("empresa.razaosocial", p.razaosocial);
    r.text("empresa.cnpjuridica", p.cnpjuridica);
    r.text("empresa.enderemp", p.enderemp);
    // The three-letter test would mislead if an earlier text had failed and left the field at its
    // default. Only the capitals A to Z count, so accented letters and digits are refused.
    if (r.error.empty()) {
        bool ok = p.siglaemp.size() == 3;
        for (char c : p.siglaemp) ok = ok && c >= 'A' && c <= 'Z';
        if (!ok) r.fail("empresa.siglaemp", msg::valor_sigla());
        // An empty text is stored as one space, the form profile_text describes for a company
        // without this number.
        if (p.cnpjuridica.empty()) p.cnpjuridica = " ";
    }
    r.choice("uso.usoprincipal", p.usoprincipal, {"Padrao", "Receitas", "Salao"});
    r.choice("uso.usaprvenda", p.usaprvenda, {"V", "P"});
    r.choice("uso.usavendaatacado", p.usavendaatacado, {"S", "N"});
    r.decimal("uso.percmaxcom", p.percmaxcom);
    // Both ends are allowed: 0 and 100 pass, "100,01" does not.
    if (r.error.empty() && (p.percmaxcom.sign() < 0 || p.percmaxcom > base::Decimal::of(100)))
        r.fail("uso.percmaxcom", msg::valor_percentual());
    r.choice("uso.usarestauritem", p.usarestauritem, {"S", "N"});
    r.choice("uso.usaproditem", p.usaproditem, {"P", "I"});
    // The two arrays run in parallel: a name and the field it fills must stand at the same
    // position in both.
    const char* sup[] = {"emailsuporte",   "whatsappsuporte", "fonessuporte",
                         "celularsuporte", "faxsuporte",      "sitesuporte"};
    std::string* sup_out[] = {&p.support.emailsuporte, &p.support.whatsappsuporte,
                              &p.support.fonessuporte, &p.support.celularsuporte,
                              &p.support.faxsuporte,   &p.support.sitesuporte};
    for (int i = 0; i < 6; ++i) r.text(std::string("suporte.") + sup[i], *sup_out[i]);
    for (int i = 0; i < 5; ++i) {
        // Index 0 to 4 stands for the keys padrao1 to padrao5. An absent key keeps its default,
        // and an empty text is accepted too.
        std::string key = "senhas.padrao" + std::to_string(i + 1);
        if (!r.node(key)) continue;
        r.text(key, p.senha_padrao[i]);
        // A value that is not empty must start as an Argon2id hash, so a password typed in plain
        // text is refused. A hash that asks for more memory or passes than the bounds allow is
        // refused here, at load, instead of when someone types the password.
        if (r.error.empty() && !p.senha_padrao[i].empty() &&
            p.senha_padrao[i].rfind("$argon2id$", 0) != 0)
            r.fail(key, msg::valor_senha_nao_hash());
        else if (r.error.empty() && !p.senha_padrao[i].empty() &&
                 !sane_hash_cost(p.senha_padrao[i]))
            r.fail(key, msg::valor_senha_custo(static_cast<int>(kMaxHashMemoryKiB),
                                               static_cast<int>(kMaxHashPasses)));
    }
    if (const toml::node* n = r.node("senhas.fator_base")) {
        // value_exact takes only a TOML integer: 10.0 or "10" gives nothing and is reported like a
        // number out of range. The value is checked before it is narrowed to int.
        auto v = n->value_exact<int64_t>();
        if (!v || *v < 0 || *v > 1000)
            r.fail("senhas.fator_base", msg::valor_inteiro(0, 1000));
        else
            p.fator_base = static_cast<int>(*v);
    }
    read_printers(r, p);
    if (r.node("sistema.pasta_instancia")) r.text("sistema.pasta_instancia", p.instance_dir);
    if (const toml::node* n = r.node("historico.meses")) {
        // At least one month must be kept; 1200 months are a hundred years.
        auto v = n->value_exact<int64_t>();
        if (!v || *v < 1 || *v > 1200)
            r.fail("historico.meses", msg::valor_meses(1, 1200));
        else
            p.meses_historico = static_cast<int>(*v);
    }
    if (const toml::node* n = r.node("gravacao.sincronizada")) {
        // Only the bare words true and false are accepted, not "true" in quotes or 1.
        auto v = n->value_exact<bool>();
        if (!v)
            r.fail("gravacao.sincronizada", msg::valor_logico());
        else
            p.gravacao_sincronizada = *v;
    }
    if (r.node("nfe.pasta")) r.text("nfe.pasta", p.nfe_pasta);
    // These settings may be left out. The extra node() test is what makes them optional, because
    // choice() alone would report a missing key.
    if (r.node("nfe.custo")) r.choice("nfe.custo", p.nfe_custo, {"aquisicao", "unitario"});
    if (r.node("nfe.homologacao")) r.choice("nfe.homologacao", p.nfe_homologacao, {"S", "N"});
    // A folder of spaces only is as bad as an empty one, so the text is trimmed for the test; the
    // value itself is stored untrimmed.
    if (r.error.empty() && base::alltrim(p.nfe_pasta).empty())
        r.fail("nfe.pasta", msg::valor_vazio());
    // A typo is reported before what it causes (the key it misspelt missing).
    if (std::string e = unknown_key(root, path, asked); !e.empty()) {
        out.error = e;
        return out;
    }
    if (!r.error.empty()) {
        out.error = r.error;
        return out;
    }
    out.profile = std::move(p);
    return out;
}

// Adds to parse_profile the checks that need the disk: the file must open, and the folders of file
// printers must really lie below the folder of the profile.
ProfileLoad load_profile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ProfileLoad out;
        out.error = msg::perfil_ilegivel(path, errno);
        return out;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    ProfileLoad out = parse_profile(ss.str(), path);
    if (!out.profile) return out;
    // A file printer's folder must not lead out of the working folder (the
    // folder of the profile), and no part of it may be a link: each job
    // opens it from the working folder down without following links, so a
    // link would be a printer that is never ready.
    namespace fs = std::filesystem;
    std::error_code ec;
    // Links on the way to the working folder itself are resolved here and so are accepted; only
    // the parts below it are tested. weakly_canonical allows a path whose end does not exist yet.
    fs::path dir = fs::weakly_canonical(fs::absolute(fs::path(path)).parent_path(), ec);
    for (size_t i = 0; i < out.profile->printers.size(); ++i) {
        const PrinterSetting& ps = out.profile->printers[i];
        if (ps.folder.empty()) continue;
        fs::path step = dir;
        // Tests the folder part by part: "a/b" checks a, then a/b. symlink_status looks at the
        // link itself, not at its target. A part that does not exist is no link, so a folder not
        // yet created passes.
        for (const fs::path& part : fs::path(base::to_utf8(ps.folder))) {
            step /= part;
            if (!fs::is_symlink(fs::symlink_status(step, ec))) continue;
            out.error = msg::perfil_chave(path, "impressora[" + std::to_string(i) + "].pasta",
                                          msg::valor_pasta_link(step.string()));
            out.profile.reset();
            return out;
        }
        // Compares the resolved folder with the working one: a folder beside it gives a relative
        // path starting with "..", and one with no common root gives an empty path. Both are
        // refused, as is a path that could not be resolved.
        fs::path where = fs::weakly_canonical(dir / base::to_utf8(ps.folder), ec);
        auto rel = where.lexically_relative(dir);
        if (ec || rel.empty() || *rel.begin() == "..") {
            out.error = msg::perfil_chave(path, "impressora[" + std::to_string(i) + "].pasta",
                                          msg::valor_pasta_leva_para_fora(where.string()));
            out.profile.reset();
            return out;
        }
    }
    return out;
}

// Writes the settings as a file that explains itself, in the form parse_profile accepts. Comments
// found in an earlier file are not carried over, since only the Profile is known here. Under
// TOML's rules a key belongs to the last header above it, so the order of the pieces matters.
std::string profile_text(const Profile& p) {
    std::ostringstream o;
    o << "# Perfil da instalação. Textos entre aspas duplas; um valor errado ou uma chave\n"
         "# desconhecida impede o programa de iniciar, com uma mensagem que diz a chave.\n\n"
         "[empresa]\n"
         "# nome da empresa como aparece nas telas (pode ser em maiúsculas espaçadas)\n"
      << "empresa = " << quoted(p.empresa) << "\n"
      << "# três letras maiúsculas\n"
      << "siglaemp = " << quoted(p.siglaemp) << "\n"
      << "razaosocial = " << quoted(p.razaosocial) << "\n"
      << "# por exemplo \"CNPJ 12.345.678/0001-90\", ou \" \" quando não há\n"
      << "cnpjuridica = " << quoted(p.cnpjuridica) << "\n"
      << "enderemp = " << quoted(p.enderemp) << "\n\n"
      << "[uso]\n"
      << "# \"Padrao\", \"Receitas\" ou \"Salao\"\n"
      << "usoprincipal = " << quoted(p.usoprincipal) << "\n"
      << "# \"V\": o preço de venda é o preço à vista; \"P\": o preço a prazo\n"
      << "usaprvenda = " << quoted(p.usaprvenda) << "\n"
      << "# \"S\" ou \"N\": comissão do vendedor por item\n"
      << "usavendaatacado = " << quoted(p.usavendaatacado) << "\n"
      << "# maior percentual de comissão, por exemplo 10 ou \"7,5\"\n"
      << "percmaxcom = " << quoted(p.percmaxcom.format(2, ',', 0)) << "\n"
      << "# \"S\" ou \"N\": itens excluídos podem ser restaurados e seus códigos ficam guardados\n"
      << "usarestauritem = " << quoted(p.usarestauritem) << "\n"
      << "# \"P\" (Produto) ou \"I\" (Item)\n"
      << "usaproditem = " << quoted(p.usaproditem) << "\n\n"
      << "[suporte]\n"
      << "emailsuporte = " << quoted(p.support.emailsuporte) << "\n"
      << "whatsappsuporte = " << quoted(p.support.whatsappsuporte) << "\n"
      << "fonessuporte = " << quoted(p.support.fonessuporte) << "\n"
      << "celularsuporte = " << quoted(p.support.celularsuporte) << "\n"
      << "faxsuporte = " << quoted(p.support.faxsuporte) << "\n"
      << "sitesuporte = " << quoted(p.support.sitesuporte) << "\n\n"
      << "[senhas]\n"
      << "# Senhas padrão, guardadas só como resumos: troque-as com\n"
      << "#   zoze1vod --dir PASTA --set-password N\n";
    // All five are written, the unset ones as "", which parse_profile takes as no standard
    // password.
    for (int i = 0; i < 5; ++i)
        o << "padrao" << i + 1 << " = " << quoted(p.senha_padrao[i]) << "\n";
    // Still part of [senhas], so it has to come before the next section header.
    o << "# base do fator das senhas codificadas das tabelas de senhas antigas\n"
      << "fator_base = " << p.fator_base << "\n";
    // The section appears only when a folder was set; when it is absent, reading leaves the
    // default.
    if (!p.instance_dir.empty())
        o << "\n[sistema]\npasta_instancia = " << quoted(p.instance_dir) << "\n";
    o << "\n[historico]\n"
      << "# meses que um movimento fica em HISTMOVI.DBF; o remanejamento mensal passa os\n"
      << "# mais antigos para o arquivo do ano, HMOVaaaa.DBF\n"
      << "meses = " << p.meses_historico << "\n";
    o << "\n[gravacao]\n"
      << "# true: cada entrada, saída, contagem e cadastro chega ao disco antes de a tela\n"
      << "# dizer que foi feito, e uma queda de energia não perde nenhum (custa algumas\n"
      << "# gravações no disco a cada um)\n"
      << "sincronizada = " << (p.gravacao_sincronizada ? "true" : "false") << "\n";
    if (!p.printers.empty())
        o << "\n# Impressoras: nome (a do sistema, ou uma impressora em arquivo com pasta,\n"
             "# formato \"pdf\", \"grid\", \"xlsx\" ou \"csv\" e papel); deslocamento_x_mm e\n"
             "# deslocamento_y_mm acertam a posição das etiquetas.\n";
    // Each printer gets its own [[impressora]] header, in the order of the list. Folder, format
    // and paper go together and are left out for a system printer, and a zero offset is left out
    // too.
    for (const PrinterSetting& ps : p.printers) {
        o << "\n[[impressora]]\nnome = " << quoted(ps.name) << "\n";
        if (!ps.folder.empty())
            o << "pasta = " << quoted(ps.folder) << "\nformato = " << quoted(ps.format)
              << "\npapel = " << quoted(ps.paper) << "\n";
        if (!ps.offset_x_mm.is_zero())
            o << "deslocamento_x_mm = " << quoted(ps.offset_x_mm.format(1, ',', 0)) << "\n";
        if (!ps.offset_y_mm.is_zero())
            o << "deslocamento_y_mm = " << quoted(ps.offset_y_mm.format(1, ',', 0)) << "\n";
    }
    // This header also closes the last [[impressora]] block; without it the keys below would
    // become keys of that printer.
    o << "\n[nfe]\n"
      << "# entrada de mercadorias pela NF-e do fornecedor: a pasta dos arquivos XML\n"
      << "# (dentro da pasta de trabalho, ou um caminho completo)\n"
      << "pasta = " << quoted(p.nfe_pasta) << "\n"
      << "# preço de compra registrado: \"aquisicao\" (o unitário com a parte da linha no\n"
      << "# desconto, frete, seguro, outras despesas, IPI e ICMS-ST) ou \"unitario\"\n"
      << "custo = " << quoted(p.nfe_custo) << "\n"
      << "# \"S\": aceita NF-e do ambiente de homologação (sem valor fiscal), para treino\n"
      << "homologacao = " << quoted(p.nfe_homologacao) << "\n";
    return o.str();
}

// Writes the profile to a new file and renames it over the old one, so path holds either the old
// text or the whole new one. Returns "" on success, otherwise a message, with the old file left in
// place. temp_name must give a name on the same file system as path, because rename does not cross
// file systems, and a different name when asked again.
std::string save_profile(const std::string& path, const Profile& p,
                         const std::function<std::string(const std::string&)>& temp_name) {
    std::string text = profile_text(p);
    // The new file keeps the old one's permissions (an owner who made the
    // profile readable to the owner alone keeps it so). The temporary name is
    // created exclusively: nothing planted there is written through.
    struct stat st;
    // A failed stat is taken as no old file: the new one then gets the mode from open, 0666 less
    // the process's umask.
    const bool existed = ::stat(path.c_str(), &st) == 0;
    std::string tmp;
    int fd = -1;
    // Only a name already in use is worth another try, up to 16 in all. Any other error, such as a
    // folder without write permission, would come back each time.
    for (int tries = 0; fd < 0 && tries < 16; ++tries) {
        tmp = temp_name(path);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return msg::perfil_nao_gravavel(path, errno);
    // fchmod sets the old mode exactly, which the mode given to open could not do because the
    // umask is taken from it. It is done before the text is written, so the content is not
    // readable more widely in between.
    if (existed && ::fchmod(fd, st.st_mode & 07777) != 0) {
        // errno is kept first, since close and unlink may overwrite it before the message is made.
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return msg::perfil_nao_gravavel(path, e);
    }
    size_t done = 0;
    // write may take only part of the text, so done counts the bytes already written and the loop
    // goes on from there. A call interrupted by a signal is repeated; a result of 0 counts as
    // failure, as otherwise the loop might not end.
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return msg::perfil_nao_gravavel(path, e);
        }
        done += static_cast<size_t>(w);
    }
    // The order matters: the data must be on the disk before the name points to it, or a power cut
    // after the rename could leave an empty or cut-off profile. close can also report a write
    // error, so it is checked before the old file is replaced.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return msg::perfil_nao_gravavel(path, e);
    }
    return "";
}

}  // namespace est
