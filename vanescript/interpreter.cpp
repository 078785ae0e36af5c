/*
 * Hosts the Lua-based script engine: each Interpreter owns one lua_State, and its allocator counts
 * every byte against a fixed memory limit. The constructor's BuildBase fills registry tables: a
 * restricted set of base globals, copies of a few standard libraries, and metatables for the
 * environment, error objects and nodes. BeginRender then builds fresh globals for each render, and
 * RunFile or RunText compiles a script (through a per-path cache), points the chunk's _ENV at
 * those globals and calls it with the output function as its argument. Errors pass through
 * MessageHandler, which records a ScriptError whose path, line and column come from the chunk name
 * "=#<id>".
 */
#include "vanescript/interpreter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <lua.hpp>

#include "vanescript/paths.h"

namespace Corvane::VaneScript {

namespace {

// Names of the standard library that scripts may use; everything that reaches files, processes,
// other code or the interpreter itself stays out.
constexpr const char* kSafeGlobals[] = {"assert",   "error",    "ipairs", "next",   "pairs",   "pcall",
                                        "rawequal", "rawget",   "rawlen", "rawset", "select",  "getmetatable",
                                        "tonumber", "tostring", "type",   "xpcall", "_VERSION"};

// Pairs a library's global name with its luaopen function, for use with luaL_requiref in
// BuildBase.
struct Library {
    const char* name;
    lua_CFunction open;
};
constexpr Library kLibraries[] = {{"string", luaopen_string},
                                  {"table", luaopen_table},
                                  {"math", luaopen_math},
                                  {"utf8", luaopen_utf8},
                                  {"coroutine", luaopen_coroutine}};

// Splits "#<id>:<line>: rest" into its parts; false when the text does not start that way.
bool SplitChunkPrefix(std::string_view msg, int& id, int& line, std::string_view& rest) {
    if (msg.empty() || msg[0] != '#')
        return false;
    std::size_t i = 1;
    auto number = [&](int& out) {
        const std::size_t start = i;
        long long v = 0;
        // At most nine digits are read, so the value fits an int; a longer number then fails the
        // ':' or ": " check that follows.
        while (i < msg.size() && msg[i] >= '0' && msg[i] <= '9' && i - start < 9)
            v = v * 10 + (msg[i++] - '0');
        out = int(v);
        return i > start;
    };
    if (!number(id) || i >= msg.size() || msg[i] != ':')
        return false;
    ++i;
    if (!number(line) || msg.substr(i, 2) != ": ")
        return false;
    rest = msg.substr(i + 2);
    return true;
}

// The token a syntax error names: "near 'x'" gives x, "near <eof>" gives "<eof>".
std::string_view NearToken(std::string_view msg) {
    // 11 is the length of " near <eof>".
    if (msg.size() >= 11 && msg.substr(msg.size() - 11) == " near <eof>")
        return "<eof>";
    const std::size_t at = msg.rfind(" near '");
    if (at == std::string_view::npos || msg.back() != '\'')
        return {};
    // 7 is the length of " near '"; for example "'=' expected near 'x'" gives x.
    const std::size_t start = at + 7;
    if (msg.size() <= start)
        return {};
    return msg.substr(start, msg.size() - 1 - start);
}

// Chunks compiled here are named "=#<id>"; any other source, such as "=[C]" for C functions, gives
// -1.
int ChunkId(const char* source) {
    if (source[0] != '=' || source[1] != '#')
        return -1;
    return std::atoi(source + 2);
}

// Recursively pushes a Value as a Lua value. A Node becomes a table that holds its kind at key -1
// and its id at key -2, with the node metatable, whose __index fetches any other field on demand.
void PushValue(lua_State* L, const Value& v, int nodeMetaRef) {
    switch (v.kind) {
    case Value::Nil:
        lua_pushnil(L);
        break;
    case Value::List:
        lua_createtable(L, int(v.fields.size()), 0);
        for (std::size_t i = 0; i < v.fields.size(); ++i) {
            PushValue(L, v.fields[i].second, nodeMetaRef);
            // List items go to 1-based indexes; their field names are ignored.
            lua_rawseti(L, -2, lua_Integer(i) + 1);
        }
        break;
    case Value::Node:
        lua_createtable(L, 0, 8);
        lua_pushlstring(L, v.text.data(), v.text.size());
        lua_rawseti(L, -2, -1);
        lua_pushinteger(L, lua_Integer(v.number));
        lua_rawseti(L, -2, -2);
        lua_rawgeti(L, LUA_REGISTRYINDEX, nodeMetaRef);
        lua_setmetatable(L, -2);
        break;
    case Value::String:
        lua_pushlstring(L, v.text.data(), v.text.size());
        break;
    case Value::Integer:
        lua_pushinteger(L, lua_Integer(v.number));
        break;
    case Value::Boolean:
        lua_pushboolean(L, v.number != 0);
        break;
    case Value::Table:
        lua_createtable(L, 0, int(v.fields.size()));
        for (const auto& [name, field] : v.fields) {
            PushValue(L, field, nodeMetaRef);
            lua_setfield(L, -2, name.c_str());
        }
        break;
    }
}

} // namespace

Value Value::Int(long long n) {
    Value v;
    v.kind = Integer;
    v.number = n;
    return v;
}

Value Value::Bool(bool b) {
    Value v;
    v.kind = Boolean;
    v.number = b ? 1 : 0;
    return v;
}

Value Value::MakeTable(std::vector<std::pair<std::string, Value>> f) {
    Value v;
    v.kind = Table;
    v.fields = std::move(f);
    return v;
}

// Items are stored as fields with empty names, so List and Table share the one fields vector.
Value Value::MakeList(std::vector<Value> items) {
    Value v;
    v.kind = List;
    v.fields.reserve(items.size());
    for (Value& item : items)
        v.fields.emplace_back(std::string(), std::move(item));
    return v;
}

Value Value::MakeNode(std::string nodeKind, long long id) {
    Value v;
    v.kind = Node;
    v.text = std::move(nodeKind);
    v.number = id;
    return v;
}

Value Value::None() {
    Value v;
    v.kind = Nil;
    return v;
}

std::string ScriptError::Format() const {
    std::string body;
    if (custom) {
        body = "Custom error message (\"" + message + "\")";
    } else if (io) {
        body = "I/O error: " + message;
    } else {
        body = message;
    }
    if (!HasLocation())
        return body;
    return script + "(" + std::to_string(line) + "," + std::to_string(column) + "): " + body;
}

// The allocator gets this object as its user data, which is how Self finds the Interpreter from
// any lua_State; the object must stay at this address while L_ lives.
Interpreter::Interpreter(std::size_t memoryLimit) : limit_(memoryLimit) {
    L_ = lua_newstate(&Interpreter::Alloc, this);
    if (!L_)
        throw std::runtime_error("Cannot create the script interpreter");
    BuildBase();
}

Interpreter::~Interpreter() {
    if (L_)
        lua_close(L_);
}

void Interpreter::SetLineIO(std::function<bool(std::string&)> readLine, std::function<void(std::string&)> flush) {
    readLine_ = std::move(readLine);
    flush_ = std::move(flush);
}

// Frees always succeed and lower the count, and shrinking is never refused. Growth past the limit
// returns null, which Lua reports as a memory error. Example: limit 100, used 90, a block growing
// from 8 to 24 needs 16 more, and 106 > 100, so it is refused.
void* Interpreter::Alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* self = static_cast<Interpreter*>(ud);
    // When ptr is null, Lua passes a type tag in osize, so the old size counts as 0.
    const std::size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        self->used_ -= old;
        std::free(ptr);
        return nullptr;
    }
    if (nsize > old && self->used_ + (nsize - old) > self->limit_)
        return nullptr;
    void* p = std::realloc(ptr, nsize);
    if (!p)
        return nullptr;
    self->used_ = self->used_ - old + nsize;
    return p;
}

