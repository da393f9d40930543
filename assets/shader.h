// Shader programs: compile and link from files (plain or scrambled) or from memory with the
// fixed attribute locations, the built-in default 3D program, and release.
#pragma once

#include <cstddef>
#include <cstdio>

// GL program name. Positive: a program (linked or not). 0: a stage failed to compile.
// -1: a source file could not be opened, or the program was deleted.
typedef int ShaderProgram;

constexpr std::size_t SHADER_SOURCE_SIZE = 16384;

// Scrambled source files start with this marker byte; the rest is XORed with the key.
constexpr unsigned char SHADER_SCRAMBLE_MARKER = 0x40;
constexpr unsigned char SHADER_SCRAMBLE_KEY = 0x5C;

extern ShaderProgram defaultShader;

ShaderProgram loadShaderProgram(const char* vertex, const char* fragment, int fromMemory);
// A source without a version line is GLSL 1.10, which rejects precision statements. True when
// a stage has such statements and no version line: the program is then GLSL ES 1.00, and
// "#version 100" goes in front of each stage without a version line, since stages of two
// languages do not link. Any other program is compiled as written.
bool needsVersionPrefix(const char* vertexSource, const char* fragmentSource);
// glShaderSource of one stage; prefixed as needsVersionPrefix said for its program.
void setShaderSource(unsigned int shader, const char* source, bool prefixed);
// Lines put in front of one stage's file (fragment 0: the vertex file) when the program of
// the two files is compiled: the compiler's line numbers count them. 0 when a file cannot be read.
int shaderFileLinesAdded(const char* vertexPath, const char* fragmentPath, int fragment);
// The file step of a file-based compile, without GL: reads the whole file into buffer
// (SHADER_SOURCE_SIZE bytes, zero-filled first) and closes it, undoing the scrambling.
// A file that fills the buffer would leave it unterminated, so it is refused and logged
// with path. Returns the zero-terminated source within buffer, or null.
const char* readShaderSourceFile(FILE* file, const char* path, char* buffer);
ShaderProgram loadShaderPair(const char* vertexPath, const char* fragmentPath);
int checkShaderCompiled(unsigned int shader);
// Logs the program's link log and interface when linking failed; nothing after a good link.
void dumpProgramInfo(unsigned int program);
// The logging part of dumpProgramInfo: info log, status lines, active attributes and
// uniforms (array elements from the highest down), separator.
void logProgramInterface(unsigned int program);
const char* glslTypeName(unsigned int type);
void compileDefaultShader();
void freeShaderProgram(ShaderProgram* program);
// 1 for a live program that linked: only such a program can draw without a GL error.
int isProgramLinked(ShaderProgram program);
