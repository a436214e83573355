// The program's resource set: strings, accelerator table, toolbar, icons and dialog.
#pragma once

#include "platform/framework/Resources.h"

const CResourceSet& PictavoResources();
