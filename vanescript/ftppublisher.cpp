/*
 * Publishes a local folder to an FTP server, a WebDAV server or another local folder, reading its
 * parameters as lines from PublishIO and answering with progress, error and finish lines. Publish
 * validates the parameters and builds a Target. Run::Publish lists and hashes the source files and
 * compares them with the uploaded-files list kept per target beside the site. It uploads files
 * that are new, changed or no longer on the target, and deletes only files the list names but the
 * source lacks. The list is saved after a failure as well as at the end, and each network Target
 * keeps one transfer handle, reset for every request.
 */
#include "vanescript/ftppublisher.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kestrix/fileio.h"
#include "kestrix/path.h"
#include "kestrix/text.h"
#include "support/sectionformat.h"

namespace Corvane::VaneScript {

namespace {

// Environment variable naming an extra file of trusted certificate authorities.
const char* const CaFileVariable = "CORVANE_ENGINE_CAINFO";

// An error as sent in the "E" line: a keyword, the path shown to the user (empty for server and
// login errors), a number (errno, a server reply code, an HTTP status or a transfer library code)
// and a text.
struct Failure {
    std::string word;
    std::string path;
    long number = 0;
    std::string text;
};

struct SourceFile {
    std::string relative; // "/"-separated below the source folder
    // size starts as the lstat size and is then replaced by the bytes actually hashed; hash stays
    // 0 until HashFile runs.
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
};

// One entry of the uploaded-files list: what was uploaded, as it was then.
struct Uploaded {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
};
using UploadedList = std::map<std::string, Uploaded>;

// Folds bytes into a running 64-bit hash by xor then multiply, so calls chained over consecutive
// buffers give the same result as one call over them all.
std::uint64_t Fnv1a(std::uint64_t hash, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}
constexpr std::uint64_t FnvStart = 14695981039346656037ull;

// Hashes and counts the bytes as read now, so size and hash describe the same content even if the
// file changed since listing; EINTR retries the read.
bool HashFile(const std::string& path, std::uint64_t& hash, std::uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    hash = FnvStart;
    size = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        hash = Fnv1a(hash, buffer, std::size_t(n));
        size += std::uint64_t(n);
    }
    ::close(fd);
    return true;
}

// Always 16 lowercase hex digits, zero-padded: 255 gives "00000000000000ff".
std::string Hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// An empty folder yields the name alone, and a trailing "/" is not doubled: ("a/", "b") and ("a",
// "b") both give "a/b".
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// "a/b/c" gives "a/b", and a top-level "c" gives "", which ends the parent walk in Run::Publish.
std::string ParentOf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// Regular files below the folder, depth first, names sorted; links are not followed.
bool ListFiles(const std::string& root, const std::string& relative, std::vector<SourceFile>& files,
               std::set<std::string>& folders) {
    const std::string path = relative.empty() ? root : Join(root, relative);
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // Sorting gives the same order whatever order readdir returns.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st {};
        // lstat does not follow links, so symbolic links are neither files nor folders here and
        // are skipped, as is an entry that vanished since readdir.
        if (::lstat(Join(root, rel).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            folders.insert(rel);
            // A subfolder that cannot be opened fails the whole listing.
            if (!ListFiles(root, rel, files, folders))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            files.push_back({rel, std::uint64_t(st.st_size), 0});
        }
    }
    return true;
}

// "%XX" for every byte but the unreserved ones, "/" kept between segments.
std::string EncodePath(const std::string& path) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            // A space (0x20) becomes "%20", and each byte of a multi-byte character is escaped on
            // its own.
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// The folder without empty segments and without "." ; false for "..", which could leave it.
bool NormaliseRemote(const std::string& folder, std::string& out) {
    out.clear();
    std::size_t start = 0;
    // The loop runs while start <= size, so a trailing segment is examined too. Both "/" and "\"
    // separate, so "/a//b/./c/" gives "a/b/c".
    while (start <= folder.size()) {
        std::size_t end = folder.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = folder.size();
        const std::string segment = folder.substr(start, end - start);
        if (segment == "..")
            return false;
        if (!segment.empty() && segment != ".")
            out += (out.empty() ? "" : "/") + segment;
        start = end + 1;
    }
    return true;
}

// ---- the targets ----

// One entry of a folder listing on a server.
struct Listed {
    bool folder = false;
    std::uint64_t size = 0;
};
using Listing = std::map<std::string, Listed>;

// The operations Run::Publish needs from a destination, in its order of use: Connect once,
// StillThere while comparing, MakeFolder for each needed parent, Upload for each changed file, and
// Remove for each stale one. Every failing call fills the Failure and returns false.
class Target {
public:
    virtual ~Target() = default;
    // Reaches the target and checks the login.
    virtual bool Connect(Failure& failure) = 0;
    // Parents come before their children.
    virtual bool MakeFolder(const std::string& relative, Failure& failure) = 0;
    virtual bool Upload(const std::string& localPath, const SourceFile& file, Failure& failure) = 0;
    virtual bool Remove(const std::string& relative, Failure& failure) = 0;
    // Whether an earlier upload of the file is still there, as far as the target tells cheaply.
    virtual bool StillThere(const std::string& /*relative*/, std::uint64_t /*size*/) { return true; }
    // The path shown to the user.
    virtual std::string Shown(const std::string& relative) const = 0;
    // Names the target for its uploaded-files list; holds no secret.
    virtual std::string Identity() const = 0;
};

// Owns one easy handle for the target's lifetime and cannot be copied, so every request reuses its
// connection. A failed init leaves get() null, which Connect checks.
class CurlHandle {
public:
    CurlHandle() : curl_(curl_easy_init()) {}
    ~CurlHandle() {
        if (curl_)
            curl_easy_cleanup(curl_);
    }
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    CURL* get() const { return curl_; }

private:
    CURL* curl_;
};

// Write callback that accepts and drops any response body, so the library's default of writing
// bodies to standard output never applies.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Appends a response body to the std::string passed as write data.
size_t Collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Feeds an upload from the open FILE passed as read data.
size_t ReadFromFile(char* buffer, size_t size, size_t count, void* file) {
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

// Lets the library rewind the upload file, as it must when it sends the body again, for example
// after an authentication challenge.
int SeekInFile(void* file, curl_off_t offset, int origin) {
    return ::fseeko(static_cast<FILE*>(file), off_t(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Options every request of a session gets: credentials only as options, peers always verified.
void CommonOptions(CURL* curl, const std::string& login, const std::string& password, const char* protocols) {
    // NOSIGNAL keeps the library's timeouts from using signals.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only the target's own protocol is allowed and redirects are not followed, so a request goes
    // only to the configured URL.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A peer that stops answering ends the upload instead of holding it for ever.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 120L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The extra CA file from the environment variable is used only when it is set and non-empty.
    if (const char* ca = std::getenv(CaFileVariable); ca && *ca)
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    // An empty login sends no credentials at all.
    if (!login.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, login.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    }
}

// Codes meaning the server could not be reached, verified or spoken to, as opposed to a refused
// operation; both Classify methods report them as SERVERERROR.
bool IsConnectFailure(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
        return true;
    default:
        return false;
    }
}

// The library's own words for a code; they name no credential, as none is ever in a URL.
std::string CurlText(CURLcode code) {
    return curl_easy_strerror(code);
}

// FTP destination whose folder lies below the login folder, or below the server's root when
// absolute. Folders are created by the uploads themselves. Listings come from MLSD and are cached
// per folder for the session. Deletions send DELE after a no-body request to the parent folder.
class FtpTarget : public Target {
public:
    FtpTarget(std::string host, unsigned port, std::string login, std::string password, std::string folder,
              bool absolute, bool passive)
        : host_(std::move(host)), port_(port), login_(std::move(login)), password_(std::move(password)),
          folder_(std::move(folder)), absolute_(absolute), passive_(passive) {}

    bool Connect(Failure& failure) override {
        if (!handle_.get()) {
            failure = {"SOCKETERROR", "", 0, "no transfer handle"};
            return false;
        }
        // The login folder: the target folder may not exist yet.
        Setup("ftp://" + host_ + ":" + std::to_string(port_) + "/");
        // NOBODY transfers no data, so success means the connection and login worked.
        curl_easy_setopt(handle_.get(), CURLOPT_NOBODY, 1L);
        const CURLcode code = curl_easy_perform(handle_.get());
        if (code == CURLE_OK)
            return true;
        // Classify leaves an access denial at SERVERERROR with no path; it then becomes
        // CANNOTGETCURRENTDIR, still without a path.
        failure = Classify(code, "", "SERVERERROR");
        if (code == CURLE_REMOTE_ACCESS_DENIED)
            failure.word = "CANNOTGETCURRENTDIR";
        return false;
    }

    bool MakeFolder(const std::string&, Failure&) override { return true; } // made by the uploads

    bool Upload(const std::string& localPath, const SourceFile& file, Failure& failure) override {
        FILE* in = std::fopen(localPath.c_str(), "rb");
        if (!in) {
            failure = {"CANNOTUPLOAD", Shown(file.relative), errno, std::strerror(errno)};
            return false;
        }
        // CREATE_DIR_RETRY lets the library create missing folders on the way to the file, which
        // is why MakeFolder has nothing to do.
        Setup(Base() + EncodePath(file.relative));
        CURL* curl = handle_.get();
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFromFile);
        curl_easy_setopt(curl, CURLOPT_READDATA, in);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size));
        curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
        const CURLcode code = curl_easy_perform(curl);
        std::fclose(in);
        if (code == CURLE_OK)
            return true;
        // A denial here is taken to concern the folder, so it is reported against the parent as
        // CANNOTCREATEOUTPUTDIR.
        if (code == CURLE_REMOTE_ACCESS_DENIED)
            failure = Classify(code, Shown(ParentOf(file.relative)), "CANNOTCREATEOUTPUTDIR");
        else
            failure = Classify(code, Shown(file.relative), "CANNOTUPLOAD");
        return false;
    }

    bool Remove(const std::string& relative, Failure& failure) override {
        // Deleted from inside its folder: the connection's own current folder is whatever the last
        // transfer left it in.
        const std::string parent = ParentOf(relative);
        Setup(Base() + (parent.empty() ? "" : EncodePath(parent) + "/"));
        CURL* curl = handle_.get();
        // DELE takes the bare name because the URL selects the folder: "a/b/c.html" sends "DELE
        // c.html" after changing to "a/b/".
        const std::string command = "DELE " + relative.substr(parent.empty() ? 0 : parent.size() + 1);
        curl_slist* commands = curl_slist_append(nullptr, command.c_str());
        // POSTQUOTE runs the command after the no-body request has changed folder. It is unset
        // before the list is freed, so the handle keeps no pointer to freed memory.
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, commands);
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
        curl_slist_free_all(commands);
        if (code == CURLE_OK)
            return true;
        // A file someone else removed meanwhile, or its whole folder, is gone all the same.
        if ((code == CURLE_QUOTE_ERROR || code == CURLE_REMOTE_ACCESS_DENIED) && !Exists(relative))
            return true;
        failure = Classify(code, Shown(relative), "CANNOTDELETE");
        return false;
    }

