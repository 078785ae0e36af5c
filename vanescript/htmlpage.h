#pragma once
// The parts of an HTML page that go into the site template.
#include <string>
#include <string_view>

namespace Corvane::VaneScript {

struct HtmlParts {
    std::string title; // the text of <title>, trimmed; empty when there is none
    std::string body;  // what stands between <body …> and </body>
};

// A page without <body> gives everything after </head> (or the whole text) without the closing </html>.
HtmlParts SplitHtmlPage(std::string_view html);

} // namespace Corvane::VaneScript
