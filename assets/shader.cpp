/*
 * Turns pairs of GLSL sources, from files or from memory, into GL programs and reports what goes
 * wrong on the way. Text from files passes through two shared static buffers, is unscrambled if
 * marked, and both stages are then examined together to decide whether a version line goes in
 * front. Compiling, fixing the attribute locations, linking and pointing the texture samplers at
 * their units follow in that order, because the locations count only at the next link and the
 * samplers can be set only after it. The built-in default program takes the same path and is the
 * one handle that freeing leaves alone. The functions that touch GL need a current context.
 */
#include "assets/shader.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "assets/mesh.h"
#include "base/log.h" // Required for: logMessage, checkGlError

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

ShaderProgram defaultShader = 0;

// Reused by every file-based compile; a file must leave room for the terminating zero.
static char vertexSource[SHADER_SOURCE_SIZE];
// Kept apart from the vertex text because both must be readable at once when the version prefix is
// decided. A later file-based call overwrites both.
static char fragmentSource[SHADER_SOURCE_SIZE];

// GL cuts longer logs and names to these sizes, terminating zero included.
constexpr int GL_LOG_SIZE = 2048;
constexpr int GL_NAME_SIZE = 64;

// Exactly one line, newline included; shaderFileLinesAdded counts on that.
static const char VERSION_PREFIX[] = "#version 100\n";

struct AttributeBinding {
    GLuint location;
    const char* name;
};

// The mesh vertex layout depends on these; bound in this order before every link.
static const AttributeBinding ATTRIBUTE_BINDINGS[] = {
    {0, "vpos"}, {1, "vUV"}, {2, "vnrm"}, {4, "vcol"}, {3, "vtan"},
};

struct GlslTypeName {
    GLenum type;
    const char* name;
};

// Used for log output only; a type not listed here prints as "other".
static const GlslTypeName GLSL_TYPE_NAMES[] = {
    {GL_INT, "int"},
    {GL_FLOAT, "float"},
    {GL_FLOAT_VEC2, "vec2"},
    {GL_FLOAT_VEC3, "vec3"},
    {GL_FLOAT_VEC4, "vec4"},
    {GL_BOOL, "bool"},
    {GL_FLOAT_MAT2, "mat2"},
    {GL_FLOAT_MAT3, "mat3"},
    {GL_FLOAT_MAT4, "mat4"},
    {GL_SAMPLER_2D, "sampler2D"},
    {GL_SAMPLER_3D, "sampler3D"},
    {GL_SAMPLER_CUBE, "samplerCube"},
    {GL_SAMPLER_2D_SHADOW, "sampler2DShadow"},
};

// Carries its own #version line, as does the fragment source, so neither is given the prefix.
static const char DEFAULT_VERTEX_SOURCE[] =
    "#version 100\nprecision mediump float;\nattribute vec3 vpos;\t//could use 'location()' in GL4 to set which attrib each var is\nattribute vec4 vcol;\t//else it's defined at shader-compile time\nattribute vec3 vnrm;attribute vec2 vUV;varying vec4 col;varying vec3 nrm;varying vec2 uv;uniform mat4 matM,matP,matN;//model,proj,normals\nvoid main() {\tcol = vcol;\tgl_Position = matP* matM* vec4(vpos,1.0);\tnrm = (matN* vec4(vnrm,1.0)).xyz;\tuv = vUV;}";

// The colour times the texel is multiplied by itself, so a product of 0.5 comes out as 0.25.
static const char DEFAULT_FRAGMENT_SOURCE[] =
    "#version 100\nprecision mediump float;\nvarying vec4 col;varying vec3 nrm;varying vec2 uv;vec4 frag_colour;\nuniform sampler2D tex0;\nvoid main() {\tvec4 texcol = texture2D(tex0,uv);\tfrag_colour = col*texcol;\n\tfrag_colour*= frag_colour;\n\tgl_FragColor = frag_colour;//mix(frag_colour,texcol,texcol.a);//\tfrag_colour*= texture(tex0,uv.xy);\n}";