    // The list says what was uploaded; the server's listing says whether it is still there.
    bool StillThere(const std::string& relative, std::uint64_t size) override {
        const std::string parent = ParentOf(relative);
        auto it = listings_.find(parent);
        if (it == listings_.end())
            it = listings_.emplace(parent, List(parent)).first;
        const auto entry = it->second.find(relative.substr(parent.empty() ? 0 : parent.size() + 1));
        // A match needs a file entry of the same size; a folder or a size change counts as gone.
        return entry != it->second.end() && !entry->second.folder && entry->second.size == size;
    }

    std::string Shown(const std::string& relative) const override { return Join(folder_, relative); }
    std::string Identity() const override {
        // Fields are separated by LF. An absolute folder gets a leading "/", so it names a
        // different list than the same folder below the login folder, and the password is left
        // out.
        return "ftp\n" + host_ + "\n" + std::to_string(port_) + "\n" + login_ + "\n" + (absolute_ ? "/" : "") + folder_;
    }

private:
    std::string Base() const {
        std::string url = "ftp://" + host_ + ":" + std::to_string(port_) + "/";
        if (absolute_)
            url += "%2F";
        if (!folder_.empty())
            url += EncodePath(folder_) + "/";
        return url;
    }
    // Machine-readable listing lines: "fact=value;fact=value; name". Empty when it cannot be read.
    Listing List(const std::string& folder) {
        Listing listing;
        std::string body;
        Setup(Base() + (folder.empty() ? "" : EncodePath(folder) + "/"));
        curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, "MLSD");
        curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(handle_.get()) != CURLE_OK)
            return listing;
        std::size_t start = 0;
        while (start < body.size()) {
            std::size_t end = body.find('\n', start);
            if (end == std::string::npos)
                end = body.size();
            std::string line = body.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The facts end at the first "; ", after which the name stands; a line without it
            // carries no name and is skipped.
            const auto gap = line.find("; ");
            if (gap == std::string::npos)
                continue;
            Listed entry;
            bool known = false;
            std::size_t factStart = 0;
            while (factStart < gap) {
                std::size_t factEnd = line.find(';', factStart);
                if (factEnd == std::string::npos || factEnd > gap)
                    factEnd = gap;
                std::string fact = line.substr(factStart, factEnd - factStart);
                // Facts are compared in lowercase, so "Type=File" counts as a file.
                for (char& c : fact)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                if (fact == "type=file")
                    known = true;
                else if (fact == "type=dir")
                    known = entry.folder = true;
                else if (fact.rfind("size=", 0) == 0)
                    entry.size = std::strtoull(fact.c_str() + 5, nullptr, 10);
                factStart = factEnd + 1;
            }
            // Entries other than files and folders, such as those for the folder itself and its
            // parent, are dropped.
            if (known)
                listing[line.substr(gap + 2)] = entry;
        }
        return listing;
    }
    // A no-body request for the file succeeds only when the server can reach it; after a failed
    // DELE it tells a vanished file from a refused deletion.
    bool Exists(const std::string& relative) {
        Setup(Base() + EncodePath(relative));
        curl_easy_setopt(handle_.get(), CURLOPT_NOBODY, 1L);
        return curl_easy_perform(handle_.get()) == CURLE_OK;
    }
    void Setup(const std::string& url) {
        CURL* curl = handle_.get();
        curl_easy_reset(curl); // keeps the open connection
        // Every request starts from the reset defaults plus the common options, so no option of an
        // earlier request, such as UPLOAD, CUSTOMREQUEST or WRITEDATA, carries over.
        CommonOptions(curl, login_, password_, "ftp");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // Passive mode uses extended passive; active mode passes "-" so the library picks the
        // local address.
        if (passive_)
            curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
        else
            curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
    }
    // Starts from the caller's keyword and the server's last reply code, then overrides login,
    // connection and resource failures. Server and login errors carry no path, and without a reply
    // code the transfer code becomes the number.
    Failure Classify(CURLcode code, const std::string& path, const char* otherwise) {
        long reply = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &reply);
        Failure f{otherwise, path, reply, CurlText(code)};
        if (code == CURLE_LOGIN_DENIED)
            f.word = "LOGINERROR";
        else if (IsConnectFailure(code))
            f.word = "SERVERERROR";
        else if (code == CURLE_OUT_OF_MEMORY || code == CURLE_FAILED_INIT)
            f.word = "SOCKETERROR";
        if (f.word == "SERVERERROR" || f.word == "LOGINERROR")
            f.path.clear();
        if (f.number == 0)
            f.number = long(code);
        return f;
    }

    CurlHandle handle_;
    std::string host_;
    unsigned port_;
    std::string login_;
    std::string password_;
    std::string folder_;
    bool absolute_;
    bool passive_;
    std::map<std::string, Listing> listings_;
};

