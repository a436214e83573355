// Turning exhausted memory into the foundation's "Out of memory" exception.
#pragma once

// Installs the process's allocation-failure handler: from then on, a failed allocation of the
// foundation heaps and of the language's operator new raises "Out of memory" (code 0) at the
// point of allocation. Start-up does this once; calling it again changes nothing.
void InstallOutOfMemoryHandling();

// Raises the "Out of memory" exception.
[[noreturn]] void RaiseOutOfMemory();
