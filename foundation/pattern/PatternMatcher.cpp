// The two matchers. The set-of-states simulation runs programs without capturing groups and
// always finds the longest match from a position. Programs with groups are run by
// backtracking over an explicit stack; a table of (branch, position) pairs already tried
// keeps it from looping on empty repetitions and from retrying the same dead ends, so its
// work is bounded by the size of the program times the length of the text.
#include "foundation/pattern/PatternProgram.h"

#include "foundation/text/CharCase.h"

#include <algorithm>
#include <new>

namespace pattern {

bool IsWordCharacter(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

namespace {

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSpace(char16_t c) { return c == '\t' || c == '\n' || c == ' ' || c == 0xFFFF; }

RoutineAnswer ConsumeIf(bool ok) { return ok ? RoutineAnswer::kConsume : RoutineAnswer::kFail; }

// Texts longer than this, or programs with groups whose visited table would pass the limit,
// are not searched at all.
constexpr std::uint64_t kMaxVisitedBits = std::uint64_t{1} << 28;

}  // namespace

// routine is a node's value, the index of its letter in kRoutineLetters. Every routine except 6
// consumes one character and fails at the end of text. Routine 6 is a word boundary and matches
// empty: on "ab" it holds at 0 and at 2, but not at 1.
RoutineAnswer RunRoutine(int routine, const char16_t* text, int length, int position) {
  bool atEnd = position >= length;
  char16_t c = atEnd ? char16_t{0} : text[position];
  switch (routine) {
    case 0: return ConsumeIf(!atEnd && IsWordCharacter(c));
    case 1: return ConsumeIf(!atEnd && !IsWordCharacter(c));
    case 2: return ConsumeIf(!atEnd && IsDigit(c));
    case 3: return ConsumeIf(!atEnd && !IsDigit(c));
    case 4: return ConsumeIf(!atEnd && IsSpace(c));
    case 5: return ConsumeIf(!atEnd && !IsSpace(c));
    case 6: {
      bool here = !atEnd && IsWordCharacter(c);
      bool boundary = position == 0 ? here : IsWordCharacter(text[position - 1]) != here;
      return boundary ? RoutineAnswer::kMatchEmpty : RoutineAnswer::kFail;
    }
    case 7: return ConsumeIf(!atEnd && IsLetter(c));
    case 8: return ConsumeIf(!atEnd && !IsLetter(c));
    case 9: return ConsumeIf(!atEnd && (IsLetter(c) || c == '_'));
    case 10: return ConsumeIf(!atEnd && !IsLetter(c) && c != '_');
    case 11: return ConsumeIf(!atEnd && c >= 128);
    default: return RoutineAnswer::kFail;
  }
}

namespace {

struct Text {
  const char16_t* chars;
  int length;
};

// Folds text characters the same way the compiler folded literals and class bounds, so a
// case-insensitive comparison is a plain equality.
char16_t CharAt(const TPatternProgram& program, const Text& text, int position) {
  char16_t c = text.chars[position];
  return program.caseSensitive ? c : text_case::Lower(c);
}

// Whether a class (its head at `head`) accepts character c.
bool ClassAccepts(const std::vector<TPatternNode>& nodes, std::size_t head, char16_t c) {
  bool found = false;
  for (std::size_t i = head + 1; i < nodes.size() && nodes[i].kind != kBranch; ++i) {
    const TPatternNode& item = nodes[i];
    if (item.kind == kRangeItem ? (c >= item.value && c <= item.next1) : c == item.value) {
      found = true;
      break;
    }
  }
  return found != (nodes[head].next2 != 0);
}

bool AtLineStart(const Text& text, int position) {
  return position == 0 || text.chars[position - 1] == '\n';
}

bool AtLineEnd(const Text& text, int position) {
  return position >= text.length || text.chars[position] == '\n';
}

// A list of node indexes in which each node appears at most once.
class StateList {
 public:
  // Clear only advances the generation, which makes every mark stale at once. m_items has one slot
  // per node, and Add can never exceed it because each node enters at most once per generation.
  explicit StateList(std::size_t nodes) : m_items(nodes), m_mark(nodes, 0) {}
  void Clear() {
    ++m_generation;
    m_size = 0;
  }
  void Add(LONG node) {
    auto index = static_cast<std::size_t>(node);
    if (m_mark[index] == m_generation) return;
    m_mark[index] = m_generation;
    m_items[m_size++] = node;
  }
  std::size_t Size() const { return m_size; }
  LONG operator[](std::size_t i) const { return m_items[i]; }

 private:
  std::vector<LONG> m_items;
  std::vector<std::uint32_t> m_mark;
  std::uint32_t m_generation = 1;
  std::size_t m_size = 0;
};

// Longest match from `start`, or -1.
int Simulate(const TPatternProgram& program, const Text& text, int start, StateList& current,
             StateList& next) {
  // Nodes added to current while it is being walked are reached in the same walk, so branches and
  // anchors are followed within one position; consuming nodes feed next. Each time node 0 is
  // reached the length is recorded and the run goes on, so the last length kept is the longest:
  // "a*" on "aa" records 0, 1 and 2 and returns 2.
  const std::vector<TPatternNode>& nodes = program.nodes;
  int matched = -1;
  current.Clear();
  current.Add(nodes[0].next1);
  for (int position = start;; ++position) {
    bool atEnd = position >= text.length;
    char16_t c = atEnd ? char16_t{0} : CharAt(program, text, position);
    next.Clear();
    for (std::size_t i = 0; i < current.Size(); ++i) {
      LONG index = current[i];
      if (index == 0) {
        matched = position - start;
        continue;
      }
      const TPatternNode& node = nodes[static_cast<std::size_t>(index)];
      switch (node.kind) {
        case kBranch:
          current.Add(node.next2);
          current.Add(node.next1);
          break;
        case kTildeBegin:
        case kTildeEnd:
        case kGroupBegin:
        case kGroupEnd:
          current.Add(node.next1);
          break;
        case kStartNode:
          if (AtLineStart(text, position)) current.Add(node.next1);
          break;
        case kEndNode:
          if (AtLineEnd(text, position)) current.Add(node.next1);
          break;
        case kRoutine: {
          RoutineAnswer answer = RunRoutine(node.value, text.chars, text.length, position);
          if (answer == RoutineAnswer::kMatchEmpty) current.Add(node.next1);
          if (answer == RoutineAnswer::kConsume) next.Add(node.next1);
          break;
        }
        case kLiteral:
          if (!atEnd && c == node.value) next.Add(node.next1);
          break;
        case kAnyChar:
          if (!atEnd && c != '\n') next.Add(node.next1);
          break;
        case kClassHead:
          if (!atEnd && ClassAccepts(nodes, static_cast<std::size_t>(index), c)) {
            next.Add(node.next1);
          }
          break;
        default:
          break;
      }
    }
    // Stops when no state consumed a character, or at the end of text, where nothing can consume
    // and the walk just finished has already recorded any match.
    if (next.Size() == 0 || atEnd) break;
    std::swap(current, next);
  }
  return matched;
}

// For an end mark, position is the last character inside the group, so an empty group ends one
// position before it begins.
struct GroupMark {
  LONG group;
  bool begin;
  int position;
};

struct Backtracker {
  const TPatternProgram& program;
  const Text& text;
  std::vector<std::uint64_t> visited;  // one bit per (branch, position)
  std::vector<GroupMark> chain;
  bool clean = true;  // no bit set yet

  bool Prepare() {
    // One bit per branch slot for each position from 0 to length: 3 branches over a 9-character
    // text need 30 bits, which is one word. A table larger than kMaxVisitedBits leaves the matcher
    // unusable, and Match returns -1.
    std::uint64_t bits = std::uint64_t(program.branchCount) * std::uint64_t(text.length + 1);
    if (bits > kMaxVisitedBits) return false;
    visited.assign(static_cast<std::size_t>((bits + 63) / 64), 0);
    return true;
  }

  void Forget() {
    if (!clean) std::fill(visited.begin(), visited.end(), 0);
    clean = true;
  }

  // False when this (branch, position) was already tried.
  bool FirstVisit(std::size_t node, int position) {
    int slot = program.branchSlot[node];
    std::uint64_t bit =
        std::uint64_t(slot) * std::uint64_t(text.length + 1) + std::uint64_t(position);
    std::uint64_t& word = visited[static_cast<std::size_t>(bit / 64)];
    std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    if (word & mask) return false;
    word |= mask;
    clean = false;
    return true;
  }

  // Runs from `start`; on success *end is the position reached.
  bool Run(int start, int* end) {
    // At a branch the run takes next2 and stacks next1 along with the current chain length, so
    // popping a choice drops the group marks made after it. It returns on the first route to reach
    // node 0 in that order, which need not be the longest match. Reaching a branch again at the
    // same position ends that route.
    struct Choice {
      LONG node;
      int position;
      std::size_t chainLength;
    };
    const std::vector<TPatternNode>& nodes = program.nodes;
    std::vector<Choice> stack;
    chain.clear();
    stack.push_back({nodes[0].next1, start, 0});
    while (!stack.empty()) {
      Choice choice = stack.back();
      stack.pop_back();
      chain.resize(choice.chainLength);
      LONG index = choice.node;
      int position = choice.position;
      for (;;) {
        if (index == 0) {
          *end = position;
          return true;
        }
        auto at = static_cast<std::size_t>(index);
        const TPatternNode& node = nodes[at];
        bool atEnd = position >= text.length;
        bool ok = true;
        switch (node.kind) {
          case kBranch:
            if (!FirstVisit(at, position)) {
              ok = false;
              break;
            }
            if (node.next1 != node.next2) stack.push_back({node.next1, position, chain.size()});
            index = node.next2;
            continue;
          case kAnyChar:
            ok = !atEnd && text.chars[position] != '\n';
            // Consuming nodes advance the position even when they fail, but the route is then
            // abandoned, so that position is never used.
            ++position;
            break;
          case kLiteral:
            ok = !atEnd && CharAt(program, text, position) == node.value;
            ++position;
            break;
          case kClassHead:
            ok = !atEnd && ClassAccepts(nodes, at, CharAt(program, text, position));
            ++position;
            break;
          case kRoutine: {
            RoutineAnswer answer = RunRoutine(node.value, text.chars, text.length, position);
            ok = answer != RoutineAnswer::kFail;
            if (answer == RoutineAnswer::kConsume) ++position;
            break;
          }
          case kStartNode:
            ok = AtLineStart(text, position);
            break;
          case kEndNode:
            ok = AtLineEnd(text, position);
            break;
          case kGroupBegin:
            chain.push_back({node.value, true, position});
            break;
          case kGroupEnd:
            chain.push_back({node.value, false, position - 1});
            break;
          default:
            break;
        }
        if (!ok) break;
        index = node.next1;
      }
    }
    return false;
  }

  // Completed groups of the last successful run, in the order they completed.
  void Report(TMatchCallback callback, void* argument) const {
    // Pairs each end mark with the most recent open begin of the same group, so nested captures
    // report the inner one before the outer. The callback gets the group, the first and last
    // positions, the text and the argument.
    std::vector<const GroupMark*> open;
    for (const GroupMark& mark : chain) {
      if (mark.begin) {
        open.push_back(&mark);
        continue;
      }
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if ((*it)->group == mark.group) {
          callback(mark.group, (*it)->position, mark.position, text.chars, argument);
          open.erase(std::next(it).base());
          break;
        }
      }
    }
  }
};

// Runs one program over one text in the modes of TPattern::Match.
class Matcher {
 public:
  // m_backtracker keeps a reference to m_text, which is declared before it and so is constructed
  // first. Programs without groups never size the table.
  Matcher(const TPatternProgram& program, Text text)
      : m_program(program),
        m_text(text),
        m_current(program.nodes.size()),
        m_next(program.nodes.size()),
        m_backtracker{program, m_text, {}, {}, true} {
    if (program.hasGroups) m_usable = m_backtracker.Prepare();
  }

  bool Usable() const { return m_usable; }

  // The match length at `position` (0 when whole-word rules it out), or -1.
  int Attempt(int position, bool wholeWord) {
    // After a failed run, every marked pair has led nowhere, and whether a node at a position
    // reaches node 0 does not depend on the start, so the marks are kept for later starts. This is
    // what bounds the work of a whole scan.
    int length = -1;
    if (m_program.hasGroups) {
      int end = 0;
      if (m_backtracker.Run(position, &end)) {
        length = end - position;
        m_backtracker.Forget();  // what was tried may lead to a match from another start
      }
    } else {
      length = Simulate(m_program, m_text, position, m_current, m_next);
    }
    // Only matches of one character or more are checked. A match touching a word character on
    // either side becomes 0, which the scanning modes treat as no match.
    if (length > 0 && wholeWord) {
      bool before = position > 0 && IsWordCharacter(m_text.chars[position - 1]);
      int after = position + length;
      bool behind = after < m_text.length && IsWordCharacter(m_text.chars[after]);
      if (before || behind) length = 0;
    }
    return length;
  }

  void Report(int position, int length, TMatchCallback callback, void* argument) const {
    if (callback == nullptr) return;
    if (m_program.hasGroups) {
      m_backtracker.Report(callback, argument);
    } else {
      // Without groups, the whole match is reported as group 0 with an inclusive end, so a match
      // of length 3 at position 5 reports 5 to 7.
      callback(0, position, position + length - 1, m_text.chars, argument);
    }
  }

 private:
  const TPatternProgram& m_program;
  Text m_text;
  StateList m_current;
  StateList m_next;
  Backtracker m_backtracker;
  bool m_usable = true;
};

}  // namespace
}  // namespace pattern