//----------------------------------------------------------------------------------
// Module Functions Definition: helpers
//----------------------------------------------------------------------------------

// True when some line of the source starts (after blanks) with the #version directive.
static bool hasVersionLine(const char* source)
{
    const char* line = source;
    while (*line) {
        const char* p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r')
            ++p;
        if (std::strncmp(p, "#version", 8) == 0)
            return true;
        const char* next = std::strchr(line, '\n');
        // The last line may end without a newline.
        if (!next)
            break;
        line = next + 1;
    }
    return false;
}

static bool isIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The whole identifier at p, or 0.
static size_t identifierLength(const char* p)
{
    // The terminating zero is not an identifier character, so the count stops at the end of the
    // text.
    size_t n = 0;
    while (isIdentifierChar(p[n]))
        ++n;
    return n;
}

static bool isWord(const char* p, size_t length, const char* word)
{
    // The lengths are compared first, so a longer word that merely begins with the wanted one does
    // not match. The word at p is not zero-terminated, hence the bounded compare.
    return length == std::strlen(word) && std::strncmp(p, word, length) == 0;
}

// "precision" followed by a precision qualifier, outside comments.
static bool hasPrecisionStatement(const char* source)
{
    // Walks the text by whole comments and whole identifiers. Because an identifier is skipped in
    // one step, a name such as my_precision is never matched from its middle.
    const char* p = source;
    while (*p) {
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n')
                ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            // An unclosed block comment swallows the rest of the source, so no statement can
            // follow.
            const char* end = std::strstr(p + 2, "*/");
            if (!end)
                return false;
            p = end + 2;
        } else if (size_t n = identifierLength(p)) {
            if (isWord(p, n, "precision")) {
                const char* q = p + n;
                while (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n')
                    ++q;
                // With no blank after "precision" the length stays 0, which matches none of the
                // three qualifiers.
                size_t m = q > p + n ? identifierLength(q) : 0;
                if (isWord(q, m, "lowp") || isWord(q, m, "mediump") || isWord(q, m, "highp"))
                    return true;
            }
            p += n;
        } else {
            ++p;
        }
    }
    return false;
}

bool needsVersionPrefix(const char* vertexSource, const char* fragmentSource)
{
    // A precision statement without a version line marks a stage as written for GLSL ES. One such
    // stage decides for the pair, since ES and desktop shaders do not link together.
    bool vertexEs = !hasVersionLine(vertexSource) && hasPrecisionStatement(vertexSource);
    bool fragmentEs = !hasVersionLine(fragmentSource) && hasPrecisionStatement(fragmentSource);
    return vertexEs || fragmentEs;
}

void setShaderSource(unsigned int shader, const char* source, bool prefixed)
{
    // GL joins the strings in order, and null lengths mean that each ends at its zero. A source
    // with its own #version line is passed alone even when the pair is prefixed, because that
    // directive may appear only once. GL copies the text, so the static buffers can be reused
    // afterwards.
    const GLchar* parts[2] = {VERSION_PREFIX, source};
    if (prefixed && !hasVersionLine(source))
        glShaderSource(shader, 2, parts, nullptr);
    else
        glShaderSource(shader, 1, &parts[1], nullptr);
}

int shaderFileLinesAdded(const char* vertexPath, const char* fragmentPath, int fragment)
{
    FILE* vertexFile = std::fopen(vertexPath, "rb");
    FILE* fragmentFile = std::fopen(fragmentPath, "rb");
    if (!vertexFile || !fragmentFile) {
        if (vertexFile)
            std::fclose(vertexFile);
        if (fragmentFile)
            std::fclose(fragmentFile);
        return 0;
    }
    // Both reads come before the check because readShaderSourceFile closes its file even when it
    // fails; returning after the first would leave the second open.
    const char* vertexText = readShaderSourceFile(vertexFile, vertexPath, vertexSource);
    const char* fragmentText = readShaderSourceFile(fragmentFile, fragmentPath, fragmentSource);
    if (!vertexText || !fragmentText)
        return 0;
    const char* stage = fragment ? fragmentText : vertexText;
    return needsVersionPrefix(vertexText, fragmentText) && !hasVersionLine(stage) ? 1 : 0;
}

