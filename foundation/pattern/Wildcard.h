// File-name matching with '*' and '?', without regard to the case of the letters A to Z.
#pragma once

#include <string_view>

// True when `name` matches `pattern`. "*" and "*.*" match every name, a name without a dot
// included; '?' matches one character, never the end of the name.
bool WildcardMatch(const char16_t* pattern, const char16_t* name);
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name);
