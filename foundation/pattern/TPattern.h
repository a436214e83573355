// The regular-expression engine: patterns written with a table of 17 special characters are
// compiled into a small node program and run by a set-of-states simulation (patterns without
// capturing groups, giving the longest match) or by backtracking (patterns with groups).
// Compiled programs of the 16 most recently used patterns are shared through a process-wide
// cache. A malformed pattern never raises: it does not compile and never matches.
//
// Special characters (the escape character is '/', not '\'):
//   |  alternation            *  +  ?  zero or more, one or more, zero or one
//   ( )  group                { }  capturing group, numbered from 0 in order of opening
//   [ ]  class, ^ negates, - ranges     .  any character but line feed
//   ^ $  start and end of a line        ~  prefix of a factor, no meaning of its own
//   /w /W /d /D /s /S /b /l /L /v /V /X  class routines; /e /n /r /t /xHHHH /ddddd  codes
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>
#include <memory>

class TString;

enum TMatchMode : int {
  MatchForward = 0,   // first position from start on with a match of length 1 or more
  MatchBackward = 1,  // first position from start - 1 down to 0 with such a match
  MatchAnchored = 2,  // start only, any length
  MatchAll = 3,       // every match from start on, each given to the callback
};

// Receives a match (group 0 for a program without groups) or a completed capturing group:
// the first and last index of its text.
using TMatchCallback = void (*)(int group, int first, int last, const char16_t* text,
                                void* argument);

// One node of a compiled program.
struct TPatternNode {
  LONG value;
  LONG kind;
  LONG next1;
  LONG next2;
};

struct TPatternProgram;

// A handle on a compiled program; copies share it.
class TPattern {
 public:
  TPattern() = default;
  TPattern(const char16_t* pattern, bool caseSensitive);
  ~TPattern();
  TPattern(const TPattern&) = default;
  TPattern& operator=(const TPattern&) = default;

  // Compiles through the cache; returns whether the pattern compiled.
  bool Compile(const char16_t* pattern, bool caseSensitive);
  bool IsCompiled() const;
  bool HasGroups() const;
  int NodeCount() const;
  const TPatternNode* Nodes() const;

  // The match length, or -1; *outStart receives the match position (start when there is
  // none). With wholeWord, a match with a word character just before or after it counts as
  // length 0. See TMatchMode for the modes; any other mode gives -1.
  int Match(int* outStart, const char16_t* text, int start, int mode, bool wholeWord,
            TMatchCallback callback, void* argument) const;
  int Match(int* outStart, const TString& text, int start, int mode, bool wholeWord,
            TMatchCallback callback, void* argument) const;

 private:
  std::shared_ptr<const TPatternProgram> m_program;
};

// Searches `pattern` forward in `text` from 0: the match length (above 0 when found) or -1,
// and its position in *outStart.
int PatternSearch(const char16_t* text, const char16_t* pattern, bool caseSensitive,
                  int* outStart);

// What the cache holds and how many compilations it has run; for diagnostics and tests.
bool PatternCacheContains(const char16_t* pattern, bool caseSensitive);
std::uint64_t PatternCompileCount();