// Takes over the file and closes it on every path. The result points into buffer, not always at
// its start, and is null for a file that is too large.
const char* readShaderSourceFile(FILE* file, const char* path, char* buffer)
{
    std::memset(buffer, 0, SHADER_SOURCE_SIZE);
    // Asking for the full buffer size shows up an oversized file: a full read leaves no room for
    // the terminating zero. Any shorter read is terminated by the cleared bytes behind it.
    size_t n = std::fread(buffer, 1, SHADER_SOURCE_SIZE, file);
    std::fclose(file);
    if (n >= SHADER_SOURCE_SIZE) {
        logMessage("shader file too large <%s>: %zu bytes at most\n", path, SHADER_SOURCE_SIZE - 1);
        return nullptr;
    }
    // A leading marker byte means that the rest is XORed with the key. Only the bytes read are
    // converted, so the zeros behind them still end the text, and the marker itself is skipped in
    // the returned pointer.
    if (n > 0 && (unsigned char)buffer[0] == SHADER_SCRAMBLE_MARKER) {
        for (size_t i = 1; i < n; ++i)
            buffer[i] = (char)((unsigned char)buffer[i] ^ SHADER_SCRAMBLE_KEY);
        return buffer + 1;
    }
    return buffer;
}

static bool isLinked(GLuint program)
{
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked != 0;
}

// A sampler uniform starts on unit 0. The material binding skips empty texture slots, so a
// program with a samplerCube texcube0 and a sampler2D tex2 whose texture failed to load would
// have two sampler types on unit 0, and GL refuses every draw with it. Each slot's samplers
// are pointed at their own unit once, after a good link.
static void pointSlotSamplersAtTheirUnits(GLuint program)
{
    if (!isLinked(program))
        return;
    // glUniform1i writes to the program in use, so this one is made current for the loop and the
    // caller's program is put back afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    for (int slot = 0; slot < MESH_TEXTURE_SLOTS; ++slot) {
        char name[GL_NAME_SIZE];
        for (const char* format : {"tex%i", "texcube%i"}) {
            std::snprintf(name, sizeof name, format, slot);
            // -1 means that the program has no active uniform of that name, which is normal for
            // most slots.
            GLint location = glGetUniformLocation(program, name);
            if (location != -1)
                glUniform1i(location, slot);
        }
    }
    glUseProgram((GLuint)previous);
}

// Used on the failure paths before anything is attached, so the shaders go at once. GL ignores a
// zero name.
static void deleteObjects(GLuint vertexShader, GLuint fragmentShader, GLuint program)
{
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    glDeleteProgram(program);
}

// One line per active attribute or uniform, array elements from the highest down.
static void dumpActiveVariables(GLuint program, GLint count, int uniforms)
{
    for (GLint i = count - 1; i >= 0; --i) {
        char name[GL_NAME_SIZE];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        // Leaves an empty name to print if the query fails.
        name[0] = 0;
        if (uniforms)
            glGetActiveUniform(program, (GLuint)i, GL_NAME_SIZE, &length, &size, &type, name);
        else
            glGetActiveAttrib(program, (GLuint)i, GL_NAME_SIZE, &length, &size, &type, name);
        if (size <= 1) {
            GLint location = uniforms ? glGetUniformLocation(program, name) : glGetAttribLocation(program, name);
            logMessage("  %i) type:%s name:%s location:%i\n", i, glslTypeName(type), name, location);
            continue;
        }
        // Drivers report an array as "name[0]"; the elements are named from the bare name.
        size_t bare = std::strlen(name);
        if (bare >= 3 && std::strcmp(name + bare - 3, "[0]") == 0)
            name[bare - 3] = 0;
        for (GLint element = size - 1; element >= 0; --element) {
            char elementName[GL_NAME_SIZE];
            std::snprintf(elementName, sizeof elementName, "%s[%i]", name, element);
            GLint location =
                uniforms ? glGetUniformLocation(program, elementName) : glGetAttribLocation(program, elementName);
            logMessage("  %i) type:%s name:%s location:%i\n", i, glslTypeName(type), elementName, location);
        }
    }
}

