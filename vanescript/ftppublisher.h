#pragma once
// The engine's publishing script: copies a folder's files to an FTP server, a WebDAV server or a
// local folder and reports each step as a TAB-separated reply line.
#include <string>

namespace Corvane::VaneScript {

class LineReader;
class ReplyWriter;

inline constexpr const char* FtpPublisherScriptName = "corvane::ftppublisher.cvscr";

// Reads its parameter lines from `in` and answers on `out`; returns the process's exit code.
int RunFtpPublisher(LineReader& in, ReplyWriter& out);

} // namespace Corvane::VaneScript
