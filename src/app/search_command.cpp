#include "app/search_command.h"

#include "app/search_job.h"
#include "app/texts.h"

namespace zumelo {

namespace {

WindowSearchEvents& searchDisplayOf(AppContext& ctx) {
  if (!ctx.searchDisplay) ctx.searchDisplay = std::make_shared<WindowSearchEvents>(ctx.window);
  return *ctx.searchDisplay;
}

}  // namespace

void searchCommand(const AppContextPtr& ctx) {
  MainWindowOps& window = *ctx->window;
  // The older search first: its workers stop writing and counting, and its
  // requests are abandoned.
  if (ctx->search) ctx->search->replace();
  ctx->search.reset();
  const std::string keyword = window.keywordText();
  // A display of its own for each search, showing in the context's window.
  ctx->searchDisplay = std::make_shared<WindowSearchEvents>(ctx->window);
  ctx->searchDisplay->started();
  Engine engine = Engine::yinyuetai;
  if (window.yinyuetaiSelected()) {
    engine = Engine::yinyuetai;
  } else if (window.iqiyiSelected()) {
    engine = Engine::iqiyi;
  } else {
    window.messageBox(texts().chooseEngine, texts().titleHint, BoxIcon::information);
    return;
  }
  ctx->search = std::make_shared<SearchJob>(engine, keyword, ctx->searchDisplay, ctx->lookInterval);
  ctx->search->start();
}

void searchProgressTick(AppContext& ctx) {
  searchDisplayOf(ctx).tick(ctx.search.get());
}

}  // namespace zumelo