//----------------------------------------------------------------------------------
// Module Functions Definition: compile, link, release
//----------------------------------------------------------------------------------

const char* glslTypeName(unsigned int type)
{
    for (const GlslTypeName& entry : GLSL_TYPE_NAMES)
        if (entry.type == type)
            return entry.name;
    return "other";
}

int checkShaderCompiled(unsigned int shader)
{
    // The info log is fetched either way but printed only for a failure, so warnings from a good
    // compile do not reach the log.
    GLint status = 1;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 0)
        logMessage("ERROR: GL shader index %i can't compile\n", (int)shader);
    char infoLog[GL_LOG_SIZE];
    GLsizei length = 0;
    infoLog[0] = 0;
    glGetShaderInfoLog(shader, GL_LOG_SIZE, &length, infoLog);
    if (status == 0)
        logMessage("Shader info log for shader #%u:\n%s\n", shader, infoLog);
    return status != 0;
}

// Reports failed links only; a program that linked returns early without output.
// logProgramInterface prints whatever the link status.
void dumpProgramInfo(unsigned int program)
{
    GLint status = 1;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != 0)
        return;
    logProgramInterface(program);
}

void logProgramInterface(unsigned int program)
{
    char infoLog[GL_LOG_SIZE];
    GLsizei length = 0;
    infoLog[0] = 0;
    glGetProgramInfoLog(program, GL_LOG_SIZE, &length, infoLog);
    logMessage("Shader Program info log for shader program #%u:\n%s\n", program, infoLog);

    GLint value = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &value);
    logMessage("GL_LINK_STATUS: %i\n", value);
    // Cleared so that a failed query cannot show the previous value again.
    value = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &value);
    logMessage("GL_ATTACHED_SHADERS: %i\n", value);
    GLint attributes = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &attributes);
    logMessage("GL_ACTIVE_ATTRIBUTES: %i\n", attributes);
    dumpActiveVariables(program, attributes, 0);

    GLint uniforms = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
    logMessage("GL_ACTIVE_UNIFORMS = %i\n", uniforms);
    dumpActiveVariables(program, uniforms, 1);
    logMessage(" --------------------------------------------------\n");
}