Interpreter& Interpreter::Self(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return *static_cast<Interpreter*>(ud);
}

void Interpreter::BuildBase() {
    lua_State* L = L_;
    // The full base library is opened only so that the chosen names can be copied out of _G.
    luaL_requiref(L, "_G", luaopen_base, 1);
    lua_pop(L, 1);

    lua_newtable(L); // base
    for (const char* name : kSafeGlobals) {
        lua_getglobal(L, name);
        lua_setfield(L, -2, name);
    }
    // Only os.date and os.time are copied; the os table itself is not stored in the base.
    luaL_requiref(L, "os", luaopen_os, 0);
    lua_getfield(L, -1, "date");
    lua_setfield(L, -3, "date");
    lua_getfield(L, -1, "time");
    lua_setfield(L, -3, "time");
    lua_pop(L, 1);
    lua_getglobal(L, "setmetatable");
    // The real setmetatable becomes upvalue 1 of the wrapper that refuses finalizers.
    lua_pushcclosure(L, &Interpreter::SetMetatable, 1);
    lua_setfield(L, -2, "setmetatable");
    const luaL_Reg own[] = {{"print", &Interpreter::Print},           {"echo", &Interpreter::Output},
                            {"escape", &Interpreter::Escape},         {"LOADLIB", &Interpreter::LoadLib},
                            {"ERROR", &Interpreter::RaiseCustom},     {"readline", &Interpreter::ReadLineFn},
                            {"writeline", &Interpreter::WriteLineFn}, {nullptr, nullptr}};
    luaL_setfuncs(L, own, 0);
    // The base table lives only in the registry; each render's globals reach it through the
    // __index of the environment metatable.
    baseRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L); // libraries, copied into each render's globals
    for (const Library& lib : kLibraries) {
        luaL_requiref(L, lib.name, lib.open, 0);
        // string.dump is removed from the copy kept here.
        if (std::strcmp(lib.name, "string") == 0) {
            lua_pushnil(L);
            lua_setfield(L, -2, "dump");
        }
        lua_setfield(L, -2, lib.name);
    }
    libsRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    // Strings share one metatable whose __index is the real string library; hide it.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        // With __metatable set, getmetatable on a string returns false instead of this table.
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    // Globals a render lacks fall back to the base table; __metatable false hides this metatable
    // from getmetatable and makes setmetatable on the globals fail.
    lua_newtable(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, baseRef_);
    lua_setfield(L, -2, "__index");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    envMetaRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    // An error object is recognised by having exactly this metatable (see HandleError).
    lua_newtable(L);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    errorMetaRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    // A single function value for Output, passed to every chunk as its argument.
    lua_pushcfunction(L, &Interpreter::Output);
    outputRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);
    lua_pushcfunction(L, &Interpreter::NodeIndex);
    lua_setfield(L, -2, "__index");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    nodeMetaRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    // Starts as an empty table; BeginRender replaces it.
    lua_newtable(L);
    envRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

