#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

/**
    A small VST3 host for the module tests: it loads a built module the way a host does and
    talks to it only through the SDK's interfaces. Nothing here links the plug-in or JUCE.
*/
namespace vst3host
{
using namespace Steinberg;

using Channels = std::vector<std::vector<float>>;

/** The ASCII text of a UTF-16 string from the SDK, with '?' for anything outside ASCII. */
std::string toAscii (const char16* text);

/** An SDK string (String128 and the like) filled from ASCII text. */
void fromAscii (const std::string& text, char16* destination, size_t capacity);

//==============================================================================
/** Reference counting and queryInterface for the host's objects, over the listed
    interfaces. Instances live on the heap and are held through IPtr. */
template <typename... Interfaces>
class HostObject : public Interfaces...
{
public:
    HostObject() = default;
    HostObject (const HostObject&) = delete;
    HostObject& operator= (const HostObject&) = delete;
    virtual ~HostObject() = default;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        void* found = nullptr;

        const auto offer = [&found, iid] (void* candidate, const FUID& candidateIid)
        {
            if (found == nullptr && FUnknownPrivate::iidEqual (iid, candidateIid))
                found = candidate;
        };

        offer (static_cast<FUnknown*> (static_cast<FirstInterface*> (this)), FUnknown::iid);
        (offer (static_cast<Interfaces*> (this), Interfaces::iid), ...);

        *obj = found;

        if (found == nullptr)
            return kNoInterface;

        addRef();
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return ++refCount; }

    uint32 PLUGIN_API release() override
    {
        const auto remaining = --refCount;

        if (remaining == 0)
            delete this;

        return remaining;
    }

private:
    using FirstInterface = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    std::atomic<uint32> refCount { 1 };
};

//==============================================================================
/** A growable in-memory stream, as hosts hand to getState and setState. */
class MemoryStream : public HostObject<IBStream, ISizeableStream>
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> initialBytes) : bytes (std::move (initialBytes)) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell (int64* pos) override;
    tresult PLUGIN_API getStreamSize (int64& size) override;
    tresult PLUGIN_API setStreamSize (int64 size) override;

    const std::vector<char>& data() const noexcept { return bytes; }
    int64 position() const noexcept { return cursor; }

private:
    std::vector<char> bytes;
    int64 cursor = 0;
};

//==============================================================================
/** One parameter's automation points for a block, kept in order of their offsets. */
class ParamValueQueue : public HostObject<Vst::IParamValueQueue>
{
public:
    explicit ParamValueQueue (Vst::ParamID id) : paramId (id) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return paramId; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override;

private:
    Vst::ParamID paramId;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

/** The parameter changes that go with one process() call. */
class ParameterChanges : public HostObject<Vst::IParameterChanges>
{
public:
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override;

    /** Adds one point, as a host does for a knob move or an automation value. */
    void add (Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset = 0);

private:
    std::vector<IPtr<ParamValueQueue>> queues;
};

//==============================================================================
/** A key-value store for messages between component and controller. */
class AttributeList : public HostObject<Vst::IAttributeList>
{
public:
    tresult PLUGIN_API setInt (AttrID id, int64 value) override;
    tresult PLUGIN_API getInt (AttrID id, int64& value) override;
    tresult PLUGIN_API setFloat (AttrID id, double value) override;
    tresult PLUGIN_API getFloat (AttrID id, double& value) override;
    tresult PLUGIN_API setString (AttrID id, const Vst::TChar* string) override;
    tresult PLUGIN_API getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes) override;
    tresult PLUGIN_API setBinary (AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult PLUGIN_API getBinary (AttrID id, const void*& data, uint32& sizeInBytes) override;

private:
    using Value = std::variant<int64, double, std::u16string, std::vector<char>>;

    template <typename T>
    const T* find (AttrID id) const;

    template <typename T>
    tresult store (AttrID id, T value);

    template <typename T>
    tresult load (AttrID id, T& value) const;

    std::map<std::string, Value> values;
};

class Message : public HostObject<Vst::IMessage>
{
public:
    FIDString PLUGIN_API getMessageID() override { return messageId.c_str(); }
    void PLUGIN_API setMessageID (FIDString id) override { messageId = id != nullptr ? id : ""; }
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

private:
    std::string messageId;
    IPtr<AttributeList> attributes = owned (new AttributeList());
};

/** The host's side of the plug-in's host context: a name and the objects a plug-in may ask
    the host to create (messages and attribute lists). */
class HostApplication : public HostObject<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override;
    tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override;
};

