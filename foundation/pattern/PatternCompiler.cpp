// Recursive descent from the pattern text to the node program. Each piece compiles to a
// fragment: its first node and the links still to be pointed at whatever follows it. Links
// left over at the end point at node 0, which the matchers take as the accepting state.
#include "foundation/pattern/PatternProgram.h"

#include "foundation/errors/TException.h"
#include "foundation/text/CharCase.h"

#include <new>

namespace pattern {
namespace {

// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 500;
constexpr std::size_t kNodeGrowth = 50;

// An exit of a fragment that is still open: the node, and which of its two successor fields will
// get the index of whatever follows.
struct Link {
  std::size_t node;
  int field;  // 1: next1, 2: next2
};

// A compiled piece: the node it is entered by, and its open exits. Exits never patched keep the 0
// that NewNode gave them, so they lead to the accepting node.
struct Fragment {
  LONG start = 0;
  std::vector<Link> outs;
};

// Builds the nodes straight into the program's vector. Syntax characters are read through
// m_syntax, a table indexed by role (kStar, kGroupOpen and so on), so the character for each role
// comes from the program.
class Compiler {
 public:
  explicit Compiler(TPatternProgram& program)
      : m_program(program),
        m_nodes(program.nodes),
        m_text(program.text.Chars()),
        m_length(static_cast<std::size_t>(program.text.Length())),
        m_syntax(program.syntax) {}

  // Node 0 is created first so it holds index 0, the target of every unpatched exit. Its fields
  // are filled only after parsing, because ParseAtom sets hasGroups along the way.
  bool Run() {
    m_nodes.clear();
    m_nodes.reserve(kNodeGrowth);
    NewNode(0, kBranch, 0, 0);
    Fragment expression;
    if (!ParseExpression(expression)) return false;
    // Anything after an unmatched closing character at the top level is ignored.
    if (Peek() != 0 && !Is(Peek(), kGroupClose) && !Is(Peek(), kCaptureClose)) return false;
    m_nodes[0].value = m_program.hasGroups ? 100 : 101;
    m_nodes[0].next1 = expression.start;
    m_nodes[0].next2 = expression.start;
    return true;
  }

 private:
  char16_t Peek(std::size_t ahead = 0) const {
    return m_position + ahead < m_length ? m_text[m_position + ahead] : char16_t{0};
  }
  bool Is(char16_t c, int role) const { return c != 0 && c == m_syntax[role]; }
  char16_t Fold(char16_t c) const {
    return m_program.caseSensitive ? c : text_case::Lower(c);
  }

  // Returns an index rather than a pointer, because push_back may move the vector; fragments and
  // links keep indexes for the same reason.
  LONG NewNode(LONG value, LONG kind, LONG next1, LONG next2) {
    if (m_nodes.size() == m_nodes.capacity()) m_nodes.reserve(m_nodes.size() + kNodeGrowth);
    m_nodes.push_back({value, kind, next1, next2});
    return static_cast<LONG>(m_nodes.size() - 1);
  }

  void Patch(const std::vector<Link>& outs, LONG target) {
    for (const Link& link : outs) {
      TPatternNode& node = m_nodes[link.node];
      (link.field == 1 ? node.next1 : node.next2) = target;
    }
  }

  static void Concatenate(Fragment& first, Fragment& second, Compiler& compiler) {
    compiler.Patch(first.outs, second.start);
    first.outs = std::move(second.outs);
  }

  // expression: term ('|' term)*; the first alternative is tried first.
  bool ParseExpression(Fragment& out) {
    // Each further term gets a branch whose next2 is everything parsed so far and whose next1 is
    // the new term. The backtracker takes next2 first, so for a|b|c the alternatives are tried in
    // the order a, b, c.
    if (!ParseTerm(out)) return false;
    while (Is(Peek(), kAlternation)) {
      ++m_position;
      Fragment next;
      if (!ParseTerm(next)) return false;
      LONG branch = NewNode(0, kBranch, next.start, out.start);
      out.start = branch;
      out.outs.insert(out.outs.end(), next.outs.begin(), next.outs.end());
    }
    return true;
  }

  // term: one or more factors, ending before the end, '|', ')' or '}'.
  bool ParseTerm(Fragment& out) {
    // An empty term makes the compile fail: for "a|" or an empty group the loop stops at once and
    // any stays false.
    bool any = false;
    for (;;) {
      char16_t c = Peek();
      if (c == 0 || Is(c, kAlternation) || Is(c, kGroupClose) || Is(c, kCaptureClose)) break;
      Fragment factor;
      if (!ParseFactor(factor)) return false;
      if (any) {
        Concatenate(out, factor, *this);
      } else {
        out = std::move(factor);
        any = true;
      }
    }
    return any;
  }

