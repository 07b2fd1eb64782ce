/*
 * Fills a table of GL entry points through a caller's loader and, as a separate step, installs one
 * table as the current one. Loading runs in passes: each name is looked up, gaps in the
 * framebuffer and mipmap entries are tried again with an EXT suffix, and vertex-array and
 * instancing entries are cleared and reloaded according to the version and extension strings. A
 * last pass reports what is still missing. The context must be current during loading, because the
 * driver is queried through the half-filled table.
 */
#include "render/gl/GLFunctions.h"

#include "core/Log.h"
#include "render/gl/GLStateCache.h"

#include <cstdlib>
#include <cstring>

namespace vell {

namespace detail {
// Null until setGLFunctions runs. gl() dereferences it without a test, so a table has to be
// installed before the first GL call.
const GLFunctions* gCurrentGL = nullptr;
}  // namespace detail

namespace {

const char* const kModule = "VELLGL";

// A null from the loader stays null after the cast, and the later passes rely on that to see which
// names were not found.
template <typename F>
void loadEntry(F& entry, GLProcLoader loader, const char* name) {
    entry = reinterpret_cast<F>(loader(name));
}

// Whole-word search of the space-separated extension list.
bool hasExtension(const char* list, const char* name) {
    // In a core profile glGetString returns null for GL_EXTENSIONS; that counts as an empty list.
    if (list == nullptr) return false;
    size_t length = std::strlen(name);
    // A hit inside a longer word is skipped: "GL_ARB_draw_instanced" found in
    // "GL_ARB_draw_instanced_x" is followed by '_', so the search resumes one name length further
    // on. Testing for the list's start first keeps at[-1] from reading before the string.
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length) {
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

bool loadGLFunctions(GLFunctions& table, GLProcLoader loader) {
    table = GLFunctions{};
#define VELL_GL_LOAD(name) loadEntry(table.name, loader, #name);
    VELL_GL_FUNCTIONS(VELL_GL_LOAD)
#undef VELL_GL_LOAD

    // Frame-buffer objects and mipmap generation: core or ARB names, else EXT.
#define VELL_GL_EXT(name) \
    if (table.name == nullptr) loadEntry(table.name, loader, #name "EXT");
    VELL_GL_EXT(glGenFramebuffers)
    VELL_GL_EXT(glDeleteFramebuffers)
    VELL_GL_EXT(glBindFramebuffer)
    VELL_GL_EXT(glFramebufferTexture2D)
    VELL_GL_EXT(glFramebufferRenderbuffer)
    VELL_GL_EXT(glCheckFramebufferStatus)
    VELL_GL_EXT(glGenRenderbuffers)
    VELL_GL_EXT(glDeleteRenderbuffers)
    VELL_GL_EXT(glBindRenderbuffer)
    VELL_GL_EXT(glRenderbufferStorage)
    VELL_GL_EXT(glGetRenderbufferParameteriv)
    VELL_GL_EXT(glGenerateMipmap)
#undef VELL_GL_EXT

    // Vertex-array objects by what the driver declares, not by which names resolve.
    table.glGenVertexArrays = nullptr;
    table.glDeleteVertexArrays = nullptr;
    table.glBindVertexArray = nullptr;
    // Without glGetString nothing can be judged, so the entries stay null here and the last pass
    // reports glGetString itself.
    if (table.glGetString != nullptr) {
        const char* version = reinterpret_cast<const char*>(table.glGetString(GL_VERSION));
        const char* extensions = reinterpret_cast<const char*>(table.glGetString(GL_EXTENSIONS));
        // atoi stops at the first dot, so "4.6.0" gives 4. A string that does not start with a
        // number gives 0 and leaves the decision to the extension list.
        int major = version != nullptr ? std::atoi(version) : 0;
        // The ARB extension uses the unsuffixed core names, so one branch serves both cases.
        if (major >= 3 || hasExtension(extensions, "GL_ARB_vertex_array_object")) {
            loadEntry(table.glGenVertexArrays, loader, "glGenVertexArrays");
            loadEntry(table.glDeleteVertexArrays, loader, "glDeleteVertexArrays");
            loadEntry(table.glBindVertexArray, loader, "glBindVertexArray");
        } else if (hasExtension(extensions, "GL_APPLE_vertex_array_object")) {
            loadEntry(table.glGenVertexArrays, loader, "glGenVertexArraysAPPLE");
            loadEntry(table.glDeleteVertexArrays, loader, "glDeleteVertexArraysAPPLE");
            loadEntry(table.glBindVertexArray, loader, "glBindVertexArrayAPPLE");
        }
    }

    // Instancing likewise: core from 3.3, else ARB's when both extensions are listed.
    table.glDrawElementsInstanced = nullptr;
    table.glVertexAttribDivisor = nullptr;
    if (table.glGetString != nullptr) {
        const char* version = reinterpret_cast<const char*>(table.glGetString(GL_VERSION));
        const char* extensions = reinterpret_cast<const char*>(table.glGetString(GL_EXTENSIONS));
        int major = 0;
        int minor = 0;
        // For "3.3.0" the text after the first dot is "3.0", which atoi reads as 3, so the core
        // names are taken. "3.2" gives minor 2 and falls through to the extension test.
        if (version != nullptr) {
            major = std::atoi(version);
            const char* dot = std::strchr(version, '.');
            minor = dot != nullptr ? std::atoi(dot + 1) : 0;
        }
        if (major > 3 || (major == 3 && minor >= 3)) {
            loadEntry(table.glDrawElementsInstanced, loader, "glDrawElementsInstanced");
            loadEntry(table.glVertexAttribDivisor, loader, "glVertexAttribDivisor");
        } else if (hasExtension(extensions, "GL_ARB_draw_instanced") &&
                   hasExtension(extensions, "GL_ARB_instanced_arrays")) {
            loadEntry(table.glDrawElementsInstanced, loader, "glDrawElementsInstancedARB");
            loadEntry(table.glVertexAttribDivisor, loader, "glVertexAttribDivisorARB");
        }
        // Both entries or neither: if only one name resolved, the other is cleared too, so a
        // half-present pair cannot be mistaken for instancing.
        if (!hasInstancing(table)) {
            table.glDrawElementsInstanced = nullptr;
            table.glVertexAttribDivisor = nullptr;
        }
    }

    // Everything but the string list query (GL 3), vertex arrays and instancing is needed.
    bool complete = true;
// The loop-free expansion tests each entry in turn and carries on after a gap, so one run logs all
// missing names and not just the first.
#define VELL_GL_CHECK(name)                                                                 \
    if (table.name == nullptr && std::strcmp(#name, "glGetStringi") != 0 &&                 \
        std::strcmp(#name, "glGenVertexArrays") != 0 && std::strcmp(#name, "glDeleteVertexArrays") != 0 && \
        std::strcmp(#name, "glBindVertexArray") != 0 &&                                     \
        std::strcmp(#name, "glDrawElementsInstanced") != 0 &&                               \
        std::strcmp(#name, "glVertexAttribDivisor") != 0) {                                 \
        log(kModule, LogError, "GL entry point missing: %s", #name);                        \
        complete = false;                                                                   \
    }
    VELL_GL_FUNCTIONS(VELL_GL_CHECK)
#undef VELL_GL_CHECK
    return complete;
}

// Keeps the pointer and not a copy, so the table must stay alive and in place for as long as it is
// installed.
void setGLFunctions(const GLFunctions* table) {
    detail::gCurrentGL = table;
    // Another table is another context, or one used behind the cache's back.
    glState().invalidate();
}

const GLFunctions* currentGLFunctions() {
    return detail::gCurrentGL;
}

}  // namespace vell
