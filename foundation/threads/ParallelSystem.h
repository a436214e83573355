// The process's block pool, background reader and background writer. They are built in one
// start-up step (their threads start on first use) and taken down at exit in the reverse
// order; outside that span the accessors give null and files read and write for themselves.
#pragma once

class TBlockPool;
class TParallelReader;
class TParallelWriter;

TBlockPool* SystemBlockPool();
TParallelReader* SystemParallelReader();
TParallelWriter* SystemParallelWriter();
