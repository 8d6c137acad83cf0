/*
 * Carries a saved plug-in state and parameter values from the options to plug-in instances. The
 * constructor checks them against a probe instance and turns each requested value into a parameter
 * index and a normalised value. applyTo repeats the result on another instance, state first and
 * changes after, so that the explicit values win. Loading and saving a preset both go through the
 * instance's VST3 extensions, and problems leave as a RenderFailure with a matching exit code.
 */
#include "PluginSettings.h"

#include "SafeOutput.h"

#include <cstring>
#include <functional>
#include <optional>

namespace
{
// The index goes out beside the pointer because it also fits another instance of the same plug-in,
// while the pointer belongs to this one. The name must match exactly and the first match wins;
// without one the result is null and the index equals the parameter count.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name,
                                              int& index)
{
    const auto& parameters = instance.getParameters();

    for (index = 0; index < parameters.size(); ++index)
        if (parameters[index]->getName (1024) == name)
            return parameters[index];

    return nullptr;
}

// Refuses text with other characters, because getDoubleValue would quietly turn a word into 0.
// "-60.0" gives -60, while "Off" and "-60 dB" give nothing.
std::optional<double> numberIn (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.+-eE"))
        return {};

    return trimmed.getDoubleValue();
}

juce::String withLabel (const juce::String& text, const juce::AudioProcessorParameter& parameter)
{
    const auto label = parameter.getLabel();
    return label.isEmpty() ? text : text + " " + label;
}

/** False for a VST3 preset whose chunk list, or a chunk it lists, lies outside the file. The
    VST3 SDK's preset reader, which JUCE hands the file to, seeks wherever the list says, even
    before the start of the file, and reads from there. Files that are no preset at all are
    left to that reader, which refuses them. */
bool chunksLieInside (const juce::MemoryBlock& preset)
{
    // "VST3", a version, a class ID of 32 characters, then the list's offset; the list is
    // "List", a count, and per chunk an ID, an offset and a size.
    constexpr juce::int64 headerSize = 48, listHeaderSize = 8, entrySize = 20;
    // Signed, because the offsets and sizes compared with it come from the file and may be
    // negative.
    const auto size = (juce::int64) preset.getSize();

    if (size < headerSize || std::memcmp (preset.getData(), "VST3", 4) != 0)
        return true;

    juce::MemoryInputStream in (preset, false);
    // 4 bytes of "VST3", 4 of version and 32 of class ID put the list's offset at byte 40.
    in.setPosition (40);
    const auto listOffset = in.readInt64();

    // The list must start behind the header and leave room for its own 8 bytes: in a file of 100
    // bytes, offsets 48 to 92 pass. Subtracting from the size, rather than adding to the offset,
    // cannot overflow.
    if (listOffset < headerSize || listOffset > size - listHeaderSize)
        return false;

    in.setPosition (listOffset + 4);
    const auto numChunks = (juce::int64) in.readInt();

    // With the list at 48 in a file of 100 bytes, 44 bytes follow its header, so two entries fit
    // and a count of three is refused. This also keeps the loop below inside the data.
    if (numChunks < 0 || numChunks > (size - listOffset - listHeaderSize) / entrySize)
        return false;

    for (juce::int64 i = 0; i < numChunks; ++i)
    {
        in.skipNextBytes (4);
        const auto offset = in.readInt64();
        const auto chunkSize = in.readInt64();

        // The size is held against what remains after the offset, since the sum of two
        // hostile-looking 64-bit numbers could overflow. An empty chunk at the very end of the
        // file passes.
        if (offset < 0 || offset > size || chunkSize < 0 || chunkSize > size - offset)
            return false;
    }

    return true;
}

using Vst3Client = juce::ExtensionsVisitor::VST3Client;

/** Runs the function with the hosted instance's VST3 extensions, which hold its preset
    calls and exist only while they are visited. */
void withVst3Client (juce::AudioPluginInstance& instance,
                     const std::function<void (const Vst3Client&)>& function)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor (const std::function<void (const Vst3Client&)>& f) : use (f) {}

        void visitVST3Client (const Vst3Client& client) override { use (client); }

        const std::function<void (const Vst3Client&)>& use;
    };

    Visitor visitor (function);
    // An instance that is no VST3 never reaches visitVST3Client, so the function may not run at
    // all. Callers therefore start from a result that means failure.
    instance.getExtensions (visitor);
}
} // namespace

