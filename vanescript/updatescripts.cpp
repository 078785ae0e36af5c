// The update module: the release check and the installer download over libcurl, the update
// information read with libxml2 and the installer's Ed25519 signature checked with OpenSSL.
#include "vanescript/updatescripts.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kestrix/datetime.h"
#include "kestrix/fileio.h"

namespace Corvane::VaneScript {

namespace {

// Update information is small; anything larger is not ours.
constexpr std::size_t MaxInformationSize = 1 << 20;
// Upper bound on what FetchToMemory accepts for the signature file; a larger answer ends in a
// write error.
constexpr std::size_t MaxSignatureSize = 4096;
// Ed25519 signatures are exactly 64 bytes; any other length is rejected before the key is read.
constexpr std::size_t Ed25519SignatureSize = 64;

struct Io {
    const UpdateScriptIO* io;
    bool Read(std::string& line) const { return io->readLine(io->context, line); }
    void Write(const std::string& line) const { io->writeLine(io->context, line); }
};

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

// Peers are always verified; a test CA comes in by file, never by switching checks off.
CurlPtr NewTransfer(const std::string& url, bool httpsOnly) {
    // A failed curl_easy_init gives a null pointer, which every caller checks.
    CurlPtr curl(curl_easy_init());
    if (!curl)
        return curl;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which a process with other threads cannot
    // share safely.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* ca = std::getenv(UpdateCaFileVariable); ca && *ca)
        curl_easy_setopt(c, CURLOPT_CAINFO, ca);
    // The same list applies to redirects, so a check that asks for HTTPS only cannot be redirected
    // to plain HTTP.
    const char* protocols = httpsOnly ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // An HTTP status of 400 or above makes the transfer fail instead of handing the error page
    // over as data.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A peer that stops sending for a minute is given up rather than waited on for ever.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "corvane-engine");
    return curl;
}

// Splits failures into the engine's CANNOTCONNECT, for failures of reaching or trusting the host,
// and CANNOTDOWNLOAD for everything else.
bool IsConnectFailure(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_TOO_MANY_REDIRECTS:
        return true;
    default:
        return false;
    }
}

struct MemorySink {
    std::string data;
    std::size_t limit;
};

// Returning less than the size handed over makes libcurl end the transfer with CURLE_WRITE_ERROR,
// which RunCheck reads as an answer too large to be update information.
size_t WriteToMemory(char* ptr, size_t size, size_t count, void* user) {
    auto* sink = static_cast<MemorySink*>(user);
    const std::size_t n = size * count;
    if (sink->data.size() + n > sink->limit)
        return 0; // too large: the transfer fails with a write error
    sink->data.append(ptr, n);
    return n;
}

CURLcode FetchToMemory(const std::string& url, bool httpsOnly, std::size_t limit, std::string& data) {
    CurlPtr curl = NewTransfer(url, httpsOnly);
    if (!curl)
        return CURLE_FAILED_INIT;
    MemorySink sink{{}, limit};
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToMemory);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl.get());
    // Whatever arrived before a failure is still handed back.
    data = std::move(sink.data);
    return code;
}

// --- release check ---

const xmlNode* FindElement(const xmlNode* node, const char* name) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0)
            return node;
        if (const xmlNode* inner = FindElement(node->children, name))
            return inner;
    }
    return nullptr;
}

// Looks at direct children only. The element's content includes the text of its descendants, and
// surrounding whitespace is trimmed; a missing child or blank text gives "".
std::string ChildText(const xmlNode* parent, const char* name) {
    for (const xmlNode* n = parent->children; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0) {
            xmlChar* content = xmlNodeGetContent(n);
            std::string text = content ? reinterpret_cast<const char*>(content) : "";
            xmlFree(content);
            const std::size_t b = text.find_first_not_of(" \t\r\n");
            const std::size_t e = text.find_last_not_of(" \t\r\n");
            return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
        }
    }
    return {};
}

