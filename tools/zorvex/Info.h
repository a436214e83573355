// `zorvex info FILE`: what the library's information calls report about a picture.
#pragma once

#include <string>

namespace zorvextool {

// Prints the size, depth and resolution the format's information call reports, and for JPEG
// the comments and application markers, for PNG the text entries. Exit code: 0 done, 1 the
// library failed ("status N" on standard error), 2 the format has no information call.
int InfoCommand(const std::string& path);

}  // namespace zorvextool
