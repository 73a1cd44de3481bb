// The standalone app's entry point. JUCE's window system loads libX11 at run
// time and, without it or without a display, runs on with no window at all.
// The app says why it cannot start and ends instead, then hands over to
// JUCE's own standalone application.

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
constexpr const char* kX11 = "libX11.so.6";

// True when libX11 loads and the display JUCE will use (DISPLAY, else ":0.0",
// as JUCE chooses) opens; otherwise says why on stderr.
bool canOpenWindows()
{
    void* x11 = ::dlopen (kX11, RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
    {
        const char* why = ::dlerror();
        std::fprintf (stderr, "quibjov: cannot load %s (%s): the app draws its window with X11; install libx11-6\n",
                      kX11, why != nullptr ? why : "not found");
        return false;
    }
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    auto* openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
    auto* closeDisplay = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay"));
    const char* set = std::getenv ("DISPLAY");
    const std::string name = set != nullptr && *set != '\0' ? set : ":0.0";
    void* display = openDisplay != nullptr ? openDisplay (name.c_str()) : nullptr;
    if (display == nullptr)
        std::fprintf (stderr, "quibjov: cannot open the X display \"%s\"%s: the app needs a desktop session\n",
                      name.c_str(), set == nullptr ? " (DISPLAY is not set)" : "");
    else if (closeDisplay != nullptr)
        closeDisplay (display);
    ::dlclose (x11);
    return display != nullptr;
}
} // namespace

int main (int argc, char* argv[])
{
    if (! canOpenWindows())
        return 1;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