// WebDAV destination over HTTP or HTTPS. Connect lists the target folder with PROPFIND, creating
// it with MKCOL when missing, and remembers its subfolders. Uploads are PUT requests and deletions
// are DELETE requests. Listings of other folders are fetched once per session for StillThere.
class WebdavTarget : public Target {
public:
    WebdavTarget(std::string host, unsigned port, std::string login, std::string password, std::string folder,
                 bool secure)
        : host_(std::move(host)), port_(port), login_(std::move(login)), password_(std::move(password)),
          folder_(std::move(folder)), secure_(secure) {}

    bool Connect(Failure& failure) override {
        if (!handle_.get()) {
            failure = {"SOCKETERROR", "", 0, "no transfer handle"};
            return false;
        }
        // The root's own entry tells whether it exists and is a collection; its parents are made
        // when it is missing.
        long status = 0;
        std::string body;
        CURLcode code = Propfind(Url(""), "1", status, body);
        if (code != CURLE_OK) {
            failure = Classify(code, "", "SERVERERROR");
            return false;
        }
        if (status == 401 || status == 403) {
            failure = {"LOGINERROR", "", status, "HTTP " + std::to_string(status)};
            return false;
        }
        // A 404 sends MKCOL for each prefix of the folder in turn, so "a/b" sends "a/" and then
        // "a/b/"; a 405 for an existing prefix counts as success. Nothing is remembered, so later
        // needed folders are sent MKCOL too.
        if (status == 404) {
            std::string made;
            std::size_t start = 0;
            while (start < folder_.size()) {
                std::size_t end = folder_.find('/', start);
                if (end == std::string::npos)
                    end = folder_.size();
                made = folder_.substr(0, end);
                if (!Mkcol(Base() + EncodePath(made) + "/", made, failure))
                    return false;
                start = end + 1;
            }
            return true;
        }
        // Any status other than 207 Multi-Status means the folder could not be listed.
        if (status != 207) {
            failure = {"CANNOTGETCURRENTDIR", Shown(""), status, "HTTP " + std::to_string(status)};
            return false;
        }
        Listing root;
        if (!ReadMultistatus(body, "", root)) {
            failure = {"PROTOCOLERROR", Shown(""), status, "the folder listing could not be read"};
            return false;
        }
        // The root listing is kept for StillThere and its folders for MakeFolder, saving a request
        // for each.
        listings_[""] = root;
        for (const auto& [name, entry] : root)
            if (entry.folder)
                existingFolders_.insert(name);
        return true;
    }

