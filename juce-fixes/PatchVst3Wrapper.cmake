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
# The copy is made when CMake configures the tree (juce-fixes/CorrectedCopy.cmake), from the
# file the package installed, and only if that file is the one these replacements were
# written against.

include(${CMAKE_CURRENT_LIST_DIR}/CorrectedCopy.cmake)

# The files examined: juce-modules-source 7.0.5+ds-1.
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
    "Then adapt the replacements in juce-fixes/PatchVst3Wrapper.cmake (or drop the ones the new "
    "JUCE no longer needs), record the new checksums there, and run the module tests "
    "(tests/module/StateHardeningTest.cpp, tests/module/LooseCallTest.cpp and the state "
    "fuzz run).")

# Checks the installed sources in `client_dir` (JUCE's juce_audio_plugin_client folder) and
# writes the corrected wrapper to `copy`. Runs in script mode too, for the guard's own test.
function(quendrix_write_corrected_vst3_wrapper client_dir copy)
    quendrix_read_examined_wrapper(wrapper "${client_dir}" VST3 VST3/juce_VST3_Wrapper.cpp
        juce-fixes/PatchVst3Wrapper.cmake)

    # 1. Two checks of our own, in the component class next to the private-data reader.
    quendrix_replace_once(wrapper
        "    void setJucePrivateStateInformation (const void* data, int sizeInBytes)"
        [==[
    // Quendrix: the trailer's 8 zero bytes, its value tree, the tree's 64-bit size and the
    // marker must all lie inside the stream. A size field that says otherwise belongs to no
    // trailer, and the stream is then handled as one without a marker.
    static bool trailerFitsInside (const char* buffer, uint64 size)
    {
        const auto markerSize = (uint64) std::strlen (kJucePrivateDataIdentifier);
        const auto framingSize = markerSize + 2 * sizeof (uint64);

        if (size < framingSize)
            return false;

        uint64 privateDataSize;
        std::memcpy (&privateDataSize, buffer + (size - markerSize - sizeof (uint64)), sizeof (uint64));
        return ByteOrder::swapIfBigEndian (privateDataSize) <= size - framingSize;
    }

    // Quendrix: true only for the bytes writeJucePrivateStateInformation writes, for either
    // bypass state. Nothing else reaches ValueTree's reader, so no damaged name is ever made
    // into an Identifier.
    static bool isWrittenPrivateData (const char* data, uint64 numBytes)
    {
        for (const auto bypassed : { false, true })
        {
            ValueTree privateData (kJucePrivateDataIdentifier);
            privateData.setProperty ("Bypass", var (bypassed), nullptr);

            MemoryOutputStream written;
            privateData.writeToStream (written);

            if (written.getDataSize() == numBytes
                && std::memcmp (written.getData(), data, (size_t) numBytes) == 0)
                return true;
        }

        return false;
    }

    void setJucePrivateStateInformation (const void* data, int sizeInBytes)]==])

    # 2. A marker whose trailer does not fit is no marker: the processor gets the whole stream.
    quendrix_replace_once(wrapper
        "if (magic == kJucePrivateDataIdentifier)"
        "if (magic == kJucePrivateDataIdentifier && trailerFitsInside (buffer, size))")

    # 3. A tree other than the wrapper's is not read; the processor still gets only the bytes
    #    before the trailer, as with a good one.
    quendrix_replace_once(wrapper
        "if (privateDataSize > 0)"
        "if (privateDataSize > 0 && isWrittenPrivateData (buffer + size, privateDataSize))")

    # 4. The host's buses, limited to what the component has, in storage sized off the audio
    #    thread (preparePlugin runs from initialize, setupProcessing and setActive).
    quendrix_replace_once(wrapper
        "    ClientBufferMapper bufferMapper;"
        [==[
    ClientBufferMapper bufferMapper;
    // Quendrix: the host's buses as processAudio hands them to bufferMapper.
    std::vector<Vst::AudioBusBuffers> inputBusCopies, outputBusCopies;]==])

    quendrix_replace_once(wrapper
        "        bufferMapper.prepare (bufferSize);"
        [==[
        bufferMapper.prepare (bufferSize);
        inputBusCopies.resize (bufferMapper.getInputMap().size());
        outputBusCopies.resize (bufferMapper.getOutputMap().size());]==])

    # 5. The buffer mapper reads as many buses and channels as the ProcessData claims; it gets
    #    at most the declared buses, each with at most its layout's channels. No bus array
    #    counts as no buses, which the mapper already treats as silent input and discarded
    #    output. A well-formed call reaches the mapper with the same counts and pointers.
    quendrix_replace_once(wrapper
        [==[
    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {
        ClientRemappedBuffer<FloatType> remappedBuffer { bufferMapper, data };]==]
        [==[
    // Quendrix: some hosts claim more buses than they pass (one passes its channel count as
    // the bus count), more channels than a bus has, or a count with no bus array at all.
    static Vst::AudioBusBuffers* limitHostBuses (Vst::AudioBusBuffers* buses, Steinberg::int32& numBuses,
                                                 const std::vector<DynamicChannelMapping>& map,
                                                 std::vector<Vst::AudioBusBuffers>& copies)
    {
        const auto declared = (Steinberg::int32) jmin (map.size(), copies.size());
        numBuses = buses != nullptr ? jlimit ((Steinberg::int32) 0, declared, numBuses) : 0;

        for (size_t i = 0; i < (size_t) numBuses; ++i)
        {
            copies[i] = buses[i];
            copies[i].numChannels = jlimit ((Steinberg::int32) 0, (Steinberg::int32) map[i].size(), buses[i].numChannels);
        }

        return numBuses > 0 ? copies.data() : buses;
    }

    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {
        auto hostBuses = data;
        hostBuses.inputs  = limitHostBuses (data.inputs,  hostBuses.numInputs,  bufferMapper.getInputMap(),  inputBusCopies);
        hostBuses.outputs = limitHostBuses (data.outputs, hostBuses.numOutputs, bufferMapper.getOutputMap(), outputBusCopies);

        ClientRemappedBuffer<FloatType> remappedBuffer { bufferMapper, hostBuses };]==])

    # 6. The factory's class list is indexed only within its bounds.
    quendrix_replace_once(wrapper
        "    std::vector<std::unique_ptr<ClassEntry>> classes;"
        [==[
    std::vector<std::unique_ptr<ClassEntry>> classes;

    // Quendrix: the info getters indexed the class list with whatever index the host passed.
    ClassEntry* findClass (Steinberg::int32 index) const
    {
        return isPositiveAndBelow (index, (Steinberg::int32) classes.size()) ? classes[(size_t) index].get() : nullptr;
    }]==])

    quendrix_replace_once(wrapper
        [==[
            zerostruct (*info);

            if (auto& entry = classes[(size_t) index])]==]
        [==[
            zerostruct (*info);

            if (auto* entry = findClass (index))]==])

    quendrix_replace_once(wrapper
        [==[
            if (auto& entry = classes[(size_t) index])
            {
                memcpy (info, &entry->infoW, sizeof (PClassInfoW));]==]
        [==[
            if (auto* entry = findClass (index))
            {
                memcpy (info, &entry->infoW, sizeof (PClassInfoW));]==])

    # 7. createInstance wrote through obj and read sourceIid before its own null check.
    quendrix_replace_once(wrapper
        [==[
        *obj = nullptr;

        TUID tuid;]==]
        [==[
        // Quendrix: JUCE's check below comes after obj and sourceIid are first used.
        if (obj == nullptr)
            return kInvalidArgument;

        *obj = nullptr;

        if (sourceIid == nullptr)
            return kInvalidArgument;

        TUID tuid;]==])

    quendrix_write_if_changed("${copy}" "${wrapper}")
endfunction()

# Compiles `target`'s VST3 wrapper from the corrected copy instead of JUCE's source.
function(quendrix_use_corrected_vst3_wrapper target)
    quendrix_compile_corrected_wrapper(${target} VST3 VST3/juce_VST3_Wrapper.cpp quendrix_write_corrected_vst3_wrapper)
endfunction()
