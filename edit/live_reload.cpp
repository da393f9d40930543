#include "edit/live_reload.h"

#include <GL/glew.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/asset_loader.h" // Required for: reloadAssetFile
#include "assets/descriptor.h"   // Required for: currentDescriptor, AssetEntry, currentAssetTable
#include "assets/shader.h"       // Required for: shaderFileLinesAdded
#include "base/clock.h"          // Required for: currentMicroseconds, currentTick
#include "base/demo_clock.h"     // Required for: demoTime
#include "base/file.h"           // Required for: readWholeFile, FILE_READ_OK, joinPath
#include "base/log.h"            // Required for: logMessage, setThreadLogQuiet, setThreadLogCapture
#include "base/shader_include.h" // Required for: shaderIncludeName, shaderPieceLines
#include "edit/child_process.h"
#include "edit/file_watch.h"
#include "edit/transport.h"
#include "timeline/music.h"       // Required for: releaseMusic, startMusicAt, pauseMusic
#include "timeline/sync_tracks.h" // Required for: findSyncTrackFile, SyncTrack, reloadSyncTrack, SyncDevice, ...

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
LiveReloadStatus liveReloadStatus = {1, "", 0};

constexpr int MAX_PENDING_FILES = 64;
constexpr int MAX_CONTENT_SOURCES = 32;
constexpr int MAX_SHOWN_REPORTS = 16;
constexpr int RELOAD_PATH_SIZE = PATH_MAX;
constexpr int CAPTURE_SIZE = 8192;
constexpr int SOURCES_LIST_TIMEOUT_US = 10000000;
// A generator run that ends within this time is waited for in the frame that started it (the
// shaders and tracks take milliseconds; the music takes seconds and is not waited for).
constexpr uint64_t GENERATOR_WAIT_US = 300000;
// A file made and removed in the data folder to know when the watch has caught up.
static const char NOTICE_MARK[] = ".live-reload-mark";
constexpr uint64_t NOTICE_WAIT_US = 200000;

enum WatchedFolder { FOLDER_DATA, FOLDER_CONTENT };

// A file seen changing and not read yet.
struct PendingFile {
    int folder;
    char name[FILE_WATCH_NAME_SIZE];
    uint64_t lastChange;           // microseconds of the monotonic clock
    uint64_t firstChange;          // of the save this reload answers
    int ready;                     // written by the generator, which has ended: no need to wait
    char origin[RELOAD_PATH_SIZE]; // the file that was saved (a source under content/ for generated files)
};

// A reload that reaches the screen with the next frame.
struct ShownReport {
    char origin[RELOAD_PATH_SIZE];
    uint64_t since;
    uint64_t reloadMicroseconds; // the reading and making of the new state, generator included
};

static PendingFile pendingFiles[MAX_PENDING_FILES];
static int pendingCount = 0;
static ShownReport shownReports[MAX_SHOWN_REPORTS];
static int shownCount = 0;

static uint64_t quietMicroseconds = LIVE_RELOAD_DEFAULT_QUIET_MS * 1000;
static int dataWatch = -1;
static int contentWatch = -1;
static char dataDirPath[RELOAD_PATH_SIZE]; // absolute, for the generator
static char contentDirPath[RELOAD_PATH_SIZE];
static int contentDirResolved = 0;

// The sources the generator reads, as it lists them; other names under content/ are ignored.
static char contentSources[MAX_CONTENT_SOURCES][FILE_WATCH_NAME_SIZE];
static int contentSourceCount = 0;

// The generator run in progress, and the save it answers.
static char generatorOrigin[RELOAD_PATH_SIZE];
static uint64_t generatorFirstChange = 0;
// From its start until the notices of all it wrote have been taken: data files noticed
// meanwhile are its.
static int generatorWriting = 0;
static uint64_t generatorStart = 0;
static uint64_t generatorMicroseconds = 0; // how long its last run took

// What loaders log while a file is reloaded, for the status message.
static char captured[CAPTURE_SIZE];

