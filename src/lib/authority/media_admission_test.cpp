// The capture rule of the web view's permission requests, as a table.
#include <gtest/gtest.h>

#include "authority/media_admission.h"

using namespace kelvado;

TEST(MediaAdmission, MicrophoneAndCameraOnTheAppsPageOnly) {
  // The origin has no trailing slash, and a grant needs the address to go on with '/'. That is why
  // the bare origin and "localhost.example.com" rows are refused.
  const std::string_view origin = "kelvado://localhost";
  struct Case {
    // Brace rows fill userMedia, audio, video and display in declaration order.
    MediaRequest request;
    const char* uri;
    bool granted;
  } cases[] = {
      {{true, true, false, false}, "kelvado://localhost/index.html", true},
      {{true, true, true, false}, "kelvado://localhost/index.html", true},
      {{true, false, true, false}, "kelvado://localhost/", true},
      {{true, false, false, true}, "kelvado://localhost/index.html", false},  // display capture
      {{true, true, true, true}, "kelvado://localhost/index.html", false},
      {{true, false, false, false}, "kelvado://localhost/index.html", false},  // asks for nothing
      {{false, false, false, false}, "kelvado://localhost/index.html", false},  // another permission
      {{true, true, false, false}, "https://example.com/", false},
      {{true, true, false, false}, "kelvado://localhost.example.com/index.html", false},
      {{true, true, false, false}, "kelvado://localhost", false},
      {{true, true, false, false}, "", false},
  };
  // The address is streamed with each check so a failing row names itself.
  for (auto& c : cases) EXPECT_EQ(grantsMedia(c.request, c.uri, origin), c.granted) << c.uri;
}
