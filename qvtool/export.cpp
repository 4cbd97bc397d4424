#include "qvtool/export.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <type_traits>

#include "card/driver_abi.h"
#include "format/voice_format.h"
#include "qvtool/aligned_writes.h"
#include "qvtool/code_page.h"
#include "qvtool/containers.h"
#include "qvtool/metadata.h"
#include "qvtool/output_file.h"
#include "qvtool/pcm_blocks.h"
#include "qvtool/progress.h"
#include "qvtool/survey.h"
#include "qvtool/voice_file.h"
#include "voice/block_player.h"

namespace qvtool {

namespace {

struct Format {
    uint32_t rate_hz = 0;
    int channels = 1;
    bool operator==(const Format&) const = default;
};

// A stretch of the played stream in one format.
struct Run {
    Format format;
    uint64_t frames = 0;
};

// A place in the played stream: a frame of a run.
struct Place {
    size_t run = 0;
    uint64_t frame = 0;
};

struct Cue {
    Place at;
    std::string label;
};

struct Loop {
    Place start;
    Place end;
    uint32_t count;  // times the body plays; 0 endless
};

// Everything about the output but its samples: the first walk finds it, the second writes
// the samples in its light.
struct Plan {
    std::vector<Run> runs;
    std::vector<Cue> cues;
    std::vector<Loop> loops;
    std::string comment;                                    // UTF-8
    std::array<std::string, MetadataFields.size()> fields;  // title, artist, date; UTF-8
    unsigned endless_loops = 0;
    uint64_t dropped_cues = 0;
    uint64_t dropped_loops = 0;
    unsigned deep_loops = 0;  // Repeat blocks nested too deep for the drivers, played once
    uint64_t cut_texts = 0;   // texts kept only in part
    uint64_t samples = 0;
};

class Writer;

// The sink the block walker plays into. The same walk runs twice, first with no writer
// to make the plan, then with one; both walks see the same blocks and make the same
// choices, so the plan's places hold for the samples.
class RenderSink : public drivers::SampleSink {
public:
    RenderSink(std::span<const uint8_t> file, const ExportOptions& options, Writer* writer)
        : loops_(options.loops),
          max_samples_(options.max_samples),
          max_blocks_(options.max_blocks),
          max_text_bytes_(options.max_text_bytes),
          file_(file),
          writer_(writer),
          rate_(options.card_rate) {}

    bool play(std::span<const uint8_t> samples, uint8_t time_constant, bool stereo) override;
    bool wants_events() const override { return true; }
    void stated_constant(std::optional<uint16_t> constant) override { rate_.stated(constant); }
    void block(uint64_t position, uint8_t type) override {
        if (++blocks_ > max_blocks_) too_long = true;
        if (type == static_cast<uint8_t>(voc::BlockType::ASCII) &&
            file_.size() - position >= voc::BlockHeaderSize) {
            text_bytes_ += file_[position + 1] | file_[position + 2] << 8 |
                           uint32_t{file_[position + 3]} << 16;
            if (text_bytes_ > max_text_bytes_) too_long = true;
        }
        note_deep_loop();
        last_block_ = position;
        repeat_met_ = type == static_cast<uint8_t>(voc::BlockType::Repeat);
    }
    bool stopped() override { return too_long || write_failed; }
    void marker(uint16_t number) override { add_cue(std::to_string(static_cast<int16_t>(number))); }
    void text(std::span<const uint8_t> text) override {
        // Each byte of the PC's code page is at least one byte of UTF-8.
        const size_t limit = plan.runs.empty() ? MaxComment : MaxLabel;
        std::string s = utf8_from_cp437(std::string_view(reinterpret_cast<const char*>(text.data()),
                                                         std::min(text.size(), limit)));
        bool cut = text.size() > limit;
        if (plan.runs.empty()) {
            if (take_field(s)) return;
            if (!plan.comment.empty()) plan.comment += '\n';
            plan.comment += s;
            if (plan.comment.size() > MaxComment) {
                plan.comment.resize(utf8_prefix(plan.comment, MaxComment).size());
                cut = true;
            }
        } else {
            if (s.size() > MaxLabel) {
                s.resize(utf8_prefix(s, MaxLabel).size());
                cut = true;
            }
            add_cue(std::move(s));
        }
        if (cut) ++plan.cut_texts;
    }
    uint16_t repeat(uint16_t count) override {
        repeat_met_ = false;
        if (loops_ == LoopMode::Keep) {
            open_.push_back({here(), count});
            return 0;
        }
        if (count == drivers::EndlessRepeat) {
            ++plan.endless_loops;
            return 0;
        }
        return count;
    }
    void end_repeat(bool) override {
        if (loops_ != LoopMode::Keep || open_.empty()) return;
        const OpenLoop loop = open_.back();
        open_.pop_back();
        const uint32_t count = loop.count == drivers::EndlessRepeat ? 0 : uint32_t{loop.count} + 1;
        if (plan.loops.size() < MaxCues) {
            plan.loops.push_back({loop.start, here(), count});
        } else {
            ++plan.dropped_loops;
        }
    }

