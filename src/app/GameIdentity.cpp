/*
 * Works out what a game calls itself from the root of its configuration, or says why it cannot.
 * readGameIdentity reads three texts through readText, checks how they go together, derives the
 * folder with safeFolderName when none is given, and fills the identity last. The first problem
 * ends the work with false and a message naming the key, so the caller's identity is written only
 * once the checks have passed.
 */
#include "app/GameIdentity.h"

#include "core/ConfigUtils.h"
#include "core/Platform.h"

#include <cstring>
#include <vector>

namespace vell {

namespace {

// The key's text when it is there. False with the error set when it is there but is no text, is
// empty or is longer than limit bytes.
bool readText(const ConfigNode& root, const char* key, uint32_t limit, std::string& text, bool& present,
              std::string& error) {
    present = config_utils::hasAttribute(root, key);
    if (!present) return true;
    // Room for limit + 1 bytes and the terminator: with a limit of 48 the buffer takes 49 bytes of
    // text, so a text one byte over can still be told from one that just fits.
    std::vector<char> buffer(limit + 2);
    if (!config_utils::readString(root, key, buffer.data(), static_cast<uint32_t>(buffer.size()), "")) {
        error = std::string("game-config.json: \"") + key + "\" is not a text";
        return false;
    }
    text = buffer.data();
    if (text.empty()) {
        error = std::string("game-config.json: \"") + key + "\" is empty";
        return false;
    }
    if (text.size() > limit) {
        error = std::string("game-config.json: \"") + key + "\" is longer than " + std::to_string(limit) +
                " bytes: \"" + text.substr(0, 40) + "...\"";
        return false;
    }
    // The cast matters where char is signed: UTF-8 bytes beyond ASCII would be negative there and
    // pass for control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            error = std::string("game-config.json: \"") + key + "\" holds a control character";
            return false;
        }
    return true;
}

bool isWebAddress(const std::string& text) {
    if (text.rfind("https://", 0) != 0 && text.rfind("http://", 0) != 0) return false;
    return text.find(' ') == std::string::npos && text.size() > (text[4] == 's' ? 8u : 7u);
}

}  // namespace

std::string safeFolderName(const std::string& name) {
    std::string folder;
    // True while a run of replaced characters goes on, so that the run yields one "-": "Fog &
    // Fern!" becomes "Fog-Fern-" in the loop and "Fog-Fern" after trimming.
    bool replaced = false;
    for (const char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        if (kept) {
            folder += c;
            replaced = false;
        } else if (!replaced) {
            folder += '-';
            replaced = true;
        }
    }
    auto trimmed = [](char c) { return c == '-' || c == '.'; };
    while (!folder.empty() && trimmed(folder.back())) folder.pop_back();
    size_t first = 0;
    while (first < folder.size() && trimmed(folder[first])) ++first;
    folder.erase(0, first);
    if (folder.size() > kMaxGameFolderNameLength) {
        // The cut can leave a "-" or "." at the end, so the end is trimmed once more.
        folder.resize(kMaxGameFolderNameLength);
        while (!folder.empty() && trimmed(folder.back())) folder.pop_back();
    }
    return folder;
}

bool readGameIdentity(const ConfigNode& root, GameIdentity& identity, std::string& error) {
    std::string name, folder, webSite;
    bool hasName = false, hasFolder = false, hasWebSite = false;
    if (!readText(root, "game-name", kMaxGameNameLength, name, hasName, error) ||
        !readText(root, "game-folder", kMaxGameFolderNameLength, folder, hasFolder, error) ||
        !readText(root, "game-web-site", kMaxGameWebSiteLength, webSite, hasWebSite, error))
        return false;
    if (!hasName) {
        if (hasFolder || hasWebSite) {
            error = std::string("game-config.json: \"") + (hasFolder ? "game-folder" : "game-web-site") +
                    "\" is given without \"game-name\": name the game too";
            return false;
        }
        // Naming nothing is no error: the defaults replace whatever the caller's identity held.
        identity = GameIdentity();
        return true;
    }
    if (hasFolder && !isSafeGameFolderName(folder.c_str())) {
        error = "game-config.json: \"game-folder\" \"" + folder +
                "\" is no safe folder name: it takes ASCII letters, digits, \".\", \"_\" and \"-\", beginning with a "
                "letter or digit";
        return false;
    }
    if (!hasFolder) {
        folder = safeFolderName(name);
        if (folder.empty()) {
            error = "game-config.json: \"game-name\" \"" + name +
                    "\" gives no folder name (it has no ASCII letter or digit): give one as \"game-folder\"";
            return false;
        }
    }
    if (hasWebSite && !isWebAddress(webSite)) {
        error = "game-config.json: \"game-web-site\" \"" + webSite + "\" is no http:// or https:// address";
        return false;
    }
    identity.title = name;
    identity.folder = folder;
    // Without a web site this and the title below become empty, so a named game does not keep the
    // default address.
    identity.webSite = webSite;
    identity.webSiteTitle = hasWebSite ? name + " on the web" : std::string();
    identity.named = true;
    return true;
}

}  // namespace vell
