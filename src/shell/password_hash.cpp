/*
 * Hashes and checks passwords with libsodium, makes and recognises standard passwords, and decodes
 * the old coded form. The functions that call libsodium initialise it first through sodium_ready
 * and report failure as an empty or false result. verify_password checks a hash's cost before any
 * hashing, since the stored text itself decides how much memory and time the check takes.
 */
#include "shell/password_hash.h"

#include <sodium.h>

namespace est {

namespace {
bool sodium_ready() {
    // sodium_init returns 1 when it has already run, so it can be called before each use.
    return sodium_init() >= 0;
}
// Interactive limits: about 0.1 s and 64 MiB on a small PC; the gate asks
// one password at a time, so this is felt only as a short pause.
constexpr unsigned long long kOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
}  // namespace

std::string hash_password(std::string_view password) {
    if (!sodium_ready()) return "";
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), kOps, kMem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return "";
    return out;
}

bool sane_hash_cost(std::string_view hash) {
    // "$argon2id$v=19$m=65536,t=2,p=1$salt$hash"
    const std::string_view head = "$argon2id$v=19$";
    if (hash.substr(0, head.size()) != head) return false;
    std::string_view rest = hash.substr(head.size());
    long long values[3] = {-1, -1, -1};
    const char names[3] = {'m', 't', 'p'};
    // Takes the three costs in fixed order, each ended by its separator: "m=65536,t=2,p=1$" gives
    // 65536, 2 and 1.
    for (int i = 0; i < 3; ++i) {
        if (rest.size() < 3 || rest[0] != names[i] || rest[1] != '=') return false;
        rest.remove_prefix(2);
        long long v = 0;
        std::size_t n = 0;
        while (n < rest.size() && n < 10 && rest[n] >= '0' && rest[n] <= '9')
            v = v * 10 + (rest[n++] - '0');
        // Ten digits are refused rather than converted, so a value stays at 999999999 or below and
        // cannot overflow.
        if (n == 0 || n == 10) return false;
        values[i] = v;
        rest.remove_prefix(n);
        const char sep = i < 2 ? ',' : '$';
        if (rest.empty() || rest[0] != sep) return false;
        rest.remove_prefix(1);
    }
    return values[0] >= 8 && values[0] <= kMaxHashMemoryKiB && values[1] >= 1 &&
           values[1] <= kMaxHashPasses && values[2] == 1;
}

bool verify_password(std::string_view hash, std::string_view password) {
    if (!sodium_ready() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    if (!sane_hash_cost(hash)) return false;
    std::string h(hash);  // NUL-terminated copy
    return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

std::string random_standard_password() {
    static constexpr char kLetters[] = "ABCDEFGHIJLMNPQRSTUVWXYZ";  // no K, no O
    if (!sodium_ready()) return "";
    std::string s(5, ' ');
    for (int i = 0; i < 5; ++i) {
        // Indexes 0, 2 and 4 are positions 1, 3 and 5 of the form. sizeof counts the closing NUL,
        // hence the - 1 that leaves 24 letters.
        if (i % 2 == 0)
            s[i] = kLetters[randombytes_uniform(sizeof kLetters - 1)];
        else
            s[i] = static_cast<char>('0' + randombytes_uniform(10));
    }
    return s;
}

bool is_standard_password_form(std::string_view s) {
    if (s.size() != 5) return false;
    for (int i = 0; i < 5; ++i) {
        char c = s[i];
        if (i % 2 == 0) {
            if (c < 'A' || c > 'Z' || c == 'K' || c == 'O') return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::optional<std::string> decode_factored(const std::array<long long, 10>& sa, int base) {
    std::string out;
    for (int i = 0; i < 10; ++i) {
        long long v = sa[i];
        if (v == 0) break;
        // With base 10 the factors run 11, 12, 13: the values 715, 588, 0 give the codes 65 and
        // 49, the text "A1".
        long long f = base + i + 1;
        if (f <= 0 || v < 0 || v % f != 0) return std::nullopt;
        long long code = v / f;
        if (code < 1 || code > 255) return std::nullopt;
        out.push_back(static_cast<char>(code));
    }
    return out;
}

}  // namespace est
