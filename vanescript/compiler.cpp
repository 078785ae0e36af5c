/*
 * Splits a text at its "<?cv" … "?>" blocks into alternating text and code segments, recording
 * each block's line, column and end line, then emits one Lua chunk in which text segments become
 * calls to the output function and code segments go in as written. Line and column come from one
 * forward scan, so positions must be visited in increasing order. Blocks that share a line with a
 * neighbour set the marker variable when they run. ColumnFor uses the marker, the block lines and
 * a syntax error's token to map an error on a line back to one block's column.
 */
#include "vanescript/compiler.h"

#include <cstdio>

namespace Corvane::VaneScript {

namespace {

// A half-open range [begin, end) of the source text; text segments carry block -1, and code
// segments carry the index of their Block, which the emit loop uses to find it.
struct Segment {
    bool text;
    std::size_t begin;
    std::size_t end;
    int block; // index into blocks for code segments
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Number of "=" in a long bracket "[==[" starting at `pos`, or -1 when none starts there.
int LongBracketLevel(std::string_view s, std::size_t pos) {
    if (pos >= s.size() || s[pos] != '[')
        return -1;
    std::size_t k = pos + 1;
    while (k < s.size() && s[k] == '=')
        ++k;
    // Example: "[==[" at pos 0 stops at k = 3, giving level 3 - 0 - 1 = 2; "[=x" gives -1.
    if (k < s.size() && s[k] == '[')
        return int(k - pos - 1);
    return -1;
}

// Builds "]", level times "=", then "]": level 2 gives "]==]", level 0 gives "]]".
std::string Closer(int level) {
    std::string closer(std::size_t(level) + 2, '=');
    closer.front() = ']';
    closer.back() = ']';
    return closer;
}

// Past the end of a long bracket opened at `open` with `level`, or npos when it never closes.
std::size_t SkipLongBracket(std::string_view s, std::size_t open, int level) {
    // The search starts after the opener's level + 2 characters, so for "[[]]" the closer cannot
    // overlap the opening brackets; the result points just past the closer.
    const std::size_t found = s.find(Closer(level), open + std::size_t(level) + 2);
    return found == std::string_view::npos ? found : found + std::size_t(level) + 2;
}

// The block's Lua text as it goes into the chunk. A lone CR would be a line break to Lua but not to
// the editor, so it becomes a blank. A "--" comment that runs to the block's end would swallow the
// code emitted after the block on the same line, so it becomes a long comment.
std::string FixCode(std::string_view code) {
    std::string s(code);
    // Only a CR not followed by LF is blanked; CRLF stays, since its LF is the break both Lua and
    // the text count.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))
            s[i] = ' ';
    }
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // Comments are handled first, so quotes and brackets inside them are not taken for
        // strings.
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            const int level = LongBracketLevel(s, i + 2);
            if (level >= 0) {
                i = SkipLongBracket(s, i + 2, level);
                if (i == std::string::npos)
                    break;
                continue;
            }
            // A line comment that ends before the block's end is harmless, and the scan resumes at
            // its LF.
            const std::size_t lineEnd = s.find('\n', i + 2);
            if (lineEnd != std::string::npos) {
                i = lineEnd;
                continue;
            }
            const std::string body = s.substr(i + 2);
            // Picks the lowest level n whose closer does not occur in the body, so the wrapped
            // comment cannot end early: for body "x]]", "]]" is found, n becomes 1, and the result
            // is "--[=[x]] ]=]".
            int n = 0;
            while (body.find(Closer(n)) != std::string::npos)
                ++n;
            const std::string eq(std::size_t(n), '=');
            // The space keeps the body's last characters from forming the closer together with it,
            // as a body ending in "]=" would with "]=]".
            s = s.substr(0, i) + "--[" + eq + "[" + body + " ]" + eq + "]";
            // Everything after the comment now lies inside it, so scanning stops.
            break;
        }
        // Strings are skipped so that "--" or "[[" inside them is not taken for a comment or long
        // string; an unclosed string stops at the line end.
        if (c == '"' || c == '\'') {
            ++i;
            while (i < s.size()) {
                // A backslash skips the escaped character, so an escaped quote does not end the
                // string.
                if (s[i] == '\\') {
                    i += 2;
                } else if (s[i] == c) {
                    ++i;
                    break;
                } else if (s[i] == '\n') {
                    break;
                } else {
                    ++i;
                }
            }
            continue;
        }
        if (c == '[') {
            const int level = LongBracketLevel(s, i);
            if (level >= 0) {
                i = SkipLongBracket(s, i, level);
                if (i == std::string::npos)
                    break;
                continue;
            }
        }
        ++i;
    }
    return s;
}

// Emits ;out("...") with the text as a Lua short string. Each LF becomes a backslash followed by a
// real LF, which Lua reads as a newline inside the string. Other control bytes become three-digit
// decimal escapes, so a tab (9) becomes \009.
void AppendTextCall(std::string& out, std::string_view text) {
    out += ";";
    out += kOutputName;
    out += "(\"";
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\\n";
            break; // a real line break keeps Lua's line count
        case '\r':
            out += "\\r";
            break;
        default:
            if (b < 32 || b == 127) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%03u", unsigned(b));
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += "\")";
}

} // namespace

