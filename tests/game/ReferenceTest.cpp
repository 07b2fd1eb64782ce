// The reference in docs/reference/ against a running engine (the demo's player): the component
// types with their properties, kinds, defaults and enum names; every script class and module with
// the functions the script context bound; the key names; what shaders receive. The lists are
// written from the registries; what people write beside them (a type's description, a function's
// arguments, results and effect, a shader input's meaning, how an input file makes a key the
// keyboard's mapping does not) is kept when the lists are renewed. The guide, the README and the
// page of the player's files may name only script functions and component types the engine has.
// VELL_RENEW_REFERENCE=1 rewrites the lists instead of comparing them.

#include "AppTestSupport.h"
#include "DemoTestSupport.h"

#include "app/LiveReload.h"
#include "app/VellPlayerImpl.h"
#include "app/linux/DunmarkControllerLinux.h"
#include "assets/formats/TextureChannel.h"
#include "core/HashId.h"
#include "core/ImageFiles.h"
#include "core/NamePath.h"
#include "core/TextForms.h"
#include "render/gl/GLLimits.h"
#include "render/gl/GLMaterial.h"
#include "render/gl/GLShaderProgram.h"
#include "scene/ComponentManager.h"
#include "scene/KeyCodes.h"
#include "scene/SceneLimits.h"
#include "scene/VellContext.h"
#include "script/LuaScriptContext.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vell::test {
namespace {

const char* const kRenewCommand =
    "VELL_RENEW_REFERENCE=1 build/test/tests/tests_game --gtest_filter='ReferenceTest.*'";

// One "## heading" of a reference file: the text people wrote under it, and its table's rows.
struct Section {
    std::string heading;
    std::string note;
    std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> splitRow(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '|' && line[i - 1] != '\\') {
            cells.push_back(trimText(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

// The sections of a reference file as written: headings, notes (the lines that are neither a
// table nor a generated line in italics) and table rows below the header.
std::map<std::string, Section> readSections(const std::string& text) {
    std::map<std::string, Section> sections;
    Section* current = nullptr;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("## ", 0) == 0) {
            current = &sections[line.substr(3)];
            current->heading = line.substr(3);
        } else if (current == nullptr || line.empty() || line[0] == '_') {
        } else if (line[0] == '|') {
            if (line.rfind("|---", 0) != 0) current->rows.push_back(splitRow(line));
        } else {
            current->note += (current->note.empty() ? "" : "\n") + line;
        }
    }
    return sections;
}

std::string code(const std::string& text) { return "`" + text + "`"; }
std::string uncode(const std::string& cell) {
    return cell.size() >= 2 && cell.front() == '`' && cell.back() == '`' ? cell.substr(1, cell.size() - 2) : cell;
}

std::string numbers(const float* values, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i != 0) text += ",";
        appendNumberText(text, values[i]);
    }
    return text;
}

// A default as a template writes it.
std::string defaultText(const PropertyDefinition& definition) {
    const PropertyValue& value = definition.defaultValue;
    switch (definition.type) {
        case PropertyBool: return value.boolValue ? "true" : "false";
        case PropertyInt: return std::to_string(value.intValue);
        case PropertyUInt: return std::to_string(value.uintValue);
        case PropertyEnum: return definition.enumNames[value.uintValue];
        case PropertyFloat: return numbers(&value.floatValue, 1);
        case PropertyVector2: return numbers(value.floats, 2);
        case PropertyVector3: return numbers(value.floats, 3);
        case PropertyVector4:
        case PropertyQuaternion: return numbers(value.floats, 4);
        case PropertyString: return value.string();
        case PropertyHashId:
        case PropertyAssetRef:
            if (value.hashId().hash == 0 || value.hashId().text[0] != '\0') return value.hashId().text;
            return "#" + std::to_string(value.hashId().hash);
        case PropertyEntityPath: {
            char text[kEntityPathTextSize];
            return value.entityPath().toString(text, sizeof(text)) ? text : "?";
        }
        default: return "";  // lists start empty
    }
}

std::string kindText(const PropertyDefinition& definition) {
    std::string kind = propertyTypeName(definition.type);
    if (definition.type == PropertyAssetRef) {
        const char* assetType = knownName(static_cast<uint32_t>(definition.assetType));
        kind += std::string(" (") + (assetType != nullptr ? assetType : "any") + ")";
    }
    return kind;
}

// "SpatialAnimationComponent" -> "spatial-animation"; the physics library's classes drop their
// "Bullet" prefix and the character controller is "character".
std::string dataName(const ComponentTypeInfo& type) {
    std::string name = type.className;
    if (name == "BulletCharacterControllerComponent") return "character";
    if (name.rfind("Bullet", 0) == 0) name = name.substr(6);
    if (name.size() > 9 && name.compare(name.size() - 9, 9, "Component") == 0) name.resize(name.size() - 9);
    std::string data;
    for (size_t i = 0; i < name.size(); ++i) {
        const bool upper = std::isupper(static_cast<unsigned char>(name[i])) != 0;
        const auto lower = [&](size_t at) {
            return at < name.size() && std::islower(static_cast<unsigned char>(name[at])) != 0;
        };
        // A word starts at a capital after a small letter, or at the last capital of an acronym.
        const bool wordStart = i > 0 && upper && (lower(i - 1) || lower(i + 1));
        if (wordStart) data += '-';
        data += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    }
    return data;
}

bool derivesFromScript(const ComponentTypeInfo& type) {
    const NamedId script("script");
    for (uint32_t i = 0; i < type.ancestorCount; ++i)
        if (static_cast<uint32_t>(type.ancestors[i]->typeId) == script.id) return true;
    return false;
}

const char* const kComponentsIntro =
    "# Component types\n\n"
    "Every component type the game application registers, by the name a template writes in \"type\", with each "
    "property a template (or `setPropertyByName`) may set: its kind (as `LuaMeta` files name kinds), its default "
    "and, for enums, the names it takes. Vectors and quaternions are written `\"x,y,z\"` and `\"x,y,z,w\"`; lists "
    "as items separated by `;`; a quaternion may also be `\"@x,y,z,degrees\"`. See [the guide](../guide.md) for "
    "how templates use them.\n\n"
    "In scripts each type has a class table named by its registered class, the name in brackets after the type: "
    "`<class>.TYPE` finds the component (`entity:getComponentByType(TextDataComponent.TYPE)`) and "
    "`<class>.ID_<PROPERTY>` (`-` as `_`, upper case) is a property's index. A table named otherwise has no "
    "`TYPE`: the character's is `BulletCharacterControllerComponent.TYPE`, and `CharacterComponent.TYPE` is nil. "
    "A component is handed to scripts as its own script class when the script API has one (`CharacterComponent` "
    "for the character), else as its nearest registered ancestor class; its functions are in "
    "[the script API](script-api.md).\n\n"
    "_The lists are written from the engine's registries and checked by `tests/game/ReferenceTest.cpp`; renew "
    "them with `VELL_RENEW_REFERENCE=1 build/test/tests/tests_game --gtest_filter='ReferenceTest.*'`. The text "
    "under each heading is written by hand and kept._\n";

// The keys of a "component" object that are no property, which the entity reader takes itself.
std::string componentKeysSection() {
    return "\n## Keys of a component\n\n"
           "| key | what it gives |\n|---|---|\n"
           "| `type` | the component's type: one of those below |\n"
           "| `name` | the component's instance name, at most " +
           std::to_string(kComponentNameSize - 1) +
           " bytes: a collision's `trigger-script`, `entity:getComponentByName(name)` and an `attrs` object's "
           "`component` find the component by it; a component without one is named by its `type` |\n"
           "| `class` | a `script` component's script class, which `scripts.json` lists |\n";
}

std::string componentsReference(const ComponentManager& components, const std::map<std::string, Section>& kept,
                                std::set<std::string>& names, std::vector<std::string>& problems) {
    std::vector<const ComponentTypeInfo*> types(components.getTypeCount());
    types.resize(components.getTypes(types.data(), static_cast<uint32_t>(types.size())));
    std::map<std::string, const ComponentTypeInfo*> byName;
    for (const ComponentTypeInfo* type : types) {
        if (derivesFromScript(*type)) continue;  // the game's script classes
        const std::string name = dataName(*type);
        if (NamedId(name.c_str()).id != static_cast<uint32_t>(type->typeId))
            problems.push_back("the data name of " + std::string(type->className) + " is not \"" + name +
                               "\": teach dataName() in tests/game/ReferenceTest.cpp its name");
        byName[name] = type;
        names.insert(name);
    }
    std::string text = kComponentsIntro + componentKeysSection();
    text += "\n## Class tables\n\n| type | class table |\n|---|---|\n";
    for (const auto& [name, type] : byName) text += "| " + code(name) + " | " + code(type->className) + " |\n";
    for (const auto& [name, type] : byName) {
        const std::string heading = code(name) + " (" + code(type->className) + ")";
        text += "\n## " + heading + "\n\n";
        auto found = kept.find(heading);
        if (found != kept.end() && !found->second.note.empty()) text += found->second.note + "\n\n";
        if (type->factory == nullptr) text += "_Abstract: the types below it carry its properties._\n\n";
        if (type->base != nullptr)
            text += "_First the properties of " + code(dataName(*type->base)) + ", then its own:_\n\n";
        const PropertyDefinitions& own = type->ownDefinitions;
        if (own.count() == 0) {
            text += "_No properties of its own._\n";
            continue;
        }
        text += "| property | kind | default | values |\n|---|---|---|---|\n";
        for (uint32_t p = 0; p < own.count(); ++p) {
            const PropertyDefinition& definition = own.definition(p);
            std::string values;
            for (const std::string& value : definition.enumNames) values += (values.empty() ? "" : ", ") + code(value);
            const std::string initial = defaultText(definition);
            text += "| " + code(definition.name) + " | " + kindText(definition) + " | " +
                    (initial.empty() ? "" : code(initial)) + " | " + values + " |\n";
        }
    }
    return text;
}

// Whether the value on top of the stack is a function bound by the engine: a C closure whose
// second upvalue is the "__self" key its readers look objects up by.
bool isBoundFunction(lua_State* state) {
    if (!lua_iscfunction(state, -1)) return false;
    if (lua_getupvalue(state, -1, 2) == nullptr) return false;
    const bool bound = lua_type(state, -1) == LUA_TSTRING && std::string(lua_tostring(state, -1)) == "__self";
    lua_pop(state, 1);
    return bound;
}

// The bound functions reachable from the globals, by global table: each table's fields, and
// "()" for a class whose own metatable makes it callable (a constructor).
std::map<std::string, std::set<std::string>> boundFunctions(lua_State* state,
                                                            const std::set<std::string>& scriptClasses) {
    std::map<std::string, std::set<std::string>> classes;
    lua_pushnil(state);
    while (lua_next(state, LUA_GLOBALSINDEX) != 0) {
        if (lua_type(state, -2) == LUA_TSTRING && lua_istable(state, -1)) {
            const std::string global = lua_tostring(state, -2);
            const bool metatable = global.size() > 3 && global.compare(global.size() - 3, 3, "_mt") == 0;
            if (!metatable && scriptClasses.count(global) == 0) {
                std::set<std::string> functions;
                lua_pushnil(state);
                while (lua_next(state, -2) != 0) {
                    if (lua_type(state, -2) == LUA_TSTRING && isBoundFunction(state))
                        functions.insert(lua_tostring(state, -2));
                    lua_pop(state, 1);
                }
                if (lua_getmetatable(state, -1) != 0) {
                    lua_getfield(state, -1, "__call");
                    if (isBoundFunction(state)) functions.insert("()");
                    lua_pop(state, 2);
                }
                if (!functions.empty()) classes[global] = functions;
            }
        }
        lua_pop(state, 1);
    }
    return classes;
}

const char* const kScriptApiIntro =
    "# Script API\n\n"
    "Every class and module the engine gives scripts, with each of its functions. A method is called with `:` on "
    "an object (`entity:getId()`), a class function or module function with `.` (`Component.inheritFrom(...)`, "
    "`vell_math.sqrt(x)`); `()` is the class called as a constructor (`Vec3(1, 2, 3)`). \"Arguments\" are those "
    "after `self`. A wrong count or kind of argument is a script error naming the script's line. See "
    "[the guide](../guide.md) for the events a script class declares and how scripts are listed.\n\n"
    "_The names are written from the engine's table of bound functions and checked by "
    "`tests/game/ReferenceTest.cpp`; renew them with `VELL_RENEW_REFERENCE=1 build/test/tests/tests_game "
    "--gtest_filter='ReferenceTest.*'`. The other columns and the text under each heading are written by hand "
    "and kept._\n";

std::string scriptApiReference(const std::map<std::string, std::set<std::string>>& classes,
                               const std::map<std::string, Section>& kept) {
    std::string text = kScriptApiIntro;
    for (const auto& [name, functions] : classes) {
        const std::string heading = code(name);
        text += "\n## " + heading + "\n\n";
        std::map<std::string, std::vector<std::string>> rows;
        auto found = kept.find(heading);
        if (found != kept.end()) {
            if (!found->second.note.empty()) text += found->second.note + "\n\n";
            for (const std::vector<std::string>& row : found->second.rows)
                if (!row.empty()) rows[uncode(row[0])] = row;
        }
        text += "| function | arguments | results | what it does |\n|---|---|---|---|\n";
        for (const std::string& function : functions) {
            std::vector<std::string> row = rows.count(function) != 0 ? rows[function] : std::vector<std::string>{};
            row.resize(4);
            text += "| " + code(function) + " | " + row[1] + " | " + row[2] + " | " + row[3] + " |\n";
        }
    }
    return text;
}

// The name an input file gives the keyboard key that produces code, or empty.
std::string inputKeyName(uint32_t code) {
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
        if (name == nullptr || *name == '\0') continue;
        const SDL_Keycode key = SDL_GetKeyFromName(name);
        if (key != SDLK_UNKNOWN && keyCodeForKey(key, false) == code) return SDL_GetKeyName(key);
    }
    return "";
}

