/*
 * Wraps an owned editor in a desktop window sized to match it, and follows the editor when it
 * resizes itself. The native handle and the pixel size both come from the window's peer.
 */
#include "HostWindow.h"

HostWindow::HostWindow (std::unique_ptr<juce::AudioProcessorEditor> e) : editor (std::move (e))
{
    setOpaque (true);
    addAndMakeVisible (*editor);
    setSize (editor->getWidth(), editor->getHeight());
    setTopLeftPosition (0, 0);
    addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    setVisible (true);
}

HostWindow::~HostWindow()
{
    editor.reset();
    removeFromDesktop();
}

unsigned long HostWindow::getNativeWindow() const
{
    if (auto* peer = getPeer())
        return (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();

    return 0;
}

juce::Rectangle<int> HostWindow::getPhysicalBounds() const
{
    // Component sizes are logical, so a 400 by 300 window at a platform scale of 1.5 gives 600 by
    // 450 pixels; without a peer the scale is 1.
    const auto scale = getPeer() != nullptr ? getPeer()->getPlatformScaleFactor() : 1.0;
    return { juce::roundToInt (getWidth() * scale), juce::roundToInt (getHeight() * scale) };
}

void HostWindow::childBoundsChanged (juce::Component* child)
{
    if (child == editor.get())
        setSize (editor->getWidth(), editor->getHeight());
}
