/*
 * Covers the Argon2id password hashes, the form of the generated standard passwords, and the
 * decoding of passwords stored as ten numbers. verify_password returns false for a malformed or
 * too costly hash just as for a wrong password, so callers see a single kind of refusal.
 */
#include "shell/password_hash.h"

#include <gtest/gtest.h>

using namespace est;

TEST(PasswordHash, HashesAreSaltedAndVerify) {
    std::string h1 = hash_password("SEGREDO"), h2 = hash_password("SEGREDO");
    ASSERT_EQ(h1.rfind("$argon2id$", 0), 0u);
    EXPECT_NE(h1, h2);  // salted
    EXPECT_EQ(h1.find("SEGREDO"), std::string::npos);
    EXPECT_TRUE(verify_password(h1, "SEGREDO"));
    EXPECT_TRUE(verify_password(h2, "SEGREDO"));
    EXPECT_FALSE(verify_password(h1, "SEGREDO1"));
    EXPECT_FALSE(verify_password(h1, "segredo"));
    EXPECT_FALSE(verify_password("", ""));
    EXPECT_FALSE(verify_password("not a hash", "x"));
}

TEST(PasswordHash, StandardPasswordsHaveTheirForm) {
    // The passwords are random, so many draws are needed to catch a character outside the form.
    for (int i = 0; i < 200; ++i) {
        std::string s = random_standard_password();
        ASSERT_TRUE(is_standard_password_form(s)) << s;
    }
    // The form is letter, digit, letter, digit, letter in upper case, five characters exactly; K
    // and O are among the letters left out.
    for (const char* bad : {"A1B2", "A1B2CD", "K1B2C", "A1O2C", "a1b2c", "AAB2C", "A1B2 "})
        EXPECT_FALSE(is_standard_password_form(bad)) << bad;
}

TEST(PasswordHash, OldFactoredCodingDecodes) {
    const int base = 17;
    std::array<long long, 10> sa{};
    std::string pw = "ABC1";
    // Each character is multiplied by the base plus its place counted from 1: 'A' is 65 * 18 =
    // 1170, 'B' is 66 * 19 = 1254. The unused places stay zero and add nothing to the text.
    for (size_t i = 0; i < pw.size(); ++i) sa[i] = pw[i] * (base + static_cast<long long>(i) + 1);
    EXPECT_EQ(decode_factored(sa, base), "ABC1");
    EXPECT_EQ(decode_factored(std::array<long long, 10>{}, base), "");
    std::array<long long, 10> ten;
    // All ten places are filled, so no zero marks the end.
    for (int i = 0; i < 10; ++i) ten[i] = 'Z' * (base + i + 1);
    EXPECT_EQ(decode_factored(ten, base), "ZZZZZZZZZZ");
    // 1255 does not divide by 19, so no text is returned at all.
    sa[1] += 1;  // not a multiple of its factor: read with another base, or damaged
    EXPECT_FALSE(decode_factored(sa, base));
}

// A stored hash may not ask for more memory or passes than a password check
// should take (a planted m=4194304 would use 4 GiB): such a hash is not
// checked at all.
TEST(PasswordHash, CostBeyondTheBoundsIsRefused) {
    std::string ours = hash_password("SEGREDO");
    EXPECT_TRUE(sane_hash_cost(ours)) << ours;
    const std::string tail = "$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNo";
    // The limits themselves pass (m=262144, t=16) and one more fails. Zero passes, p=4, an empty
    // number or another order of the parameters also fail.
    struct Case {
        const char* params;
        bool sane;
    } cases[] = {
        {"m=65536,t=2,p=1", true},    {"m=262144,t=16,p=1", true},      {"m=262145,t=2,p=1", false},
        {"m=4194304,t=2,p=1", false}, {"m=65536,t=17,p=1", false},      {"m=65536,t=0,p=1", false},
        {"m=65536,t=2,p=4", false},   {"m=99999999999,t=2,p=1", false}, {"t=2,m=65536,p=1", false},
        {"m=,t=2,p=1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sane_hash_cost(std::string("$argon2id$v=19$") + c.params + tail), c.sane)
            << c.params;
    std::string costly = ours;
    // Relies on hash_password writing m=65536; with another cost, find would fail and replace
    // would throw.
    costly.replace(costly.find("m=65536"), 7, "m=4194304");
    EXPECT_FALSE(verify_password(costly, "SEGREDO"));
}
