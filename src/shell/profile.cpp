#include "shell/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/cp1252.h"
#include "print/page.h"
#include "run/files.h"
#include "shell/password_hash.h"

namespace est {

namespace {

struct Reader {
    const toml::table& root;
    std::string path;
    std::string error;

    const toml::node* node(std::string_view key) { return root.at_path(key).node(); }
    void fail(std::string_view key, const std::string& what) {
        if (error.empty()) error = path + ": key '" + std::string(key) + "': " + what;
    }
    // A text; stored as Windows-1252.
    void text(std::string_view key, std::string& out, bool required = true) {
        const toml::node* n = node(key);
        if (!n) {
            if (required) fail(key, "missing (a text in double quotes)");
            return;
        }
        auto v = n->value<std::string>();
        if (!v) return fail(key, "must be a text in double quotes");
        std::string t = base::from_utf8(*v, '\x01');
        if (t.find('\x01') != std::string::npos)
            return fail(key, "has a character that Windows-1252 cannot hold");
        out = t;
    }
    void choice(std::string_view key, std::string& out,
                std::initializer_list<const char*> allowed) {
        std::string v = out;
        text(key, v);
        if (!error.empty()) return;
        for (const char* a : allowed)
            if (v == a) {
                out = v;
                return;
            }
        std::string list;
        for (const char* a : allowed)
            list += (list.empty() ? "\"" : ", \"") + std::string(a) + "\"";
        fail(key, "is \"" + base::to_utf8(v) + "\"; allowed: " + list);
    }
    void decimal(std::string_view key, base::Decimal& out) {
        const toml::node* n = node(key);
        if (!n) return fail(key, "missing (a number such as 10 or \"10,50\")");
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
        fail(key, "must be a whole number or a text such as \"10,50\"");
    }
};

// Paper sizes a file printer may be given: from a small label to a long
// banner; 0x0mm or 999999x999999mm would make pages nothing can print.
constexpr double kMinPaperMm = 10;
constexpr double kMaxPaperMm = 1500;

// A relative path that stays inside the folder it is relative to.
bool inside_folder(const std::string& folder) {
    std::filesystem::path f(folder);
    if (f.is_absolute() || f.has_root_name() || f.has_root_directory()) return false;
    for (const auto& part : f)
        if (part == "..") return false;
    return true;
}

void read_printers(Reader& r, Profile& p) {
    const toml::node* n = r.node("impressora");
    if (!n) return;
    const toml::array* arr = n->as_array();
    if (!arr) return r.fail("impressora", "must be a list of [[impressora]] tables");
    for (size_t i = 0; i < arr->size(); ++i) {
        const toml::table* t = (*arr)[i].as_table();
        std::string k = "impressora[" + std::to_string(i) + "]";
        if (!t) return r.fail(k, "must be a table");
        Reader sub{*t, r.path, {}};
        PrinterSetting ps;
        sub.text("nome", ps.name);
        sub.text("pasta", ps.folder, false);
        if (!ps.folder.empty()) {
            sub.choice("formato", ps.format, {"pdf", "grid", "xlsx", "csv"});
            sub.text("papel", ps.paper, false);
        }
        if (sub.node("deslocamento_x_mm")) sub.decimal("deslocamento_x_mm", ps.offset_x_mm);
        if (sub.node("deslocamento_y_mm")) sub.decimal("deslocamento_y_mm", ps.offset_y_mm);
        if (!sub.error.empty()) {
            // name the element: "perfil.toml: key 'impressora[0].nome': ..."
            auto pos = sub.error.find("key '");
            r.error = sub.error.substr(0, pos + 5) + k + "." + sub.error.substr(pos + 5);
            return;
        }
        if (ps.name.empty()) return r.fail(k + ".nome", "must not be empty");
        // A second block of one name would be silently shadowed by the first.
        for (const PrinterSetting& other : p.printers)
            if (other.name == ps.name)
                return r.fail(k + ".nome", "is \"" + base::to_utf8(ps.name) +
                                               "\" again; each [[impressora]] needs its own name");
        if (!ps.folder.empty() && !inside_folder(ps.folder))
            return r.fail(k + ".pasta",
                          "must be a folder inside the working folder, such as \"impressos\" "
                          "(no absolute path, no \"..\")");
        if (!ps.folder.empty()) {
            print::Paper paper = print::paper_named(base::to_utf8(ps.paper));
            const double w = print::pt_to_mm(paper.width_pt), h = print::pt_to_mm(paper.height_pt);
            if (paper.name.empty() || w < kMinPaperMm || h < kMinPaperMm || w > kMaxPaperMm ||
                h > kMaxPaperMm)
                return r.fail(k + ".papel",
                              "is \"" + base::to_utf8(ps.paper) +
                                  "\"; allowed: \"A4\", \"Letter\", \"Legal\", \"Oficio\", "
                                  "\"Oficio2\" or \"WxHmm\" with each side from 10 to 1500 mm");
        }
        p.printers.push_back(std::move(ps));
    }
}

// A TOML basic string ("..."), UTF-8, with the escapes TOML requires.
std::string quoted(const std::string& cp1252) {
    std::string out = "\"";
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

ProfileLoad parse_profile(const std::string& text, const std::string& path) {
    ProfileLoad out;
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        out.error = path + ": line " + std::to_string(e.source().begin.line) + ": " +
                    std::string(e.description());
        return out;
    }
    Profile p;
    Reader r{root, path, {}};
    r.text("empresa.empresa", p.empresa);
    r.text("empresa.siglaemp", p.siglaemp);
    r.text("empresa.razaosocial", p.razaosocial);
    r.text("empresa.cnpjuridica", p.cnpjuridica);
    r.text("empresa.enderemp", p.enderemp);
    if (r.error.empty()) {
        bool ok = p.siglaemp.size() == 3;
        for (char c : p.siglaemp) ok = ok && c >= 'A' && c <= 'Z';
        if (!ok) r.fail("empresa.siglaemp", "must be 3 capital letters");
        if (p.cnpjuridica.empty()) p.cnpjuridica = " ";
    }
    r.choice("uso.usoprincipal", p.usoprincipal, {"Padrao", "Receitas", "Salao"});
    r.choice("uso.usaprvenda", p.usaprvenda, {"V", "P"});
    r.choice("uso.usavendaatacado", p.usavendaatacado, {"S", "N"});
    r.decimal("uso.percmaxcom", p.percmaxcom);
    if (r.error.empty() && (p.percmaxcom.sign() < 0 || p.percmaxcom > base::Decimal::of(100)))
        r.fail("uso.percmaxcom", "must be a percentage from 0 to 100");
    r.choice("uso.usarestauritem", p.usarestauritem, {"S", "N"});
    r.choice("uso.usaproditem", p.usaproditem, {"P", "I"});
    const char* sup[] = {"emailsuporte",   "whatsappsuporte", "fonessuporte",
                         "celularsuporte", "faxsuporte",      "sitesuporte"};
    std::string* sup_out[] = {&p.support.emailsuporte, &p.support.whatsappsuporte,
                              &p.support.fonessuporte, &p.support.celularsuporte,
                              &p.support.faxsuporte,   &p.support.sitesuporte};
    for (int i = 0; i < 6; ++i) r.text(std::string("suporte.") + sup[i], *sup_out[i]);
    for (int i = 0; i < 5; ++i) {
        std::string key = "senhas.padrao" + std::to_string(i + 1);
        if (!r.node(key)) continue;
        r.text(key, p.senha_padrao[i]);
        if (r.error.empty() && !p.senha_padrao[i].empty() &&
            p.senha_padrao[i].rfind("$argon2id$", 0) != 0)
            r.fail(key,
                   "must be a password hash written by zoze1vod --set-password, not a password");
        else if (r.error.empty() && !p.senha_padrao[i].empty() &&
                 !sane_hash_cost(p.senha_padrao[i]))
            r.fail(key, "asks more of the machine than a password check may (allowed: m up to " +
                            std::to_string(kMaxHashMemoryKiB) + " KiB, t up to " +
                            std::to_string(kMaxHashPasses) +
                            ", p=1; zoze1vod --set-password writes such a hash)");
    }
    if (const toml::node* n = r.node("senhas.fator_base")) {
        auto v = n->value_exact<int64_t>();
        if (!v || *v < 0 || *v > 1000)
            r.fail("senhas.fator_base", "must be a whole number from 0 to 1000");
        else
            p.fator_base = static_cast<int>(*v);
    }
    read_printers(r, p);
    if (r.node("sistema.pasta_instancia")) r.text("sistema.pasta_instancia", p.instance_dir);
    if (const toml::node* n = r.node("historico.meses")) {
        auto v = n->value_exact<int64_t>();
        if (!v || *v < 1 || *v > 1200)
            r.fail("historico.meses", "must be a whole number of months from 1 to 1200");
        else
            p.meses_historico = static_cast<int>(*v);
    }
    if (const toml::node* n = r.node("gravacao.sincronizada")) {
        auto v = n->value_exact<bool>();
        if (!v)
            r.fail("gravacao.sincronizada", "must be true or false");
        else
            p.gravacao_sincronizada = *v;
    }
    if (r.node("nfe.pasta")) r.text("nfe.pasta", p.nfe_pasta);
    if (r.node("nfe.custo")) r.choice("nfe.custo", p.nfe_custo, {"aquisicao", "unitario"});
    if (r.node("nfe.homologacao")) r.choice("nfe.homologacao", p.nfe_homologacao, {"S", "N"});
    if (r.error.empty() && base::alltrim(p.nfe_pasta).empty())
        r.fail("nfe.pasta", "must name a folder");
    if (!r.error.empty()) {
        out.error = r.error;
        return out;
    }
    out.profile = std::move(p);
    return out;
}

ProfileLoad load_profile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ProfileLoad out;
        out.error = path + ": the installation profile cannot be read (" + std::strerror(errno) +
                    "); create a working folder with zoze1vod --init DIR";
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
    fs::path dir = fs::weakly_canonical(fs::absolute(fs::path(path)).parent_path(), ec);
    for (size_t i = 0; i < out.profile->printers.size(); ++i) {
        const PrinterSetting& ps = out.profile->printers[i];
        if (ps.folder.empty()) continue;
        fs::path step = dir;
        for (const fs::path& part : fs::path(base::to_utf8(ps.folder))) {
            step /= part;
            if (!fs::is_symlink(fs::symlink_status(step, ec))) continue;
            out.error = path + ": key 'impressora[" + std::to_string(i) +
                        "].pasta': " + step.string() +
                        " is a link; it must be a real folder inside the working folder";
            out.profile.reset();
            return out;
        }
        fs::path where = fs::weakly_canonical(dir / base::to_utf8(ps.folder), ec);
        auto rel = where.lexically_relative(dir);
        if (ec || rel.empty() || *rel.begin() == "..") {
            out.error = path + ": key 'impressora[" + std::to_string(i) +
                        "].pasta': leads out of the working folder (" + where.string() +
                        "); it must be a folder inside it";
            out.profile.reset();
            return out;
        }
    }
    return out;
}

std::string profile_text(const Profile& p) {
    std::ostringstream o;
    o << "# Installation profile. Texts in double quotes; a wrong value stops the program\n"
         "# with a message naming the key.\n\n"
         "[empresa]\n"
         "# company name as shown on the screens (may be in spaced capitals)\n"
      << "empresa = " << quoted(p.empresa) << "\n"
      << "# three capital letters\n"
      << "siglaemp = " << quoted(p.siglaemp) << "\n"
      << "razaosocial = " << quoted(p.razaosocial) << "\n"
      << "# e.g. \"CNPJ 12.345.678/0001-90\", or \" \" when there is none\n"
      << "cnpjuridica = " << quoted(p.cnpjuridica) << "\n"
      << "enderemp = " << quoted(p.enderemp) << "\n\n"
      << "[uso]\n"
      << "# \"Padrao\", \"Receitas\" or \"Salao\"\n"
      << "usoprincipal = " << quoted(p.usoprincipal) << "\n"
      << "# \"V\": the sale price is the cash price; \"P\": the credit price\n"
      << "usaprvenda = " << quoted(p.usaprvenda) << "\n"
      << "# \"S\" or \"N\": salesperson commission per item\n"
      << "usavendaatacado = " << quoted(p.usavendaatacado) << "\n"
      << "# highest commission percentage, e.g. 10 or \"7,5\"\n"
      << "percmaxcom = " << quoted(p.percmaxcom.format(2, ',', 0)) << "\n"
      << "# \"S\" or \"N\": deleted items can be restored and their codes are kept\n"
      << "usarestauritem = " << quoted(p.usarestauritem) << "\n"
      << "# \"P\" (Produto) or \"I\" (Item)\n"
      << "usaproditem = " << quoted(p.usaproditem) << "\n\n"
      << "[suporte]\n"
      << "emailsuporte = " << quoted(p.support.emailsuporte) << "\n"
      << "whatsappsuporte = " << quoted(p.support.whatsappsuporte) << "\n"
      << "fonessuporte = " << quoted(p.support.fonessuporte) << "\n"
      << "celularsuporte = " << quoted(p.support.celularsuporte) << "\n"
      << "faxsuporte = " << quoted(p.support.faxsuporte) << "\n"
      << "sitesuporte = " << quoted(p.support.sitesuporte) << "\n\n"
      << "[senhas]\n"
      << "# Standard passwords, stored only as hashes: set them with\n"
      << "#   zoze1vod --dir DIR --set-password N\n";
    for (int i = 0; i < 5; ++i)
        o << "padrao" << i + 1 << " = " << quoted(p.senha_padrao[i]) << "\n";
    o << "# base of the factor of coded passwords in old password tables\n"
      << "fator_base = " << p.fator_base << "\n";
    if (!p.instance_dir.empty())
        o << "\n[sistema]\npasta_instancia = " << quoted(p.instance_dir) << "\n";
    o << "\n[historico]\n"
      << "# months a movement stays in HISTMOVI.DBF; the monthly rollover moves older ones\n"
      << "# to the year's archive HMOVyyyy.DBF\n"
      << "meses = " << p.meses_historico << "\n";
    o << "\n[gravacao]\n"
      << "# true: every entry, exit, count and registration reaches the disk before the\n"
      << "# screen says it is done, so a power cut loses none (each costs a few disk syncs)\n"
      << "sincronizada = " << (p.gravacao_sincronizada ? "true" : "false") << "\n";
    o << "\n[nfe]\n"
      << "# goods received from the supplier's NF-e: the folder of the XML files\n"
      << "# (relative to the working folder, or a full path)\n"
      << "pasta = " << quoted(p.nfe_pasta) << "\n"
      << "# purchase price booked: \"aquisicao\" (unit price with the line's discount,\n"
      << "# freight, insurance, other costs, IPI and ICMS-ST) or \"unitario\" (plain)\n"
      << "custo = " << quoted(p.nfe_custo) << "\n"
      << "# \"S\": invoices of the test environment (sem valor fiscal) are accepted\n"
      << "homologacao = " << quoted(p.nfe_homologacao) << "\n";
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
    return o.str();
}

std::string save_profile(const std::string& path, const Profile& p,
                         const std::function<std::string(const std::string&)>& temp_name) {
    std::string text = profile_text(p);
    // The new file keeps the old one's permissions (an owner who made the
    // profile readable to the owner alone keeps it so). The temporary name is
    // created exclusively: nothing planted there is written through.
    struct stat st;
    const bool existed = ::stat(path.c_str(), &st) == 0;
    std::string tmp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 16; ++tries) {
        tmp = temp_name(path);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return path + ": cannot be written (" + std::strerror(errno) + ")";
    if (existed && ::fchmod(fd, st.st_mode & 07777) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return path + ": cannot be written (" + std::strerror(e) + ")";
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return path + ": cannot be written (" + std::strerror(e) + ")";
        }
        done += static_cast<size_t>(w);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return path + ": cannot be written (" + std::strerror(e) + ")";
    }
    return "";
}

}  // namespace est
