#pragma once
// Lets the user pick a folder, starting at a given one.
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFileDialog;

namespace Kestrix {

class TFolderDialog {
public:
    // Title and initial folder in UTF-8; with onlyFileSystem only folders of the file system can be chosen.
    TFolderDialog(const std::string& title, const std::string& initialFolder, bool onlyFileSystem);
    virtual ~TFolderDialog();
    TFolderDialog(const TFolderDialog&) = delete;
    TFolderDialog& operator=(const TFolderDialog&) = delete;

    // True when a folder was chosen; a cancel leaves the chosen folder as it was.
    virtual bool Execute();
    // The chosen folder in UTF-8, empty until a choice.
    std::string GetFolder() const;

    // Tests answer without a person: when set, Execute calls it with the prepared dialog instead of showing
    // it; it returns the chosen folder, or nothing for a cancel.
    using AnswerHook = std::function<std::optional<std::string>(QFileDialog&)>;
    static void SetAnswerHook(AnswerHook hook);

    struct MyData;

private:
    std::unique_ptr<MyData> data_;
};

} // namespace Kestrix
