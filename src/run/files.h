// Whole files the program writes beside the tables (the label picture, ...):
// written under a temporary name and renamed over their target, so a reader
// sees the old file or the new one, never half of one.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "xbase/io.h"

namespace est {

// Writes `bytes` to a new file in the folder of `target`, created
// exclusively under a name no other workstation can pick (the table store's
// create_beside: a file or link planted at a guessed name is never opened,
// so nothing is written through it), syncs it and renames it over `target`. On failure the
// temporary file is removed and `target` is as it was.
base::Status replace_file(xbase::Env& env, const std::string& target, std::string_view bytes);

// A temporary name beside `target`: "<target>.<pid>-<random>.tmp", for files
// written before there is a Run (the installation profile).
std::string temporary_name(const std::string& target);

}  // namespace est
