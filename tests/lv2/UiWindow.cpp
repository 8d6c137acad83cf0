// Shows the LV2 plug-in's X11 UI as a host with native X11 UIs does: the UI found through
// lilv, its library's descriptor instantiated into a parent window of ours with access to
// the plug-in instance, idled, and cleaned up. Opens and closes it a few times, checks the
// window's size and what the host was asked for, and saves the last showing as a 24-bit BMP
// for comparison with the VST3 editor's screenshot. Run under xvfb-run:
//   quendrix_lv2_ui_window OUTPUT.bmp

#include "Lv2Host.h"

#include "X11Session.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

namespace
{
constexpr int expectedWidth = 800, expectedHeight = 500;

struct UiLibrary
{
    std::string uiUri, bundlePath, binaryPath;
    void* handle = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
};

std::string pathOf (const LilvNode* fileUri)
{
    auto* path = lilv_file_uri_parse (lilv_node_as_uri (fileUri), nullptr);
    std::string result = path != nullptr ? path : "";
    lilv_free (path);
    return result;
}

bool findX11Ui (lv2host::World& world, UiLibrary& library)
{
    auto* x11Class = lilv_new_uri (world.world(), LV2_UI__X11UI);
    auto* uis = lilv_plugin_get_uis (world.plugin());

    LILV_FOREACH (uis, i, uis)
    {
        const auto* ui = lilv_uis_get (uis, i);

        if (lilv_ui_is_a (ui, x11Class))
        {
            library.uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
            library.bundlePath = pathOf (lilv_ui_get_bundle_uri (ui));
            library.binaryPath = pathOf (lilv_ui_get_binary_uri (ui));
        }
    }

    lilv_uis_free (uis);
    lilv_node_free (x11Class);

    if (library.binaryPath.empty())
        return false;

    library.handle = dlopen (library.binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto getDescriptor = library.handle != nullptr
                                   ? (LV2UI_DescriptorFunction) dlsym (library.handle, "lv2ui_descriptor")
                                   : nullptr;

    for (uint32_t index = 0; getDescriptor != nullptr; ++index)
    {
        const auto* descriptor = getDescriptor (index);

        if (descriptor == nullptr)
            break;

        if (library.uiUri == descriptor->URI)
            library.descriptor = descriptor;
    }

    return library.descriptor != nullptr;
}

/** What the UI asked of the host. */
struct HostSide
{
    int requestedWidth = 0, requestedHeight = 0;

    struct Write
    {
        uint32_t port, size, protocol;
        float value;
    };

    std::vector<Write> writes;
};

/** The index of the plug-in's port with this symbol. */
uint32_t portIndex (lv2host::World& world, const char* symbol)
{
    auto* node = lilv_new_string (world.world(), symbol);
    const auto* port = lilv_plugin_get_port_by_symbol (world.plugin(), node);
    lilv_node_free (node);
    return port != nullptr ? lilv_port_get_index (world.plugin(), port) : UINT32_MAX;
}

bool writeBmp (const std::string& path, const X11Session::Pixels& pixels)
{
    const auto stride = (pixels.width * 3 + 3) / 4 * 4;
    const auto imageSize = (std::uint32_t) (stride * pixels.height);
    std::vector<unsigned char> file (54 + imageSize);

    const auto put = [&file] (size_t at, std::uint32_t value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            file[at + (size_t) i] = (unsigned char) (value >> (8 * i));
    };

    file[0] = 'B';
    file[1] = 'M';
    put (2, (std::uint32_t) file.size(), 4);
    put (10, 54, 4);
    put (14, 40, 4);
    put (18, (std::uint32_t) pixels.width, 4);
    put (22, (std::uint32_t) -pixels.height, 4); // top row first
    put (26, 1, 2);
    put (28, 24, 2);
    put (34, imageSize, 4);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto argb = pixels.argb[(size_t) (y * pixels.width + x)];
            const auto at = 54 + (size_t) (y * stride + x * 3);
            file[at] = (unsigned char) argb;
            file[at + 1] = (unsigned char) (argb >> 8);
            file[at + 2] = (unsigned char) (argb >> 16);
        }

    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (file.data()), (std::streamsize) file.size());
    return out.good();
}

/** Idles the UI and drains our connection's events for a while, as a host's GUI loop does. */
void idleFor (Display* display, const LV2UI_Idle_Interface* idle, LV2UI_Handle ui,
              std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < end)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }

        if (idle != nullptr)
            idle->idle (ui);

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

/** Drags the Mix knob down with the server's test pointer, as a user would. */
void dragMixKnobDown (Display* display, Window parent, const LV2UI_Idle_Interface* idle, LV2UI_Handle ui)
{
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, parent, DefaultRootWindow (display), 706, 224, &x, &y, &child);

    const auto step = [&] (auto&& action)
    {
        action();
        XFlush (display);
        idleFor (display, idle, ui, std::chrono::milliseconds (100));
    };

    step ([&] { XTestFakeMotionEvent (display, -1, x, y, 0); });
    step ([&] { XTestFakeButtonEvent (display, 1, True, 0); });

    for (int offset = 10; offset <= 40; offset += 10)
        step ([&] { XTestFakeMotionEvent (display, -1, x, y + offset, 0); });

    step ([&] { XTestFakeButtonEvent (display, 1, False, 0); });
}

