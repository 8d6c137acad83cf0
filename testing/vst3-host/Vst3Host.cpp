#include "Vst3Host.h"
#include "SharedLibraryApi.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vst3host
{
std::string toAscii (const char16* text)
{
    std::string result;

    for (; text != nullptr && *text != 0; ++text)
        result += (*text > 0 && *text < 128) ? (char) *text : '?';

    return result;
}

void fromAscii (const std::string& text, char16* destination, size_t capacity)
{
    const auto length = std::min (text.size(), capacity - 1);

    for (size_t i = 0; i < length; ++i)
        destination[i] = (char16) (unsigned char) text[i];

    destination[length] = 0;
}

//==============================================================================
tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;

    const auto available = std::max<int64> (0, (int64) bytes.size() - cursor);
    const auto count = (int32) std::min<int64> (numBytes, available);

    if (count > 0)
        std::memcpy (buffer, bytes.data() + cursor, (size_t) count);

    cursor += count;

    if (numBytesRead != nullptr)
        *numBytesRead = count;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;

    const auto end = (size_t) cursor + (size_t) numBytes;

    if (end > bytes.size())
        bytes.resize (end);

    if (numBytes > 0)
        std::memcpy (bytes.data() + cursor, buffer, (size_t) numBytes);

    cursor += numBytes;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 base = 0;

    switch (mode)
    {
        case kIBSeekSet: base = 0; break;
        case kIBSeekCur: base = cursor; break;
        case kIBSeekEnd: base = (int64) bytes.size(); break;
        default: return kInvalidArgument;
    }

    if (base + pos < 0)
        return kInvalidArgument;

    // Seeking past the end is allowed, as with files; a later write fills the gap.
    cursor = base + pos;

    if (result != nullptr)
        *result = cursor;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;

    *pos = cursor;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::getStreamSize (int64& size)
{
    size = (int64) bytes.size();
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::setStreamSize (int64 size)
{
    if (size < 0)
        return kInvalidArgument;

    bytes.resize ((size_t) size);
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= (int32) points.size())
        return kResultFalse;

    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // A second point at the same offset replaces the first, as in the SDK's own queue.
    auto position = std::find_if (points.begin(), points.end(),
                                  [sampleOffset] (const auto& point) { return point.first >= sampleOffset; });

    if (position != points.end() && position->first == sampleOffset)
        position->second = value;
    else
        position = points.insert (position, { sampleOffset, value });

    index = (int32) std::distance (points.begin(), position);
    return kResultTrue;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || index >= (int32) queues.size())
        return nullptr;

    return queues[(size_t) index];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = (int32) i;
            return queues[i];
        }
    }

    queues.push_back (owned (new ParamValueQueue (id)));
    index = (int32) queues.size() - 1;
    return queues.back();
}

void ParameterChanges::add (Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset)
{
    int32 queueIndex = 0, pointIndex = 0;
    addParameterData (id, queueIndex)->addPoint (sampleOffset, value, pointIndex);
}

//==============================================================================
template <typename T>
const T* AttributeList::find (AttrID id) const
{
    if (id == nullptr)
        return nullptr;

    const auto entry = values.find (id);
    return entry != values.end() ? std::get_if<T> (&entry->second) : nullptr;
}

template <typename T>
tresult AttributeList::store (AttrID id, T value)
{
    if (id == nullptr)
        return kInvalidArgument;

    values[id] = std::move (value);
    return kResultTrue;
}

template <typename T>
tresult AttributeList::load (AttrID id, T& value) const
{
    if (const auto* stored = find<T> (id))
    {
        value = *stored;
        return kResultTrue;
    }

    return kResultFalse;
}

tresult PLUGIN_API AttributeList::setInt (AttrID id, int64 value)
{
    return store (id, value);
}

tresult PLUGIN_API AttributeList::getInt (AttrID id, int64& value)
{
    return load (id, value);
}

tresult PLUGIN_API AttributeList::setFloat (AttrID id, double value)
{
    return store (id, value);
}

tresult PLUGIN_API AttributeList::getFloat (AttrID id, double& value)
{
    return load (id, value);
}

tresult PLUGIN_API AttributeList::setString (AttrID id, const Vst::TChar* string)
{
    if (string == nullptr)
        return kInvalidArgument;

    return store (id, std::u16string (reinterpret_cast<const char16_t*> (string)));
}

tresult PLUGIN_API AttributeList::getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes)
{
    const auto* stored = find<std::u16string> (id);

    if (stored == nullptr || string == nullptr)
        return kResultFalse;

    const auto capacity = sizeInBytes / sizeof (Vst::TChar);

    if (capacity == 0)
        return kResultFalse;

    const auto length = std::min<size_t> (stored->size(), capacity - 1);
    std::copy_n (stored->data(), length, reinterpret_cast<char16_t*> (string));
    string[length] = 0;
    return kResultTrue;
}

