#pragma once
// The engine's publishing script: copies a folder's files to an FTP server, a WebDAV server or a
// local folder and reports each step as a TAB-separated reply line. Its transfer and XML libraries
// live in a module loaded only when the script runs, so that rendering engines never load them.
#include <string>

namespace Corvane::VaneScript {

class LineReader;
class ReplyWriter;

inline constexpr const char* FtpPublisherScriptName = "corvane::ftppublisher.cvscr";

// How the module reads the script's input and writes its replies (each reply written at once).
struct PublishIO {
    void* context = nullptr;
    bool (*readLine)(void* context, std::string& line) = nullptr;
    void (*writeLine)(void* context, const std::string& line) = nullptr;
};

// Reads its parameter lines from `in` and answers on `out`; returns the process's exit code.
int RunFtpPublisher(LineReader& in, ReplyWriter& out);

} // namespace Corvane::VaneScript

// The module's one entry.
extern "C" int corvane_publish_run(const Corvane::VaneScript::PublishIO* io);
