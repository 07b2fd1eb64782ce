#include "render/gl/GLShaderUtils.h"

#include "core/Log.h"
#include "render/gl/GLFunctions.h"

#include <cstddef>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "GLShaderProgram";

}  // namespace

uint32_t compileShader(const char* text, int32_t length, uint32_t type) {
    return compileShaderSources(1, &text, &length, type);
}

uint32_t compileShaderSources(int32_t count, const char* const* texts, const int32_t* lengths, uint32_t type) {
    const GLFunctions& f = gl();
    GLuint shader = f.glCreateShader(type);
    if (shader == 0) return 0;
    f.glShaderSource(shader, count, texts, lengths);
    f.glCompileShader(shader);
    GLint status = GL_FALSE;
    f.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        log(kModule, LogError, "Shader compile failed (%s)", type == GL_VERTEX_SHADER ? "vertex" : "fragment");
        logShaderInfo(shader);
    }
    return shader;
}

void deleteShader(uint32_t shader) {
    if (shader != 0) gl().glDeleteShader(shader);
}

void logShaderInfo(uint32_t shader) {
    GLint length = 0;
    gl().glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return;
    std::vector<char> text(std::size_t(length) + 1, '\0');
    gl().glGetShaderInfoLog(shader, length, nullptr, text.data());
    log(kModule, LogError, "%s", text.data());
}

void logProgramInfo(uint32_t program) {
    GLint length = 0;
    gl().glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return;
    std::vector<char> text(std::size_t(length) + 1, '\0');
    gl().glGetProgramInfoLog(program, length, nullptr, text.data());
    log(kModule, LogError, "%s", text.data());
}

}  // namespace vell
