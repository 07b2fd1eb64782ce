#include "render/gl/GLShaderUtils.h"

#include "core/Log.h"
#include "render/gl/GLFunctions.h"

#include <cstddef>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "GLShaderProgram";

// Info logs end with a line break, which the report's own line supplies.
std::string trimmed(const std::vector<char>& text) {
    std::string info(text.data());
    while (!info.empty() && (info.back() == '\n' || info.back() == ' ')) info.pop_back();
    return info;
}

}  // namespace

uint32_t compileShader(const char* text, int32_t length, uint32_t type, const char* name) {
    return compileShaderSources(1, &text, &length, type, name);
}

uint32_t compileShaderSources(int32_t count, const char* const* texts, const int32_t* lengths, uint32_t type,
                              const char* name) {
    const GLFunctions& f = gl();
    GLuint shader = f.glCreateShader(type);
    if (shader == 0) return 0;
    f.glShaderSource(shader, count, texts, lengths);
    f.glCompileShader(shader);
    if (!isCompiled(shader)) log(kModule, LogError, "%s does not compile: %s", name, shaderInfo(shader).c_str());
    return shader;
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
