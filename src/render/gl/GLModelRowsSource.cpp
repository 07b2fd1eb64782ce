/*
 * Rewrites GLSL shader text so that values normally set as uniforms for each object arrive as
 * vertex attributes instead, which lets them differ within one draw. One rewrite rebuilds the
 * matrices derived from the model matrix out of three row attributes; the other passes colour and
 * light values on to both stages as varyings. Both split the text into tokens, refuse what they
 * cannot change reliably, edit by offset, and wrap the shader's main in a new one that assigns the
 * values first. On refusal they return false and leave the output argument untouched.
 */
#include "render/gl/GLModelRowsSource.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace vell {

namespace {

// The per-object built-ins derived from the model matrix (ids 20 to 28), with their GLSL form.
struct DerivedUniform {
    const char* name;
    const char* type;
    int32_t arraySize;  // 0: not an array
};

// The position in this table is also the bit number in the derived masks and has to agree with the
// enum below. The four shadow matrices stay last and in order, because they are addressed as
// Shadow0 + s.
const DerivedUniform kDerived[] = {
    {"u_modelMatrix", "vec4", 3},          {"u_normalModelMatrix", "vec3", 3}, {"u_modelViewMatrix", "vec4", 3},
    {"u_normalModelViewMatrix", "vec3", 3}, {"u_mvpMatrix", "mat4", 0},         {"u_shadow0MVP", "mat4", 0},
    {"u_shadow1MVP", "mat4", 0},           {"u_shadow2MVP", "mat4", 0},        {"u_shadow3MVP", "mat4", 0},
};
constexpr uint32_t kDerivedCount = sizeof kDerived / sizeof kDerived[0];
enum : uint32_t { Model = 0, NormalModel, ModelView, NormalModelView, Mvp, Shadow0 };

// The epilogue spells these names out again in the text it generates, so a change here has to be
// made there as well.
const char* const kViewNames[ModelRowsViewCount] = {"vell_view",    "vell_normalView", "vell_viewProj", "vell_shadow0",
                                                    "vell_shadow1", "vell_shadow2",    "vell_shadow3"};
const char* const kRowNames[3] = {"aM0", "aM1", "aM2"};

int32_t derivedIndex(std::string_view name) {
    for (uint32_t i = 0; i < kDerivedCount; ++i)
        if (name == kDerived[i].name) return int32_t(i);
    return -1;
}

struct Token {
    // This views the string given to tokens(), so that string has to outlive the token and stay
    // unmodified while text is read.
    std::string_view text;
    size_t offset;
};

// The cast matters because the ctype functions are undefined for negative values, which a signed
// char gives for bytes above 127.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The tokens of a GLSL text outside comments and preprocessor lines: names, numbers and single
// punctuation characters.
std::vector<Token> tokens(const std::string& text) {
    // Conditionals are not evaluated: code in both branches of an #if is tokenised, while the
    // directives themselves, macro bodies included, yield nothing.
    std::vector<Token> out;
    // A '#' opens a directive only when blanks or comments alone precede it on its line, so this
    // stays true until the first token.
    bool lineStart = true;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            // A block comment that is never closed swallows the rest of the text.
            i = end == std::string::npos ? text.size() : end + 2;
        } else if (c == '#' && lineStart) {
            // To the end of the line, following continuations.
            while (i < text.size() && text[i] != '\n') i += text[i] == '\\' && i + 1 < text.size() ? 2 : 1;
        } else if (isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0) {
            // Dots are taken in so that 1.0 is one token. A swizzle is too: v.xyz comes out whole
            // and does not compare equal to v.
            const size_t start = i;
            while (i < text.size() && (isNameChar(text[i]) || text[i] == '.')) ++i;
            out.push_back({std::string_view(text).substr(start, i - start), start});
            lineStart = false;
        } else {
            out.push_back({std::string_view(text).substr(i, 1), i});
            lineStart = false;
            ++i;
        }
    }
    return out;
}

bool isPrecision(std::string_view word) { return word == "lowp" || word == "mediump" || word == "highp"; }

