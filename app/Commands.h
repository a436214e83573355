// The program's command table: every command, the object that carries it out, the rule
// that enables it, and its help line for the status bar.
#pragma once

#include <span>

#include "platform/framework/CmdTarget.h"

std::span<const CCommandRow> PictavoCommands();
