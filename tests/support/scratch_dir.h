// A scratch folder of a test under a name no file had: mkdtemp makes it. A
// name built from the process id alone is not enough: a killed test process
// leaves its folders behind, and a later process with the same id (or a
// second test in this one) would find the folder, and its files, there.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zz_test {

inline std::filesystem::path make_scratch_dir(const std::string& prefix) {
    std::string name = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder " + name + ": " +
                                 std::strerror(errno));
    return name;
}

// The same, removed with everything in it when it goes out of scope.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& prefix) : path_(make_scratch_dir(prefix)) {}
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace zz_test
