// Delete and restore item: journeys on a test folder, the stock table
// checked through `xbase dump` after each, and the record lock held while
// the item is on screen, met by a second workstation and a second process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "manutencao_fixture.h"

using namespace est;
using namespace est::testing;

namespace {

const char* kLeave = "0{ENTER}";

class Delete : public ::testing::Test {
  protected:
    void SetUp() override {
        put_items(f.dir(), {TestItem(7, "CAFE TORRADO")
                                .forn("TORREFACAO")
                                .bar("7891234567895")
                                .prices("8", "25", "10")
                                .qtde("12,5"),
                            TestItem(8, "CAFE ANTIGO")
                                .bar("7890000000017")
                                .prices("6", "50", "9")
                                .qtde("3")
                                .excluido()});
    }
    // Whether another open of the table can lock record `recno` now.
    bool lockable(uint32_t recno) {
        xbase::TableOptions o;
        o.retry_ms = 0;
        auto t = xbase::Table::open(xbase::default_env(), f.file(kEstoque), o);
        EXPECT_TRUE(t);
        base::Status s = (*t)->lock_record(recno);
        if (s) (void)(*t)->unlock_record(recno);
        return s.is_ok();
    }
    TestFolder f;
};

TEST_F(Delete, DeletingKeepsEveryField) {
    const auto before = with_code(dump_stock(f), 7).at(0);
    Station s(f, "7{ENTER}xs" + std::string(kLeave));
    ASSERT_TRUE(s.go(excluest)) << s.tail();
    EXPECT_TRUE(s.shown("* EXCLUSAO DE ITEM DE ESTOQUE *"));
    EXPECT_TRUE(s.shown("EXCLUI (S/N)"));
    EXPECT_TRUE(s.shown("Digite S ou N"));
    auto after = with_code(dump_stock(f), 7).at(0);
    EXPECT_EQ(after.at("_deleted"), "true");
    after["_deleted"] = before.at("_deleted");
    EXPECT_EQ(after, before);
    EXPECT_EQ(s.run->state.haatualizacao, "Sim");
}

TEST_F(Delete, TheRecordIsHeldWithARedXWhileOnScreen) {
    bool held = false, free_after = false;
    // F12 at the question, then N, then F12 at the next code prompt
    Station s(f, "7{ENTER}{F12}n{F12}" + std::string(kLeave));
    int calls = 0;
    s.on_f12([&] {
        if (calls++ == 0) {
            held = !lockable(1);
            auto& h = headless(*s.run);
            s.run->tela().show();
            EXPECT_EQ(h.row(1).substr(78, 1), "X");
            EXPECT_EQ(h.attr(1, 78), s.run->tela().tone(screen::Tone::Red));
            EXPECT_EQ(h.row(3).substr(0, 29), " Produto ....... CAFE TORRADO");  // the card
        } else {
            free_after = lockable(1);
        }
    });
    const auto before = dump_stock(f);
    ASSERT_TRUE(s.go(excluest)) << s.tail();
    EXPECT_TRUE(held);
    EXPECT_TRUE(free_after);
    EXPECT_EQ(dump_stock(f), before);  // N: still live
    EXPECT_EQ(s.run->state.haatualizacao, "Nao");
}

TEST_F(Delete, RestoringBringsTheItemBackWithAllItsData) {
    const auto before = with_code(dump_stock(f), 8).at(0);
    ASSERT_EQ(before.at("_deleted"), "true");
    // stop at the restore question to look at the red screen
    Station look(f, "8{ENTER}");
    EXPECT_FALSE(look.go(excluest));
    auto& h = headless(*look.run);
    const screen::Attr red = look.run->tela().tone(screen::Tone::Red);
    EXPECT_EQ(h.row(3).substr(0, 28), " Produto ....... CAFE ANTIGO");
    EXPECT_EQ(h.attr(3, 1), red);
    EXPECT_EQ(h.attr(2, 1), red);
    EXPECT_EQ(h.row(5), " Preco de compra       6,00");
    EXPECT_EQ(h.row(8), " ITEM ESTA EXCLUIDO DO ESTOQUE");
    EXPECT_EQ(h.attr(8, 1), red);
    EXPECT_EQ(h.row(10), " Tecle <R> se deseja restaurar o item no Estoque");

    Station s(f, "8{ENTER}xr{ENTER}" + std::string(kLeave));
    ASSERT_TRUE(s.go(excluest)) << s.tail();
    EXPECT_TRUE(s.shown(" ITEM RESTAURADO NO ESTOQUE"));
    EXPECT_TRUE(s.shown(" Faca a atualizacao de dados deste item (quantidades,"));
    EXPECT_TRUE(s.shown(" precos, etc)"));
    EXPECT_TRUE(s.shown("                                       Tecle <enter>"));
    auto after = with_code(dump_stock(f), 8).at(0);
    EXPECT_EQ(after.at("_deleted"), "false");
    after["_deleted"] = before.at("_deleted");
    EXPECT_EQ(after, before);  // code, bar code, quantity, prices as they were
    EXPECT_EQ(s.run->state.haatualizacao, "Nao");

    // restored, the item is found by the functions that hide deleted items
    Station u(f, "8{ENTER}");
    EXPECT_FALSE(u.go(atualest));
    EXPECT_EQ(headless(*u.run).row(3).substr(0, 28), " Produto ....... CAFE ANTIGO");
}

TEST_F(Delete, TheRestoreScreenIsGreen) {
    Station s(f, "8{ENTER}r");
    EXPECT_FALSE(s.go(excluest));
    auto& h = headless(*s.run);
    const screen::Attr green = s.run->tela().tone(screen::Tone::Green);
    EXPECT_EQ(h.row(8), " ITEM RESTAURADO NO ESTOQUE");
    EXPECT_EQ(h.attr(8, 1), green);
    EXPECT_EQ(h.attr(3, 1), green);
    EXPECT_EQ(h.row(13), "                                       Tecle <enter>");
}

TEST_F(Delete, EnterAtTheRestoreQuestionLeavesItDeleted) {
    const auto before = dump_stock(f);
    Station s(f, "8{ENTER}{ENTER}" + std::string(kLeave));
    ASSERT_TRUE(s.go(excluest)) << s.tail();
    EXPECT_FALSE(s.shown("ITEM RESTAURADO"));
    EXPECT_EQ(dump_stock(f), before);
}

TEST_F(Delete, WithoutRestoringADeletedItemIsNotFound) {
    const auto before = dump_stock(f);
    Station s(f, "8{ENTER}{ENTER}" + std::string(kLeave));
    s.run->profile.usarestauritem = "N";
    ASSERT_TRUE(s.go(excluest)) << s.tail();
    EXPECT_TRUE(s.shown("Codigo nao encontrado"));
    EXPECT_FALSE(s.shown("ITEM ESTA EXCLUIDO"));
    EXPECT_EQ(dump_stock(f), before);
}

// B's user types the next code with no gap: the notice ends at its first
// key and the whole code reaches the code prompt.
TEST_F(Delete, KeysTypedDuringTheInUseNoticeReachTheCodePrompt) {
    Station a(f, "7{ENTER}{F12}n" + std::string(kLeave));
    Station b(f, "7{ENTER}{TIMED 0}8{ENTER}{ENTER}" + std::string(kLeave));
    bool b_done = false;
    a.on_f12([&] { b_done = b.go(excluest); });
    ASSERT_TRUE(a.go(excluest)) << a.tail();
    ASSERT_TRUE(b_done) << b.tail();
    EXPECT_TRUE(b.shown("Registro em uso. Tente mais tarde."));
    EXPECT_TRUE(b.shown("ITEM ESTA EXCLUIDO")) << b.tail();  // item 8, typed during the notice
}

// While station A shows item 7, station B asks for it: the 4-second notice,
// then its code prompt again.
TEST_F(Delete, ASecondWorkstationGetsTheInUseNotice) {
    Station a(f, "7{ENTER}{F12}n" + std::string(kLeave));
    Station b(f, "7{ENTER}" + std::string(kLeave));
    bool b_done = false;
    a.on_f12([&] { b_done = b.go(excluest); });
    ASSERT_TRUE(a.go(excluest)) << a.tail();
    ASSERT_TRUE(b_done) << b.tail();
    const std::string d = b.dumps.str();
    const size_t notice = d.find("timed wait 4000 ms");
    ASSERT_NE(notice, std::string::npos) << b.tail();
    EXPECT_NE(d.find(" Registro em uso. Tente mais tarde.", notice), std::string::npos);
    EXPECT_FALSE(b.shown("EXCLUI (S/N)"));
    // after the notice B asked for a code again, which ended it
    EXPECT_NE(d.find("* EXCLUSAO DE ITEM DE ESTOQUE *", notice), std::string::npos);
    EXPECT_EQ(with_code(dump_stock(f), 7).at(0).at("_deleted"), "false");
}

// The run's files and clock, with a moment of another workstation's work
// run the first time a lock wait sleeps.
class MeanwhileEnv final : public xbase::ForwardingEnv, base::Clock {
  public:
    MeanwhileEnv(xbase::Env& base, std::function<void()> meanwhile)
        : ForwardingEnv(base), meanwhile_(std::move(meanwhile)) {}
    base::Clock& clock() override { return *this; }

