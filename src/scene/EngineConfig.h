#pragma once
// The engine configuration file: development settings of the engine (the content root and the
// folders of unprocessed development assets), read from an absolute path outside the game's
// resources. It is a development aid only: a shipped game never lets it move its content root,
// so the root is applied only when the game application is started with kEngineConfigOption.

#include <cstdint>

namespace vell {

class CoreContext;
class FilePath;
struct ConfigNode;

inline constexpr const char* kEngineConfigFile = "/vell-config.json";
// The start-up option that asks for the engine configuration file.
inline constexpr const char* kEngineConfigOption = "--dev-config";

// Whether the command line holds kEngineConfigOption (argv[0], the program, is not looked at).
bool isEngineConfigRequested(int argc, const char* const* argv);

// Loads the file into a root cursor that owns its tree; false (reported by the config reader)
// when it is missing or not valid JSON.
bool loadEngineConfig(CoreContext& core, ConfigNode& out);
bool loadEngineConfig(CoreContext& core, const FilePath& path, ConfigNode& out);
// Frees the tree a root cursor owns and empties the cursor.
void releaseEngineConfig(ConfigNode& config);
// The object "vell-config", or the empty cursor.
ConfigNode getEngineConfigObject(const ConfigNode& config);

// Readers of "vell-config": each writes its value (or the default, "../../" for the root and the
// empty path for the others), cut to 507 characters, and gives true when the key is there.
bool getEngineRootPath(const ConfigNode& object, FilePath& out);
bool getRawTexturesPath(const ConfigNode& object, FilePath& out);
bool getDevTexturesPath(const ConfigNode& object, FilePath& out);
bool getDevSmallTexturesPath(const ConfigNode& object, FilePath& out);
bool getDevPvrTexturesPath(const ConfigNode& object, FilePath& out);
bool getDevMeshesPath(const ConfigNode& object, FilePath& out);
bool getDevAudioPath(const ConfigNode& object, FilePath& out);
bool getDevFontsPath(const ConfigNode& object, FilePath& out);
bool getDevImagesPath(const ConfigNode& object, FilePath& out);

// When requested, loads the file and makes its "root-path" the environment's base folder. Not
// requested, or without the file, the base folder stays. True when it was changed.
bool applyEngineConfigRootPath(CoreContext& core, bool requested);
bool applyEngineConfigRootPath(CoreContext& core, bool requested, const FilePath& path);

}  // namespace vell