// At most nine digits keeps any accepted value below 1,000,000,000, so atoi cannot overflow an
// int.
bool IsDigits(const std::string& s) {
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "1.05", or an already combined number such as "10500".
bool IsVersionText(const std::string& v) {
    const std::size_t dot = v.find('.');
    if (dot == std::string::npos)
        return IsDigits(v);
    return IsDigits(v.substr(0, dot)) && IsDigits(v.substr(dot + 1));
}

struct Release {
    std::string version;
    Kestrix::DateTime date;
};

bool ParseInformation(const std::string& xml, Release& release) {
    // No network, no entity expansion: the file is data, nothing more.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "update.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    bool ok = false;
    if (const xmlNode* info = FindElement(xmlDocGetRootElement(doc), "Program_Info")) {
        release.version = ChildText(info, "Program_Version");
        const std::string y = ChildText(info, "Program_Release_Year");
        const std::string m = ChildText(info, "Program_Release_Month");
        const std::string d = ChildText(info, "Program_Release_Day");
        if (IsVersionText(release.version) && IsDigits(y) && IsDigits(m) && IsDigits(d)) {
            const int year = std::atoi(y.c_str()), month = std::atoi(m.c_str()), day = std::atoi(d.c_str());
            if (year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
                // Zero-initialised fields leave the time at midnight; tm_year counts from 1900 and
                // tm_mon from 0.
                std::tm fields{};
                fields.tm_year = year - 1900;
                fields.tm_mon = month - 1;
                fields.tm_mday = day;
                release.date = Kestrix::DateTime::FromTM(fields);
                ok = true;
            }
        }
    }
    xmlFreeDoc(doc);
    return ok;
}

// Reads one line, the address of the update information. Success answers ">\tVERSION\t", the
// version text and two numbers from the release date, then "F"; failures answer a single "E\t"
// line. An input that ends before the address gets no answer at all.
int RunCheck(const Io& io) {
    std::string url;
    if (!io.Read(url))
        return 0;
    std::string body;
    const CURLcode code = FetchToMemory(url, true, MaxInformationSize, body);
    if (code != CURLE_OK) {
        // An answer too large for update information is not ours; every other failure means the
        // host did not give the file.
        io.Write(code == CURLE_WRITE_ERROR ? "E\tCOULD_NOT_PARSE_PAD" : "E\tCANNOTCONNECT");
        return 0;
    }
    Release release;
    if (!ParseInformation(body, release)) {
        io.Write("E\tCOULD_NOT_PARSE_PAD");
        return 0;
    }
    io.Write(">\tVERSION\t" + release.version + "\t" + std::to_string(release.date.Day()) + "\t" +
             std::to_string(release.date.Milliseconds()));
    io.Write("F");
    return 0;
}

// --- installer download ---

// The signature lies beside the installer: its path with ".sig" appended, the query kept.
std::string SignatureUrl(const std::string& url) {
    std::size_t end = url.find_first_of("?#");
    if (end == std::string::npos)
        end = url.size();
    return url.substr(0, end) + ".sig" + url.substr(end);
}

// `failed` tells a local write failure apart from a network one after the transfer ends.
// `lastDone` starts at -1 so the first count never equals it.
struct FileSink {
    int fd;
    bool failed = false;
    const Io* io;
    std::chrono::steady_clock::time_point lastReport{};
    curl_off_t lastDone = -1;
};

size_t WriteToFile(char* ptr, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const std::size_t n = size * count;
    if (!Kestrix::WriteAll(sink->fd, ptr, n)) {
        sink->failed = true;
        return 0;
    }
    return n;
}

// Counts go out as 32-bit numbers: bytes, or KiB for a file too large for that.
void ReportProgress(FileSink& sink, curl_off_t done, curl_off_t total, bool force) {
    if (total <= 0 || done == sink.lastDone)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - sink.lastReport < std::chrono::milliseconds(100) && done - sink.lastDone < 65536)
        return;
    sink.lastReport = now;
    sink.lastDone = done;
    if (total > 0x7fffffff) {
        done /= 1024;
        total /= 1024;
    }
    sink.io->Write(">\tDOWNLOAD\t" + std::to_string(done) + "\t" + std::to_string(total));
}

// libcurl hands over download total, download count, upload total, upload count in that order;
// returning 0 lets the transfer go on.
int OnTransferInfo(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    ReportProgress(*static_cast<FileSink*>(user), done, total, false);
    return 0;
}

// The writes left the offset at the end of the file, so it is rewound before reading.
bool ReadWholeFd(int fd, std::string& data) {
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    data.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = Kestrix::ReadSome(fd, chunk, sizeof chunk);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.append(chunk, std::size_t(n));
    }
}

// The key file can be replaced through an environment variable; otherwise it is looked up below
// the install root.
std::string KeyPath(const std::string& installRoot) {
    if (const char* key = std::getenv(UpdateKeyVariable); key && *key)
        return key;
    return installRoot + "/" + UpdateKeyFile;
}

