// Opens the module's editor the way a Windows host does and saves what the screen shows:
// createView ("editor"), the HWND platform check, the view's size, attached to a top-level
// window of this program's, messages pumped until it has painted, the window's client area
// copied from the screen into a 24-bit BMP, then removed() and everything released.
// Runs under Wine with an X server (xvfb-run); compare_screenshots.py checks the picture.
//
//   quendrix_editor_window <screenshot.bmp>   (the module: $QUENDRIX_VST3_MODULE or this build's)

#include "Vst3Host.h"

#include "pluginterfaces/gui/iplugview.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace Steinberg
{
DEF_CLASS_IID (IPlugFrame)
}

using namespace vst3host;

namespace
{
constexpr int editorWidth = 800;
constexpr int editorHeight = 500;
constexpr auto paintTimeout = std::chrono::seconds (20);

const wchar_t* const windowClassName = L"QuendrixEditorHost";

/** The host's frame round the view: the window follows the sizes the view asks for, as
    hosts do, and the requests are kept, since a fixed-size editor must ask for no other. */
class PlugFrame : public HostObject<IPlugFrame>
{
public:
    explicit PlugFrame (HWND windowToResize) : window (windowToResize) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;

        requests.push_back (*newSize);
        RECT bounds { 0, 0, newSize->getWidth(), newSize->getHeight() };
        AdjustWindowRectEx (&bounds, (DWORD) GetWindowLongPtrW (window, GWL_STYLE), FALSE,
                            (DWORD) GetWindowLongPtrW (window, GWL_EXSTYLE));
        SetWindowPos (window, nullptr, 0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return view->onSize (newSize);
    }

    std::vector<ViewRect> requests;

private:
    HWND window;
};

/** The pixels of a screen area, bottom-up rows of blue, green, red, as a BMP holds them. */
struct Capture
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgr;

    bool operator== (const Capture& other) const
    {
        return width == other.width && height == other.height && bgr == other.bgr;
    }

    bool isOneColour() const
    {
        for (size_t i = 3; i < bgr.size(); i += 3)
            if (bgr[i] != bgr[0] || bgr[i + 1] != bgr[1] || bgr[i + 2] != bgr[2])
                return false;

        return true;
    }
};

/** What the screen shows in the window's client area. */
Capture captureClientArea (HWND window)
{
    RECT client {};
    GetClientRect (window, &client);
    POINT origin { 0, 0 };
    ClientToScreen (window, &origin);

    Capture capture;
    capture.width = client.right;
    capture.height = client.bottom;
    capture.bgr.resize ((size_t) capture.width * 3 * (size_t) capture.height);

    const auto screen = GetDC (nullptr);
    const auto memory = CreateCompatibleDC (screen);
    const auto bitmap = CreateCompatibleBitmap (screen, capture.width, capture.height);
    const auto previous = SelectObject (memory, bitmap);
    const auto copied =
        BitBlt (memory, 0, 0, capture.width, capture.height, screen, origin.x, origin.y, SRCCOPY);
    SelectObject (memory, previous);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = capture.width;
    info.bmiHeader.biHeight = capture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;

    // 800 pixels of three bytes make rows that need no padding to four bytes.
    const auto rows =
        GetDIBits (memory, bitmap, 0, (UINT) capture.height, capture.bgr.data(), &info, DIB_RGB_COLORS);

    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);

    if (! copied || rows != capture.height)
        capture.bgr.clear();

    return capture;
}

bool writeBmp (const std::string& path, const Capture& capture)
{
    BITMAPINFOHEADER header {};
    header.biSize = sizeof (header);
    header.biWidth = capture.width;
    header.biHeight = capture.height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = (DWORD) capture.bgr.size();

    BITMAPFILEHEADER file {};
    file.bfType = 0x4d42; // "BM"
    file.bfOffBits = sizeof (file) + sizeof (header);
    file.bfSize = file.bfOffBits + header.biSizeImage;

    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (&file), sizeof (file));
    out.write (reinterpret_cast<const char*> (&header), sizeof (header));
    out.write (reinterpret_cast<const char*> (capture.bgr.data()), (std::streamsize) capture.bgr.size());
    return out.good();
}

void dispatchMessages()
{
    MSG message;

    while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage (&message);
        DispatchMessageW (&message);
    }
}

/** Dispatches messages for a while, waking as they arrive. */
void pumpMessagesFor (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
    {
        dispatchMessages();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - now);
        MsgWaitForMultipleObjects (0, nullptr, FALSE, (DWORD) left.count() + 1, QS_ALLINPUT);
    }

    dispatchMessages();
}

/** Pumps messages until nothing is left to paint and two captures a little apart agree and
    show more than one colour. Returns an empty capture if that does not happen in time. */
