// The real NF-e samples the tests read (tests/fixtures/nfe).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace est::testing {

// A real sample of tests/fixtures/nfe (its SOURCES.md says what each is), as
// its bytes; "" when it is missing (and the test fails).
inline std::string nfe_sample(const std::string& name) {
    const std::string path = std::string(ZZ_FIXTURES_DIR) + "/nfe/" + name;
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    if (s.str().empty()) ADD_FAILURE() << "missing sample file " << path;
    return s.str();
}

}  // namespace est::testing
