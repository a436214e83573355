/*
 * Caches compiled pattern programs by text, case flag and syntax table, so that handles made from
 * the same pattern share one program. Obtain looks for a match under the cache lock and moves a
 * hit to the front. On a miss it compiles a new program, still under the lock, and puts a success
 * at the front, dropping the last entry when all 16 slots are full. Handles hold their own shared
 * pointers, so a program dropped from the cache stays alive for as long as a handle uses it. A
 * relaxed atomic counts every compilation attempt for diagnostics.
 */
#include "foundation/pattern/TPattern.h"

#include "foundation/pattern/PatternProgram.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t kCacheSlots = 16;

// The 16 most recently used programs, the most recent first, under one lock that also
// covers compilation.
struct PatternCache {
  std::mutex lock;
  std::vector<std::shared_ptr<const TPatternProgram>> slots;
  std::atomic<std::uint64_t> compilations{0};
};

PatternCache& Cache() {
  static PatternCache* cache = new PatternCache;  // kept for the life of the process
  return *cache;
}

bool SameEntry(const TPatternProgram& program, const char16_t* text, bool caseSensitive,
               const char16_t* syntax) {
  return program.caseSensitive == caseSensitive && program.text == text &&
         std::memcmp(program.syntax, syntax, sizeof program.syntax) == 0;
}

// Finds or compiles the program; a failed compilation is returned but not cached.
std::shared_ptr<const TPatternProgram> Obtain(const char16_t* text, bool caseSensitive) {
  const char16_t* syntax = pattern::kDefaultSyntax;
  PatternCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  auto& slots = cache.slots;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (SameEntry(*slots[i], text, caseSensitive, syntax)) {
      // Moves the hit to the front and shifts the entries before it back by one: with slot 3 found
      // in [A,B,C,D,E], the order becomes [D,A,B,C,E].
      std::rotate(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(i),
                  slots.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return slots.front();
    }
  }
  auto program = std::make_shared<TPatternProgram>();
  program->text = TString(text);
  program->caseSensitive = caseSensitive;
  std::memcpy(program->syntax, syntax, sizeof program->syntax);
  // Counted before the outcome is known, so failed compilations are counted too.
  cache.compilations.fetch_add(1, std::memory_order_relaxed);
  // A failed program is not cached, so every later request for the same malformed text compiles it
  // again.
  if (!pattern::CompileProgram(*program)) return program;
  if (slots.size() < kCacheSlots) {
    slots.push_back(program);
  } else {
    slots.back() = program;  // the least recently used one goes
  }
  // Brings the new program from the last slot to the front. With a full cache, the program it
  // replaced in the last slot was the least recently used one.
  std::rotate(slots.begin(), slots.end() - 1, slots.end());
  return program;
}

}  // namespace

TPattern::TPattern(const char16_t* pattern, bool caseSensitive) { Compile(pattern, caseSensitive); }

TPattern::~TPattern() = default;

bool TPattern::Compile(const char16_t* pattern, bool caseSensitive) {
  // A null pattern is treated as the empty text. After this call m_program is never null.
  m_program = Obtain(pattern != nullptr ? pattern : u"", caseSensitive);
  return m_program->compiled;
}

// Only a default-constructed handle has no program, so it reports false here.
bool TPattern::IsCompiled() const { return m_program && m_program->compiled; }

bool TPattern::HasGroups() const { return m_program && m_program->hasGroups; }

int TPattern::NodeCount() const {
  return m_program ? static_cast<int>(m_program->nodes.size()) : 0;
}

const TPatternNode* TPattern::Nodes() const {
  return m_program && !m_program->nodes.empty() ? m_program->nodes.data() : nullptr;
}

int TPattern::Match(int* outStart, const TString& text, int start, int mode, bool wholeWord,
                    TMatchCallback callback, void* argument) const {
  return Match(outStart, text.Chars(), start, mode, wholeWord, callback, argument);
}

int PatternSearch(const char16_t* text, const char16_t* pattern, bool caseSensitive,
                  int* outStart) {
  // A temporary handle for each call, but a repeated pattern is served from the cache rather than
  // compiled again.
  TPattern compiled(pattern, caseSensitive);
  return compiled.Match(outStart, text, 0, MatchForward, false, nullptr, nullptr);
}

bool PatternCacheContains(const char16_t* pattern, bool caseSensitive) {
  PatternCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  for (const auto& program : cache.slots) {
    if (SameEntry(*program, pattern, caseSensitive, pattern::kDefaultSyntax)) return true;
  }
  return false;
}

std::uint64_t PatternCompileCount() {
  return Cache().compilations.load(std::memory_order_relaxed);
}