Capture waitUntilPainted (HWND window)
{
    const auto deadline = std::chrono::steady_clock::now() + paintTimeout;
    Capture previous;

    while (std::chrono::steady_clock::now() < deadline)
    {
        pumpMessagesFor (std::chrono::milliseconds (200));

        if (HIWORD (GetQueueStatus (QS_PAINT)) != 0)
            continue;

        auto capture = captureClientArea (window);

        if (! capture.bgr.empty() && ! capture.isOneColour() && capture == previous)
            return capture;

        previous = std::move (capture);
    }

    return {};
}

HWND createHostWindow()
{
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof (windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW (nullptr);
    windowClass.hCursor = LoadCursor (nullptr, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH) GetStockObject (BLACK_BRUSH);
    windowClass.lpszClassName = windowClassName;

    if (RegisterClassExW (&windowClass) == 0)
        return nullptr;

    // A window that cannot be resized, as hosts make for a fixed-size editor, whose client
    // area is the editor's size.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT bounds { 0, 0, editorWidth, editorHeight };
    AdjustWindowRectEx (&bounds, style, FALSE, 0);

    return CreateWindowExW (0, windowClassName, L"Quendrix Bitcrusher", style, 0, 0,
                            bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr,
                            nullptr, GetModuleHandleW (nullptr), nullptr);
}

int fail (const std::string& message)
{
    std::cerr << message << std::endl;
    return 1;
}

int run (const std::string& screenshotPath)
{
    Module module (Module::defaultPath());

    if (! module.error().empty())
        return fail ("Cannot load " + Module::defaultPath() + ": " + module.error());

    auto plugin = std::make_unique<PluginInstance> (module);

    if (plugin->controller() == nullptr)
        return fail ("The plug-in has no controller");

    auto view = owned (plugin->controller()->createView (Vst::ViewType::kEditor));

    if (view == nullptr)
        return fail ("createView (\"editor\") returned null");

    if (view->isPlatformTypeSupported (kPlatformTypeHWND) != kResultTrue)
        return fail ("The view does not support HWND");

    ViewRect size;

    if (view->getSize (&size) != kResultOk || size.getWidth() != editorWidth
        || size.getHeight() != editorHeight)
        return fail ("The view's size is " + std::to_string (size.getWidth()) + " x "
                     + std::to_string (size.getHeight()) + ", not 800 x 500");

    if (view->canResize() == kResultTrue)
        return fail ("The view says it can be resized");

    const auto window = createHostWindow();

    if (window == nullptr)
        return fail ("Cannot create the host window: error " + std::to_string (GetLastError()));

    ShowWindow (window, SW_SHOWNORMAL);
    UpdateWindow (window);

    auto frame = owned (new PlugFrame (window));

    if (view->setFrame (frame) != kResultOk)
        return fail ("setFrame failed");

    if (view->attached ((void*) window, kPlatformTypeHWND) != kResultOk)
        return fail ("attached (HWND) failed");

    if (GetWindow (window, GW_CHILD) == nullptr)
        return fail ("The editor made no child window in the host's window");

    const auto attachedAt = std::chrono::steady_clock::now();
    const auto capture = waitUntilPainted (window);

    if (capture.bgr.empty())
        return fail ("The editor did not paint a steady picture in time");

    if (capture.width != editorWidth || capture.height != editorHeight)
        return fail ("The window's client area is " + std::to_string (capture.width) + " x "
                     + std::to_string (capture.height));

    if (! writeBmp (screenshotPath, capture))
        return fail ("Cannot write " + screenshotPath);

    const auto paintTime =
        std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - attachedAt);
    std::cout << "The view supports HWND and is " << size.getWidth() << " x " << size.getHeight()
              << "; it painted a steady picture within " << paintTime.count() << " ms of attached()"
              << std::endl;

    for (const auto& request : frame->requests)
    {
        std::cout << "The view asked its frame for " << request.getWidth() << " x " << request.getHeight()
                  << std::endl;

        if (request.getWidth() != editorWidth || request.getHeight() != editorHeight)
            return fail ("The editor asked for " + std::to_string (request.getWidth()) + " x "
                         + std::to_string (request.getHeight()) + " pixels");
    }

    if (view->removed() != kResultOk)
        return fail ("removed() failed");

    pumpMessagesFor (std::chrono::milliseconds (100));

    if (GetWindow (window, GW_CHILD) != nullptr)
        return fail ("The editor's window is still there after removed()");

    view->setFrame (nullptr);
    view = nullptr;
    DestroyWindow (window);
    dispatchMessages();
    UnregisterClassW (windowClassName, GetModuleHandleW (nullptr));

    if (! plugin->shutDown())
        return fail ("Shutting the plug-in down failed");

    plugin.reset();

    if (! module.unload())
        return fail ("Unloading the module failed");

    std::cout << "Saved the editor's window to " << screenshotPath << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return fail ("usage: quendrix_editor_window <screenshot.bmp>");

    return run (argv[1]);
}