void Interpreter::BeginRender(const Values& values) {
    lua_State* L = L_;
    // loaded_ holds the files run in this render, so each LOADLIB of a file runs it at most once
    // per render.
    loaded_.clear();
    // A full collection is forced only when more than half the limit is in use.
    if (used_ > limit_ / 2)
        lua_gc(L, LUA_GCCOLLECT);

    // The setup runs under lua_pcall so that a memory error while building the globals is caught
    // instead of reaching Lua's panic handler.
    auto setup = [](lua_State* L) -> int {
        Interpreter& self = Self(L);
        const auto* vals = static_cast<const Values*>(lua_touserdata(L, 1));
        lua_newtable(L); // 2: the render's globals
        lua_rawgeti(L, LUA_REGISTRYINDEX, self.libsRef_);
        lua_pushnil(L);
        // Each library is copied one level deep into a new table, so a script that changes string
        // or math changes only this render's copy.
        while (lua_next(L, 3)) { // name, library
            lua_newtable(L);
            lua_pushnil(L);
            while (lua_next(L, -3)) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, -4);
            }
            lua_pushvalue(L, -3);
            lua_insert(L, -2);
            lua_rawset(L, 2);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        // _G points back to the globals table itself.
        lua_pushvalue(L, 2);
        lua_setfield(L, 2, "_G");
        for (const auto& [name, value] : *vals) {
            PushValue(L, value, self.nodeMetaRef_);
            lua_setfield(L, 2, name.c_str());
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, self.envMetaRef_);
        lua_setmetatable(L, 2);
        // Pops the new globals and stores them in place of the previous render's table.
        lua_rawseti(L, LUA_REGISTRYINDEX, self.envRef_);
        return 0;
    };
    lua_pushcfunction(L, setup);
    lua_pushlightuserdata(L, const_cast<Values*>(&values));
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        lua_pop(L, 1);
        throw std::runtime_error("Not enough memory for the script globals");
    }
}

// Sets name in the current render's globals, or, when table is not empty, in the table held by the
// global of that name; does nothing when that global is not a table. It runs under pcall for the
// same reason as in BeginRender.
void Interpreter::SetValue(const std::string& table, const std::string& name, const Value& value) {
    struct Args {
        const std::string* table;
        const std::string* name;
        const Value* value;
    } args{&table, &name, &value};
    auto set = [](lua_State* L) -> int {
        const auto* a = static_cast<const Args*>(lua_touserdata(L, 1));
        lua_rawgeti(L, LUA_REGISTRYINDEX, Self(L).envRef_);
        if (!a->table->empty()) {
            lua_getfield(L, -1, a->table->c_str());
            if (!lua_istable(L, -1))
                return 0;
        }
        PushValue(L, *a->value, Self(L).nodeMetaRef_);
        lua_setfield(L, -2, a->name->c_str());
        return 0;
    };
    lua_pushcfunction(L_, set);
    lua_pushlightuserdata(L_, &args);
    if (lua_pcall(L_, 1, 0, 0) != LUA_OK) {
        lua_pop(L_, 1);
        throw std::runtime_error("Not enough memory for the script globals");
    }
}

