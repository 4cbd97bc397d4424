// The source's title, artist and date as the voice file keeps them: each a text before
// any sound, led by its name ("Title: Morning news"), so that the editor shows what it is
// and an export gives it back as the audio file's own field. Any other text before the
// sound is the comment.
#pragma once

#include <sndfile.h>

#include <array>
#include <string_view>

#include "qvtool/containers.h"

namespace qvtool {

struct MetadataField {
    int string_type;        // the sound-file library's SF_STR_...
    std::string_view lead;  // the text's start in the voice file
    std::string_view name;  // in notes
    bool Container::*kept;  // whether a format keeps it
};

inline constexpr std::array<MetadataField, 3> MetadataFields = {{
    {SF_STR_TITLE, "Title: ", "title", &Container::titles},
    {SF_STR_ARTIST, "Artist: ", "artist", &Container::titles},
    {SF_STR_DATE, "Date: ", "date", &Container::date},
}};

}  // namespace qvtool
