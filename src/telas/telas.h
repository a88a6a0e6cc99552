// The system's own screen procedures and windows, on the screen kit.
//
// The procedures the system names are here with those names; what the
// system keeps in program-wide variables comes in as arguments, so the
// caller that owns those variables wraps them (the column a centring
// function returns is also kept as `posititx` by the caller). Nothing here
// needs the Run: a bare Screen on any terminal is enough.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"

namespace est {

// The system's screen: every window and form is laid out on 55 rows of 161
// columns.
inline constexpr int kScreenRows = 55, kScreenCols = 161;

// ---- the system's windows ----------------------------------------------------
screen::WindowSpec telapadrao_spec();   // 55 x 161, light text on blue: every character screen
screen::WindowSpec telapadrao2_spec();  // 55 x 161, dark text on light grey: the tax-table import
screen::WindowSpec janelasenha_spec();  // 16 x 61 framed (59 columns inside), titled "Segurança"
screen::WindowSpec janelasup_spec();    // 27 x 91 framed: the support screen
screen::WindowSpec mostraerro_spec();   // 17 x 106 framed, titled "Mensagem de erro"
screen::WindowSpec JanelaEtiq_spec();   // 15 x 76 framed: the price-on-label question

struct SystemWindows {
    screen::WindowId telapadrao = -1, telapadrao2 = -1, janelasenha = -1, janelasup = -1,
                     mostraerro = -1, JanelaEtiq = -1;
};
SystemWindows define_system_windows(screen::Screen& screen);

// ---- centring ----------------------------------------------------------------
// The column at which `text` stands centred in `width` columns: the integer
// part of (width - length) / 2, plus 1; every byte counts, blanks included.
// A text as long as the width, or one shorter, starts at column 1. A text
// so long that the formula goes below 0 starts at column 0 instead (it would
// begin left of the window and lose its first characters).
int POSITITULO(std::string_view text, int width);
int POSITIT(std::string_view text);    // 79 columns: 80-column screens and pages
int POSITIT10(std::string_view text);  // 95 columns: report headings at 10 characters per inch
int POSITEL14(std::string_view text);  // 90 columns: the title line of report screens

// ---- guarded fields ------------------------------------------------------------
// The do-nothing key procedure.
void NADAXXX();
// Before a field whose check must run before the user may leave it: the Up
// arrow is bound to NADAXXX, so Up cannot move back.
void guard_up(screen::Screen& screen);
// The field's check removes the binding when it runs.
void release_up(screen::Screen& screen);
// The item name check: removes the Up-arrow binding, then true when the name
// without leading and trailing blanks has 3 characters or more.
bool VERIFCARAC(screen::Screen& screen, std::string_view yenome);

// ---- support screen --------------------------------------------------------------
// Support contact settings: the same in every installation, read from the
// installation profile.
struct SupportContact {
    std::string emailsuporte;
    std::string whatsappsuporte;
    std::string fonessuporte;  // separated by commas
    std::string celularsuporte;
    std::string faxsuporte;
    std::string sitesuporte;  // the maker's web address
};
// The owner company lines of the support and entry screens.
struct OwnerCompany {
    std::string razaosocial;
    std::string cnpjuridica;
    std::string enderemp;
};
// Shows the support screen in `janelasup` and returns when the user
// continues from its pause; the window is closed again.
void SUPORTE(screen::Screen& screen, screen::WindowId janelasup, const SupportContact& contact,
             const OwnerCompany& company);

// ---- report questions ------------------------------------------------------------
// "Quantas listas deseja " (0 to 99) at (row, col); 0 means print nothing.
int ask_copies(screen::Screen& screen, int row, int col = 1);
// A question of parts, the highlighted ones in the highlight colour, at
// (row, col), and a one-character answer (upper case) asked again until it
// is one of `allowed`; a blank in `allowed` accepts Enter alone (" ").
struct QuestionPart {
    std::string text;
    bool highlighted = false;
};
std::string ask_highlighted(screen::Screen& screen, int row,
                            const std::vector<QuestionPart>& question, const std::string& allowed,
                            int col = 1);
// "Opcional - Observacoes para o rodape das listas:" on `row` and three
// 50-character fields below it, filled in one pass.
std::array<std::string, 3> ask_footnotes(screen::Screen& screen, int row, int col = 1);
// After printing: the message line on `row` names the jobs of the run and
// where they went ("Impresso em Arquivo PDF: 0002 Relatorio de Estoque
// 2027-01-04.pdf", "Impresso em Laser: trabalho 17"), for a few seconds or
// until a key. `printer` is the printer's name in UTF-8. Nothing when
// nothing was printed.
void announce_jobs(screen::Screen& screen, const std::string& printer,
                   const std::vector<std::string>& jobs, int row);

}  // namespace est
