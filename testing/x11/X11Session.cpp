/*
 * Connects to the X server, turns X errors into a count and a message, and reads the shown pixels
 * and the window tree back. The constructor puts the process-wide handler in place before it
 * connects, then creates the atoms. The error state lives at file level, shared by every session
 * and still readable after one has closed. Both queries return an empty result without a
 * connection and otherwise sync before they ask the server.
 */
#include "X11Session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <mutex>

namespace
{
std::atomic<int> errorCount { 0 };
// Guards lastError, which the handler may assign on one thread while another copies it; the count
// is atomic and needs no lock.
std::mutex lastErrorLock;
std::string lastError;

int countingErrorHandler (Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));

    {
        const std::lock_guard<std::mutex> lock (lastErrorLock);
        lastError = std::string (text) + " (request " + std::to_string ((int) event->request_code) + ")";
    }

    // Raised after the text is stored, so a thread that sees the new count also finds this error's
    // text or a later one.
    ++errorCount;
    return 0;
}

// The atoms that JUCE 7.0.5 looks up without creating them; a window manager makes them.
const char* const windowManagerAtoms[] = { "WM_PROTOCOLS",        "WM_TAKE_FOCUS",   "WM_DELETE_WINDOW",
                                           "_NET_WM_PING",        "WM_CHANGE_STATE", "WM_STATE",
                                           "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",   "_NET_WM_STATE_HIDDEN" };

// Counts depth first, as XQueryTree lists one level of children, and leaves out the window itself:
// a root with two children, one of which has three, gives 2 + 3 = 5. A window destroyed during the
// walk still counts once through its parent's list but adds no descendants.
int countDescendants (Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
        return 0;

    auto total = (int) numChildren;

    for (unsigned int i = 0; i < numChildren; ++i)
        total += countDescendants (display, children[i]);

    if (children != nullptr)
        XFree (children);

    return total;
}

// Bit position and width of a colour mask, to turn a visual's pixel into 8-bit channels.
int channel (unsigned long pixel, unsigned long mask)
{
    // A zero mask has no set bit, so the loop below would never end.
    if (mask == 0)
        return 0;

    int shift = 0;

    while (((mask >> shift) & 1) == 0)
        ++shift;

    const auto bits = mask >> shift;
    const auto value = (pixel & mask) >> shift;
    // Scales to 0..255 with rounding: for a 5-bit channel bits is 31, so 16 gives (16 * 255 + 15)
    // / 31 = 132 and 31 gives 255.
    return (int) ((value * 255 + bits / 2) / bits);
}
} // namespace

X11Session::X11Session()
{
    XInitThreads();
    XSetErrorHandler (countingErrorHandler);

    display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    for (const auto* name : windowManagerAtoms)
        XInternAtom (display, name, False);

    XSync (display, False);
}

X11Session::~X11Session()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void X11Session::installErrorHandler()
{
    XSetErrorHandler (countingErrorHandler);
}

int X11Session::getErrorCount()
{
    return errorCount.load();
}

std::string X11Session::getLastError()
{
    const std::lock_guard<std::mutex> lock (lastErrorLock);
    return lastError;
}

X11Session::Pixels X11Session::capture (unsigned long window, int width, int height) const
{
    Pixels pixels;

    if (display == nullptr || window == 0 || width <= 0 || height <= 0)
        return pixels;

    XSync (display, False);

    const auto root = DefaultRootWindow (display);
    int x = 0, y = 0;
    Window child = 0;

    // Read from the root window: there, the pixels of the window's inferiors are included
    // whatever their owner.
    if (! XTranslateCoordinates (display, (Window) window, root, 0, 0, &x, &y, &child))
        return pixels;

    // The rectangle has to lie inside the root window: one that reaches past the screen's edge
    // raises BadMatch, the image is null and the capture stays empty.
    auto* image =
        XGetImage (display, root, x, y, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return pixels;

    pixels.width = width;
    pixels.height = height;
    pixels.argb.resize ((size_t) width * (size_t) height);

    const auto isPlain32Bit = image->bits_per_pixel == 32 && image->byte_order == LSBFirst
                              && image->red_mask == 0xff0000 && image->green_mask == 0xff00
                              && image->blue_mask == 0xff;

    for (int row = 0; row < height; ++row)
    {
        // Output rows are packed, while image rows lie bytes_per_line apart and may end in
        // padding.
        auto* out = pixels.argb.data() + (size_t) row * (size_t) width;

        if (isPlain32Bit)
        {
            // The usual 24-bit TrueColor layout: the pixels are already 0x00RRGGBB words.
            const auto* in = reinterpret_cast<const std::uint32_t*> (
                image->data + (size_t) row * (size_t) image->bytes_per_line);

            for (int column = 0; column < width; ++column)
                out[column] = 0xff000000u | (in[column] & 0xffffffu);
        }
        else
        {
            for (int column = 0; column < width; ++column)
            {
                const auto p = XGetPixel (image, column, row);
                out[column] = 0xff000000u | ((std::uint32_t) channel (p, image->red_mask) << 16)
                              | ((std::uint32_t) channel (p, image->green_mask) << 8)
                              | (std::uint32_t) channel (p, image->blue_mask);
            }
        }
    }

    XDestroyImage (image);
    return pixels;
}

int X11Session::countWindows() const
{
    if (display == nullptr)
        return 0;

    XSync (display, False);
    return countDescendants (display, DefaultRootWindow (display));
}
