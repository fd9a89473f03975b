// Path patterns of the file-access scope. A pattern is held as pieces, so text that came from
// a variable ($HOME) or from a dialog's pick is literal even when it holds "*", "?" or "[".
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kelvado {

class PathGlob {
 public:
  enum class Kind { Literal, Star, Question, Globstar };
  struct Piece {
    Kind kind;
    std::string text;  // Literal only
  };

  // "*" and "?" stop at "/"; "**" crosses any number of folders. The texts bound to variables
  // are inserted literally.
  struct Variable {
    std::string_view name;  // e.g. "$HOME"
    std::string value;
  };
  static PathGlob parse(std::string_view pattern, const std::vector<Variable>& vars = {});
  static PathGlob literal(std::string_view path);
  // The folder's direct entries ("folder/*"), or every path below it ("folder/**").
  static PathGlob below(std::string_view folder, bool recursive);

  bool matches(std::string_view path) const;
  const std::vector<Piece>& pieces() const { return pieces_; }

 private:
  void add(Kind k, std::string_view text = {});
  std::vector<Piece> pieces_;
};

// Window label patterns: "*" and "?" over a plain label.
bool labelGlobMatches(std::string_view pattern, std::string_view label);

}  // namespace kelvado
