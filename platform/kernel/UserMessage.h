// Messages for the user from layers below the window framework. The framework installs a
// presenter that shows them as message boxes; until then (and in tools without windows) they
// go to standard error, and the first few are also held, so that a window system that comes
// up later can still show what was said during start-up.
#pragma once

#include "platform/kernel/Types.h"

using MessageBoxPresenter = int (*)(const char* text, const char* caption, UINT type);

// Returns the previous presenter; null restores standard error.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Hands the messages held since the last call to the presenter (none when there is none) and
// forgets them; returns how many were handed over. A held text is cut at 511 bytes.
int PresentHeldMessages();

// Shows the text with its caption; `type` carries the MB_* style bits. The owner window is
// ignored. Returns the presenter's answer (1, the OK button, for standard error).
int MessageBoxA(void* owner, const char* text, const char* caption, UINT type);