// One poll's reloads together make one status.
struct ReloadBatch {
    int reloads;
    int failures;
    char good[LIVE_RELOAD_MESSAGE_SIZE];
    char bad[LIVE_RELOAD_MESSAGE_SIZE];
};

#ifdef TANVELO_CONTENT_TOOL
static const char* const CONTENT_TOOL = TANVELO_CONTENT_TOOL;
#else
static const char* const CONTENT_TOOL = nullptr;
#endif

//----------------------------------------------------------------------------------
// Module Functions Definition: text helpers
//----------------------------------------------------------------------------------
// printf into buffer, cut to size (messages are shown, not parsed, so a cut is harmless).
__attribute__((format(printf, 3, 4))) static void formatText(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
}

// The same after what buffer holds already.
__attribute__((format(printf, 3, 4))) static void appendText(char* buffer, size_t size, const char* format, ...)
{
    size_t used = std::strlen(buffer);
    if (used + 1 >= size)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer + used, size - used, format, args);
    va_end(args);
}

static const char* bareName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static bool fileExists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

//----------------------------------------------------------------------------------
// Module Functions Definition: where things are
//----------------------------------------------------------------------------------
const char* contentSourceDir()
{
    if (!contentDirResolved) {
        contentDirResolved = 1;
        const char* dir = std::getenv("TANVELO_CONTENT_DIR");
#ifdef TANVELO_SOURCE_CONTENT_DIR
        if (!dir)
            dir = TANVELO_SOURCE_CONTENT_DIR;
#endif
        // The sources are there when the choreography is: a copied build has none.
        char probe[RELOAD_PATH_SIZE];
        if (dir && *dir)
            formatText(probe, sizeof probe, "%s/choreography.txt", dir);
        if (dir && *dir && fileExists(probe) && realpath(dir, contentDirPath))
            return contentDirPath;
        contentDirPath[0] = 0;
    }
    return contentDirPath[0] ? contentDirPath : nullptr;
}

static int quietTimeFromEnvironment()
{
    const char* text = std::getenv("TANVELO_RELOAD_QUIET_MS");
    if (!text || !*text)
        return LIVE_RELOAD_DEFAULT_QUIET_MS;
    char* end = nullptr;
    long ms = std::strtol(text, &end, 10);
    if (*end || ms < 0 || ms > 60000) {
        logMessage("live reload: TANVELO_RELOAD_QUIET_MS=%s is not 0 to 60000, using %d\n", text,
                   LIVE_RELOAD_DEFAULT_QUIET_MS);
        return LIVE_RELOAD_DEFAULT_QUIET_MS;
    }
    return (int)ms;
}

// The data folder as the loaders see it, with a name in it.
static void dataFilePath(char* path, size_t size, const char* name)
{
    const char* dir = currentDescriptor && currentDescriptor->dataDir ? currentDescriptor->dataDir : "";
    formatText(path, size, "%s%s", dir, name);
}

//----------------------------------------------------------------------------------
// Module Functions Definition: which names matter
//----------------------------------------------------------------------------------
static bool isMusicFile(const char* name)
{
    return currentDescriptor && currentDescriptor->musicFile && std::strcmp(currentDescriptor->musicFile, name) == 0;
}

static bool isWatchedName(int folder, const char* name)
{
    if (folder == FOLDER_DATA)
        return assetTableReads(name) || findSyncTrackFile(name) || isMusicFile(name);
    for (int i = 0; i < contentSourceCount; ++i)
        if (std::strcmp(contentSources[i], name) == 0)
            return true;
    return false;
}

//----------------------------------------------------------------------------------
// Module Functions Definition: the content generator
//----------------------------------------------------------------------------------
// Runs it to the end, for its list of sources at start.
static int runGeneratorNow(const char* const* argv, int* exitCode)
{
    if (!startChildProcess(argv))
        return 0;
    uint64_t start = currentMicroseconds();
    while (!pollChildProcess(exitCode)) {
        if (currentMicroseconds() - start > SOURCES_LIST_TIMEOUT_US) {
            logMessage("live reload: <%s> did not answer\n", argv[0]);
            return 0;
        }
        usleep(1000);
    }
    return 1;
}