  private:
    base::DateTime now() override { return base().clock().now(); }
    void sleep_ms(int64_t ms) override { base().clock().sleep_ms(ms); }
    void sleep_real_ms(int64_t ms) override {
        if (meanwhile_) std::exchange(meanwhile_, nullptr)();
        base().clock().sleep_real_ms(ms);
    }
    int64_t monotonic_ms() override { return base().clock().monotonic_ms(); }

    std::function<void()> meanwhile_;
};

// Another workstation deletes item 7 after the lookup found it and before
// this one holds it (it holds the record while deleting, so this one's lock
// waits): the check made again under the lock finds it gone, and it is
// neither shown nor offered for restoring.
TEST_F(Delete, AnItemDeletedByAnotherWorkstationMeanwhileIsNotFound) {
    xbase::TableOptions o;
    o.retry_ms = 0;
    auto other = xbase::Table::open(xbase::default_env(), f.file(kEstoque), o);
    ASSERT_TRUE(other);
    const uint32_t recno =
        static_cast<uint32_t>(std::stoul(with_code(dump_stock(f), 7).at(0).at("_recno")));
    ASSERT_TRUE((*other)->go_to(recno));
    ASSERT_TRUE((*other)->lock_record(recno));
    bool deleted = false;
    Station s(f, "7{ENTER}{ENTER}" + std::string(kLeave));
    s.run->profile.usarestauritem = "N";
    MeanwhileEnv env(*s.run->env, [&] {
        deleted = (*other)->set_deleted(true).is_ok() && (*other)->unlock_record(recno).is_ok();
    });
    s.run->env = &env;
    ASSERT_TRUE(s.go(excluest)) << s.tail();
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(s.shown("Codigo nao encontrado"));
    EXPECT_FALSE(s.shown("ITEM ESTA EXCLUIDO"));
    EXPECT_FALSE(s.shown("EXCLUI (S/N)"));
    EXPECT_EQ(with_code(dump_stock(f), 7).at(0).at("_deleted"), "true");
}

// A child process holds item 7's record; this one gets the notice and can
// neither delete nor restore it.
TEST_F(Delete, ARecordHeldByAnotherProcessGetsTheNotice) {
    zz_test::Pipe ready, done;
    ASSERT_TRUE(ready.ok() && done.ok());
    zz_test::Child child(zz_test::fork_child());
    ASSERT_GE(child.pid(), 0);
    if (child.pid() == 0) {
        ready.close_read();
        done.close_write();  // the end of the pipe, should the parent fail first
        auto t = xbase::Table::open(xbase::default_env(), f.file(kEstoque));
        char c = (t && (*t)->lock_record(1)) ? 'y' : 'n';
        if (!ready.send(c)) _exit(2);
        _exit(done.receive() ? 0 : 3);
    }
    ready.close_write();
    done.close_read();
    char c = 0;
    ASSERT_TRUE(ready.receive(&c));
    ASSERT_EQ(c, 'y');
    Station s(f, "7{ENTER}" + std::string(kLeave));
    EXPECT_TRUE(s.go(excluest)) << s.tail();
    ASSERT_TRUE(done.send());
    EXPECT_EQ(child.wait(), 0);
    EXPECT_TRUE(s.shown("Registro em uso. Tente mais tarde."));
    EXPECT_FALSE(s.shown("EXCLUI (S/N)"));
    EXPECT_EQ(with_code(dump_stock(f), 7).at(0).at("_deleted"), "false");
}

}  // namespace
