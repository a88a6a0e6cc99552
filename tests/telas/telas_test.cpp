// The system's screen procedures: centring, the name check with its Up-arrow
// guard, the support screen and the system's windows.
#include "telas/telas.h"

#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "kit_fixture.h"

namespace est {
namespace {

using namespace screen;

// The kit's headless screen with the system's windows, telapadrao active.
struct Kit : screen::testing::Kit {
    explicit Kit(const std::string& script = "")
        : screen::testing::Kit(script, kScreenRows, kScreenCols) {
        // The base class has built the screen and the initialiser of w has defined the windows by
        // the time this body runs, so telapadrao can be activated here.
        screen.activate(w.telapadrao);
    }
    SystemWindows w = define_system_windows(screen);
};

// The column is (width - length) / 2 + 1 in whole numbers, and not below 0. For 23 in 79 that is
// 56 / 2 + 1 = 29. For 80 in 79, -1 / 2 is cut to 0 and gives 1; 81 gives -1 + 1 = 0; 120 would
// give -19 and is held at 0.
TEST(Centring, ColumnsByTheRule) {
    struct Case {
        int length, width, column;
    };
    for (Case c :
         {Case{23, 79, 29}, Case{79, 79, 1}, Case{78, 79, 1}, Case{77, 79, 2}, Case{0, 59, 30},
          Case{80, 79, 1}, Case{81, 79, 0}, Case{120, 79, 0}, Case{1, 1, 1}}) {
        EXPECT_EQ(POSITITULO(std::string(static_cast<size_t>(c.length), 'x'), c.width), c.column)
            << c.length << " in " << c.width;
    }
    // Blanks count like any other character.
    EXPECT_EQ(POSITITULO("  ab  ", 10), 3);
    // The three procedures differ only in the width they centre in, 79, 95 and 90 characters, so
    // this title starts at columns 24, 32 and 30.
    std::string title = "* CONFIGURACOES / PREFERENCIAS *";  // 32 characters
    EXPECT_EQ(POSITIT(title), (79 - 32) / 2 + 1);
    EXPECT_EQ(POSITIT10(title), (95 - 32) / 2 + 1);
    EXPECT_EQ(POSITEL14(title), (90 - 32) / 2 + 1);
}

TEST(NameCheck, ThreeCharactersWithoutBlanksAndTheGuardGoes) {
    struct Case {
        const char* name;
        bool ok;
    };
    // Blanks at both ends are dropped and those inside count: "  ab  " leaves two characters and
    // is refused, while " a b " leaves "a b", which is three, and passes.
    for (Case c : {Case{"  ab  ", false}, Case{"abc", true}, Case{" a b ", true}, Case{"", false},
                   Case{"                                        ", false}, Case{"  x y", true}}) {
        // Each name needs a new screen with the guard set again, because VERIFCARAC takes the
        // guard away.
        Kit k;
        guard_up(k.screen);
        ASSERT_TRUE(k.screen.bound(KeyKind::Up));
        EXPECT_EQ(VERIFCARAC(k.screen, c.name), c.ok) << '"' << c.name << '"';
        // Holds for refused names too: the guard is released by the check having run, not by its
        // result.
        EXPECT_FALSE(k.screen.bound(KeyKind::Up));
    }
    Kit k;
    guard_up(k.screen);
    // The guard can also be taken off directly, without a check of any name.
    release_up(k.screen);
    EXPECT_FALSE(k.screen.bound(KeyKind::Up));
    NADAXXX();  // returns at once
}

TEST(SystemWindows, SizesAndTitles) {
    Kit k;
    struct Case {
        WindowId id;
        int rows, cols;  // the text area
        const char* title;
    };
    for (Case c :
         {Case{k.w.telapadrao, 55, 161, ""}, Case{k.w.telapadrao2, 55, 161, ""},
          Case{k.w.janelasenha, 14, 59, "Segurança"}, Case{k.w.janelasup, 25, 89, ""},
          Case{k.w.mostraerro, 15, 104, "Mensagem de erro"}, Case{k.w.JanelaEtiq, 13, 74, ""}}) {
        Rect a = k.screen.text_area(c.id);
        EXPECT_EQ(a.rows, c.rows) << k.screen.spec(c.id).name;
        EXPECT_EQ(a.cols, c.cols) << k.screen.spec(c.id).name;
        EXPECT_EQ(k.screen.spec(c.id).title, base::W(c.title));
    }
    // The two full-screen windows have the same size and no title, so their colours are what tells
    // them apart here.
    EXPECT_EQ(k.screen.spec(k.w.telapadrao).colors.normal, (Attr{Color::White, Color::Blue}));
    EXPECT_EQ(k.screen.spec(k.w.telapadrao2).colors.normal, (Attr{Color::Black, Color::LightGrey}));
    k.screen.activate(k.w.mostraerro);
    k.screen.show();
    Rect e = k.screen.text_area(k.w.mostraerro);
    // The title stands on the row just above the text area, with a blank on each side. The window
    // has to be activated and shown first, since this reads the terminal's own rows.
    EXPECT_NE(k.term.row(e.row - 1).find(" Mensagem de erro "), std::string::npos);
}

TEST(Support, ScreenLinesAndTheInterruptedWindowComesBack) {
    Kit k("{ENTER}");
    SupportContact contact{
        "suporte@example.com", "(11) 90000-0000", "(11) 3000-0000, (11) 3000-0002",
        "(11) 98000-0000",     "(11) 3000-0001",  "www.example.com"};
    OwnerCompany owner{"Loja Exemplo Ltda", "CNPJ 00.000.000/0001-00", "Rua Um, 1 - Centro"};
    // Something to recognise on the screen below, looked for again at the end of the test.
    k.screen.say(0, 0, "tela do usuario");
    SUPORTE(k.screen, k.w.janelasup, contact, owner);
    // By the time SUPORTE returns it must have hidden its own window and made the interrupted one
    // active again; the caller does neither.
    EXPECT_EQ(k.screen.active(), k.w.telapadrao);
    EXPECT_FALSE(k.screen.is_shown(k.w.janelasup));

    // The screen while it waited, rows of the support window's text area.
    Rect a = k.screen.text_area(k.w.janelasup);
    // The script has one key, for the pause, so the first kept screen is the one that showed the
    // support text.
    std::string dump = k.screens().at(0);
    // The kept screens are UTF-8 while the program's strings are in the one-byte code page.
    // Accented literals therefore pass through W first and are turned back here; plain ones can go
    // in as they are.
    auto has = [&](const std::string& s) {
        return dump.find(base::to_utf8(s)) != std::string::npos;
    };
    EXPECT_TRUE(
        has(base::W("                 SUPORTE TÉCNICO PARA ESTE SISTEMA:                ")));
    EXPECT_TRUE(has("Use uma das seguintes alternativas, na ordem crescente de urgencia:"));
    EXPECT_TRUE(has("1) E-mail: suporte@example.com"));
    EXPECT_TRUE(has("2) Whatsapp: (11) 90000-0000"));
    EXPECT_TRUE(has("3) Telefones: (11) 3000-0000, (11) 3000-0002"));
    EXPECT_TRUE(has(base::W("4) Telefone móvel: (11) 98000-0000 (requer Contrato de Manutenção)")));
    EXPECT_TRUE(has("Loja Exemplo Ltda   CNPJ 00.000.000/0001-00"));
    EXPECT_TRUE(has("no endereco: Rua Um, 1 - Centro"));
    EXPECT_TRUE(has("Visite nosso site - www.example.com - para saber das novidades"));
    EXPECT_TRUE(has(base::W("em nossos produtos e serviços")));
    EXPECT_TRUE(has("11/10/2021"));
    EXPECT_TRUE(has("Tecle <enter>"));
    // Highlights: the title, the contract note, the company, the address, the date.
    auto attr_of_text = [&](const std::string& text) {
        // Reads the terminal after SUPORTE has returned, which works because nothing has been
        // shown since; the call of show() further down must stay after these checks. The first row
        // with the text wins, and its position in the row serves as the column.
        for (int r = 0; r < a.rows; ++r) {
            std::string row = k.term.screen().row_text(a.row + r);
            size_t at = row.find(text);
            if (at != std::string::npos) return k.term.attr(a.row + r, static_cast<int>(at));
        }
        // Text that is not found gives a default Attr, which is then compared like a real one.
        return Attr{};
    };
    const Attr hi = k.screen.spec(k.w.janelasup).colors.highlight;
    const Attr normal = k.screen.spec(k.w.janelasup).colors.normal;
    EXPECT_EQ(attr_of_text("SUPORTE"), hi);
    EXPECT_EQ(attr_of_text("(requer"), hi);
    EXPECT_EQ(attr_of_text("Loja Exemplo"), hi);
    EXPECT_EQ(attr_of_text("Rua Um"), hi);
    EXPECT_EQ(attr_of_text("11/10/2021"), hi);
    EXPECT_EQ(attr_of_text("1) E-mail"), normal);
    EXPECT_EQ(attr_of_text("no endereco"), normal);
    // The pause stands at the right, on the date's line; the services line is centred under the
    // site line.
    std::string date_row, site_row, more_row;
    for (int r = 0; r < a.rows; ++r) {
        std::string row = k.term.screen().row_text(a.row + r);
        // Cuts the row to the window's own columns and drops the trailing blanks, so positions
        // count from the window's left edge and the row's size marks the end of its text.
        row = std::string(
            base::rtrim(row.substr(static_cast<size_t>(a.col), static_cast<size_t>(a.cols))));
        if (row.find("11/10/2021") != std::string::npos) date_row = row;
        if (row.find("Visite") != std::string::npos) site_row = row;
        if (row.find("em nossos") != std::string::npos) more_row = row;
    }
    EXPECT_NE(date_row.find("Tecle <enter>"), std::string::npos);
    // A failed find gives npos, which is also greater than 60, so the line before has to make sure
    // that the text is there.
    EXPECT_GT(date_row.find("Tecle <enter>"), 60u);
    size_t site_mid = site_row.find('V') + (site_row.size() - site_row.find('V')) / 2;
    size_t more_mid = more_row.find('e') + (more_row.size() - more_row.find('e')) / 2;
    // The larger is put first because the values are unsigned and a negative difference would wrap
    // round. One column of difference is allowed for lines of odd length.
    EXPECT_LE(site_mid > more_mid ? site_mid - more_mid : more_mid - site_mid, 1u);
    // The screen under it is back.
    k.screen.show();
    EXPECT_EQ(k.row(0), "tela do usuario");
}

TEST(Read, UpArrowBlockedUntilTheGuardedCheckRuns) {
    // Field b is guarded: Up does nothing until its check has run once.
    Kit k("x{UP}ab{ENTER}{END}c{UP}{ENTER}{ENTER}");
    // The fields are edited in these strings and keep their width, so "abc" comes back as "abc  ".
    std::string a = " ", b(5, ' ');
    int b_checks = 0;
    guard_up(k.screen);
    std::vector<Get> gets{text_get(0, 0, a, 1), text_get(1, 0, b, 5)};
    // The check takes b by reference and so sees what the field holds at the moment it runs, not
    // the blanks it started with.
    gets[1].check(
        [&] {
            ++b_checks;
            return VERIFCARAC(k.screen, b);
        },
        "Conteudo invalido");
    EXPECT_FALSE(k.screen.read(gets).escaped());
    // The one-character field gives back a capital for the x typed, while the longer field keeps
    // its small letters.
    EXPECT_EQ(a, "X");
    EXPECT_EQ(b, "abc  ");
    EXPECT_EQ(b_checks, 3);  // refused "ab", then "abc" on Up and on Enter
    EXPECT_FALSE(k.screen.bound(KeyKind::Up));
    auto screens = k.screens();
    // One screen is kept before each of the ten keys, so screens[n] shows the effect of the keys
    // before number n, counted from 0. The {UP} that is held back is key 1 and its result is
    // screens[2].
    ASSERT_EQ(screens.size(), 10u);
    // x fills field a; {UP} at field b is used up by the binding: the cursor stays.
    EXPECT_NE(screens[1].find("cursor 1,0"), std::string::npos);
    EXPECT_NE(screens[2].find("cursor 1,0"), std::string::npos);
    // "ab" is refused with the message; the check removed the binding, so
    // {UP} after "abc" goes back to field a.
    EXPECT_NE(screens[5].find("Conteudo invalido"), std::string::npos);
    EXPECT_NE(screens[8].find("cursor 0,0"), std::string::npos);
}

TEST(Read, F9DuringInputResumesWithWhatWasTyped) {
    Kit k("AB{F9}{ENTER}C{ENTER}");
    SupportContact contact{"suporte@example.com", "(11) 90000-0000", "(11) 3000-0000",
                           "(11) 98000-0000",     "(11) 3000-0001",  "www.example.com"};
    OwnerCompany owner{"Loja Exemplo Ltda", "CNPJ 00.000.000/0001-00", "Rua Um, 1"};
    // The key runs the whole support screen, with its own wait, from inside the field's input, so
    // the read below is still open while SUPORTE waits.
    k.screen.bind(KeyKind::F9, [&] { SUPORTE(k.screen, k.w.janelasup, contact, owner); });
    std::string v(6, ' ');
    k.screen.get(text_get(10, 5, v, 6));
    // The first {ENTER} answers the support screen's pause. Had the field taken it, the input
    // would have ended with "AB" and without the C.
    EXPECT_EQ(v, "ABC   ");
    EXPECT_FALSE(k.screen.is_shown(k.w.janelasup));
    EXPECT_EQ(k.screen.active(), k.w.telapadrao);
    auto screens = k.screens();
    ASSERT_EQ(screens.size(), 6u);
    EXPECT_NE(screens[3].find(base::to_utf8(base::W("SUPORTE TÉCNICO PARA ESTE SISTEMA:"))),
              std::string::npos);
    // The field starts at column 5, and two typed letters put the cursor at 7.
    EXPECT_NE(screens[4].find("cursor 10,7"), std::string::npos);  // back after "AB"
}

}  // namespace
}  // namespace est
