#pragma once
// The project data the host writes beside the project file: site settings and the folder and file
// tree, read the way the project file reader reads them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct stat;

namespace Corvane::VaneScript {

struct ProjectFolder {
    int id = 0;
    int parent = 0;
    int type = 0;
    int indexdoc = 0;
    int ordering = 0;
    int seq = 0; // place in the list
    int photoRows = 0, photoCols = 0, thumbWidth = 0, largeWidth = 0;
    std::string name, title, description;
    std::vector<int> files; // in list order
};

struct ProjectFile {
    int id = 0;
    int parent = 0;
    int type = 1;
    int subtype = 0;
    int sitemaptype = 3;
    int ordering = 0;
    std::string name, title, description, keywords;
};

// Every engine process loads the whole data once but renders only a few of its files: loading keeps
// the site settings, the folders and where each file's section lies, and a file's own settings are
// read when the file is first looked up.
class ProjectData {
public:
    ProjectData();
    ~ProjectData();
    ProjectData(ProjectData&&) noexcept;
    ProjectData& operator=(ProjectData&&) noexcept;

    // When a load that parsed the text writes the new index: before it returns, or when the caller
    // calls WriteOwedIndex (an engine, once its page's reply has gone out).
    enum class IndexWrite { Now, Later };

    // False when the file cannot be read, does not parse or has no root folder; the data is then
    // empty. The file is read through a small buffer and stays open for the lookups.
    bool Load(const std::string& path);
    // The same, through an index of the placed folders and files kept at `indexPath` and tied to the
    // data file's size and a digest of its bytes: a matching index is read instead of parsing the
    // whole text, and a missing or stale one is written anew after parsing. An empty `indexPath`
    // keeps no index.
    bool Load(const std::string& path, const std::string& indexPath, IndexWrite write = IndexWrite::Now);
    // The same from text in memory.
    bool Parse(std::string_view text);

    // True when a load with IndexWrite::Later parsed the text, or found the index of these bytes tied
    // to another file or to one changed too lately to tell by its times, and the index is not
    // written yet.
    bool IndexOwed() const { return !owedIndexPath_.empty(); }
    // Writes the owed index, tied to the bytes that were parsed; nothing when none is owed.
    void WriteOwedIndex();

    const ProjectFile* FindFile(int id) const;
    const ProjectFolder* FindFolder(int id) const;
    // The folder's own file named "index.html" (any case) wins over its index document.
    bool IsIndexFile(const ProjectFile& file) const;
    // The id of the folder's index file, 0 for none.
    int IndexFileOf(int folderId) const;
    int RootId() const { return rootId_; }
    // Subfolders in display order (by ordering, then list order).
    const std::vector<int>& ChildFolders(int folderId) const;
    // Files in display order.
    std::vector<int> FilesInOrder(int folderId) const;

    std::string description;
    std::string liveUrl;

private:
    class Source;
    // A placed file: what placing it needed, and where its section's lines lie in the source. The
    // entries are stored between the index's head and tail records, so an index is written and read
    // as one block of these records.
    struct FileEntry {
        int id, parent, type, subtype;
        std::uint64_t offset;
        std::uint64_t size;
    };
    struct Fields;
    enum class Kind;

    void Clear();
    // Reads the index open at fd (st: its status) whose head records are `head`.
    bool ReadIndex(int fd, const struct stat& st, const char* head, std::uint64_t dataSize);
    bool MakeIndex(const std::string& key, const struct stat& data);
    // Ties the index read last to the data file it was found to describe.
    void RetieIndex(const struct stat& data);
    // Owes the index just made or retied to indexPath, written at once with IndexWrite::Now.
    void OweIndex(const std::string& indexPath, IndexWrite write);
    void ReserveFor(std::uint64_t textSize);
    template <class Window> bool Scan(Window& window);
    void Add(Kind kind, const Fields& fields, std::uint64_t offset, std::uint64_t size);
    const FileEntry* FilesBegin() const { return store_.data() + kHeadRecords; }
    const FileEntry* FilesEnd() const { return FilesBegin() + fileCount_; }

    // The magic and the data's key, then the identity of the file the index was made from.
    static constexpr std::size_t kHeadRecords = 2;
    std::unordered_map<int, ProjectFolder> folders_;
    // The index's head record, the file entries (by id once loaded; of equal ids the first placed
    // counts) and, once an index is made or read, its tail.
    std::vector<FileEntry> store_;
    std::size_t fileCount_ = 0;
    std::string owedIndexPath_;
    mutable std::unordered_map<int, ProjectFile> read_;
    std::unique_ptr<Source> source_;
    bool hasRoot_ = false;
    int rootId_ = 0;
    int seq_ = 0;
    mutable std::unordered_map<int, std::vector<int>> children_;
    mutable bool childrenKnown_ = false;
};

// The file type a name's extension gives, as the site model assigns it.
int TypeFromExtension(std::string_view fileName);

} // namespace Corvane::VaneScript
