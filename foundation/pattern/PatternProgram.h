// The compiled form of a pattern, shared between the cache and the handles.
#pragma once

#include "foundation/pattern/TPattern.h"
#include "foundation/text/TString.h"

#include <vector>

namespace pattern {

// Positions in the syntax table.
enum Syntax : int {
  kAlternation = 0,
  kStar = 1,
  kPlus = 2,
  kGroupOpen = 3,
  kGroupClose = 4,
  kClassOpen = 5,
  kClassClose = 6,
  kRange = 7,
  kNegation = 8,
  kEscape = 9,
  kAny = 10,
  kOptional = 11,
  kStartAnchor = 12,
  kEndAnchor = 13,
  kCaptureOpen = 14,
  kCaptureClose = 15,
  kTilde = 16,
  kSyntaxSize = 17,
};

inline constexpr char16_t kDefaultSyntax[kSyntaxSize + 1] = u"|*+()[]-^/.?^${}~";

// Node kinds.
enum Kind : LONG {
  kBranch = 1,
  kAnyChar = 2,
  kLiteral = 3,
  kRoutine = 4,
  kClassHead = 5,
  kStartNode = 6,
  kEndNode = 7,
  kRangeItem = 50,
  kCharItem = 51,
  kGroupBegin = 71,
  kGroupEnd = 72,
  kTildeBegin = 81,
  kTildeEnd = 82,
};

// Class routines, in the order of their escape letters.
inline constexpr char16_t kRoutineLetters[] = u"wWdDsSblLvVX";

enum class RoutineAnswer { kFail, kConsume, kMatchEmpty };

RoutineAnswer RunRoutine(int routine, const char16_t* text, int length, int position);
bool IsWordCharacter(char16_t c);

}  // namespace pattern

struct TPatternProgram {
  std::vector<TPatternNode> nodes;
  TString text;
  char16_t syntax[pattern::kSyntaxSize];
  bool caseSensitive = false;
  bool compiled = false;
  bool hasGroups = false;
  // Every branch node's place in the backtracking matcher's visited table, or -1.
  std::vector<int> branchSlot;
  int branchCount = 0;
};

namespace pattern {

// Fills `program` from its text, flag and syntax; false for a malformed pattern.
bool CompileProgram(TPatternProgram& program);

}  // namespace pattern