const char* const kKeysIntro =
    "# Key names\n\n"
    "The names `World:isKeyDown` and `World:isKeyPressed` take, and how a `--input` file (\"<frame> keydown "
    "<name>\", \"<frame> mousedown left <x> <y>\"...) makes each. A name not in the list is never down.\n\n"
    "_The names are written from the engine's key table and the keyboard's mapping, and checked by "
    "`tests/game/ReferenceTest.cpp`; renew them with `VELL_RENEW_REFERENCE=1 build/test/tests/tests_game "
    "--gtest_filter='ReferenceTest.*'`. Where the keyboard's mapping gives no input-file name, the text in that "
    "column is written by hand and kept._\n";

std::string keysReference(const std::map<std::string, Section>& kept) {
    const std::string heading = "Keys";
    std::map<std::string, std::string> written;
    auto found = kept.find(heading);
    if (found != kept.end())
        for (const std::vector<std::string>& row : found->second.rows)
            if (row.size() >= 3) written[uncode(row[0])] = row[2];
    std::string text = std::string(kKeysIntro) + "\n## " + heading + "\n\n";
    text += "| name | code | in an input file |\n|---|---|---|\n";
    for (uint32_t c = 0; c < kKeyCodeCount; ++c) {
        const std::string input = inputKeyName(c);
        text += "| " + code(keyName(c)) + " | " + std::to_string(c) + " | " +
                (!input.empty() ? "keydown " + code(input) : written[keyName(c)]) + " |\n";
    }
    return text;
}

