#include "Lv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lv2host
{
UridMap::UridMap()
{
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<UridMap*> (handle)->map (uri); };

    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<UridMap*> (handle)->unmap (urid); };
}

LV2_URID UridMap::map (const char* uri)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto [it, inserted] = urids.emplace (uri, (LV2_URID) uris.size() + 1);

    if (inserted)
        uris.push_back (uri);

    return it->second;
}

const char* UridMap::unmap (LV2_URID urid)
{
    const std::lock_guard<std::mutex> guard (lock);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

//==============================================================================
std::string World::defaultPath()
{
    if (const auto* path = std::getenv ("QUENDRIX_LV2_PATH"))
        return path;

    return QUENDRIX_LV2_PATH;
}

World& World::shared()
{
    static World world (defaultPath());
    return world;
}

World::World (const std::string& lv2Path) : lilvWorld (lilv_world_new())
{
    auto* path = lilv_new_string (lilvWorld, lv2Path.c_str());
    lilv_world_set_option (lilvWorld, LILV_OPTION_LV2_PATH, path);
    lilv_node_free (path);
    lilv_world_load_all (lilvWorld);

    auto* uri = lilv_new_uri (lilvWorld, pluginUri.c_str());
    lilvPlugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uri);
    lilv_node_free (uri);
}

World::~World()
{
    lilv_world_free (lilvWorld);
}

