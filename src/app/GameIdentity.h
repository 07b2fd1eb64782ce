#pragma once
// The name a game gives itself in "game-config.json": its title (the window's and the launcher's),
// the folder name its documents and settings are kept under, and its web site.
//
//   "game-name"     the title, 1 to kMaxGameNameLength bytes of UTF-8 without control characters
//   "game-folder"   the folder name (letters, digits, ".", "_", "-"; isSafeGameFolderName);
//                   default: the name made safe (safeFolderName)
//   "game-web-site" an http or https address; without it the launcher shows no web-site entry
// A game that names none of them is Glimmerfen, with Glimmerfen's folders and web site.

#include <cstdint>
#include <string>

namespace vell {

struct ConfigNode;

// The longest game name and web-site address, in bytes.
inline constexpr uint32_t kMaxGameNameLength = 48;
inline constexpr uint32_t kMaxGameWebSiteLength = 120;

struct GameIdentity {
    std::string title = "Glimmerfen";
    std::string folder = "Glimmerfen";
    std::string webSiteTitle = "Glimmerfen on the web";  // empty: no web-site entry
    std::string webSite = "https://glimmerfen.example/";
    bool named = false;  // the game named itself
};

// The game's identity from the root of its configuration; false with the reason in error (which
// names the key and the value) when a key is there but cannot be used.
bool readGameIdentity(const ConfigNode& root, GameIdentity& identity, std::string& error);

// The name as a folder name: each run of characters other than ASCII letters, digits, ".", "_"
// and "-" becomes one "-", and "-" and "." are taken off both ends; cut to the longest folder
// name. Empty when nothing is left.
std::string safeFolderName(const std::string& name);

}  // namespace vell