// Reads the declarators of one "uniform" statement starting at tokens[at] ("uniform"). Gives the
// derived built-ins it declares (bits) and whether it is one the rewrite can take: every name a
// derived built-in of its own form, or no derived name at all.
bool readUniform(const std::vector<Token>& t, size_t at, size_t& end, uint32_t& declared) {
    declared = 0;
    // Nothing is written to end unless the whole statement is read, so it has meaning only when
    // true is returned.
    size_t i = at + 1;
    while (i < t.size() && isPrecision(t[i].text)) ++i;
    if (i >= t.size()) return false;
    const std::string_view type = t[i++].text;
    bool others = false;
    while (i < t.size()) {
        const std::string_view name = t[i++].text;
        int32_t arraySize = 0;
        if (i < t.size() && t[i].text == "[") {
            if (i + 2 >= t.size() || t[i + 2].text != "]") return false;
            const std::string_view size = t[i + 1].text;
            // Any size but a literal 3 becomes -1, which no table entry has. That refuses a
            // derived name with such a size, while ordinary uniforms may have any size that is a
            // single token.
            arraySize = size == "3" ? 3 : -1;
            i += 3;
        }
        const int32_t index = derivedIndex(name);
        if (index < 0) {
            others = true;
        } else {
            const DerivedUniform& d = kDerived[index];
            // A shader that declares a derived name with another type or shape uses it differently
            // from what the epilogue would assign, so the rewrite gives up.
            if (type != d.type || arraySize != d.arraySize) return false;
            declared |= 1u << index;
        }
        if (i >= t.size()) return false;
        if (t[i].text == ";") {
            end = i + 1;
            // A statement is later blanked as a whole, so one mixing both kinds is refused:
            // "uniform vec4 u_modelMatrix[3], u_tint;" would lose u_tint.
            return declared == 0 || !others;
        }
        // Initialisers and uniform blocks end up here, since something other than a comma or
        // semicolon follows the supposed name.
        if (t[i].text != ",") return false;
        ++i;
    }
    return false;
}

