#include "foundation/threads/ParallelSystem.h"

#include "foundation/threads/TBlockPool.h"
#include "foundation/threads/TParallelReader.h"
#include "foundation/threads/TParallelWriter.h"
#include "foundation/threads/TThreadContext.h"

#include <memory>

namespace {

class TParallelSystem {
 public:
  // A step that fails unwinds the ones done before it (the members already made).
  TParallelSystem()
      : m_pool(new TBlockPool),
        m_reader(new TParallelReader(*m_pool)),
        m_writer(new TParallelWriter(*m_pool, TParallelWriter::PhysicalMemory())) {}
  ~TParallelSystem() {
    m_pool->FreeAll(false);
    m_writer.reset();
    m_reader.reset();
    m_pool.reset();
  }
  TParallelSystem(const TParallelSystem&) = delete;
  TParallelSystem& operator=(const TParallelSystem&) = delete;

  std::unique_ptr<TBlockPool> m_pool;
  std::unique_ptr<TParallelReader> m_reader;
  std::unique_ptr<TParallelWriter> m_writer;
};

TParallelSystem* g_system = nullptr;

// The start-up step itself, a static object of this file: the thread-local slot (with the
// start-up thread's context), then the pool, the reader and the writer; at exit the same in
// reverse order.
struct TParallelStartup {
  TParallelStartup() {
    if (!AllocateThreadSlot()) return;
    try {
      g_system = new TParallelSystem;
    } catch (...) {
      g_system = nullptr;
      FreeThreadSlot();
    }
  }
  ~TParallelStartup() {
    TParallelSystem* system = g_system;
    g_system = nullptr;
    delete system;
    FreeThreadSlot();
  }
} g_startup;

}  // namespace

TBlockPool* SystemBlockPool() { return g_system != nullptr ? g_system->m_pool.get() : nullptr; }
TParallelReader* SystemParallelReader() { return g_system != nullptr ? g_system->m_reader.get() : nullptr; }
TParallelWriter* SystemParallelWriter() { return g_system != nullptr ? g_system->m_writer.get() : nullptr; }
