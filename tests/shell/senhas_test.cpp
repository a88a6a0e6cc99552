// Password entries: the gate, the prompts, the definition, the stored form.
#include "shell/senhas.h"

#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "shell/password_hash.h"
#include "shell/zoze1vod.h"

using namespace est;
using est::testing::make_run;
using est::testing::screen_text;
using est::testing::TestFolder;

namespace {
std::string stored_hash(Run& r, int entry, long long* sa_sum = nullptr) {
    auto t = open_table(r, kPasswordTable);
    EXPECT_TRUE(t->go_to(entry));
    if (sa_sum) {
        *sa_sum = 0;
        for (int i = 0; i < 10; ++i) *sa_sum += t->get_int(i);
    }
    return std::string(base::alltrim(t->get_text("SAHASH")));
}
}  // namespace

TEST(Senhas, EmptyTableAsksOnlyTheStandardPasswordOfEntryFive) {
    TestFolder f;
    auto r = make_run(f.dir(), "");
    EXPECT_TRUE(password_gate(*r, 1));  // nothing asked (the script is empty)
    EXPECT_TRUE(password_gate(*r, 2));
    // entry 5: Enter and Esc do nothing, five characters end the prompt
    std::string pw = f.password(5);
    auto ok = make_run(f.dir(), "{ENTER}{ESC}" + pw);
    EXPECT_TRUE(password_gate(*ok, 5));
    std::string wrong = pw.substr(0, 4) + (pw[4] == 'A' ? "B" : "A");
    auto bad = make_run(f.dir(), wrong);
    EXPECT_FALSE(password_gate(*bad, 5));
    EXPECT_EQ(bad->passwords.acesso, "Nao");
}

TEST(Senhas, RefusedStandardPasswordOfEntryOneEndsTheProgram) {
    TestFolder f;
    auto r = make_run(f.dir(), "AAAAA");
    r->passwords.acesso = "Sim";
    r->passwords.nsenha = "1";
    r->passwords.informe = r->passwords.defsen[0];
    EXPECT_THROW(SENHA(*r), ProgramEnd);
}