tresult PLUGIN_API AttributeList::setBinary (AttrID id, const void* data, uint32 sizeInBytes)
{
    if (data == nullptr && sizeInBytes > 0)
        return kInvalidArgument;

    const auto* begin = static_cast<const char*> (data);
    return store (id, std::vector<char> (begin, begin + sizeInBytes));
}

tresult PLUGIN_API AttributeList::getBinary (AttrID id, const void*& data, uint32& sizeInBytes)
{
    if (const auto* stored = find<std::vector<char>> (id))
    {
        data = stored->data();
        sizeInBytes = (uint32) stored->size();
        return kResultTrue;
    }

    return kResultFalse;
}

//==============================================================================
tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    fromAscii ("Quendrix Module Test Host", name, 128);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID cid, TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;

    *obj = nullptr;
    FUnknown* created = nullptr;

    if (FUnknownPrivate::iidEqual (cid, Vst::IMessage::iid))
        created = static_cast<Vst::IMessage*> (new Message());
    else if (FUnknownPrivate::iidEqual (cid, Vst::IAttributeList::iid))
        created = static_cast<Vst::IAttributeList*> (new AttributeList());
    else
        return kResultFalse;

    const auto result = created->queryInterface (iid, obj);
    created->release();
    return result;
}

//==============================================================================
tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID id)
{
    const std::lock_guard<std::mutex> guard (lock);
    editLog.push_back ({ Edit::begin, id, 0.0 });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    const std::lock_guard<std::mutex> guard (lock);
    editLog.push_back ({ Edit::perform, id, valueNormalized });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit (Vst::ParamID id)
{
    const std::lock_guard<std::mutex> guard (lock);
    editLog.push_back ({ Edit::end, id, 0.0 });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent (int32 flags)
{
    const std::lock_guard<std::mutex> guard (lock);
    restartLog.push_back (flags);
    return kResultOk;
}

std::vector<ComponentHandler::Edit> ComponentHandler::edits() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return editLog;
}

std::vector<int32> ComponentHandler::restarts() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return restartLog;
}

//==============================================================================
tresult PLUGIN_API ConnectionProxy::connect (Vst::IConnectionPoint* other)
{
    if (other == nullptr)
        return kInvalidArgument;

    if (destination != nullptr)
        return kResultFalse;

    destination = other;
    const auto result = source->connect (this);

    if (result != kResultOk)
        destination = nullptr;

    return result;
}

tresult PLUGIN_API ConnectionProxy::disconnect (Vst::IConnectionPoint* other)
{
    if (other == nullptr || other != destination.get())
        return kInvalidArgument;

    const auto result = source->disconnect (this);
    destination = nullptr;
    return result;
}

tresult PLUGIN_API ConnectionProxy::notify (Vst::IMessage* message)
{
    return destination != nullptr ? destination->notify (message) : kResultFalse;
}

//==============================================================================
namespace
{
Module* sharedModule = nullptr;

template <typename Function>
Function findSymbol (void* handle, const char* name)
{
#ifdef _WIN32
    return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress ((HMODULE) handle, name)));
#else
    return reinterpret_cast<Function> (dlsym (handle, name));
#endif
}

#ifdef _WIN32
// Windows modules export InitDll and ExitDll in place of ModuleEntry and ModuleExit; the
// host calls them the same way, so they stand in for the Linux pair.
bool (*initDll)() = nullptr;
bool (*exitDll)() = nullptr;

bool callInitDll (void*) { return initDll != nullptr && initDll(); }
bool callExitDll() { return exitDll != nullptr && exitDll(); }
#endif
} // namespace

std::string Module::defaultPath()
{
    const auto* fromEnvironment = std::getenv ("QUENDRIX_VST3_MODULE");

    if (fromEnvironment != nullptr && *fromEnvironment != 0)
        return fromEnvironment;

    return QUENDRIX_VST3_MODULE_PATH;
}

