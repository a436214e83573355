// Thumbnails decoded ahead of the grid on worker threads. The window's thread says which
// pictures the screen needs (in the order they are to appear) and takes each one's result
// when its turn comes; the workers never touch the view, its cache or its device contexts.
//
// Every request carries the listing it was made for. A new listing drops what is queued and
// finished, and what a worker is still decoding for an older listing is thrown away when it
// ends, so nothing decoded for one folder reaches another.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/threads/TThreadObject.h"
#include "platform/kernel/CriticalSection.h"

// One picture the screen needs: its entry index and file in the listing `listing`.
struct CThumbnailJob {
  std::uint32_t listing = 0;
  int index = 0;
  std::string fileName;
  int size = 0;  // the thumbnail's edge
};

// What a worker made of a job; the window's thread takes it over.
class CThumbnailResult {
 public:
  virtual ~CThumbnailResult() = default;
};

// Runs on a worker thread. It may fail (a result that says so); it never throws.
using ThumbnailDecoder = std::function<std::unique_ptr<CThumbnailResult>(const CThumbnailJob&)>;

class CThumbnailQueue {
 public:
  // workers is at least 1; the threads start with the first wanted job.
  CThumbnailQueue(int workers, ThumbnailDecoder decode);
  // Waits for the job in progress on every worker, then drops everything.
  ~CThumbnailQueue();
  CThumbnailQueue(const CThumbnailQueue&) = delete;
  CThumbnailQueue& operator=(const CThumbnailQueue&) = delete;

  // The jobs the screen needs now, in order, all of one listing. A listing other than the
  // current one starts it. Queued jobs and finished results that are not wanted any more are
  // dropped; a wanted job that is queued, in progress or finished is not asked for again.
  void Want(std::uint32_t listing, const std::vector<CThumbnailJob>& jobs);
  // The result of a wanted job of the current listing, taken away from the queue; waits up
  // to `milliseconds` while the job is queued or in progress. Null when it is not ready in
  // time, or not wanted at all.
  std::unique_ptr<CThumbnailResult> Take(std::uint32_t listing, int index,
                                         const std::string& fileName, DWORD milliseconds);
  // True while the job is queued, in progress or finished and not taken.
  bool IsWanted(std::uint32_t listing, int index, const std::string& fileName);

  int WorkerCount() const { return static_cast<int>(m_workers.size()); }
  // Threads started so far (they start with the first job).
  int StartedCount();
  // Queued and in progress.
  int PendingCount();
  // Finished and not taken.
  int ReadyCount();
  std::uint32_t Listing();

 private:
  class CWorker;
  struct CDone {
    CThumbnailJob job;
    std::unique_ptr<CThumbnailResult> result;
  };

  // The next job for a worker, moved into `job`; false once the queue stops.
  bool NextJob(CWorker* worker, CThumbnailJob* job);
  void Finish(CWorker* worker, const CThumbnailJob& job, std::unique_ptr<CThumbnailResult> result);
  void StartWorkers();
  bool InProgress(const CThumbnailJob& job) const;

  ThumbnailDecoder m_decode;
  CRITICAL_SECTION m_lock;
  HANDLE m_work = nullptr;      // manual reset: set while there are jobs, or on stopping
  HANDLE m_finished = nullptr;  // auto reset: a worker ended a job
  std::uint32_t m_listing = 0;
  std::deque<CThumbnailJob> m_queue;
  std::vector<CDone> m_done;
  std::vector<std::unique_ptr<CWorker>> m_workers;
  bool m_started = false;
  bool m_stopping = false;
};

// One worker per processor the process may use, for the grid's thumbnails.
int ThumbnailWorkerCount();
