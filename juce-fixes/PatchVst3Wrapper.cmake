# Builds JUCE's VST3 wrapper from a corrected copy of the installed source.
#
# Debian's JUCE 7.0.5 wrapper reads the private-data trailer at the end of the component's
# state without checking it: a size field larger than the stream makes it read outside the
# stream and hand the processor a wrong byte count, and a damaged property name in the
# trailer's value tree goes into JUCE's shared name pool, where it takes the place of
# "Bypass" in every later save of the process. The copy made here reads the trailer only
# when it lies wholly inside the stream and holds exactly the tree the wrapper writes.
#
# The same wrapper also trusts its callers: the audio path walks as many buses and channels
# as the host's ProcessData claims (a released Linux host passes its channel count as the
# bus count, with one bus), and the factory indexes its class list with any index and uses
# createInstance's pointers before checking them. The copy hands the buffer mapper only the
# buses and channels the component has, and the factory checks its arguments first.
#
# Hosts bend the VST3 rules in more ways, each of which the installed wrapper turns into a
# crash, wrong audio or a lost state; the copy answers them as the list at the end says.
#
# The copy is made when CMake configures the tree (juce-fixes/CorrectedCopy.cmake), from the
# file the package installed, and only if that file is the one this patch was
# written against.

include(${CMAKE_CURRENT_LIST_DIR}/CorrectedCopy.cmake)

# The files examined: juce-modules-source 7.0.5+ds-1.
set(QUENDRIX_VST3_WRAPPER VST3/juce_VST3_Wrapper.cpp)
set(QUENDRIX_VST3_PATCH "${CMAKE_CURRENT_LIST_DIR}/juce_VST3_Wrapper.patch")
set(QUENDRIX_VST3_FIX juce-fixes/PatchVst3Wrapper.cmake)
set(QUENDRIX_VST3_WRAPPER_SHA256 394b2e7f715833b8400e08b500cc1ccaf41dc1e780ab72c00e100a2c18fb4fc9)
set(QUENDRIX_VST3_CLIENT_SHA256 7e14545b45492a7c203f376489d08205ee14b436a64172abf0eb12074abdc216)

if(NOT CMAKE_SCRIPT_MODE_FILE)
    option(QUENDRIX_VST3_WRAPPER_AS_INSTALLED
        "Build JUCE's VST3 wrapper unchanged, only to see the module tests catch its faults" OFF)
endif()

string(CONCAT QUENDRIX_VST3_RECHECK
    "Re-check JuceVST3Component::setStateInformation and setJucePrivateStateInformation in the "
    "installed juce_VST3_Wrapper.cpp: whether the state trailer's size field is still used "
    "without a bounds check, whether its value tree still goes to ValueTree::readFromData "
    "unchecked, whether JuceVST3Component::processAudio still hands the host's ProcessData "
    "to ClientRemappedBuffer as it comes, whether JucePluginFactory still indexes its class "
    "list unchecked and uses createInstance's pointers before checking them, and whether "
    "juce_audio_plugin_client_VST3.cpp still only includes the wrapper. "
    "Then each of the rule-bending calls in the list at the end of this file: blocks longer than "
    "the prepared size, NaN values, short-reading and seekless state streams, exceptions, "
    "null pointers, the controller's address in notify, setBusArrangements' answers, the "
    "sample size in process, setupProcessing's rates and block sizes, the editor view's "
    "lifetime and sizes, default-active buses, the unload under a live instance and the "
    "floating-point mode. "
    "Then the audio path's per-block work in the same list: whether the host's own buffers "
    "still suit the processor (copyInputsToHostOutputs), whether anything in the module now "
    "takes the processor's callback lock or calls suspendProcessing, and the flags, parameter "
    "lookups and slice passing there. "
    "Then adapt juce-fixes/juce_VST3_Wrapper.patch (or drop the hunks the new JUCE no longer "
    "needs), record the new checksums in juce-fixes/PatchVst3Wrapper.cmake, and run the module tests "
    "(tests/module/StateHardeningTest.cpp, tests/module/LooseCallTest.cpp, "
    "tests/module/HostileProcessTest.cpp, tests/module/HostileCallTest.cpp and the state "
    "fuzz run).")

