/*
 * A precise 5 ms timer calls Tick, which measures how late each turn came, reports each single
 * delay of 100 ms or more, and tracks the longest delay over the run and over each fill of the
 * grid. A fill runs from the first turn on which the view is in grid mode and loading or awaiting
 * a paint, up to the first turn on which it is not. Tick also reports, once, how long after
 * construction the grid's first screen was completed. The destructor closes a fill still open and
 * prints the run's longest stall.
 */
#include "app/StallMeter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <QTimer>

#include "app/Globals.h"
#include "app/PictavoView.h"
#include "platform/kernel/DebugOutput.h"

namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Every value is cast to long long so that it matches %lld; text beyond 199 characters is cut off.
template <class... Args>
void Say(const char* format, Args... values) {
  char text[200];
  std::snprintf(text, sizeof text, format, static_cast<long long>(values)...);
  OutputDebugStringA(text);
}

}  // namespace

CStallMeter::CStallMeter() : m_timer(std::make_unique<QTimer>()), m_last(NowNs()), m_shown(m_last) {
  m_timer->setTimerType(Qt::PreciseTimer);
  m_timer->setInterval(kPeriodMs);
  QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Tick(); });
  m_timer->start();
}

CStallMeter::~CStallMeter() {
  m_timer->stop();
  if (m_filling) {
    // The run ended before a turn saw the grid done (a screenshot leaves at once): the fill
    // is counted to the last turn.
    if (g_pView != nullptr) {
      m_cachedNow = g_pView->GetCacheCount();
    }
    ReportFill(m_last);
  }
  Say("pictavo: longest stall of the window's thread over the run: %lld ms\n", m_longestRun);
}

void CStallMeter::Tick() {
  const std::int64_t now = NowNs();
  // Example: a turn 47 ms after the previous one is 42 ms late; an early turn counts as 0, and the
  // division drops any fraction of a millisecond.
  const std::int64_t late = std::max<std::int64_t>(0, (now - m_last) / 1000000 - kPeriodMs);
  m_last = now;
  if (late >= kReportMs) {
    Say("pictavo: the window's thread was held for %lld ms (%lld thumbnails cached)\n", late,
        g_pView != nullptr ? g_pView->GetCacheCount() : 0);
  }
  m_longestRun = std::max(m_longestRun, late);
  const bool filling = g_pView != nullptr && !g_pView->IsPictureMode() &&
                       (g_pView->IsLoading() || g_pView->HasPendingPaint());
  // A fill starts: the delay of this turn already counts, and the cached count becomes the
  // baseline for the number of new thumbnails.
  if (filling && !m_filling) {
    m_fillStart = now;
    m_longestFill = late;
    m_cachedAtStart = g_pView->GetCacheCount();
  } else if (filling) {
    m_longestFill = std::max(m_longestFill, late);
  } else if (m_filling) {
    m_longestFill = std::max(m_longestFill, late);
    ReportFill(now);
  }
  if (g_pView != nullptr) {
    m_cachedNow = g_pView->GetCacheCount();
    TellFirstScreen(filling);
  }
  m_filling = filling;
}

void CStallMeter::TellFirstScreen(bool filling) {
  // The end of the paint that drew the last visible cell, once nothing is left to paint.
  const std::int64_t completed = g_pView->GetGridCompletedNs();
  // Reported only on a turn where the grid is not filling and a completion time exists, and only
  // once per meter, in microseconds since construction.
  if (m_screenTold || filling || g_pView->IsPictureMode() || completed == 0) {
    return;
  }
  m_screenTold = true;
  Say("pictavo: first screen of the grid drawn %lld us after the window showed (%lld cells "
      "cached)\n",
      (completed - m_shown) / 1000, g_pView->GetCacheCount());
}

void CStallMeter::ReportFill(std::int64_t end) {
  Say("pictavo: grid filled in %lld ms (%lld new thumbnails); longest stall of the window's "
      "thread %lld ms\n",
      (end - m_fillStart) / 1000000, m_cachedNow - m_cachedAtStart, m_longestFill);
}
