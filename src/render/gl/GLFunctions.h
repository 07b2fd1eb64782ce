#pragma once
// The GL entry points the renderer calls, as one table of function pointers filled from the
// platform's GetProcAddress. Every GL class calls through the current table (`gl()`), so a
// table that records calls over the real one, or a table that does nothing, can stand in for
// the driver.

#include "render/gl/GLHeaders.h"

#include <cstdint>

namespace vell {

// Every entry of the table, by its GL name. Framebuffer and mipmap entries take the core (ARB)
// name or, when the driver lacks it, the EXT one; vertex-array entries the core name or APPLE's;
// instancing entries the core name or ARB's, and none without instancing.
#define VELL_GL_FUNCTIONS(X)        \
    X(glGetError)                   \
    X(glGetString)                  \
    X(glGetStringi)                 \
    X(glGetIntegerv)                \
    X(glGetFloatv)                  \
    X(glGetBooleanv)                \
    X(glIsEnabled)                  \
    X(glFinish)                     \
    X(glEnable)                     \
    X(glDisable)                    \
    X(glFrontFace)                  \
    X(glCullFace)                   \
    X(glBlendFunc)                  \
    X(glBlendEquation)              \
    X(glDepthMask)                  \
    X(glDepthFunc)                  \
    X(glClearColor)                 \
    X(glClearDepth)                 \
    X(glClear)                      \
    X(glPixelStorei)                \
    X(glPolygonOffset)              \
    X(glViewport)                   \
    X(glScissor)                    \
    X(glReadPixels)                 \
    X(glDrawBuffer)                 \
    X(glReadBuffer)                 \
    X(glDrawArrays)                 \
    X(glDrawElements)               \
    X(glDrawRangeElements)          \
    X(glDrawElementsInstanced)      \
    X(glVertexAttribDivisor)        \
    X(glVertexAttrib4fv)            \
    X(glGenTextures)                \
    X(glDeleteTextures)             \
    X(glBindTexture)                \
    X(glActiveTexture)              \
    X(glTexParameteri)              \
    X(glTexImage2D)                 \
    X(glCompressedTexImage2D)       \
    X(glGenerateMipmap)             \
    X(glGetTexLevelParameteriv)     \
    X(glGetTexParameteriv)          \
    X(glGetTexImage)                \
    X(glGetCompressedTexImage)      \
    X(glGenBuffers)                 \
    X(glDeleteBuffers)              \
    X(glBindBuffer)                 \
    X(glBufferData)                 \
    X(glBufferSubData)              \
    X(glGetBufferSubData)           \
    X(glMapBuffer)                  \
    X(glUnmapBuffer)                \
    X(glGenVertexArrays)            \
    X(glDeleteVertexArrays)         \
    X(glBindVertexArray)            \
    X(glEnableVertexAttribArray)    \
    X(glDisableVertexAttribArray)   \
    X(glVertexAttribPointer)        \
    X(glGetVertexAttribiv)          \
    X(glCreateShader)               \
    X(glShaderSource)               \
    X(glCompileShader)              \
    X(glGetShaderiv)                \
    X(glGetShaderInfoLog)           \
    X(glDeleteShader)               \
    X(glCreateProgram)              \
    X(glAttachShader)               \
    X(glBindAttribLocation)         \
    X(glGetAttribLocation)          \
    X(glLinkProgram)                \
    X(glGetProgramiv)               \
    X(glGetProgramInfoLog)          \
    X(glDeleteProgram)              \
    X(glUseProgram)                 \
    X(glGetUniformLocation)         \
    X(glGetActiveUniform)           \
    X(glGetUniformfv)               \
    X(glGetUniformiv)               \
    X(glUniform1i)                  \
    X(glUniform1f)                  \
    X(glUniform2f)                  \
    X(glUniform3f)                  \
    X(glUniform4f)                  \
    X(glUniform2fv)                 \
    X(glUniform3fv)                 \
    X(glUniform4fv)                 \
    X(glUniformMatrix3fv)           \
    X(glUniformMatrix4fv)           \
    X(glGenFramebuffers)            \
    X(glDeleteFramebuffers)         \
    X(glBindFramebuffer)            \
    X(glFramebufferTexture2D)       \
    X(glFramebufferRenderbuffer)    \
    X(glCheckFramebufferStatus)     \
    X(glGenRenderbuffers)           \
    X(glDeleteRenderbuffers)        \
    X(glBindRenderbuffer)           \
    X(glRenderbufferStorage)        \
    X(glGetRenderbufferParameteriv)

struct GLFunctions {
#define VELL_GL_MEMBER(name) decltype(&::name) name = nullptr;
    VELL_GL_FUNCTIONS(VELL_GL_MEMBER)
#undef VELL_GL_MEMBER
};

// Finds one entry point of the current context by name; null when the driver has none.
using GLProcLoader = void* (*)(const char* name);

// Fills the table from the context current on this thread: framebuffer objects from the core or
// ARB names, else EXT; vertex arrays from the core names when the version is 3.0 or later or the
// extension list names ARB_vertex_array_object, else APPLE's when listed (never judged by a
// non-null pointer: drivers answer for names they do not implement); instanced draws and
// instanced arrays from the core names when the version is 3.3 or later, else the ARB names when
// the list names ARB_draw_instanced and ARB_instanced_arrays, else none. Returns false, naming what
// is missing in a report, when an entry the renderer cannot do without is absent.
bool loadGLFunctions(GLFunctions& table, GLProcLoader loader);

// The table GL calls go through; installed by the platform layer once its context is current.
void setGLFunctions(const GLFunctions* table);
const GLFunctions* currentGLFunctions();

// Whether the table draws instanced: both instancing entries are there.
inline bool hasInstancing(const GLFunctions& table) {
    return table.glDrawElementsInstanced != nullptr && table.glVertexAttribDivisor != nullptr;
}

namespace detail {
extern const GLFunctions* gCurrentGL;
}  // namespace detail

// The current table; a GL call without one installed is a broken invariant.
inline const GLFunctions& gl() {
    return *detail::gCurrentGL;
}

}  // namespace vell