int fail (const std::string& message)
{
    std::cerr << "quendrix_lv2_ui_window: " << message << '\n';
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return fail ("usage: quendrix_lv2_ui_window OUTPUT.bmp");

    X11Session session; // before any other Xlib call, JUCE's included

    if (! session.isOpen())
        return fail ("no X server");

    auto& world = lv2host::World::shared();
    lv2host::PluginInstance plugin (48000.0);

    if (! plugin.isValid())
        return fail ("the plug-in was not found or did not instantiate");

    UiLibrary library;

    if (! findX11Ui (world, library))
        return fail ("no X11 UI with a descriptor in its library");

    auto* display = XOpenDisplay (nullptr);
    const auto windowsBefore = session.countWindows();
    X11Session::Pixels shown;

    constexpr int cycles = 5;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, expectedWidth,
                                                 expectedHeight, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        HostSide host;
        LV2UI_Resize resize { &host, [] (LV2UI_Feature_Handle handle, int width, int height)
                              {
                                  auto* side = static_cast<HostSide*> (handle);
                                  side->requestedWidth = width;
                                  side->requestedHeight = height;
                                  return 0;
                              } };

        LV2_Feature mapFeature { LV2_URID__map, plugin.urids().mapFeature() };
        LV2_Feature parentFeature { LV2_UI__parent, (void*) parent };
        LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI,
                                      lilv_instance_get_handle (plugin.lilvInstance()) };
        LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        const LV2_Feature* features[] = { &mapFeature,  &parentFeature, &instanceFeature,
                                          &idleFeature, &resizeFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        const auto write = [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                               const void* buffer)
        {
            const auto value = size == sizeof (float) && buffer != nullptr ? *static_cast<const float*> (buffer) : 0.0f;
            static_cast<HostSide*> (controller)->writes.push_back ({ port, size, protocol, value });
        };

        auto* ui =
            library.descriptor->instantiate (library.descriptor, lv2host::pluginUri.c_str(),
                                             library.bundlePath.c_str(), write, &host, &widget, features);

        if (ui == nullptr || widget == nullptr)
            return fail ("the UI did not instantiate");

        const auto* idle = static_cast<const LV2UI_Idle_Interface*> (
            library.descriptor->extension_data != nullptr
                ? library.descriptor->extension_data (LV2_UI__idleInterface)
                : nullptr);

        if (idle == nullptr)
            return fail ("the UI requires idle calls but offers no idle interface");

        idleFor (display, idle, ui, std::chrono::milliseconds (cycle == cycles - 1 ? 1500 : 300));

        XWindowAttributes attributes {};
        XGetWindowAttributes (display, (Window) widget, &attributes);

        if (attributes.width != expectedWidth || attributes.height != expectedHeight
            || host.requestedWidth != expectedWidth || host.requestedHeight != expectedHeight)
            return fail ("the UI's window is " + std::to_string (attributes.width) + " x "
                         + std::to_string (attributes.height) + " and asked for "
                         + std::to_string (host.requestedWidth) + " x "
                         + std::to_string (host.requestedHeight));

        if (cycle == cycles - 1)
        {
            shown = session.capture ((unsigned long) widget, expectedWidth, expectedHeight);

            // A value changed in the editor reaches the host as a write to its control port,
            // alone; the host keeps it on the port, as it does with its own values.
            host.writes.clear();
            dragMixKnobDown (display, parent, idle, ui);
            const auto mixPort = portIndex (world, "bitCrushMix");

            if (host.writes.empty())
                return fail ("a drag on the Mix knob wrote nothing to the host");

            for (const auto& written : host.writes)
                if (written.port != mixPort || written.size != sizeof (float) || written.protocol != 0
                    || ! (written.value > 0.0f && written.value < 100.0f))
                    return fail ("a drag on the Mix knob wrote " + std::to_string (written.value) + " to port "
                                 + std::to_string (written.port));

            const auto newMix = host.writes.back().value;
            plugin.setControl ("bitCrushMix", newMix);
            plugin.runWithoutAudio();

            if (lv2host::heldValues (plugin).at ("bitCrushMix") != newMix)
                return fail ("the plug-in does not hold the mix the editor wrote");

            std::cout << "The editor's new mix of " << newMix << " % reached the host's control port\n";

            // A value the host sends to the UI reaches the parameter, and does not come back.
            host.writes.clear();
            const auto gain = 12.0f;
            library.descriptor->port_event (ui, portIndex (world, "bitCrushGain"), sizeof (float), 0, &gain);
            idleFor (display, idle, ui, std::chrono::milliseconds (200));

            if (lv2host::heldValues (plugin).at ("bitCrushGain") != gain || ! host.writes.empty())
                return fail ("the host's gain of 12 dB did not reach the plug-in through the UI, or came back");
        }

        library.descriptor->cleanup (ui);
        XDestroyWindow (display, parent);
        XSync (display, False);
        idleFor (display, nullptr, nullptr, std::chrono::milliseconds (50));
    }

    const auto windowsAfter = session.countWindows();
    XCloseDisplay (display);
    dlclose (library.handle);

    if (windowsAfter != windowsBefore)
        return fail ("windows before the first showing: " + std::to_string (windowsBefore)
                     + ", after the last: " + std::to_string (windowsAfter));

    if (X11Session::getErrorCount() != 0)
        return fail ("X errors: " + std::to_string (X11Session::getErrorCount()) + ", the last "
                     + X11Session::getLastError());

    if (shown.width != expectedWidth || ! writeBmp (argv[1], shown))
        return fail ("the UI's pixels could not be read or saved");

    std::cout << "Opened and closed the UI " << cycles << " times; saved " << argv[1] << '\n';
    return 0;
}
