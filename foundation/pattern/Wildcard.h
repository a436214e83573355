// File-name matching with '*' and '?', without regard to the case of the letters A to Z.
#pragma once

// True when `name` matches `pattern`. "*" and "*.*" match every name, a name without a dot
// included; '?' matches one character, never the end of the name.
bool WildcardMatch(const char16_t* pattern, const char16_t* name);