std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The rows people wrote in a section, by their first cell.
std::map<std::string, std::vector<std::string>> keptRows(const std::map<std::string, Section>& kept,
                                                         const std::string& heading) {
    std::map<std::string, std::vector<std::string>> rows;
    auto found = kept.find(heading);
    if (found != kept.end())
        for (const std::vector<std::string>& row : found->second.rows)
            if (!row.empty()) rows[uncode(row[0])] = row;
    return rows;
}

// The cell of a kept row, or empty.
std::string keptCell(std::map<std::string, std::vector<std::string>>& rows, const std::string& name, size_t cell) {
    auto found = rows.find(name);
    return found != rows.end() && found->second.size() > cell ? found->second[cell] : "";
}

const char* const kShadersIntro =
    "# What a shader receives\n\n"
    "A draw style's programs get, by these names, the vertex attributes of the mesh, the engine's uniforms and "
    "the textures of the material's texture set; a program declares only what it uses. See "
    "[the guide](../guide.md#draw-styles-and-shaders) for draw styles and a lit example.\n\n"
    "_The names are written from the renderer's tables and checked by `tests/game/ReferenceTest.cpp`; renew "
    "them with `VELL_RENEW_REFERENCE=1 build/test/tests/tests_game --gtest_filter='ReferenceTest.*'`. The last "
    "column of each table is written by hand and kept; a texture-set channel written there is checked too._\n";

// The uniforms the engine sets by name besides the renderer's table of built-in ones.
const char* const kOtherUniforms[] = {"u_boneMatrices", "u_uvOffset", "u_uvScale"};