bool Interpreter::Resolve(const std::string& scriptPath, std::string& diskPath, std::string& reason) const {
    if (!resolver_) {
        reason = "Scripts cannot be loaded here";
        return false;
    }
    return resolver_(scriptPath, diskPath, reason);
}

// Translates VaneScript into Lua and loads it as chunk "=#<id>", where id is the index in scripts_
// that holds the path and the compiled result. The entry is added even when loading fails, so ids
// stay dense and an error can still name its script.
bool Interpreter::CompileAndPush(const std::string& scriptPath, std::string_view text, ScriptError& error) {
    CompiledText compiled = CompileVaneScript(text);
    const int id = int(scripts_.size());
    const std::string chunkName = "=#" + std::to_string(id);
    // Mode "t" accepts only source text and refuses precompiled bytecode.
    const int rc = luaL_loadbufferx(L_, compiled.lua.data(), compiled.lua.size(), chunkName.c_str(), "t");
    // The Lua text is freed before the compiled result is stored.
    compiled.lua = std::string();
    scripts_.push_back({scriptPath, std::move(compiled)});
    if (rc == LUA_OK)
        return true;

    error = ScriptError();
    const char* raw = lua_tostring(L_, -1);
    // An error value that is not a string is reported as running out of memory.
    std::string msg = raw ? raw : "not enough memory";
    lua_pop(L_, 1);
    int chunk = -1, line = 0;
    std::string_view rest;
    // Syntax errors arrive as "#<id>:<line>: text" because the chunk name begins with '='; the id
    // and line select the script and the column.
    if (SplitChunkPrefix(msg, chunk, line, rest)) {
        error.message = std::string(rest);
        FillFromChunkName("=#" + std::to_string(chunk), line, 0, NearToken(rest), error);
    } else {
        error.message = msg;
    }
    return false;
}

// Makes the next PushChunk of each cached file open the file again instead of trusting stat alone.
void Interpreter::RecheckFiles() {
    for (auto& entry : cache_)
        entry.second.checked = false;
}

// Leaves the compiled function on the stack and reuses the cached one when the file is unchanged.
// Entries are keyed by script path and disk path together, so one file reached under two script
// paths is compiled twice.
bool Interpreter::PushChunk(const std::string& scriptPath, const std::string& diskPath, ScriptError& error) {
    const std::string key = scriptPath + '\n' + diskPath;
    auto it = cache_.find(key);
    // A file opened and checked before that is still the same file (same inode, size, times: a
    // rename, a change of owner or rights, or a new link moves its change time) needs no new open:
    // nothing new is read from it.
    if (it != cache_.end() && it->second.checked) {
        struct stat st {};
        if (::stat(diskPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && it->second.device == st.st_dev &&
            it->second.inode == st.st_ino && it->second.size == std::uint64_t(st.st_size) &&
            it->second.mtimeNs == std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec &&
            it->second.ctimeNs == std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec) {
            lua_rawgeti(L_, LUA_REGISTRYINDEX, it->second.ref);
            return true;
        }
    }
    std::string reason;
    bool refused = false;
    // opener_ may refuse a path and give a reason; without opener_, OpenRegularFile is used and
    // its reason is not added to the message.
    const int fd = opener_ ? opener_(diskPath, reason, refused) : OpenRegularFile(diskPath, reason);
    if (fd < 0) {
        error = ScriptError();
        error.io = true;
        error.message = "Cannot open \"" + scriptPath + "\"";
        if (refused)
            error.message += ": " + reason;
        return false;
    }
    struct stat st {};
    ::fstat(fd, &st);
    const std::int64_t mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const std::int64_t ctimeNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // The opened file matches the cache in everything but ctime: only ctime is refreshed and the
    // cached function is reused without reading.
    if (it != cache_.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino &&
        it->second.size == std::uint64_t(st.st_size) && it->second.mtimeNs == mtimeNs) {
        ::close(fd);
        it->second.ctimeNs = ctimeNs;
        it->second.checked = true;
        lua_rawgeti(L_, LUA_REGISTRYINDEX, it->second.ref);
        return true;
    }
    std::string text;
    text.reserve(std::size_t(st.st_size));
    const bool read = ReadAll(fd, text, reason);
    ::close(fd);
    if (!read) {
        error = ScriptError();
        error.io = true;
        error.message = "Cannot read \"" + scriptPath + "\": " + reason;
        return false;
    }
    if (!CompileAndPush(scriptPath, text, error))
        return false;
    // A copy of the function goes to the registry as the cache entry; the original stays on the
    // stack for the caller.
    lua_pushvalue(L_, -1);
    const int ref = luaL_ref(L_, LUA_REGISTRYINDEX);
    if (it != cache_.end()) {
        // Releases the stale function's reference so that the collector can free it.
        luaL_unref(L_, LUA_REGISTRYINDEX, it->second.ref);
    } else {
        it = cache_.emplace(key, Cached{}).first;
    }
    it->second = Cached{
        std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size), mtimeNs, ctimeNs, ref, true};
    return true;
}