CompiledText CompileVaneScript(std::string_view text) {
    CompiledText result;
    std::vector<Segment> segments;

    int line = 1;
    int column = 1;
    std::size_t scanned = 0; // line and column describe this position
    // Moves the line and column counters forward from the last scanned position and never back, so
    // calls must come with growing positions. Bytes of the form 10xxxxxx are UTF-8 continuation
    // bytes and do not count, so a two-byte "é" adds one column.
    auto advanceTo = [&](std::size_t pos) {
        for (; scanned < pos; ++scanned) {
            const auto b = static_cast<unsigned char>(text[scanned]);
            if (b == '\n') {
                ++line;
                column = 1;
            } else if ((b & 0xC0) != 0x80) {
                ++column;
            }
        }
    };

    std::size_t pos = 0;
    std::size_t textStart = 0;
    while (pos < text.size()) {
        // The search goes on from pos rather than textStart, so a rejected "<?cvx" stays inside
        // the surrounding text segment.
        const std::size_t open = text.find("<?cv", pos);
        if (open == std::string_view::npos)
            break;
        const std::size_t after = open + 4;
        bool expression = false;
        std::size_t codeStart;
        // "<?cv=" starts an expression; "<?cv" followed by a blank, by "?>" or by the end of the
        // text starts statements.
        if (after < text.size() && text[after] == '=') {
            expression = true;
            codeStart = after + 1;
        } else if (after >= text.size() || IsBlank(text[after]) || text.substr(after, 2) == "?>") {
            codeStart = after;
        } else {
            pos = after; // "<?cvx…" is text
            continue;
        }
        if (open > textStart)
            segments.push_back({true, textStart, open, -1});

        advanceTo(open);
        Block block;
        block.line = line;
        block.column = column;
        block.expression = expression;
        std::size_t close = text.find("?>", codeStart);
        // A block without "?>" runs to the end of the text, and its endLine is then the last line.
        const std::size_t codeEnd = close == std::string_view::npos ? text.size() : close;
        block.code = std::string(text.substr(codeStart, codeEnd - codeStart));
        advanceTo(codeEnd);
        block.endLine = line;
        // The index is taken before the push, so it equals the block's position in blocks.
        segments.push_back({false, codeStart, codeEnd, int(result.blocks.size())});
        result.blocks.push_back(std::move(block));

        pos = close == std::string_view::npos ? text.size() : close + 2;
        textStart = pos;
    }
    if (textStart < text.size())
        segments.push_back({true, textStart, text.size(), -1});

    // Blocks follow each other in the text, so a block can share a line with another only when it
    // shares one with a neighbour.
    for (std::size_t a = 1; a < result.blocks.size(); ++a) {
        if (result.blocks[a - 1].endLine >= result.blocks[a].line) {
            result.blocks[a - 1].marked = true;
            result.blocks[a].marked = true;
        }
    }

    std::string& out = result.lua;
    out.reserve(text.size() + text.size() / 4 + 64);
    // The prologue has no line break, so it shifts no line numbers; the output function arrives as
    // the chunk's first argument through "...".
    out += "local ";
    out += kOutputName;
    out += "=...;local ";
    out += kMarkerName;
    out += ";";
    for (const Segment& seg : segments) {
        if (seg.text) {
            AppendTextCall(out, text.substr(seg.begin, seg.end - seg.begin));
            continue;
        }
        const Block& block = result.blocks[std::size_t(seg.block)];
        out += ";";
        if (block.marked) {
            out += kMarkerName;
            out += '=';
            // The marker holds the block's index + 1, so ColumnFor can treat 0 as no marked block.
            out += std::to_string(seg.block + 1);
            out += ' ';
        }
        if (block.expression) {
            out += kOutputName;
            out += "(";
            out += FixCode(block.code);
            out += ")";
        } else {
            out += FixCode(block.code);
            out += " ";
        }
    }
    return result;
}

// Order of preference: the block the marker names, if it covers the line; for "<eof>", the last
// block on the line; the first block on the line whose code contains the token; otherwise the
// first block on the line. Candidates keep text order because blocks do.
int CompiledText::ColumnFor(int line, int marker, std::string_view nearToken) const {
    std::vector<const Block*> candidates;
    for (const Block& b : blocks) {
        if (b.line <= line && line <= b.endLine)
            candidates.push_back(&b);
    }
    if (candidates.empty())
        return 1;
    if (marker > 0 && std::size_t(marker) <= blocks.size()) {
        const Block& b = blocks[std::size_t(marker) - 1];
        if (b.line <= line && line <= b.endLine)
            return b.column;
    }
    if (nearToken == "<eof>")
        return candidates.back()->column;
    if (!nearToken.empty()) {
        for (const Block* b : candidates) {
            if (b->code.find(nearToken) != std::string::npos)
                return b->column;
        }
    }
    return candidates.front()->column;
}

} // namespace Corvane::VaneScript
