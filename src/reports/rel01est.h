// rel01est: the stock report, in full or totals only.
#pragma once

#include "reports/relatorio.h"
#include "run/run.h"

namespace est {

void rel01est(Run& run);

// The report's page-table row and columns (for its tests and benchmark).
PageSpec rel01est_page();
std::vector<Column> rel01est_columns(const Run& run);

}  // namespace est
