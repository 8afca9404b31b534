// The tool's "create" command (kept apart from the reading commands).
#pragma once

namespace pst {

// argv: FILE [DISPLAY-NAME]; returns the exit status.
int CreateCommand(int argc, char** argv);

}  // namespace pst
