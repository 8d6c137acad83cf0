# Builds JUCE's LV2 wrapper from a corrected copy of the installed source.
#
# Debian's JUCE 7.0.5 wrapper exposes the parameters as patch properties on its atom ports.
# Ardour 7 (up to 8.12) never shows a patch property the plug-in's value, so its controls read
# 0 after every reload, and hosts that drive audio and control ports only (lilv's lv2apply)
# cannot set them. The copy made here exposes each parameter as an input control port, its
# symbol the parameter's ID, read at every run: a port the host changed sets its parameter
# as host automation, a value that is no number is ignored. After a state restore the
# restored values stand until the host gives a port a new value. The UI writes the editor's
# changes to the ports and follows the port events the host sends; nothing is a patch
# property any more, and the atom ports are optional.
#
# The wrapper also requires urid:map, options and a bounded block length, which such hosts do
# not offer: the copy maps its own URIDs when the host has no map, prepares for 8192 samples
# when no maximum is given, and processes longer runs in slices.
#
# And it reads the state's base64 text by JUCE's MemoryBlock reader, which sizes its block
# from the count in front of the text whatever follows: a damaged project with a negative or
# huge count allocates gigabytes, or fails to and writes through a null pointer. The copy
# hands the processor only text laid out as MemoryBlock::toBase64Encoding writes it.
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
    "Re-check in the installed juce_LV2_Client.cpp whether the wrapper still exposes the "
    "parameters as patch properties only (writeDspTtl, LV2PluginInstance::run), whether it still "
    "requires urid:map, options and a bounded block length at instantiation, whether its UI "
    "still ignores port events and never calls its write function, whether its state reader "
    "still hands the base64 text to MemoryBlock::fromBase64Encoding unchecked, and whether "
    "juce_audio_plugin_client_LV2.cpp still only includes the wrapper. Then adapt "
    "juce-fixes/juce_LV2_Client.patch (or drop the hunks the new JUCE no longer needs), record "
    "the new checksums in juce-fixes/PatchLv2Wrapper.cmake, and run the LV2 tests (tests/lv2) "
    "and the Ardour tests (tests/hosts).")

# What juce_LV2_Client.patch changes (each change is marked "Quendrix:"):
# - getFallbackUridMap, and the instantiation without urid:map, options or a maximum block
#   length; findMatchingFeature takes a missing feature array;
# - PortIndices::getPortIndexForParameter, Ports' parameter ports, the optional atom output
#   (prepareToWrite) and the audio ports moved on for slices (offsetAudioBuffers);
# - run() in slices of the prepared length (processSlice), the parameter ports applied first
#   (applyParameterPorts, ParameterStorage::setValueFromPort), no patch messages in or out;
# - retrieve(): keepRestoredValues, and only base64 text as the wrapper writes it reaches
#   MemoryBlock's reader (isWrittenBase64);
# - writeDspTtl(): control ports in place of the lv2:Parameter blocks and patch:writable and
#   readable, optional atom ports, the features optional;
# - LV2UIInstance: portEvent sets the parameter, and audioProcessorParameterChanged writes
#   the editor's changes to the port (not those applied from the ports, applyingPortValues).