    bool StillThere(const std::string& relative, std::uint64_t size) override {
        const std::string parent = ParentOf(relative);
        auto it = listings_.find(parent);
        if (it == listings_.end()) {
            Listing listing;
            long status = 0;
            std::string body;
            // A failed or unreadable listing is cached as empty, so files in that folder count as
            // gone and are uploaded again.
            if (Propfind(Url(parent) + (parent.empty() ? "" : "/"), "1", status, body) != CURLE_OK || status != 207 ||
                !ReadMultistatus(body, parent, listing))
                listing.clear();
            it = listings_.emplace(parent, std::move(listing)).first;
        }
        const auto entry = it->second.find(relative.substr(parent.empty() ? 0 : parent.size() + 1));
        return entry != it->second.end() && !entry->second.folder && entry->second.size == size;
    }

    bool MakeFolder(const std::string& relative, Failure& failure) override {
        // Only folders found directly in the target folder at Connect are known; deeper ones are
        // always sent MKCOL, and a 405 answer makes that harmless.
        if (existingFolders_.count(relative))
            return true;
        return Mkcol(Url(relative) + "/", relative, failure);
    }

    bool Upload(const std::string& localPath, const SourceFile& file, Failure& failure) override {
        FILE* in = std::fopen(localPath.c_str(), "rb");
        if (!in) {
            failure = {"CANNOTUPLOAD", Shown(file.relative), errno, std::strerror(errno)};
            return false;
        }
        Setup(Url(file.relative));
        CURL* curl = handle_.get();
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFromFile);
        curl_easy_setopt(curl, CURLOPT_READDATA, in);
        // The seek callback lets the body be sent again when the server first answers with an
        // authentication challenge.
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, SeekInFile);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, in);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size));
        const CURLcode code = curl_easy_perform(curl);
        std::fclose(in);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK) {
            failure = Classify(code, Shown(file.relative), "CANNOTUPLOAD");
            return false;
        }
        if (status == 401 || status == 403) {
            failure = {"LOGINERROR", "", status, "HTTP " + std::to_string(status)};
            return false;
        }
        // Any status outside 2xx fails the upload, so both 201 and 204 count as success.
        if (status < 200 || status > 299) {
            failure = {"CANNOTUPLOAD", Shown(file.relative), status, "HTTP " + std::to_string(status)};
            return false;
        }
        return true;
    }

    bool Remove(const std::string& relative, Failure& failure) override {
        Setup(Url(relative));
        curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, "DELETE");
        const CURLcode code = curl_easy_perform(handle_.get());
        long status = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK) {
            failure = Classify(code, Shown(relative), "CANNOTDELETE");
            return false;
        }
        // A 404 counts as deleted, since the file is gone either way.
        if ((status >= 200 && status <= 299) || status == 404)
            return true;
        failure = {"CANNOTDELETE", Shown(relative), status, "HTTP " + std::to_string(status)};
        return false;
    }

    std::string Shown(const std::string& relative) const override { return Join(folder_, relative); }
    std::string Identity() const override {
        return std::string(secure_ ? "https" : "http") + "\n" + host_ + "\n" + std::to_string(port_) + "\n" + login_ +
               "\n" + folder_;
    }