static int readContentSources(const char* contentDir)
{
    if (!CONTENT_TOOL || access(CONTENT_TOOL, X_OK) != 0) {
        logMessage("live reload: no content generator at <%s>, content/ not watched\n",
                   CONTENT_TOOL ? CONTENT_TOOL : "");
        return 0;
    }
    const char* argv[] = {CONTENT_TOOL, "--content", contentDir, "--sources", nullptr};
    int code = 0;
    if (!runGeneratorNow(argv, &code) || code != 0) {
        logMessage("live reload: <%s --sources> failed, content/ not watched\n", CONTENT_TOOL);
        return 0;
    }
    contentSourceCount = 0;
    const char* line = childProcessOutput();
    while (*line && contentSourceCount < MAX_CONTENT_SOURCES) {
        const char* end = std::strchr(line, '\n');
        size_t length = end ? (size_t)(end - line) : std::strlen(line);
        if (length > 0 && length < FILE_WATCH_NAME_SIZE) {
            std::memcpy(contentSources[contentSourceCount], line, length);
            contentSources[contentSourceCount++][length] = 0;
        }
        line += length + (end ? 1 : 0);
    }
    return contentSourceCount > 0;
}

static void startGenerator(const PendingFile& file, ReloadBatch& batch)
{
    const char* argv[] = {CONTENT_TOOL, "--content", contentDirPath, "--only", file.name, dataDirPath, nullptr};
    ++batch.reloads;
    if (!startChildProcess(argv)) {
        ++batch.failures;
        appendText(batch.bad, sizeof batch.bad, "%s: the content generator did not start\n", file.origin);
        return;
    }
    --batch.reloads; // counted when what it wrote is read
    formatText(generatorOrigin, sizeof generatorOrigin, "%s", file.origin);
    generatorFirstChange = file.firstChange;
    generatorWriting = 1;
    generatorStart = currentMicroseconds();
    logMessage("live reload: <%s> saved, regenerating what depends on it\n", file.origin);
}

//----------------------------------------------------------------------------------
// Module Functions Definition: pending files
//----------------------------------------------------------------------------------
static void notePendingFile(int folder, const char* name, uint64_t when)
{
    for (int i = 0; i < pendingCount; ++i) {
        PendingFile& file = pendingFiles[i];
        if (file.folder == folder && std::strcmp(file.name, name) == 0) {
            file.lastChange = when;
            return;
        }
    }
    if (pendingCount == MAX_PENDING_FILES)
        return; // far more than one save touches; the rest waits for their next change
    PendingFile& file = pendingFiles[pendingCount++];
    file.folder = folder;
    formatText(file.name, sizeof file.name, "%s", name);
    file.lastChange = when;
    file.firstChange = when;
    file.ready = 0;
    if (folder == FOLDER_DATA && generatorWriting) {
        formatText(file.origin, sizeof file.origin, "%s", generatorOrigin);
        file.firstChange = generatorFirstChange;
    } else if (folder == FOLDER_DATA) {
        dataFilePath(file.origin, sizeof file.origin, name);
    } else {
        formatText(file.origin, sizeof file.origin, "%s/%s", contentDirPath, name);
    }
}

// 1 when the mark went by.
static int drainFileChanges()
{
    int marked = 0;
    FileChange change;
    while (nextFileChange(&change)) {
        int which = change.folder == dataWatch ? FOLDER_DATA : change.folder == contentWatch ? FOLDER_CONTENT : -1;
        if (which == FOLDER_DATA && std::strcmp(change.name, NOTICE_MARK) == 0)
            marked = 1;
        else if (which >= 0 && isWatchedName(which, change.name))
            notePendingFile(which, change.name, change.microseconds);
    }
    return marked;
}

