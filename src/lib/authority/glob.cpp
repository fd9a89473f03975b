/*
 * Builds path patterns as lists of pieces and matches paths against them. `parse` turns pattern
 * text into pieces, inserting each variable's value as one literal, while `literal` and `below`
 * build patterns from a path the caller supplies. Every constructor goes through `add`, which
 * merges neighbouring literals, so matching deals with whole literal runs. Matching backtracks
 * recursively over the pieces. `labelGlobMatches` is separate: it matches a plain label one
 * character at a time.
 */
#include "authority/glob.h"

namespace kelvado {

// Neighbouring literals are merged and empty ones dropped, so "$HOME/x" becomes a single literal
// piece. A globstar right after another is dropped because "****" matches exactly what "**" does.
void PathGlob::add(Kind k, std::string_view text) {
  if (k == Kind::Literal) {
    if (text.empty()) return;
    if (!pieces_.empty() && pieces_.back().kind == Kind::Literal) {
      pieces_.back().text += text;
      return;
    }
    pieces_.push_back({k, std::string(text)});
    return;
  }
  if (k == Kind::Globstar && !pieces_.empty() && pieces_.back().kind == Kind::Globstar) return;
  pieces_.push_back({k, {}});
}

PathGlob PathGlob::parse(std::string_view p, const std::vector<Variable>& vars) {
  PathGlob g;
  for (size_t i = 0; i < p.size();) {
    // Variables are tried in list order and the first whose name is a prefix here wins. A '$' that
    // starts no variable name falls through and is kept as a literal '$'.
    if (p[i] == '$') {
      bool bound = false;
      for (auto& v : vars)
        if (p.substr(i, v.name.size()) == v.name) {
          g.add(Kind::Literal, v.value);
          i += v.name.size();
          bound = true;
          break;
        }
      if (bound) continue;
    }
    // "**" is checked before "*", so "***" parses as a globstar followed by a star.
    if (p.substr(i, 2) == "**") {
      g.add(Kind::Globstar);
      i += 2;
    } else if (p[i] == '*') {
      g.add(Kind::Star);
      ++i;
    } else if (p[i] == '?') {
      g.add(Kind::Question);
      ++i;
    } else {
      // Every other character, "[" included, is plain text.
      g.add(Kind::Literal, p.substr(i, 1));
      ++i;
    }
  }
  return g;
}

PathGlob PathGlob::literal(std::string_view path) {
  PathGlob g;
  g.add(Kind::Literal, path);
  return g;
}

PathGlob PathGlob::below(std::string_view folder, bool recursive) {
  PathGlob g;
  g.add(Kind::Literal, folder);
  if (folder.empty() || folder.back() != '/') g.add(Kind::Literal, "/");
  g.add(recursive ? Kind::Globstar : Kind::Star);
  return g;
}

namespace {
bool matchFrom(const std::vector<PathGlob::Piece>& ps, size_t pi, std::string_view s) {
  using K = PathGlob::Kind;
  if (pi == ps.size()) return s.empty();
  const auto& p = ps[pi];
  switch (p.kind) {
    case K::Literal:
      return s.substr(0, p.text.size()) == p.text && matchFrom(ps, pi + 1, s.substr(p.text.size()));
    case K::Question:
      return !s.empty() && s[0] != '/' && matchFrom(ps, pi + 1, s.substr(1));
    case K::Star:
      for (size_t n = 0;; ++n) {
        if (matchFrom(ps, pi + 1, s.substr(n))) return true;
        if (n >= s.size() || s[n] == '/') return false;
      }
    case K::Globstar:
      for (size_t n = 0; n <= s.size(); ++n)
        if (matchFrom(ps, pi + 1, s.substr(n))) return true;
      return false;
  }
  return false;
}
}  // namespace

bool PathGlob::matches(std::string_view path) const { return matchFrom(pieces_, 0, path); }

// Here '*' spans any characters, '/' included, and '?' takes exactly one. An empty pattern matches
// only an empty label.
bool labelGlobMatches(std::string_view pattern, std::string_view label) {
  if (pattern.empty()) return label.empty();
  if (pattern[0] == '*') {
    for (size_t n = 0; n <= label.size(); ++n)
      if (labelGlobMatches(pattern.substr(1), label.substr(n))) return true;
    return false;
  }
  if (label.empty()) return false;
  if (pattern[0] != '?' && pattern[0] != label[0]) return false;
  return labelGlobMatches(pattern.substr(1), label.substr(1));
}

}  // namespace kelvado