Module::Module (const std::string& path)
{
#ifdef _WIN32
    libraryHandle = (void*) LoadLibraryA (path.c_str());

    if (libraryHandle == nullptr)
    {
        loadError = "LoadLibrary failed with error " + std::to_string (GetLastError());
        return;
    }

    initDll = findSymbol<bool (*)()> (libraryHandle, "InitDll");
    exitDll = findSymbol<bool (*)()> (libraryHandle, "ExitDll");
    moduleEntry = initDll != nullptr ? &callInitDll : nullptr;
    moduleExit = exitDll != nullptr ? &callExitDll : nullptr;
#else
    // RTLD_LOCAL keeps the module's symbols out of the global scope, as hosts load plug-ins.
    libraryHandle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (libraryHandle == nullptr)
    {
        const auto* reason = dlerror();
        loadError = "dlopen failed: " + std::string (reason != nullptr ? reason : "unknown");
        return;
    }

    moduleEntry = findSymbol<bool (*) (void*)> (libraryHandle, "ModuleEntry");
    moduleExit = findSymbol<bool (*)()> (libraryHandle, "ModuleExit");
#endif
    getPluginFactory = findSymbol<IPluginFactory* (PLUGIN_API*) ()> (libraryHandle, "GetPluginFactory");

    if (moduleEntry == nullptr || moduleExit == nullptr || getPluginFactory == nullptr)
    {
        loadError = "the module lacks ModuleEntry, ModuleExit or GetPluginFactory";
        return;
    }

    if (! moduleEntry (libraryHandle))
    {
        loadError = "ModuleEntry returned false";
        return;
    }

    entered = true;
    pluginFactory = owned (getPluginFactory());

    if (pluginFactory == nullptr)
    {
        loadError = "GetPluginFactory returned null";
        return;
    }

    // Hosts hand the factory their host context before creating anything.
    if (FUnknownPtr<IPluginFactory3> factory3 (pluginFactory); factory3 != nullptr)
        factory3->setHostContext (hostApplication);
}

Module::~Module()
{
    unload();

    if (sharedModule == this)
        sharedModule = nullptr;
}

bool Module::unload()
{
    if (libraryHandle == nullptr)
        return true;

    pluginFactory = nullptr;
    auto ok = true;

    if (entered)
        ok = moduleExit();

    entered = false;
#ifdef _WIN32
    ok = FreeLibrary ((HMODULE) libraryHandle) != 0 && ok;
#else
    ok = dlclose (libraryHandle) == 0 && ok;
#endif
    libraryHandle = nullptr;
    return ok;
}

Module& Module::shared()
{
    return *sharedModule;
}

void Module::setShared (Module* module)
{
    sharedModule = module;
}

//==============================================================================
std::vector<char> classIdAt (IPluginFactory& factory, int32 index)
{
    PClassInfo info {};

    if (factory.getClassInfo (index, &info) != kResultOk)
        return {};

    return { info.cid, info.cid + sizeof (TUID) };
}

PluginInstance::PluginInstance (Module& module, Connection connection)
    : host (module.host())
{
    auto& factory = *module.factory();

    // The audio module is the factory's first class.
    const auto componentId = classIdAt (factory, 0);
    void* created = nullptr;
    results.createComponent = factory.createInstance (componentId.data(), Vst::IComponent::iid, &created);
    componentPtr = owned (static_cast<Vst::IComponent*> (created));

    if (componentPtr == nullptr)
        return;

    results.initializeComponent = componentPtr->initialize (host);
    processorPtr = FUnknownPtr<Vst::IAudioProcessor> (componentPtr);

    if (connection == Connection::noController)
        return;

    TUID controllerId {};
    created = nullptr;

    if (componentPtr->getControllerClassId (controllerId) == kResultOk)
        results.createController = factory.createInstance (controllerId, Vst::IEditController::iid, &created);

    controllerPtr = owned (static_cast<Vst::IEditController*> (created));

    if (controllerPtr == nullptr)
        return;

    results.initializeController = controllerPtr->initialize (host);

    componentConnection = FUnknownPtr<Vst::IConnectionPoint> (componentPtr);
    controllerConnection = FUnknownPtr<Vst::IConnectionPoint> (controllerPtr);

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        if (connection == Connection::proxy)
        {
            componentProxy = owned (new ConnectionProxy (componentConnection));
            controllerProxy = owned (new ConnectionProxy (controllerConnection));
            results.connectComponent = componentProxy->connect (controllerConnection);
            results.connectController = controllerProxy->connect (componentConnection);
        }
        else
        {
            results.connectComponent = componentConnection->connect (controllerConnection);
            results.connectController = controllerConnection->connect (componentConnection);
        }
    }

    // The controller learns the component's state from the component's own stream.
    auto stream = owned (new MemoryStream());
    results.getState = componentPtr->getState (stream);
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    results.setComponentState = controllerPtr->setComponentState (stream);

    controllerPtr->setComponentHandler (componentHandler);
}

PluginInstance::~PluginInstance()
{
    shutDown();
}

