#pragma once
// Which folder may be the program folder (AppDir). The program writes its database, style sheet
// and pages there and the display serves some of them, so a folder is taken only when it is an
// absolute path of an existing folder, other than the root of the file system, that the user
// running the program owns and can write.
#include <string>

namespace vt {

// Why `folder` cannot be the program folder, as a sentence for the user ("The program folder
// "/etc/" belongs to another user."); "" when it can.
std::string ProgramFolderProblem(const std::string& folder);

}  // namespace vt
