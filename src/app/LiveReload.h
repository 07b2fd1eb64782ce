#pragma once
// Applies edits of the game's files to the running game (glimmerfen --watch), between frames:
// - a script (scripts/<id>.lua, compiled from its source, or LuaBin/<id>.lb): a class's methods
//   are replaced in place, so every live instance keeps its fields and runs the new methods from
//   its next call (and is ticked for the tick methods the class has now), and then each live
//   instance's "onReload" method, when its class has one, is called once; a plain script runs
//   again;
// - a shader part (GLShaders/<name>.vert or .frag) or a draw style: every program built from it
//   is linked again in place, so every material using it draws with the new one; when one of
//   them does not build, none takes the file. A material whose style's program failed when it
//   was made (the part had a mistake then) tries it again, and its drawables draw once it builds;
//   a material whose style's file did not load orders it again once it reads;
// - a texture's image (images/<key>.png), its description (textures/<key>.json): the texture is
//   filled again in place, so every material keeps it; a texture set: its textures are read
//   again and every material made from it binds them;
// - a template: what is made from it from now on is made from the new file;
// - a text table: the table's entries are replaced and every label showing one lays out again;
// - a font: its face is opened again in place, and every label it draws lays out again.
// A scene restart (requestSceneRestart: the key Ctrl+R, or a script's Editing.restartScene())
// makes the current scene again from its template's file at the start of the next frame: every
// entity under the world's root that was made from a template is replaced by a new one made from
// the file as it is now, after the viewports are removed (a scene makes its own in its "init").
// The saves, the settings and the achievements stay as they are.
// Each file is reported once: "Reloaded <file>" when it was taken, or "<file> was not reloaded"
// after the reader has named the mistake (its file and line), when the game goes on with the last
// good version. Nothing a player keeps (saves, settings, achievements) is written.
//
// Frame thread only, at the start of a frame (no script runs).

#include <cstdint>
#include <string>
#include <vector>

namespace vell {

class Asset;
class DrawStyleAsset;
class VellPlayerImpl;
struct HashId;
struct ShaderCacheEntry;
struct ShaderProgramDesc;

class LiveReload {
public:
    explicit LiveReload(VellPlayerImpl& player);

    // Applies each changed file (a path relative to the game's folder) in order.
    void apply(const std::vector<std::string>& changed);

    // Asks for a scene restart at the start of the next frame.
    void requestSceneRestart() { restartRequested_ = true; }
    // Restarts the scene when asked to; nothing otherwise. Frame start, after apply.
    void applyRequests();
    // Makes the script module "Editing" ("restartScene") reach this object, while it lives.
    void publishScriptModule();
    ~LiveReload();
    LiveReload(const LiveReload&) = delete;
    LiveReload& operator=(const LiveReload&) = delete;

    uint32_t reloadedCount() const { return reloaded_; }
    uint32_t restartCount() const { return restarts_; }
    uint32_t failedCount() const { return failed_; }

private:
    enum class Outcome : uint8_t { Reloaded, Failed, Ignored };

    Outcome applyOne(const std::string& file);
    Outcome reloadScript(const std::string& file, const std::string& id);
    Outcome reloadAsset(const std::string& file);
    Outcome reloadAssetOf(const std::string& file, Asset* asset);
    // Every program built from the shader part file, linked again.
    Outcome reloadShaderFile(const std::string& file);
    // The programs of the cache entries built again (with descriptions[i] when not null), taken
    // all or none.
    Outcome rebuildPrograms(const std::vector<ShaderCacheEntry*>& entries,
                            const std::vector<const ShaderProgramDesc*>& descriptions);
    // Every material whose draw style's program failed when it was made, and whose style is style
    // (or, with style null, names the shader part file), tries its program again; Failed when one
    // still fails.
    Outcome remakeFailedMaterials(const std::string& shaderFile, const DrawStyleAsset* style);
    // The draw style of the key read from its file, which failed to load when materials ordered
    // it: when it reads now, every such material orders it again; Failed when it still does not.
    Outcome reorderDrawStyle(const std::string& file, const HashId& key);
    // The texture of the key read again; Reloaded when none of that key is in use.
    Outcome reloadTexture(const std::string& file, const HashId& key);
    // Every material made from the texture set binds what it names now.
    void retexture(uint32_t textureSetId);
    // On every registered script component whose class is, or derives from, the class of that
    // type id: ticks for the tick methods the class has now, then "onReload".
    void afterClassReload(uint32_t classTypeId);
    // Lays out again every label that shows an entry of the table, or that the font draws.
    void relayoutLabels(const Asset* tableOrFont);
    // The scene made again; false, with the old scene kept, when a template cannot be made.
    bool restartScene();
    // Whether the include file lists id as a plain script.
    bool isPlainScript(const std::string& id) const;

    VellPlayerImpl& player_;
    uint32_t reloaded_ = 0;
    uint32_t failed_ = 0;
    uint32_t restarts_ = 0;
    bool restartRequested_ = false;
};

// While watching, the game's scripts load from their sources (scripts/<id>.lua) where the game's
// folder has them, so a game's source folder plays without its scripts compiled. Set before the
// player starts.
void setScriptSourcesFirst(bool sourcesFirst);
bool scriptSourcesFirst();

}  // namespace vell
