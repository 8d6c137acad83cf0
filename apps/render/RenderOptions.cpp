#include "RenderOptions.h"

#include "FactoryPresets.h"
#include "SystemFiles.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
RenderFailure usageError (const juce::String& message)
{
    return { ExitCode::usage, message + " (see --help)" };
}

// ArgumentList matches a short option against any argument that contains its letter, so
// "-o" would also match a value such as "-odd.wav". Options here match whole arguments only,
// or "--name=value" for long ones.
int findOption (const juce::ArgumentList& arguments, juce::StringRef names)
{
    const auto alternatives = juce::StringArray::fromTokens (names, "|", {});

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto argument = arguments[i];

        for (const auto& name : alternatives)
            if (argument.text == name || (name.startsWith ("--") && argument.text.startsWith (name + "=")))
                return i;
    }

    return -1;
}

bool takeFlag (juce::ArgumentList& arguments, juce::StringRef names)
{
    const auto index = findOption (arguments, names);

    if (index < 0)
        return false;

    if (arguments[index].text.containsChar ('='))
        throw usageError (arguments[index].text.upToFirstOccurrenceOf ("=", false, false)
                          + " takes no value");

    arguments.arguments.remove (index);

    if (findOption (arguments, names) >= 0)
        throw usageError (juce::String (names).upToFirstOccurrenceOf ("|", false, false)
                          + " is given more than once");

    return true;
}

/** An option's value and the name it was given under, for the messages. */
struct OptionValue
{
    juce::String name, value;
};

std::optional<OptionValue> takeValue (juce::ArgumentList& arguments, juce::StringRef names)
{
    const auto index = findOption (arguments, names);

    if (index < 0)
        return {};

    const auto argument = arguments[index];
    const auto name = argument.text.upToFirstOccurrenceOf ("=", false, false);
    juce::String value;

    if (argument.text.containsChar ('='))
    {
        value = argument.text.fromFirstOccurrenceOf ("=", false, false);
        arguments.arguments.remove (index);
    }
    else
    {
        // The next argument is the value whatever it looks like, so that "--volume -3" is
        // reported as out of range rather than as a missing value.
        if (index + 1 >= arguments.size())
            throw usageError (name + " needs a value");

        value = arguments[index + 1].text;
        arguments.arguments.removeRange (index, 2);
    }

    if (value.isEmpty())
        throw usageError (name + " needs a value");

    if (findOption (arguments, names) >= 0)
        throw usageError (name + " is given more than once");

    return OptionValue { name, value };
}

juce::File takeFile (juce::ArgumentList& arguments, juce::StringRef names)
{
    if (const auto option = takeValue (arguments, names))
        return fileIn (juce::File::getCurrentWorkingDirectory(), option->value);

    return {};
}

std::optional<int> takeInteger (juce::ArgumentList& arguments, juce::StringRef names, int minimum,
                                int maximum)
{
    const auto option = takeValue (arguments, names);

    if (! option)
        return {};

    const auto& value = option->value;

    if (! value.containsOnly ("0123456789") || value.length() > 9)
        throw usageError (option->name + " " + value + ": not a whole number");

    const auto number = value.getIntValue();

    if (number < minimum || number > maximum)
        throw usageError (option->name + " " + value + ": out of range, " + juce::String (minimum) + " to "
                          + juce::String (maximum));

    return number;
}

/** A decimal number, optionally followed by the unit (in any case), with or without a space
    between: "50", "50%", "50 %", "6dB", "6 db". Read once, as the float that is applied. */
std::optional<float> parseSetting (const juce::String& text, const juce::String& unit)
{
    auto number = text;

    if (text.endsWithIgnoreCase (unit))
        number = text.dropLastCharacters (unit.length()).trimCharactersAtEnd (" ");

    if (number.isEmpty() || ! number.containsOnly ("0123456789.+-eE"))
        return {};

    const auto utf8 = number.toStdString();
    char* end = nullptr;
    const auto value = std::strtof (utf8.c_str(), &end);

    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return {};

    return value;
}
} // namespace

juce::File fileIn (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (name.startsWithChar ('~') ? "./" + name : name);
}

