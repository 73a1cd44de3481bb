// The LV2 editor in a host's window, under a virtual X display: it opens
// through the bundle's UI entry with the instance handle the host holds, and
// a click on its TUNE switch reaches the host as a patch:Set on the next run.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#pragma GCC diagnostic pop

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "lv2/Lv2Host.h"

// Last: Xlib's macros (Bool, None) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
const std::string kBundle = std::string (QUIBJOV_LV2_DIR) + "/QUIBJOV.lv2/";
const std::string kUri = "urn:quib:quibjov";

// Calls the editor's idle function, as hosts do from their GUI loop, until
// `done` holds or about two seconds pass.
bool idleUntil (const LV2UI_Idle_Interface& idle, LV2UI_Handle ui, const std::function<bool()>& done)
{
    for (int i = 0; i < 200; ++i)
    {
        idle.idle (ui);
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}
} // namespace

TEST (Lv2Editor, ATuneClickReachesTheHost)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";
    // Xvfb runs no window manager, which would have made these atoms. JUCE's
    // X code looks them up when the plug-in loads and then uses them without
    // checking that they exist.
    for (const char* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, atom, False);
    const Window root = DefaultRootWindow (display);
    const Window parent = XCreateSimpleWindow (display, root, 0, 0, 900, 700, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    juce::ScopedJuceInitialiser_GUI juceInit;
    lv2test::Plugin plugin (kBundle, kUri, 48000.0, 64);
    ASSERT_TRUE (plugin.loaded());
    ASSERT_EQ (plugin.runSilence().size(), 27u); // the values after activation

    // The bundle's library, already loaded by lilv.
    void* library = dlopen ((kBundle + "libQUIBJOV.so").c_str(), RTLD_NOW);
    ASSERT_NE (library, nullptr) << dlerror();
    using UiEntry = const LV2UI_Descriptor* (*) (uint32_t);
    const auto entry = reinterpret_cast<UiEntry> (dlsym (library, "lv2ui_descriptor"));
    ASSERT_NE (entry, nullptr);
    const LV2UI_Descriptor* descriptor = entry (0);
    ASSERT_NE (descriptor, nullptr);

    LV2_Feature map { LV2_URID__map, plugin.uridMap() };
    LV2_Feature access { LV2_INSTANCE_ACCESS_URI, plugin.instanceHandle() };
    LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
    LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature* features[] = { &map, &access, &parentFeature, &idleFeature, nullptr };
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = descriptor->instantiate (
        descriptor, kUri.c_str(), kBundle.c_str(), [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
        nullptr, &widget, features);
    ASSERT_NE (ui, nullptr);
    ASSERT_NE (widget, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);

    const auto window = static_cast<Window> (reinterpret_cast<uintptr_t> (widget));
    EXPECT_TRUE (idleUntil (*idle, ui,
                            [&]
                            {
                                XWindowAttributes attributes {};
                                return XGetWindowAttributes (display, window, &attributes) != 0
                                       && attributes.map_state == IsViewable;
                            }))
        << "the editor's window is shown";

    // Where the switch is: the same editor, laid out in this process.
    QuibjovAudioProcessor reference;
    QuibjovAudioProcessorEditor layout (reference);
    const auto centre = layout.getLocalArea (&layout.powerSwitch, layout.powerSwitch.getLocalBounds()).getCentre();
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, root, centre.x, centre.y, &x, &y, &child);
    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);

    std::vector<std::pair<std::string, float>> told;
    EXPECT_TRUE (idleUntil (*idle, ui,
                            [&]
                            {
                                for (const auto& message : plugin.runSilence())
                                    told.push_back (message);
                                return ! told.empty();
                            }))
        << "a value reached the host";
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0].first, kUri + ":tune");
    EXPECT_EQ (told[0].second, 1.0f) << "tune is on";

    descriptor->cleanup (ui);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