//==============================================================================
PluginInstance::PluginInstance (double sampleRate, std::uint32_t maxBlockLength, World& worldToUse)
    : world (worldToUse),
      maxBlock (maxBlockLength),
      maxBlockOption ((std::int32_t) maxBlockLength),
      audioIn (2, std::vector<float> (maxBlockLength)),
      audioOut (2, std::vector<float> (maxBlockLength)),
      atomIn (atomBufferSize / sizeof (std::uint64_t)),
      atomOut (atomBufferSize / sizeof (std::uint64_t))
{
    if (world.plugin() == nullptr)
        return;

    auto& map = urids();
    const auto intType = map.map (LV2_ATOM__Int);
    const auto maxKey = map.map (LV2_BUF_SIZE__maxBlockLength);
    const auto minKey = map.map (LV2_BUF_SIZE__minBlockLength);
    options = { { LV2_OPTIONS_INSTANCE, 0, maxKey, sizeof (std::int32_t), intType, &maxBlockOption },
                { LV2_OPTIONS_INSTANCE, 0, minKey, sizeof (std::int32_t), intType, &minBlockOption },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

    mapFeature = { LV2_URID__map, map.mapFeature() };
    unmapFeature = { LV2_URID__unmap, map.unmapFeature() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };

    instance = lilv_plugin_instantiate (world.plugin(), sampleRate, features.data());

    if (instance == nullptr)
        return;

    connectPort ("audio_in_1", audioIn[0].data());
    connectPort ("audio_in_2", audioIn[1].data());
    connectPort ("audio_out_1", audioOut[0].data());
    connectPort ("audio_out_2", audioOut[1].data());
    connectPort ("in", atomIn.data());
    connectPort ("out", atomOut.data());
    connectPort ("latency", &latency);
    connectPort ("freeWheeling", &freeWheeling);
    connectPort ("enabled", &enabled);

    // Each parameter's control port starts at its default, as hosts set them.
    for (const auto& symbol : parameterSymbols)
    {
        auto* symbolNode = lilv_new_string (world.world(), symbol.c_str());
        const auto* port = lilv_plugin_get_port_by_symbol (world.plugin(), symbolNode);
        lilv_node_free (symbolNode);

        if (port == nullptr)
            throw std::runtime_error ("the plug-in has no control port " + symbol);

        LilvNode* defaultValue = nullptr;
        lilv_port_get_range (world.plugin(), port, &defaultValue, nullptr, nullptr);
        controlValues[symbol] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
        lilv_node_free (defaultValue);
        connectPort (symbol.c_str(), &controlValues[symbol]);
    }

    activate();
}

PluginInstance::~PluginInstance()
{
    if (instance == nullptr)
        return;

    deactivate();
    lilv_instance_free (instance);
}

void PluginInstance::connectPort (const char* symbol, void* data)
{
    auto* symbolNode = lilv_new_string (world.world(), symbol);
    const auto* port = lilv_plugin_get_port_by_symbol (world.plugin(), symbolNode);
    lilv_node_free (symbolNode);

    if (port == nullptr)
        throw std::runtime_error (std::string ("the plug-in has no port ") + symbol);

    lilv_instance_connect_port (instance, lilv_port_get_index (world.plugin(), port), data);
}

void PluginInstance::activate()
{
    if (! active)
        lilv_instance_activate (instance);

    active = true;
}

void PluginInstance::deactivate()
{
    if (active)
        lilv_instance_deactivate (instance);

    active = false;
}

void PluginInstance::setControl (const std::string& symbol, float value)
{
    const auto it = controlValues.find (symbol);

    if (it == controlValues.end())
        throw std::runtime_error ("the plug-in has no control port " + symbol);

    it->second = value;
}

float PluginInstance::control (const std::string& symbol) const
{
    return controlValues.at (symbol);
}

void PluginInstance::prepareAtomPorts()
{
    // An empty input sequence, and the output's whole buffer offered as a chunk, as hosts do.
    auto& map = urids();
    auto* input = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
    input->atom.size = sizeof (LV2_Atom_Sequence_Body);
    input->atom.type = map.map (LV2_ATOM__Sequence);
    input->body.unit = 0;
    input->body.pad = 0;

    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
    output->atom.size = (std::uint32_t) (atomBufferSize - sizeof (LV2_Atom));
    output->atom.type = map.map (LV2_ATOM__Chunk);
}

Channels PluginInstance::run (const Channels& input)
{
    const auto numSamples = input.empty() ? 0 : input[0].size();

    if (numSamples > maxBlock)
        throw std::runtime_error ("a block longer than the instance was told");

    for (size_t c = 0; c < audioIn.size(); ++c)
    {
        std::copy (input[c].begin(), input[c].end(), audioIn[c].begin());
        std::fill (audioOut[c].begin(), audioOut[c].end(), -3.0e38f); // shows samples never written
    }

    prepareAtomPorts();
    lilv_instance_run (instance, (std::uint32_t) numSamples);

    Channels output;

    for (const auto& channel : audioOut)
        output.emplace_back (channel.begin(), channel.begin() + (long) numSamples);

    return output;
}

void PluginInstance::runWithoutAudio()
{
    prepareAtomPorts();
    lilv_instance_run (instance, 0);
}

//==============================================================================
namespace
{
struct StateAccess
{
    PluginInstance& plugin;
    StoredState& state;
};

const LV2_State_Interface* stateInterface (LilvInstance* instance)
{
    return static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (instance, LV2_STATE__interface));
}
} // namespace

StoredState PluginInstance::saveState()
{
    StoredState state;
    StateAccess access { *this, state };

    const auto store = [] (LV2_State_Handle handle, std::uint32_t key, const void* value, size_t size,
                           std::uint32_t type, std::uint32_t flags) -> LV2_State_Status
    {
        auto& [plugin, stored] = *static_cast<StateAccess*> (handle);
        const auto* bytes = static_cast<const char*> (value);
        stored[plugin.urids().unmap (key)] = { { bytes, bytes + size }, plugin.urids().unmap (type), flags };
        return LV2_STATE_SUCCESS;
    };

    if (const auto* extension = stateInterface (instance))
        extension->save (lilv_instance_get_handle (instance), store, &access,
                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());

    return state;
}