// Sets upvalue 1 of the function on top, which for a main chunk is _ENV, to the current render's
// globals; a function without upvalues takes none, and the table is popped.
void Interpreter::SetChunkEnv() {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, envRef_);
    if (!lua_setupvalue(L_, -2, 1))
        lua_pop(L_, 1);
}

// Expects the chunk on top of the stack. Puts MessageHandler below it, passes Output as the
// chunk's one argument and collects output for the call's duration; out_ is restored afterwards,
// so a nested call writes into its own buffer.
bool Interpreter::Call(std::string& output, ScriptError& error) {
    lua_State* L = L_;
    SetChunkEnv();
    const int fn = lua_gettop(L);
    lua_pushcfunction(L, &Interpreter::MessageHandler);
    lua_insert(L, fn);
    lua_rawgeti(L, LUA_REGISTRYINDEX, outputRef_);
    std::string* saved = out_;
    out_ = &output;
    errorSet_ = false;
    const int rc = lua_pcall(L, 1, 0, fn);
    out_ = saved;
    if (rc == LUA_OK) {
        lua_pop(L, 1);
        return true;
    }
    // errorSet_ means MessageHandler ran and already built the error; otherwise, as for a memory
    // error, the handler did not run and only the raw message is left.
    if (errorSet_) {
        error = lastError_;
    } else {
        error = ScriptError();
        const char* raw = lua_tostring(L, -1);
        error.message = rc == LUA_ERRMEM || !raw ? "not enough memory" : raw;
    }
    // Pops the error value and the handler.
    lua_pop(L, 2);
    return false;
}

bool Interpreter::RunFile(const std::string& scriptPath, std::string& output, ScriptError& error) {
    std::string diskPath, reason;
    if (!Resolve(scriptPath, diskPath, reason)) {
        error = ScriptError();
        error.io = true;
        error.message = reason;
        return false;
    }
    // Marking the file keeps a LOADLIB of the same file in this render from running it again.
    loaded_.insert(diskPath);
    if (!PushChunk(scriptPath, diskPath, error))
        return false;
    return Call(output, error);
}

// Not cached: each call compiles the text again and adds a new entry to scripts_.
bool Interpreter::RunText(const std::string& scriptPath, std::string_view text, std::string& output,
                          ScriptError& error) {
    if (!CompileAndPush(scriptPath, text, error))
        return false;
    return Call(output, error);
}

// Compiles the file, or finds it in the cache, without running it, so that errors can be reported;
// the function is then popped.
bool Interpreter::CheckFile(const std::string& scriptPath, ScriptError& error) {
    std::string diskPath, reason;
    if (!Resolve(scriptPath, diskPath, reason)) {
        error = ScriptError();
        error.io = true;
        error.message = reason;
        return false;
    }
    if (!PushChunk(scriptPath, diskPath, error))
        return false;
    lua_pop(L_, 1);
    return true;
}

// Leaves error untouched when the source is not one of this interpreter's chunks or the line is
// unknown.
void Interpreter::FillFromChunkName(std::string_view source, int line, int marker, std::string_view nearToken,
                                    ScriptError& error) const {
    const int id = ChunkId(std::string(source).c_str());
    if (id < 0 || std::size_t(id) >= scripts_.size() || line <= 0)
        return;
    const Script& s = scripts_[std::size_t(id)];
    error.script = s.path;
    error.line = line;
    error.column = s.map.ColumnFor(line, marker, nearToken);
}

// Strips a "#id:line: " prefix from message and walks the stack from level 1 to the innermost
// frame of a script chunk. Without a prefix, that frame supplies the id and line. Only a frame at
// the same chunk and line is searched for the local kMarkerName, whose integer value becomes the
// marker passed to ColumnFor.
void Interpreter::Locate(lua_State* L, std::string& message, ScriptError& error) {
    int id = -1, line = 0;
    std::string_view rest;
    const bool prefixed = SplitChunkPrefix(message, id, line, rest);
    if (prefixed)
        message = std::string(rest);

    int marker = 0;
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sl", &ar);
        const int frame = ChunkId(ar.source);
        if (frame < 0)
            continue;
        if (!prefixed && id < 0) {
            id = frame;
            line = ar.currentline;
        }
        if (frame != id || ar.currentline != line)
            continue;
        for (int n = 1;; ++n) {
            const char* name = lua_getlocal(L, &ar, n);
            if (!name)
                break;
            const bool found = std::strcmp(name, kMarkerName) == 0;
            if (found && lua_isinteger(L, -1))
                marker = int(lua_tointeger(L, -1));
            lua_pop(L, 1);
            if (found)
                break;
        }
        // Only the first matching frame is examined.
        break;
    }
    if (id >= 0) {
        // The near token is used only when no marker was found.
        FillFromChunkName("=#" + std::to_string(id), line, marker, marker ? std::string_view() : NearToken(message),
                          error);
    }
}