bool PluginInstance::shutDown()
{
    auto ok = true;
    const auto check = [&ok] (tresult result) { ok = ok && succeeded (result); };

    if (active)
        check (stopProcessing());

    if (componentProxy != nullptr)
    {
        check (componentProxy->disconnect (controllerConnection));
        check (controllerProxy->disconnect (componentConnection));
    }
    else if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        check (componentConnection->disconnect (controllerConnection));
        check (controllerConnection->disconnect (componentConnection));
    }

    componentProxy = controllerProxy = nullptr;
    componentConnection = controllerConnection = nullptr;

    if (controllerPtr != nullptr)
    {
        check (controllerPtr->setComponentHandler (nullptr));
        check (controllerPtr->terminate());
        controllerPtr = nullptr;
    }

    processorPtr = nullptr;

    if (componentPtr != nullptr)
    {
        check (componentPtr->terminate());
        componentPtr = nullptr;
    }

    return ok;
}

tresult PluginInstance::startProcessing (double sampleRate, int32 maxBlockSize, int32 processMode,
                                         OnRefusedSetup onRefusedSetup)
{
    setup.processMode = processMode;
    setup.symbolicSampleSize = Vst::kSample32;
    setup.maxSamplesPerBlock = maxBlockSize;
    setup.sampleRate = sampleRate;

    const auto setupResult = processorPtr->setupProcessing (setup);

    if (setupResult != kResultOk && onRefusedSetup == OnRefusedSetup::stop)
        return setupResult;

    // Hosts activate the buses they use; JUCE's wrapper leaves the outputs of buses that
    // were never activated untouched.
    for (const auto direction : { Vst::kInput, Vst::kOutput })
    {
        for (int32 bus = 0; bus < componentPtr->getBusCount (Vst::kAudio, direction); ++bus)
        {
            const auto result = componentPtr->activateBus (Vst::kAudio, direction, bus, true);

            if (result != kResultOk)
                return result;
        }
    }

    if (const auto result = componentPtr->setActive (true); result != kResultOk)
        return result;

    active = true;

    if (const auto result = processorPtr->setProcessing (true); result != kResultOk)
        return result;

    return setupResult;
}

tresult PluginInstance::stopProcessing()
{
    const auto stopped = processorPtr->setProcessing (false);
    const auto deactivated = componentPtr->setActive (false);
    active = false;
    return succeeded (stopped) ? deactivated : stopped;
}

tresult PluginInstance::process (const Channels& input, Channels& output, Vst::IParameterChanges* changes)
{
    const auto numSamples = input.empty() ? 0 : (int32) input[0].size();

    Vst::SpeakerArrangement outputArrangement = 0;
    processorPtr->getBusArrangement (Vst::kOutput, 0, outputArrangement);
    const auto numOutputChannels = Vst::SpeakerArr::getChannelCount (outputArrangement);

    // The host owns separate input and output buffers; the plug-in must not rely on them
    // being the same memory.
    auto inputCopy = input;
    output.assign ((size_t) numOutputChannels, std::vector<float> ((size_t) numSamples, unwrittenMarker));

    std::vector<float*> inputPointers, outputPointers;

    for (auto& channel : inputCopy)
        inputPointers.push_back (channel.data());

    for (auto& channel : output)
        outputPointers.push_back (channel.data());

    outputChanges = owned (new ParameterChanges());
    return processBuffers (inputPointers, outputPointers, numSamples, changes, outputChanges);
}

tresult PluginInstance::processBuffers (std::vector<float*>& inputs, std::vector<float*>& outputs, int32 numSamples,
                                        Vst::IParameterChanges* changes, Vst::IParameterChanges* outputParameterChanges)
{
    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = (int32) inputs.size();
    inputBus.channelBuffers32 = inputs.data();
    outputBus.numChannels = (int32) outputs.size();
    outputBus.channelBuffers32 = outputs.data();

    Vst::ProcessData data;
    data.processMode = setup.processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = outputParameterChanges;

    return processorPtr->process (data);
}

std::vector<char> PluginInstance::getState() const
{
    auto stream = owned (new MemoryStream());

    if (componentPtr == nullptr || componentPtr->getState (stream) != kResultOk)
        return {};

    return stream->data();
}

tresult PluginInstance::setState (const std::vector<char>& bytes)
{
    auto stream = owned (new MemoryStream (bytes));
    const auto result = componentPtr->setState (stream);

    if (controllerPtr != nullptr)
    {
        // Hosts hand the controller the very stream they gave the component.
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        controllerPtr->setComponentState (stream);
    }

    return result;
}

tresult PluginInstance::flushParameters (Vst::IParameterChanges& changes)
{
    outputChanges = owned (new ParameterChanges());

    Vst::ProcessData data;
    data.processMode = setup.processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.inputParameterChanges = &changes;
    data.outputParameterChanges = outputChanges;
    return processorPtr->process (data);
}

} // namespace vst3host