    Plan plan;
    bool too_long = false;
    bool write_failed = false;
    std::string error;  // why writing failed, when known

    // A marker in a loop played 9999 times is 9999 cues; past a number no file format
    // holds, the rest are counted, not kept. Loops likewise.
    static constexpr size_t MaxCues = 65536;
    // A text block may hold 16 MiB, and a loop plays it thousands of times: a cue label
    // keeps this many bytes of it, the comment this many of all its texts, which is more
    // than any format keeps.
    static constexpr size_t MaxLabel = 1024;
    static constexpr size_t MaxComment = 65536;

    // After the walk: a Repeat block met last.
    void end() { note_deep_loop(); }

    // Whether a walk that ran dry with the source at `position` read every block whole and
    // found no Terminator after the last one, as the editor loads such a file.
    bool ran_out_between_blocks(std::span<const uint8_t> file, uint64_t position) const {
        if (position != file.size()) return false;
        if (!last_block_) return true;
        const uint64_t at = *last_block_;
        if (file.size() - at < voc::BlockHeaderSize) return false;
        const uint32_t length = file[at + 1] | file[at + 2] << 8 | uint32_t{file[at + 3]} << 16;
        // The fields the walker reads of a block before it goes on.
        uint32_t fields = 0;
        switch (static_cast<voc::BlockType>(file[at])) {
            case voc::BlockType::Silence:
                fields = 3;
                break;
            case voc::BlockType::Repeat:
                fields = 2;
                break;
            case voc::BlockType::Extended:
                fields = 4;
                break;
            default:
                break;
        }
        return length >= fields && voc::next_block(at, length) == file.size();
    }

private:
    // A text before the sound led by a field's name is that field, the first time.
    bool take_field(const std::string& text) {
        for (size_t i = 0; i < MetadataFields.size(); ++i) {
            const std::string_view lead = MetadataFields[i].lead;
            if (plan.fields[i].empty() && text.size() > lead.size() && text.starts_with(lead)) {
                plan.fields[i] = text.substr(lead.size());
                return true;
            }
        }
        return false;
    }

    // A Repeat block that the walker opened no loop for, as it does past its deepest
    // nesting, plays once whatever its count.
    void note_deep_loop() {
        if (repeat_met_) ++plan.deep_loops;
        repeat_met_ = false;
    }

    void add_cue(std::string label) {
        if (plan.cues.size() < MaxCues) {
            plan.cues.push_back({here(), std::move(label)});
        } else {
            ++plan.dropped_cues;
        }
    }

    struct OpenLoop {
        Place start;
        uint16_t count;
    };
    Place here() const {
        if (plan.runs.empty()) return {};
        return {plan.runs.size() - 1, plan.runs.back().frames};
    }

    LoopMode loops_;
    uint64_t max_samples_;
    uint64_t max_blocks_;
    uint64_t max_text_bytes_;
    uint64_t blocks_ = 0;
    uint64_t text_bytes_ = 0;
    std::span<const uint8_t> file_;
    Writer* writer_;
    PlayedRate rate_;
    bool repeat_met_ = false;  // a Repeat block's loop not yet opened
    std::optional<uint64_t> last_block_;
    std::vector<OpenLoop> open_;
    std::vector<uint8_t> frames_;
    std::optional<uint8_t> half_frame_;  // a stereo byte waiting for its partner
};

void put_le32(std::FILE* f, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

// The sound-file library writes a WAV file's cue points but not their labels: they go in
// an associated-data list after the data, one label per cue id.
bool append_wav_labels(int fd, const std::vector<std::string>& labels) {
    const int own = ::dup(fd);
    std::FILE* f = own < 0 ? nullptr : ::fdopen(own, "r+b");
    if (!f) {
        if (own >= 0) ::close(own);
        return false;
    }
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    if (size < 12 || size > 0x7FFF0000L) {
        std::fclose(f);
        return false;
    }
    if (size % 2 != 0) {
        std::fputc(0, f);
        ++size;
    }
    uint32_t list_size = 4;
    for (const std::string& l : labels) list_size += 8 + ((4 + l.size() + 1 + 1) & ~size_t{1});
    std::fwrite("LIST", 1, 4, f);
    put_le32(f, list_size);
    std::fwrite("adtl", 1, 4, f);
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string& l = labels[i];
        const auto n = static_cast<uint32_t>(4 + l.size() + 1);
        std::fwrite("labl", 1, 4, f);
        put_le32(f, n);
        put_le32(f, static_cast<uint32_t>(i + 1));
        std::fwrite(l.c_str(), 1, l.size() + 1, f);
        if (n % 2 != 0) std::fputc(0, f);
    }
    std::fseek(f, 4, SEEK_SET);
    put_le32(f, static_cast<uint32_t>(size + 8 + list_size - 8));
    return std::fclose(f) == 0;
}

// One output file being written: the sound file, put in place with the others when all
// are complete.
struct OutputFile {
    std::string path;
    std::string shown;  // its name in messages
    std::unique_ptr<TargetFile> file;
    SNDFILE* sf = nullptr;
    int fd = -1;  // the target file's, which the library writes but does not close
    Format format;
    uint64_t frames = 0;  // frames it is to hold
    size_t cues = 0;      // cue points written
    size_t comment = 0;   // bytes of its comment
    std::vector<std::string> labels;
};

// Writes the samples of the second walk according to the plan: each run converted to the
// output's channels (mono doubled) and, when its rate differs, resampled.
class Writer {
public:
    Writer(std::span<const uint8_t> file, const Plan& plan, const std::string& out,
           const Container& container, const ExportOptions& options, ExportResult& result,
           Progress* progress)
        : file_(file),
          plan_(plan),
          out_(out),
          container_(container),
          options_(options),
          result_(result),
          progress_(progress) {
        if (!options.split) {
            for (const Run& r : plan.runs) {
                target_.rate_hz = std::max(target_.rate_hz, r.format.rate_hz);
                target_.channels = std::max(target_.channels, r.format.channels);
            }
            if (options.rate_hz != 0) target_.rate_hz = options.rate_hz;
            if (options.channels != 0) target_.channels = options.channels;
        }
        uint64_t base = 0;
        for (const Run& r : plan.runs) {
            run_base_.push_back(base);
            base += options.split ? 0 : output_frames(r);
            total_output_frames_ = base;
            total_ += r.frames;
            const uint64_t samples =
                options.split ? r.frames * static_cast<uint64_t>(r.format.channels)
                              : output_frames(r) * static_cast<uint64_t>(target_.channels);
            largest_file_samples_ = options.split ? std::max(largest_file_samples_, samples)
                                                  : largest_file_samples_ + samples;
        }
    }
    ~Writer() { abandon(); }

