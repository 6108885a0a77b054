// Sanitizer settings built into every test program, so that they hold both
// when ctest runs a test and when it lists a program's tests, whatever the
// environment says.
extern "C" {

const char* __asan_default_options()
{
    return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// Allocations that system libraries and Qt's platform plugins keep for the
// whole process and never free.
const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libX11\n"
           "leak:libxcb\n"
           "leak:libglib\n"
           "leak:libqoffscreen\n"
           "leak:libqxcb\n"
           "leak:QGuiApplicationPrivate::createPlatformIntegration\n"
           // Module instances: the module glue keeps released instances in
           // its pool for reuse and never frees them, nor what they hold.
           "leak:IEkModule::CreateInstance\n"
           "leak:IEkModule::RegisterInstance\n"
           "leak:EkModDict::\n"
           "leak:EkModEvent::\n";
}

} // extern "C"