// The matrix-building lines for the derived built-ins the stage declares.
std::string epilogue(uint32_t derived, uint32_t rowsDeclared) {
    // This ends the renaming started by the prelude, so the main written below is the real entry
    // point. The leading newline is needed because a directive must start a line and the shader
    // text may not end with one.
    std::string out = "\n#undef main\n";
    for (uint32_t r = 0; r < 3; ++r)
        if ((rowsDeclared & (1u << r)) == 0) out += std::string("attribute vec4 ") + kRowNames[r] + ";\n";
    // Each view matrix is declared only if an assignment below uses it, which keeps unneeded
    // uniforms out of the program.
    auto has = [derived](uint32_t index) { return (derived & (1u << index)) != 0; };
    if (has(ModelView)) out += "uniform mat4 vell_view;\n";
    if (has(NormalModelView)) out += "uniform mat3 vell_normalView;\n";
    if (has(Mvp)) out += "uniform mat4 vell_viewProj;\n";
    for (uint32_t s = 0; s < 4; ++s)
        if (has(Shadow0 + s)) out += "uniform mat4 vell_shadow" + std::to_string(s) + ";\n";
    out += "void main(void) {\n";
    // Three of the built-ins can be formed from the row attributes alone or with a mat3; any other
    // needs the full matrix. For u_mvpMatrix alone, derived is 16, the mask leaves 16, and
    // vell_model is emitted. GLSL constructors take columns, so the text lists the x of all three
    // rows first.
    const bool wholeModel = (derived & ~((1u << Model) | (1u << NormalModel) | (1u << NormalModelView))) != 0;
    if (wholeModel)
        out += "    mat4 vell_model = mat4(aM0.x, aM1.x, aM2.x, 0.0, aM0.y, aM1.y, aM2.y, 0.0,\n"
               "                           aM0.z, aM1.z, aM2.z, 0.0, aM0.w, aM1.w, aM2.w, 1.0);\n";
    if (has(Model))
        for (uint32_t r = 0; r < 3; ++r)
            out += "    u_modelMatrix[" + std::to_string(r) + "] = " + kRowNames[r] + ";\n";
    if (has(NormalModel))
        for (uint32_t r = 0; r < 3; ++r)
            out += "    u_normalModelMatrix[" + std::to_string(r) + "] = " + kRowNames[r] + ".xyz;\n";
    if (has(ModelView)) {
        out += "    mat4 vell_modelView = vell_view * vell_model;\n";
        for (uint32_t r = 0; r < 3; ++r) {
            const std::string row = std::to_string(r);
            // GLSL indexes matrices as [column][row], while the shader expects rows in this array.
            // Picking element r of each of the four columns gives row r.
            out += "    u_modelViewMatrix[" + row + "] = vec4(vell_modelView[0][" + row + "], vell_modelView[1][" + row +
                   "], vell_modelView[2][" + row + "], vell_modelView[3][" + row + "]);\n";
        }
    }
    if (has(NormalModelView)) {
        // The rows are again passed column by column, this time without the translation held in
        // their w.
        out += "    mat3 vell_normalModelView = vell_normalView * mat3(aM0.x, aM1.x, aM2.x, aM0.y, aM1.y, aM2.y,\n"
               "                                                         aM0.z, aM1.z, aM2.z);\n";
        for (uint32_t r = 0; r < 3; ++r) {
            const std::string row = std::to_string(r);
            out += "    u_normalModelViewMatrix[" + row + "] = vec3(vell_normalModelView[0][" + row +
                   "], vell_normalModelView[1][" + row + "], vell_normalModelView[2][" + row + "]);\n";
        }
    }
    if (has(Mvp)) out += "    u_mvpMatrix = vell_viewProj * vell_model;\n";
    for (uint32_t s = 0; s < 4; ++s)
        if (has(Shadow0 + s))
            out += "    u_shadow" + std::to_string(s) + "MVP = vell_shadow" + std::to_string(s) + " * vell_model;\n";
    // The original main runs last, once every global it may read has been assigned.
    out += "    vell_main();\n}\n";
    return out;
}

std::string joined(int32_t count, const char* const* texts, const int32_t* lengths) {
    std::string out;
    // Follows the rules of glShaderSource: without a length array, or with a negative length, a
    // piece runs to its terminating zero. Pieces are joined with nothing between them, so a token
    // split across two becomes whole.
    for (int32_t i = 0; i < count; ++i)
        if (texts[i] != nullptr) out.append(texts[i], lengths != nullptr && lengths[i] >= 0 ? size_t(lengths[i])
                                                                                           : std::strlen(texts[i]));
    return out;
}

// Where the line after a "#version" directive begins; 0 when the text has none.
size_t afterVersion(const std::string& text) {
    // A match counts only if nothing but blanks precede it on its line, so "// #version" is passed
    // over and the search goes on. For "#version 120\nvoid" the result is 13, the offset of
    // "void".
    for (size_t at = text.find("#version"); at != std::string::npos; at = text.find("#version", at + 1)) {
        size_t start = at;
        while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
        if (start != 0 && text[start - 1] != '\n') continue;
        const size_t end = text.find('\n', at);
        return end == std::string::npos ? text.size() : end + 1;
    }
    return 0;
}

}  // namespace