    // Some formats count their data in 32 bits: a longer output is refused before it is
    // written, rather than written with a length that wraps. Resampling a long run at a
    // low rate up to a very high one could make a file of any size: the output may hold
    // a few times the samples played (mono doubled, rates raised), no more.
    bool fits(std::string& err) {
        if (largest_file_samples_ / 4 > options_.max_samples) {
            err = "the output would hold " + std::to_string(largest_file_samples_) +
                  " samples, more than 4 times the " + std::to_string(options_.max_samples) +
                  " a file may play; not written (try --split)";
            return false;
        }
        if (container_.max_data_bytes == 0) return true;
        const uint64_t bytes_per_sample = static_cast<uint64_t>(options_.bits / 8);
        const uint64_t limit = container_.large_major != 0 && options_.wav_limit_bytes != 0
                                   ? options_.wav_limit_bytes
                                   : container_.max_data_bytes;
        if (largest_file_samples_ * bytes_per_sample <= limit) return true;
        if (container_.large_major != 0) {
            // Its 64-bit sizes count any length; the library writes no cue points or
            // sampler loops into it, which are said as dropped.
            large_ = true;
            result_.decisions.push_back(
                "RF64: " + std::to_string(largest_file_samples_ * bytes_per_sample) +
                " bytes of samples are more than a " + std::string(container_.title) +
                " file counts");
            return true;
        }
        err = "the output would hold " + std::to_string(largest_file_samples_ * bytes_per_sample) +
              " bytes of samples, more than a " + std::string(container_.title) +
              " file can count; use --split, fewer bits or FLAC";
        return false;
    }

    // Starts the output files that need no samples (a file that plays nothing) and checks
    // that the first can be created.
    bool start(std::string& err) {
        if (plan_.runs.empty() || !options_.split) return open_output(out_, target_, 0, err);
        return true;
    }

    bool begin_run(size_t run, std::string& err) {
        if (!finish_run()) {
            err = "cannot write " + current_.shown;
            return false;
        }
        run_ = run;
        run_out_ = 0;
        const Format f = plan_.runs[run].format;
        if (options_.split) {
            if (!close_output(err)) return false;
            if (!open_output(split_part_name(out_, run + 1), f, run, err)) return false;
        }
        if (!options_.split && f.rate_hz != target_.rate_hz) {
            soxr_error_t e = nullptr;
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
            resampler_ = soxr_create(f.rate_hz, target_.rate_hz,
                                     static_cast<unsigned>(target_.channels), &e, &io, &q, nullptr);
            if (e != nullptr) {
                err = std::string("cannot resample: ") + e;
                return false;
            }
            result_.decisions.push_back("a run at " + std::to_string(f.rate_hz) +
                                        " Hz resampled to " + std::to_string(target_.rate_hz) +
                                        " Hz");
        }
        return true;
    }