// The "u_..." names written in the engine's C++ sources.
std::set<std::string> uniformNamesInSources() {
    std::set<std::string> names;
    const std::regex uniform(R"re("(u_[A-Za-z0-9]+)")re");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(VELL_SOURCE_DIR) + "/src")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string text = readAll(entry.path().string());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), uniform); it != std::sregex_iterator(); ++it)
            names.insert((*it)[1].str());
    }
    return names;
}

std::string shadersReference(const std::map<std::string, Section>& kept, std::vector<std::string>& problems) {
    std::string text = kShadersIntro;
    auto rows = keptRows(kept, "Attributes");
    text += "\n## Attributes\n\n| attribute | location | what it holds |\n|---|---|---|\n";
    for (uint32_t a = 0; a < kVertexAttributeCount; ++a)
        text += "| " + code(vertexAttributeName(a)) + " | " + std::to_string(a) + " | " +
                keptCell(rows, vertexAttributeName(a), 2) + " |\n";
    rows = keptRows(kept, "Uniforms");
    text += "\n## Uniforms\n\n| uniform | set | what it holds |\n|---|---|---|\n";
    for (uint32_t u = 0; u < kBuiltInUniformCount; ++u) {
        const int32_t scope = builtInUniformScope(static_cast<int32_t>(u));
        const char* set = scope == UniformScopeView     ? "per view"
                          : scope == UniformScopeObject ? "per object"
                                                        : "per material";
        text += "| " + code(builtInUniformName(static_cast<int32_t>(u))) + " | " + set + " | " +
                keptCell(rows, builtInUniformName(static_cast<int32_t>(u)), 2) + " |\n";
    }
    // The uniforms the engine sets by name outside the renderer's table: every "u_..." name in
    // the engine's sources is in one of the two tables.
    std::set<std::string> named(std::begin(kOtherUniforms), std::end(kOtherUniforms));
    for (uint32_t u = 0; u < kBuiltInUniformCount; ++u) named.insert(builtInUniformName(static_cast<int32_t>(u)));
    for (const std::string& name : uniformNamesInSources())
        if (named.count(name) == 0)
            problems.push_back("shaders.md: the engine sets the uniform " + name +
                               ", which no table lists: add it to kOtherUniforms in tests/game/ReferenceTest.cpp");
    rows = keptRows(kept, "Other uniforms");
    text += "\n## Other uniforms\n\n";
    auto found = kept.find("Other uniforms");
    if (found != kept.end() && !found->second.note.empty()) text += found->second.note + "\n\n";
    text += "| uniform | set | what it holds |\n|---|---|---|\n";
    for (const char* name : kOtherUniforms)
        text += "| " + code(name) + " | " + keptCell(rows, name, 1) + " | " + keptCell(rows, name, 2) + " |\n";
    rows = keptRows(kept, "Textures");
    text += "\n## Textures\n\n| sampler | texture-set channel |\n|---|---|\n";
    for (int32_t channel = 0; channel < kTextureChannelCount; ++channel) {
        const std::string written = keptCell(rows, samplerName(static_cast<uint32_t>(channel)), 1);
        if (getTextureChannelByName(uncode(written).c_str()) != channel)
            problems.push_back("shaders.md: the sampler " + std::string(samplerName(static_cast<uint32_t>(channel))) +
                               " does not read the texture-set channel \"" + uncode(written) + "\"");
        text += "| " + code(samplerName(static_cast<uint32_t>(channel))) + " | " + written + " |\n";
    }
    return text;
}

// The lines that differ between the two texts (a longest common subsequence of lines kept), each
// after the heading of its section and marked with the side that has it.
std::string lineDifference(const std::string& committed, const std::string& engine) {
    const std::vector<std::string> a = textLines(committed), b = textLines(engine);
    std::vector<std::vector<uint32_t>> common(a.size() + 1, std::vector<uint32_t>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    std::string out, heading;
    auto note = [&](const char* side, const std::string& line) {
        out += "  " + std::string(side) + " " + line + (heading.empty() ? "" : "    (in " + heading + ")") + "\n";
    };
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            if (a[i].rfind("## ", 0) == 0) heading = a[i].substr(3);
            ++i, ++j;
        } else if (j == b.size() || (i < a.size() && common[i + 1][j] >= common[i][j + 1])) {
            note("- only in the reference:", a[i++]);
        } else {
            note("+ only in the engine:   ", b[j++]);
        }
    }
    return out;
}

// The names the hand-written documents use that the engine does not know: "Class:function" and
// "Class.function" of the script classes, and the types of "component" objects.
std::vector<std::string> unknownNames(const std::string& file,
                                      const std::map<std::string, std::set<std::string>>& classes,
                                      const std::set<std::string>& componentTypes) {
    std::vector<std::string> unknown;
    const std::string text = readAll(std::string(VELL_SOURCE_DIR) + "/" + file);
    const std::regex call(R"(\b([A-Za-z_][A-Za-z0-9_]*)[:.]([a-z][A-Za-z0-9]*)\b)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
        auto found = classes.find((*it)[1].str());
        if (found != classes.end() && found->second.count((*it)[2].str()) == 0)
            unknown.push_back(file + " names the script function " + (*it)[0].str() + ", which the engine lacks");
    }
    const std::regex component(R"re("component":\s*\{\s*"type":\s*"([^"]+)")re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), component); it != std::sregex_iterator(); ++it)
        if (componentTypes.count((*it)[1].str()) == 0)
            unknown.push_back(file + " names the component type \"" + (*it)[1].str() + "\", which the engine lacks");
    return unknown;
}

// Each type a template can place, and the script classes whose functions the reference lists for
// its component: the class it is handed to scripts as (its own, else its nearest ancestor's), then
// that class's parents; `Component`'s functions come with every one.
struct HandedAs {
    const char* type;
    std::vector<const char*> classes;
};

