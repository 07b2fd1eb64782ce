#pragma once
// GL shader-object steps shared by the programs and the renderer's built-in program.

#include <cstdint>
#include <string>

namespace vell {

// Creates a shader object of the type (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER), gives it the
// text and compiles it. A failed compile is reported as "<name> does not compile: " and GL's info
// log; the object is returned anyway (a broken stage makes the link fail). 0 when GL cannot create
// the object.
uint32_t compileShader(const char* text, int32_t length, uint32_t type, const char* name);
// The same from several texts compiled together in order, without separators. With the texts'
// file names, a line the info log names ("0:52(10): ...", counted through the joined texts) is
// given as its file and its own line ("GLShaders/Solid.frag:12(10): ...").
uint32_t compileShaderSources(int32_t count, const char* const* texts, const int32_t* lengths, uint32_t type,
                              const char* name, const std::string* fileNames = nullptr);
// An info log's "<string>:<line>" and "<string>(<line>)" places at the starts of its lines (after
// an "ERROR: " or "WARNING: "), given by file and own line when they fall in one of the texts.
std::string placeLinesInFiles(const std::string& info, int32_t count, const char* const* texts,
                              const int32_t* lengths, const std::string* fileNames);
// Whether a shader object compiled.
bool isCompiled(uint32_t shader);
// Deletes a shader object that is not 0.
void deleteShader(uint32_t shader);
// A shader's or a program's info log, its trailing line breaks dropped.
std::string shaderInfo(uint32_t shader);
std::string programInfo(uint32_t program);

}  // namespace vell
