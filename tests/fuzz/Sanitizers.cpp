// Settings every fuzz target starts with, however it is run: undefined
// behaviour is a finding like any crash, so the first report stops the run;
// the few known reports from JUCE itself are suppressed (ubsan.supp).
extern "C" const char* __ubsan_default_options();

extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" QUIBJOV_UBSAN_SUPPRESSIONS;
}
