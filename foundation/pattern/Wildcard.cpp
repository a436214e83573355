#include "foundation/pattern/Wildcard.h"

#include "foundation/text/CharCase.h"

#include <string_view>

namespace {

bool SameCharacter(char16_t p, char16_t n) {
  return p == u'?' || text_case::Upper(p) == text_case::Upper(n);
}

}  // namespace

bool WildcardMatch(const char16_t* pattern, const char16_t* name) {
  if (pattern == nullptr || name == nullptr) return false;
  return WildcardMatch(std::u16string_view(pattern), std::u16string_view(name));
}

bool WildcardMatch(std::u16string_view p, std::u16string_view n) {
  if (p == u"*" || p == u"*.*") return true;

  // "*" and a plain tail ("*.JPG"): the tail must end the name. Same answer as the walk
  // below, without trying the tail at every position.
  if (!p.empty() && p[0] == u'*' && p.find_first_of(u"*?", 1) == std::u16string_view::npos) {
    std::u16string_view tail = p.substr(1);
    if (tail.size() > n.size()) return false;
    std::u16string_view end = n.substr(n.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
      if (text_case::Upper(tail[i]) != text_case::Upper(end[i])) return false;
    }
    return true;
  }

  // Greedy walk that remembers the last '*': when a segment fails, the '*' takes one more
  // character and the segment is tried again further on. The leftmost place where a segment
  // fits is always as good as any later one, so no earlier '*' needs revisiting.
  std::size_t pi = 0, ni = 0;
  std::size_t starPattern = std::u16string_view::npos, starName = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == u'*') {
      starPattern = ++pi;
      starName = ni;
    } else if (pi < p.size() && SameCharacter(p[pi], n[ni])) {
      ++pi;
      ++ni;
    } else if (starPattern != std::u16string_view::npos) {
      pi = starPattern;
      ni = ++starName;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}
