#pragma once
// Which of the user's actions suit a download in each phase: one table for
// the list window, the command line and the protocol alike.
#include "core/history/download_record.h"

namespace zumelo {

// What the user may do to a download: 暂停 a running or waiting one, 继续 a
// paused or failed one (or one held for this run), 取消 one not over,
// 重新下载 one over (failed, cancelled, finished), 从列表中删除 any but one
// whose file is being put in place.
enum class ListAction { pause, resume, cancel, restart, remove };
inline constexpr int kListActionCount = 5;

bool actionSuits(ListAction action, const DownloadRecord& r);

}  // namespace zumelo