// Every notice of what was written before this call has been taken once it returns (notices
// come in order, and the mark's comes last), or a short while has passed.
static void takeNoticesSoFar()
{
    char mark[RELOAD_PATH_SIZE];
    formatText(mark, sizeof mark, "%s/%s", dataDirPath, NOTICE_MARK);
    FILE* file = std::fopen(mark, "w");
    if (!file)
        return;
    std::fclose(file);
    std::remove(mark);
    uint64_t start = currentMicroseconds();
    while (!drainFileChanges() && currentMicroseconds() - start < NOTICE_WAIT_US)
        usleep(200);
}

//----------------------------------------------------------------------------------
// Module Functions Definition: turning loader messages into the status
//----------------------------------------------------------------------------------
// "<n>:<line>(<column>): text" (Mesa) or "ERROR: <n>:<line>: text"; the line and the text.
static bool parseCompilerLine(const char* line, int* number, const char** text)
{
    const char* p = line;
    if (std::strncmp(p, "ERROR: ", 7) == 0)
        p += 7;
    char* end = nullptr;
    std::strtol(p, &end, 10);
    if (end == p || *end != ':')
        return false;
    p = end + 1;
    long value = std::strtol(p, &end, 10);
    if (end == p)
        return false;
    p = end;
    if (*p == '(') {
        while (*p && *p != ')')
            ++p;
        if (*p == ')')
            ++p;
    }
    if (*p != ':')
        return false;
    ++p;
    while (*p == ' ')
        ++p;
    *number = (int)value;
    *text = p;
    return true;
}

// Lines the compile put in front of the file, found through a shader row that reads it.
static int linesAddedBefore(const char* path)
{
    for (const AssetEntry* entry = currentAssetTable; entry && entry->target; ++entry) {
        AssetRowFiles files;
        if (assetKind(entry) != ASSET_SHADERS || assetRowFiles(entry, &files) != 2)
            continue;
        for (int stage = 0; stage < 2; ++stage) {
            if (std::strcmp(files.paths[stage], path) != 0)
                continue;
            // Read once more only to count lines; its complaints were logged by the compile.
            setThreadLogQuiet(1);
            int added = shaderFileLinesAdded(files.paths[0], files.paths[1], stage);
            setThreadLogQuiet(0);
            return added;
        }
    }
    return 0;
}

// The source under content/ and its line that line n of the file generated from it came from:
// the source's own line, or one of a piece it includes.
static void sourceLineOf(const char* source, int n, std::string* file, int* line)
{
    *file = source;
    *line = n;
    std::string text;
    if (readWholeFile(source, &text) != FILE_READ_OK)
        return;
    int generated = 1;
    int own = 1;
    for (size_t at = 0; at < text.size(); ++own) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string name;
        if (shaderIncludeName(text.substr(at, end - at), &name)) {
            std::string piece;
            std::string path = joinPath(contentDirPath, name.c_str());
            readWholeFile(path.c_str(), &piece);
            int lines = shaderPieceLines(piece);
            if (n >= generated && n < generated + lines) {
                *file = path;
                *line = n - generated + 1;
                return;
            }
            generated += lines;
        } else {
            if (n == generated) {
                *line = own;
                return;
            }
            ++generated;
        }
        at = end + 1;
    }
}

