// The installation profile: what an installation is (owner company, usage
// options), its support contacts, its standard-password hashes and its
// printers. One TOML file in the working folder, `perfil.toml`, written by
// `zoze1vod --init`, filled in by the owner, and edited from no screen (the
// standard passwords change only through `zoze1vod --set-password N`).
//
// Texts are UTF-8 in the file and Windows-1252 in memory. A missing or wrong
// value stops the program with a message naming the file, the key and what
// is allowed; a key the reader does not ask for, with its line and the
// nearest key it does (the messages are those of run/mensagens.h).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "run/files.h"
#include "run/folder.h"

namespace est {

inline constexpr const char* kProfileFile = folder::kProfileFile;  // the folder's declaration

struct SupportContacts {
    std::string emailsuporte, whatsappsuporte, fonessuporte, celularsuporte, faxsuporte,
        sitesuporte;
};

// A printer the installation names: a file printer (writes each job into a
// folder) when `folder` is set, otherwise settings for a CUPS destination of
// that name (its label offset).
struct PrinterSetting {
    std::string name;
    std::string folder;  // file printers: where jobs are written (relative: to the working folder)
    std::string format = "pdf";  // file printers: "pdf", "grid", "xlsx" or "csv"
    std::string paper = "A4";    // file printers: "A4", "Letter", "Legal", "Oficio" or "WxHmm"
    base::Decimal offset_x_mm, offset_y_mm;  // label offset, any printer
};

struct Profile {
    // Owner company.
    std::string empresa, siglaemp, razaosocial, cnpjuridica = " ", enderemp;
    // Usage options.
    std::string usoprincipal = "Padrao", usaprvenda = "V", usavendaatacado = "N",
                usarestauritem = "N", usaproditem = "P";
    base::Decimal percmaxcom;
    SupportContacts support;
    // Standard passwords: Argon2id hash strings per entry ("" = not set).
    std::array<std::string, 5> senha_padrao;
    // Base of the storage factor of the coded alternative passwords of old
    // password tables (the factor of position i is base + i).
    int fator_base = 0;
    std::vector<PrinterSetting> printers;
    // Folder of the single-instance lock ("" = the user's runtime folder).
    std::string instance_dir;
    // Months a row stays in the live movement journal.
    int meses_historico = 24;
    // Goods received from the supplier's NF-e: the folder of downloaded XML
    // files (relative: to the working folder; may lie outside it), which
    // price is booked ("aquisicao": with the line's share of costs and
    // taxes; "unitario": the plain unit price), and whether invoices of the
    // test environment are accepted ("S" for training and tests).
    std::string nfe_pasta = "NFE", nfe_custo = "aquisicao", nfe_homologacao = "N";
    // Synced writes: every completed change on the disk before it is shown done.
    bool gravacao_sincronizada = false;
};

struct ProfileLoad {
    std::optional<Profile> profile;
    std::string error;  // set when profile is not
};

ProfileLoad load_profile(const std::string& path);
ProfileLoad parse_profile(const std::string& toml_text, const std::string& path_for_messages);
// The profile as TOML text (UTF-8), with comments that tell the owner what each key takes.
std::string profile_text(const Profile& p);
// Writes the profile beside and renames it over the old one; "" or an error message.
// `temp_name` gives the temporary names to try (a test plants a link at one).
std::string save_profile(
    const std::string& path, const Profile& p,
    const std::function<std::string(const std::string&)>& temp_name = temporary_name);

}  // namespace est