const HandedAs kHandedAs[] = {
    {"audio-player", {"AudioPlayerComponent"}},
    {"background-control", {}},
    {"billboard", {"BillboardComponent", "RenderableComponent"}},
    {"bone-spatial", {}},
    {"camera", {"CameraComponent"}},
    {"chain", {"ChainComponent", "RenderableComponent"}},
    {"character", {"CharacterComponent"}},
    {"collision", {"CollisionComponent"}},
    {"dir-light", {"LightEmitterComponent"}},
    {"font-asset", {}},
    {"gen-rock-mesh", {}},
    {"hinge-constraint", {}},
    {"image", {"ImageComponent", "RenderableComponent"}},
    {"light-animator", {}},
    {"listener", {"ListenerComponent"}},
    {"look-at", {"LookAtComponent"}},
    {"material", {"MaterialComponent"}},
    {"mesh-asset", {}},
    {"nav-tile", {"NavTileComponent"}},
    {"nav-tile-mesh", {}},
    {"navigation", {"NavigationComponent"}},
    {"omni-light", {"LightEmitterComponent"}},
    {"particle-emitter", {"ParticleEmitterComponent"}},
    {"particle-system", {"RenderableComponent"}},
    {"path", {}},
    {"path-animation", {"PathAnimationComponent"}},
    {"physics", {"PhysicsComponent", "CollisionComponent"}},
    {"point-constraint", {}},
    {"rt-material", {"RTMaterialComponent", "MaterialComponent"}},
    {"script", {"ScriptComponent"}},
    {"skeletal-animation", {"SkeletalAnimationComponent"}},
    {"skinned-mesh", {"RenderableComponent"}},
    {"skybox", {"RenderableComponent"}},
    {"slider-constraint", {}},
    {"sound", {"SoundComponent"}},
    {"spatial", {"SpatialComponent"}},
    {"spatial-animation", {}},
    {"spatial-sound", {"SoundComponent"}},
    {"static-mesh", {"RenderableComponent"}},
    {"text-data", {"TextDataComponent"}},
    {"text-material", {"MaterialComponent"}},
};

// Finds each type's component in a tree of one entity a type (the prober's own component for
// "script") and checks that every function in its list is there; one the reference calls without
// arguments is called so, where only its count is judged.
const char* const kMethodProber = R"(local Prober = Component.inheritFrom("ScriptComponent")

function Prober:init()
    local all = self:getEntity():createChildEntity("every-type", "all")
    for _, check in ipairs(CHECKS) do
        local component = check.type == "script" and self or all:getChildById(check.type):getComponentByName(check.type)
        for _, method in ipairs(check.methods) do
            local f = component[method[1]]
            if type(f) ~= "function" then
                print("missing " .. check.type .. " " .. method[1])
            elseif method[2] then
                local ok, problem = pcall(f, component)
                if not ok and string.find(tostring(problem), "arguments expected") then
                    print("refused " .. check.type .. " " .. method[1] .. ": " .. tostring(problem))
                end
            end
        end
    end
    print("probe ended")
end
)";

class ReferenceTest : public PlayerFixture {
protected:
    // Compares the reference file with what the engine says, or writes it when renewing.
    void check(const std::string& file, const std::string& engine) {
        const std::string path = std::string(VELL_SOURCE_DIR) + "/docs/reference/" + file;
        if (std::getenv("VELL_RENEW_REFERENCE") != nullptr) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            writeAll(path, engine);
            return;
        }
        const std::string committed = readAll(path);
        if (committed != engine)
            ADD_FAILURE() << "docs/reference/" << file << " differs from the engine:\n"
                          << lineDifference(committed, engine) << "Renew it with: " << kRenewCommand;
    }

    static std::map<std::string, Section> kept(const std::string& file) {
        return readSections(readAll(std::string(VELL_SOURCE_DIR) + "/docs/reference/" + file));
    }
};

