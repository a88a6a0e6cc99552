/*
 * Defines the system's windows and draws centred titles, the support screen, report questions and
 * the printing notice on a Screen the caller passes in. The window specs go through
 * define_system_windows, and the caller keeps the ids and hands them back, as SUPORTE needs. The
 * one state left between calls is the Up-arrow binding, which guard_up sets in the Screen and
 * release_up or VERIFCARAC takes away. Columns are computed from byte lengths, so texts must hold
 * one byte per character.
 */
#include "telas/telas.h"

#include <algorithm>

#include "base/cp1252.h"

namespace est {

using screen::KeyKind;
using screen::Screen;
using screen::Tone;
using screen::WindowColors;
using screen::WindowId;
using screen::WindowSpec;

namespace {
WindowSpec spec(std::string name, int rows, int cols, bool framed, std::string title,
                WindowColors colors) {
    WindowSpec s;
    s.name = std::move(name);
    s.rows = rows;
    s.cols = cols;
    s.framed = framed;
    s.title = std::move(title);
    s.colors = colors;
    return s;
}
}  // namespace

WindowSpec telapadrao_spec() {
    return spec("telapadrao", kScreenRows, kScreenCols, false, "", screen::blue_colors());
}
WindowSpec telapadrao2_spec() {
    return spec("telapadrao2", kScreenRows, kScreenCols, false, "", screen::grey_colors());
}
WindowSpec janelasenha_spec() {
    return spec("janelasenha", 16, 61, true, base::W("Segurança"), screen::blue_colors());
}
WindowSpec janelasup_spec() {
    return spec("janelasup", 27, 91, true, "", screen::blue_colors());
}
WindowSpec mostraerro_spec() {
    return spec("mostraerro", 17, 106, true, "Mensagem de erro", screen::red_colors());
}
WindowSpec JanelaEtiq_spec() {
    return spec("JanelaEtiq", 15, 76, true, "", screen::grey_colors());
}

SystemWindows define_system_windows(Screen& s) {
    SystemWindows w;
    w.telapadrao = s.define(telapadrao_spec());
    w.telapadrao2 = s.define(telapadrao2_spec());
    w.janelasenha = s.define(janelasenha_spec());
    w.janelasup = s.define(janelasup_spec());
    w.mostraerro = s.define(mostraerro_spec());
    w.JanelaEtiq = s.define(JanelaEtiq_spec());
    return w;
}

// With width 79, a 20-byte text gives 59 / 2 = 29, plus 1, so column 30; an 83-byte text gives -4
// / 2 + 1 = -1, raised to 0. The length is cast to int because an unsigned subtraction would wrap
// for a text longer than the width.
int POSITITULO(std::string_view text, int width) {
    // Integer division in C++ drops the fraction toward zero, as the rule says.
    int column = (width - static_cast<int>(text.size())) / 2 + 1;
    return std::max(column, 0);
}
int POSITIT(std::string_view text) {
    return POSITITULO(text, 79);
}
int POSITIT10(std::string_view text) {
    return POSITITULO(text, 95);
}
int POSITEL14(std::string_view text) {
    return POSITITULO(text, 90);
}

void NADAXXX() {}

void guard_up(Screen& s) {
    s.bind(KeyKind::Up, NADAXXX);
}
void release_up(Screen& s) {
    s.unbind(KeyKind::Up);
}

// The binding goes before the test, so it is gone even when the name is refused; to keep Up
// blocked while asking again, call guard_up again. Inner blanks count: "A B" passes.
bool VERIFCARAC(Screen& s, std::string_view yenome) {
    release_up(s);
    return base::alltrim(yenome).size() >= 3;
}

void SUPORTE(Screen& s, WindowId janelasup, const SupportContact& contact,
             const OwnerCompany& company) {
    constexpr int kLeft = 2;
    s.activate(janelasup);
    s.clear();
    const int width = s.cols();
    const std::string title =
        base::W("                 SUPORTE TÉCNICO PARA ESTE SISTEMA:                ");
    s.say(1, POSITITULO(title, width), title, Tone::Highlight);
    s.say(3, kLeft, "Use uma das seguintes alternativas, na ordem crescente de urgencia:");
    s.say(5, kLeft, "1) E-mail: " + contact.emailsuporte);
    s.say(6, kLeft, "2) Whatsapp: " + contact.whatsappsuporte);
    s.say(7, kLeft, "3) Telefones: " + contact.fonessuporte);
    std::string mobile = base::W("4) Telefone móvel: ") + contact.celularsuporte + " ";
    s.say(8, kLeft, mobile);
    s.say(8, kLeft + static_cast<int>(mobile.size()), base::W("(requer Contrato de Manutenção)"),
          Tone::Highlight);
    // Two blank lines, then an empty line.
    s.say(11, kLeft, "");
    s.say(12, kLeft, company.razaosocial + "   " + company.cnpjuridica, Tone::Highlight);
    s.say(13, kLeft, "no endereco: ");
    s.say(13, kLeft + 13, company.enderemp, Tone::Highlight);
    std::string site = "Visite nosso site - " + contact.sitesuporte + " - para saber das novidades";
    s.say(16, kLeft, site);
    const std::string more = base::W("em nossos produtos e serviços");
    // Centres the second line under the first: a 67-byte site line over this 29-byte text gives 2
    // + 38 / 2 = column 21.
    int under = kLeft + (static_cast<int>(site.size()) - static_cast<int>(more.size())) / 2;
    s.say(17, std::max(under, 0), more);
    s.say(18, kLeft, "11/10/2021", Tone::Highlight);
    const std::string_view pause_text = "Tecle <enter>";
    // The prompt is 13 characters long, so it starts 16 columns before the window's width, on the
    // row of the line just written at the left.
    s.pause(18, width - kLeft - static_cast<int>(pause_text.size()) - 1, pause_text);
    s.deactivate(janelasup);
}

int ask_copies(Screen& s, int row, int col) {
    int64_t n = 0;
    s.get(screen::whole_get(row, col, n, 2).says("Quantas listas deseja "));
    // The clamp comes before the narrowing to int, and a negative number counts as 0.
    return static_cast<int>(std::clamp<int64_t>(n, 0, 99));
}

// Each round redraws the whole line, so a refused answer disappears. The comparison is exact, and
// `allowed` must not be empty, or no answer could end the loop.
std::string ask_highlighted(Screen& s, int row, const std::vector<QuestionPart>& question,
                            const std::string& allowed, int col) {
    for (;;) {
        s.clear_line(row);
        int c = col;
        for (const QuestionPart& q : question) {
            s.say(row, c, q.text, q.highlighted ? Tone::Highlight : Tone::Normal);
            c += static_cast<int>(q.text.size());
        }
        std::string a = " ";
        s.get(screen::char_get(row, c, a));
        if (a.empty()) a = " ";
        if (allowed.find(a[0]) != std::string::npos) return a;
    }
}

std::array<std::string, 3> ask_footnotes(Screen& s, int row, int col) {
    std::array<std::string, 3> lines{std::string(50, ' '), std::string(50, ' '),
                                     std::string(50, ' ')};
    s.say(row, col, "Opcional - Observacoes para o rodape das listas:");
    std::vector<screen::Get> gets;
    // Each field edits its string in `lines`, so the array must stay in place until read returns.
    for (int i = 0; i < 3; ++i) gets.push_back(screen::text_get(row + 1 + i, col, lines[i], 50));
    s.read(gets);
    return lines;
}

void announce_jobs(Screen& s, const std::string& printer, const std::vector<std::string>& jobs,
                   int row) {
    if (jobs.empty()) return;
    // Only the first and last jobs are named: three jobs on Laser read "Impressos em Laser:
    // trabalho 17 ... trabalho 19".
    std::string text = (jobs.size() == 1 ? "Impresso em " : "Impressos em ") +
                       base::from_utf8(printer) + ": " + jobs.front();
    if (jobs.size() > 1) text += " ... " + jobs.back();
    // The text starts at column 1 and is cut to leave the last column free.
    const size_t width = static_cast<size_t>(std::max(s.cols() - 2, 10));
    if (text.size() > width) text.resize(width);
    s.clear_line(row);
    s.timed_notice(row, 1, text, 6000);
}

}  // namespace est
