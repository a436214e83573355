// Sending a file by mail: the desktop's mail helper, xdg-email, opens a new message in the
// user's mail program with the file attached. It is started with an argument list (no shell
// sees the name) and the file is always named by its absolute path, so a name beginning with
// a dash can never be taken for an option. A missing helper, and a helper that reports a
// failure, are told to the user in a message box.
#pragma once

#include <string>

// Starts the mail helper for the file (path in the system's 8-bit encoding) and returns
// true when it started; its later failure, if any, is reported when it ends. False, after a
// message box, when the helper cannot be started.
bool AfxSendMail(const std::string& path);