private:
    std::string Base() const {
        return std::string(secure_ ? "https" : "http") + "://" + host_ + ":" + std::to_string(port_) + "/";
    }
    std::string Url(const std::string& relative) const {
        const std::string path = Join(folder_, relative);
        return Base() + EncodePath(path) + (relative.empty() && !path.empty() ? "/" : "");
    }
    void Setup(const std::string& url) {
        CURL* curl = handle_.get();
        curl_easy_reset(curl);
        CommonOptions(curl, login_, password_, secure_ ? "https" : "http");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // Both Basic and Digest are offered, and the library uses the one the server asks for.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        // WebDAV servers speak HTTP/1.1; some fail its verbs with bodies over HTTP/2.
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    }
    // Asks only for resourcetype and getcontentlength, the two properties ReadMultistatus reads;
    // Depth "1" returns the folder and its direct children. The header list is unset from the
    // handle before it is freed.
    CURLcode Propfind(const std::string& url, const char* depth, long& status, std::string& body) {
        static const char request[] =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:getcontentlength/></D:prop>"
            "</D:propfind>";
        Setup(url);
        CURL* curl = handle_.get();
        curl_slist* headers = curl_slist_append(nullptr, (std::string("Depth: ") + depth).c_str());
        headers = curl_slist_append(headers, "Content-Type: application/xml; charset=utf-8");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PROPFIND");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request);
        // The size leaves out the array's terminating NUL.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(sizeof request - 1));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        return code;
    }
    // Failures are reported as CANNOTCREATEOUTPUTDIR against shownRelative, except refused
    // credentials, which give LOGINERROR.
    bool Mkcol(const std::string& url, const std::string& shownRelative, Failure& failure) {
        Setup(url);
        curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, "MKCOL");
        const CURLcode code = curl_easy_perform(handle_.get());
        long status = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK) {
            failure = Classify(code, shownRelative, "CANNOTCREATEOUTPUTDIR");
            return false;
        }
        if (status == 401 || status == 403) {
            failure = {"LOGINERROR", "", status, "HTTP " + std::to_string(status)};
            return false;
        }
        // 405: the collection is there already.
        if ((status >= 200 && status <= 299) || status == 405)
            return true;
        failure = {"CANNOTCREATEOUTPUTDIR", shownRelative, status, "HTTP " + std::to_string(status)};
        return false;
    }
    // The entries a Depth 1 listing of a folder (relative to the root) names, by name.
    bool ReadMultistatus(const std::string& body, const std::string& listed, Listing& entries) const {
        xmlDocPtr doc = xmlReadMemory(body.data(), int(body.size()), "propfind.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!doc)
            return false;
        const xmlNode* root = xmlDocGetRootElement(doc);
        // Elements are matched by namespace URI rather than prefix, so "D:href" and "d:href" both
        // match when bound to "DAV:".
        auto isDav = [](const xmlNode* n, const char* name) {
            return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
                   std::strcmp(reinterpret_cast<const char*>(n->ns->href), "DAV:") == 0 &&
                   std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
        };
        if (!isDav(root, "multistatus")) {
            xmlFreeDoc(doc);
            return false;
        }
        // The listed folder's path as the server writes it, encoded and then decoded so it
        // compares with decoded hrefs; folder "www" and listed "a" give "/www/a/".
        std::string rootPath = "/" + EncodePath(Join(folder_, listed));
        if (rootPath.back() != '/')
            rootPath += '/';
        rootPath = Kestrix::DecodePercentEscapes(rootPath);
        for (const xmlNode* response = root->children; response; response = response->next) {
            if (!isDav(response, "response"))
                continue;
            std::string href;
            bool collection = false;
            std::uint64_t size = 0;
            for (const xmlNode* child = response->children; child; child = child->next) {
                if (isDav(child, "href")) {
                    xmlChar* text = xmlNodeGetContent(child);
                    href = text ? reinterpret_cast<const char*>(text) : "";
                    xmlFree(text);
                }
                if (!isDav(child, "propstat"))
                    continue;
                for (const xmlNode* prop = child->children; prop; prop = prop->next) {
                    if (!isDav(prop, "prop"))
                        continue;
                    for (const xmlNode* p = prop->children; p; p = p->next) {
                        if (isDav(p, "resourcetype")) {
                            for (const xmlNode* t = p->children; t; t = t->next)
                                if (isDav(t, "collection"))
                                    collection = true;
                        } else if (isDav(p, "getcontentlength")) {
                            xmlChar* text = xmlNodeGetContent(p);
                            size = text ? std::strtoull(reinterpret_cast<const char*>(text), nullptr, 10) : 0;
                            xmlFree(text);
                        }
                    }
                }
            }
            // An absolute address names the same path after its host.
            if (const auto scheme = href.find("://"); scheme != std::string::npos) {
                const auto slash = href.find('/', scheme + 3);
                href = slash == std::string::npos ? "/" : href.substr(slash);
            }
            href = Kestrix::DecodePercentEscapes(href);
            // hrefs outside the listed folder are skipped. The folder's own entry gives an empty
            // name and deeper entries contain "/", so only direct children enter the listing,
            // without a trailing "/".
            if (href.compare(0, rootPath.size(), rootPath) != 0)
                continue;
            std::string name = href.substr(rootPath.size());
            while (!name.empty() && name.back() == '/')
                name.pop_back();
            if (!name.empty() && name.find('/') == std::string::npos)
                entries[name] = {collection, size};
        }
        xmlFreeDoc(doc);
        return true;
    }
    // Like the FTP classifier but without a server reply code, so the number is always the
    // transfer code.
    Failure Classify(CURLcode code, const std::string& path, const char* otherwise) {
        Failure f{otherwise, path, long(code), CurlText(code)};
        if (code == CURLE_LOGIN_DENIED)
            f.word = "LOGINERROR";
        else if (IsConnectFailure(code))
            f.word = "SERVERERROR";
        else if (code == CURLE_OUT_OF_MEMORY || code == CURLE_FAILED_INIT)
            f.word = "SOCKETERROR";
        if (f.word == "SERVERERROR" || f.word == "LOGINERROR")
            f.path.clear();
        return f;
    }

    CurlHandle handle_;
    std::string host_;
    unsigned port_;
    std::string login_;
    std::string password_;
    std::string folder_;
    bool secure_;
    std::set<std::string> existingFolders_;
    std::map<std::string, Listing> listings_;
};

