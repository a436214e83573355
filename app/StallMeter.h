// How long the window's thread goes without getting back to its event loop while the grid
// fills, for developers (PICTAVO_DEBUG): a timer that should fire every few milliseconds
// measures how late each of its turns comes, and the longest delay is the longest stall a
// key press or a repaint would have met.
#pragma once

#include <cstdint>
#include <memory>

class QTimer;

class CStallMeter {
 public:
  static constexpr int kPeriodMs = 5;
  // Stalls this long are told one by one.
  static constexpr int kReportMs = 100;

  CStallMeter();
  // Says what was measured over the whole run.
  ~CStallMeter();
  CStallMeter(const CStallMeter&) = delete;
  CStallMeter& operator=(const CStallMeter&) = delete;

  // Longest delay of a turn, in milliseconds, over the whole run so far.
  std::int64_t LongestStallMs() const { return m_longestRun; }

 private:
  void Tick();
  void ReportFill(std::int64_t end);
  void TellFirstScreen(bool filling);

  std::unique_ptr<QTimer> m_timer;
  std::int64_t m_last = 0;      // nanoseconds on the monotonic clock
  std::int64_t m_longestRun = 0;
  // When the meter started, just after the window was first shown, and whether the first
  // complete screen of the grid has been told.
  std::int64_t m_shown = 0;
  bool m_screenTold = false;
  // The fill under way: when it began, its longest delay, thumbnails cached at its start.
  bool m_filling = false;
  std::int64_t m_fillStart = 0;
  std::int64_t m_longestFill = 0;
  int m_cachedAtStart = 0;
  int m_cachedNow = 0;
};
