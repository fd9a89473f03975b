// The host-side floor for file writes: the same atomic replace the file service does, called
// directly, over the same folders the page's writeFiles uses (note i in folder 'A' + i % FOLDERS,
// each folder made before its first note). usage: host_direct_writes DIR COUNT SIZE [FOLDERS]
#include <sys/stat.h>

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
  const int folders = argc > 4 ? std::atoi(argv[4]) : 0;
  std::vector<unsigned char> body(size, 'x');
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    std::string folder = dir;
    if (folders > 0) {
      folder += "/" + std::string(1, static_cast<char>('A' + i % folders));
      if (i < folders) ::mkdir(folder.c_str(), 0777);
    }
    kelvado::atomicReplace(folder + "/note-" + std::to_string(i) + ".md", body);
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.1f\n", count / s);
}
