/*
 * Asks for and defines the passwords of the five entries. password_gate puts the entry's digit in
 * nsenha, has LENOVASEN load the stored alternative password, then calls SENHANOV when there is
 * one, or SENHA when there is none and the entry's flag is "S". Both read keys through collect and
 * report only through acesso, which starts as "Sim" and which refuse turns to "Nao". LENOVASEN,
 * SENHA and SENHANOV take the entry from nsenha, so it must be set before they are called.
 * GRNOVASEN walks the entries to delete, add or change alternative passwords.
 */
#include "shell/senhas.h"

#include "base/cp1252.h"
#include "shell/password_hash.h"
#include "shell/password_table.h"

namespace est {

namespace {

using screen::Tone;

constexpr int kInner = 59;  // inner width of the password pop-up
constexpr int kPromptRow = 8;
const char* const kPrompt = "Escreva a sua senha ";
const char* const kRefused = "    SENHA RECUSADA    ";

// The digit becomes the number, '3' giving 3. The result minus one indexes senha_padrao, so nsenha
// must be empty or start with '1' to '5'.
int entry_of(const Run& r) {
    return r.passwords.nsenha.empty() ? 1 : r.passwords.nsenha[0] - '0';
}

bool is_hash(const std::string& stored) {
    return stored.rfind("$argon2id$", 0) == 0;
}
// A single blank means no password in memory, so blanks count as empty here.
bool has_alternative(const std::string& stored) {
    return !base::alltrim(stored).empty();
}

// Draws the password pop-up with its heading lines and the grey note.
void draw_prompt(Run& r, const char* note) {
    // The window stays active on return: the caller collects the keys in it and must deactivate it
    // afterwards.
    screen::Screen& t = r.tela();
    t.activate(r.janelas.janelasenha);
    t.clear();
    t.say(1, POSITITULO(r.profile.empresa, kInner), r.profile.empresa);
    t.say(3, POSITITULO(r.passwords.informe, kInner), r.passwords.informe);
    const std::string restrito = "A C E S S O    R E S T R I T O";
    t.say(5, POSITITULO(restrito, kInner), restrito, Tone::Highlight);
    t.say(kPromptRow, 1, kPrompt);
    t.say(kPromptRow + 2, POSITITULO(note, kInner), note, Tone::Grey);
}

// The prompt starts at column 1 and has 20 characters, so position 0 falls on column 21, position
// 1 on 23.
int position_col(int i) {
    return 1 + static_cast<int>(std::string(kPrompt).size()) + 2 * i;
}
// Positions of the new password on the definition screen, after its prompt.
int new_col(int i) {
    // Both prompts of GRNOVASEN start at column 10 and have 24 characters, giving columns 34, 36
    // and so on. A prompt of another length needs another number here.
    return 10 + 24 + 2 * i;
}

// Collects hidden characters, one one-character field per position, two
// columns apart. Stops after `max` characters; an empty entry ends the input
// when `empty_ends`, is ignored otherwise.
std::string collect(Run& r, int row, int max, bool empty_ends, bool empty_is_blank,
                    int (*col_of)(int)) {
    screen::Screen& t = r.tela();
    std::string typed;
    while (static_cast<int>(typed.size()) < max) {
        std::string c = " ";
        t.get(screen::char_get(row, col_of(static_cast<int>(typed.size())), c).hidden());
        if (c.empty() || c == " ") {
            // Tested before empty_ends, so it wins when both are set. A blank then fills a
            // position, which lets the confirmation run to its full length.
            if (empty_is_blank) {
                typed.push_back(' ');
            } else if (empty_ends) {
                break;
            } else {
                // Nothing was added to typed, so the same position is asked again.
                continue;
            }
        } else {
            typed.push_back(c[0]);
        }
        // typed has already grown, hence the minus one to mark the position just filled.
        t.say(row, col_of(static_cast<int>(typed.size()) - 1), "*");
    }
    return typed;
}

void refuse(Run& r) {
    screen::Screen& t = r.tela();
    t.timed_notice(kPromptRow, position_col(0), kRefused, 2000, Tone::Highlight, true);
    r.passwords.acesso = "Nao";
}

}  // namespace

// Returns a reference so that callers can assign through it. Numbers outside 1 to 4 all reach
// novasen5.
std::string& novasen(Run& r, int n) {
    switch (n) {
        case 1:
            return r.passwords.novasen1;
        case 2:
            return r.passwords.novasen2;
        case 3:
            return r.passwords.novasen3;
        case 4:
            return r.passwords.novasen4;
        default:
            return r.passwords.novasen5;
    }
}

bool LENOVASEN(Run& r) {
    int n = entry_of(r);
    auto stored = read_alternative_password(r, n);
    if (!stored) return false;
    novasen(r, n) = *stored;
    return true;
}

void SENHA(Run& r) {
    int n = entry_of(r);
    draw_prompt(r, "[compativel com a formula II/99]");
    // With empty entries ignored, the loop ends only after five characters; a standard password of
    // another length cannot match.
    std::string typed = collect(r, kPromptRow, 5, false, false, position_col);
    const std::string& hash = r.passwords.senha_padrao[n - 1];
    // An entry without a standard password refuses whatever is typed, and the verification is not
    // run.
    bool ok = !hash.empty() && verify_password(hash, typed);
    if (!ok) refuse(r);
    // The window is closed before the throw below, which would otherwise skip it.
    r.tela().deactivate(r.janelas.janelasenha);
    if (!ok && n == 1) {
        r.tela().clear();
        throw ProgramEnd{1};
    }
}

void SENHANOV(Run& r) {
    int n = entry_of(r);
    draw_prompt(r, "[compativel com a formula III/08]");
    // One position more than the ten a new password may have. An eleventh character is thus seen
    // and refused below, instead of being cut off and the first ten accepted.
    std::string typed = collect(r, kPromptRow, 11, true, false, position_col);
    std::string& stored = novasen(r, n);
    bool ok;
    if (is_hash(stored)) {
        ok = typed.size() <= 10 && verify_password(stored, typed);
    } else {
        // Old coded form: compared as text, then replaced by its hash.
        ok = typed == std::string(base::rtrim(stored));
        if (ok) {
            std::string h = hash_password(typed);
            // Memory changes only after the table does. If the write fails the old form stays,
            // access is still granted, and the next accepted entry tries the rewrite again.
            if (write_alternative_password(r, n, h)) stored = h;
        }
    }
    if (!ok) refuse(r);
    r.tela().deactivate(r.janelas.janelasenha);
}

bool password_gate(Run& r, int n) {
    // Set before anything is asked, since the prompts only ever withdraw access. For entry 3,
    // nsenha becomes "3" and qsenha "NOVASEN3"; n must be 1 to 5 because it indexes defsen and the
    // flags.
    r.passwords.acesso = "Sim";
    r.passwords.nsenha = std::string(1, static_cast<char>('0' + n));
    r.passwords.informe = r.passwords.defsen[n - 1];
    r.passwords.qsenha = "NOVASEN" + r.passwords.nsenha;
    if (!LENOVASEN(r)) {
        // The passwords could not be read (table held elsewhere, retries run
        // out): the gate fails closed, as for a wrong password.
        draw_prompt(r, "[compativel com a formula III/08]");
        refuse(r);
        r.tela().deactivate(r.janelas.janelasenha);
        if (n == 1) {
            r.tela().clear();
            throw ProgramEnd{1};
        }
        return false;
    }
    const std::string flags[] = {r.profile.usasenha1, r.profile.usasenha2, r.profile.usasenha3,
                                 r.profile.usasenha4, r.profile.usasenha5};
    // A stored alternative password is asked whatever the flag says. Without one, a flag other
    // than "S" asks nothing and acesso stays "Sim".
    if (!has_alternative(novasen(r, n))) {
        if (flags[n - 1] == "S") SENHA(r);
    } else {
        SENHANOV(r);
    }
    // A refusal in SENHANOV arrives here as false even for entry 1, whereas SENHA throws
    // ProgramEnd for that entry.
    return r.passwords.acesso == "Sim";
}

// An S/N question with one highlighted word in it, asked until S or N. The
// word is drawn again with the question each time, so the answer field's
// redraw never leaves a gap where the verb stands.
namespace {
std::string ask_with_word(screen::Screen& t, int row, std::string_view question, int word_col,
                          std::string_view word) {
    for (;;) {
        t.say(row, 10, question);
        t.say(row, word_col, word, Tone::Highlight);
        std::string answer = " ";
        t.get(screen::char_get(row, 10 + static_cast<int>(question.size()), answer));
        if (answer == "S" || answer == "N") return answer;
    }
}
}  // namespace

void GRNOVASEN(Run& r) {
    screen::Screen& t = r.tela();
    t.activate(r.janelas.telapadrao);
    for (int n = 1; n <= 5; ++n) {
        // Entries without a name are not offered.
        if (base::alltrim(r.passwords.defsen[n - 1]).empty()) continue;
        // Repeats one entry: continue asks it again after a failed confirmation, break goes on to
        // the next entry, return leaves the whole definition.
        for (;;) {
            t.clear();
            t.say(1, r.ident.posicao, r.profile.empresa);
            t.say(3, r.ident.posica2, r.ident.sistema);
            const std::string title = "* DEFINICAO DE SENHAS *";
            t.say(5, POSITIT(title), title, Tone::Highlight);
            t.say(8, 10, "Nome do programa / funcao: ");
            t.say(10, 10, std::string(1, static_cast<char>('0' + n)) + ") ");
            t.say(10, 13, " " + r.passwords.defsen[n - 1] + " ", Tone::Highlight);
            r.passwords.nsenha = std::string(1, static_cast<char>('0' + n));
            if (!LENOVASEN(r)) novasen(r, n) = " ";
            bool has = has_alternative(novasen(r, n));
            // Entry 5 can be changed but is never offered for deletion.
            if (has && n != 5) {
                const std::string q = "Deseja excluir a senha alternativa da entrada acima (S/N) ";
                std::string a = ask_with_word(t, 13, q, 17, "excluir");
                if (a == "S") {
                    t.say(15, 10, "A senha alternativa foi excluida !");
                    write_alternative_password(r, n, "");
                    novasen(r, n) = " ";
                    break;
                }
            }
            // The gap holds the seven-letter verb with a blank on each side. "Deseja " takes
            // columns 10 to 16, so the verb is drawn from 17.
            const std::string q2 = "Deseja         senha alternativa para a entrada acima (S/N) ";
            t.clear_line(13);
            std::string a2 = ask_with_word(t, 13, q2, 17, has ? "alterar" : "incluir");
            if (a2 != "S") break;
            const std::string nova = "Digite a sua nova senha ";
            t.say(16, 10, nova);
            t.say(17, 10, "(maximo de 10 caracteres)");
            std::string pw = collect(r, 16, 10, true, false, new_col);
            // An empty first position abandons the definition; entries already handled keep their
            // changes.
            if (pw.empty()) {
                t.deactivate(r.janelas.telapadrao);
                return;
            }
            t.clear_line(17);
            const std::string conf = "Confirme sua nova senha ";
            t.say(18, 10, conf, Tone::Highlight);
            // Asks exactly as many positions as were typed before. Since pw cannot contain blanks,
            // a skipped position always fails the comparison: "ABCD" against "AB D".
            std::string again = collect(r, 18, static_cast<int>(pw.size()), false, true, new_col);
            if (again != pw) {
                t.say(20, 10, "A nova senha nao foi confirmada corretamente !");
                t.pause(22, 10, "Tecle <enter> p/ voltar ");
                continue;
            }
            t.say(20, 10, "A nova senha foi confirmada !");
            std::string h = hash_password(pw);
            if (write_alternative_password(r, n, h)) novasen(r, n) = h;
            break;
        }
    }
    t.deactivate(r.janelas.telapadrao);
}

}  // namespace est
