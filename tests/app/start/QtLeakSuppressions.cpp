// Under LeakSanitizer: Qt's offscreen platform plugin never frees the screen
// it makes when the application starts. That allocation is suppressed by the
// Qt function that makes it; the full stacks that the match needs come from
// the slow unwinder, since Qt's libraries have no frame pointers.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVILUNE_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVILUNE_LEAK_CHECKED 1
#endif

#ifdef ORVILUNE_LEAK_CHECKED
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}
#endif
