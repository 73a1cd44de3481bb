// The standalone app, run as a user would run it, under a virtual X display
// and with no audio hardware: it starts, shows the editor in its window,
// quits cleanly when its close button is clicked, and keeps its settings
// between runs.

#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "support/TempDir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
const std::string kApp = QUIBJOV_STANDALONE_PATH;

// The app's window: the top-level window of class "QUIBJOV", once it is mapped.
std::optional<Window> findAppWindow (Display* display)
{
    Window root = DefaultRootWindow (display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, root, &root, &parent, &children, &count) == 0)
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && ! found; ++i)
    {
        XClassHint hint {};
        XWindowAttributes attributes {};
        if (XGetClassHint (display, children[i], &hint) != 0)
        {
            if (hint.res_name != nullptr && std::string (hint.res_name) == "QUIBJOV"
                && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && attributes.width > 200)
                found = children[i];
            XFree (hint.res_name);
            XFree (hint.res_class);
        }
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

// The window's pixels as a JUCE image.
juce::Image capture (Display* display, Window window)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, window, &attributes);
    XImage* shot = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                              AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};
    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const auto pixel = XGetPixel (shot, x, y);
            image.setPixelAt (x, y,
                              juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                            (juce::uint8) (pixel & 0xff)));
        }
    XDestroyImage (shot);
    return image;
}

// Clicks the close button of the window's title bar, as a user would.
void clickCloseButton (Display* display, Window window)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    XTestFakeMotionEvent (display, -1, x + attributes.width - 18, y + 13, CurrentTime);
    XFlush (display);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XFlush (display);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
}

struct Launched
{
    pid_t pid = -1;
};

// Starts the app with HOME set to `home`, so that its settings live there.
Launched launch (const std::string& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string (*e).rfind ("HOME=", 0) != 0)
            env.emplace_back (*e);
    env.push_back ("HOME=" + home);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    std::string program = kApp;
    char* argv[] = { program.data(), nullptr };
    Launched app;
    if (posix_spawn (&app.pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        app.pid = -1;
    return app;
}

// Waits up to `seconds` for the process to exit; its exit status, or -1.
int waitForExit (pid_t pid, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
    return -1;
}

// One run: waits for the window, captures it, then closes it.
struct RunResult
{
    bool windowShown = false;
    juce::Image screenshot;
    int exitStatus = -1;
};

RunResult runOnce (const std::string& home)
{
    RunResult result;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return result;
    const auto app = launch (home);
    if (app.pid <= 0)
    {
        XCloseDisplay (display);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    std::optional<Window> window;
    while (! window && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        window = findAppWindow (display);
    }
    if (window)
    {
        result.windowShown = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1500)); // let it paint
        result.screenshot = capture (display, *window);
        clickCloseButton (display, *window);
    }
    else
    {
        kill (app.pid, SIGINT);
    }
    result.exitStatus = waitForExit (app.pid, 20.0);
    XCloseDisplay (display);
    return result;
}

juce::String savedFilterState (const juce::File& settings)
{
    const auto xml = juce::parseXML (settings);
    if (xml == nullptr)
        return {};
    for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            return value->getStringAttribute ("val");
    return {};
}
} // namespace

TEST (Standalone, StartsShowsTheEditorAndQuitsCleanly)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testsupport::TempDir home;
    const auto run = runOnce (home.file (""));
    ASSERT_TRUE (run.windowShown) << "no QUIBJOV window within 30 s";
    EXPECT_EQ (run.exitStatus, 0);

    // The editor fills the window: it is as large as the editor, and most of
    // it is not the plain background an empty window would show.
    ASSERT_TRUE (run.screenshot.isValid());
    EXPECT_GE (run.screenshot.getWidth(), 600);
    EXPECT_GE (run.screenshot.getHeight(), 300);
    juce::Colour first = run.screenshot.getPixelAt (run.screenshot.getWidth() / 2, run.screenshot.getHeight() / 2);
    int differing = 0, samples = 0;
    for (int y = 0; y < run.screenshot.getHeight(); y += 7)
        for (int x = 0; x < run.screenshot.getWidth(); x += 7, ++samples)
            differing += run.screenshot.getPixelAt (x, y) != first ? 1 : 0;
    EXPECT_GT (differing, samples / 10) << "the window looks empty";

    if (const char* out = std::getenv ("QUIBJOV_STANDALONE_SCREENSHOT"))
    {
        juce::File file (out);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (run.screenshot, stream);
    }

    // Quitting saved the plug-in's state into the settings file.
    const auto settings = juce::File (home.file (".config/QUIBJOV.settings"));
    EXPECT_TRUE (settings.existsAsFile());
    EXPECT_TRUE (savedFilterState (settings).isNotEmpty());
}

TEST (Standalone, KeepsItsSettingsBetweenRuns)
{
    // A state the app saved before (here a non-default one) is what it
    // starts with, and what it saves again when it quits.
    juce::ScopedJuceInitialiser_GUI juce;
    testsupport::TempDir home;
    const auto settings = juce::File (home.file (".config/QUIBJOV.settings"));
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());

    QuibjovAudioProcessor processor;
    for (const auto& [id, value] : { std::pair { "tune", 1.0f }, { "key", 2.0f }, { "glide", 125.0f } })
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto state = block.toBase64Encoding();

    juce::PropertiesFile::Options options;
    options.applicationName = "QUIBJOV";
    options.filenameSuffix = ".settings";
    juce::PropertiesFile file (settings, options);
    file.setValue ("filterState", state);
    ASSERT_TRUE (file.saveIfNeeded());

    const auto run = runOnce (home.file (""));
    ASSERT_TRUE (run.windowShown);
    EXPECT_EQ (run.exitStatus, 0);
    EXPECT_EQ (savedFilterState (settings), state);
}

TEST (Standalone, SaysWhyAndEndsWhenItCannotOpenAWindow)
{
    // No X server answers on this display: the app must not run on unseen.
    testsupport::TempDir home;
    const std::string command =
        "env HOME='" + home.path().string() + "' DISPLAY=:4097 timeout -s KILL 30 '" + kApp + "' 2>&1";
    FILE* pipe = popen (command.c_str(), "r");
    ASSERT_NE (pipe, nullptr);
    std::string output;
    char buffer[256];
    while (const auto n = std::fread (buffer, 1, sizeof buffer, pipe))
        output.append (buffer, n);
    const int status = pclose (pipe);
    ASSERT_TRUE (WIFEXITED (status)) << output;
    EXPECT_EQ (WEXITSTATUS (status), 1) << output; // 137: still running after 30 s
    EXPECT_NE (output.find ("quibjov: cannot open the X display \":4097\""), std::string::npos) << output;
}
