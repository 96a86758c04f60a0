#include "demo_content.h"

namespace zumelo::fake {
namespace {

struct Song {
  const char* title;
  const char* singer;
  const char* duration;
};

struct Artist {
  const char* keyword;
  std::vector<Song> songs;
};

const std::vector<Artist>& catalogue() {
  static const std::vector<Artist> artists = {
      {"周杰伦",
       {{"晴天", "周杰伦", "04:29"},         {"七里香", "周杰伦", "04:59"},   {"稻香", "周杰伦", "03:43"},
        {"青花瓷", "周杰伦", "03:59"},       {"告白气球", "周杰伦", "03:35"}, {"夜曲", "周杰伦", "03:46"},
        {"简单爱", "周杰伦", "04:30"},       {"双截棍", "周杰伦", "03:22"},   {"蒲公英的约定", "周杰伦", "04:07"},
        {"听妈妈的话", "周杰伦", "04:25"},   {"菊花台", "周杰伦", "04:52"},   {"发如雪", "周杰伦", "05:00"},
        {"东风破", "周杰伦", "05:15"},       {"龙卷风", "周杰伦", "04:11"},   {"说好的幸福呢", "周杰伦", "04:17"},
        {"开不了口", "周杰伦", "04:47"},     {"彩虹", "周杰伦", "04:23"},     {"安静", "周杰伦", "05:34"},
        {"星晴", "周杰伦", "04:20"},         {"搁浅", "周杰伦", "03:59"},     {"以父之名", "周杰伦", "05:42"},
        {"可爱女人", "周杰伦", "03:59"},     {"半岛铁盒", "周杰伦", "05:19"}, {"园游会", "周杰伦", "04:14"},
        {"不能说的秘密", "周杰伦", "04:56"}, {"烟花易冷", "周杰伦", "04:23"}, {"止战之殇", "周杰伦", "04:35"},
        {"兰亭序", "周杰伦", "04:14"}}},
      {"五月天",
       {{"倔强", "五月天", "04:20"},
        {"突然好想你", "五月天", "04:25"},
        {"温柔", "五月天", "04:29"},
        {"知足", "五月天", "04:20"},
        {"恋爱ing", "五月天", "04:00"},
        {"拥抱", "五月天", "04:07"},
        {"干杯", "五月天", "04:22"},
        {"后来的我们", "五月天", "04:58"},
        {"天使", "五月天", "04:20"},
        {"诺亚方舟", "五月天", "04:37"},
        {"伤心的人别听慢歌", "五月天", "04:48"},
        {"离开地球表面", "五月天", "04:10"}}},
      {"love",
       {{"Love Story", "Taylor Swift", "03:55"},
        {"Crazy in Love", "Beyoncé", "03:56"},
        {"Love Me Like You Do", "Ellie Goulding", "04:12"},
        {"Endless Love", "Diana Ross & Lionel Richie", "04:26"},
        {"Love Yourself", "Justin Bieber", "03:53"},
        {"<Love> on Top", "Beyoncé", "04:27"},
        {"Because of Love", "Janet Jackson", "04:23"},
        {"Love the Way You Lie", "Eminem / Rihanna", "04:23"},
        {"I Will Always Love You", "Whitney Houston", "04:31"},
        {"Love Me Tender", "Elvis Presley", "02:41"},
        {"Can't Help Falling in Love", "Elvis Presley", "03:01"},
        {"Lovefool", "The Cardigans", "03:14"},
        {"Love Is a Battlefield", "Pat Benatar", "05:23"},
        {"Tainted Love", "Soft Cell", "02:43"},
        {"Whole Lotta Love", "Led Zeppelin", "05:33"},
        {"Love Shack", "The B-52's", "05:21"}}},
      {"beyond",
       {{"海阔天空", "Beyond", "05:26"},
        {"光辉岁月", "Beyond", "04:58"},
        {"真的爱你", "Beyond", "04:36"},
        {"喜欢你", "Beyond", "04:32"},
        {"不再犹豫", "Beyond", "04:11"},
        {"冷雨夜", "Beyond", "04:22"},
        {"灰色轨迹", "Beyond", "05:31"},
        {"情人", "Beyond", "04:15"}}},
  };
  return artists;
}

// The video id of every song, in catalogue order: the one numbering the
// sites, the file host and the sample clips share.
std::string songId(std::size_t index) { return std::to_string(2001 + index); }

}  // namespace

std::vector<DemoSong> demoSongs() {
  std::vector<DemoSong> songs;
  for (const Artist& artist : catalogue()) {
    for (const Song& song : artist.songs) songs.push_back({songId(songs.size()), song.title, song.singer});
  }
  return songs;
}

std::vector<DemoStream> demoStreams() {
  // 五月天's 倔强 as HLS (two qualities, AES-128, sound alone), 突然好想你 as
  // DASH: the first hits of a keyword of their own, so that the files of
  // 周杰伦's stay the files the walk-through and the smoke run use.
  std::vector<DemoStream> streams;
  for (const DemoSong& song : demoSongs()) {
    if (song.title == "倔强") streams.push_back({song.id, song.id + "/master.m3u8", true});
    if (song.title == "突然好想你") streams.push_back({song.id, song.id + "/manifest.mpd", false});
  }
  return streams;
}

void loadDemoContent(FakeSites& sites) {
  std::size_t index = 0;
  for (const Artist& artist : catalogue()) {
    std::vector<Hit> yinyuetai;
    std::vector<Hit> iqiyi;
    int n = 0;
    for (const Song& song : artist.songs) {
      const std::string id = songId(index++);
      yinyuetai.push_back({song.title, song.singer, id});
      // Every third iQiyi hit comes from PPS.
      const std::string link = (++n % 3 == 0) ? "http://www.pps.tv/w_" + id + ".html?from_iqiyi=1"
                                              : "http://www.iqiyi.com/v_" + id + ".html";
      iqiyi.push_back({song.title, song.duration, link});
    }
    sites.setYinyuetaiHits(artist.keyword, yinyuetai, 10);
    sites.setIqiyiHits(artist.keyword, iqiyi);
    // The third site (a definition of the demo's own) lists the first
    // half, linked straight to the files.
    sites.setMvboxHits(artist.keyword, std::vector<Hit>(yinyuetai.begin(), yinyuetai.begin() + static_cast<std::ptrdiff_t>(yinyuetai.size() / 2)));
    // The fourth site (a JSON API) lists them all, with an album and a
    // year each, eight to a page.
    std::vector<FakeSites::RichHit> yueku;
    for (std::size_t i = 0; i < artist.songs.size(); ++i) {
      const Song& song = artist.songs[i];
      const std::string year = std::to_string(1999 + static_cast<int>((index - artist.songs.size() + i) % 20));
      yueku.push_back({song.title, song.singer, yinyuetai[i].id, song.duration,
                       std::string(song.singer) + " 精选 " + year, year});
    }
    sites.setYuekuHits(artist.keyword, std::move(yueku));
  }
}

}  // namespace zumelo::fake