// Takes two paths, or two source texts when fromMemory is set. Returns -1 when a file cannot be
// opened or is too large and 0 when a stage does not compile. A failed link is logged but still
// returns the program's handle, so a positive result alone does not mean it is usable;
// isProgramLinked tells.
ShaderProgram loadShaderProgram(const char* vertex, const char* fragment, int fromMemory)
{
    GLuint vertexShader = glCreateShader(GL_VERTEX_SHADER);
    GLuint fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    GLuint program = glCreateProgram();

    const char* vertexText = vertex;
    const char* fragmentText = fragment;
    if (!fromMemory) {
        FILE* vertexFile = std::fopen(vertex, "rb");
        FILE* fragmentFile = std::fopen(fragment, "rb");
        if (!vertexFile || !fragmentFile) {
            // When both files are missing, the vertex path is the one named.
            logMessage("can't open shader file <%s>\n", vertexFile ? fragment : vertex);
            if (vertexFile)
                std::fclose(vertexFile);
            if (fragmentFile)
                std::fclose(fragmentFile);
            deleteObjects(vertexShader, fragmentShader, program);
            return -1;
        }
        vertexText = readShaderSourceFile(vertexFile, vertex, vertexSource);
        fragmentText = readShaderSourceFile(fragmentFile, fragment, fragmentSource);
        if (!vertexText || !fragmentText) {
            deleteObjects(vertexShader, fragmentShader, program);
            return -1;
        }
    }

    // Needs both texts, so it is settled before either stage goes to GL.
    bool prefixed = needsVersionPrefix(vertexText, fragmentText);
    setShaderSource(vertexShader, vertexText, prefixed);
    checkGlError();
    glCompileShader(vertexShader);
    checkGlError();
    if (!checkShaderCompiled(vertexShader)) {
        // The driver's messages name only the shader object; a file gets its path.
        if (!fromMemory)
            logMessage("shader file <%s> does not compile\n", vertex);
        deleteObjects(vertexShader, fragmentShader, program);
        return 0;
    }

    // Bindings take effect at the next link and do not change a program already linked, so they
    // must stay ahead of glLinkProgram.
    for (const AttributeBinding& binding : ATTRIBUTE_BINDINGS)
        glBindAttribLocation(program, binding.location, binding.name);
    checkGlError();

    setShaderSource(fragmentShader, fragmentText, prefixed);
    checkGlError();
    glCompileShader(fragmentShader);
    checkGlError();
    if (!checkShaderCompiled(fragmentShader)) {
        if (!fromMemory)
            logMessage("shader file <%s> does not compile\n", fragment);
        deleteObjects(vertexShader, fragmentShader, program);
        return 0;
    }

    glAttachShader(program, fragmentShader);
    checkGlError();
    glAttachShader(program, vertexShader);
    checkGlError();
    glLinkProgram(program);
    checkGlError();
    dumpProgramInfo(program);
    checkGlError();
    if (!fromMemory && !isLinked(program))
        logMessage("shader files <%s> and <%s> do not link\n", vertex, fragment);
    // Has to follow the link, which sets uniforms back to their initial values.
    pointSlotSamplersAtTheirUnits(program);
    checkGlError();
    // The linked program keeps its own executable and no longer needs the shader objects. Deleting
    // one that is still attached would only mark it, so each is detached first.
    glDetachShader(program, vertexShader);
    checkGlError();
    glDetachShader(program, fragmentShader);
    checkGlError();
    glDeleteShader(vertexShader);
    checkGlError();
    glDeleteShader(fragmentShader);
    checkGlError();
    return (ShaderProgram)program;
}

int isProgramLinked(ShaderProgram program)
{
    // The sign test drops the failure values 0 and -1, and glIsProgram drops names that GL does
    // not know, before the link status is asked for.
    return program > 0 && glIsProgram((GLuint)program) && isLinked((GLuint)program);
}

ShaderProgram loadShaderPair(const char* vertexPath, const char* fragmentPath)
{
    return loadShaderProgram(vertexPath, fragmentPath, 0);
}

void compileDefaultShader()
{
    logMessage("Compiling default 3D shader...\n");
    defaultShader = loadShaderProgram(DEFAULT_VERTEX_SOURCE, DEFAULT_FRAGMENT_SOURCE, 1);
    // Leaves the default program in use, or none if it failed to compile.
    glUseProgram(defaultShader > 0 ? (GLuint)defaultShader : 0);
}

// Does nothing for the failure values, the default shader or a name that is no longer a program,
// so a second call on a freed handle is harmless.
void freeShaderProgram(ShaderProgram* program)
{
    ShaderProgram handle = *program;
    if (handle <= 0 || handle == defaultShader || !glIsProgram((GLuint)handle))
        return;
    checkGlError();
    GLint deleteStatus = 0;
    glGetProgramiv((GLuint)handle, GL_DELETE_STATUS, &deleteStatus);
    checkGlError();
    // A program deleted while in use stays a valid name, only marked, until another replaces it.
    // One already marked is not deleted again, and its handle is left as it was.
    if (!deleteStatus) {
        glDeleteProgram((GLuint)handle);
        *program = -1;
        checkGlError();
    }
}
