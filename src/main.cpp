// zoze1vod: the stock-control program.
#include <string>
#include <vector>

#include "base/heap.h"
#include "build_commit.h"
#include "shell/app.h"

// GCC says it builds with AddressSanitizer by __SANITIZE_ADDRESS__, clang by
// __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define ZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZZ_ASAN 1
#endif
#endif

#if defined(ZZ_ASAN)
// Sanitizer builds (the test build): fontconfig, cairo and libcups keep their
// caches for the life of the process, and so does the desktop's message bus
// library under the window; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libcairo.so\nleak:libcups.so\nleak:libdbus-1.so\n";
}
#endif

int main(int argc, char** argv) {
    base::keep_freed_heap();
    return est::run_program(std::vector<std::string>(argv + 1, argv + argc), ZZ_BUILD_COMMIT);
}
