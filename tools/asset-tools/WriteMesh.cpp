// vell-write-mesh: writes a mesh described in plain text as an OpenCTM file through the engine's
// own mesh writer, so that the mesh carries every map the engine reads (texture coordinates, colours,
// the bone maps of skinned meshes), which ctmconv cannot write under the engine's names.
// docs/asset-tools.md describes the input and gives examples.

#include "assets/formats/CTMMesh.h"
#include "assets/formats/MeshData.h"
#include "assets/formats/MeshTools.h"
#include "core/DataStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vell;

const char* const kUsage =
    "usage: vell-write-mesh INPUT.txt OUTPUT.ctm\n"
    "       vell-write-mesh --help\n"
    "Writes the mesh described in INPUT.txt (\"-\": the standard input) as OUTPUT.ctm, with the maps\n"
    "the engine reads. The input, words and numbers separated by white space, \"#\" to the line's\n"
    "end a comment:\n"
    "  channels NAME...   the vertex channels, in any order; \"position\" is needed:\n"
    "                     position (x y z), normal (x y z), tangent (x y z w), uv1 (u v), uv2 (u v),\n"
    "                     color (r g b a), color2 (r g b a), bone-weight (four weights),\n"
    "                     bone-index (four bone numbers)\n"
    "                     a skinned mesh: position uv1 bone-weight bone-index [normal [tangent]]\n"
    "  vertices N         then N vertices, each with the numbers of its channels in the order\n"
    "                     above (position first, bone-index last), whatever order they were named in\n"
    "  triangles T        then T triangles of three vertex numbers each (from 0), counter-clockwise\n"
    "                     seen from the front\n"
    "Exit status 0 when the mesh is written; 1 with a message naming the input's line otherwise.\n";

// The highest bone number of a vertex's first three (the shader reads them packed in base 32).
constexpr uint32_t kMaxBoneNumber = 31;

struct Channel {
    const char* name;
    uint32_t flag;
};
// Maps the words of the channels line to flags. The numbers of a vertex follow the flags' bit
// order, not the order of this table or of the input.
const Channel kChannels[] = {
    {"position", VERTEX_POSITION_3D}, {"normal", VERTEX_NORMAL}, {"tangent", VERTEX_TANGENT},
    {"uv1", VERTEX_UV0},              {"uv2", VERTEX_UV1},       {"color", VERTEX_COLOR0},
    {"color2", VERTEX_COLOR1},        {"bone-weight", VERTEX_BONE_WEIGHTS}, {"bone-index", VERTEX_BONE_INDICES},
};

// The input's words with the line each stands on; comments left out.
class Words {
public:
    // Reads the whole input at once. Blank and comment lines still count, so line numbers match
    // the file from 1. A "#" cuts the line even inside a word: "uv1#first" yields "uv1".
    explicit Words(std::istream& in) {
        std::string line;
        uint32_t number = 0;
        while (std::getline(in, line)) {
            ++number;
            const size_t comment = line.find('#');
            if (comment != std::string::npos) line.resize(comment);
            std::istringstream words(line);
            std::string word;
            while (words >> word) words_.push_back({word, number});
        }
    }
    bool atEnd() const { return next_ >= words_.size(); }
    // Valid only while atEnd() is false, since it indexes without a check.
    const std::string& peek() const { return words_[next_].text; }
    // Gives "" at the end and does not advance, so callers find missing input by the empty word,
    // which no real word can be.
    std::string take() { return atEnd() ? std::string() : words_[next_++].text; }
    // The line of the word read last (or of the last word, at the end).
    uint32_t line() const {
        if (words_.empty()) return 0;
        return words_[next_ == 0 ? 0 : (next_ > words_.size() ? words_.size() : next_) - 1].line;
    }

private:
    struct Word {
        std::string text;
        uint32_t line;
    };
    std::vector<Word> words_;
    size_t next_ = 0;
};

// The input's name as given on the command line, kept here for the messages of fail; main sets it
// before any word is read.
std::string gInput;

