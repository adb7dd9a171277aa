// SDL_image's PNG reader as a broken file once made it: it never returns. The tests
// preload it into the built program to see a quit request honoured while a library is
// stuck; it says so on standard error first, so that a test knows the program got there.

#include <unistd.h>

extern "C" void* IMG_LoadPNG_RW(void*) {
  static constexpr char said[] = "[stuck in IMG_LoadPNG_RW]";
  if (write(2, said, sizeof said - 1) < 0) {}
  while (true) pause();
}
