#pragma once
// The current values of a site's design settings: the cells of the value record in
// "designsettings.xml", by name, as strings or integers.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vanescript/paths.h"

namespace Corvane::VaneScript {

struct DesignSetting {
    std::string name;
    bool integer = false;
    std::string text;
    long long number = 0;
};

class DesignSettings {
public:
    // Reads the file again only when it changed; a missing or unreadable file, or one outside
    // `roots`, gives no settings.
    void Refresh(const std::string& path, const SourceRoots& roots);
    const std::vector<DesignSetting>& Settings() const { return settings_; }

    // The record's cells of a document's text.
    static std::vector<DesignSetting> Parse(const std::string& xml);

private:
    std::vector<DesignSetting> settings_;
    std::string path_;
    std::uint64_t stamp_[3] = {0, 0, 0};
};

} // namespace Corvane::VaneScript