// Runs as the pcall message handler; the string it returns replaces the error value, while the
// full ScriptError is kept in lastError_.
int Interpreter::MessageHandler(lua_State* L) {
    Interpreter& self = Self(L);
    // A __tostring of the script's may raise; run it before this frame holds C++ objects.
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER && luaL_callmeta(L, 1, "__tostring")) {
        lua_replace(L, 1);
    }
    return self.HandleError(L);
}

int Interpreter::HandleError(lua_State* L) {
    Interpreter& self = *this;
    ScriptError error;
    std::string message;
    bool located = false;
    bool isObject = false;
    // An error object is a table whose metatable is exactly the registry's error metatable.
    if (lua_istable(L, 1) && lua_getmetatable(L, 1)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, self.errorMetaRef_);
        isObject = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
    }
    if (isObject) {
        lua_getfield(L, 1, "kind");
        const std::string kind = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        // A located error was already filled in by PrepareLib; the object carries nothing else.
        if (kind == "located") {
            error = self.lastError_;
            located = true;
        } else {
            lua_getfield(L, 1, "text");
            std::size_t len = 0;
            const char* text = lua_tolstring(L, -1, &len);
            message.assign(text ? text : "", text ? len : 0);
            lua_pop(L, 1);
            error.custom = kind == "custom";
            error.io = kind == "io";
        }
    } else if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
        std::size_t len = 0;
        const char* text = lua_tolstring(L, 1, &len);
        message.assign(text, len);
    } else {
        // Example: a table raised as an error gives "(error object is a table value)".
        message = std::string("(error object is a ") + luaL_typename(L, 1) + " value)";
    }
    if (!located) {
        self.Locate(L, message, error);
        error.message = message;
    }
    self.lastError_ = error;
    self.errorSet_ = true;
    lua_pushstring(L, error.message.c_str());
    return 1;
}

namespace {

// Raises an error object of this engine with the value on top of the stack as its text. Callers keep
// no C++ object with a destructor alive here, since Lua unwinds with longjmp.
[[noreturn]] void RaiseObject(lua_State* L, int errorMetaRef, const char* kind) {
    lua_createtable(L, 0, 2);
    // Moves the new table below the text so that setfield stores the text in it.
    lua_insert(L, -2);
    lua_setfield(L, -2, "text");
    lua_pushstring(L, kind);
    lua_setfield(L, -2, "kind");
    lua_rawgeti(L, LUA_REGISTRYINDEX, errorMetaRef);
    lua_setmetatable(L, -2);
    lua_error(L);
    std::abort(); // lua_error does not return
}

} // namespace

// Counts interpreter memory and the output buffer against one limit. Example: limit 64 MB, 60 MB
// in use and 3 MB of output: 1 MB more fits, 2 MB does not. The first comparison keeps the
// subtraction from wrapping.
bool Interpreter::OutputFits(std::size_t more) {
    if (!out_)
        return true;
    const std::size_t held = used_ + out_->size();
    return held <= limit_ && more <= limit_ - held;
}

void Interpreter::AppendOutput(const char* data, std::size_t size) {
    if (!out_)
        return;
    // Grow by doubling, but never past what the limit can still allow, so that the buffer itself
    // stays within the limit.
    const std::size_t need = out_->size() + size;
    if (need > out_->capacity()) {
        // When memory already exceeds the limit, room falls back to need, so the buffer grows only
        // as far as required. Example: capacity 100, need 150, room 1000 reserves max(150,
        // min(200, 1000)) = 200.
        const std::size_t room = limit_ > used_ ? limit_ - used_ : need;
        out_->reserve(std::max(need, std::min(out_->capacity() * 2, room)));
    }
    out_->append(data, size);
}

namespace {
constexpr const char* kOutputTooLarge = "The page's output and its scripts' memory exceed the limit of %d MB";
}