juce::ArgumentList RenderOptions::decodeArguments (const std::vector<std::string>& argv)
{
    const auto argc = (int) argv.size();

    // Not through ArgumentList's own constructors, which trim the arguments, drop empty ones
    // and take off quotes: every character is a part of a file name.
    juce::ArgumentList arguments (juce::String::fromUTF8 (argc > 0 ? argv[0].c_str() : ""), juce::StringArray());

    for (int i = 1; i < argc; ++i)
    {
        const auto& bytes = argv[(size_t) i];
        const auto text = juce::String::fromUTF8 (bytes.c_str());

        // The round trip too, so that every name is printed back with the bytes it came with.
        if (! juce::CharPointer_UTF8::isValidString (bytes.c_str(), (int) bytes.size() + 1)
            || text.toStdString() != bytes)
            throw usageError ("argument " + juce::String (i) + " is not valid UTF-8");

        arguments.arguments.add ({ text });
    }

    return arguments;
}

RenderOptions RenderOptions::parse (juce::ArgumentList arguments)
{
    RenderOptions options;

    // Everything after "--" is a file name, even if it starts with a dash.
    juce::StringArray trailing;

    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i].text == "--")
        {
            for (int j = i + 1; j < arguments.size(); ++j)
                trailing.add (arguments[j].text);

            arguments.arguments.removeRange (i, arguments.size() - i);
            break;
        }
    }

    // Values first: a value that happens to look like a flag must not be taken for one.
    for (const auto& setting : settingOptions)
    {
        if (const auto option = takeValue (arguments, setting.option))
        {
            const auto value = parseSetting (option->value, setting.unit);

            if (! value)
            {
                const juce::String example (setting.example), unit (setting.unit);
                throw usageError (option->name + " " + option->value + ": not a number (such as " + example
                                  + ", " + example + unit + " or \"" + example + " " + unit + "\")");
            }

            options.settings.push_back ({ setting.option, setting.parameterName, option->value, *value });
        }
    }

    // A factory preset gives the three values the options above have not given.
    if (const auto preset = takeValue (arguments, "--preset"))
    {
        const auto* found = FactoryPresets::find (preset->value.toStdString());

        if (found == nullptr)
        {
            juce::StringArray names;

            for (const auto& each : FactoryPresets::all())
                names.add (each.name);

            throw usageError ("--preset " + preset->value + ": no such factory preset; the factory presets are "
                              + names.joinIntoString (", ") + " (--list-presets describes them)");
        }

        const std::pair<const char*, float> values[] { { "--bit-depth", found->bitDepth },
                                                       { "--volume", found->volume },
                                                       { "--mix", found->mix } };

        for (const auto& [name, value] : values)
        {
            const auto given = std::any_of (options.settings.begin(), options.settings.end(),
                                            [name = name] (const auto& setting) { return setting.option == name; });

            for (const auto& setting : settingOptions)
                if (! given && juce::String (setting.option) == name)
                    options.settings.push_back ({ setting.option, setting.parameterName, juce::String (value), value });
        }

        options.presetName = found->name;
    }

    options.outputFolder = takeFile (arguments, "-o|--output-dir");
    options.plugin = takeFile (arguments, "--plugin");
    options.stateFile = takeFile (arguments, "--state");
    options.saveStateFile = takeFile (arguments, "--save-state");

    if (options.presetName.isNotEmpty() && options.stateFile != juce::File())
        throw usageError ("--preset and --state both give the plug-in's settings: use one of them");

    if (const auto bits = takeValue (arguments, "--bits"))
    {
        if (bits->value != "16" && bits->value != "24" && bits->value != "32")
            throw usageError ("--bits " + bits->value + ": must be 16, 24 or 32");

        options.bitsPerSample = bits->value.getIntValue();
    }

    options.jobs = takeInteger (arguments, "-j|--jobs", 1, 256).value_or (0);
    options.blockSize = takeInteger (arguments, "--block-size", 1, 65536).value_or (512);

    options.showHelp = takeFlag (arguments, "-h|--help");
    options.showVersion = takeFlag (arguments, "--version");
    options.listParameters = takeFlag (arguments, "--list-params");
    options.listPresets = takeFlag (arguments, "--list-presets");
    options.demo = takeFlag (arguments, "--demo");
    options.preroll = ! takeFlag (arguments, "--no-preroll");
    options.keepBypass = takeFlag (arguments, "--keep-bypass");
    options.keepNonFinite = takeFlag (arguments, "--keep-non-finite");
    options.usePlugin = ! takeFlag (arguments, "--no-plugin");
    options.force = takeFlag (arguments, "-f|--force");
    options.quiet = takeFlag (arguments, "-q|--quiet");

    juce::StringArray positional;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& text = arguments[i].text;

        if (text.startsWith ("-") && text.length() > 1)
            throw usageError ("unknown option " + text.upToFirstOccurrenceOf ("=", false, false));

        positional.add (text);
    }

    positional.addArray (trailing);

    if (options.showHelp || options.showVersion || options.listPresets)
        return options;

    // An empty argument names no file (it would read as the current folder).
    const auto toFile = [] (const juce::String& name)
    {
        if (name.isEmpty())
            throw usageError ("an empty argument names no file");

        return fileIn (juce::File::getCurrentWorkingDirectory(), name);
    };

    // "-" is standard input, as for other programs; a file of that name is "./-".
    const auto toInput = [&toFile] (const juce::String& name)
    {
        if (name != "-")
            return toFile (name);

        const auto standardInput = SystemFiles::getStandardInput();

        if (standardInput == juce::File())
            throw usageError ("this system's renderer reads files only, not standard input (-)");

        return standardInput;
    };

    const auto hasPluginOptions = options.listParameters || ! options.settings.empty()
                                  || options.stateFile != juce::File()
                                  || options.saveStateFile != juce::File();

    if (! options.usePlugin && hasPluginOptions)
        throw usageError ("--no-plugin takes no settings");

    if (options.listParameters)
    {
        if (! positional.isEmpty() || options.demo || options.outputFolder != juce::File())
            throw usageError ("--list-params takes no files");

        return options;
    }

    if (options.outputFolder != juce::File())
    {
        if (options.demo)
            throw usageError ("--demo writes one file: give OUTPUT instead of -o");

        if (positional.isEmpty())
            throw usageError ("-o needs at least one INPUT");

        for (const auto& name : positional)
            options.inputs.add (toInput (name));

        return options;
    }

    if (options.demo)
    {
        if (positional.size() != 1)
            throw usageError ("--demo takes one OUTPUT");

        options.output = toFile (positional[0]);
        return options;
    }

    if (positional.isEmpty() && options.saveStateFile != juce::File())
        return options;

    if (positional.size() != 2)
        throw usageError (positional.size() < 2 ? juce::String ("expected INPUT and OUTPUT")
                                                : "expected INPUT and OUTPUT; use -o DIR for several inputs");

    options.inputs.add (toInput (positional[0]));
    options.output = toFile (positional[1]);
    return options;
}

