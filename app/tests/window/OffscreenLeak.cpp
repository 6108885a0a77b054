// Qt 5.15's offscreen platform never deletes its screen objects, so every
// run under LeakSanitizer reports them at exit; gtest's listing run fails on
// that too. Full stacks on allocation let the suppression name the plug-in
// without hiding leaks of our own code. Weak, so that a project-wide
// definition in the test main replaces these.
extern "C" __attribute__((weak)) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen\n";
}