// Only an Ed25519 public key read from the PEM file is used, and Ed25519 is verified in one pass
// over the whole data with no separate digest, which is why the installer is read fully into
// memory first.
bool SignatureHolds(const std::string& keyPath, const std::string& data, const std::string& signature) {
    if (signature.size() != Ed25519SignatureSize)
        return false;
    std::FILE* f = std::fopen(keyPath.c_str(), "rb");
    if (!f)
        return false;
    EVP_PKEY* key = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!key)
        return false;
    bool ok = false;
    if (EVP_PKEY_id(key) == EVP_PKEY_ED25519) {
        if (EVP_MD_CTX* ctx = EVP_MD_CTX_new()) {
            ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                 EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                  reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
            EVP_MD_CTX_free(ctx);
        }
    }
    EVP_PKEY_free(key);
    return ok;
}

// Reads two lines, the installer's address and the output path. The output must be absolute, must
// not end in '/', and if it exists must be a regular file.
int RunDownload(const Io& io, const std::string& installRoot) {
    std::string url, output;
    if (!io.Read(url) || !io.Read(output))
        return 0;
    struct stat st {};
    if (output.empty() || output.front() != '/' || output.back() == '/' ||
        (::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
        io.Write("E\tCANNOTOPENOUTPUTFILE");
        return 0;
    }
    // Writing goes to a temporary file that is only renamed onto the output after the signature
    // has been checked, so a failed download never replaces an existing output.
    const std::string temporary = DownloadTemporaryPath(output);
    // Never through a link someone placed there; the installer is not made executable.
    Kestrix::UniqueFd fd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) {
        io.Write("E\tCANNOTOPENOUTPUTFILE");
        return 0;
    }
    // Closes and removes the partial temporary file before sending the error word.
    auto fail = [&](const char* word) {
        fd.Reset();
        ::unlink(temporary.c_str());
        io.Write(std::string("E\t") + word);
        return 0;
    };

    CurlPtr curl = NewTransfer(url, false);
    if (!curl)
        return fail("CANNOTDOWNLOAD");
    FileSink sink{fd.Get(), false, &io};
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    // Progress callbacks stay off unless this is cleared.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &sink);
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        // The write callback refused the data, so the fault lies on the local disk, not the
        // network.
        if (sink.failed)
            return fail("CANNOTOPENOUTPUTFILE");
        return fail(IsConnectFailure(code) ? "CANNOTCONNECT" : "CANNOTDOWNLOAD");
    }
    curl_off_t total = 0;
    // A last forced report sends the full count, since throttling may have skipped the final
    // callback.
    curl_easy_getinfo(curl.get(), CURLINFO_SIZE_DOWNLOAD_T, &total);
    ReportProgress(sink, total, total, true);
    // The installer is on disk before it is checked and renamed.
    if (::fsync(fd.Get()) != 0)
        return fail("CANNOTOPENOUTPUTFILE");

    std::string signature;
    // A failure to reach the host answers CANNOTCONNECT; any other failure to get the signature,
    // such as a missing or too large file, ends as SIGNATUREFAILED below.
    const CURLcode sigCode = FetchToMemory(SignatureUrl(url), false, MaxSignatureSize, signature);
    if (sigCode != CURLE_OK && IsConnectFailure(sigCode))
        return fail("CANNOTCONNECT");
    std::string data;
    if (!ReadWholeFd(fd.Get(), data))
        return fail("CANNOTDOWNLOAD");
    if (sigCode != CURLE_OK || !SignatureHolds(KeyPath(installRoot), data, signature))
        return fail("SIGNATUREFAILED");
    fd.Reset();
    if (::rename(temporary.c_str(), output.c_str()) != 0) {
        ::unlink(temporary.c_str());
        io.Write("E\tCANNOTOPENOUTPUTFILE");
        return 0;
    }
    // The new name reaches the disk before the script says it is done.
    const std::size_t slash = output.rfind('/');
    // `output` starts with '/', so rfind finds a slash; a slash at 0 means the file lies in the
    // root folder.
    Kestrix::UniqueFd folder(
        ::open(slash == 0 ? "/" : output.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.Get());
    io.Write("F");
    return 0;
}

} // namespace

} // namespace Corvane::VaneScript

// Entry point the engine looks up by name. libcurl is set up and torn down around each call; a
// script name other than the check's name, a null one included, runs the download, and a null
// install root becomes "".
extern "C" __attribute__((visibility("default"))) int
corvane_update_run(const Corvane::VaneScript::UpdateScriptIO* io) {
    using namespace Corvane::VaneScript;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const Io channels{io};
    const std::string name = io->scriptName ? io->scriptName : "";
    const int rc = name == UpdateCheckScriptName ? RunCheck(channels)
                                                 : RunDownload(channels, io->installRoot ? io->installRoot : "");
    curl_global_cleanup();
    return rc;
}
