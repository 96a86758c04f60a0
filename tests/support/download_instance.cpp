// One running program's download, as a process of its own, for the tests
// that run two at once:
//   zumelo_download_instance CONNECT_TO PROGRAM_DIR SAVE_DIR ADDRESS NAME
// Downloads ADDRESS into SAVE_DIR/NAME with PROGRAM_DIR as the program's
// directory and its cache folder (where the temporary file goes). Prints the final status text
// (UTF-8); exits 0 when it is the success text.
#include <cstdio>
#include <string>

#include "app/texts.h"
#include "download_run.h"
#include "net/curl_handle.h"
#include "platform/folders.h"
#include "recording_pump.h"
#include "text/codepage.h"

int main(int argc, char* argv[]) {
  using namespace zumelo;
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s CONNECT_TO PROGRAM_DIR SAVE_DIR ADDRESS NAME\n", argv[0]);
    return 2;
  }
  const std::string program = std::string(argv[2]) + "/";
  setSpecialFolders({"", "", utf8ToGbk(program), utf8ToGbk(program + "data/"), "", utf8ToGbk(program)});
  setConnectTo(argv[1]);
  auto window = std::make_shared<test::RecordingWindow>();
  AppContext ctx;
  ctx.window = window;
  ctx.pump = std::make_shared<test::RecordingPump>();
  ctx.state.setText(Text::saveFolder, utf8ToGbk(std::string(argv[3]) + "/"));
  ctx.state.setText(Text::downloadFileName, utf8ToGbk(argv[5]));
  ctx.state.download.expect(-1);
  const bool ended = test::runDownload(ctx, *window, argv[4]);
  std::printf("%s\n", gbkToUtf8(window->status()).c_str());
  return ended && window->status() == texts().statusDownloaded ? 0 : 1;
}
