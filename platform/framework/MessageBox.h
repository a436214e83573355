// Message boxes. Without a handler installed they are Qt message boxes over the main
// window; off-screen runs and tests install a handler that answers in their place.
#pragma once

#include <functional>
#include <string>

#include "platform/framework/Constants.h"
#include "platform/kernel/UserMessage.h"

using AfxMessageBoxHandler = std::function<int(const std::string& text, UINT type)>;

// Returns the previous handler; an empty handler restores the real message boxes.
AfxMessageBoxHandler AfxSetMessageBoxHandler(AfxMessageBoxHandler handler);

// Shows text with the MB_* buttons and icon of type; returns the ID* of the button chosen.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
// The text is the string resource idPrompt.
int AfxMessageBox(UINT idPrompt, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));

// From now on the kernel's messages for the user (MessageBoxA, which the layers below the
// framework use) are message boxes titled with their caption, starting with those held since
// start-up; a handler set with AfxSetMessageBoxHandler answers in their place. Needs the
// QApplication. Returns the presenter replaced, for SetMessageBoxPresenter to put back.
MessageBoxPresenter AfxShowKernelMessages();