    // Interleaved card bytes of the current run, whole frames.
    bool write(std::span<const uint8_t> bytes) {
        const Format in = plan_.runs[run_].format;
        const Format out = current_.format;
        const size_t frames = bytes.size() / static_cast<size_t>(in.channels);
        if (progress_ && total_ > 0) progress_->update(double(done_ += frames) / double(total_));
        if (resampler_ == nullptr && in == out && container_.plain_data && options_.bits == 8) {
            // Bytes of the loaded file outlive the export; the walker's own buffers do not.
            const auto at = reinterpret_cast<uintptr_t>(bytes.data());
            const auto file = reinterpret_cast<uintptr_t>(file_.data());
            return data_.put(bytes, at >= file && at + bytes.size() <= file + file_.size());
        }
        if (resampler_ == nullptr && container_.plain_data && options_.bits == 16 &&
            std::endian::native == std::endian::little) {
            // The file's little-endian 16-bit samples are the machine's own shorts.
            const size_t n = frames * static_cast<size_t>(out.channels) * sizeof(short);
            void* to = data_.room(n);
            put_samples<short, 8>(bytes, in.channels, out.channels, static_cast<short*>(to));
            return data_.commit(n);
        }
        if (!data_.flush()) return false;
        if (resampler_ == nullptr) {
            // 16 bits hold every 8-bit sample exactly; 24-bit files take them as ints.
            if (options_.bits == 24) {
                ints_.resize(frames * static_cast<size_t>(out.channels));
                put_samples<int, 24>(bytes, in.channels, out.channels, ints_.data());
                return put_frames(ints_.data(), frames);
            }
            shorts_.resize(frames * static_cast<size_t>(out.channels));
            put_samples<short, 8>(bytes, in.channels, out.channels, shorts_.data());
            const auto n = static_cast<sf_count_t>(frames);
            return sf_writef_short(current_.sf, shorts_.data(), n) == n;
        }
        floats_.resize(frames * static_cast<size_t>(out.channels));
        float* to = floats_.data();
        const auto level = [](uint8_t b) { return static_cast<float>(int{b} - 128) / 128.0f; };
        for (size_t i = 0; i < frames; ++i) {
            const uint8_t* frame = &bytes[i * size_t(in.channels)];
            if (out.channels < in.channels) {
                *to++ = (level(frame[0]) + level(frame[1])) / 2;
                continue;
            }
            for (int c = 0; c < out.channels; ++c)
                *to++ = level(frame[std::min(c, in.channels - 1)]);
        }
        return resample(floats_.data(), frames);
    }

    bool finish(std::string& err) {
        if (!finish_run()) {
            err = "cannot write " + current_.shown;
            return false;
        }
        if (!close_output(err)) return false;
        // Every file goes in place together, or none does.
        std::vector<TargetFile*> files;
        for (const auto& f : finished_) files.push_back(f.get());
        if (!place_all(files, err)) return false;
        finished_.clear();
        return true;
    }

private:
    uint64_t output_frames(const Run& r) const {
        if (r.format.rate_hz == target_.rate_hz) return r.frames;
        return static_cast<uint64_t>(
            std::llround(static_cast<double>(r.frames) * target_.rate_hz / r.format.rate_hz));
    }

    // Where a place of the played stream lies in its output file.
    uint64_t output_frame(Place p) const {
        if (options_.split || p.run >= plan_.runs.size()) return p.frame;
        const Run& r = plan_.runs[p.run];
        const uint64_t in_run = r.format.rate_hz == target_.rate_hz
                                    ? p.frame
                                    : static_cast<uint64_t>(std::llround(
                                          double(p.frame) * target_.rate_hz / r.format.rate_hz));
        return run_base_[p.run] + in_run;
    }

    bool in_file(Place p, size_t run) const { return !options_.split || p.run == run; }

    // A place at the very end of a run is also the start of the next one; when each run
    // has a file of its own, a cue or a loop start there belongs to the next file.
    Place settled(Place p) const {
        if (options_.split && p.run + 1 < plan_.runs.size() && p.frame == plan_.runs[p.run].frames)
            return {p.run + 1, 0};
        return p;
    }

    bool open_output(const std::string& path, Format f, size_t run, std::string& err) {
        current_ = {};
        current_.path = path;
        current_.shown = shown_name(path);
        current_.file = std::make_unique<TargetFile>();
        current_.format = f;
        SF_INFO info{};
        // A file that plays nothing still gets a rate; the card's common 8 kHz.
        info.samplerate = static_cast<int>(f.rate_hz != 0 ? f.rate_hz : 8000);
        info.channels = f.channels;
        info.format = container_.format(options_.bits);
        if (large_) info.format = (info.format & ~SF_FORMAT_TYPEMASK) | container_.large_major;
        // Opened here rather than by the library, to know where in the file its writes are.
        if (!current_.file->create(path, err)) return false;
        current_.fd = current_.file->fd();
        current_.sf = sf_open_fd(current_.fd, SFM_WRITE, &info, SF_FALSE);
        if (current_.sf == nullptr) {
            err = "cannot start " + current_.shown + " as sound: " + sf_strerror(nullptr);
            current_.file.reset();
            return false;
        }
        if (!set_level(SFC_SET_COMPRESSION_LEVEL, options_.compression, "compression", err) ||
            !set_level(SFC_SET_VBR_ENCODING_QUALITY, options_.quality, "quality", err))
            return false;
        data_.start(current_.sf, current_.fd,
                    static_cast<size_t>(f.channels) * static_cast<size_t>(options_.bits / 8));
        result_.decisions.push_back(path + ": " + std::string(container_.title) + ", " +
                                    std::to_string(info.samplerate) + " Hz, " +
                                    std::to_string(f.channels) + " channel(s), " +
                                    std::to_string(options_.bits) + " bits");
        current_.frames =
            options_.split ? plan_.runs.empty() ? 0 : plan_.runs[run].frames : total_output_frames_;
        const size_t comment = set_comment() + set_fields();
        set_cues(run, comment);
        set_loops(run);
        return true;
    }

