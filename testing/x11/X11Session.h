#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** A connection of our own to the X server that JUCE's windows are shown on, for programs
    that open JUCE windows without being a JUCE application (tests) or that host plug-ins
    whose own JUCE copies open further connections (the screenshot tool).

    Opening it prepares the process the way a desktop session would:
    - Xlib's thread support is switched on before any other Xlib call;
    - an X error handler is installed that counts and records errors, since Xlib's default
      handler ends the process and JUCE installs its own only inside a JUCEApplication;
    - the atoms a window manager would have created (WM_STATE, _NET_WM_STATE, ...) are
      created, so that JUCE's window code on a bare Xvfb does not raise BadAtom errors.
      Atoms live as long as the server has a client, which is why the connection stays
      open for the whole run.

    It also reads back what the server shows, since a hosted editor draws into X windows of
    its own that no JUCE snapshot of the host can see.
*/
class X11Session
{
public:
    X11Session();
    ~X11Session();

    X11Session (const X11Session&) = delete;
    X11Session& operator= (const X11Session&) = delete;

    /** False when no X server could be reached (no DISPLAY). */
    bool isOpen() const noexcept { return display != nullptr; }

    /** Puts the counting error handler back, for after a JUCE application installed its own. */
    void installErrorHandler();

    /** X errors reported to this process (by any of its connections) since it started. */
    static int getErrorCount();
    static std::string getLastError();

    struct Pixels
    {
        int width = 0, height = 0;
        std::vector<std::uint32_t> argb; // row by row, 0xffRRGGBB
    };

    /** What the screen shows in a window's area, inferior windows (an embedded editor)
        included; empty if the window is not mapped or the read fails.
    */
    Pixels capture (unsigned long window, int width, int height) const;

    /** The number of windows on the server, the root's descendants at every depth. */
    int countWindows() const;

private:
    struct _XDisplay* display = nullptr;
};
