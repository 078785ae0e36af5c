#pragma once
// Runs VaneScript in one sandboxed Lua state that lives as long as the engine process. Compiled
// chunks are kept for the process's life (and recompiled when their file changes); every render
// gets fresh globals, so nothing one page sets reaches the next.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vanescript/compiler.h"

struct lua_State;

namespace Corvane::VaneScript {

struct ScriptError {
    std::string script; // script path as the engine names it; empty when the error has no location
    int line = 0;       // 1-based
    int column = 0;     // 1-based, in characters
    std::string message;
    bool custom = false; // raised on purpose by ERROR
    bool io = false;     // a script could not be read

    bool HasLocation() const { return !script.empty() && line > 0; }
    // "path(line,col): message", the custom and I/O forms included.
    std::string Format() const;
};

// A value handed to scripts: a string, an integer, a boolean or a table of named values.
// A node is a table whose fields are asked of the node resolver when a script first reads them, so
// that a page sees the whole site tree while only the parts it reads are ever built.
struct Value {
    enum Kind { String, Integer, Boolean, Table, List, Node, Nil };
    Kind kind = String;
    std::string text;                                  // a node's kind
    long long number = 0;                              // a node's id
    std::vector<std::pair<std::string, Value>> fields; // a list's items have empty names

    Value() = default;
    Value(std::string s) : text(std::move(s)) {}
    Value(const char* s) : text(s) {}
    static Value Int(long long n);
    static Value Bool(bool b);
    static Value MakeTable(std::vector<std::pair<std::string, Value>> f);
    static Value MakeList(std::vector<Value> items);
    static Value MakeNode(std::string nodeKind, long long id);
    static Value None();
};
using Values = std::vector<std::pair<std::string, Value>>;

// Fills `out` with field `key` of the node (`nodeKind`, `id`); leaves it Nil for no such field.
using NodeResolver = std::function<void(const std::string& nodeKind, long long id, const std::string& key, Value& out)>;
// A helper function for scripts: its arguments as text; false with `result` as the error's text.
using Helper = std::function<bool(const std::vector<std::string>& args, std::string& result)>;

// Maps a script path ("currentsite::/a.cvlib", …) to the file to read; false with a reason when the
// path may not or cannot be used.
using ScriptResolver = std::function<bool(const std::string& scriptPath, std::string& diskPath, std::string& reason)>;
// Opens the file a script path resolved to; -1 when it cannot be read. `refused` with a reason when
// it may not be read (it lies outside the folders the engine was given).
using SourceOpener = std::function<int(const std::string& diskPath, std::string& reason, bool& refused)>;

class Interpreter {
public:
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t(512) << 20;

    explicit Interpreter(std::size_t memoryLimit = kDefaultMemoryLimit);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    void SetResolver(ScriptResolver resolver) { resolver_ = std::move(resolver); }
    void SetOpener(SourceOpener opener) {
        opener_ = std::move(opener);
        RecheckFiles();
    }
    // The opener's rules changed (other folders): every cached file is opened through it again before
    // its compiled form is used.
    void RecheckFiles();
    void SetNodeResolver(NodeResolver resolver) { nodes_ = std::move(resolver); }
    // Makes a helper a global of every render (before the first BeginRender).
    void AddHelper(const std::string& name, Helper helper);
    // Script mode: readline() reads the engine's input, writeline() writes a line and flushes.
    void SetLineIO(std::function<bool(std::string&)> readLine, std::function<void(std::string&)> flush);

    // Starts a render: fresh globals with the given values; libraries loaded by LOADLIB are forgotten.
    void BeginRender(const Values& values);
    // Sets a global of the current render, or a field of one of its tables when `table` is not empty.
    void SetValue(const std::string& table, const std::string& name, const Value& value);
    // Output of the scripts run in this render is appended to `output`.
    bool RunFile(const std::string& scriptPath, std::string& output, ScriptError& error);
    // Compiles `text` afresh (not cached) and runs it under the name `scriptPath`.
    bool RunText(const std::string& scriptPath, std::string_view text, std::string& output, ScriptError& error);
    // Compiles a file without running it (a syntax check).
    bool CheckFile(const std::string& scriptPath, ScriptError& error);

