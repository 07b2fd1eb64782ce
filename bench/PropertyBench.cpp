// Importing a component-like object of 20 properties from an already parsed document: the
// property container through the data tree, against a raw cJSON walk that matches keys with
// strcmp and converts values straight into a plain struct (numbers with std::from_chars). The
// report is the ratio of the two.

#include "core/DataTree.h"
#include "core/Hash.h"
#include "core/NamePath.h"
#include "core/properties/PropertyContainer.h"
#include "core/properties/PropertyDefinitions.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Twenty members in the order of kKeys and of the add calls in LampProperties. Vectors, lists,
// names and the mask are strings, so both importers have text to convert, not only JSON numbers
// and booleans.
const char kObject[] = R"({
    "enabled": true, "visible": false, "priority": 5, "z-order": -3, "layer-mask": "4294901760",
    "mode": "fast", "speed": 2.5, "mass": 12.25, "position": "1.5,2.25,-3", "scale": "1,1,1",
    "rotation": "0,0,0.707107,0.707107", "colour": "0.25,0.5,0.75,1", "size": "64,32",
    "name": "lamp post", "group": "street-lights", "target": "^/arm/hand", "mesh": "meshes/lamp.ctm",
    "material": "materials/iron", "weights": "0.25;0.5;0.25", "tags": "light;street"
})";

// The position in the list is the value stored, so "fast" gives 1. The closing null ends the
// search in readPlain.
const char* const kModes[] = {"slow", "fast", "off", nullptr};

// The order of the add calls matters: BM_ImportPropertyContainer reads values back by position,
// counted from 0, so "mode" is 5, "position" 8, "weights" 18 and "tags" 19.
struct LampProperties {
    vell::PropertyDefinitions set;
    LampProperties() {
        set.addBool("enabled", false);
        set.addBool("visible", true);
        set.addInt("priority", 0);
        set.addInt("z-order", 0);
        set.addUInt("layer-mask", 1);
        set.addEnum("mode", kModes, 0);
        set.addFloat("speed", 1.0f);
        set.addFloat("mass", 1.0f);
        set.addVector3("position", {});
        set.addVector3("scale", {1.0f, 1.0f, 1.0f});
        set.addQuaternion("rotation", vell::kQuaternionIdentity);
        set.addVector4("colour", {1.0f, 1.0f, 1.0f, 1.0f});
        set.addVector2("size", {});
        set.addString("name", "");
        set.addHashId("group", vell::HashId());
        set.addEntityPath("target", vell::NamePath());
        set.addAssetRef("mesh", vell::HashId(), static_cast<int32_t>(vell::hashName("Mesh")));
        set.addAssetRef("material", vell::HashId(), static_cast<int32_t>(vell::hashName("DrawStyle")));
        set.addFloatArray("weights");
        set.addStringArray("tags");
    }
};

// What a hand-written reader fills.
struct PlainLamp {
    // The starting values mirror the defaults given in LampProperties.
    bool enabled = false, visible = true;
    int32_t priority = 0, zOrder = 0;
    uint32_t layerMask = 1, mode = 0;
    float speed = 1.0f, mass = 1.0f;
    float position[3] = {}, scale[3] = {1, 1, 1}, rotation[4] = {0, 0, 0, 1}, colour[4] = {1, 1, 1, 1}, size[2] = {};
    std::string name;
    uint32_t group = 0, mesh = 0, material = 0;
    std::string target;
    std::vector<float> weights;
    std::vector<std::string> tags;
};

// Reads one number with std::from_chars (no locale, no allocation); returns where it stopped.
const char* readFloat(const char* text, float& out) {
    // When no number starts at text, the result is text itself and out keeps its value; callers
    // use that to notice the end or a bad character.
    return std::from_chars(text, text + std::strlen(text), out).ptr;
}

// Reads up to count numbers parted by single commas. "1.5,2.25,-3" gives 1.5, steps over the
// comma, gives 2.25, then -3. If the text runs out early, the remaining elements keep what they
// held.
void readFloats(const char* text, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        const char* end = readFloat(text, out[i]);
        text = *end == ',' ? end + 1 : end;
    }
}

// Each enumerator is the index of its name in kKeys, so the two lists must change together.
// KeyCount is both the array's size and the "not found" result of the search.
enum Key { Enabled, Visible, Priority, ZOrder, LayerMask, Mode, Speed, Mass, Position, Scale, Rotation, Colour,
           Size, Name, Group, Target, Mesh, Material, Weights, Tags, KeyCount };
const char* const kKeys[KeyCount] = {"enabled", "visible", "priority", "z-order", "layer-mask", "mode", "speed",
                                     "mass", "position", "scale", "rotation", "colour", "size", "name", "group",
                                     "target", "mesh", "material", "weights", "tags"};

