// The progress line: count and percentage, redrawn at most every 250 ms
// (the end always), blank again when it ends.
#include "reports/progress.h"

#include <gtest/gtest.h>

#include "report_fixture.h"
#include "screen/headless.h"

using namespace est;
using namespace est::testing;

namespace {

TEST(ProgressLine, CountPercentageThrottleAndGone) {
    TestFolder f(false);
    auto r = make_run(f.dir(), "");
    r->tela().activate(r->janelas.telapadrao);
    auto& h = headless(*r);
    {
        Progress p(*r, 22);
        EXPECT_EQ(h.row(22), "");  // nothing before the first stage
        p.stage("Copiando itens", 200);
        EXPECT_EQ(h.row(22), " Copiando itens: 0 de 200 (0%)");
        p.step(50);  // at the same moment: not drawn again
        EXPECT_EQ(h.row(22), " Copiando itens: 0 de 200 (0%)");
        r->clock->sleep_ms(300);
        p.step(67);
        EXPECT_EQ(h.row(22), " Copiando itens: 67 de 200 (33%)");
        p.step(200);  // the end is always drawn
        EXPECT_EQ(h.row(22), " Copiando itens: 200 de 200 (100%)");
        p.stage("Imprimindo", 0);
        EXPECT_EQ(h.row(22), " Imprimindo: 0 de 0 (100%)");
    }
    EXPECT_EQ(h.row(22), "");
}

}  // namespace
