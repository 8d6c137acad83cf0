#include "StressHarness.h"

namespace
{
// Opened while static objects are constructed, before main starts JUCE: Xlib's thread
// support must come first, and without a window manager the atoms JUCE expects have to
// exist and X errors must not end the process (see X11Session).
X11Session session;
} // namespace

namespace Stress
{
X11Session* xSession()
{
    return session.isOpen() ? &session : nullptr;
}

std::unique_ptr<juce::AudioProcessorEditor> openEditorInWindow (Processor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    if (editor == nullptr)
        return nullptr;

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);

    if (! runMessageLoopUntil ([&editor] { return editor->isShowing(); }))
        editor.reset();

    return editor;
}

void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    editor.reset();
    drainMessages();
}

juce::Slider* knobOf (juce::AudioProcessorEditor& editor, int index)
{
    return dynamic_cast<juce::Slider*> (editor.getChildComponent (index));
}
} // namespace Stress
