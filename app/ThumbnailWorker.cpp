/*
 * Runs thumbnail decoding on a fixed set of worker threads, fed from one queue guarded by one
 * critical section. Want rebuilds the queue for the current listing and marks unwanted jobs in
 * progress so that Finish throws their results away. Each worker loops through NextJob, the
 * decoder (called outside the lock) and Finish, which moves kept results into m_done and signals
 * m_finished. Take looks in m_done and waits on that event while the job is still queued or in
 * progress. The destructor sets the stop flag and the work event, then waits for every thread.
 */
#include "app/ThumbnailWorker.h"

#include <algorithm>
#include <chrono>

#include "platform/kernel/FileTypes.h"
#include "platform/kernel/Thread.h"

namespace {

// A job is identified by listing, index and file name; the size is not compared.
bool SameJob(const CThumbnailJob& a, std::uint32_t listing, int index, const std::string& fileName) {
  return a.listing == listing && a.index == index && a.fileName == fileName;
}

bool SameJob(const CThumbnailJob& a, const CThumbnailJob& b) {
  return SameJob(a, b.listing, b.index, b.fileName);
}

}  // namespace

class CThumbnailQueue::CWorker : public TThreadObject {
 public:
  explicit CWorker(CThumbnailQueue* queue) : TThreadObject("TThumbnailWorker"), m_queue(queue) {}
  // The queue has stopped the thread and waited for it before this runs.
  ~CWorker() override = default;

  // The decoder runs without the lock, so Want and Take go on meanwhile; the loop ends only when
  // NextJob sees the queue stopping.
  DWORD Run() override {
    CThumbnailJob job;
    while (m_queue->NextJob(this, &job)) {
      std::unique_ptr<CThumbnailResult> result = m_queue->m_decode(job);
      m_queue->Finish(this, job, std::move(result));
    }
    return 0;
  }

  // Under the queue's lock.
  bool busy = false;
  bool keep = false;  // the job in progress is still wanted
  CThumbnailJob current;

 private:
  CThumbnailQueue* m_queue;
};

// At least one worker object is made, but no thread starts here; m_work is manual-reset and
// m_finished auto-reset.
CThumbnailQueue::CThumbnailQueue(int workers, ThumbnailDecoder decode) : m_decode(std::move(decode)) {
  InitializeCriticalSection(&m_lock);
  m_work = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  m_finished = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  for (int i = 0; i < std::max(workers, 1); ++i) {
    m_workers.push_back(std::make_unique<CWorker>(this));
  }
}

// The manual-reset event stays set, so every waiting worker wakes and sees m_stopping. Results in
// m_done are freed only after all threads have ended.
CThumbnailQueue::~CThumbnailQueue() {
  {
    CriticalSectionGuard guard(&m_lock);
    m_stopping = true;
    m_queue.clear();
    SetEvent(m_work);
  }
  for (auto& worker : m_workers) {
    worker->Wait(INFINITE);
  }
  m_workers.clear();
  m_done.clear();
  CloseHandle(m_work);
  CloseHandle(m_finished);
  DeleteCriticalSection(&m_lock);
}

void CThumbnailQueue::StartWorkers() {
  // Threads and their library contexts are made once and serve every later listing.
  m_started = true;
  for (auto& worker : m_workers) {
    worker->Start(0, false, 0);
  }
}

// The caller holds m_lock. A job whose keep flag is cleared does not count, so it can be queued
// again.
bool CThumbnailQueue::InProgress(const CThumbnailJob& job) const {
  return std::any_of(m_workers.begin(), m_workers.end(), [&job](const auto& worker) {
    return worker->busy && worker->keep && SameJob(worker->current, job);
  });
}

void CThumbnailQueue::Want(std::uint32_t listing, const std::vector<CThumbnailJob>& jobs) {
  // Dropped results are destroyed when the function returns, after the guard has released the
  // lock.
  std::vector<std::unique_ptr<CThumbnailResult>> dropped;  // freed outside the lock
  {
    CriticalSectionGuard guard(&m_lock);
    m_listing = listing;
    auto wanted = [&jobs, listing](const CThumbnailJob& job) {
      return job.listing == listing && std::any_of(jobs.begin(), jobs.end(), [&job](const CThumbnailJob& w) {
               return SameJob(w, job);
             });
    };
    // These workers run their job to the end, and Finish then discards the result.
    for (auto& worker : m_workers) {
      if (worker->busy && !wanted(worker->current)) {
        worker->keep = false;
      }
    }
    for (auto it = m_done.begin(); it != m_done.end();) {
      if (wanted(it->job)) {
        ++it;
      } else {
        dropped.push_back(std::move(it->result));
        it = m_done.erase(it);
      }
    }
    // Rebuilt in the caller's order. Example: for jobs A, B, C, with B in progress and C finished,
    // only A is queued. A job listed twice is queued once, and jobs of another listing are
    // skipped.
    m_queue.clear();
    for (const CThumbnailJob& job : jobs) {
      if (job.listing != listing || InProgress(job) ||
          std::any_of(m_done.begin(), m_done.end(), [&job](const CDone& d) { return SameJob(d.job, job); }) ||
          std::any_of(m_queue.begin(), m_queue.end(), [&job](const CThumbnailJob& q) { return SameJob(q, job); })) {
        continue;
      }
      m_queue.push_back(job);
    }
    if (!m_queue.empty()) {
      // Threads start only once the first job is actually queued.
      if (!m_started) {
        StartWorkers();
      }
      SetEvent(m_work);
    }
  }
}