/** Records what the controller reports to the host. The plug-in may call it from its own
    message thread, so every access is locked. */
class ComponentHandler : public HostObject<Vst::IComponentHandler>
{
public:
    struct Edit
    {
        enum Kind
        {
            begin,
            perform,
            end
        };

        Kind kind;
        Vst::ParamID id;
        Vst::ParamValue value;
    };

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override;
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue valueNormalized) override;
    tresult PLUGIN_API endEdit (Vst::ParamID id) override;
    tresult PLUGIN_API restartComponent (int32 flags) override;

    std::vector<Edit> edits() const;
    std::vector<int32> restarts() const;

private:
    mutable std::mutex lock;
    std::vector<Edit> editLog;
    std::vector<int32> restartLog;
};

/** A connection point that stands between component and controller and passes messages on,
    as hosts that keep the two apart (or in different processes) do. */
class ConnectionProxy : public HostObject<Vst::IConnectionPoint>
{
public:
    explicit ConnectionProxy (Vst::IConnectionPoint* sourceToUse) : source (sourceToUse) {}

    tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API notify (Vst::IMessage* message) override;

private:
    IPtr<Vst::IConnectionPoint> source, destination;
};

//==============================================================================
/** The loaded module: dlopen, ModuleEntry and GetPluginFactory on construction, and the
    reverse on destruction. */
class Module
{
public:
    /** The module under test: $QUENDRIX_VST3_MODULE if set, else the one this build made. */
    static std::string defaultPath();

    explicit Module (const std::string& path);
    ~Module();

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    /** Empty when the module loaded and its entry points ran; else what went wrong. */
    const std::string& error() const noexcept { return loadError; }

    IPluginFactory* factory() const noexcept { return pluginFactory; }
    Vst::IHostApplication* host() const noexcept { return hostApplication; }

    /** The exported entry points, for tests that call them again. */
    bool (*moduleEntry) (void*) = nullptr;
    bool (*moduleExit)() = nullptr;
    IPluginFactory* (PLUGIN_API* getPluginFactory)() = nullptr;

    void* handle() const noexcept { return libraryHandle; }

    /** Releases the factory, calls ModuleExit and unloads. Returns false when ModuleExit
        fails or the library does not close. Called by the destructor if not before. */
    bool unload();

    /** The process-wide module, which the test program loads before the first test. */
    static Module& shared();
    static void setShared (Module* module);

private:
    void* libraryHandle = nullptr;
    bool entered = false;
    IPtr<IPluginFactory> pluginFactory;
    IPtr<HostApplication> hostApplication = owned (new HostApplication());
    std::string loadError;
};

//==============================================================================
/** The class ID of the factory's class at an index. */
std::vector<char> classIdAt (IPluginFactory& factory, int32 index);

enum class Connection
{
    direct,      // component and controller connected to each other
    proxy,       // each connected to a host proxy that forwards messages
    noController // the component alone, as offline processors and some validators use it
};

/** One plug-in instance set up as a host sets it up: the component created and initialised,
    its controller created from getControllerClassId and initialised, the two connected, the
    component's state handed to the controller, and a component handler installed (all but
    the first step are left out with Connection::noController).
    The destructor stops processing and tears everything down in the reverse order. */
