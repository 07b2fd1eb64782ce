// A game names itself in game-config.json ("game-name", "game-folder", "game-web-site"): the
// player's window and launcher titles, its web-site entry and its documents and settings folders
// follow; a game that names nothing is Glimmerfen; a name that cannot be used ends the start.

#include "AppTestSupport.h"

#include "app/GameIdentity.h"
#include "app/VellPlayerImpl.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/Platform.h"
#include "core/SystemDefaultDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

TEST(GameIdentityTest, AFolderNameIsTheNameMadeSafeForAPath) {
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"Glimmerfen", "Glimmerfen"},
        {"Crate Yard", "Crate-Yard"},
        {"  Moth & Lantern: II  ", "Moth-Lantern-II"},
        {"../../etc", "etc"},
        {".hidden.", "hidden"},
        {"a/b\\c", "a-b-c"},
        {"Fenêtre", "Fen-tre"},            // each run of other bytes, UTF-8 included, is one "-"
        {"日本", ""},                        // nothing left: the game must give a folder
        {"--", ""},
        {"v1.2_beta-3", "v1.2_beta-3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safeFolderName(c.name), c.folder) << c.name;
        if (c.folder[0] != '\0') {
            EXPECT_TRUE(isSafeGameFolderName(c.folder)) << c.folder;
        }
    }
    // Cut to the longest folder name, never ending in "-" or ".".
    const std::string longName = std::string(63, 'a') + " b" + std::string(10, 'c');
    EXPECT_EQ(safeFolderName(longName), std::string(63, 'a'));
    for (const char* unsafe : {"", ".", "..", "-x", "a/b", "a b", "Fenêtre", "x\n"})
        EXPECT_FALSE(isSafeGameFolderName(unsafe)) << unsafe;
    EXPECT_FALSE(isSafeGameFolderName(std::string(kMaxGameFolderNameLength + 1, 'a').c_str()));
    EXPECT_TRUE(isSafeGameFolderName(std::string(kMaxGameFolderNameLength, 'a').c_str()));
}

class GameIdentityPlayerTest : public PlayerFixture {
protected:
    GameIdentityPlayerTest()
        : noDocumentsOverride_("VELL_DOCUMENTS_DIR", nullptr), data_("XDG_DATA_HOME", home_.file("data")),
          settingsHome_("XDG_CONFIG_HOME", home_.file("config")) {
        std::ifstream in(game.dir.file("game-config.json"));
        std::stringstream text;
        text << in.rdbuf();
        demoConfig_ = text.str();
    }
    // The demo's configuration with these keys first ("" for none).
    void nameGame(const std::string& keys) {
        std::string config = demoConfig_;
        if (!keys.empty()) config.insert(config.find('{') + 1, keys + ",");
        game.write("game-config.json", config);
    }

    ScopedEnv noDocumentsOverride_;
    ScopedEnv data_;
    ScopedEnv settingsHome_;
    std::string demoConfig_;
};

TEST_F(GameIdentityPlayerTest, TheGameNamesItsTitlesWebSiteAndFolders) {
    const struct {
        const char* keys;
        const char* title;
        const char* folder;
        const char* webSiteTitle;
        const char* webSite;
    } cases[] = {
        {"\"game-name\": \"Moth Lantern\", \"game-folder\": \"moth-lantern\", \"game-web-site\": "
         "\"https://moth.example/play\"",
         "Moth Lantern", "moth-lantern", "Moth Lantern on the web", "https://moth.example/play"},
        // No folder: the name made safe; no web site: no entry for it.
        {"\"game-name\": \"Crate Yard\"", "Crate Yard", "Crate-Yard", "", ""},
        // A name at the longest, with its web-site entry whole in the shell's record.
        {"\"game-name\": \"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv\", \"game-web-site\": \"http://x.example/\"",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv on the web", "http://x.example/"},
        // Naming nothing (after games that did) is Glimmerfen, as before.
        {"", "Glimmerfen", "Glimmerfen", "Glimmerfen on the web", "https://glimmerfen.example/"},
    };
    for (const auto& c : cases) {
        nameGame(c.keys);
        std::unique_ptr<VellPlayer> player = create();
        ASSERT_NE(player, nullptr) << c.keys;
        EXPECT_STREQ(shell.config.title, c.title) << c.keys;
        EXPECT_STREQ(shell.config.webSiteMenuTitle, c.webSiteTitle) << c.keys;
        EXPECT_STREQ(shell.config.webSiteURL, c.webSite) << c.keys;
        EXPECT_EQ(getGameFolderName(), c.folder);
        const Environment& environment = *player->impl()->coreContext()->environment();
        EXPECT_EQ(std::string(environment.documentPath().c_str()), home_.file("data") + "/" + c.folder) << c.keys;
        EXPECT_EQ(std::string(player->impl()->settings()->file().c_str()),
                  home_.file("config") + "/" + c.folder + "/settings.json")
            << c.keys;
        // Started and nothing saved: no documents folder is made.
        EXPECT_FALSE(fs::exists(home_.file("data") + "/" + c.folder)) << c.keys;
    }
}

TEST_F(GameIdentityPlayerTest, ANameThatCannotBeUsedEndsTheStartNamingTheKey) {
    const struct {
        const char* keys;
        const char* message;
    } cases[] = {
        {"\"game-name\": 7", "game-config.json: \"game-name\" is not a text"},
        {"\"game-name\": \"\"", "game-config.json: \"game-name\" is empty"},
        {"\"game-name\": \"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvw\"",
         "game-config.json: \"game-name\" is longer than 48 bytes: \"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn...\""},
        {"\"game-name\": \"Tab\\there\"", "game-config.json: \"game-name\" holds a control character"},
        {"\"game-name\": \"Moth\", \"game-folder\": \"../moth\"",
         "game-config.json: \"game-folder\" \"../moth\" is no safe folder name: it takes ASCII letters, digits, \".\", "
         "\"_\" and \"-\", beginning with a letter or digit"},
        {"\"game-name\": \"日本\"",
         "game-config.json: \"game-name\" \"日本\" gives no folder name (it has no ASCII letter or digit): give one as "
         "\"game-folder\""},
        {"\"game-name\": \"Moth\", \"game-web-site\": \"javascript:alert(1)\"",
         "game-config.json: \"game-web-site\" \"javascript:alert(1)\" is no http:// or https:// address"},
        {"\"game-folder\": \"moth\"",
         "game-config.json: \"game-folder\" is given without \"game-name\": name the game too"},
    };
    for (const auto& c : cases) {
        nameGame(c.keys);
        EXPECT_FATAL(create(), c.message);
    }
    // Nothing of any of them was made.
    EXPECT_FALSE(fs::exists(home_.file("data")));
    EXPECT_FALSE(fs::exists(home_.file("config") + "/moth"));
}

}  // namespace
}  // namespace vell::test