TEST(Senhas, DefinedUsedAndDeletedAlternativePasswordIsStoredAsAHashOnly) {
    TestFolder f;
    // define "abc" for entry 1 (typed in lower case: stored in capitals), skip 2 and 5
    auto def = make_run(f.dir(),
                        "S"
                        "abc{ENTER}"
                        "abc"
                        "N"
                        "N");
    GRNOVASEN(*def);
    long long sa = -1;
    std::string h = stored_hash(*def, 1, &sa);
    EXPECT_EQ(sa, 0);
    ASSERT_EQ(h.rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(h.find("ABC"), std::string::npos);
    EXPECT_TRUE(verify_password(h, "ABC"));

    // the next start asks it although usasenha1 is "N": right, then into the entry screen
    auto good = make_run(f.dir(), "ABC{ENTER}s");
    EXPECT_NO_THROW(zoze1vod(*good));
    // a wrong answer ends the program before the entry screen
    auto wrong = make_run(f.dir(), "ABD{ENTER}");
    zoze1vod(*wrong);
    EXPECT_EQ(wrong->passwords.acesso, "Nao");
    // one character more is refused
    auto longer = make_run(f.dir(), "ABCD{ENTER}");
    EXPECT_FALSE(password_gate(*longer, 1));

    // delete it: entry 1 "S" to the delete question; 2 and 5 "N"
    auto del = make_run(f.dir(),
                        "S"
                        "N"
                        "N");
    GRNOVASEN(*del);
    EXPECT_EQ(stored_hash(*del, 1), "");
    EXPECT_TRUE(password_gate(*del, 1));
}

TEST(Senhas, ConfirmationMismatchRepeatsTheEntryAndEmptyNewPasswordEnds) {
    TestFolder f;
    // entry 1: "AB" confirmed as "AC": refused, pause, offered again; then Enter at
    // the first position ends the function leaving everything unchanged
    auto r = make_run(f.dir(),
                      "S"
                      "AB{ENTER}"
                      "AC"
                      "{ENTER}"
                      "S"
                      "{ENTER}");
    std::ostringstream dumps;
    GRNOVASEN(*r);
    EXPECT_EQ(stored_hash(*r, 1), "");
    EXPECT_EQ(stored_hash(*r, 2), "");
}

TEST(Senhas, OldCodedPasswordIsAcceptedAndRewrittenAsAHash) {
    TestFolder f;
    auto r = make_run(f.dir(), "XYZ{ENTER}");
    {
        auto t = open_table(*r, kPasswordTable);
        ASSERT_TRUE(t->go_to(2));
        std::string pw = "XYZ";
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(t->set_int(
                i, static_cast<unsigned char>(pw[i]) * (r->passwords.fator_base + i + 1)));
        ASSERT_TRUE(t->write());
    }
    EXPECT_TRUE(password_gate(*r, 2));
    long long sa = -1;
    std::string h = stored_hash(*r, 2, &sa);
    EXPECT_EQ(sa, 0);
    EXPECT_TRUE(verify_password(h, "XYZ"));
}

// The question about an entry's alternative password names what it will do:
// the verb stands highlighted in the gap after "Deseja", also while the
// question is asked again after a wrong answer.
TEST(Senhas, DefinitionQuestionShowsItsHighlightedVerb) {
    TestFolder f;
    auto verb_shown = [](est::Run& r, const std::string& question, int verb_col) {
        auto& h = est::testing::headless(r);
        EXPECT_NE(h.row(13).find(question), std::string::npos) << h.row(13);
        EXPECT_NE(h.attr(13, verb_col), h.attr(13, 10));
    };
    auto first = make_run(f.dir(), "x");
    EXPECT_THROW(GRNOVASEN(*first), screen::InputEnded);
    verb_shown(*first, "Deseja incluir senha alternativa para a entrada acima (S/N)", 17);

    auto def = make_run(f.dir(), "Sabc{ENTER}abcNN");
    GRNOVASEN(*def);
    auto again = make_run(f.dir(), "x");
    EXPECT_THROW(GRNOVASEN(*again), screen::InputEnded);
    verb_shown(*again, "Deseja excluir a senha alternativa da entrada acima (S/N)", 17);
    auto change = make_run(f.dir(), "N");
    EXPECT_THROW(GRNOVASEN(*change), screen::InputEnded);
    verb_shown(*change, "Deseja alterar senha alternativa para a entrada acima (S/N)", 17);
}

// The refusal stands over the input positions, right after the prompt,
// leaving the prompt whole (both prompts).
TEST(Senhas, RefusalStandsOverTheInputPositions) {
    TestFolder f;
    for (const char* keys : {"AAAAA", "ABD{ENTER}"}) {
        std::ostringstream screens;
        auto r = make_run(f.dir(), keys, {}, &screens);
        r->passwords.nsenha = "5";
        r->passwords.informe = r->passwords.defsen[4];
        if (std::string(keys).size() == 5) {
            SENHA(*r);
        } else {
            r->passwords.novasen5 = "XYZ";
            SENHANOV(*r);
        }
        EXPECT_EQ(r->passwords.acesso, "Nao");
        EXPECT_NE(screens.str().find("Escreva a sua senha     SENHA RECUSADA    "),
                  std::string::npos)
            << screens.str();
    }
}

// A gate that cannot read its passwords (the table held by another process
// until the retries run out) refuses, as a wrong password does.
TEST(Senhas, GateThatCannotReadItsPasswordsRefuses) {
    TestFolder f;
    xbase::TableOptions exclusive;
    exclusive.mode = xbase::OpenMode::Exclusive;
    auto other = xbase::Table::open(xbase::default_env(), f.file(kPasswordTable), exclusive);
    ASSERT_TRUE(other);
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += "{ENTER}";
    std::ostringstream screens;
    auto r = make_run(f.dir(), nine, {}, &screens);
    r->retry_ms = 0;
    EXPECT_FALSE(password_gate(*r, 2));  // entry 2 asks nothing when it can read the table
    EXPECT_EQ(r->passwords.acesso, "Nao");
    EXPECT_NE(screens.str().find("SENHA RECUSADA"), std::string::npos);
    auto first = make_run(f.dir(), nine);
    first->retry_ms = 0;
    EXPECT_THROW(password_gate(*first, 1), ProgramEnd);
}

// A key typed during the 2-second refusal is kept for what reads next.
TEST(Senhas, AKeyTypedDuringTheRefusalIsKept) {
    TestFolder f;
    auto r = make_run(f.dir(), "AAAAA{TIMED 0}x");
    r->passwords.nsenha = "5";
    r->passwords.informe = r->passwords.defsen[4];
    SENHA(*r);
    EXPECT_EQ(r->passwords.acesso, "Nao");
    EXPECT_EQ(r->tela().pause(0, 0), "X");
}
