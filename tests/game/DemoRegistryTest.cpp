// Every component type the game registers with a factory is used somewhere in the demo's
// templates, so the demo exercises the whole registry. Script classes (types derived from
// "script") are the game's own and are left out.

#include "AppTestSupport.h"

#include "app/VellPlayerImpl.h"
#include "core/HashId.h"
#include "scene/ComponentManager.h"
#include "scene/SceneLimits.h"
#include "scene/VellContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace vell::test {
namespace {

// The type ids of the "type" values of every template file in the game's source.
std::set<uint32_t> templateTypes() {
    std::set<uint32_t> types;
    const std::regex type("\"type\"\\s*:\\s*\"([^\"]+)\"");
    for (const auto& entry : std::filesystem::directory_iterator(VELL_SOURCE_DIR "/game/templates")) {
        if (entry.path().extension() != ".json") continue;
        const std::string text = readAll(entry.path().string());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), type); it != std::sregex_iterator(); ++it)
            types.insert(NamedId((*it)[1].str().c_str()).id);
    }
    return types;
}

bool isScriptClass(const ComponentTypeInfo& type) {
    const NamedId script("script");
    for (uint32_t i = 0; i < type.ancestorCount; ++i)
        if (static_cast<uint32_t>(type.ancestors[i]->typeId) == script.id) return true;
    return false;
}

class DemoRegistryTest : public PlayerFixture {};

TEST_F(DemoRegistryTest, EveryRegisteredComponentTypeAppearsInTheTemplates) {
    std::unique_ptr<VellPlayer> player = create();
    ASSERT_NE(player, nullptr);
    const ComponentManager& components = *player->impl()->engineContext()->getComponentManager();
    std::vector<const ComponentTypeInfo*> types(components.getTypeCount());
    types.resize(components.getTypes(types.data(), static_cast<uint32_t>(types.size())));
    const std::set<uint32_t> used = templateTypes();
    std::vector<std::string> missing;
    size_t checked = 0;
    for (const ComponentTypeInfo* type : types) {
        if (type->factory == nullptr || isScriptClass(*type)) continue;
        ++checked;
        if (used.count(static_cast<uint32_t>(type->typeId)) == 0) missing.emplace_back(type->className);
    }
    EXPECT_GT(checked, 0u);
    std::string list;
    for (const std::string& name : missing) list += " \"" + name + "\"";
    EXPECT_TRUE(missing.empty()) << "registered but in no template:" << list;
}

}  // namespace
}  // namespace vell::test