// Destination folder on this machine: uploads copy the file, MakeFolder creates one level at a
// time, and StillThere checks the copy's type and size directly.
class LocalTarget : public Target {
public:
    explicit LocalTarget(std::string folder) : folder_(std::move(folder)) {}

    bool Connect(Failure& failure) override {
        if (!Kestrix::CreateDirRecursive(folder_)) {
            failure = {"CANNOTCREATEOUTPUTDIR", folder_, errno, std::strerror(errno)};
            return false;
        }
        return true;
    }
    bool MakeFolder(const std::string& relative, Failure& failure) override {
        const std::string path = Join(folder_, relative);
        // EEXIST counts only if the path really is a folder; a file in its place gives ENOTDIR.
        if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                return true;
            errno = ENOTDIR;
        }
        failure = {"CANNOTCREATEOUTPUTDIR", path, errno, std::strerror(errno)};
        return false;
    }
    bool Upload(const std::string& localPath, const SourceFile& file, Failure& failure) override {
        const std::string target = Join(folder_, file.relative);
        if (!CopyFile(localPath, target)) {
            failure = {"CANNOTUPLOAD", target, errno, std::strerror(errno)};
            return false;
        }
        return true;
    }
    bool Remove(const std::string& relative, Failure& failure) override {
        const std::string path = Join(folder_, relative);
        // A file that is already missing counts as removed.
        if (::unlink(path.c_str()) == 0 || errno == ENOENT)
            return true;
        failure = {"CANNOTDELETE", path, errno, std::strerror(errno)};
        return false;
    }
    bool StillThere(const std::string& relative, std::uint64_t size) override {
        struct stat st {};
        return ::stat(Join(folder_, relative).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               std::uint64_t(st.st_size) == size;
    }
    std::string Shown(const std::string& relative) const override { return Join(folder_, relative); }
    std::string Identity() const override { return "local\n" + folder_; }

private:
    // Through a temporary name in the same folder, so a reader never sees half a file.
    static bool CopyFile(const std::string& from, const std::string& to) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return false;
        // The temporary name is the target plus ".cvtmp"; rename replaces the target in one step,
        // and any failure removes the temporary file.
        const std::string temporary = to + ".cvtmp";
        const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) {
            const int saved = errno;
            ::close(in);
            errno = saved;
            return false;
        }
        char buffer[65536];
        bool ok = true;
        for (;;) {
            ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            for (ssize_t done = 0; done < n && ok;) {
                const ssize_t w = ::write(out, buffer + done, std::size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    ok = false;
                else
                    done += w;
            }
            if (!ok)
                break;
        }
        // The errno from the copy loop is kept across the closes; when it is 0, EIO is reported
        // instead.
        const int saved = errno;
        ::close(in);
        ok = ::close(out) == 0 && ok;
        if (ok && ::rename(temporary.c_str(), to.c_str()) == 0)
            return true;
        ::unlink(temporary.c_str());
        errno = saved ? saved : EIO;
        return false;
    }

    std::string folder_;
};

// ---- the uploaded-files list ----

std::string ListPath(const std::string& sourceFolder, const Target& target) {
    std::string site = sourceFolder;
    while (site.size() > 1 && (site.back() == '/' || site.back() == '\\'))
        site.pop_back();
    const auto slash = site.find_last_of('/');
    site = slash == std::string::npos ? std::string(".") : site.substr(0, slash == 0 ? 1 : slash);
    const std::string identity = target.Identity();
    return Join(Join(site, "publish"), "uploaded-" + Hex(Fnv1a(FnvStart, identity.data(), identity.size())) + ".lst");
}

// A missing file gives an empty list, so every file counts as changed and nothing is deleted.
// Lines starting with ";" or lacking two tabs are skipped, and a later line for the same path
// wins.
UploadedList ReadList(const std::string& path) {
    UploadedList list;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return list;
    std::string content;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        content.append(buffer, n);
    std::fclose(f);
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        // hash TAB size TAB escaped path
        const auto tab1 = line.find('\t');
        const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (line.empty() || line[0] == ';' || tab2 == std::string::npos)
            continue;
        Uploaded entry;
        entry.hash = std::strtoull(line.substr(0, tab1).c_str(), nullptr, 16);
        entry.size = std::strtoull(line.substr(tab1 + 1, tab2 - tab1 - 1).c_str(), nullptr, 10);
        list[DecodeEscapedString(std::string_view(line).substr(tab2 + 1))] = entry;
    }
    return list;
}