    // A setting of the encoder, 0 to 1, when one is given.
    bool set_level(int command, double level, const char* what, std::string& err) {
        if (level < 0 || sf_command(current_.sf, command, &level, sizeof level) == SF_TRUE)
            return true;
        err = "cannot set the " + std::string(what) + " of " + current_.path + ": " +
              sf_strerror(current_.sf);
        return false;
    }

    // The comment as much of it as the format keeps; returns the header bytes it takes.
    size_t set_comment() {
        if (plan_.comment.empty()) return 0;
        std::string_view comment = plan_.comment;
        if (container_.max_comment != 0 && comment.size() > container_.max_comment) {
            comment = utf8_prefix(comment, container_.max_comment);
            result_.notes.push_back(current_.shown + ": the comment is cut to its first " +
                                    std::to_string(comment.size()) + " of " +
                                    std::to_string(plan_.comment.size()) + " bytes; " +
                                    std::string(container_.title) + " files keep no more");
        }
        const std::string text(comment);
        // The library refuses the comment for a format without one.
        if (!container_.comment || sf_set_string(current_.sf, SF_STR_COMMENT, text.c_str()) != 0) {
            result_.notes.push_back(current_.path + ": this format keeps no comment; " +
                                    std::to_string(text.size()) + " bytes dropped");
            return 0;
        }
        current_.comment = text.size();
        return text.size() + 16;
    }

    // The title, artist and date where the format keeps them; returns the header bytes
    // they take.
    size_t set_fields() {
        size_t bytes = 0;
        for (size_t i = 0; i < MetadataFields.size(); ++i) {
            const MetadataField& field = MetadataFields[i];
            const std::string& value = plan_.fields[i];
            if (value.empty()) continue;
            const std::string text(container_.max_comment != 0
                                       ? utf8_prefix(value, container_.max_comment)
                                       : std::string_view(value));
            if (!(container_.*field.kept) ||
                sf_set_string(current_.sf, field.string_type, text.c_str()) != 0) {
                result_.notes.push_back(current_.path + ": " + std::string(container_.title) +
                                        " files keep no " + std::string(field.name) + "; \"" +
                                        std::string(field.lead) + value + "\" dropped");
                continue;
            }
            if (text.size() < value.size())
                result_.notes.push_back(current_.path + ": the " + std::string(field.name) +
                                        " is cut to its first " + std::to_string(text.size()) +
                                        " bytes");
            bytes += text.size() + 16;
        }
        return bytes;
    }

    // The cue points of this file that the format holds: as many as fit in the header
    // beside the comment's `header_used` bytes, the rest counted and said.
    void set_cues(size_t run, size_t header_used) {
        std::vector<SF_CUE_POINT> points;
        uint64_t over = 0;
        size_t header = header_used;
        for (const Cue& c : plan_.cues) {
            const Place at = settled(c.at);
            if (!in_file(at, run)) continue;
            SF_CUE_POINT p{};
            const std::string_view label =
                utf8_prefix(c.label, std::min(container_.max_label, sizeof p.name - 1));
            const size_t bytes = container_.cue_bytes(label.size());
            if (container_.cues && (points.size() == container_.max_cues ||
                                    header + bytes > container_.header_bytes)) {
                ++over;
                continue;
            }
            header += bytes;
            p.indx = static_cast<int32_t>(points.size() + 1);
            p.position = static_cast<uint32_t>(output_frame(at));
            p.fcc_chunk = 0x61746164;  // "data"
            p.sample_offset = p.position;
            std::memcpy(p.name, label.data(), label.size());
            points.push_back(p);
            current_.labels.push_back(c.label);
        }
        current_.cues = points.size();
        if (over > 0)
            result_.notes.push_back(current_.shown + ": " + std::to_string(over) +
                                    " cue point(s) past the first " +
                                    std::to_string(points.size()) + " not kept; " +
                                    std::string(container_.title) + " files hold no more");
        if (points.empty()) return;
        std::vector<uint8_t> cues(sizeof(uint32_t) + points.size() * sizeof(SF_CUE_POINT));
        const auto count = static_cast<uint32_t>(points.size());
        std::memcpy(cues.data(), &count, sizeof count);
        std::memcpy(cues.data() + sizeof count, points.data(),
                    points.size() * sizeof(SF_CUE_POINT));
        // The sound-file library takes cue points for FLAC and Ogg files too, and writes none.
        if (!container_.cues || large_ ||
            sf_command(current_.sf, SFC_SET_CUE, cues.data(), static_cast<int>(cues.size())) !=
                SF_TRUE) {
            result_.notes.push_back(current_.shown + ": this format keeps no cue points; " +
                                    std::to_string(points.size()) + " dropped");
            current_.labels.clear();
            current_.cues = 0;
        }
    }