TEST_F(ReferenceTest, TheReferenceListsWhatTheRunningEngineRegisters) {
    std::unique_ptr<VellPlayer> player = create();
    ASSERT_NE(player, nullptr);
    // The module a watched run (glimmerfen --watch) adds, which scripts may call then.
    LiveReload watching(*player->impl());
    watching.publishScriptModule();
    const ComponentManager& components = *player->impl()->engineContext()->getComponentManager();
    std::vector<std::string> problems;
    std::set<std::string> componentTypes;
    check("components.md", componentsReference(components, kept("components.md"), componentTypes, problems));

    std::set<std::string> scriptClasses;
    std::vector<const ComponentTypeInfo*> types(components.getTypeCount());
    types.resize(components.getTypes(types.data(), static_cast<uint32_t>(types.size())));
    for (const ComponentTypeInfo* type : types)
        if (derivesFromScript(*type)) scriptClasses.insert(type->className);
    const auto classes = boundFunctions(LuaScriptContext::instance()->getState(), scriptClasses);
    ASSERT_GT(classes.size(), 10u);
    check("script-api.md", scriptApiReference(classes, kept("script-api.md")));

    check("keys.md", keysReference(kept("keys.md")));
    check("shaders.md", shadersReference(kept("shaders.md"), problems));
    for (const char* file : {"docs/guide.md", "docs/player-files.md", "README.md"})
        for (const std::string& name : unknownNames(file, classes, componentTypes)) problems.push_back(name);
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

TEST_F(ReferenceTest, EveryPlaceableTypeHasTheFunctionsTheReferenceListsForItsClasses) {
    std::set<std::string> placeable;
    {
        std::unique_ptr<VellPlayer> player = create();
        ASSERT_NE(player, nullptr);
        const ComponentManager& components = *player->impl()->engineContext()->getComponentManager();
        std::vector<const ComponentTypeInfo*> types(components.getTypeCount());
        types.resize(components.getTypes(types.data(), static_cast<uint32_t>(types.size())));
        for (const ComponentTypeInfo* type : types)
            if (type->factory != nullptr && !derivesFromScript(*type)) placeable.insert(dataName(*type));
    }
    std::set<std::string> listed;
    for (const HandedAs& row : kHandedAs) listed.insert(row.type);
    EXPECT_EQ(listed, placeable) << "kHandedAs lists each type a template can place";

    const std::map<std::string, Section> reference = kept("script-api.md");
    std::string checks = "CHECKS = {\n";
    std::string tree = R"({"entity": {"id": "every-type")";
    for (const HandedAs& row : kHandedAs) {
        checks += std::string("{type = \"") + row.type + "\", methods = {";
        std::vector<const char*> classes = row.classes;
        classes.push_back("Component");
        for (const char* name : classes) {
            auto section = reference.find(code(name));
            if (section == reference.end()) {
                ADD_FAILURE() << "script-api.md has no section " << name;
                continue;
            }
            for (const std::vector<std::string>& function : section->second.rows) {
                const bool method = function.size() >= 2 && function[0] != "function" && function[0] != code("()") &&
                                    function[1].rfind("(no self)", 0) != 0;
                if (!method) continue;
                checks += "{\"" + uncode(function[0]) + "\", " + (function[1] == "–" ? "true" : "false") + "}, ";
            }
        }
        checks += "}},\n";
        if (std::string(row.type) != "script")
            tree += std::string(R"(, "entity": {"id": ")") + row.type + R"(", "component": {"type": ")" + row.type +
                    R"(", "name": ")" + row.type + "\"}}";
    }
    SmallGame game;
    DemoHome home;
    const GlimmerfenRun run = game.playProber(home, tree + "}}", checks + "}\n" + kMethodProber);
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(occurrences(run.log, "probe ended"), 1u) << run.log;
    EXPECT_EQ(occurrences(run.log, "missing "), 0u) << run.log;
    EXPECT_EQ(occurrences(run.log, "refused "), 0u) << run.log;
}

// The guide's layer types, each played: a higher z-order is drawn after a lower one whatever their
// depths (a far blended box of z-order 1 over a near one of z-order 0), blended objects of one
// z-order farthest first, and World:getNumBatchesRendered counts the draws.
TEST(ReferenceGuideTest, EachLayerTypeTheGuideNamesDrawsByTheOrderItGives) {
    const std::string guide = readAll(std::string(VELL_SOURCE_DIR) + "/docs/guide.md");
    const size_t table = guide.find("#### Which layer type");
    ASSERT_NE(table, std::string::npos) << "the guide has no \"Which layer type\"";
    std::vector<std::string> types;
    const std::regex row(R"re(\n\| "([a-z]+)" \|)re");
    const std::string section = guide.substr(table, guide.find("\n####", table + 1) - table);
    for (auto it = std::sregex_iterator(section.begin(), section.end(), row); it != std::sregex_iterator(); ++it)
        types.push_back((*it)[1].str());
    EXPECT_EQ((std::vector<std::string>{"simple", "octree"}), types);
    EXPECT_NE(guide.find("A layer draws its drawables by rising `z-order`"), std::string::npos);
    EXPECT_NE(guide.find("then the blended ones"), std::string::npos);

    const char* const show = R"(
local Show = Component.inheritFrom("ScriptComponent")
function Show:init()
    local world = self:getWorld()
    world:createViewport(0)
    world:setViewportLayers(0, {"world"})
    world:setViewportRenderTarget(0, 0, 0)
    world:setViewportRenderingOrder({0})
    world:setViewportCamera(0, self:getEntity():getChildById("camera"):getComponentByType(CameraComponent.TYPE))
    self.steps = 0
end
function Show:preTick(seconds)
    local size = self:getWorld():getScreenPixelSize()
    if size[0] > 0 and size[1] > 0 and size[0] ~= self.width then
        self.width = size[0]
        self:getWorld():setViewportSize(0, size)
    end
end
function Show:tick(seconds)
    local world = self:getWorld()
    if not world:areAllEntitiesLoaded() then return end
    self.steps = self.steps + 1
    if self.steps == 6 then
        print("batches drawn " .. world:getNumBatchesRendered())
        world:requestExit()
    end
end
)";
    auto box = [](const char* id, const char* y, const char* x, int zOrder, const char* colour) {
        return std::string(R"("entity": {"id": ")") + id + R"(", "component": {"type": "spatial", "position": ")" + x +
               "," + y + R"(,0", "scale": "2,0.2,2"}, "component": {"type": "material", "draw-style": "flat", "color": ")" +
               colour + R"(", "blend": true}, "component": {"type": "mesh-asset", "asset": "box"},
               "component": {"type": "static-mesh", "layers": "world", "z-order": )" + std::to_string(zOrder) + "}}";
    };
    for (const std::string& type : types) {
        SCOPED_TRACE(type);
        SmallGame game;
        DemoHome home;
        game.write("GLShaders/Flat.frag", "uniform vec4 u_color;\nvoid main(void) {\n    gl_FragColor = u_color;\n}\n");
        game.write("draw-styles/flat.json", R"({"draw-style": {"vertex-shader": "Box", "fragment-shader": "Flat"}})");
        game.write("layers.json", R"({"layers": {"layer": {"id": 0, "type": ")" + type +
                                      R"(", "name": "world", "clear-color": true, "clear-depth": true, "is-default": true}}})");
        game.addClass("Show", show);
        // Left (x = -1.5): red near, green far, one z-order: red over green. Right (x = 1.5): the
        // same with green's z-order higher: green over red.
        game.write("templates/start.json",
                   R"({"entity": {"id": "start", "component": {"type": "script", "class": "Show"},
                   "entity": {"id": "camera", "component": {"type": "spatial", "position": "0,-10,0"},
                   "component": {"type": "camera", "fov": 60, "near": 0.5, "far": 50},
                   "component": {"type": "look-at", "target-entity": "^/centre"}},
                   "entity": {"id": "centre", "component": {"type": "spatial"}}, )" +
                       box("near-left", "-2", "-1.2", 0, "1,0,0,0.5") + ", " + box("far-left", "2", "-1.8", 0, "0,1,0,0.5") +
                       ", " + box("near-right", "-2", "1.2", 0, "1,0,0,0.5") + ", " +
                       box("far-right", "2", "1.8", 1, "0,1,0,0.5") + "}}");
        const GlimmerfenRun run = game.play(home, 5000);
        EXPECT_EQ(run.status, 0) << run.log;
        // Far green on the left first; then the two red boxes, alike and at one depth, in one
        // instanced draw; then the right's green of the higher z-order.
        EXPECT_EQ(occurrences(run.log, "batches drawn 3\n"), 1u) << run.log;
        std::unique_ptr<uint8_t[]> pixels;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(loadImageFile(home.file("shot.png").c_str(), pixels, width, height)) << run.log;
        // The screen points straight ahead of each pair's overlap, at 1.5 m to either side 10 m away.
        auto colourAt = [&](float x) {
            const float focal = 0.5f * float(height) / std::tan(30.0f * 3.14159265f / 180.0f);
            const size_t px = size_t(std::lround(0.5f * float(width) + focal * x / 10.0f));
            const uint8_t* p = &pixels[(size_t(height / 2) * width + px) * 4];
            return std::vector<int>{p[0], p[1], p[2]};
        };
        auto near = [](const std::vector<int>& c, int r, int g) {
            return std::abs(c[0] - r) <= 6 && std::abs(c[1] - g) <= 6 && c[2] <= 6;
        };
        const std::vector<int> left = colourAt(-1.5f), right = colourAt(1.5f);
        EXPECT_TRUE(near(left, 128, 64)) << "red over green: " << left[0] << "," << left[1] << "," << left[2];
        EXPECT_TRUE(near(right, 64, 128)) << "green over red: " << right[0] << "," << right[1] << "," << right[2];
    }
}