// Writes the entries in path order after the ";" header line that ReadList skips, escaping paths
// to match the decoding in ReadList; the list's folder is created first.
bool WriteList(const std::string& path, const UploadedList& list) {
    std::string content = ";files uploaded to one target; only these are ever deleted there\n";
    for (const auto& [relative, entry] : list)
        content += Hex(entry.hash) + "\t" + std::to_string(entry.size) + "\t" + EncodeEscapedString(relative) + "\n";
    const auto slash = path.rfind('/');
    if (slash != std::string::npos)
        Kestrix::CreateDirRecursive(path.substr(0, slash));
    return Kestrix::WriteFileAtomic(path, content);
}

// ---- the run ----

class Run {
public:
    explicit Run(const PublishIO& io) : io_(io) {}

    // Progress line: ">", keyword, done and total, tab-separated, with an optional escaped path.
    void Status(const char* keyword, std::size_t done, std::size_t total, const std::string* path = nullptr) {
        std::string line = std::string(">\t") + keyword + "\t" + std::to_string(done) + "\t" + std::to_string(total);
        if (path)
            line += "\t" + EncodeEscapedString(*path);
        io_.writeLine(io_.context, line);
    }
    // Error line "E" with the Failure's fields. It returns 0, the same value as Finish, so the
    // caller tells the two apart by the "E" or "F" line.
    int Fail(const Failure& f) {
        io_.writeLine(io_.context, "E\t" + f.word + "\t" + EncodeEscapedString(f.path) + "\t" +
                                       std::to_string(f.number) + "\t" + EncodeEscapedString(f.text));
        return 0;
    }
    int Finish() {
        io_.writeLine(io_.context, "F");
        return 0;
    }

    int Publish(Target& target, const std::string& source) {
        Failure failure;
        std::vector<SourceFile> files;
        std::set<std::string> folders;
        if (!ListFiles(source, "", files, folders))
            return Fail({"CANNOTUPLOAD", source, errno, std::strerror(errno)});
        // Names holding CR or LF are refused before connecting, because the list and the reply
        // lines are line-based.
        for (const SourceFile& file : files)
            if (file.relative.find_first_of("\r\n") != std::string::npos)
                return Fail({"CANNOTUPLOAD", file.relative, 0, "a file name holds a line break"});

        if (!target.Connect(failure))
            return Fail(failure);

        const std::size_t total = files.size();
        // Hashing comes after Connect, so a bad login fails before the whole site is read.
        Status("CALCULATING", 0, total);
        const std::string listPath = ListPath(source, target);
        UploadedList list = ReadList(listPath);
        std::vector<const SourceFile*> changed;
        for (SourceFile& file : files) {
            if (!HashFile(Join(source, file.relative), file.hash, file.size))
                return Fail({"CANNOTUPLOAD", Join(source, file.relative), errno, std::strerror(errno)});
            const auto it = list.find(file.relative);
            // A file is uploaded when the list lacks it, when its hash or size differ, or when the
            // target no longer has it at that size; StillThere is asked only when the list
            // matches.
            if (it == list.end() || it->second.hash != file.hash || it->second.size != file.size ||
                !target.StillThere(file.relative, file.size))
                changed.push_back(&file);
        }
        Status("CALCULATING", total, total);

        std::set<std::string> neededFolders;
        // Collects each changed file's ancestors: "a/b/c.html" adds "a/b" and "a".
        for (const SourceFile* file : changed)
            for (std::string parent = ParentOf(file->relative); !parent.empty(); parent = ParentOf(parent))
                neededFolders.insert(parent);
        // Sorted paths put every parent before its children.
        for (const std::string& folder : neededFolders)
            if (!target.MakeFolder(folder, failure))
                return Save(listPath, list, Fail(failure));

        std::size_t done = 0;
        for (const SourceFile* file : changed) {
            const std::string shown = target.Shown(file->relative);
            Status("UPLOAD", ++done, changed.size(), &shown);
            if (!target.Upload(Join(source, file->relative), *file, failure))
                return Save(listPath, list, Fail(failure));
            // The list is updated right after each upload, so a later failure saves only what
            // succeeded.
            list[file->relative] = {file->size, file->hash};
        }

        // Stale paths are those in the list that are absent from this run's source files. Only
        // listed paths are deleted, so files put on the target by other means stay.
        std::set<std::string> present;
        for (const SourceFile& file : files)
            present.insert(file.relative);
        std::vector<std::string> stale;
        for (const auto& entry : list)
            if (!present.count(entry.first))
                stale.push_back(entry.first);
        done = 0;
        for (const std::string& relative : stale) {
            const std::string shown = target.Shown(relative);
            Status("DELETE", ++done, stale.size(), &shown);
            if (!target.Remove(relative, failure))
                return Save(listPath, list, Fail(failure));
            list.erase(relative);
        }
        // A failure to save the list after an otherwise complete run is reported as CANNOTUPLOAD
        // with the list's path.
        if (!WriteList(listPath, list))
            return Fail({"CANNOTUPLOAD", listPath, errno, std::strerror(errno)});
        return Finish();
    }

private:
    // What was uploaded before a failure stays known, so a later run can still remove it.
    static int Save(const std::string& listPath, const UploadedList& list, int result) {
        WriteList(listPath, list);
        return result;
    }

    // Refers to the caller's PublishIO, which must outlive the run.
    const PublishIO& io_;
};

