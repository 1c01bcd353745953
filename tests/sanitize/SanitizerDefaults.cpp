// The sanitizers' settings for every program of a sanitizer build (`./dev sanitize`), compiled into
// each of them: a test program run by hand, and a helper program that a test or an agent tool
// starts with an environment of its own, report the same way as the suite does. Options given in
// ASAN_OPTIONS or UBSAN_OPTIONS still add to these.

// Leak checking stays off: Qt, fontconfig, GLib and D-Bus keep caches and singletons allocated
// until the process ends on purpose, and a leak report at exit would be about them rather than
// about this program. Use-after-free, overflows and use-after-scope are what the build is for.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

// A report ends the program (so it fails its test); only outside libraries' reports are
// suppressed, each for the reason given in the file.
extern "C" const char *__ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" LNH_SANITIZE_SUPPRESSIONS "/ubsan.supp";
}