// The guide's 3-D example, examples/lamplighter, played as a player plays it, its picture read at
// the places its script names on the screen: the crate's shadow on the ground, the red lamp of
// light layer 0, the blue lamp of light layer 1 that Space lights, the skinned lamplighter's arm
// drawn where its bone holds it (hanging, then raised), and the sign behind an "add" and an
// "adda" particle, each as the guide works it out. Copies of the example without the texture
// set's "shadow0" channel, or without the crate's texture set, name each mistake once.
struct ThreeDCase {
    const char* name;
    bool pressSpace;
    // Edits a copy of the example; null plays the example as it is.
    void (*edit)(const std::string& game);
};

void dropShadowChannel(const std::string& game) {
    writeAll(game + "/texture-sets/sunlit.json", R"({"texture-set": {"inherit-defaults": false}})");
}

void dropCratesTextureSet(const std::string& game) {
    std::string start = readAll(game + "/templates/start.json");
    const std::string crate = "\"texture-set\":\t\"sunlit\",\n\t\t\t\t\"color\":\t\"0.55,0.4,0.25,1\"";
    const size_t at = start.find(crate);
    ASSERT_NE(at, std::string::npos);
    start.replace(at, crate.size(), "\"color\":\t\"0.55,0.4,0.25,1\"");
    writeAll(game + "/templates/start.json", start);
}

// A run's picture and the screen places its script printed last ("place <name> <x> <y>").
struct ThreeDPicture {
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 0, height = 0;
    std::map<std::string, std::pair<float, float>> places;