// Accepts one to five digits in 1..65535; "0", "65536", "+80" and "" are refused.
bool ParsePort(const std::string& text, unsigned& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = unsigned(std::strtoul(text.c_str(), nullptr, 10));
    return port >= 1 && port <= 65535;
}

// "/C-drive/rest" names C:\rest on the system it came from; here the path is taken as it stands.
bool IsInside(const std::string& inner, const std::string& outer) {
    // True for the same path or a descendant: "/a/b" is inside "/a" and inside "/", but "/ab" is
    // not inside "/a".
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                              (outer.back() == '/' || inner[outer.size()] == '/'));
}

// Empty when the path does not exist or cannot be resolved.
std::string RealPathOf(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// The deepest existing ancestor resolved, with the missing rest appended.
std::string ResolveTarget(const std::string& path) {
    std::string existing = path;
    std::string rest;
    while (!existing.empty()) {
        const std::string real = RealPathOf(existing);
        if (!real.empty())
            return rest.empty() ? real : Join(real, rest);
        const auto slash = existing.find_last_of('/');
        if (slash == std::string::npos)
            return path;
        // Example: for "/srv/new/x" where only "/srv" exists, rest grows to "new/x", and the
        // result is the real "/srv" joined with it.
        rest = rest.empty() ? existing.substr(slash + 1) : Join(existing.substr(slash + 1), rest);
        existing = existing.substr(0, slash);
        if (existing.empty())
            existing = "/";
        // When even "/" cannot be resolved, the path is returned unchanged.
        if (existing == "/" && RealPathOf("/").empty())
            break;
    }
    return path;
}

} // namespace

// Reads the remote folder, the source folder and the method. For ftp and webdav it then reads the
// host, port, login, password and a flag whose "yes" means passive mode for FTP and HTTPS for
// WebDAV. Input that ends early returns 0 without any reply line.
int Publish(const PublishIO& io) {
    Run run(io);
    auto read = [&io](std::string& line) { return io.readLine(io.context, line); };
    std::string remote, source, method;
    if (!read(remote) || !read(source) || !read(method))
        return 0;
    // Backslashes in the source become "/", so paths written with either separator work.
    for (char& c : source)
        if (c == '\\')
            c = '/';

    if (method == "local") {
        std::string folder = remote;
        for (char& c : folder)
            if (c == '\\')
                c = '/';
        if (folder.empty() || folder[0] != '/')
            return run.Fail({"CANNOTCREATEOUTPUTDIR", remote, 0, "the target folder is not an absolute path"});
        // A drive letter of another system names no folder here.
        if (folder.size() >= 8 && folder.compare(2, 6, "-drive") == 0 && (folder.size() == 8 || folder[8] == '/'))
            return run.Fail({"CANNOTCREATEOUTPUTDIR", remote, 0, "the target folder names a drive of another system"});
        const std::string sourceReal = RealPathOf(source);
        // The target may not exist yet, so it is resolved through its deepest existing ancestor,
        // and both paths have links resolved before they are compared.
        const std::string targetReal = ResolveTarget(folder);
        // Copying the live folder into itself would never end and could delete what it copies.
        if (sourceReal.empty() || IsInside(targetReal, sourceReal) || IsInside(sourceReal, targetReal))
            return run.Fail({"CANNOTCREATEOUTPUTDIR", remote, 0, "the target folder holds or lies in the site output"});
        LocalTarget target(targetReal);
        return run.Publish(target, sourceReal);
    }

    std::string host, portText, login, password, flag;
    if (!read(host) || !read(portText) || !read(login) || !read(password) || !read(flag))
        return 0;
    unsigned port = 0;
    if (method != "ftp" && method != "webdav")
        return run.Fail({"PROTOCOLERROR", "", 0, "unknown publishing method"});
    if (!ParsePort(portText, port))
        return run.Fail({"SERVERERROR", "", 0, "the port is not a number from 1 to 65535"});
    if (host.empty() || host.find_first_of("/@?#[] \t") != std::string::npos)
        return run.Fail({"SERVERERROR", "", 0, "the host name is not valid"});
    std::string folder;
    if (!NormaliseRemote(remote, folder))
        return run.Fail({"CANNOTCREATEOUTPUTDIR", remote, 0, "the folder may not contain \"..\""});
    // A leading "/" or "\" makes the FTP folder start at the server's root; NormaliseRemote has
    // already dropped it from folder.
    const bool absolute = !remote.empty() && (remote[0] == '/' || remote[0] == '\\');

    // The global init is matched by the cleanup below, which runs only after the block has
    // destroyed the target and its handle.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return run.Fail({"SOCKETERROR", "", 0, "the transfer library could not start"});
    xmlInitParser();
    int result;
    {
        std::unique_ptr<Target> target;
        if (method == "ftp")
            target = std::make_unique<FtpTarget>(host, port, login, password, folder, absolute, flag == "yes");
        else
            target = std::make_unique<WebdavTarget>(host, port, login, password, folder, flag == "yes");
        // The local password copy is zeroed once the target holds its own copy.
        std::fill(password.begin(), password.end(), '\0');
        result = run.Publish(*target, source);
    }
    curl_global_cleanup();
    return result;
}

} // namespace Corvane::VaneScript

// Exported with C linkage; a null io or a missing callback returns 1 without reading anything.
extern "C" __attribute__((visibility("default"))) int corvane_publish_run(const Corvane::VaneScript::PublishIO* io) {
    return io && io->readLine && io->writeLine ? Corvane::VaneScript::Publish(*io) : 1;
}