// The first failed compile in the captured log, as "file:line: text" lines.
static bool describeCompileFailure(const char* log, const char* origin, char* out, size_t size)
{
    const char* marker = std::strstr(log, "shader file <");
    if (!marker)
        return false;
    const char* pathStart = marker + std::strlen("shader file <");
    const char* pathEnd = std::strstr(pathStart, "> does not compile");
    if (!pathEnd)
        return false;
    char path[RELOAD_PATH_SIZE];
    formatText(path, sizeof path, "%.*s", (int)(pathEnd - pathStart), pathStart);
    // A file the generator wrote came from the source of its name under content/ (and the
    // pieces that includes): the lines are named there, where they are edited.
    char source[RELOAD_PATH_SIZE] = "";
    size_t contentLength = std::strlen(contentDirPath);
    if (contentLength && std::strncmp(origin, contentDirPath, contentLength) == 0) {
        formatText(source, sizeof source, "%s/%s", contentDirPath, bareName(path));
        if (!fileExists(source))
            source[0] = 0;
    }
    const char* shown = source[0] ? source : path;
    int added = linesAddedBefore(path);
    // The compiler's warnings go with its errors in the log; the message shows the errors.
    const char* firstError = std::strstr(log, ": error: ");
    bool errors = firstError && firstError < marker;
    int lines = 0;
    for (const char* line = log; line < marker;) {
        const char* end = std::strchr(line, '\n');
        if (!end || end > marker)
            end = marker;
        char text[1024];
        formatText(text, sizeof text, "%.*s", (int)(end - line), line);
        int number = 0;
        const char* message = nullptr;
        if (parseCompilerLine(text, &number, &message) && (!errors || std::strncmp(message, "error", 5) == 0)) {
            std::string file = shown;
            int fileLine = number - added;
            if (source[0])
                sourceLineOf(source, fileLine, &file, &fileLine);
            appendText(out, size, "%s:%d: %s\n", file.c_str(), fileLine, message);
            ++lines;
        }
        line = end + 1;
    }
    if (lines == 0)
        appendText(out, size, "%s: does not compile\n", shown);
    return true;
}

// The loader's words as they are (they name the file), one message per line.
static void describeLoaderFailure(const char* log, const char* origin, char* out, size_t size)
{
    if (!*log) {
        appendText(out, size, "%s: not reloaded\n", origin);
        return;
    }
    // Rows that name one file say the same thing each; it is shown once, without the lines
    // that name the rows.
    for (const char* line = log; *line;) {
        const char* end = std::strchr(line, '\n');
        int length = end ? (int)(end - line) : (int)std::strlen(line);
        char text[1024];
        formatText(text, sizeof text, "%.*s\n", length, line);
        bool rowLine = std::strncmp(line, "reloading <", 11) == 0;
        if (length > 0 && !rowLine && !std::strstr(out, text))
            appendText(out, size, "%s", text);
        line += length + (end ? 1 : 0);
    }
}

//----------------------------------------------------------------------------------
// Module Functions Definition: reloading
//----------------------------------------------------------------------------------
// Sweeps the names GL has handed out; a reload that leaks shows as a growing count.
static void logGlObjectCount()
{
    static GLuint bound = 4096;
    int textures = 0, buffers = 0, programs = 0, shaders = 0;
    GLuint highest = 0;
    for (GLuint name = 1; name <= bound; ++name) {
        bool any = false;
        if (glIsTexture(name)) {
            ++textures;
            any = true;
        }
        if (glIsBuffer(name)) {
            ++buffers;
            any = true;
        }
        if (glIsProgram(name)) {
            ++programs;
            any = true;
        }
        if (glIsShader(name)) {
            ++shaders;
            any = true;
        }
        if (any)
            highest = name;
        // Names come in ascending order; keep well ahead of the highest in use.
        if (name == bound && highest * 2 > bound)
            bound = highest * 2;
    }
    logMessage("live reload: GL objects: %d textures, %d buffers, %d programs, %d shaders\n", textures, buffers,
               programs, shaders);
}

// The music starts again where the picture stands; the picture goes on from there when the
// music plays, so the time the restart took is not lost between the two.
static int reloadMusic(const char* path)
{
    float time = transport.paused ? transport.pausedTime : demoTime;
    releaseMusic();
    if (!startMusicAt(path, (int)std::lround(time * 1000.0)))
        return 0;
    if (transport.paused) {
        pauseMusic(1);
    } else {
        transport.anchorTick = currentTick();
        transport.anchorTime = time;
    }
    return 1;
}

