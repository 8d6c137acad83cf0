# Builds JUCE's LV2 wrapper from a corrected copy of the installed source.
#
# Debian's JUCE 7.0.5 wrapper tells the host a parameter's value only when the value changes
# while the plug-in runs and the host did not set it: it never answers patch:Get, and says
# nothing of the defaults after instantiation or of the values a state restore brings. A
# host's controls then show values the plug-in does not have. The copy made here answers
# patch:Get (for one parameter, or for all when no property is named) and sends every value
# with the first run and with the first run after a restore, always as patch:Set on the
# output port, written in run() from flags that other threads only set.
#
# The wrapper also reads the state's base64 text by JUCE's MemoryBlock reader, which sizes
# its block from the count in front of the text whatever follows: a damaged project with a
# negative or huge count allocates gigabytes, or fails to and writes through a null pointer.
# The copy hands the processor only text laid out as MemoryBlock::toBase64Encoding writes it.
#
# A patch:Set whose value is no finite number (NaN, an infinity) is ignored: JUCE's wrapper
# hands it to the parameter, and a NaN there stays in the stage's ramps for good, so that the
# instance puts out nothing but NaN from then on.
#
# As with the VST3 wrapper, the copy is made at configure time, only from the files these
# patch was written against (their checksums below), and an upgraded JUCE stops the
# configuration until the patch has been checked again.

# The files examined: juce-modules-source 7.0.5+ds-1.
set(QUENDRIX_LV2_WRAPPER LV2/juce_LV2_Client.cpp)
set(QUENDRIX_LV2_PATCH "${CMAKE_CURRENT_LIST_DIR}/juce_LV2_Client.patch")
set(QUENDRIX_LV2_FIX juce-fixes/PatchLv2Wrapper.cmake)
set(QUENDRIX_LV2_WRAPPER_SHA256 7cbca4accdbd9401b686ef063ce8cf7ef3315d8de2d948a4071ad03ef85e64d0)
set(QUENDRIX_LV2_CLIENT_SHA256 deee89a7c5eb8f604769373325dd9303b8e19f9bd1368dd420014a5697c41e4f)

if(NOT CMAKE_SCRIPT_MODE_FILE)
    option(QUENDRIX_LV2_WRAPPER_AS_INSTALLED
        "Build JUCE's LV2 wrapper unchanged, only to see the LV2 tests catch its faults" OFF)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/CorrectedCopy.cmake)

string(CONCAT QUENDRIX_LV2_RECHECK
    "Re-check in the installed juce_LV2_Client.cpp whether the wrapper still answers no "
    "patch:Get and reports only values that change while it runs, whether its state reader "
    "still hands the base64 text to MemoryBlock::fromBase64Encoding unchecked, and whether a "
    "patch:Set of a value that is no finite number still reaches the parameter, and whether "
    "juce_audio_plugin_client_LV2.cpp still only includes the wrapper. Then adapt "
    "juce-fixes/juce_LV2_Client.patch (or drop the hunks the new JUCE no longer needs), record "
    "the new checksums in juce-fixes/PatchLv2Wrapper.cmake, and run the LV2 tests (tests/lv2).")

# What juce_LV2_Client.patch changes, hunk by hunk:
# 1. The parameter store learns to mark values for the host without a change.
# 2. A value from the host that is no finite number changes nothing.
# 3. A patch:Get among the input events is answered with this run's output.
# 4. Whatever a restore brings, a program, a state or nothing usable, the host hears every
#    value again.
# 5. Only base64 text as the wrapper writes it reaches MemoryBlock's reader.