LV2_State_Status PluginInstance::restoreState (const StoredState& state)
{
    auto copy = state;
    StateAccess access { *this, copy };

    const auto retrieve = [] (LV2_State_Handle handle, std::uint32_t key, size_t* size, std::uint32_t* type,
                              std::uint32_t* flags) -> const void*
    {
        auto& [plugin, stored] = *static_cast<StateAccess*> (handle);
        const auto it = stored.find (plugin.urids().unmap (key));

        if (it == stored.end())
            return nullptr;

        *size = it->second.bytes.size();
        *type = plugin.urids().map (it->second.type.c_str());
        *flags = it->second.flags;
        return it->second.bytes.data();
    };

    const auto* extension = stateInterface (instance);

    if (extension == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    return extension->restore (lilv_instance_get_handle (instance), retrieve, &access, 0, features.data());
}

//==============================================================================
namespace
{
constexpr char base64Alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
}

// JUCE's layout: the byte count in decimal, a '.', then 6 bits per character, taken from the
// bytes' bits in order from each byte's least significant bit.
std::string juceBase64 (const std::vector<std::uint8_t>& bytes)
{
    const auto numChars = (bytes.size() * 8 + 5) / 6;
    auto text = std::to_string (bytes.size()) + ".";

    for (size_t i = 0; i < numChars; ++i)
    {
        int value = 0;

        for (size_t bit = 0; bit < 6; ++bit)
        {
            const auto at = i * 6 + bit;

            if (at / 8 < bytes.size() && ((bytes[at / 8] >> (at % 8)) & 1) != 0)
                value |= 1 << bit;
        }

        text += base64Alphabet[value];
    }

    return text;
}

std::optional<std::vector<std::uint8_t>> fromJuceBase64 (const std::string& text)
{
    const auto dot = text.find ('.');

    if (dot == std::string::npos || dot == 0 || text.find_first_not_of ("0123456789") < dot)
        return {};

    std::vector<std::uint8_t> bytes (std::stoul (text.substr (0, dot)));
    const auto encoded = text.substr (dot + 1);

    if (encoded.size() != (bytes.size() * 8 + 5) / 6)
        return {};

    for (size_t i = 0; i < encoded.size(); ++i)
    {
        const auto* found = std::strchr (base64Alphabet, encoded[i]);

        if (found == nullptr || encoded[i] == '\0')
            return {};

        const auto value = (int) (found - base64Alphabet);

        for (size_t bit = 0; bit < 6; ++bit)
        {
            const auto at = i * 6 + bit;

            if (at / 8 < bytes.size() && ((value >> bit) & 1) != 0)
                bytes[at / 8] = (std::uint8_t) (bytes[at / 8] | (1 << (at % 8)));
        }
    }

    return bytes;
}

std::vector<std::uint8_t> processorBlob (const StoredState& state)
{
    const auto it = state.find (stateKey);

    if (it == state.end() || it->second.bytes.empty() || it->second.bytes.back() != '\0')
        return {};

    return fromJuceBase64 (std::string (it->second.bytes.data())).value_or (std::vector<std::uint8_t> {});
}

std::map<std::string, float> heldValues (PluginInstance& plugin)
{
    // The blob's XML holds one <PARAM id="..." value="..."/> per parameter.
    const auto blob = processorBlob (plugin.saveState());
    const std::string text (blob.begin(), blob.end());
    std::map<std::string, float> values;

    for (auto at = text.find ("<PARAM id=\""); at != std::string::npos; at = text.find ("<PARAM id=\"", at + 1))
    {
        const auto idStart = at + 11;
        const auto idEnd = text.find ('"', idStart);
        const auto valueStart = text.find ("value=\"", idEnd);

        if (idEnd == std::string::npos || valueStart == std::string::npos)
            break;

        values[text.substr (idStart, idEnd - idStart)] = std::stof (text.substr (valueStart + 7));
    }

    return values;
}

StoredValue stringValue (const std::string& text)
{
    std::vector<char> bytes (text.begin(), text.end());
    bytes.push_back ('\0');
    return { bytes, LV2_ATOM__String, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE };
}

} // namespace lv2host