class PluginInstance
{
public:
    explicit PluginInstance (Module& module, Connection connection = Connection::direct);
    explicit PluginInstance (Connection connection = Connection::direct)
        : PluginInstance (Module::shared(), connection)
    {
    }
    ~PluginInstance();

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    Vst::IComponent* component() const noexcept { return componentPtr; }
    Vst::IAudioProcessor* processor() const noexcept { return processorPtr; }
    Vst::IEditController* controller() const noexcept { return controllerPtr; }
    ComponentHandler& handler() const noexcept { return *componentHandler; }

    /** The result of each step of the setup; kNotInitialized for steps not taken. */
    struct SetupResults
    {
        tresult createComponent = kNotInitialized, initializeComponent = kNotInitialized,
                createController = kNotInitialized, initializeController = kNotInitialized,
                connectComponent = kNotInitialized, connectController = kNotInitialized,
                getState = kNotInitialized, setComponentState = kNotInitialized;
    };

    const SetupResults& setupResults() const noexcept { return results; }

    //==========================================================================
    /** What startProcessing does when setupProcessing refuses the setup: stop there, or
        carry on with the rest as careless hosts do. */
    enum class OnRefusedSetup
    {
        stop,
        carryOn
    };

    /** setupProcessing, activation of every audio bus, setActive and setProcessing, as a
        host does before its first audio callback. Returns the first result that failed
        (with OnRefusedSetup::carryOn, setupProcessing's when the rest succeeded). */
    tresult startProcessing (double sampleRate, int32 maxBlockSize = 512, int32 processMode = Vst::kRealtime,
                             OnRefusedSetup onRefusedSetup = OnRefusedSetup::stop);

    /** setProcessing (false) and setActive (false). Returns the first result that failed. */
    tresult stopProcessing();

    bool isActive() const noexcept { return active; }

    /** One audio callback: the input channels in separate host buffers, outputs with as many
        channels as the output bus arrangement has. The outputs are filled with a marker first
        so that samples the plug-in never writes show up. */
    tresult process (const Channels& input, Channels& output, Vst::IParameterChanges* changes = nullptr);

    /** One audio callback in the channel buffers the host gives, wherever they lie (apart,
        in place, sharing memory or offset into each other), one bus each way. */
    tresult processBuffers (std::vector<float*>& inputs, std::vector<float*>& outputs, int32 numSamples,
                            Vst::IParameterChanges* changes = nullptr,
                            Vst::IParameterChanges* outputParameterChanges = nullptr);

    /** A process() call with no samples and no buses, which hosts use to deliver parameter
        changes while no audio runs. */
    tresult flushParameters (Vst::IParameterChanges& changes);

    /** The component's state as a host saves it: getState into a fresh memory stream. */
    std::vector<char> getState() const;

    /** Restores a saved state as a host loads a project: setState on the component with the
        stream at its start, then, when there is a controller, setComponentState with the
        same bytes. Returns the component's result. */
    tresult setState (const std::vector<char>& bytes);

    /** The changes the plug-in reported in the most recent process() call. */
    ParameterChanges& lastOutputChanges() const noexcept { return *outputChanges; }

    /** What process() writes into the outputs before the call. */
    static constexpr float unwrittenMarker = -3.0e38f;

    /** Stops processing, disconnects, terminates and releases both parts, as the
        destructor does. Returns true when every one of those calls succeeded. */
    bool shutDown();

private:
    IPtr<Vst::IComponent> componentPtr;
    IPtr<Vst::IAudioProcessor> processorPtr;
    IPtr<Vst::IEditController> controllerPtr;
    IPtr<Vst::IConnectionPoint> componentConnection, controllerConnection;
    IPtr<ConnectionProxy> componentProxy, controllerProxy;
    IPtr<ComponentHandler> componentHandler = owned (new ComponentHandler());
    IPtr<ParameterChanges> outputChanges = owned (new ParameterChanges());
    Vst::IHostApplication* host = nullptr;
    SetupResults results;
    Vst::ProcessSetup setup {};
    bool active = false;
};

/** True for kResultOk (which is also kResultTrue). */
inline bool succeeded (tresult result)
{
    return result == kResultOk;
}

} // namespace vst3host