// Everything that names the data file; 1 when all of it took the new file.
static int reloadDataFile(const PendingFile& file, ReloadBatch& batch)
{
    uint64_t start = currentMicroseconds();
    char path[RELOAD_PATH_SIZE];
    dataFilePath(path, sizeof path, file.name);
    setThreadLogCapture(captured, sizeof captured);
    AssetReloadResult assets = reloadAssetFile(file.name, 0);
    int failed = assets.failed;
    int parts = assets.rows;
    if (SyncTrack* track = findSyncTrackFile(file.name)) {
        ++parts;
        failed += !reloadSyncTrack(track);
    }
    if (isMusicFile(file.name)) {
        ++parts;
        failed += !reloadMusic(path);
    }
    setThreadLogCapture(nullptr, 0);
    if (parts == 0)
        return 1;

    ++batch.reloads;
    if (failed) {
        ++batch.failures;
        char message[LIVE_RELOAD_MESSAGE_SIZE] = "";
        if (!describeCompileFailure(captured, file.origin, message, sizeof message))
            describeLoaderFailure(captured, file.origin, message, sizeof message);
        appendText(batch.bad, sizeof batch.bad, "%s", message);
        logMessage("live reload: kept the last good state:\n%s", message);
        return 0;
    }
    appendText(batch.good, sizeof batch.good, "%s%s", batch.good[0] ? ", " : "reloaded ", path);
    logMessage("live reload: reloaded <%s>\n", path);
    uint64_t took = currentMicroseconds() - start;
    if (std::strcmp(file.origin, generatorOrigin) == 0)
        took += generatorMicroseconds;
    for (int i = 0; i < shownCount; ++i) {
        if (std::strcmp(shownReports[i].origin, file.origin) == 0) {
            shownReports[i].reloadMicroseconds += took;
            return 1;
        }
    }
    if (shownCount < MAX_SHOWN_REPORTS) {
        ShownReport& report = shownReports[shownCount++];
        formatText(report.origin, sizeof report.origin, "%s", file.origin);
        report.since = file.firstChange;
        report.reloadMicroseconds = took;
    }
    return 1;
}

static void finishBatch(const ReloadBatch& batch)
{
    if (batch.reloads == 0)
        return;
    liveReloadStatus.ok = batch.failures == 0;
    formatText(liveReloadStatus.message, sizeof liveReloadStatus.message, "%s",
               batch.failures ? batch.bad : batch.good);
    ++liveReloadStatus.serial;
    logGlObjectCount();
}

// The reloads of the last poll have been drawn and presented since.
static void reportShown(uint64_t now)
{
    for (int i = 0; i < shownCount; ++i)
        logMessage("live reload: <%s> on screen %.0f ms after its save (reloading took %.0f ms)\n",
                   shownReports[i].origin, (double)(now - shownReports[i].since) / 1000.0,
                   (double)shownReports[i].reloadMicroseconds / 1000.0);
    shownCount = 0;
}

static void pollGenerator(ReloadBatch& batch)
{
    int code = 0;
    if (!pollChildProcess(&code))
        return;
    generatorMicroseconds = currentMicroseconds() - generatorStart;
    // What it wrote needs no quiet time: it has ended.
    takeNoticesSoFar();
    generatorWriting = 0;
    for (int i = 0; i < pendingCount; ++i)
        if (pendingFiles[i].folder == FOLDER_DATA && std::strcmp(pendingFiles[i].origin, generatorOrigin) == 0)
            pendingFiles[i].ready = 1;
    if (code == 0)
        return;
    ++batch.reloads;
    ++batch.failures;
    const char* output = childProcessOutput();
    appendText(batch.bad, sizeof batch.bad, "%s", *output ? output : "the content generator failed\n");
    logMessage("live reload: regenerating from <%s> failed (exit code %d), kept the last good state:\n%s",
               generatorOrigin, code, output);
}

