#include "RenderFixture.h"

#include "FactoryPresets.h"
#include "common/TestSignals.h"

// The factory presets from the renderer: --list-presets, --preset by name or file name in
// any case, the value options on top, and their .vstpreset files through --state.

namespace
{
class RenderPresets : public RenderFixture
{
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        writeAudioFile (file ("in.wav"), testChannels (2, 9600), 48000.0);
    }

    /** The output's bytes for these settings of in.wav; empty if the render failed. */
    juce::MemoryBlock renderWith (std::vector<std::string> settings, const juce::String& output)
    {
        settings.insert (settings.end(), { path ("in.wav"), path (output) });
        const auto result = render (settings);
        EXPECT_EQ (result.exitCode, 0) << result.standardError;
        return fileBytes (file (output));
    }

    static std::vector<std::string> valuesOf (const FactoryPreset& preset)
    {
        return { "--bit-depth", juce::String (preset.bitDepth).toStdString(), "--volume",
                 juce::String (preset.volume).toStdString(), "--mix", juce::String (preset.mix).toStdString() };
    }
};

TEST_F (RenderPresets, ListsEveryFactoryPresetWithItsValuesAndDescription)
{
    const auto result = render ({ "--list-presets" });
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_EQ (result.standardError, "");

    juce::StringArray lines;
    lines.addLines (juce::String (result.standardOutput).trimEnd());
    ASSERT_EQ ((size_t) lines.size(), FactoryPresets::all().size());

    for (size_t i = 0; i < FactoryPresets::all().size(); ++i)
    {
        const auto& preset = FactoryPresets::all()[i];
        const auto& line = lines[(int) i];
        EXPECT_TRUE (line.startsWith (preset.name)) << line;
        EXPECT_TRUE (line.contains (juce::String (preset.bitDepth) + " % / " + juce::String (preset.volume) + " dB / "
                                    + juce::String (preset.mix) + " %"))
            << line;
        EXPECT_TRUE (line.endsWith (preset.description)) << line;
    }
}

// Each preset renders exactly as its three values given as options, and as its own
// .vstpreset file given to --state; the value options override the preset's.
TEST_F (RenderPresets, RenderAsTheirValuesAndTheirFiles)
{
    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        const auto name = juce::String (preset.name);
        const auto expected = renderWith (valuesOf (preset), name + " values.wav");

        EXPECT_TRUE (renderWith ({ "--preset", name.toLowerCase().toStdString() }, name + " by name.wav") == expected);
        EXPECT_TRUE (renderWith ({ "--preset", FactoryPresets::fileName (preset) }, name + " by file name.wav")
                     == expected);

        const juce::File presetFile (juce::String (QUENDRIX_FACTORY_PRESET_DIR) + "/" + FactoryPresets::fileName (preset));
        EXPECT_TRUE (renderWith ({ "--state", presetFile.getFullPathName().toStdString() }, name + " state.wav")
                     == expected);

        auto mixed = valuesOf (preset);
        mixed[5] = "12.5";
        EXPECT_TRUE (renderWith ({ "--preset", preset.name, "--mix", "12.5" }, name + " mixed.wav")
                     == renderWith (mixed, name + " mixed values.wav"));
    }
}

TEST_F (RenderPresets, AnUnknownNameOrAPresetWithAStateIsAUsageError)
{
    expectRefusal ({ "--preset", "Hard 9-Bit", "@in.wav", "@out.wav" }, 2,
                   { "--preset Hard 9-Bit: no such factory preset; the factory presets are Velvet Edge, Warm Drive",
                     "Broken Speaker (--list-presets describes them)" });

    const juce::File presetFile (juce::String (QUENDRIX_FACTORY_PRESET_DIR) + "/Hard 8-Bit.vstpreset");
    expectRefusal ({ "--preset", "Hard 8-Bit", "--state", presetFile.getFullPathName().toStdString(), "@in.wav",
                     "@out.wav" },
                   2, { "--preset and --state both give the plug-in's settings" });
}
} // namespace
