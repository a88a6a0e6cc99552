// Password storage: salted slow hashes (Argon2id through libsodium), never a
// recoverable form. Hash strings carry their own salt and cost parameters
// ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"), so they can be checked on
// any workstation. Comparison is constant-time (done by libsodium).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace est {

// The hash string of a password (Windows-1252 bytes); "" only if the
// machine cannot give the memory the hash needs.
std::string hash_password(std::string_view password);
// False without hashing when the hash's cost parameters are beyond
// sane_hash_cost: a planted hash must not tie up the machine.
bool verify_password(std::string_view hash, std::string_view password);

// The cost bounds a stored hash may ask for: memory (m, KiB), passes (t),
// lanes (p). Our own hashes use 64 MiB and 2 passes.
inline constexpr long long kMaxHashMemoryKiB = 262144;  // 256 MiB
inline constexpr long long kMaxHashPasses = 16;
// True for an Argon2id hash string whose parameters are within the bounds.
bool sane_hash_cost(std::string_view hash);

// A random standard password: five characters, positions 1, 3 and 5 capital
// letters other than K and O, positions 2 and 4 digits (e.g. "A1B2C").
std::string random_standard_password();
bool is_standard_password_form(std::string_view s);

// Old password tables keep an alternative password as the codes of its
// characters times a factor (base + position, position from 1) in the
// numeric fields SA1..SA10; 0 ends it. nullopt: not a valid coding (a value
// that does not divide by its factor, or a code outside 1..255).
std::optional<std::string> decode_factored(const std::array<long long, 10>& sa, int base);

}  // namespace est