//----------------------------------------------------------------------------------
// Module Functions Definition: interface
//----------------------------------------------------------------------------------
int startLiveReload()
{
    quietMicroseconds = (uint64_t)quietTimeFromEnvironment() * 1000u;
    const char* dataDir = currentDescriptor && currentDescriptor->dataDir ? currentDescriptor->dataDir : "./";
    if (!realpath(dataDir, dataDirPath)) {
        logMessage("live reload: no data folder <%s>, nothing is reloaded\n", dataDir);
        return 0;
    }
    dataWatch = watchFolder(dataDir);
    if (dataWatch < 0)
        return 0;
    const char* content = contentSourceDir();
    if (content && readContentSources(content))
        contentWatch = watchFolder(content);
    if (contentWatch >= 0)
        logMessage("live reload: watching <%s> and <%s>\n", dataDirPath, content);
    else
        logMessage("live reload: watching <%s>\n", dataDirPath);
    return 1;
}

static bool isQuiet(const PendingFile& file, uint64_t now)
{
    return file.ready || now - file.lastChange >= quietMicroseconds;
}

// A generator writes several files: they are read once it has ended.
static bool waitsForGenerator(const PendingFile& file)
{
    return childProcessRunning() && (file.folder == FOLDER_CONTENT || !file.ready);
}

// Reads or hands to the generator every pending file that has gone quiet.
static void takeQuietFiles(ReloadBatch& batch)
{
    uint64_t now = currentMicroseconds();
    for (int i = 0; i < pendingCount;) {
        PendingFile file = pendingFiles[i];
        if (!isQuiet(file, now) || waitsForGenerator(file)) {
            ++i;
            continue;
        }
        pendingFiles[i] = pendingFiles[--pendingCount];
        if (file.folder == FOLDER_CONTENT)
            startGenerator(file, batch);
        else
            reloadDataFile(file, batch);
    }
}

// A save that goes quiet within the quiet time is waited for here: a frame of the software
// renderer takes longer than that, and drawing one first would show the save a frame later.
static void waitForAlmostQuietFiles()
{
    uint64_t start = currentMicroseconds();
    for (;;) {
        uint64_t now = currentMicroseconds();
        bool almost = false;
        for (int i = 0; i < pendingCount && !almost; ++i)
            almost = !isQuiet(pendingFiles[i], now) && !waitsForGenerator(pendingFiles[i]);
        if (!almost || now - start >= quietMicroseconds)
            return;
        usleep(1000);
        drainFileChanges();
    }
}

void pollLiveReload()
{
    reportShown(currentMicroseconds());
    drainFileChanges();
    waitForAlmostQuietFiles();
    ReloadBatch batch = {};
    pollGenerator(batch);
    bool wasRunning = childProcessRunning();
    takeQuietFiles(batch);
    if (!wasRunning && childProcessRunning()) {
        // A generator started now: a quick one is waited for, and what it wrote is read in
        // this frame.
        uint64_t start = currentMicroseconds();
        while (childProcessRunning() && currentMicroseconds() - start < GENERATOR_WAIT_US) {
            pollGenerator(batch);
            if (childProcessRunning())
                usleep(500);
        }
        takeQuietFiles(batch);
    }
    finishBatch(batch);
}

int reloadTracks()
{
    SyncDevice* device = syncDevice;
    if (!device)
        return 0;
    ReloadBatch batch = {};
    for (int i = 0; i < device->trackCount; ++i) {
        char name[FILE_WATCH_NAME_SIZE];
        const char* base = bareName(device->basePath);
        formatText(name, sizeof name, "%s_%s.track", base, device->tracks[i]->name);
        PendingFile file = {};
        file.folder = FOLDER_DATA;
        formatText(file.name, sizeof file.name, "%s", name);
        dataFilePath(file.origin, sizeof file.origin, name);
        file.firstChange = currentMicroseconds();
        reloadDataFile(file, batch);
    }
    finishBatch(batch);
    return batch.failures == 0;
}
