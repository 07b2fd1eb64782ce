#include "TestSupport.h"

#include "assets/AssetKey.h"
#include "core/Hash.h"
#include "core/HashId.h"

#include <string>

using namespace vell;

namespace {

TEST(AssetKeyTest, OneHashPerName) {
    const std::string longName = std::string(47, 'k') + "-and-thirteen";
    const std::string cut = longName.substr(0, 47);
    struct Case {
        std::string name;
        std::string text;
    };
    const Case cases[] = {{"grass", "grass"}, {"", ""}, {cut, cut}, {longName, cut}};
    for (const Case& c : cases) {
        HashId made = makeAssetKey(c.name.c_str());
        EXPECT_EQ(made.text, c.text) << c.name;
        EXPECT_EQ(made.hash, hashName(c.text.c_str())) << c.name;
        // A key built by HashId from the same name is taken for the same key.
        EXPECT_EQ(canonicalAssetKey(HashId(c.name.c_str())).hash, made.hash) << c.name;
    }
    // A key given by its hash alone keeps it.
    EXPECT_EQ(canonicalAssetKey(HashId("#1234")).hash, 1234u);
}

}  // namespace