// Returns 1 so that main can end with "return fail(...)". The line reported is that of the last
// word taken, so take the offending word before calling this.
int fail(const Words& words, const std::string& message) {
    std::fprintf(stderr, "vell-write-mesh: %s:%u: %s\n", gInput.c_str(), words.line(), message.c_str());
    return 1;
}

// Takes the keyword and then a count from 1 to 0xFFFFFF; count is left alone on failure. The upper
// bound keeps later products in 32 bits: 16777215 triangles give 50331645 indices. The minus sign
// is tested because strtoul accepts "-1" and wraps it to a huge value.
bool readCount(Words& words, const char* keyword, uint32_t& count) {
    if (words.take() != keyword) return false;
    const std::string text = words.take();
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || text[0] == '-' || value == 0 || value > 0xFFFFFFu) return false;
    count = static_cast<uint32_t>(value);
    return true;
}

// The whole word must be a number: for "1.5x" strtof stops at the x, so end is not at the
// terminator and the word is refused. value is written even when the result is false.
bool readFloat(Words& words, float& value) {
    const std::string text = words.take();
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

// Marks the end of the channel list, which has no count of its own.
bool isCountKeyword(const std::string& word) {
    return word == "vertices";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    gInput = argv[1];
    std::ifstream file;
    if (gInput != "-") {
        file.open(gInput);
        if (!file) {
            std::fprintf(stderr, "vell-write-mesh: cannot read %s\n", gInput.c_str());
            return 1;
        }
    }
    Words words(gInput == "-" ? std::cin : file);

    // "channels" then names, or the engine's channel flags as one number.
    uint32_t channels = 0;
    if (words.take() != "channels") return fail(words, "the input begins with \"channels\"");
    while (!words.atEnd() && !isCountKeyword(words.peek())) {
        const std::string name = words.take();
        uint32_t flag = 0;
        for (const Channel& channel : kChannels)
            if (name == channel.name) flag = channel.flag;
        // A word that is no channel name is tried as a number holding flags, so one word can
        // switch on several channels at once.
        if (flag == 0) {
            char* end = nullptr;
            const unsigned long number = std::strtoul(name.c_str(), &end, 10);
            if (name.empty() || *end != '\0' || (number & ~kAllVertexChannels) != 0 ||
                (number & VERTEX_POSITION_2D) != 0)
                return fail(words, "\"" + name + "\" is no channel (see --help)");
            flag = static_cast<uint32_t>(number);
        }
        // The test is for any shared bit, so it also catches a number that repeats a channel
        // already named.
        if ((channels & flag) != 0) return fail(words, "the channel \"" + name + "\" is named twice");
        channels |= flag;
    }
    if ((channels & VERTEX_POSITION_3D) == 0) return fail(words, "the channels need \"position\"");
    // The engine draws a skinned mesh only in these channel sets; any other it leaves undrawn.
    const bool skinned = (channels & (VERTEX_BONE_WEIGHTS | VERTEX_BONE_INDICES)) != 0;
    const uint32_t skinnedBase = VERTEX_POSITION_3D | VERTEX_UV0 | VERTEX_BONE_WEIGHTS | VERTEX_BONE_INDICES;
    // The comparison is of the whole set, so one extra or absent channel is enough to refuse the
    // mesh: tangent without normal fails, and so does an added color.
    if (skinned && channels != skinnedBase && channels != (skinnedBase | VERTEX_NORMAL) &&
        channels != (skinnedBase | VERTEX_NORMAL | VERTEX_TANGENT))
        return fail(words, "a skinned mesh has the channels position, uv1, bone-weight and bone-index, and normal or "
                           "normal and tangent besides, and no other: the engine draws no other skinned mesh");
    uint32_t vertexCount = 0, triangleCount = 0;
    if (!readCount(words, "vertices", vertexCount)) return fail(words, "\"vertices N\" (N from 1) follows the channels");

    // The input holds whole vertices; the mesh stores each channel as one array.
    std::vector<std::vector<float>> planar;
    std::vector<uint32_t> present;
    // Walks the flags from the lowest bit up, which fixes the order in which a vertex's numbers
    // are read. present[c] and planar[c] describe the same channel from here on.
    for (uint32_t bit = 1; bit <= VERTEX_BONE_INDICES; bit <<= 1)
        if (channels & bit) {
            present.push_back(bit);
            planar.emplace_back();
            planar.back().reserve(size_t(vertexCount) * mesh_tools::channelFloatCount(bit));
        }
    // Splits each vertex over the channel arrays. With position and uv1, the vertex "0 1 2 0.5
    // 0.25" adds 0 1 2 to the first array and 0.5 0.25 to the second.
    for (uint32_t v = 0; v < vertexCount; ++v)
        for (size_t c = 0; c < present.size(); ++c)
            for (uint32_t i = 0; i < mesh_tools::channelFloatCount(present[c]); ++i) {
                float value = 0.0f;
                if (!readFloat(words, value))
                    return fail(words, "vertex " + std::to_string(v) + " lacks a number or holds something else");
                // Each vertex's first three bones are packed in base 32 for the shader.
                if (present[c] == VERTEX_BONE_INDICES && i < 3 &&
                    !(value >= 0.0f && value < float(kMaxBoneNumber + 1) && value == float(int(value))))
                    return fail(words, "vertex " + std::to_string(v) + " names bone " + (std::ostringstream() << value).str() +
                                           ": its first three bone numbers are whole numbers from 0 to " +
                                           std::to_string(kMaxBoneNumber));
                // Reached only after the bone test above, which checks the range before converting
                // to int, as converting a float outside int's range is undefined. Bone 31 passes;
                // 32, 2.5 and NaN are refused.
                planar[c].push_back(value);
            }
    if (!readCount(words, "triangles", triangleCount))
        return fail(words, "\"triangles T\" (T from 1) follows the " + std::to_string(vertexCount) + " vertices");

    MeshData mesh;
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(channels, vertexCount);
    // Each array now holds vertexCount times its channel's float count, so the copy fills the
    // attribute that allocate made room for.
    for (size_t c = 0; c < present.size(); ++c) {
        float* to = mesh.vertexData.getAttribute(present[c]);
        std::copy(planar[c].begin(), planar[c].end(), to);
    }
    // Computed after the copy, since the bounds depend on the vertex data.
    mesh.vertexData.bounds = mesh.vertexData.computeBounds();
    mesh.indexData.allocate(triangleCount * 3);
    // Indices come in threes, so i / 3 names the triangle in the message: a bad word at i = 7
    // belongs to triangle 2, counted from 0.
    for (uint32_t i = 0; i < triangleCount * 3; ++i) {
        const std::string text = words.take();
        char* end = nullptr;
        const unsigned long index = std::strtoul(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || text[0] == '-' || index >= vertexCount)
            return fail(words, "triangle " + std::to_string(i / 3) + " needs vertex numbers from 0 to " +
                                   std::to_string(vertexCount - 1));
        mesh.indexData.indices[i] = static_cast<uint32_t>(index);
    }
    // A leftover word usually means that a count is too low. take() runs before fail asks for the
    // line, so the message points at that word.
    if (!words.atEnd()) return fail(words, "more follows the last triangle: \"" + words.take() + "\"");

    // The file is built in memory first, and the output is opened only once the input has passed
    // and the writer has succeeded, so a bad input leaves an existing output file as it was.
    MutableDataStream stream;
    if (!writeCTMMesh(mesh, stream)) return fail(words, "the mesh writer refused the mesh");
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stream.data()), stream.size());
    // Closing flushes the buffered bytes, so a write error that shows only then, such as a full
    // disk, is seen by the test below. A failed open or write also keeps the stream in its failed
    // state until there.
    out.close();
    if (!out) {
        std::fprintf(stderr, "vell-write-mesh: cannot write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
