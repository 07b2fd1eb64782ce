/*
 * Reads two semicolon-separated lists of shader part names from a text tree into fixed-size
 * records, and lends those records to a program description. Both load and reload go through
 * loadFromStream, which finds the style object, takes its two attributes and has readParts split
 * each. The part counts say how many records are valid, so a failed load sets them to zero instead
 * of clearing the records.
 */
#include "render/DrawStyleAsset.h"

#include "core/DataStream.h"
#include "core/DataTree.h"
#include "core/FileStream.h"
#include "core/Log.h"
#include "core/TextForms.h"
#include "gpu/RendererShader.h"

#include <memory>

namespace vell {

namespace {

const char* const kModule = "DrawStyleAsset";
const NamedId kDrawStyleType("DrawStyle");

// Longest part name the records keep, without its NUL.
constexpr uint32_t kMaxPartNameLength = sizeof(HashId::text) - 1;

// The attribute's text; a value that is not a string counts as absent.
const char* textAttribute(DataTree& tree, DataNode* node, const char* key) {
    // The callers use the returned text only while the tree is alive.
    DataNode* attribute = tree.findAttribute(node, key);
    return attribute != nullptr && tree.isConvertible(attribute, DataKindString) ? tree.getString(attribute) : nullptr;
}

}  // namespace

uint32_t DrawStyleAsset::assetType() const { return kDrawStyleType; }

uint32_t DrawStyleAsset::formatType() const { return kDrawStyleType; }

bool DrawStyleAsset::load() {
    std::unique_ptr<FileStream> stream = openStream(AssetFileText, nullptr);
    if (stream == nullptr) return false;
    return loadFromStream(*stream);
}

bool DrawStyleAsset::loadFromStream(const DataStream& stream) {
    // Cleared before anything can fail, so every early return leaves the style with no parts.
    vertexPartCount_ = 0;
    fragmentPartCount_ = 0;
    file_ = sourceFile(AssetFileText);
    std::unique_ptr<DataTree> tree(DataTree::createFromFile(stream, file_.c_str()));
    if (tree == nullptr) return failLoadReported();
    DataNode* style = tree->findObject(tree->root(), "draw-style");
    if (style == nullptr) {
        log(kModule, LogError, "%s: Not a draw-style tree", name());
        return false;
    }
    const char* vertex = textAttribute(*tree, style, "vertex-shader");
    const char* fragment = textAttribute(*tree, style, "fragment-shader");
    // Both attributes are checked before returning, so one load reports both when both are absent.
    if (vertex == nullptr) log(kModule, LogError, "%s: No vertex shader attribute defined", name());
    if (fragment == nullptr) log(kModule, LogError, "%s: No fragment shader attribute defined", name());
    if (vertex == nullptr || fragment == nullptr) return false;
    if (!readParts(vertex, "vertex", vertexParts_, vertexPartCount_) ||
        !readParts(fragment, "fragment", fragmentParts_, fragmentPartCount_)) {
        // A refused list leaves the count of the names stored before the bad one, and the vertex
        // list may already be complete; zeroing both keeps a half-read style from being used.
        vertexPartCount_ = 0;
        fragmentPartCount_ = 0;
        return false;
    }
    return true;
}

bool DrawStyleAsset::reload() {
    std::unique_ptr<FileStream> stream = openStream(AssetFileText, nullptr);
    if (stream == nullptr) {
        log(kModule, LogError, "%s cannot be read", sourceFile(AssetFileText).c_str());
        return false;
    }
    // Parsing into a separate asset keeps the current parts intact until the new text has passed
    // every check.
    DrawStyleAsset fresh(collective(), key());
    if (!fresh.loadFromStream(*stream)) return false;
    // Assigning the string can move its characters, so a description filled before a reload must
    // be filled again.
    file_ = fresh.file_;
    vertexPartCount_ = fresh.vertexPartCount_;
    fragmentPartCount_ = fresh.fragmentPartCount_;
    for (uint32_t i = 0; i < kMaxShaderParts; ++i) {
        vertexParts_[i] = fresh.vertexParts_[i];
        fragmentParts_[i] = fresh.fragmentParts_[i];
    }
    return true;
}

// Splits at ";", skipping empty items and keeping names as written. A list of more parts than a
// stage holds, or a name longer than a record keeps, refuses the style rather than cutting it.
bool DrawStyleAsset::readParts(const char* list, const char* stage, HashId* parts, uint32_t& count) {
    count = 0;
    const char* piece = list;
    // The closing NUL ends a piece just as a semicolon does, so the last name needs no separator:
    // "a;;b" gives pieces of length 1, 0 and 1, and a count of 2.
    for (const char* p = list;; ++p) {
        if (*p != ';' && *p != '\0') continue;
        const uint32_t length = static_cast<uint32_t>(p - piece);
        if (length > 0) {
            // Tested only for a piece that is not empty, so a full list may still end in a
            // semicolon.
            if (count == kMaxShaderParts) {
                log(kModule, LogError, "%s: More than %u %s shader parts", name(), kMaxShaderParts, stage);
                return false;
            }
            if (length > kMaxPartNameLength) {
                log(kModule, LogError, "%s: A %s shader part name is longer than %u characters", name(), stage,
                    kMaxPartNameLength);
                return false;
            }
            setHashIdBytes(parts[count++], piece, length);
        }
        if (*p == '\0') return true;
        piece = p + 1;
    }
}

void DrawStyleAsset::getShaderDesc(ShaderProgramDesc& desc) const {
    desc.source = file_.c_str();
    desc.vertexPartCount = vertexPartCount_;
    desc.fragmentPartCount = fragmentPartCount_;
    // Slots past the count are set to null, so a description used before for a longer style keeps
    // none of its names.
    for (uint32_t i = 0; i < kMaxShaderParts; ++i) {
        desc.vertexParts[i] = i < vertexPartCount_ ? vertexParts_[i].text : nullptr;
        desc.fragmentParts[i] = i < fragmentPartCount_ ? fragmentParts_[i].text : nullptr;
    }
}

}  // namespace vell
