#pragma once
// Included once by each program's main file. In sanitizer builds it tells
// LeakSanitizer about what Qt's own plugins keep for the life of the process
// (the offscreen platform's QScreen, libdbus and fontconfig caches), so that
// the leak check at exit reports ours, not theirs.
#ifdef HALVEX_ASAN
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n";
}
#endif
