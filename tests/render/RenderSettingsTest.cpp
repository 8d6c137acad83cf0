#include "RenderFixture.h"
#include "RenderReference.h"

#include "common/FloatCompare.h"
#include "common/TestSignals.h"

namespace
{
/** The cells of a --list-params row, which are at least three spaces apart. */
std::vector<std::string> rowOf (const std::string& table, const std::string& parameterName)
{
    juce::StringArray lines;
    lines.addLines (table);

    for (const auto& line : lines)
    {
        if (! line.startsWith (parameterName + " "))
            continue;

        juce::StringArray cells;
        cells.addTokens (line.replace ("   ", "\t"), "\t", {});
        cells.trim();
        cells.removeEmptyStrings();

        std::vector<std::string> result;

        for (const auto& cell : cells)
            result.push_back (cell.toStdString());

        return result;
    }

    return {};
}

using Row = std::vector<std::string>;

// A state saved with --save-state brings back every setting: the render with it is the
// render with the settings themselves, also from a fresh insert while the ramps run, and
// an option given beside it wins over the state's value.
TEST_F (RenderFixture, SavedStateRendersLikeItsSettings)
{
    const auto input = testChannels (2, 12000);
    writeAudioFile (file ("in.wav"), input, 48000.0);

    const auto state = path ("s.vstpreset");
    const auto saved = render ({ "--bit-depth", "62.5", "--volume", "9", "--mix", "80",
                                 "--save-state", state });
    ASSERT_EQ (saved.exitCode, 0) << saved.standardError;
    EXPECT_EQ (saved.standardOutput, state + "\n");
    EXPECT_TRUE (file ("s.vstpreset").loadFileAsString().startsWith ("VST3")) << "a VST3 preset file";

    const auto plain = render ({ "--state", state, "--no-preroll", path ("in.wav"), path ("plain.wav") });
    const auto mixed = render ({ "--state", state, "--mix", "50", "--no-preroll",
                                 path ("in.wav"), path ("mixed.wav") });
    ASSERT_EQ (plain.exitCode, 0) << plain.standardError;
    ASSERT_EQ (mixed.exitCode, 0) << mixed.standardError;

    EXPECT_TRUE (sameChannels (readAudioFile (file ("plain.wav")).channels,
                               referenceRender (input, 48000.0, { 62.5f, 9.0f, 80.0f }, false, 512)));
    EXPECT_TRUE (sameChannels (readAudioFile (file ("mixed.wav")).channels,
                               referenceRender (input, 48000.0, { 62.5f, 9.0f, 50.0f }, false, 512)));

    const auto listed = render ({ "--state", state, "--list-params" });
    ASSERT_EQ (listed.exitCode, 0) << listed.standardError;
    EXPECT_EQ (rowOf (listed.standardOutput, "Bit Depth").back(), "62.50");
    EXPECT_EQ (rowOf (listed.standardOutput, "Volume").back(), "9.00");
    EXPECT_EQ (rowOf (listed.standardOutput, "Mix").back(), "80.00");
}

// A preset a DAW saved while the plug-in was bypassed carries the bypass in the wrapper's
// part of the state: it renders crushed all the same, with a notice, unless --keep-bypass
// keeps the bypass, and the value options still override the preset's values.
TEST_F (RenderFixture, BypassedStateRendersWithTheBypassOffUnlessKept)
{
    const auto input = testChannels (2, 12000);
    writeAudioFile (file ("in.wav"), input, 48000.0);
    const auto saved = render ({ "--bit-depth", "62.5", "--volume", "9", "--save-state", path ("s.vstpreset") });
    ASSERT_EQ (saved.exitCode, 0) << saved.standardError;

    // The wrapper's private data holds "Bypass" as a boolean: 3 is false, 2 is true.
    juce::MemoryBlock preset;
    ASSERT_TRUE (file ("s.vstpreset").loadFileAsData (preset));
    const std::string bypassOff ("Bypass\0\x01\x01\x03", 10);
    std::string bytes (static_cast<const char*> (preset.getData()), preset.getSize());
    const auto at = bytes.find (bypassOff);
    ASSERT_NE (at, std::string::npos);
    bytes[at + 9] = '\x02';
    ASSERT_TRUE (file ("bypassed.vstpreset").replaceWithData (bytes.data(), bytes.size()));

    const auto crushed = render ({ "--state", path ("bypassed.vstpreset"), "--no-preroll", path ("in.wav"), path ("crushed.wav") });
    ASSERT_EQ (crushed.exitCode, 0) << crushed.standardError;
    EXPECT_TRUE (isOneLine (crushed.standardError));
    EXPECT_NE (crushed.standardError.find ("saved while the plug-in was bypassed; rendering with the bypass off"),
               std::string::npos)
        << crushed.standardError;
    EXPECT_TRUE (sameChannels (readAudioFile (file ("crushed.wav")).channels,
                               referenceRender (input, 48000.0, { 62.5f, 9.0f, 100.0f }, false, 512)));

    const auto mixed = render ({ "--state", path ("bypassed.vstpreset"), "--mix", "50", "--no-preroll",
                                 path ("in.wav"), path ("mixed.wav") });
    ASSERT_EQ (mixed.exitCode, 0) << mixed.standardError;
    EXPECT_TRUE (sameChannels (readAudioFile (file ("mixed.wav")).channels,
                               referenceRender (input, 48000.0, { 62.5f, 9.0f, 50.0f }, false, 512)));

    const auto kept = render ({ "--state", path ("bypassed.vstpreset"), "--keep-bypass", path ("in.wav"), path ("kept.wav") });
    ASSERT_EQ (kept.exitCode, 0) << kept.standardError;
    EXPECT_EQ (kept.standardError, "");
    EXPECT_TRUE (sameChannels (readAudioFile (file ("kept.wav")).channels, input)) << "bypassed: the input itself";
}

TEST_F (RenderFixture, ListsEveryParameterWithItsRangeDefaultAndCurrentValue)
{
    const auto result = render ({ "--list-params", "--volume", "12.5" });
    ASSERT_EQ (result.exitCode, 0) << result.standardError;

    const auto& table = result.standardOutput;
    const auto moduleLine = "Module:  " + moduleBundle().getFullPathName().toStdString() + "\n";
    EXPECT_EQ (table.rfind (moduleLine, 0), 0u) << table;
    EXPECT_NE (table.find ("Plug-in: Quendrix Bitcrusher 1.0.1 by Ferrowyn\n"), std::string::npos) << table;
    EXPECT_EQ (rowOf (table, "Bit Depth"),
               (Row { "Bit Depth", "--bit-depth", "0.00 to 100.00", "0.00", "0.00" }));
    EXPECT_EQ (rowOf (table, "Volume"), (Row { "Volume", "--volume", "0.00 to 24.00", "0.00", "12.50" }));
    EXPECT_EQ (rowOf (table, "Mix"), (Row { "Mix", "--mix", "0.00 to 100.00", "100.00", "100.00" }));
    EXPECT_EQ (rowOf (table, "Bypass").size(), 5u) << "the host's bypass is listed too";
}

// Without --plugin: ~/.vst3 first, then /usr/lib/vst3, then, for the renderer of the build
// tree run from there, this build's own bundle.
TEST_F (RenderFixture, FindsTheModuleInTheUsualPlaces)
{
    const auto moduleLine = [] (const RenderResult& result)
    { return result.standardOutput.substr (0, result.standardOutput.find ('\n')); };

    ASSERT_TRUE (file ("user/.vst3").createDirectory());
    ASSERT_TRUE (moduleBundle().createSymbolicLink (file ("user/.vst3/Quendrix.vst3"), false));
    const auto fromHome = runRenderer ({ "--list-params" }, { { "HOME=" + path ("user") } });
    ASSERT_EQ (fromHome.exitCode, 0) << fromHome.standardError;
    EXPECT_EQ (moduleLine (fromHome), "Module:  " + path ("user/.vst3/Quendrix.vst3"));

    ASSERT_TRUE (file ("nobody").createDirectory());
    const auto fallback = runRenderer ({ "--list-params" }, { { "HOME=" + path ("nobody") } });
    ASSERT_EQ (fallback.exitCode, 0) << fallback.standardError;
    const juce::File system ("/usr/lib/vst3/Quendrix.vst3");
    const auto expected = system.isDirectory() ? system : moduleBundle();
    EXPECT_EQ (moduleLine (fallback), "Module:  " + expected.getFullPathName().toStdString());
}

TEST_F (RenderFixture, AnInstalledRendererNeverLooksInTheBuildTree)
{
    // The same binary elsewhere, as scripts/install.sh and the package install it: the folder
    // it was built in is no place to load a module from.
    const auto installed = file ("bin/quendrix-render");
    ASSERT_TRUE (installed.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (QUENDRIX_RENDERER_PATH).copyFileTo (installed));
    ASSERT_TRUE (installed.setExecutePermission (true));
    ASSERT_TRUE (file ("nobody").createDirectory());

    RendererProcess::Options options;
    options.executable = installed.getFullPathName().toStdString();
    options.environment.push_back ("HOME=" + path ("nobody"));
    const auto result = runRenderer ({ "--list-params" }, options);

    if (juce::File ("/usr/lib/vst3/Quendrix.vst3").isDirectory())
        GTEST_SKIP() << "the package's module is installed on this machine";

    EXPECT_EQ (result.exitCode, 5) << result.standardOutput;
    EXPECT_EQ (result.standardError.find (moduleBundle().getFullPathName().toStdString()), std::string::npos)
        << result.standardError;
    EXPECT_NE (result.standardError.find ("no Quendrix.vst3 in " + path ("nobody") + "/.vst3/Quendrix.vst3, "
                                          "/usr/lib/vst3/Quendrix.vst3; give one with --plugin PATH"),
               std::string::npos)
        << result.standardError;
}
} // namespace
