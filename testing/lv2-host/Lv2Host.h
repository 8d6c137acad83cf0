#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/**
    A small LV2 host for the tests: it finds the built bundle through lilv on a private
    LV2_PATH, as hosts find installed plug-ins, and talks to the plug-in only through LV2's
    interfaces: its audio and control ports and the state extension. Nothing here links JUCE.
*/
namespace lv2host
{
using Channels = std::vector<std::vector<float>>;

inline const std::string pluginUri = "https://ferrowyn.com/plugins/quendrix-bitcrusher";

/** The URID map and unmap features; the plug-in may map from any thread, so it locks. */
class UridMap
{
public:
    UridMap();

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid);

    LV2_URID_Map* mapFeature() noexcept { return &mapData; }
    LV2_URID_Unmap* unmapFeature() noexcept { return &unmapData; }

private:
    std::mutex lock;
    std::map<std::string, LV2_URID> urids;
    std::deque<std::string> uris; // stable storage, indexed by URID - 1
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

/** The lilv world with only the bundle under test on its path, loaded once per process. */
class World
{
public:
    /** The folder holding Quendrix.lv2: $QUENDRIX_LV2_PATH if set, else this build's. */
    static std::string defaultPath();

    static World& shared();

    explicit World (const std::string& lv2Path);
    ~World();

    World (const World&) = delete;
    World& operator= (const World&) = delete;

    LilvWorld* world() const noexcept { return lilvWorld; }
    const LilvPlugin* plugin() const noexcept { return lilvPlugin; }
    UridMap& urids() noexcept { return uridMap; }

private:
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
    UridMap uridMap;
};

/** The symbols of the parameters' input control ports, in their order. */
inline const std::vector<std::string> parameterSymbols { "bitDepthCrush", "bitCrushGain", "bitCrushMix" };

/** One value the plug-in stores through the state extension. */
struct StoredValue
{
    std::vector<char> bytes;
    std::string type;
    std::uint32_t flags = 0;
};

using StoredState = std::map<std::string, StoredValue>;

/** One instance, set up as a host sets it up: instantiated with the features it offers,
    every port connected (the atom ports to empty sequences), the parameters' control ports
    at their defaults, activated. The destructor deactivates and frees it. */
class PluginInstance
{
public:
    explicit PluginInstance (double sampleRate, std::uint32_t maxBlockLength = 4096,
                             World& world = World::shared());
    ~PluginInstance();

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    bool isValid() const noexcept { return instance != nullptr; }

    /** One run with the control ports as they are, the stereo input copied into the input
        ports. Returns the output ports' samples. */
    Channels run (const Channels& input);

    /** A run of no samples, as hosts make while no audio runs. */
    void runWithoutAudio();

    /** A parameter's control port, in the parameter's own units, from the next run on. */
    void setControl (const std::string& symbol, float value);
    float control (const std::string& symbol) const;
    const std::map<std::string, float>& controls() const noexcept { return controlValues; }

    /** The lv2:enabled port's value from the next run on. */
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled ? 1.0f : 0.0f; }

    void deactivate();
    void activate();

    /** The state extension's save, into a store of our own. */
    StoredState saveState();

    /** The state extension's restore, from the given values. */
    LV2_State_Status restoreState (const StoredState& state);

    LilvInstance* lilvInstance() const noexcept { return instance; }
    UridMap& urids() noexcept { return world.urids(); }

    /** The atom ports' capacity. */
    static constexpr size_t atomBufferSize = 16384;

private:
    void connectPort (const char* symbol, void* data);
    void prepareAtomPorts();

    World& world;
    LilvInstance* instance = nullptr;
    std::uint32_t maxBlock;
    std::int32_t maxBlockOption, minBlockOption = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedBlockFeature;
    std::vector<const LV2_Feature*> features;

    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<std::uint64_t> atomIn, atomOut; // 8-byte aligned, as atoms must be
    std::map<std::string, float> controlValues; // stable storage the control ports point into
    float latency = -1.0f, freeWheeling = 0.0f, enabled = 1.0f;
    bool active = false;
};

/** JUCE's base64 text of a block (MemoryBlock::toBase64Encoding's layout and alphabet), as
    the plug-in stores its processor state. */
std::string juceBase64 (const std::vector<std::uint8_t>& bytes);

/** The reverse of juceBase64; nothing when the text is not in that layout. */
std::optional<std::vector<std::uint8_t>> fromJuceBase64 (const std::string& text);

/** A stored value of type atom:String holding the text and its final zero. */
StoredValue stringValue (const std::string& text);

/** The key under which the plug-in stores its processor state. */
inline const std::string stateKey = pluginUri + ":StateString";

/** The processor blob in a saved state; empty when there is none in the expected layout. */
std::vector<std::uint8_t> processorBlob (const StoredState& state);

/** The parameter values the plug-in holds, by parameter ID, as the state it saves now
    tells them. */
std::map<std::string, float> heldValues (PluginInstance& plugin);

} // namespace lv2host