juce::String RenderOptions::getPresetList()
{
    int width = 0;

    for (const auto& preset : FactoryPresets::all())
        width = juce::jmax (width, juce::String (preset.name).length());

    juce::String list;

    for (const auto& preset : FactoryPresets::all())
        list << juce::String (preset.name).paddedRight (' ', width + 2)
             << juce::String::formatted ("%g %% / %g dB / %g %%", (double) preset.bitDepth, (double) preset.volume,
                                         (double) preset.mix)
                    .paddedRight (' ', 26)
             << preset.description << "\n";

    return list;
}

juce::String RenderOptions::getHelpText()
{
    return R"(Usage: quendrix-render [options] INPUT OUTPUT
       quendrix-render [options] -o DIR INPUT...
       quendrix-render [options] --demo OUTPUT
       quendrix-render [options] --list-params
       quendrix-render [options] --save-state FILE

Crushes audio files through the Quendrix Bitcrusher VST3 module, hosted as a DAW hosts it,
so that a file rendered here sounds bit for bit like the plug-in in a session.

Settings (checked against the parameter's range; values snap to its 0.01 steps; a value may
carry its unit, as in the editor's boxes: 50, 50%, "50 %", 6dB, "6 dB"):
  --bit-depth PERCENT   Bit Depth, 0 to 100 (default 0)
  --volume DB           Volume, the drive into the clipper, 0 to 24 (default 0)
  --mix PERCENT         Mix, 0 to 100 (default 100)
  --state FILE          start from a state saved with --save-state; the options above override it
                        (a regular file of 1 MiB at most, whose state the plug-in must take).
                        A state saved while the plug-in was bypassed renders with the bypass
                        off, with a notice
  --keep-bypass         keep the bypass of a --state that has it on: the output is the input
  --preset NAME         start from a factory preset, by its name or file name in any case
                        ("hard 8-bit", "Hard 8-Bit.vstpreset"); the options above override
                        its values. Not with --state, which takes a .vstpreset file too
  --list-presets        list the factory presets with their values and descriptions
  --save-state FILE     save the settings as a VST3 preset (.vstpreset); needs no INPUT
  --list-params         print the module's parameters with their ranges, defaults and
                        current values (after --state and the options above), then exit

Rendering:
  -o, --output-dir DIR  write each INPUT into DIR under its own file name; DIR is made
                        if its parent folder exists
  -j, --jobs N          render N files at once, one plug-in instance each (default: one per core)
  --demo                input a built-in test signal: 4 s of a voice-like tone, stereo, 48 kHz
  --no-preroll          start the plug-in on the first input sample, exactly as a fresh insert
                        in a DAW does. By default 50 ms of silence run through the plug-in
                        first and are dropped, so that its start-up ramps have settled
                        and the whole file is crushed from its first sample.
  --block-size N        samples per processing block, 1 to 65536 (default 512)
  --bits 16|24|32       output sample size; 32 is floating point. Default: 32 for WAV,
                        24 for AIFF and FLAC; Ogg Vorbis takes none
  --keep-non-finite     write NaN and infinite samples as they are, into a floating-point
                        output only (.wav, or .aif with --bits 32). By default each one is
                        written as 0, and a warning gives their count in the input and the
                        output
  --plugin PATH         the Quendrix.vst3 bundle to load (default: ~/.vst3/Quendrix.vst3,
                        else /usr/lib/vst3/Quendrix.vst3, else, run from its build
                        tree only, that tree's own)
  --no-plugin           copy through the same reader and writer without the plug-in
                        (to time the file input and output)
  -f, --force           replace an existing OUTPUT that is a regular file (never an INPUT)
  -q, --quiet           no progress bar, and no list of the files written
  -h, --help            this text
  --version             the renderer's version

Inputs are read with libsndfile: WAV, RF64, W64, AIFF/AIFC, CAF, FLAC, Ogg Vorbis, Opus
and MP3, mono or stereo; a damaged or truncated file is refused, never padded.
INPUT may be - for standard input. A pipe, a FIFO or standard input is opened by its render
only and read once, to its end: WAV (also one of unknown size, as programs write it to a
pipe), AIFF, FLAC, Ogg and MP3; RF64, W64 and CAF need a regular file.
The output has the input's sample rate and channel count and the format of its extension:
.wav, .aif or .aiff, .flac, .ogg. It is written to a hidden temporary file beside it, forced
to disk, read back whole and only then renamed into place, so a failure or Ctrl-C leaves no
partial file. Samples an integer output clips are counted in a warning on stderr, which
--quiet does not hide. A progress bar appears on stderr when it is a terminal.

Every file of the run is checked before the first byte is written: no output may be an input
of the batch, also through a link, or be named twice; its folder must be writable, and what is
there already a regular file. Ctrl-C, SIGTERM and SIGHUP stop the render, also one that waits
for a pipe, and remove its temporary files, a second signal at once. stdout lists the files
written, in the order given, one per line: a name's backslashes are doubled and its control
characters written as \n, \t, \r or \xHH, so that each line reads back as one name.

Fewer files are rendered at once than -j asks where the limits on open files (ulimit -n) or
address space (ulimit -v) leave room for fewer, with one line that says so.

Exit codes: 0 done, 2 usage, 3 input, 4 output, 5 plug-in, 6 resources (not enough memory,
address space or open files), 130 interrupted (SIGINT, SIGTERM, SIGHUP), 141 stdout closed
(a pipe's reader has gone).
)";
}
