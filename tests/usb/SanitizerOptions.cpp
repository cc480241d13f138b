// umockdev's preload library must be the first library of the process. AddressSanitizer wants
// its own runtime first and would refuse to start behind it; the order does not matter here
// (the preload only redirects file and device calls), so the check is turned off for this
// program. Options given in ASAN_OPTIONS still apply.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "verify_asan_link_order=0";
}
#endif