namespace {

struct InstanceValueForm {
    const char* uniform;
    const char* type;
    const char* attribute;
};
// The index of an entry is its bit in the declared and carried masks.
const InstanceValueForm kInstanceValues[InstanceValueNameCount] = {
    {"u_color", "vec4", "vell_instanceColour"},
    {"u_omniLight0", "vec4", "vell_instanceLight0"},
    {"u_omniLightColor0", "vec3", "vell_instanceLightColour0"},
    {"u_omniLight1", "vec4", "vell_instanceLight1"},
    {"u_omniLightColor1", "vec3", "vell_instanceLightColour1"},
};

int32_t instanceValueIndex(std::string_view name) {
    for (uint32_t i = 0; i < InstanceValueNameCount; ++i)
        if (name == kInstanceValues[i].uniform) return int32_t(i);
    return -1;
}

// Finds the declarations of the instance values in one stage: the offsets of their "uniform"
// keywords and the values (bits). False when one is declared in another form than
// "uniform [precision] TYPE NAME;".
bool findInstanceValues(const std::vector<Token>& t, std::vector<size_t>& keywords, uint32_t& declared) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].text != "uniform") continue;
        size_t j = i + 1;
        while (j < t.size() && isPrecision(t[j].text)) ++j;
        // The text ends before a full declaration, so there is nothing more to find.
        if (j + 1 >= t.size()) return true;
        const std::string_view type = t[j].text;
        bool ours = false, plain = true;
        size_t names = 0;
        int32_t index = -1;
        // Walks to the semicolon counting names and noting any other punctuation, since the
        // verdict depends on the statement as a whole.
        for (size_t k = j + 1; k < t.size() && t[k].text != ";"; ++k) {
            const int32_t value = instanceValueIndex(t[k].text);
            if (value >= 0) {
                ours = true;
                index = value;
            }
            if (isNameStart(t[k].text[0])) ++names;
            else if (t[k].text != ",") plain = false;
        }
        // Uniforms of no interest may take any form, so this comes before the checks on form.
        if (!ours) continue;
        // Replacing the keyword changes every name in the statement, so a value has to stand
        // alone. "uniform vec4 u_color, u_tint;" fails with two names, "uniform vec4 u_color[2];"
        // on its brackets, and "uniform vec3 u_color;" on its type.
        if (!plain || names != 1 || type != kInstanceValues[index].type) return false;
        // A value declared twice, say in two #if branches, records both offsets but sets one bit.
        keywords.push_back(t[i].offset);
        declared |= 1u << index;
    }
    return true;
}

}  // namespace

// An index past the table gives an empty string rather than null, here and in the attribute lookup
// below.
const char* instanceValueUniform(uint32_t value) {
    return value < InstanceValueNameCount ? kInstanceValues[value].uniform : "";
}

const char* instanceValueAttribute(uint32_t value) {
    return value < InstanceValueNameCount ? kInstanceValues[value].attribute : "";
}

bool rewriteForInstanceValues(const std::string& vertex, const std::string& fragment, InstanceValuesSource& out) {
    const std::vector<Token> tv = tokens(vertex);
    for (const Token& token : tv)
        if (token.text == "u_boneMatrices" || token.text == "vell_values_main") return false;
    std::vector<size_t> vertexKeywords, fragmentKeywords;
    uint32_t inVertex = 0, inFragment = 0;
    if (!findInstanceValues(tv, vertexKeywords, inVertex)) return false;
    if (!findInstanceValues(tokens(fragment), fragmentKeywords, inFragment)) return false;
    // A value needed by either stage has to be fed from the vertex stage, because fragment shaders
    // cannot read attributes.
    const uint32_t carried = inVertex | inFragment;
    if (carried == 0) return false;

    // "uniform" and "varying" are of one length: every offset stays.
    std::string newFragment = fragment;
    for (size_t at : fragmentKeywords) newFragment.replace(at, 7, "varying");
    std::string body = vertex;
    // Unlike a uniform, a varying can be written in the vertex stage, so the shader's own uses of
    // the name work unchanged after the new main assigns it.
    for (size_t at : vertexKeywords) body.replace(at, 7, "varying");
    // The stage's own main is renamed, from the last so that the earlier offsets hold.
    for (size_t k = tv.size(); k-- > 0;)
        if (tv[k].text == "main") body.replace(tv[k].offset, 4, "vell_values_main");
    std::string prelude;
    std::string copies;
    for (uint32_t i = 0; i < InstanceValueNameCount; ++i) {
        if ((carried & (1u << i)) == 0) continue;
        const InstanceValueForm& v = kInstanceValues[i];
        // If only the fragment stage declared the value, the vertex stage has no declaration to
        // convert and gets one here. With u_color in the fragment alone, the prelude gains both a
        // varying and an attribute.
        if ((inVertex & (1u << i)) == 0) prelude += std::string("varying ") + v.type + " " + v.uniform + ";\n";
        prelude += std::string("attribute ") + v.type + " " + v.attribute + ";\n";
        copies += std::string("    ") + v.uniform + " = " + v.attribute + ";\n";
    }
    // A #version line has to come before any declaration, so the new ones go right after it, or at
    // the very start if there is none.
    const size_t head = afterVersion(body);
    out.vertex = body.substr(0, head) + prelude + body.substr(head) + "\nvoid main(void) {\n" + copies +
                 "    vell_values_main();\n}\n";
    out.fragment = std::move(newFragment);
    out.carried = carried;
    return true;
}