# What juce_VST3_Wrapper.patch changes, hunk by hunk:
# 1. Two checks of our own, in the component class next to the private-data reader.
# 2. A marker whose trailer does not fit is no marker: the processor gets the whole
#    stream.
# 3. A tree other than the wrapper's is not read; the processor still gets only the bytes
#    before the trailer, as with a good one.
# 4. The host's buses, limited to what the component has, in storage sized off the audio
#    thread (preparePlugin runs from initialize, setupProcessing and setActive).
# 5. The buffer mapper reads as many buses and channels as the ProcessData claims; it gets
#    at most the declared buses, each with at most its layout's channels. No bus array
#    counts as no buses, which the mapper already treats as silent input and discarded
#    output. A well-formed call reaches the mapper with the same counts and pointers.
# 6. The factory's class list is indexed only within its bounds.
# 7. createInstance wrote through obj and read sourceIid before its own null check.
#
# Rule-bending calls, and what the copy does with them (each change is marked "Quendrix:"):
# - process: a block longer than the size the buffer mapper was prepared for is processed
#   in slices of that size through the same path, each after the parameter points inside
#   it (processInSlices, offsetChannels, the BlockSlice form of processParameterChanges);
#   a negative numSamples is kInvalidArgument, a symbolicSampleSize other than the one set
#   up kResultFalse, both before anything is touched; the call runs in
#   FloatingPointMode::ScopedProcessingMode (dsp/kernels/FloatingPointMode.h).
# - NaN values: a NaN point in inputParameterChanges is skipped, Param::setNormalized
#   ignores a NaN, setParamNormalized refuses one, Param::fromString gives no value for a
#   text that reads as NaN.
# - setupProcessing refuses maxSamplesPerBlock < 1 and sample rates that are not finite or
#   outside 1 Hz to 10 MHz.
# - setState reads the stream from its position to its end in a loop (readWholeStream),
#   without needing seek, tell or a right size, from the start only when it stands at its
#   end, and returns kResultFalse when nothing could be read.
# - No exception leaves an interface call: GuardedComponent, GuardedEditController and
#   GuardedEditor wrap the calls that allocate (guardedCall: kOutOfMemory for
#   std::bad_alloc, kInternalError for anything else), as does the factory's
#   createInstance; getParameterInfo checks the index before the SDK's std::vector::at.
# - queryInterface with a null ID or result pointer is kInvalidArgument everywhere; notify
#   checks the message's attribute list, and the component takes the number in a
#   "JuceVST3EditController" message as a controller only when it is a live controller of
#   this module (LiveInstances).
# - setBusArrangements returns kResultFalse (JUCE returned false, which is kResultOk) for
#   more arrangements than buses, negative counts and null arrays with counts.
# - The editor view holds the processor (a host may release the instance before it calls
#   removed()), onSize and checkSizeConstraint clamp sizes instead of overflowing, and on
#   Linux the size calls wait for JUCE's message thread, which runs the editor until a host
#   attaches the view with a run loop of its own.
# - A host that never calls activateBus for an audio bus gets the default-active buses
#   active at setActive (true) (activateDefaultBuses).
# - shutdownModule pins the module (RTLD_NODELETE, GET_MODULE_HANDLE_EX_FLAG_PIN) when a
#   component or controller is still alive, so that the host's unload leaves its threads
#   the code they run.
# - In Ardour (and Mixbus), known by the host application's name, setComponentState does
#   not call restartComponent (kParamValuesChanged) and returns kResultOk instead of the
#   SDK's kNotImplemented: Ardour's preset load holds the lock its restartComponent takes,
#   so Ardour 7.3 never returned from applying a .vstpreset, and told that the controller
#   took the state, Ardour re-reads every parameter itself. Every other host gets the restart.
#
# The audio path's work per block, cut down for small blocks (each change is marked
# "Quendrix:" too); the processor sees the same samples, parameters and calls:
# - Where the host passes exactly the component's one input and one output bus, active,
#   with all their channels in JUCE's order and no output overlapping another channel's
#   buffers or partly its own input, the processor works in the host's output buffers
#   (copyInputsToHostOutputs: the input copied there, unless it is the same memory) instead
#   of the buffer mapper's scratch buffers, its copies both ways, its layout checks and the
#   channel map it copies (an allocation) on every block. Any other call goes through the
#   mapper as before. A whole block is checked for that as the host passes it, before the
#   buses are limited to the component's, which leaves such a call unchanged. The checks
#   of every pair of channels for overlap run again only when the channel pointers differ
#   from the last ones that passed, or the block is longer (CheckedHostBuffers): hosts pass
#   the same buffers block after block.
# - The audio thread takes no lock: JUCE held the processor's callback lock around every
#   block, which only AudioProcessor::suspendProcessing() and processors that lock out their
#   own processBlock need; this processor does neither and nothing else in the module takes
#   that lock. isSuspended() is still checked on every block.
# - The controller's playing flag and the processor's non-realtime flag, both atomics, are
#   stored only when they change; the changed parameters are walked only after one changed
#   (anyParameterChanged), rather than every flag word exchanged on every block.
# - Parameters are found in a sorted list instead of JUCE's hash map (a division and a list
#   walk per lookup), the bypass parameter once; processParameterChanges takes its slice by
#   reference, as GCC passed the value with a narrow store and a wider load that stalled.
