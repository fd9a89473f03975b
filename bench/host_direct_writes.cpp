// The host-side floor for file writes: the same atomic replace the file service does, called
// directly. usage: host_direct_writes DIR COUNT SIZE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/fs_service.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string dir = argv[1];
  const int count = std::atoi(argv[2]);
  const size_t size = static_cast<size_t>(std::atoi(argv[3]));
  std::vector<unsigned char> body(size, 'x');
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) kelvado::atomicReplace(dir + "/note-" + std::to_string(i) + ".md", body);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.1f\n", count / s);
}
