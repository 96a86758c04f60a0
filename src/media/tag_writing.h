#pragma once
// The module's part of the tags: what each container is told, and the
// cover as each container carries it (an attached picture in MP4, M4A and
// MP3; an attachment in Matroska).
#include <functional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/file_tags.h"

namespace zumelo {

// Sets the tags on an output context of FFmpeg's muxer `muxer`, and the
// muxer's options that make them readable where players look ("" for
// none): ID3v2.3 with an ID3v1 tag in an MP3.
void putTags(AVFormatContext* out, const char* muxer, const FileTags& tags, AVDictionary** options);

// Adds the cover to an output context not yet written: an attached-picture
// stream, whose one packet goes after the header (writeCover), or a
// Matroska attachment, which needs nothing more. Null without a cover or
// where the muxer holds none.
AVStream* addCover(AVFormatContext* out, const char* muxer, const FileTags& tags);
// Writes the cover's packet where `cover` is an attached picture.
int writeCover(AVFormatContext* out, AVStream* cover, const FileTags& tags);

// The module's side of makeCover, makeThumbnail and tagFile.
CoverResult coverInModule(const std::string& picture);
ThumbnailResult thumbnailInModule(const std::string& picture, int maxWidth, int maxHeight);
TagResult tagInModule(const std::string& path, const FileTags& tags, const std::function<bool()>& stopped,
                      const RenameClaim& claim);

}  // namespace zumelo
