/*
 * Checks how a failed Status becomes an error number, a Portuguese message and a plan for the
 * error screen. error_number and error_message each work from the Status alone, while plan_error
 * takes a number, a message and the command that failed and decides between Retry, Continue and
 * End. The retry count for a file in use lives with the caller, which passes the same conta to
 * every call, so the order of calls matters there.
 */
#include "shell/erros.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace est;
using base::Code;
using base::Status;

// The code alone does not always settle the number: IOError gives 1104 for "read" but 1105 for
// "write". Overflow gives 9998 with or without a file name.
TEST(Erros, StatusesMapToTheSystemsNumbers) {
    struct Case {
        Status s;
        int number;
    } cases[] = {
        {Status::error(Code::NotFound, "open", "ESTOQUE.DBF"), 1},
        {Status::error(Code::Corruption, "open", "ESTOQUE.DBF"), 15},
        {Status::error(Code::Locked, "lock record 7", "ESTOQUE.DBF"), 109},
        {Status::error(Code::PrinterNotReady, "print", "Laser"), 125},
        {Status::error(Code::DeviceNotReady, "open", "/mnt/a/X.DBF"), 1002},
        {Status::error(Code::IOError, "read", "X.DBF", 5), 1104},
        {Status::error(Code::IOError, "write", "X.DBF", 28), 1105},
        {Status::error(Code::Busy, "open exclusive", "X.DBF"), 1705},
        {Status::error(Code::InvalidArgument, "set equant", "X.DBF"), 9999},
        {Status::error(Code::Overflow, "set field EQTDE", "X.DBF"), 9998},
        {Status::error(Code::Overflow, "calculate"), 9998},
    };
    for (auto& c : cases) EXPECT_EQ(error_number(c.s), c.number) << c.s.to_string();
}

// The generic path's messages are Portuguese and name the operation and the
// file; no English platform text reaches the screen.
TEST(Erros, MessagesArePortugueseWithTheOperationAndTheFile) {
    // The operation word is translated ("sync" becomes "gravar no disco"), and one without a
    // translation is kept after "executar", as in "executar set equant em". The detail "value too
    // wide" is not shown. A system error without a known text, 9999 here, falls back to its
    // number. Overflow takes the field name out of "set field EQTDE", and with no file the message
    // ends without one.
    struct Case {
        Status s;
        const char* message;
    } cases[] = {
        {Status::error(Code::IOError, "write", "/d/ESTOQUE.DBF", ENOSPC),
         "Disco cheio ao gravar /d/ESTOQUE.DBF"},
        {Status::error(Code::IOError, "sync", "/d/X.DBF", EIO),
         "Falha de entrada/saida no disco ao gravar no disco /d/X.DBF"},
        {Status::error(Code::NotFound, "open", "/d/X.DBF", ENOENT),
         "Arquivo ou pasta inexistente ao abrir /d/X.DBF"},
        {Status::error(Code::IOError, "rename", "/d/X.DBF.new", EACCES),
         "Acesso negado ao renomear /d/X.DBF.new"},
        {Status::error(Code::InvalidArgument, "set equant", "/d/X.DBF", 0, "value too wide"),
         "Valor invalido ao executar set equant em /d/X.DBF"},
        {Status::error(Code::IOError, "write", "/d/X.DBF", 9999),
         "Erro do sistema numero 9999 ao gravar /d/X.DBF"},
        {Status::error(Code::Overflow, "set field EQTDE", "/d/ESTOQUE.DBF", 0, "value too wide"),
         "Valor grande demais para o campo EQTDE em /d/ESTOQUE.DBF"},
        {Status::error(Code::Overflow, "calculate"), "Valor grande demais para o calculo"},
    };
    for (auto& c : cases) EXPECT_EQ(error_message(c.s), c.message) << c.s.to_string();
}

// Number 1 and 15 put the command into the highlighted text. 4321 and 9998 highlight the message
// passed in, but differ in outcome: 4321 ends the program, 9998 lets it continue.
TEST(Erros, EachNumberShowsItsTextAndDecides) {
    SupportContacts sup;
    sup.emailsuporte = "ajuda@example.com";
    sup.faxsuporte = "(11) 3000-0002";
    int conta = 0;
    struct Case {
        int number;
        const char* highlighted;
        const char* prompt;
        Outcome outcome;
    } cases[] = {
        {125, "Impressora nao esta pronta", "Corrija e tecle <enter> ", Outcome::Retry},
        {1, "Arquivo inexistente: USE CONFIEST", "Anote e notifique o responsavel. Tecle <enter> ",
         Outcome::End},
        {15, "Arquivo defeituoso: USE CONFIEST", "Anote e notifique o responsavel. Tecle <enter> ",
         Outcome::End},
        {1104, "Erro de leitura de arquivo", "Anote e notifique o responsavel. Tecle <enter> ",
         Outcome::End},
        {1002, "Nao foi encontrado disco no drive", "Corrija e tecle <enter> ", Outcome::Retry},
        {109, "Registro esta sendo usado na rede", "Tente mais tarde. Tecle <enter> ",
         Outcome::Continue},
        {4321, "disco cheio", "Anote e notifique o responsavel. Tecle <enter> ", Outcome::End},
        {9998, "disco cheio", "Corrija e tecle <enter> ", Outcome::Continue},
    };
    for (auto& c : cases) {
        ErrorPlan p = plan_error(c.number, "disco cheio", "USE CONFIEST", conta, sup);
        EXPECT_EQ(p.highlighted, c.highlighted);
        EXPECT_EQ(p.prompt, c.prompt);
        EXPECT_EQ(p.outcome, c.outcome);
        EXPECT_EQ(p.number_text, "  (" + std::to_string(c.number) + ")");
        // The command line is filled just for the two rows that highlight the caller's message;
        // the other rows leave it empty.
        EXPECT_EQ(p.command_line.empty(), c.number != 4321 && c.number != 9998);
    }
    EXPECT_EQ(plan_error(4321, "m", "USE X", conta, sup).command_line,
              "Comando causador do erro: USE X");
    // None of the numbers above may use up retries, since the count belongs to 1705.
    EXPECT_EQ(conta, 0);
}

TEST(Erros, FileInUseCountsNineRetriesThenContinuesSilently) {
    SupportContacts sup;
    sup.emailsuporte = "ajuda@example.com";
    sup.faxsuporte = "(11) 3000-0002";
    int conta = 0;
    // Each call takes one retry from the shared count: the first shows 9 left (10 - 1), the ninth
    // shows 1 (10 - 9).
    for (int i = 1; i <= 9; ++i) {
        ErrorPlan p = plan_error(1705, "", "USE TEMPETCB", conta, sup);
        ASSERT_FALSE(p.silent);
        EXPECT_EQ(p.outcome, Outcome::Retry);
        EXPECT_EQ(p.after[0], "N. de tentativas restantes: " + std::to_string(10 - i));
        EXPECT_EQ(
            p.after[2],
            "Reporte a ocorrencia para o e-mail ajuda@example.com ou para o fax (11) 3000-0002");
    }
    // The tenth call gives up without a screen and sets the count back to zero, so the next file
    // in use starts again with 9 retries left.
    ErrorPlan tenth = plan_error(1705, "", "USE TEMPETCB", conta, sup);
    EXPECT_TRUE(tenth.silent);
    EXPECT_EQ(tenth.outcome, Outcome::Continue);
    EXPECT_EQ(conta, 0);
    EXPECT_EQ(plan_error(1705, "", "USE X", conta, sup).after[0], "N. de tentativas restantes: 9");
}
