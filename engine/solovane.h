#pragma once
// The engine host: renders one file of a site at a time through an engine child process, keeps
// the process for further files and turns the engine's message lines into error records.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrix/lock.h"
#include "support/externalscript.h"

namespace Corvane {

class File;
class Site;
class SolovaneScript;

class Solovane {
public:
    // Results of WaitForResult.
    enum class Result : int { Done = 7, DoneWithErrors = 8, Stopped = 9 };
    // A process renders at most this many files plus one; the next file gets a fresh one.
    static constexpr int FilesPerProcess = 50;
    // The messages of one file passed on; the rest are counted and reported in one further message.
    static constexpr int MaxRecordsPerFile = 10000;

    // What the engine is told about the site.
    struct ProjectSettings {
        std::string compileCacheFolder; // "PROJECT_COMPILECACHE="
        std::string contentFolder;      // "PROJECT_CONTENTDIR="
        std::string baseFolder;         // "PROJECT_BASEDIR=": the site folder
        std::string indexPageName;      // "PROJECT_INDEXPAGENAME="
        std::string siteName;           // "PROJECT_SITENAME="
        std::string profilePath;        // "PROJECT_PROFILE="
        bool encodeUtf8 = false;        // "PROJECT_ENCODE_UTF8="
        bool operator==(const ProjectSettings&) const = default;
    };

    // Publish types: how a file is published.
    enum class PublishType : int { PublishPage = 0, PublishTemplate = 1, PublishDesignIndex = 2, PublishOther = 3 };

    // What the engine is told about one file.
    struct FileSettings {
        int fileId = 0;
        std::string fileName;
        std::string scriptPath;   // "FILE_FILEPATH="
        std::string templatePath; // "FILE_TEMPLATEPATH=" unless isTemplate
        std::string sourceFolder;
        std::string outputFolder;
        std::string outputBaseUrl;
        bool inSubfolder = false;
        bool isIndex = false;
        bool isTemplate = false;
        PublishType publishType = PublishType::PublishOther;
        bool operator==(const FileSettings&) const = default;
    };

    // One reported engine message.
    struct VanescriptError {
        enum class Kind : int { Error = 0, CustomError = 1, IOError = 2, Warning = 3 };

        VanescriptError() = default;
        // Decodes the text and takes its location and kind apart as the engine wrote it.
        VanescriptError(PublishType publishType, int messageType, const std::string& text);

        Kind kind = Kind::Error;
        std::string file; // script path as the engine wrote it; empty without a location
        int line = 0;
        int column = 0;
        std::string message;
        PublishType publishType = PublishType::PublishOther;
        bool operator==(const VanescriptError&) const = default;
    };

    using ErrorCallback = std::function<void(const VanescriptError&)>;

    explicit Solovane(const std::string& installRoot);
    // Asks a running engine to quit, then drops it. No other thread may use the host any more.
    virtual ~Solovane();
    Solovane(const Solovane&) = delete;
    Solovane& operator=(const Solovane&) = delete;

    // The calls below come from the one thread that renders, Stop from any other.
    // An empty callback is never called: messages then reach nobody, errors still count.
    void SetOnError(ErrorCallback callback);
    // Lets the engine process go, so the next file starts a fresh one with the new project block.
    virtual void SetProjectSettings(const ProjectSettings& settings);
    // Sends one file, starting or replacing the engine process as needed.
    virtual void PublishFile(const FileSettings& settings);
    // Reads the answer to the file last sent: Done, DoneWithErrors or Stopped.
    [[nodiscard]] virtual Result WaitForResult();
    // Aborts the current engine process and waits until it has ended; nothing when there is none.
    virtual void Stop();
    // A host that has rendered before starts its next engine now, unless one is waiting already,
    // so that the next file (also after new project settings) finds it running.
    virtual void PrepareSpare();
    // Gives the project block to an engine now, started unless one runs: it reads the project data
    // while no file is waiting, so the next file does not wait for that.
    virtual void StartForProject();

    const ProjectSettings& GetProjectSettings() const { return project_; }
    const std::string& GetInstallRoot() const { return installRoot_; }

    // The engine's description of one file; output folder and base URL stay empty for the caller.
    static FileSettings GetFileSettings(const File& file, const std::string& baseFolder);
    // What the engine is told about a site's folders and name.
    static ProjectSettings ProjectSettingsFor(const Site& site);
    // The text the user sees for the script path of a message.
    static std::string DescribeScriptPath(const std::string& scriptPath, const std::string& installRoot,
                                          const std::string& siteFolder);
    // The engine program of an installation.
    static std::string EnginePath(const std::string& installRoot);
    // Its one start argument.
    static std::string EngineArgument(const std::string& installRoot);

private:
    void StartProcess();
    void DropProcess();
    // Moves the current process aside; it is ended once the next file has been sent.
    void RetireProcess();

    ErrorCallback onError_;
    // Replaced only by the rendering thread, under the host lock, which Stop takes to copy it.
    std::shared_ptr<SolovaneScript> process_;
    // The next engine, started while the current one renders the second half of its files, so that
    // its start-up overlaps their rendering. It gets no line before it takes over; only the
    // rendering thread touches it.
    std::shared_ptr<SolovaneScript> spare_;
    // A replaced engine, idle, ended after the next file block is sent; only the rendering thread
    // touches it.
    std::shared_ptr<SolovaneScript> retired_;
    Kestrix::Mutex hostLock_;
    std::vector<std::string> startArguments_;
    int filesSinceStart_ = 0;
    ProjectSettings project_;
    FileSettings current_;
    std::string installRoot_;
};

// The process link that knows the render lines.
class SolovaneScript : public ExternalScript {
public:
    // Message types of reply lines.
    enum MessageType {
        FatalError = 0,
        ConvertException = 1,
        ConvertError = 2,
        Error = 3,
        Warning = 4,
        Trace = 5,
        Other = 6,
        DoneMessage = 7,
    };

    // The part of a cut reply line that goes to the debug log.
    static constexpr std::size_t LoggedLength = 4096;

    SolovaneScript(const std::string& installRoot, const std::vector<std::string>& startArguments);
    ~SolovaneScript() override;

    bool Start() { return ExternalScript::Start(); }
    // Sends the project block; always true.
    bool StartProject(const Solovane::ProjectSettings& settings);
    // Sends the file block; false when a line could not be sent (the block is then cut short).
    bool SendFile(const Solovane::ProjectSettings& project, const Solovane::FileSettings& file);
    void Quit();
    // Reads and classifies one reply line; false for "Done" and at end of output (type 0).
    bool ReadMessage(int& type, std::string& text);
    // The classification alone; false for "Done".
    static bool ParseMessage(const std::string& line, int& type, std::string& text);
};

} // namespace Corvane