    void set_loops(size_t run) {
        SF_INSTRUMENT instrument{};
        instrument.basenote = 60;
        instrument.velocity_hi = 127;
        instrument.key_hi = 127;
        unsigned dropped = 0;
        unsigned empty = 0;
        for (const Loop& l : plan_.loops) {
            const Place start = settled(l.start);
            if (!in_file(start, run)) continue;  // another file's
            // One that ends where it starts holds nothing, even at the end of a file, whose
            // place is also the start of the next.
            const bool same_place = l.end.run == l.start.run && l.end.frame <= l.start.frame;
            if (same_place || (in_file(l.end, run) && output_frame(l.end) <= output_frame(start))) {
                ++empty;  // around no sound: nothing to loop
                continue;
            }
            if (!in_file(l.end, run) ||
                instrument.loop_count == static_cast<int>(std::size(instrument.loops))) {
                ++dropped;
                continue;
            }
            auto& to = instrument.loops[instrument.loop_count++];
            to.mode = SF_LOOP_FORWARD;
            to.start = static_cast<uint32_t>(output_frame(start));
            to.end = static_cast<uint32_t>(output_frame(l.end));
            to.count = l.count;
        }
        // Only a WAV file's sampler chunk keeps them: in an AIFF file the library's loops
        // take the place of the cue points and neither is written.
        if (instrument.loop_count > 0 && (!container_.loops || large_ ||
                                          sf_command(current_.sf, SFC_SET_INSTRUMENT, &instrument,
                                                     sizeof instrument) != SF_TRUE))
            dropped += static_cast<unsigned>(instrument.loop_count);
        if (dropped > 0)
            result_.notes.push_back(current_.shown + ": " + std::to_string(dropped) +
                                    " loop(s) not kept (across files, over 16, or a format "
                                    "without sampler loops)");
        if (empty > 0)
            result_.notes.push_back(current_.shown + ": " + std::to_string(empty) +
                                    " loop(s) around no sound not kept");
    }

    // Card bytes as signed samples shifted up by `shift` into `out`, mono doubled into
    // stereo.
    template <typename Sample, int Shift>
    static void put_samples(std::span<const uint8_t> bytes, int in_channels, int out_channels,
                            Sample* out) {
        const size_t frames = bytes.size() / static_cast<size_t>(in_channels);
        Sample* __restrict to = out;
        const uint8_t* __restrict from = bytes.data();
        // The card's offset binary is two's complement with its top bit flipped. Runs of
        // a fixed length let the compiler use vector instructions.
        const auto convert = [](uint8_t b) {
            using Unsigned = std::make_unsigned_t<Sample>;
            return static_cast<Sample>(
                static_cast<Unsigned>(static_cast<Unsigned>(b ^ 0x80) << Shift));
        };
        if (in_channels == out_channels) {
            constexpr size_t Run = 64;
            const size_t n = frames * static_cast<size_t>(out_channels);
            size_t i = 0;
            for (; i + Run <= n; i += Run)
                for (size_t k = 0; k < Run; ++k) to[i + k] = convert(from[i + k]);
            for (; i < n; ++i) to[i] = convert(from[i]);
        } else if (out_channels == 1) {
            // Stereo as one channel: the mean of the two, exact in 16 bits and more.
            for (size_t i = 0; i < frames; ++i)
                to[i] = static_cast<Sample>(
                    (int64_t{convert(from[2 * i])} + int64_t{convert(from[2 * i + 1])}) / 2);
        } else {
            for (size_t i = 0; i < frames; ++i) to[2 * i] = to[2 * i + 1] = convert(from[i]);
        }
    }

    bool put_frames(const int* frames, size_t n) {
        return sf_writef_int(current_.sf, frames, static_cast<sf_count_t>(n)) ==
               static_cast<sf_count_t>(n);
    }

    // Resampled frames are written up to the run's planned length, so that every later
    // cue and loop lands where the plan put it.
    bool put_resampled(const float* frames, size_t n) {
        const uint64_t planned = output_frames(plan_.runs[run_]);
        n = static_cast<size_t>(std::min<uint64_t>(n, planned - std::min(planned, run_out_)));
        run_out_ += n;
        ints_.resize(n * size_t(target_.channels));
        for (size_t i = 0; i < ints_.size(); ++i) {
            const double v =
                std::clamp(double(frames[i]) * 2147483648.0, -2147483648.0, 2147483647.0);
            ints_[i] = static_cast<int>(std::lrint(v));
        }
        return put_frames(ints_.data(), n);
    }

    bool resample(const float* in, size_t frames) {
        const auto channels = static_cast<size_t>(target_.channels);
        while (true) {
            resampled_.resize(4096 * channels);
            size_t used = 0;
            size_t made = 0;
            if (soxr_process(resampler_, in, frames, &used, resampled_.data(), 4096, &made) !=
                nullptr)
                return false;
            if (!put_resampled(resampled_.data(), made)) return false;
            if (in != nullptr) {
                in += used * channels;
                frames -= used;
                if (frames == 0 && made < 4096) return true;
            } else if (made == 0) {
                return true;
            }
        }
    }