int TPattern::Match(int* outStart, const char16_t* text, int start, int mode, bool wholeWord,
                    TMatchCallback callback, void* argument) const {
  using namespace pattern;
  // outStart is written on every path, even when the call is refused.
  int ignored = 0;
  if (outStart == nullptr) outStart = &ignored;
  *outStart = start;
  if (!m_program || !m_program->compiled || text == nullptr) return -1;
  if (mode < MatchForward || mode > MatchAll) return -1;
  Text subject{text, TextLength(text)};
  // A start past the text is pulled back to the text's length: 50 on a 10-character text becomes
  // 10.
  start = std::clamp(start, 0, subject.length);
  *outStart = start;
  Matcher matcher(*m_program, subject);
  if (!matcher.Usable()) return -1;

  switch (mode) {
    case MatchForward: {
      int position = start;
      // Tries each position from start onward. The do-while still makes one attempt when start
      // equals the length, but a match there can only be empty and is not taken.
      do {
        int length = matcher.Attempt(position, wholeWord);
        if (length >= 1) {
          matcher.Report(position, length, callback, argument);
          *outStart = position;
          return length;
        }
      } while (++position < subject.length);
      return -1;
    }
    case MatchBackward:
      // Searches from just before start back to 0, so the match found is the one that begins
      // nearest start.
      for (int position = start - 1; position >= 0; --position) {
        int length = matcher.Attempt(position, wholeWord);
        if (length >= 1) {
          matcher.Report(position, length, callback, argument);
          *outStart = position;
          return length;
        }
      }
      return -1;
    // This is the only mode that reports and returns a match of length 0.
    case MatchAnchored: {
      int length = matcher.Attempt(start, wholeWord);
      if (length >= 0) matcher.Report(start, length, callback, argument);
      return length;
    }
    // Scans the whole text for matches that do not overlap: each one is reported, and the search
    // resumes at the end of each match. The length and start of the first match are what the
    // caller gets back.
    default: {
      int first = -1;
      for (int position = start; position < subject.length;) {
        int length = matcher.Attempt(position, wholeWord);
        if (length >= 1) {
          matcher.Report(position, length, callback, argument);
          if (first < 0) {
            first = length;
            *outStart = position;
          }
          position += length;
        } else {
          ++position;
        }
      }
      return first;
    }
  }
}
