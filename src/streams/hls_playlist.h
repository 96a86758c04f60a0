#pragma once
// HLS playlists (RFC 8216) read into what the program fetches: a master
// playlist into its qualities, a media playlist into a track of pieces.
// Pure functions on the playlist's text and its own address (relative
// addresses in it are resolved against that address).
#include <string>
#include <string_view>
#include <vector>

#include "streams/stream_plan.h"

namespace zumelo {

// The text begins as an HLS playlist does (#EXTM3U, after a byte order
// mark and white space).
bool looksLikeHls(std::string_view text);

struct HlsMaster {
  bool isMaster = false;  // a master playlist (it lists variants)
  std::vector<StreamQuality> qualities;  // sorted (see sortQualities)
  StreamProblem problem = StreamProblem::none;
};

// Reads the variants of a master playlist (EXT-X-STREAM-INF with BANDWIDTH,
// RESOLUTION, CODECS, AUDIO) and its EXT-X-MEDIA audio renditions: a
// variant whose AUDIO group has a rendition with a URI gets that playlist
// as its sound; a rendition of sound alone is offered as an audio-only
// quality, as is a variant whose codecs are all audio. A media playlist
// gives isMaster false and no qualities.
HlsMaster readHlsMaster(std::string_view text, const std::string& address);

// Reads a media playlist into one track: EXTINF, EXT-X-MEDIA-SEQUENCE,
// EXT-X-BYTERANGE, EXT-X-MAP, EXT-X-KEY (AES-128; its IV, else the
// fragment's media sequence number), EXT-X-DISCONTINUITY and EXT-X-ENDLIST.
// The keys' addresses go into `plan.keys`, the track into `plan.tracks`.
// A playlist without EXT-X-ENDLIST is live and refused, as are SAMPLE-AES,
// a KEYFORMAT other than identity, and any address that is not http(s).
StreamProblem readHlsMedia(std::string_view text, const std::string& address, StreamPlan& plan);

}  // namespace zumelo
