// The texts users see, against their exact bytes in code page 936 (as
// hexadecimal, so that this file's encoding does not stand between the two;
// the program's UTF-8 texts go through the library's GB18030 for it).
#include <gtest/gtest.h>

#include "core/words/texts.h"
#include "text/codepage.h"

namespace zumelo {
namespace {

// Each row pairs a Texts field with the exact code page 936 bytes it must convert to. A field with
// no row here is not checked, so a new text needs its own row.
TEST(Texts, EveryShownTextHasItsExactBytes) {
  const struct {
    const char* name;
    // A pointer to a std::string member of Texts lets one table cover every field. It is read back
    // through texts().*field.
    std::string Texts::*field;
    // Each escape is its own literal, because a hex escape goes on for as long as hex digits
    // follow. Splitting them keeps an escape from taking in a following digit or letter a–f. Plain
    // ASCII pieces such as spaces, "...", "\x0A" and ".txt" are compared as they are, so the
    // leading and trailing spaces of some rows count too.
    std::string bytes;
  } cases[] = {
      {"statusReady", &Texts::statusReady, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xD7" "\xBC" "\xB1" "\xB8" "\xBE" "\xCD" "\xD0" "\xF7"},
      {"statusSearching", &Texts::statusSearching, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xD5" "\xFD" "\xD4" "\xDA" "\xCB" "\xD1" "\xCB" "\xF7" "..."},
      {"statusSearchingProgress", &Texts::statusSearchingProgress, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xD5" "\xFD" "\xD4" "\xDA" "\xCB" "\xD1" "\xCB" "\xF7" "  "},
      {"statusRetrying", &Texts::statusRetrying, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xB3" "\xAC" "\xCA" "\xB1" "\xA3" "\xAC" "\xB3" "\xA2" "\xCA" "\xD4" "\xD6" "\xD8" "\xD0" "\xC2" "\xCB" "\xD1" "\xCB" "\xF7" "..."},
      {"statusFailed", &Texts::statusFailed, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xCB" "\xD1" "\xCB" "\xF7" "\xCA" "\xA7" "\xB0" "\xDC"},
      {"statusNoResult", &Texts::statusNoResult, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xB1" "\xA7" "\xC7" "\xB8" "\xA3" "\xAC" "\xCE" "\xB4" "\xD5" "\xD2" "\xB5" "\xBD" "\xCF" "\xE0" "\xB9" "\xD8" "\xB8" "\xE8" "\xC7" "\xFA"},
      {"statusDonePrefix", &Texts::statusDonePrefix, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xCB" "\xD1" "\xCB" "\xF7" "\xCD" "\xEA" "\xB3" "\xC9" "\xA3" "\xA8" "\xB9" "\xB2"},
      {"statusDoneSuffix", &Texts::statusDoneSuffix, "\xCC" "\xF5" "\xBD" "\xE1" "\xB9" "\xFB" "\xA3" "\xA9"},
      {"fullWidthOpen", &Texts::fullWidthOpen, "\xA3" "\xA8"},
      {"fullWidthClose", &Texts::fullWidthClose, "\xA3" "\xA9"},
      {"statusPreparing", &Texts::statusPreparing, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xD7" "\xBC" "\xB1" "\xB8" "\xCF" "\xC2" "\xD4" "\xD8" "..."},
      {"statusDownloading", &Texts::statusDownloading, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xD5" "\xFD" "\xD4" "\xDA" "\xCF" "\xC2" "\xD4" "\xD8" "  "},
      {"statusDownloadedSoFar", &Texts::statusDownloadedSoFar, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xD2" "\xD1" "\xCF" "\xC2" "\xD4" "\xD8" "  "},
      {"statusDownloadFailed", &Texts::statusDownloadFailed, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xCF" "\xC2" "\xD4" "\xD8" "\xCA" "\xA7" "\xB0" "\xDC"},
      {"statusMoving", &Texts::statusMoving, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xD5" "\xFD" "\xD4" "\xDA" "\xD2" "\xC6" "\xB6" "\xAF" "\xCE" "\xC4" "\xBC" "\xFE"},
      {"statusOpening", &Texts::statusOpening, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xD5" "\xFD" "\xD4" "\xDA" "\xB4" "\xF2" "\xBF" "\xAA" "\xCE" "\xC4" "\xBC" "\xFE"},
      {"statusDownloaded", &Texts::statusDownloaded, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xCF" "\xC2" "\xD4" "\xD8" "\xCD" "\xEA" "\xB3" "\xC9"},
      {"statusMoveFailed", &Texts::statusMoveFailed, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xD2" "\xC6" "\xB6" "\xAF" "\xCE" "\xC4" "\xBC" "\xFE" "\xCA" "\xA7" "\xB0" "\xDC"},
      {"statusCancelled", &Texts::statusCancelled, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xCF" "\xC2" "\xD4" "\xD8" "\xD2" "\xD1" "\xC8" "\xA1" "\xCF" "\xFB"},
      {"chooseEngine", &Texts::chooseEngine, "\xC7" "\xEB" "\xD1" "\xA1" "\xD4" "\xF1" "\xCB" "\xD1" "\xCB" "\xF7" "\xD2" "\xFD" "\xC7" "\xE6"},
      {"titleHint", &Texts::titleHint, "\xCC" "\xE1" "\xCA" "\xBE" "\xA3" "\xBA"},
      {"titleInfo", &Texts::titleInfo, "\xD0" "\xC5" "\xCF" "\xA2" "\xA3" "\xBA"},
      {"titleReminder", &Texts::titleReminder, "\xCE" "\xC2" "\xDC" "\xB0" "\xCC" "\xE1" "\xCA" "\xBE" "\xA3" "\xBA"},
      {"parseFailed", &Texts::parseFailed, "\xBD" "\xE2" "\xCE" "\xF6" "\xCA" "\xA7" "\xB0" "\xDC" "\xA3" "\xAC" "\xC7" "\xEB" "\xD6" "\xD8" "\xCA" "\xD4"},
      {"unknownSize", &Texts::unknownSize, "\xCE" "\xB4" "\xD6" "\xAA" "\xB4" "\xF3" "\xD0" "\xA1"},
      {"downloadFailed", &Texts::downloadFailed, "\xCF" "\xC2" "\xD4" "\xD8" "\xCA" "\xA7" "\xB0" "\xDC"},
      {"fillInFileName", &Texts::fillInFileName, "\xC7" "\xEB" "\xCC" "\xEE" "\xD0" "\xB4" "\xCE" "\xC4" "\xBC" "\xFE" "\xC3" "\xFB"},
      {"fillInFolder", &Texts::fillInFolder, "\xC7" "\xEB" "\xCC" "\xEE" "\xD0" "\xB4" "\xB1" "\xA3" "\xB4" "\xE6" "\xC2" "\xB7" "\xBE" "\xB6"},
      {"fileExists", &Texts::fileExists, " \xCE" "\xC4" "\xBC" "\xFE" "\xD2" "\xD1" "\xB4" "\xE6" "\xD4" "\xDA" "\xA3" "\xAC" "\xCA" "\xC7" "\xB7" "\xF1" "\xBC" "\xCC" "\xD0" "\xF8" "\xCF" "\xC2" "\xD4" "\xD8" "\xA3" "\xBF"},
      {"folderUnusable", &Texts::folderUnusable, "\xCE" "\xDE" "\xB7" "\xA8" "\xB1" "\xA3" "\xB4" "\xE6" "\xB5" "\xBD" "\xB8" "\xC3" "\xC4" "\xBF" "\xC2" "\xBC" "\xA3" "\xA8" "\xC4" "\xBF" "\xC2" "\xBC" "\xB2" "\xBB" "\xB4" "\xE6" "\xD4" "\xDA" "\xBB" "\xF2" "\xB2" "\xBB" "\xBF" "\xC9" "\xD0" "\xB4" "\xC8" "\xEB" "\xA3" "\xA9" "\xA3" "\xAC" "\xC7" "\xEB" "\xD6" "\xD8" "\xD0" "\xC2" "\xD1" "\xA1" "\xD4" "\xF1"},
      {"folderFull", &Texts::folderFull, "\xB8" "\xC3" "\xC4" "\xBF" "\xC2" "\xBC" "\xCB" "\xF9" "\xD4" "\xDA" "\xB4" "\xC5" "\xC5" "\xCC" "\xBF" "\xD5" "\xBC" "\xE4" "\xB2" "\xBB" "\xD7" "\xE3" "\xA3" "\xAC" "\xC7" "\xEB" "\xD6" "\xD8" "\xD0" "\xC2" "\xD1" "\xA1" "\xD4" "\xF1"},
      {"savedElsewhere", &Texts::savedElsewhere, "\xCE" "\xDE" "\xB7" "\xA8" "\xB1" "\xA3" "\xB4" "\xE6" "\xB5" "\xBD" "\xCB" "\xF9" "\xD1" "\xA1" "\xC4" "\xBF" "\xC2" "\xBC" "\xA3" "\xAC" "\xCE" "\xC4" "\xBC" "\xFE" "\xD2" "\xD1" "\xB1" "\xA3" "\xB4" "\xE6" "\xB5" "\xBD" "\xA3" "\xBA"},
      {"savedAs", &Texts::savedAs, "\xCE" "\xC4" "\xBC" "\xFE" "\xC3" "\xFB" "\xBA" "\xAC" "\xD3" "\xD0" "\xB2" "\xBB" "\xC4" "\xDC" "\xCA" "\xB9" "\xD3" "\xC3" "\xB5" "\xC4" "\xD7" "\xD6" "\xB7" "\xFB" "\xBB" "\xF2" "\xB9" "\xFD" "\xB3" "\xA4" "\xA3" "\xAC" "\xD2" "\xD1" "\xB5" "\xF7" "\xD5" "\xFB" "\xA1" "\xA3" "\xCE" "\xC4" "\xBC" "\xFE" "\xD2" "\xD1" "\xB1" "\xA3" "\xB4" "\xE6" "\xB5" "\xBD" "\xA3" "\xBA"},
      {"untitledFileName", &Texts::untitledFileName, "\xCE" "\xB4" "\xC3" "\xFC" "\xC3" "\xFB" "\xCA" "\xD3" "\xC6" "\xB5"},
      {"downloadFailedNoSpace", &Texts::downloadFailedNoSpace, "\xCF" "\xC2" "\xD4" "\xD8" "\xCA" "\xA7" "\xB0" "\xDC" "\xA3" "\xBA" "\xBB" "\xBA" "\xB4" "\xE6" "\xCE" "\xC4" "\xBC" "\xFE" "\xBC" "\xD0" "\xCB" "\xF9" "\xD4" "\xDA" "\xB4" "\xC5" "\xC5" "\xCC" "\xBF" "\xD5" "\xBC" "\xE4" "\xB2" "\xBB" "\xD7" "\xE3" "\xA3" "\xAC" "\xD2" "\xD1" "\xC9" "\xBE" "\xB3" "\xFD" "\xCE" "\xB4" "\xCF" "\xC2" "\xD4" "\xD8" "\xCD" "\xEA" "\xB5" "\xC4" "\xB2" "\xBF" "\xB7" "\xD6" "\xA1" "\xA3" "\xBB" "\xBA" "\xB4" "\xE6" "\xCE" "\xC4" "\xBC" "\xFE" "\xBC" "\xD0" "\xA3" "\xBA"},
      {"noThunderHandler", &Texts::noThunderHandler, "\xCF" "\xB5" "\xCD" "\xB3" "\xD6" "\xD0" "\xC3" "\xBB" "\xD3" "\xD0" "\xC4" "\xDC" "\xB4" "\xF2" "\xBF" "\xAA" "\xD1" "\xB8" "\xC0" "\xD7" "\xC1" "\xB4" "\xBD" "\xD3" "\xA3" "\xA8" "thunder://\xA3" "\xA9" "\xB5" "\xC4" "\xB3" "\xCC" "\xD0" "\xF2" "\xA3" "\xAC" "\xC7" "\xEB" "\xB0" "\xB2" "\xD7" "\xB0" "\xD1" "\xB8" "\xC0" "\xD7" "\xBB" "\xF2" "\xB8" "\xB4" "\xD6" "\xC6" "\xB5" "\xD8" "\xD6" "\xB7" "\xD3" "\xC3" "\xC6" "\xE4" "\xCB" "\xFB" "\xB9" "\xA4" "\xBE" "\xDF" "\xCF" "\xC2" "\xD4" "\xD8" "\xA3" "\xBA" "\x0A"},
      {"quitWhileDownloading", &Texts::quitWhileDownloading, "\xD5" "\xFD" "\xD4" "\xDA" "\xCF" "\xC2" "\xD4" "\xD8" "\xA3" "\xAC" "\xC8" "\xB7" "\xB6" "\xA8" "\xD2" "\xAA" "\xCD" "\xCB" "\xB3" "\xF6" "\xC2" "\xF0" "\xA3" "\xBF"},
      {"statusPaused", &Texts::statusPaused, "\xD7" "\xB4" "\xCC" "\xAC" "\xA3" "\xBA" "\xD2" "\xD1" "\xD4" "\xDD" "\xCD" "\xA3"},
      {"downloadManyPrefix", &Texts::downloadManyPrefix, "\xC8" "\xB7" "\xB6" "\xA8" "\xD2" "\xAA" "\xCF" "\xC2" "\xD4" "\xD8" "\xD1" "\xA1" "\xD6" "\xD0" "\xB5" "\xC4" " "},
      {"downloadManySuffix", &Texts::downloadManySuffix, " " "\xB8" "\xF6" "\xCA" "\xD3" "\xC6" "\xB5" "\xC2" "\xF0" "\xA3" "\xBF" "\x0A" "\xB1" "\xA3" "\xB4" "\xE6" "\xB5" "\xBD" "\xA3" "\xBA"},
      {"resolvingMany", &Texts::resolvingMany, "\xD5" "\xFD" "\xD4" "\xDA" "\xBD" "\xE2" "\xCE" "\xF6" " "},
      {"resolveFailedMany", &Texts::resolveFailedMany, "\xD2" "\xD4" "\xCF" "\xC2" "\xCA" "\xD3" "\xC6" "\xB5" "\xBD" "\xE2" "\xCE" "\xF6" "\xCA" "\xA7" "\xB0" "\xDC" "\xA3" "\xAC" "\xC3" "\xBB" "\xD3" "\xD0" "\xBC" "\xD3" "\xC8" "\xEB" "\xCF" "\xC2" "\xD4" "\xD8" "\xC1" "\xD0" "\xB1" "\xED" "\xA3" "\xBA"},
      {"historyNotKept", &Texts::historyNotKept, "\xC1" "\xED" "\xD2" "\xBB" "\xB8" "\xF6" "\xD5" "\xFD" "\xD4" "\xDA" "\xD4" "\xCB" "\xD0" "\xD0" "\xB5" "\xC4" " Zumelo " "\xB1" "\xA3" "\xB9" "\xDC" "\xD7" "\xC5" "\xCF" "\xC2" "\xD4" "\xD8" "\xC1" "\xD0" "\xB1" "\xED" "\xA3" "\xAC" "\xD5" "\xE2" "\xC0" "\xEF" "\xB5" "\xC4" "\xCF" "\xC2" "\xD4" "\xD8" "\xD4" "\xDA" "\xB9" "\xD8" "\xB1" "\xD5" "\xBA" "\xF3" "\xB2" "\xBB" "\xBB" "\xE1" "\xB1" "\xA3" "\xC1" "\xF4" "\xA1" "\xA3"},
      {"cancelDownload", &Texts::cancelDownload, "\xC8" "\xA1" "\xCF" "\xFB" "\xCF" "\xC2" "\xD4" "\xD8"},
      {"keywordPlaceholder", &Texts::keywordPlaceholder, "\xC7" "\xEB" "\xCA" "\xE4" "\xC8" "\xEB" "\xA3" "\xBA" "\xB8" "\xE8" "\xC7" "\xFA" "\xC3" "\xFB" " / \xB8" "\xE8" "\xCA" "\xD6" "\xC3" "\xFB"},
      {"columnSinger", &Texts::columnSinger, "\xB8" "\xE8" "\xCA" "\xD6"},
      {"columnDuration", &Texts::columnDuration, "\xCA" "\xB1" "\xB3" "\xA4"},
      {"folderFileName", &Texts::folderFileName, "\xB1" "\xA3" "\xB4" "\xE6" "\xC2" "\xB7" "\xBE" "\xB6" ".txt"},
      {"tempFileName", &Texts::tempFileName, "\xC1" "\xD9" "\xCA" "\xB1" "\xCE" "\xC4" "\xBC" "\xFE"},
  };
  // The row name in SCOPED_TRACE tells which field failed, because the byte strings themselves are
  // hard to read in a failure message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The UTF-8 text is converted before comparing, so the expected side stays in code page 936
    // bytes whatever encoding this file is saved in.
    EXPECT_EQ(utf8ToCodePage(texts().*c.field), c.bytes);
  }
  // The finished-search text is built as prefix, then the count in plain decimal digits, then
  // suffix, with nothing in between.
  EXPECT_EQ(searchDoneText(28), texts().statusDonePrefix + "28" + texts().statusDoneSuffix);
}

}  // namespace
}  // namespace zumelo