// Throws at the first problem, so an object that exists holds only values within the ranges the
// probe shows. The probe itself is changed: it ends up with the state and the changes applied.
PluginSettings::PluginSettings (const RenderOptions& options, const juce::File& bundleFile,
                                juce::AudioPluginInstance& probe)
    : bundle (bundleFile),
      stateFile (options.stateFile)
{
    if (stateFile != juce::File())
    {
        if (! stateFile.existsAsFile())
            throw RenderFailure { ExitCode::input, stateFile.getFullPathName() + ": no such state file" };

        if (! stateFile.loadFileAsData (state))
            throw RenderFailure { ExitCode::input, stateFile.getFullPathName() + ": cannot read it" };

        if (! chunksLieInside (state))
            throw RenderFailure { ExitCode::input, stateFile.getFullPathName()
                                                       + ": a damaged preset (its chunk list points outside the file)" };

        // Has to come before the changes, since a preset brings its own parameter values and would
        // overwrite them.
        applyState (probe);
    }

    for (const auto& setting : options.settings)
    {
        int index = 0;
        auto* parameter = findParameter (probe, setting.parameterName, index);

        if (parameter == nullptr)
            throw RenderFailure { ExitCode::plugin, bundle.getFullPathName() + ": the module has no \""
                                                        + setting.parameterName + "\" parameter for "
                                                        + setting.option };

        // The range as the plug-in itself shows its two ends, so that the check needs no
        // knowledge of the parameter beyond what any host sees.
        const auto lowText = parameter->getText (0.0f, 1024);
        const auto highText = parameter->getText (1.0f, 1024);
        const auto low = numberIn (lowText), high = numberIn (highText);

        if (! low || ! high)
            throw RenderFailure { ExitCode::plugin, bundle.getFullPathName() + ": \"" + setting.parameterName
                                                        + "\" has no numeric range (" + lowText + " to "
                                                        + highText + ")" };

        // Compares in the units the user typed, both ends included: with ends shown as 4 and 16,
        // 16 passes and 16.5 is refused.
        if (setting.value < *low || setting.value > *high)
            throw RenderFailure { ExitCode::usage, setting.option + " " + setting.text + ": out of range; "
                                                       + setting.parameterName + " goes from "
                                                       + withLabel (lowText, *parameter) + " to "
                                                       + withLabel (highText, *parameter) };

        // The plug-in's own text conversion finds the normalised value, so a curved or stepped
        // range needs no special case here.
        changes.push_back ({ index, parameter->getValueForText (setting.text) });
    }

    // Runs only after the last setting has passed, so a bad option leaves the probe without a
    // partial set of changes.
    for (const auto& change : changes)
        probe.getParameters()[change.index]->setValue (change.normalisedValue);
}

void PluginSettings::applyState (juce::AudioPluginInstance& instance) const
{
    // Starts as false so that an instance without VST3 extensions ends in the same error as a
    // refused preset.
    auto accepted = false;
    withVst3Client (instance, [&] (const Vst3Client& client) { accepted = client.setPreset (state); });

    if (! accepted)
        throw RenderFailure { ExitCode::plugin,
                              stateFile.getFullPathName()
                                  + ": the plug-in does not accept this state (not a preset saved with"
                                    " --save-state for this plug-in?)" };
}

// The instance must be of the same plug-in as the probe: the stored indices are used without
// looking at names or at the number of parameters.
void PluginSettings::applyTo (juce::AudioPluginInstance& instance) const
{
    if (state.getSize() > 0)
        applyState (instance);

    const auto& parameters = instance.getParameters();

    for (const auto& change : changes)
        parameters[change.index]->setValue (change.normalisedValue);
}

void PluginSettings::saveState (juce::AudioPluginInstance& instance, const juce::File& file, bool force)
{
    juce::MemoryBlock preset;
    // Fetched before the output is opened, so that a plug-in without a state fails before the disk
    // is touched.
    withVst3Client (instance, [&] (const Vst3Client& client) { preset = client.getPreset(); });

    if (preset.isEmpty())
        throw RenderFailure { ExitCode::plugin,
                              file.getFullPathName() + ": the plug-in gave no state to save" };

    SafeOutput output (file, force);

    if (! output.getTemporaryFile().replaceWithData (preset.getData(), preset.getSize()))
        throw RenderFailure { ExitCode::output, file.getFullPathName() + ": cannot write "
                                                    + output.getTemporaryFile().getFileName()
                                                    + " beside it" };

    // The target is untouched up to this point. Without force, commit still refuses a file that
    // has appeared there in the meantime.
    output.commit();
}

juce::String PluginSettings::listParameters (juce::AudioPluginInstance& instance)
{
    // Holds one array per column, so rows[column][row] is a cell and a column's width can be found
    // from a single array.
    juce::StringArray rows[5];
    const auto addRow = [&rows] (const juce::StringArray& cells)
    {
        for (int column = 0; column < 5; ++column)
            rows[column].add (cells[column]);
    };

    addRow ({ "Parameter", "Option", "Range", "Default", "Current" });

    for (auto* parameter : instance.getParameters())
    {
        const auto name = parameter->getName (1024);
        juce::String option = "-";

        // Parameters that no command-line option sets are listed too and keep the dash.
        for (const auto& setting : settingOptions)
            if (name == setting.parameterName)
                option = setting.option;

        const auto range = parameter->getText (0.0f, 1024) + " to " + parameter->getText (1.0f, 1024);

        // The label follows the range once, as in "-60 to 12 dB", rather than after both ends.
        addRow ({ name, option,
                  withLabel (range, *parameter),
                  withLabel (parameter->getText (parameter->getDefaultValue(), 1024), *parameter),
                  withLabel (parameter->getCurrentValueAsText(), *parameter) });
    }

    juce::String table;

    for (int row = 0; row < rows[0].size(); ++row)
    {
        juce::String line;

        for (int column = 0; column < 5; ++column)
        {
            int width = 0;

            for (const auto& cell : rows[column])
                width = juce::jmax (width, cell.length());

            // Three spaces beyond the widest cell separate the columns: if "Parameter" with its 9
            // letters is the widest, the column takes 12. The last column needs no padding.
            line << (column < 4 ? rows[column][row].paddedRight (' ', width + 3) : rows[column][row]);
        }

        table << line.trimEnd() << "\n";
    }

    return table;
}
