#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A top-level window holding one hosted plug-in editor at the editor's own size, as a
    host's plug-in window does.
*/
class HostWindow : public juce::Component
{
public:
    explicit HostWindow (std::unique_ptr<juce::AudioProcessorEditor> editor);

    /** Deletes the editor while the window is still on the desktop, so that the plug-in
        detaches its view from a living parent window, and only then takes the window down.
    */
    ~HostWindow() override;

    juce::AudioProcessorEditor& getEditor() const noexcept { return *editor; }

    /** The X window that the plug-in's view is embedded in, and its size in pixels. */
    unsigned long getNativeWindow() const;
    juce::Rectangle<int> getPhysicalBounds() const;

    void childBoundsChanged (juce::Component* child) override;

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