const char* modelRowsViewName(uint32_t view) { return view < ModelRowsViewCount ? kViewNames[view] : ""; }

bool rewriteForModelRows(int32_t count, const char* const* texts, const int32_t* lengths, int32_t fragmentCount,
                         const char* const* fragmentTexts, const int32_t* fragmentLengths, ModelRowsSource& out) {
    // The pieces become one string so that a single set of offsets covers the whole stage.
    std::string vertex = joined(count, texts, lengths);
    const std::vector<Token> t = tokens(vertex);
    uint32_t derived = 0;
    uint32_t rowsDeclared = 0;
    // The declaring statements, from "uniform" to the ";" after it.
    std::vector<std::pair<size_t, size_t>> blanks;
    for (const Token& token : t) {
        // Text that already uses vell_main would clash with the renamed entry point.
        if (token.text == "u_boneMatrices" || token.text == "vell_main") return false;
        // Any bare mention of a row name is taken as its declaration, and the epilogue then does
        // not declare it again. The digit gives the bit: aM2 sets bit 2.
        if (token.text == "aM0" || token.text == "aM1" || token.text == "aM2")
            rowsDeclared |= 1u << (token.text[2] - '0');
    }
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].text != "uniform") continue;
        size_t end = i;
        uint32_t declared = 0;
        if (!readUniform(t, i, end, declared)) return false;
        // The range is half open, from the "uniform" keyword to just past the semicolon.
        if (declared != 0) blanks.push_back({t[i].offset, t[end - 1].offset + 1});
        derived |= declared;
        // The loop's own ++i then moves to the token after the semicolon.
        i = end - 1;
    }
    if (derived == 0) return false;
    const std::string fragment = joined(fragmentCount, fragmentTexts, fragmentLengths);
    for (const Token& token : tokens(fragment))
        if (derivedIndex(token.text) >= 0) return false;

    // The declarations give way to globals declared before the text, whether or not the
    // preprocessor keeps the declarations; their line breaks stay, so every line keeps its number.
    for (const auto& [begin, end] : blanks)
        for (size_t at = begin; at < end; ++at)
            if (vertex[at] != '\n') vertex[at] = ' ';
    // Here main is renamed by the preprocessor, not by editing. The built-ins become plain globals
    // the new main can assign, for example "vec4 u_modelMatrix[3];".
    std::string prelude = "#define main vell_main\n";
    for (uint32_t i = 0; i < kDerivedCount; ++i)
        if ((derived & (1u << i)) != 0)
            prelude += std::string(kDerived[i].type) + " " + kDerived[i].name +
                       (kDerived[i].arraySize != 0 ? "[3]" : "") + ";\n";
    const size_t head = afterVersion(vertex);
    // The result is three or four strings to be compiled in this order: the text through the
    // version line if there is one, the prelude, the shader, then the epilogue.
    out.texts.clear();
    if (head > 0) out.texts.push_back(vertex.substr(0, head));
    out.texts.push_back(prelude);
    out.texts.push_back(vertex.substr(head));
    out.texts.push_back(epilogue(derived, rowsDeclared));
    // Tells the caller which built-ins are now computed in the shader.
    out.derived = derived;
    return true;
}

}  // namespace vell