  bool ParseFactor(Fragment& out) {
    char16_t c = Peek();
    if (Is(c, kStar) || Is(c, kPlus) || Is(c, kClassClose)) return false;
    // m_depth counts factors parsed inside one another. Groups, captures and the tilde all recurse
    // through here, so this one limit bounds the stack.
    if (++m_depth > kMaxDepth) return false;
    bool ok = ParseAtom(out);
    --m_depth;
    if (!ok) return false;
    c = Peek();
    // Star: the branch's next2 enters the atom, the atom's exits loop back to the branch, and the
    // branch becomes the entry, so next1 gives zero repetitions. Only one quantifier is taken
    // here, so a second one right after it fails at the top of ParseFactor.
    if (Is(c, kStar)) {
      ++m_position;
      LONG branch = NewNode(0, kBranch, 0, out.start);
      Patch(out.outs, branch);
      out.start = branch;
      out.outs = {{static_cast<std::size_t>(branch), 1}};
    } else if (Is(c, kPlus)) {
      ++m_position;
      LONG branch = NewNode(0, kBranch, 0, out.start);
      Patch(out.outs, branch);
      out.outs = {{static_cast<std::size_t>(branch), 1}};
    } else if (Is(c, kOptional)) {
      ++m_position;
      LONG branch = NewNode(0, kBranch, 0, out.start);
      out.start = branch;
      out.outs.push_back({static_cast<std::size_t>(branch), 1});
    }
    return true;
  }

  // A node whose next1 is the only link left open.
  void Single(Fragment& out, LONG value, LONG kind) {
    LONG node = NewNode(value, kind, 0, 0);
    out.start = node;
    out.outs = {{static_cast<std::size_t>(node), 1}};
  }

  bool ParseAtom(Fragment& out) {
    char16_t c = Peek();
    if (c == 0) return false;
    if (Is(c, kGroupOpen)) {
      ++m_position;
      if (!ParseExpression(out) || !Is(Peek(), kGroupClose)) return false;
      ++m_position;
      return true;
    }
    if (Is(c, kCaptureOpen)) {
      ++m_position;
      // The number is taken before the inner expression is parsed, so an enclosing capture gets a
      // lower number than any capture inside it; numbering starts at 0.
      LONG group = m_groups++;
      m_program.hasGroups = true;
      Fragment inner;
      if (!ParseExpression(inner) || !Is(Peek(), kCaptureClose)) return false;
      ++m_position;
      LONG begin = NewNode(group, kGroupBegin, inner.start, 0);
      LONG end = NewNode(group, kGroupEnd, 0, 0);
      Patch(inner.outs, end);
      out.start = begin;
      out.outs = {{static_cast<std::size_t>(end), 1}};
      return true;
    }
    // The tilde applies to the single factor that follows. It is wrapped between a begin node and
    // an end node, and both matchers pass straight through them.
    if (Is(c, kTilde)) {
      ++m_position;
      Fragment inner;
      if (!ParseFactor(inner)) return false;
      LONG begin = NewNode(0, kTildeBegin, inner.start, 0);
      LONG end = NewNode(0, kTildeEnd, 0, 0);
      Patch(inner.outs, end);
      out.start = begin;
      out.outs = {{static_cast<std::size_t>(end), 1}};
      return true;
    }
    if (Is(c, kGroupClose) || Is(c, kCaptureClose)) return false;
    ++m_position;
    if (Is(c, kAny)) {
      Single(out, 0, kAnyChar);
    } else if (Is(c, kStartAnchor)) {
      Single(out, 0, kStartNode);
    } else if (Is(c, kEndAnchor)) {
      Single(out, 0, kEndNode);
    } else if (Is(c, kClassOpen)) {
      return ParseClass(out);
    } else if (Is(c, kEscape)) {
      char16_t letter = Peek();
      if (letter == 0) return false;
      // A letter found in kRoutineLetters becomes a routine node whose value is the letter's index
      // in that table, the number RunRoutine switches on. Only other letters reach
      // ParseEscapeValue.
      for (int i = 0; kRoutineLetters[i] != 0; ++i) {
        if (kRoutineLetters[i] == letter) {
          ++m_position;
          Single(out, i, kRoutine);
          return true;
        }
      }
      LONG value = 0;
      if (!ParseEscapeValue(&value)) return false;
      Single(out, FoldValue(value), kLiteral);
    } else {
      Single(out, Fold(c), kLiteral);
    }
    return true;
  }

