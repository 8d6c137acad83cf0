#include "FactoryPresets.h"
#include "ReplaceFile.h"
#include "Vst3PresetFile.h"

#include "Vst3Host.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

/**
    Writes one .vstpreset file per factory preset into a folder, from the built module: each
    preset's values are set on a new instance as a host sets typed values (the controller
    converts the text, the component receives the change), and the file holds exactly the
    states the module's component and controller then write.

        quendrix_vst3_preset_writer MODULE FOLDER

    The folder is the build's own: a .vstpreset file in it that is no factory preset is removed.
*/
namespace
{
using namespace Steinberg;

struct Failure
{
    std::string message;
};

void check (tresult result, const std::string& what)
{
    if (result != kResultOk)
        throw Failure{what + " failed (" + std::to_string (result) + ")"};
}

/** The module's parameter IDs by title, as a host lists them. */
std::map<std::string, Vst::ParamID> parameterIds (Vst::IEditController& controller)
{
    std::map<std::string, Vst::ParamID> ids;

    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        check (controller.getParameterInfo (i, info), "getParameterInfo");
        ids[vst3host::toAscii (info.title)] = info.id;
    }

    return ids;
}

std::string textOf (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", (double)value);
    return text;
}

/** The component's and the controller's state for one preset. */
std::pair<std::vector<char>, std::vector<char>> statesFor (vst3host::Module& module,
                                                           const FactoryPreset& preset)
{
    vst3host::PluginInstance instance (module);

    if (instance.component() == nullptr || instance.controller() == nullptr)
        throw Failure{"the module's component or controller cannot be created"};

    check (instance.setupResults().initializeComponent, "initialising the component");
    check (instance.setupResults().initializeController, "initialising the controller");

    const auto ids = parameterIds (*instance.controller());
    auto changes = owned (new vst3host::ParameterChanges());

    for (const auto& [title, value] : {std::pair{"Bit Depth", preset.bitDepth},
                                       std::pair{"Volume", preset.volume}, std::pair{"Mix", preset.mix}})
    {
        const auto id = ids.find (title);

        if (id == ids.end())
            throw Failure{std::string ("the module has no parameter \"") + title + "\""};

        Vst::String128 text{};
        vst3host::fromAscii (textOf (value), text, 128);
        Vst::ParamValue normalised = 0;
        check (instance.controller()->getParamValueByString (id->second, text, normalised),
               std::string ("converting the value of \"") + title + "\"");

        changes->add (id->second, normalised);
        check (instance.controller()->setParamNormalized (id->second, normalised), "setParamNormalized");
    }

    check (instance.flushParameters (*changes), "handing the values to the component");

    auto componentStream = owned (new vst3host::MemoryStream());
    check (instance.component()->getState (componentStream), "the component's getState");

    // JUCE's controller keeps no state of its own and answers kNotImplemented, writing
    // nothing; the chunk is there all the same, as hosts write it.
    auto controllerStream = owned (new vst3host::MemoryStream());
    const auto controllerResult = instance.controller()->getState (controllerStream);

    if (controllerResult != kResultOk && controllerResult != kNotImplemented)
        check (controllerResult, "the controller's getState");

    return {componentStream->data(), controllerStream->data()};
}

std::string classIdText (IPluginFactory& factory)
{
    const auto bytes = vst3host::classIdAt (factory, 0);

    if (bytes.size() != sizeof (TUID))
        throw Failure{"the factory has no audio module class"};

    char8 text[33]{};
    FUID::fromTUID (reinterpret_cast<const char8*> (bytes.data())).toString (text);
    return text;
}

std::string pluginCategory (IPluginFactory& factory)
{
    FUnknownPtr<IPluginFactory2> factory2 (&factory);
    PClassInfo2 info{};

    if (factory2 == nullptr || factory2->getClassInfo2 (0, &info) != kResultOk)
        throw Failure{"the factory gives no sub-categories"};

    return info.subCategories;
}

void writePresets (const std::string& modulePath, const std::filesystem::path& folder)
{
    vst3host::Module module (modulePath);

    if (!module.error().empty())
        throw Failure{"cannot load " + modulePath + ": " + module.error()};

    PClassInfo info{};
    check (module.factory()->getClassInfo (0, &info), "getClassInfo");

    const auto classId = classIdText (*module.factory());
    const auto category = pluginCategory (*module.factory());
    std::filesystem::create_directories (folder);
    std::set<std::filesystem::path> written;

    for (const auto& preset : FactoryPresets::all())
    {
        const auto [component, controller] = statesFor (module, preset);
        const auto bytes = Vst3PresetFile::write (
            classId, component, controller,
            Vst3PresetFile::metaInfo (info.name, category, preset.name, preset.description));

        const auto path = folder / FactoryPresets::fileName (preset);
        std::string error;

        if (!replaceFile (path, bytes, error))
            throw Failure{error};

        written.insert (path);
    }

    for (const auto& entry : std::filesystem::directory_iterator (folder))
        if (entry.path().extension() == ".vstpreset" && written.count (entry.path()) == 0)
            std::filesystem::remove (entry.path());

    if (!module.unload())
        throw Failure{"the module did not unload cleanly"};
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: quendrix_vst3_preset_writer MODULE FOLDER" << std::endl;
        return 2;
    }

    try
    {
        writePresets (argv[1], argv[2]);
    }
    catch (const Failure& failure)
    {
        std::cerr << "quendrix_vst3_preset_writer: " << failure.message << std::endl;
        return 1;
    }
    catch (const std::exception& exception)
    {
        std::cerr << "quendrix_vst3_preset_writer: " << exception.what() << std::endl;
        return 1;
    }

    return 0;
}
