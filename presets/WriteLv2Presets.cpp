#include "FactoryPresets.h"

#include "plugin/PluginProcessor.h"

#include <iostream>

/**
    Writes the factory presets into the built LV2 bundle: presets.ttl with one pset:Preset
    each (its label and description, the three control ports' values and the plug-in state),
    and an entry for each in manifest.ttl, which JUCE's helper writes anew at every link.
    The state is what the plug-in stores through the LV2 state extension: the processor's
    state, set to the preset's values, as JUCE's base64 text.

        quendrix_lv2_preset_writer BUNDLE PLUGIN_URI
*/
namespace
{
juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String decimal (float value)
{
    // Turtle's decimal form; every preset value is a whole number of hundredths.
    return juce::String (value, 2);
}

juce::String processorState (const FactoryPreset& preset)
{
    QuendrixVocalBitCrusherPluginAudioProcessor processor;
    auto& parameters = processor.getValueTreeState();

    for (const auto& [id, value] :
         {std::pair{ParameterIds::bitDepth, preset.bitDepth}, std::pair{ParameterIds::gain, preset.volume},
          std::pair{ParameterIds::mix, preset.mix}})
    {
        auto* parameter = parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state.toBase64Encoding();
}

juce::String presetUri (const juce::String& pluginUri, const FactoryPreset& preset)
{
    return pluginUri + "/presets/" + preset.slug;
}

juce::String presetsTurtle (const juce::String& pluginUri)
{
    juce::String text = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                        "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n";

    // The key the plug-in stores its state under, described so that the schemas' checks
    // know it.
    text << "\n<" << pluginUri << ":StateString>\n"
         << "\ta rdf:Property ;\n"
         << "\trdfs:label \"Processor state\" ;\n"
         << "\trdfs:comment \"The parameters' values as the plug-in saves them: its state as JUCE's base64 "
            "text.\" ;\n"
         << "\trdfs:range xsd:string .\n";

    for (const auto& preset : FactoryPresets::all())
    {
        text << "\n<" << presetUri (pluginUri, preset) << ">\n"
             << "\ta pset:Preset ;\n"
             << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
             << "\trdfs:label " << quoted (preset.name) << " ;\n"
             << "\trdfs:comment " << quoted (preset.description) << " ;\n"
             << "\tlv2:port [\n"
             << "\t\tlv2:symbol \"" << ParameterIds::bitDepth << "\" ;\n"
             << "\t\tpset:value " << decimal (preset.bitDepth) << "\n"
             << "\t] , [\n"
             << "\t\tlv2:symbol \"" << ParameterIds::gain << "\" ;\n"
             << "\t\tpset:value " << decimal (preset.volume) << "\n"
             << "\t] , [\n"
             << "\t\tlv2:symbol \"" << ParameterIds::mix << "\" ;\n"
             << "\t\tpset:value " << decimal (preset.mix) << "\n"
             << "\t] ;\n"
             << "\tstate:state [\n"
             << "\t\t<" << pluginUri << ":StateString> " << quoted (processorState (preset)) << "\n"
             << "\t] .\n";
    }

    return text;
}

juce::String manifestEntries (const juce::String& pluginUri)
{
    juce::String text;

    for (const auto& preset : FactoryPresets::all())
        text << "<" << presetUri (pluginUri, preset) << ">\n"
             << "\ta pset:Preset ;\n"
             << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
             << "\trdfs:seeAlso <presets.ttl> .\n\n";

    return text;
}

bool writeBundle (const juce::File& bundle, const juce::String& pluginUri)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    auto manifestText = manifest.loadFileAsString();

    if (!manifestText.contains ("@prefix pset:") || !manifestText.contains ("<" + pluginUri + ">"))
    {
        std::cerr << "quendrix_lv2_preset_writer: " << manifest.getFullPathName()
                  << " is not the plug-in's manifest" << std::endl;
        return false;
    }

    // The helper writes the manifest anew at each link; should it still hold our entries
    // (this program run again on its own), they are not added twice.
    const auto entries = manifestEntries (pluginUri);

    if (!manifestText.contains (entries))
        manifestText << (manifestText.endsWith ("\n\n") ? "" : "\n") << entries;

    const auto presets = bundle.getChildFile ("presets.ttl");

    for (const auto& [file, text] :
         {std::pair{presets, presetsTurtle (pluginUri)}, std::pair{manifest, manifestText.trimEnd() + "\n"}})
    {
        if (!file.replaceWithText (text, false, false, "\n"))
        {
            std::cerr << "quendrix_lv2_preset_writer: cannot write " << file.getFullPathName() << std::endl;
            return false;
        }
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: quendrix_lv2_preset_writer BUNDLE PLUGIN_URI" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle =
        juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    return writeBundle (bundle, juce::String::fromUTF8 (argv[2])) ? 0 : 1;
}