  LONG FoldValue(LONG value) const {
    return value >= 0 && value <= 0xFFFF ? Fold(static_cast<char16_t>(value)) : value;
  }

  static int HexDigit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The character after the escape character, already known not to be the end.
  bool ParseEscapeValue(LONG* value) {
    // 'x' must be followed by exactly four hex digits ("x00e9" gives 233), and fewer fails. A
    // digit starts a decimal code of up to five digits, so "123456" gives 12345 and leaves the 6
    // to be read next. Any other character stands for itself.
    char16_t c = Peek();
    ++m_position;
    switch (c) {
      case 'e': *value = 27; return true;
      case 'n': *value = 10; return true;
      case 'r': *value = 13; return true;
      case 't': *value = 9; return true;
      default: break;
    }
    if (c == 'x') {
      LONG code = 0;
      for (int i = 0; i < 4; ++i) {
        int digit = HexDigit(Peek());
        if (digit < 0) return false;
        code = code * 16 + digit;
        ++m_position;
      }
      *value = code;
      return true;
    }
    if (c >= '0' && c <= '9') {
      LONG code = c - '0';
      for (int i = 1; i < 5 && Peek() >= '0' && Peek() <= '9'; ++i) {
        code = code * 10 + (Peek() - '0');
        ++m_position;
      }
      *value = code;
      return true;
    }
    *value = c;
    return true;
  }

  // One character of a class: a plain character or an escape (codes only, no routines).
  bool ParseClassCharacter(LONG* value) {
    char16_t c = Peek();
    if (c == 0 || c == '\n') return false;
    ++m_position;
    if (Is(c, kEscape)) {
      if (Peek() == 0) return false;
      return ParseEscapeValue(value);
    }
    *value = c;
    return true;
  }

  // A class is laid out as its head node, one item node per character or range, and a closing
  // branch node where ClassAccepts stops. Only the head is linked into the program, and its next2
  // is 1 when the class is negated.
  bool ParseClass(Fragment& out) {
    bool negated = false;
    if (Is(Peek(), kNegation)) {
      negated = true;
      ++m_position;
    }
    LONG head = NewNode(0, kClassHead, 0, negated ? 1 : 0);
    for (;;) {
      char16_t c = Peek();
      if (c == 0 || c == '\n') return false;
      if (Is(c, kClassClose)) {
        ++m_position;
        break;
      }
      if (Is(c, kStartAnchor) || Is(c, kEndAnchor)) {
        ++m_position;  // not items: they match nothing here
        continue;
      }
      LONG low = 0;
      if (!ParseClassCharacter(&low)) return false;
      if (Is(Peek(), kRange)) {
        if (Is(Peek(1), kClassClose) || Peek(1) == 0) return false;
        ++m_position;
        LONG high = 0;
        if (!ParseClassCharacter(&high)) return false;
        NewNode(FoldValue(low), kRangeItem, FoldValue(high), 0);
      } else {
        NewNode(FoldValue(low), kCharItem, 0, 0);
      }
    }
    NewNode(0, kBranch, 0, 0);  // ends the items
    out.start = head;
    out.outs = {{static_cast<std::size_t>(head), 1}};
    return true;
  }

  TPatternProgram& m_program;
  std::vector<TPatternNode>& m_nodes;
  const char16_t* m_text;
  std::size_t m_length;
  const char16_t* m_syntax;
  std::size_t m_position = 0;
  int m_depth = 0;
  LONG m_groups = 0;
};

// Gives each branch node after node 0 a dense slot number, counted in node order, and gives -1 to
// every other node. Class terminators count too, being branch nodes. The backtracker uses the slot
// as the row of its visited table, so the table needs branchCount rows rather than one per node.
void NumberBranches(TPatternProgram& program) {
  program.branchSlot.assign(program.nodes.size(), -1);
  program.branchCount = 0;
  for (std::size_t i = 1; i < program.nodes.size(); ++i) {
    if (program.nodes[i].kind == kBranch) program.branchSlot[i] = program.branchCount++;
  }
}

}  // namespace

// hasGroups is reset here because the compiler only ever sets it. compiled turns true only after
// every step succeeds; any failure, including running out of memory, leaves the node list empty.
bool CompileProgram(TPatternProgram& program) {
  program.compiled = false;
  program.hasGroups = false;
  try {
    Compiler compiler(program);
    if (!compiler.Run()) {
      program.nodes.clear();
      return false;
    }
    NumberBranches(program);
  } catch (const std::bad_alloc&) {
    program.nodes.clear();
    return false;
  } catch (const AException&) {
    program.nodes.clear();
    return false;
  }
  program.compiled = true;
  return true;
}

}  // namespace pattern
