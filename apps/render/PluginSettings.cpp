#include "PluginSettings.h"

#include "Console.h"
#include "SafeOutput.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name,
                                              int& index)
{
    const auto& parameters = instance.getParameters();

    for (index = 0; index < parameters.size(); ++index)
        if (parameters[index]->getName (1024) == name)
            return parameters[index];

    return nullptr;
}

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
    const auto size = (juce::int64) preset.getSize();

    if (size < headerSize || std::memcmp (preset.getData(), "VST3", 4) != 0)
        return true;

    juce::MemoryInputStream in (preset, false);
    in.setPosition (40);
    const auto listOffset = in.readInt64();

    if (listOffset < headerSize || listOffset > size - listHeaderSize)
        return false;

    in.setPosition (listOffset + 4);
    const auto numChunks = (juce::int64) in.readInt();

    if (numChunks < 0 || numChunks > (size - listOffset - listHeaderSize) / entrySize)
        return false;

    for (juce::int64 i = 0; i < numChunks; ++i)
    {
        in.skipNextBytes (4);
        const auto offset = in.readInt64();
        const auto chunkSize = in.readInt64();

        if (offset < 0 || offset > size || chunkSize < 0 || chunkSize > size - offset)
            return false;
    }

    return true;
}

/** The float as the shortest plain decimal that reads back as the same float, so that the
    plug-in's own text parser gets exactly the value that was range-checked. */
juce::String exactText (float value)
{
    char text[64];
    const auto result = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed);
    return juce::String (text, (size_t) (result.ptr - text));
}

// Far more than any preset of this plug-in (about 1 KB), and a bound on what is read.
constexpr juce::int64 maximumStateSize = 1 << 20;

RenderFailure stateError (const juce::File& file, const juce::String& reason)
{
    return { ExitCode::input, file.getFullPathName() + ": " + reason };
}

juce::String systemError()
{
    return juce::String (std::strerror (errno));
}

/** Reads a --state file, which must be a regular file of at most maximumStateSize bytes.
    Opened without blocking and looked at as the open file, so that a FIFO or /dev/zero is
    refused rather than waited for or read without end. */
juce::MemoryBlock readStateFile (const juce::File& file)
{
    const auto fd = open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        throw stateError (file, errno == ENOENT ? juce::String ("no such state file")
                                                : "cannot read it: " + systemError());

    const juce::ScopeGuard closeFile { [fd] { close (fd); } };
    struct stat info {};

    if (fstat (fd, &info) != 0)
        throw stateError (file, "cannot read it: " + systemError());

    if (S_ISDIR (info.st_mode))
        throw stateError (file, "is a folder, not a state file");

    if (! S_ISREG (info.st_mode))
        throw stateError (file, "not a regular file; a state file is a preset saved with --save-state");

    const auto tooLarge = "larger than " + juce::String (maximumStateSize)
                          + " bytes (1 MiB); not a preset of this plug-in";

    if (info.st_size > maximumStateSize)
        throw stateError (file, tooLarge);

    juce::MemoryBlock data;
    char chunk[65536];

    for (;;)
    {
        const auto count = read (fd, chunk, sizeof (chunk));

        if (count < 0 && errno == EINTR)
            continue;

        if (count < 0)
            throw stateError (file, "cannot read it: " + systemError());

        if (count == 0)
            return data;

        // Counted while reading too, for a file that grows after it was looked at.
        if ((juce::int64) data.getSize() + count > maximumStateSize)
            throw stateError (file, tooLarge);

        data.append (chunk, (size_t) count);
    }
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
    instance.getExtensions (visitor);
}
} // namespace

