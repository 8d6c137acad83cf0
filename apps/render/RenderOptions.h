#pragma once

#include "RenderFailure.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** The options that set the plug-in's parameters, the parameters' names in the module, and
    the unit a value may carry, as in the editor's boxes. */
struct SettingOption
{
    const char* option;
    const char* parameterName;
    const char* unit;
    const char* example; // a value, for the message that refuses a malformed one
};

inline constexpr std::array<SettingOption, 3> settingOptions { { { "--bit-depth", "Bit Depth", "%", "50" },
                                                                 { "--volume", "Volume", "dB", "6" },
                                                                 { "--mix", "Mix", "%", "50" } } };

/** One of the plug-in's settings as given on the command line, before the module has been
    asked whether it lies in the parameter's range. */
struct ParameterSetting
{
    juce::String option;        // "--bit-depth"
    juce::String parameterName; // the parameter's name in the module, "Bit Depth"
    juce::String text;          // the value as typed
    float value = 0.0f;         // read once: the value range-checked is the value applied
};

/** The file of the given name, or relative path, in the folder. JUCE reads a name that starts
    with "~" as a home folder ("~name" as the home of the user "name"), so that such a name is
    handed on as "./~...", which means the same file. */
juce::File fileIn (const juce::File& folder, const juce::String& name);

/** Everything the command line asks for, checked for form but not yet against the files or
    the module. */
class RenderOptions
{
public:
    /** Reads the arguments; throws a RenderFailure with ExitCode::usage for anything malformed. */
    static RenderOptions parse (juce::ArgumentList arguments);

    /** The program's arguments as UTF-8 text, as file names and values are given on Linux.
        Throws a RenderFailure with ExitCode::usage for an argument that is not valid UTF-8. */
    static juce::ArgumentList decodeArguments (int argc, char* argv[]);

    static juce::String getHelpText();

    /** The factory presets, one per line: name, values and description. */
    static juce::String getPresetList();

    bool showHelp = false;
    bool showVersion = false;
    bool listParameters = false;
    bool listPresets = false;
    bool demo = false;
    bool preroll = true;
    bool keepBypass = false;
    bool keepNonFinite = false;
    bool usePlugin = true;
    bool force = false;
    bool quiet = false;

    juce::Array<juce::File> inputs;
    juce::File output;       // the INPUT OUTPUT and --demo OUTPUT forms
    juce::File outputFolder; // the -o DIR INPUT... form

    juce::File plugin; // empty: look in the usual places
    juce::File stateFile;
    juce::File saveStateFile;
    juce::String presetName; // the factory preset --preset chose
    std::vector<ParameterSetting> settings;

    int bitsPerSample = 0; // 0: the output format's default
    int jobs = 0;          // 0: one per core
    int blockSize = 512;

    bool rendersAudio() const { return demo || ! inputs.isEmpty(); }
};