// Skips nil arguments; the others go through luaL_tolstring, so __tostring applies to them.
int Interpreter::Output(lua_State* L) {
    Interpreter& self = Self(L);
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        if (lua_isnil(L, i))
            continue;
        std::size_t len = 0;
        const char* s = luaL_tolstring(L, i, &len);
        if (!self.OutputFits(len))
            return luaL_error(L, kOutputTooLarge, int(self.limit_ >> 20));
        self.AppendOutput(s, len);
        // Pops the string that luaL_tolstring pushed.
        lua_pop(L, 1);
    }
    return 0;
}

// Unlike Output, it prints nil as "nil", joins the arguments with tabs and ends with a newline;
// len + 1 leaves room for the tab.
int Interpreter::Print(lua_State* L) {
    Interpreter& self = Self(L);
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        std::size_t len = 0;
        const char* s = luaL_tolstring(L, i, &len);
        if (!self.OutputFits(len + 1))
            return luaL_error(L, kOutputTooLarge, int(self.limit_ >> 20));
        if (i > 1)
            self.AppendOutput("\t", 1);
        self.AppendOutput(s, len);
        lua_pop(L, 1);
    }
    if (!self.OutputFits(1))
        return luaL_error(L, kOutputTooLarge, int(self.limit_ >> 20));
    self.AppendOutput("\n", 1);
    return 0;
}

// Finalizers would run whenever the collector gets to them, in the middle of a later page, and
// write into that page; scripts get setmetatable without them.
int Interpreter::SetMetatable(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        // rawget, so that an __index on the new metatable cannot hide a __gc or invent one.
        const bool finalizer = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
        if (finalizer)
            return luaL_error(L, "Finalizers (__gc) are not available to scripts");
    }
    // Drops any extra arguments and calls the real setmetatable from upvalue 1 with the table and
    // the metatable.
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

// The helper's index in helpers_ becomes the closure's upvalue. Helpers go into the base table, so
// every render sees them, and a global of the same name in a render shadows them.
void Interpreter::AddHelper(const std::string& name, Helper helper) {
    helpers_.push_back(std::move(helper));
    lua_rawgeti(L_, LUA_REGISTRYINDEX, baseRef_);
    lua_pushinteger(L_, lua_Integer(helpers_.size() - 1));
    lua_pushcclosure(L_, &Interpreter::CallHelper, 1);
    lua_setfield(L_, -2, name.c_str());
    lua_pop(L_, 1);
}

// Converts every argument to a string, with nil and missing arguments as empty, calls the helper
// and leaves its result string on the stack. The text of a thrown exception becomes the result and
// counts as failure.
bool Interpreter::RunHelper(lua_State* L, int index) {
    helperArgs_.clear();
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        std::size_t len = 0;
        const char* s = lua_isnoneornil(L, i) ? "" : luaL_tolstring(L, i, &len);
        helperArgs_.emplace_back(s, len);
    }
    helperResult_.clear();
    bool ok = false;
    // An index out of range fails with an empty message.
    if (index >= 0 && std::size_t(index) < helpers_.size()) {
        try {
            ok = helpers_[std::size_t(index)](helperArgs_, helperResult_);
        } catch (const std::exception& e) {
            helperResult_ = e.what();
        }
    }
    lua_pushlstring(L, helperResult_.data(), helperResult_.size());
    return ok;
}

int Interpreter::CallHelper(lua_State* L) {
    Interpreter& self = Self(L);
    // RunHelper returns before lua_error, so no C++ destructor is skipped by the longjmp; on
    // failure the pushed result becomes the error message.
    if (!self.RunHelper(L, int(lua_tointeger(L, lua_upvalueindex(1)))))
        return lua_error(L);
    return 1;
}

// Reads the node's kind and id from keys -1 and -2 and asks nodes_ for the field; without nodes_,
// or for a key that is not a string, the field is nil.
bool Interpreter::ResolveNodeField(lua_State* L) {
    nodeValue_ = Value::None();
    if (!nodes_ || lua_type(L, 2) != LUA_TSTRING)
        return true;
    lua_rawgeti(L, 1, -1);
    lua_rawgeti(L, 1, -2);
    std::size_t len = 0;
    const char* kind = lua_tolstring(L, -2, &len);
    nodeKind_.assign(kind ? kind : "", kind ? len : 0);
    const long long id = lua_tointeger(L, -1);
    lua_pop(L, 2);
    const char* key = lua_tolstring(L, 2, &len);
    nodeKey_.assign(key, len);
    try {
        nodes_(nodeKind_, id, nodeKey_, nodeValue_);
    } catch (const std::exception& e) {
        // The exception text is pushed for NodeIndex to raise after this function has returned.
        lua_pushstring(L, e.what());
        return false;
    }
    return true;
}

