// The named-field archive that root objects save themselves into and load themselves from.
// Only the type is known here; the archive itself comes with the objects that need it.
#pragma once

class TArchive;