    bool finish_run() {
        if (resampler_ == nullptr) return true;
        bool ok = data_.flush() && resample(nullptr, 0);
        const uint64_t planned = output_frames(plan_.runs[run_]);
        if (ok && run_out_ < planned) {
            std::vector<float> silence((planned - run_out_) * size_t(target_.channels), 0.0f);
            ok = put_resampled(silence.data(), planned - run_out_);
        }
        soxr_delete(resampler_);
        resampler_ = nullptr;
        return ok;
    }

    bool close_output(std::string& err) {
        if (current_.sf == nullptr) return true;
        const bool flushed = data_.flush();
        // With no samples written the library leaves the header as it first wrote it, the
        // sizes counting no comment and no chunks behind it.
        if (flushed && current_.frames == 0 && container_.max_data_bytes != 0)
            sf_command(current_.sf, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        const bool closed = sf_close(current_.sf) == 0 && flushed;
        current_.sf = nullptr;
        const bool labelled = !closed || !container_.cue_labels_after_data || large_ ||
                              current_.labels.empty() ||
                              append_wav_labels(current_.fd, current_.labels);
        if (!closed || !labelled) {
            current_.file.reset();
            err = "cannot write " + current_.shown;
            return false;
        }
        if (!reads_back(err)) {
            current_.file.reset();
            return false;
        }
        finished_.push_back(std::move(current_.file));
        result_.files.push_back(current_.path);
        return true;
    }

    // The written file read back as a reader of the format reads it: a header the library
    // made wrong is found before the file takes the place of the output.
    bool reads_back(std::string& err) const {
        SF_INFO info{};
        // Through the descriptor's own name: the file may have none of its own yet, and a
        // reader of its own keeps the writer's file position where it is.
        const std::string own = "/proc/self/fd/" + std::to_string(current_.fd);
        SNDFILE* f = sf_open(own.c_str(), SFM_READ, &info);
        std::string wrong;
        if (f == nullptr) {
            wrong = sf_strerror(nullptr);
        } else {
            // Vorbis and FLAC streams may count their frames differently from what went in.
            if (container_.max_data_bytes != 0 &&
                static_cast<uint64_t>(info.frames) != current_.frames)
                wrong = std::to_string(info.frames) + " frames instead of " +
                        std::to_string(current_.frames);
            std::vector<uint8_t> storage(sizeof(uint32_t) +
                                         (current_.cues + 1) * sizeof(SF_CUE_POINT));
            uint32_t cues = 0;
            if (current_.cues > 0 && sf_command(f, SFC_GET_CUE, storage.data(),
                                                static_cast<int>(storage.size())) == SF_TRUE)
                std::memcpy(&cues, storage.data(), sizeof cues);
            if (wrong.empty() && cues != current_.cues)
                wrong = std::to_string(cues) + " cue points instead of " +
                        std::to_string(current_.cues);
            const char* comment = sf_get_string(f, SF_STR_COMMENT);
            if (wrong.empty() && current_.comment > 0 &&
                (comment == nullptr || std::strlen(comment) != current_.comment))
                wrong = "its comment lost";
            sf_close(f);
        }
        if (wrong.empty()) return true;
        err = "cannot write " + current_.shown + ": the file written reads back wrong (" + wrong +
              ")";
        return false;
    }

public:
    // Takes back every file this export wrote: a failed export leaves nothing behind.
    void abandon() {
        if (resampler_ != nullptr) soxr_delete(resampler_);
        resampler_ = nullptr;
        if (current_.sf != nullptr) {
            sf_close(current_.sf);
            current_.sf = nullptr;
        }
        current_.file.reset();
    }
    void remove_written() {
        finished_.clear();
        result_.files.clear();
    }

private:
    std::span<const uint8_t> file_;
    const Plan& plan_;
    std::string out_;
    const Container& container_;
    const ExportOptions& options_;
    ExportResult& result_;
    Progress* progress_;
    Format target_;
    bool large_ = false;  // written in the container's large format
    std::vector<uint64_t> run_base_;
    uint64_t total_ = 0;
    uint64_t total_output_frames_ = 0;  // of the one output file without splitting
    uint64_t largest_file_samples_ = 0;
    uint64_t done_ = 0;
    OutputFile current_;
    AlignedWrites data_;                                 // the plain WAV outputs' samples
    std::vector<std::unique_ptr<TargetFile>> finished_;  // complete, not yet in place
    size_t run_ = 0;
    uint64_t run_out_ = 0;
    soxr_t resampler_ = nullptr;
    std::vector<int> ints_;
    std::vector<short> shorts_;
    std::vector<float> floats_;
    std::vector<float> resampled_;
};

bool RenderSink::play(std::span<const uint8_t> samples, uint8_t time_constant, bool stereo) {
    const int channels = stereo ? 2 : 1;
    const Format f{rate_.rate(time_constant, stereo), channels};
    if (plan.runs.empty() || plan.runs.back().format != f) {
        half_frame_.reset();
        plan.runs.push_back({f, 0});
        if (writer_ != nullptr && !writer_->begin_run(plan.runs.size() - 1, error)) {
            write_failed = true;
            return false;
        }
    }
    std::span<const uint8_t> whole = samples;
    if (stereo) {
        frames_.clear();
        if (half_frame_) frames_.push_back(*half_frame_);
        frames_.insert(frames_.end(), samples.begin(), samples.end());
        half_frame_.reset();
        if (frames_.size() % 2 != 0) {
            half_frame_ = frames_.back();
            frames_.pop_back();
        }
        whole = frames_;
    }
    plan.samples += whole.size();
    if (plan.samples > max_samples_) {
        too_long = true;
        return false;
    }
    plan.runs.back().frames += whole.size() / static_cast<size_t>(channels);
    if (writer_ != nullptr && !whole.empty() && !writer_->write(whole)) {
        write_failed = true;
        return false;
    }
    return true;
}

std::string walk_error(uint16_t code) {
    switch (code) {
        case card::DriverBadBlock:
            return "a block type above 8 stops playing";
        case card::DriverReadError:
            return "the file ends inside a block";
        case card::DriverBadVoiceFile:
            return "a Voice block of an unknown pack type stops playing";
        default:
            return "the blocks stop playing (driver error " + std::to_string(code) + ")";
    }
}

}  // namespace

std::string split_part_name(const std::string& out, size_t n) {
    const std::filesystem::path p(out);
    return (p.parent_path() /
            (p.stem().string() + "-" + std::to_string(n) + p.extension().string()))
        .string();
}

bool export_voice(std::span<const uint8_t> file, const std::string& out,
                  const ExportOptions& options, ExportResult& result, std::string& err,
                  Progress* progress) {
    result = {};
    const Container* container =
        container_for(out == StandardOutput ? "out." + options.stdout_type : out);
    if (container == nullptr) {
        err = out + ": the extension names no output format (" + container_names() + ")";
        return false;
    }
    // Other programs' sound data blocks are no card blocks for the drivers' walker.
    if (has_sound_data(file)) return export_sound(file, out, *container, options, result, err);
    RenderSink planner(file, options, nullptr);
    bool unterminated = false;
    {
        FileBytesSource source(file);
        const uint16_t e = drivers::play_blocks(source, planner);
        planner.end();
        if (planner.too_long) {
            err = "the file plays for more than " + std::to_string(options.max_samples) +
                  " samples, " + std::to_string(options.max_blocks) + " blocks or " +
                  std::to_string(options.max_text_bytes) + " bytes of text; not written";
            return false;
        }
        unterminated =
            e == card::DriverReadError && planner.ran_out_between_blocks(file, source.position());
        if (e != 0 && !unterminated) {
            err = walk_error(e);
            return false;
        }
    }
    const Plan& plan = planner.plan;
    uint64_t frames = 0;
    for (const Run& r : plan.runs) frames += r.frames;
    if (frames == 0 && !container->empty) {
        err = "the file plays no sound, and a " + std::string(container->title) +
              " file of no samples reads back as one of unknown length; not written";
        return false;
    }
    Writer writer(file, plan, out, *container, options, result, progress);
    RenderSink renderer(file, options, &writer);
    FileBytesSource source(file);
    bool ok = writer.fits(err) && writer.start(err);
    if (ok) {
        drivers::play_blocks(source, renderer);
        ok = !renderer.write_failed && writer.finish(err);
        if (!ok && err.empty())
            err = renderer.error.empty() ? "cannot write " + shown_name(out) : renderer.error;
    }
    if (!ok) {
        writer.abandon();
        writer.remove_written();
        return false;
    }
    result.frames = frames;
    result.endless_loops = plan.endless_loops;
    if (unterminated)
        result.notes.push_back("the file ends without a Terminator; exported up to its end");
    if (plan.dropped_cues > 0)
        result.notes.push_back(std::to_string(plan.dropped_cues) + " cue(s) past the first " +
                               std::to_string(RenderSink::MaxCues) + " not kept");
    if (plan.dropped_loops > 0)
        result.notes.push_back(std::to_string(plan.dropped_loops) + " loop(s) past the first " +
                               std::to_string(RenderSink::MaxCues) + " not kept");
    if (plan.cut_texts > 0)
        result.notes.push_back(std::to_string(plan.cut_texts) + " text(s) cut: a cue label keeps " +
                               std::to_string(RenderSink::MaxLabel) + " bytes, the comment " +
                               std::to_string(RenderSink::MaxComment));
    if (plan.endless_loops > 0)
        result.notes.push_back(std::to_string(plan.endless_loops) + " endless loop(s) played once");
    if (plan.deep_loops > 0)
        result.notes.push_back(
            std::to_string(plan.deep_loops) +
            (options.loops == LoopMode::Keep
                 ? " loop(s) not kept: nested more than 16 deep, they play once"
                 : " loop(s) nested more than 16 deep played once, as the drivers play them"));
    return true;
}

}  // namespace qvtool