int Interpreter::NodeIndex(lua_State* L) {
    Interpreter& self = Self(L);
    if (!self.ResolveNodeField(L))
        return lua_error(L);
    PushValue(L, self.nodeValue_, self.nodeMetaRef_);
    // Kept in the node, so that a field is built once and a node compares equal to itself.
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
}

// Returns the argument as HTML text with &, <, >, " and ' replaced by entities, and nil or none as
// the empty string. Example: a<b gives a&lt;b.
int Interpreter::Escape(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushliteral(L, "");
        return 1;
    }
    std::size_t len = 0;
    const char* s = luaL_tolstring(L, 1, &len);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (std::size_t i = 0; i < len; ++i) {
        switch (s[i]) {
        case '&':
            luaL_addstring(&b, "&amp;");
            break;
        case '<':
            luaL_addstring(&b, "&lt;");
            break;
        case '>':
            luaL_addstring(&b, "&gt;");
            break;
        case '"':
            luaL_addstring(&b, "&quot;");
            break;
        case '\'':
            luaL_addstring(&b, "&#39;");
            break;
        default:
            luaL_addchar(&b, s[i]);
        }
    }
    luaL_pushresult(&b);
    return 1;
}

// Decides what LOADLIB does with its path. On failure it leaves a value for RaiseObject on the
// stack: the reason for an io error, or nil for a located error already stored in lastError_. A
// file already loaded in this render is skipped.
Interpreter::LibStep Interpreter::PrepareLib(lua_State* L) {
    const std::string path = lua_tostring(L, 1);
    std::string diskPath, reason;
    if (!Resolve(path, diskPath, reason)) {
        lua_pushlstring(L, reason.data(), reason.size());
        return LibStep::RaiseIo;
    }
    if (loaded_.count(diskPath))
        return LibStep::Done;
    // Marked before compiling, so a failing or recursive LOADLIB of the same file does not run it
    // a second time.
    loaded_.insert(diskPath);
    ScriptError error;
    if (!PushChunk(path, diskPath, error)) {
        if (error.io) {
            lua_pushlstring(L, error.message.data(), error.message.size());
            return LibStep::RaiseIo;
        }
        lastError_ = error;
        lua_pushnil(L);
        return LibStep::RaiseLocated;
    }
    return LibStep::Run;
}

// Runs the library in the current render's globals with Output as its argument; its errors
// propagate to the caller's pcall.
int Interpreter::LoadLib(lua_State* L) {
    Interpreter& self = Self(L);
    luaL_checkstring(L, 1);
    switch (self.PrepareLib(L)) {
    case LibStep::Done:
        return 0;
    case LibStep::RaiseIo:
        // RaiseObject does not return, so no case falls through into the next.
        RaiseObject(L, self.errorMetaRef_, "io");
    case LibStep::RaiseLocated:
        RaiseObject(L, self.errorMetaRef_, "located");
    case LibStep::Run:
        break;
    }
    self.SetChunkEnv();
    lua_rawgeti(L, LUA_REGISTRYINDEX, self.outputRef_);
    lua_call(L, 1, 0);
    return 0;
}

// Raises a custom error whose text is the argument as a string, or empty when it is nil or
// missing.
int Interpreter::RaiseCustom(lua_State* L) {
    Interpreter& self = Self(L);
    if (lua_isnoneornil(L, 1)) {
        lua_pushliteral(L, "");
    } else {
        luaL_tolstring(L, 1, nullptr);
    }
    RaiseObject(L, self.errorMetaRef_, "custom");
}

int Interpreter::ReadLineFn(lua_State* L) {
    Interpreter& self = Self(L);
    if (!self.readLine_)
        return luaL_error(L, "readline is only available to background scripts");
    // Sends the output so far through flush_ before blocking for a line; end of input gives nil.
    if (self.flush_ && self.out_)
        self.flush_(*self.out_);
    if (!self.readLine_(self.lineBuffer_)) {
        lua_pushnil(L);
    } else {
        lua_pushlstring(L, self.lineBuffer_.data(), self.lineBuffer_.size());
    }
    return 1;
}

int Interpreter::WriteLineFn(lua_State* L) {
    Interpreter& self = Self(L);
    if (!self.flush_)
        return luaL_error(L, "writeline is only available to background scripts");
    // Appends the text and a newline, then flushes at once.
    std::size_t len = 0;
    const char* s = luaL_tolstring(L, 1, &len);
    if (!self.OutputFits(len + 1))
        return luaL_error(L, kOutputTooLarge, int(self.limit_ >> 20));
    if (self.out_) {
        self.AppendOutput(s, len);
        self.AppendOutput("\n", 1);
        self.flush_(*self.out_);
    }
    lua_pop(L, 1);
    return 0;
}

} // namespace Corvane::VaneScript
