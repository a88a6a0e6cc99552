// Sanitizer settings built into every test program (environment variables
// through gtest_discover_tests lose all but the first).
//
// fontconfig, cairo and libcups keep their configuration and font caches for
// the life of the process and free them only on explicit calls no library
// code should make; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libcairo.so\nleak:libcups.so\n";
}
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1";
}
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}