    bool load(const std::string& shot, const std::string& log) {
        const std::regex place(R"(place ([a-z0-9-]+) (-?[0-9.]+) (-?[0-9.]+))");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), place); it != std::sregex_iterator(); ++it)
            places[(*it)[1].str()] = {std::stof((*it)[2].str()), std::stof((*it)[3].str())};
        return loadImageFile(shot.c_str(), pixels, width, height);
    }
    // The colour at a place's pixel (the screen's -1..1 with y up), 0 to 255 each.
    std::vector<int> at(const std::string& name) const {
        auto found = places.find(name);
        if (found == places.end()) {
            ADD_FAILURE() << "the example did not tell where " << name << " is";
            return {0, 0, 0};
        }
        const auto [sx, sy] = found->second;
        const auto x = uint32_t(std::clamp((sx + 1.0f) * 0.5f * float(width), 0.0f, float(width - 1)));
        const auto y = uint32_t(std::clamp((1.0f - sy) * 0.5f * float(height), 0.0f, float(height - 1)));
        const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

std::string colourText(const std::vector<int>& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

bool near(const std::vector<int>& c, int r, int g, int b, int tolerance) {
    return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance && std::abs(c[2] - b) <= tolerance;
}

TEST(ReferenceGuideTest, TheGuidesThreeDExampleDrawsShadowsBonesLampsAndBlends) {
    const std::string guide = readAll(std::string(VELL_SOURCE_DIR) + "/docs/guide.md");
    EXPECT_NE(guide.find("examples/lamplighter"), std::string::npos) << "the guide's 3-D chapter names its example";
    const std::string example = (std::filesystem::path(VELL_FIRST_GAME_DIR).parent_path() / "lamplighter").string();
    const std::vector<ThreeDCase> cases = {
        {"waiting", false, nullptr},
        {"lit", true, nullptr},
        {"no-shadow-channel", false, &dropShadowChannel},
        {"crate-without-texture-set", false, &dropCratesTextureSet},
    };
    struct Played {
        GlimmerfenRun run;
        ThreeDPicture picture;
        bool loaded = false;
    };
    auto play = [&](const ThreeDCase& c) {
        DemoHome home;
        GameCopy game(example);
        if (c.edit != nullptr) c.edit(game.path());
        writeAll(home.file("play.input"), c.pressSpace ? "10 keydown Space\n11 keyup Space\n" : "");
        Played p;
        p.run = home.run("--headless --frames 150 --size 480x360 --screenshot " + home.file("shot.png") +
                             " --input " + home.file("play.input"),
                         game.path());
        p.loaded = p.picture.load(home.file("shot.png"), p.run.log);
        return p;
    };
    std::vector<std::future<Played>> runs;
    for (const ThreeDCase& c : cases) runs.push_back(std::async(std::launch::async, play, c));
    std::map<std::string, Played> played;
    for (size_t i = 0; i < cases.size(); ++i) {
        Played p = runs[i].get();
        EXPECT_EQ(p.run.status, 0) << cases[i].name << "\n" << p.run.log;
        EXPECT_TRUE(errorLines(p.run.log).empty()) << cases[i].name << "\n" << p.run.log;
        played[cases[i].name] = std::move(p);
    }
    for (const char* name : {"waiting", "lit"}) {
        const Played& p = played[name];
        ASSERT_TRUE(p.loaded) << name << "\n" << p.run.log;
        EXPECT_EQ(p.run.log.find("arning"), std::string::npos) << name << "\n" << p.run.log;
    }
    const ThreeDPicture& waiting = played["waiting"].picture;
    const ThreeDPicture& lit = played["lit"].picture;
    for (const ThreeDPicture* picture : {&waiting, &lit}) {
        SCOPED_TRACE(picture == &waiting ? "waiting" : "lit");
        // The ground (0.6 grey) in the crate's shadow takes the ambient light alone, 0.6 × 0.25;
        // beside it the sun adds 0.8 × its height over the ground (0.6 of the way up).
        const std::vector<int> shadow = picture->at("shadow-spot"), sun = picture->at("sun-spot");
        EXPECT_TRUE(near(shadow, 38, 38, 38, 6)) << colourText(shadow);
        EXPECT_TRUE(near(sun, 111, 111, 111, 6)) << colourText(sun);
        // The red lamp of light layer 0 burns in both runs.
        const std::vector<int> red = picture->at("pool-0");
        EXPECT_GT(red[0], red[1] + 80) << colourText(red);
        // The sign (0.2, 0.2, 0.4) with a particle (0.6, 0.5, 0.2) of alpha 0.5 over it: "add" adds
        // the colour whole, "adda" the colour times its alpha.
        const std::vector<int> sign = picture->at("sign");
        EXPECT_TRUE(near(sign, 51, 51, 102, 2)) << colourText(sign);
        const std::vector<int> add = picture->at("glow-add"), adda = picture->at("glow-adda");
        EXPECT_TRUE(near(add, 204, 179, 153, 3)) << colourText(add);
        EXPECT_TRUE(near(adda, 128, 115, 128, 3)) << colourText(adda);
    }
    // The blue lamp of light layer 1 is dark until Space lights it.
    const std::vector<int> unlit = waiting.at("pool-1"), blue = lit.at("pool-1");
    EXPECT_TRUE(near(unlit, 111, 111, 111, 6)) << colourText(unlit);
    EXPECT_GT(blue[2], blue[0] + 60) << colourText(blue);
    // The arm (orange) is drawn where its bone holds the hand: hanging at rest, raised after Space,
    // and then no longer where it hung.
    auto orange = [](const std::vector<int>& c) { return c[0] > c[1] + 30 && c[1] > c[2] + 20; };
    EXPECT_TRUE(orange(waiting.at("hand"))) << colourText(waiting.at("hand"));
    EXPECT_TRUE(orange(waiting.at("hand-at-rest"))) << colourText(waiting.at("hand-at-rest"));
    EXPECT_TRUE(orange(lit.at("hand"))) << colourText(lit.at("hand"));
    EXPECT_FALSE(orange(lit.at("hand-at-rest"))) << colourText(lit.at("hand-at-rest"));
    const auto& restPlace = lit.places.at("hand-at-rest");
    const auto& raisedPlace = lit.places.at("hand");
    EXPECT_GT(std::hypot(raisedPlace.first - restPlace.first, raisedPlace.second - restPlace.second), 0.05f);

    // A draw style that samples tShadow0 with no "shadow0" to read: named once for each texture-set
    // file and draw style (the ground and the crate share "lit"), or once at the material's place.
    const std::string& noChannel = played["no-shadow-channel"].run.log;
    EXPECT_EQ(occurrences(noChannel, "texture-sets/sunlit.json: the draw style draw-styles/lit.json samples the "
                                     "shadow map (tShadow0), but this texture set has no \"shadow0\" channel"),
              1u)
        << noChannel;
    EXPECT_EQ(occurrences(noChannel, "texture-sets/sunlit.json: the draw style draw-styles/figure.json samples"), 1u)
        << noChannel;
    EXPECT_EQ(occurrences(noChannel, "samples the shadow map"), 2u) << noChannel;
    const std::string& noSet = played["crate-without-texture-set"].run.log;
    EXPECT_EQ(occurrences(noSet, "samples the shadow map"), 1u) << noSet;
    EXPECT_EQ(occurrences(noSet, "templates/start.json: entity 'yard/crate', component 'material' number 1, property "
                                 "'texture-set': the draw style draw-styles/lit.json samples the shadow map"),
              1u)
        << noSet;

    if (HasFailure()) {
        const std::filesystem::path output = VELL_GAME_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(output);
        for (const auto& [name, p] : played)
            if (p.loaded)
                savePNGFile(p.picture.pixels.get(), p.picture.width, p.picture.height, 4,
                            (output / ("lamplighter-" + name + ".png")).c_str());
        ADD_FAILURE() << "the pictures are in " << output.string() << "/lamplighter-*.png";
    }
}

}  // namespace
}  // namespace vell::test
