#pragma once
// Turns a VaneScript text into one Lua chunk:
//   text outside blocks   -> written out as it stands
//   <?cv statements ?>    -> Lua statements
//   <?cv= expression ?>   -> the value of the expression, written out
// The chunk keeps the text's line numbers: every LF of the text is exactly one line break of the
// chunk, so Lua's line of an error is the text's line. Lua gives no column, so the column of an
// error is that of the block it lies in.
#include <string>
#include <string_view>
#include <vector>

namespace Corvane::VaneScript {

// The names the chunk uses for its output function and its block marker. Scripts should not use them.
inline constexpr const char* kOutputName = "__cv_o";
inline constexpr const char* kMarkerName = "__cv_b";

struct Block {
    int line = 1;    // where "<?cv" stands, 1-based
    int column = 1;  // 1-based, counted in characters
    int endLine = 1; // where the block's "?>" stands (the last line when it is missing)
    bool expression = false;
    // Blocks whose lines meet those of another block set the marker to their number (index + 1) when
    // they start to run, so that an error on a shared line finds its block.
    bool marked = false;
    std::string code; // the Lua text as written, for matching a syntax error's token
};

struct CompiledText {
    std::string lua; // the chunk; called with the output function as its first argument
    std::vector<Block> blocks;

    // The column of an error on `line`. `marker` is the value of the block marker when the error
    // happened (0 when unknown); `nearToken` is the token a syntax error names ("<eof>" included).
    // A line without a block gives 1.
    int ColumnFor(int line, int marker = 0, std::string_view nearToken = {}) const;
};

CompiledText CompileVaneScript(std::string_view text);

} // namespace Corvane::VaneScript
