// Build tool: packs one design or site-category folder of the source tree into its archive.
//   corvane-pack design|category <source folder> <archive>
#include "operations/archivepack.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "design") != 0 && std::strcmp(argv[1], "category") != 0)) {
        std::fprintf(stderr, "usage: %s design|category <source folder> <archive>\n", argv[0]);
        return 2;
    }
    const Corvane::PackResult result = Corvane::PackSiteFolder(argv[2], argv[3], std::strcmp(argv[1], "design") == 0);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.message.c_str());
        return 1;
    }
    return 0;
}