    std::size_t MemoryInUse() const { return used_; }
    std::size_t CachedChunks() const { return cache_.size(); }

private:
    struct Cached {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t mtimeNs = 0, ctimeNs = 0;
        int ref = 0;
        bool checked = false; // opened through the current opener's rules
    };
    struct Script {
        std::string path;
        CompiledText map; // its Lua text is dropped once compiled
    };

    static void* Alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize);
    static int MessageHandler(lua_State* L);
    int HandleError(lua_State* L);
    enum class LibStep { Done, Run, RaiseIo, RaiseLocated };
    // The part of LOADLIB that holds C++ objects; leaves the chunk or the error's text on the stack.
    LibStep PrepareLib(lua_State* L);
    static int Output(lua_State* L);
    static int Print(lua_State* L);
    static int Escape(lua_State* L);
    static int SetMetatable(lua_State* L);
    static int NodeIndex(lua_State* L);
    static int CallHelper(lua_State* L);
    // The C++ parts of the two above; they leave the result (or the error's text) on the stack.
    bool ResolveNodeField(lua_State* L);
    bool RunHelper(lua_State* L, int index);
    // Room for `more` bytes of output within the memory limit; false when the page's output and its
    // script's memory would pass it.
    bool OutputFits(std::size_t more);
    void AppendOutput(const char* data, std::size_t size);
    static int LoadLib(lua_State* L);
    static int RaiseCustom(lua_State* L);
    static int ReadLineFn(lua_State* L);
    static int WriteLineFn(lua_State* L);
    static Interpreter& Self(lua_State* L);

    void BuildBase();
    // Pushes the compiled chunk of a file; false with `error` set (nothing pushed) on failure.
    bool PushChunk(const std::string& scriptPath, const std::string& diskPath, ScriptError& error);
    bool CompileAndPush(const std::string& scriptPath, std::string_view text, ScriptError& error);
    bool Resolve(const std::string& scriptPath, std::string& diskPath, std::string& reason) const;
    // Calls the function on top of the stack with the render's globals.
    bool Call(std::string& output, ScriptError& error);
    void SetChunkEnv();
    // Location of the error under way from the stack and the message's "#id:line:" prefix.
    void Locate(lua_State* L, std::string& message, ScriptError& error);
    void FillFromChunkName(std::string_view source, int line, int marker, std::string_view nearToken,
                           ScriptError& error) const;

    lua_State* L_ = nullptr;
    std::size_t limit_;
    std::size_t used_ = 0;
    ScriptResolver resolver_;
    SourceOpener opener_;
    NodeResolver nodes_;
    std::vector<Helper> helpers_;
    std::vector<std::string> helperArgs_;
    std::string helperResult_;
    std::string nodeKind_, nodeKey_;
    Value nodeValue_;
    int nodeMetaRef_ = 0;
    std::function<bool(std::string&)> readLine_;
    std::function<void(std::string&)> flush_;

    int baseRef_ = 0;    // safe functions, reached through the globals' metatable
    int envMetaRef_ = 0; // that metatable
    int libsRef_ = 0;    // library tables copied into every render's globals
    int errorMetaRef_ = 0;
    int outputRef_ = 0;
    int envRef_ = 0; // the current render's globals

    std::unordered_map<std::string, Cached> cache_;
    std::vector<Script> scripts_; // by id, the chunk name being "#" + id
    std::set<std::string> loaded_;
    std::string* out_ = nullptr;
    std::string lineBuffer_;
    bool errorSet_ = false;
    ScriptError lastError_;
};

} // namespace Corvane::VaneScript
