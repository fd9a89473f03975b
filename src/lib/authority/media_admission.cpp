#include "authority/media_admission.h"

namespace kelvado {

bool grantsMedia(const MediaRequest& r, std::string_view viewUri, std::string_view origin) {
  if (!r.userMedia || r.display || !(r.audio || r.video)) return false;
  // "kelvado://localhost/..." only: a bare prefix would also admit "kelvado://localhost.evil".
  if (origin.empty() || viewUri.size() <= origin.size() || viewUri.substr(0, origin.size()) != origin) return false;
  return viewUri[origin.size()] == '/';
}

}  // namespace kelvado