// The object's members must carry names, as strcmp reads them. A field whose key is absent is left
// as it was.
void readPlain(const cJSON* object, PlainLamp& lamp) {
    for (const cJSON* item = object->child; item != nullptr; item = item->next) {
        // A linear search: the document lists its keys in table order, so the first takes one
        // comparison and the twentieth twenty, 210 for one import.
        int key = 0;
        while (key < KeyCount && std::strcmp(item->string, kKeys[key]) != 0) ++key;
        // Anything but a string reads as empty text, so the conversions below never meet a null
        // pointer.
        const char* text = cJSON_IsString(item) ? item->valuestring : "";
        switch (key) {
        case Enabled: lamp.enabled = cJSON_IsTrue(item); break;
        case Visible: lamp.visible = cJSON_IsTrue(item); break;
        case Priority: lamp.priority = item->valueint; break;
        case ZOrder: lamp.zOrder = item->valueint; break;
        // 4294901760 is beyond the range of a signed 32-bit valueint, so the mask travels as text
        // and is parsed as unsigned.
        case LayerMask: lamp.layerMask = static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); break;
        // An unknown mode name leaves the field unchanged.
        case Mode:
            for (uint32_t m = 0; kModes[m] != nullptr; ++m)
                if (std::strcmp(kModes[m], text) == 0) lamp.mode = m;
            break;
        case Speed: lamp.speed = static_cast<float>(item->valuedouble); break;
        case Mass: lamp.mass = static_cast<float>(item->valuedouble); break;
        case Position: readFloats(text, lamp.position, 3); break;
        case Scale: readFloats(text, lamp.scale, 3); break;
        case Rotation: readFloats(text, lamp.rotation, 4); break;
        case Colour: readFloats(text, lamp.colour, 4); break;
        case Size: readFloats(text, lamp.size, 2); break;
        case Name: lamp.name = text; break;
        case Group: lamp.group = vell::hashName(text); break;
        case Target: lamp.target = text; break;
        case Mesh: lamp.mesh = vell::hashName(text); break;
        case Material: lamp.material = vell::hashName(text); break;
        // Filled aside and swapped in, so a repeated import replaces the list instead of growing
        // it. "0.25;0.5;0.25" gives three values.
        case Weights: {
            std::vector<float> weights;
            while (*text != '\0') {
                float value = 0.0f;
                const char* end = readFloat(text, value);
                // Without this stop, a character that is neither part of a number nor a semicolon
                // would hold text in place for ever.
                if (end == text) break;
                weights.push_back(value);
                text = *end == ';' ? end + 1 : end;
            }
            lamp.weights.swap(weights);
            break;
        }
        case Tags: {
            std::vector<std::string> tags;
            for (const char* start = text;; ++text) {
                // The terminator closes a piece just as a semicolon does, so the last tag needs no
                // code of its own. In "light;street" the pieces are characters 0 to 4 and 6 to 11;
                // empty pieces are dropped.
                if (*text == ';' || *text == '\0') {
                    if (text > start) tags.emplace_back(start, text);
                    if (*text == '\0') break;
                    start = text + 1;
                }
            }
            lamp.tags.swap(tags);
            break;
        }
        default: break;
        }
    }
}

// Parsing stays outside the timed loop. One lamp serves all iterations, so its strings can reuse
// their storage.
void BM_ImportRawCJSONStruct(benchmark::State& state) {
    cJSON* root = cJSON_Parse(kObject);
    PlainLamp lamp;
    for (auto _ : state) {
        readPlain(root, lamp);
        benchmark::DoNotOptimize(&lamp);
    }
    cJSON_Delete(root);
    // The lamp owns copies of its text, so it can be checked after the tree is deleted.
    if (lamp.weights.size() != 3 || lamp.tags.size() != 2 || lamp.position[2] != -3.0f) state.SkipWithError("misread");
    // Counted per property, 20 an import, in both benchmarks, so their rates compare directly.
    state.SetItemsProcessed(state.iterations() * KeyCount);
}
BENCHMARK(BM_ImportRawCJSONStruct);

void BM_ImportPropertyContainer(benchmark::State& state) {
    // The length leaves out the literal's closing null.
    std::unique_ptr<vell::DataTree> tree(vell::DataTree::createFromText(kObject, sizeof(kObject) - 1, "lamp.json"));
    // Static, so the definitions are built once, however often the library calls this function,
    // and outlive each container.
    static const LampProperties properties;
    vell::PropertyContainer container;
    container.addDefinitions(properties.set);
    for (auto _ : state) {
        container.importFromTree(*tree, tree->root());
        benchmark::DoNotOptimize(&container);
    }
    // Position 5 is "mode": the document's "fast" must have displaced the default "slow".
    if (container.value(18).floatList().size() != 3 || container.value(19).stringList().size() != 2 ||
        container.value(8).vector3.z != -3.0f || container.isDefault(5))
        state.SkipWithError("misread");
    state.SetItemsProcessed(state.iterations() * KeyCount);
}
BENCHMARK(BM_ImportPropertyContainer);

}  // namespace
