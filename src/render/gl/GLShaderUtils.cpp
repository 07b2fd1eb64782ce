/*
 * Compiles shader objects from one or several texts and turns GL's info log into a readable
 * report. A single-text compile passes through the several-text one, which creates, fills and
 * compiles the object, asks for the compile status and, on failure, fetches the log. When file
 * names are given, the log's joined line numbers are rewritten to file and own line before the
 * report. The GL calls go through the table from gl(), so a current context is needed.
 */
#include "render/gl/GLShaderUtils.h"

#include "core/Log.h"
#include "render/gl/GLFunctions.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "GLShaderProgram";

// Info logs end with a line break, which the report's own line supplies.
std::string trimmed(const std::vector<char>& text) {
    // Reading up to the first zero leaves out the buffer's zero padding, so the trimming below
    // meets the log's own last characters.
    std::string info(text.data());
    while (!info.empty() && (info.back() == '\n' || info.back() == ' ')) info.pop_back();
    return info;
}

}  // namespace

uint32_t compileShader(const char* text, int32_t length, uint32_t type, const char* name) {
    return compileShaderSources(1, &text, &length, type, name);
}

uint32_t compileShaderSources(int32_t count, const char* const* texts, const int32_t* lengths, uint32_t type,
                              const char* name, const std::string* fileNames) {
    const GLFunctions& f = gl();
    GLuint shader = f.glCreateShader(type);
    if (shader == 0) return 0;
    f.glShaderSource(shader, count, texts, lengths);
    f.glCompileShader(shader);
    if (isCompiled(shader)) return shader;
    std::string info = shaderInfo(shader);
    if (fileNames != nullptr) info = placeLinesInFiles(info, count, texts, lengths, fileNames);
    log(kModule, LogError, "%s does not compile: %s", name, info.c_str());
    return shader;
}

std::string placeLinesInFiles(const std::string& info, int32_t count, const char* const* texts,
                              const int32_t* lengths, const std::string* fileNames) {
    if (count <= 0) return info;
    // The joined line on which each text begins.
    std::vector<uint64_t> firstLines;
    uint64_t lines = 1;
    for (int32_t i = 0; i < count; ++i) {
        firstLines.push_back(lines);
        // A null lengths array or a negative entry means a zero-terminated text, the same rule
        // glShaderSource applies to these arguments.
        const int32_t length = lengths != nullptr && lengths[i] >= 0 ? lengths[i] : int32_t(std::strlen(texts[i]));
        lines += uint64_t(std::count(texts[i], texts[i] + length, '\n'));
    }
    std::string out;
    for (size_t at = 0; at < info.size();) {
        // Takes one log line with its break; when no break is left, find gives npos and the
        // minimum makes next the end of the log.
        const size_t next = std::min(info.find('\n', at), info.size() - 1) + 1;
        const std::string text = info.substr(at, next - at);
        at = next;
        size_t start = 0;
        for (const char* prefix : {"ERROR: ", "WARNING: "})
            if (text.rfind(prefix, 0) == 0) start = std::strlen(prefix);
        // "0:<line>" or "0(<line>)": string 0, as every text is without #line.
        const char* end = text.c_str() + text.size();
        // Starting at 1 makes a line with no leading number fail the test below and be copied
        // unchanged.
        uint64_t string = 1;
        uint64_t line = 0;
        const auto first = std::from_chars(text.c_str() + start, end, string);
        const char mark = first.ec == std::errc() ? *first.ptr : '\0';
        const auto second = mark == ':' || mark == '(' ? std::from_chars(first.ptr + 1, end, line) : first;
        if (string != 0 || line == 0 || second.ec != std::errc() || (mark == '(' && *second.ptr != ')')) {
            out += text;
            continue;
        }
        int32_t part = count - 1;
        while (part > 0 && firstLines[size_t(part)] > line) --part;
        const uint64_t own = line - firstLines[size_t(part)] + 1;
        const char* rest = second.ptr + (mark == '(' ? 1 : 0);
        out += text.substr(0, start) + fileNames[part] + ":" + std::to_string(own) + rest;
    }
    return out;
}

bool isCompiled(uint32_t shader) {
    GLint status = GL_FALSE;
    gl().glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

void deleteShader(uint32_t shader) {
    if (shader != 0) gl().glDeleteShader(shader);
}

std::string shaderInfo(uint32_t shader) {
    GLint length = 0;
    gl().glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length counts the closing zero, so 1 is an empty log.
    if (length <= 1) return std::string();
    std::vector<char> text(std::size_t(length) + 1, '\0');
    gl().glGetShaderInfoLog(shader, length, nullptr, text.data());
    return trimmed(text);
}

std::string programInfo(uint32_t program) {
    GLint length = 0;
    gl().glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return std::string();
    std::vector<char> text(std::size_t(length) + 1, '\0');
    gl().glGetProgramInfoLog(program, length, nullptr, text.data());
    return trimmed(text);
}

}  // namespace vell