PluginSettings::PluginSettings (const RenderOptions& options, const juce::File& bundleFile,
                                juce::AudioPluginInstance& probe)
    : bundle (bundleFile),
      stateFile (options.stateFile),
      keepBypass (options.keepBypass)
{
    if (stateFile != juce::File())
    {
        state = readStateFile (stateFile);

        if (! chunksLieInside (state))
            throw RenderFailure { ExitCode::input, stateFile.getFullPathName()
                                                       + ": a damaged preset (its chunk list points outside the file)" };

        checkStateIsTaken (probe);

        // A DAW saves the bypass with the plug-in's state: a render that crushes nothing
        // would look like success, so the renders switch it off unless asked not to. The
        // probe keeps the state as it is, for --list-params and --save-state.
        const auto* bypass = probe.getBypassParameter();
        if (bypass != nullptr && bypass->getValue() >= 0.5f && ! keepBypass && options.rendersAudio())
            Console::get().printError (stateFile.getFullPathName()
                                       + ": saved while the plug-in was bypassed; rendering with the bypass off"
                                         " (--keep-bypass keeps it)");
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

        if (setting.value < *low || setting.value > *high)
            throw RenderFailure { ExitCode::usage, setting.option + " " + setting.text + ": out of range; "
                                                       + setting.parameterName + " goes from "
                                                       + withLabel (lowText, *parameter) + " to "
                                                       + withLabel (highText, *parameter) };

        changes.push_back ({ index, parameter->getValueForText (exactText (setting.value)) });
    }

    for (const auto& change : changes)
        probe.getParameters()[change.index]->setValue (change.normalisedValue);
}

void PluginSettings::applyState (juce::AudioPluginInstance& instance) const
{
    auto accepted = false;
    withVst3Client (instance, [&] (const Vst3Client& client) { accepted = client.setPreset (state); });

    if (! accepted)
        throw RenderFailure { ExitCode::plugin,
                              stateFile.getFullPathName()
                                  + ": the plug-in does not accept this state (not a preset saved with"
                                    " --save-state for this plug-in?)" };
}

void PluginSettings::checkStateIsTaken (juce::AudioPluginInstance& probe) const
{
    // A plug-in ignores a state it cannot read and keeps the values it has, while the VST3
    // call still reports success. So the state is loaded twice, each time over different
    // values of every parameter: only a state that is taken gives the same values both times.
    const auto& parameters = probe.getParameters();
    const auto* bypass = probe.getBypassParameter();

    applyState (probe);
    std::vector<float> first;

    for (auto* parameter : parameters)
        first.push_back (parameter->getValue());

    for (auto* parameter : parameters)
        if (parameter != bypass)
            parameter->setValue (parameter->getValue() < 0.5f ? 0.75f : 0.25f);

    applyState (probe);

    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i] != bypass && parameters[i]->getValue() != first[(size_t) i])
            throw RenderFailure { ExitCode::plugin,
                                  stateFile.getFullPathName() + ": the plug-in ignores this state (its \""
                                      + parameters[i]->getName (1024)
                                      + "\" keeps whatever value it had): a damaged preset, or one for"
                                        " another plug-in?" };
}

void PluginSettings::applyBypass (juce::AudioPluginInstance& instance) const
{
    if (auto* bypass = instance.getBypassParameter(); bypass != nullptr && ! keepBypass)
        bypass->setValue (0.0f);
}

void PluginSettings::applyTo (juce::AudioPluginInstance& instance) const
{
    if (state.getSize() > 0)
    {
        applyState (instance);
        applyBypass (instance);
    }

    const auto& parameters = instance.getParameters();

    for (const auto& change : changes)
        parameters[change.index]->setValue (change.normalisedValue);
}

void PluginSettings::saveState (juce::AudioPluginInstance& instance, const juce::File& file, bool force)
{
    juce::MemoryBlock preset;
    withVst3Client (instance, [&] (const Vst3Client& client) { preset = client.getPreset(); });

    if (preset.isEmpty())
        throw RenderFailure { ExitCode::plugin,
                              file.getFullPathName() + ": the plug-in gave no state to save" };

    const OutputFolder folder (file.getParentDirectory());
    SafeOutput output (folder, file, force);
    output.writeAll (preset.getData(), preset.getSize());
    output.commit();
}

juce::String PluginSettings::listParameters (juce::AudioPluginInstance& instance)
{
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

        for (const auto& setting : settingOptions)
            if (name == setting.parameterName)
                option = setting.option;

        const auto range = parameter->getText (0.0f, 1024) + " to " + parameter->getText (1.0f, 1024);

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

            line << (column < 4 ? rows[column][row].paddedRight (' ', width + 3) : rows[column][row]);
        }

        table << line.trimEnd() << "\n";
    }

    return table;
}
