/*
 * Reads the engine's development settings from a JSON file and can move the environment's base
 * folder to the one they give. A loaded file is a root cursor; getEngineConfigObject takes the
 * settings object from it, the path readers work on that object, and releaseEngineConfig ends the
 * cursor's use. applyEngineConfigRootPath goes through that whole sequence itself and needs only
 * the answer of isEngineConfigRequested.
 */
#include "scene/EngineConfig.h"

#include "core/ConfigUtils.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"

#include <cstring>
#include <string>

namespace vell {

namespace {

// Writes out whether or not the key is there, so a caller that ignores the result still gets the
// default. The key also goes into the text handed to fromOutside, so that a message about a bad
// value can name its setting.
bool readPath(const ConfigNode& object, const char* key, const char* defaultText, FilePath& out) {
    // One byte more than a path holds, so that a value too long reads as too long, not cut.
    char buffer[FilePath::kCapacity + 1];
    const bool present = config_utils::readString(object, key, buffer, sizeof(buffer), defaultText);
    out = FilePath::fromOutside(buffer, (std::string("The engine configuration's ") + key).c_str());
    return present;
}

}  // namespace

bool isEngineConfigRequested(int argc, const char* const* argv) {
    // A null entry is passed over before the comparison, as strcmp may not be given one.
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && std::strcmp(argv[i], kEngineConfigOption) == 0) return true;
    return false;
}

bool loadEngineConfig(CoreContext& core, ConfigNode& out) {
    return loadEngineConfig(core, FilePath(kEngineConfigFile), out);
}

bool loadEngineConfig(CoreContext& core, const FilePath& path, ConfigNode& out) {
    return config_utils::loadConfigFile(core, path, out);
}

void releaseEngineConfig(ConfigNode& config) { config_utils::releaseConfig(config); }

ConfigNode getEngineConfigObject(const ConfigNode& config) { return config_utils::findObject(config, "vell-config"); }

bool getEngineRootPath(const ConfigNode& object, FilePath& out) { return readPath(object, "root-path", "../../", out); }
bool getRawTexturesPath(const ConfigNode& object, FilePath& out) {
    return readPath(object, "raw-textures-path", "", out);
}
bool getDevTexturesPath(const ConfigNode& object, FilePath& out) {
    return readPath(object, "dev-textures-path", "", out);
}
bool getDevSmallTexturesPath(const ConfigNode& object, FilePath& out) {
    return readPath(object, "dev-small-textures-path", "", out);
}
bool getDevPvrTexturesPath(const ConfigNode& object, FilePath& out) {
    return readPath(object, "dev-pvr-textures-path", "", out);
}
bool getDevMeshesPath(const ConfigNode& object, FilePath& out) { return readPath(object, "dev-meshes-path", "", out); }
bool getDevAudioPath(const ConfigNode& object, FilePath& out) { return readPath(object, "dev-audio-path", "", out); }
bool getDevFontsPath(const ConfigNode& object, FilePath& out) { return readPath(object, "dev-fonts-path", "", out); }
bool getDevImagesPath(const ConfigNode& object, FilePath& out) { return readPath(object, "dev-images-path", "", out); }

bool applyEngineConfigRootPath(CoreContext& core, bool requested) {
    return applyEngineConfigRootPath(core, requested, FilePath(kEngineConfigFile));
}

bool applyEngineConfigRootPath(CoreContext& core, bool requested, const FilePath& path) {
    if (!requested) return false;
    ConfigNode config;
    // Nothing has touched the environment yet, so a failed load keeps its base folder.
    if (!loadEngineConfig(core, path, config)) return false;
    FilePath root;
    // The result is ignored on purpose: a file that loads but lacks "root-path" still sets the
    // base folder to "../../", and the function gives true.
    getEngineRootPath(getEngineConfigObject(config), root);
    core.environment()->setBasePath(root);
    releaseEngineConfig(config);
    return true;
}

}  // namespace vell