bool CThumbnailQueue::NextJob(CWorker* worker, CThumbnailJob* job) {
  for (;;) {
    // Every waiting worker wakes; one that finds the queue empty resets the event and waits again.
    WaitForSingleObject(m_work, INFINITE);
    CriticalSectionGuard guard(&m_lock);
    if (m_stopping) {
      return false;
    }
    if (m_queue.empty()) {
      ResetEvent(m_work);
      continue;
    }
    *job = std::move(m_queue.front());
    m_queue.pop_front();
    // Set under the same lock, so from here on Want, Take and IsWanted see the job as in progress.
    worker->busy = true;
    worker->keep = true;
    worker->current = *job;
    return true;
  }
}

void CThumbnailQueue::Finish(CWorker* worker, const CThumbnailJob& job,
                             std::unique_ptr<CThumbnailResult> result) {
  {
    CriticalSectionGuard guard(&m_lock);
    worker->busy = false;
    // Made for a listing that is gone, or scrolled out of view meanwhile: dropped here.
    if (worker->keep && job.listing == m_listing && !m_stopping) {
      m_done.push_back(CDone{job, std::move(result)});
    }
    worker->keep = false;
    // The auto-reset event wakes one waiting Take, which then checks again.
    SetEvent(m_finished);
  }
  // Frees a discarded result outside the lock; a kept result was moved away and leaves null here.
  result.reset();
}

std::unique_ptr<CThumbnailResult> CThumbnailQueue::Take(std::uint32_t listing, int index,
                                                        const std::string& fileName,
                                                        DWORD milliseconds) {
  // The deadline is fixed once, so wake-ups for other jobs do not lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    {
      CriticalSectionGuard guard(&m_lock);
      if (listing != m_listing) {
        return nullptr;
      }
      for (auto it = m_done.begin(); it != m_done.end(); ++it) {
        if (SameJob(it->job, listing, index, fileName)) {
          std::unique_ptr<CThumbnailResult> result = std::move(it->result);
          m_done.erase(it);
          return result;
        }
      }
      CThumbnailJob probe;
      probe.listing = listing;
      probe.index = index;
      probe.fileName = fileName;
      const bool queued = std::any_of(m_queue.begin(), m_queue.end(),
                                      [&probe](const CThumbnailJob& q) { return SameJob(q, probe); });
      // Returns at once when nothing is queued or kept in progress for this job.
      if (!queued && !InProgress(probe)) {
        return nullptr;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return nullptr;
    }
    // Wakes on any finished job or on the timeout, then the loop checks again.
    WaitForSingleObject(m_finished, static_cast<DWORD>(left.count()));
  }
}

bool CThumbnailQueue::IsWanted(std::uint32_t listing, int index, const std::string& fileName) {
  CriticalSectionGuard guard(&m_lock);
  CThumbnailJob probe;
  probe.listing = listing;
  probe.index = index;
  probe.fileName = fileName;
  return listing == m_listing &&
         (InProgress(probe) ||
          std::any_of(m_queue.begin(), m_queue.end(), [&probe](const CThumbnailJob& q) { return SameJob(q, probe); }) ||
          std::any_of(m_done.begin(), m_done.end(), [&probe](const CDone& d) { return SameJob(d.job, probe); }));
}

int CThumbnailQueue::StartedCount() {
  CriticalSectionGuard guard(&m_lock);
  return m_started ? WorkerCount() : 0;
}

int CThumbnailQueue::PendingCount() {
  CriticalSectionGuard guard(&m_lock);
  // Busy workers count even when their result will be discarded.
  const auto busy = std::count_if(m_workers.begin(), m_workers.end(),
                                  [](const auto& worker) { return worker->busy; });
  return static_cast<int>(m_queue.size() + busy);
}

int CThumbnailQueue::ReadyCount() {
  CriticalSectionGuard guard(&m_lock);
  return static_cast<int>(m_done.size());
}

std::uint32_t CThumbnailQueue::Listing() {
  CriticalSectionGuard guard(&m_lock);
  return m_listing;
}

int ThumbnailWorkerCount() {
  // At least 1, even when the reported count is 0.
  return static_cast<int>(std::max<DWORD>(GetActiveProcessorCount(), 1));
}
