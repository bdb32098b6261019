#pragma once

// The help page that comes with the program: how the window, the menu, the setup and the test list are used. It is
// shown when the practice has no help file of its own ("quenlark.htm" in the data directory, "index.html" beside
// the program).

#include <QString>

namespace ql::gui {

// The page as HTML.
QString builtInHelpHtml();

} // namespace ql::gui
