// qvtool: voice files listed, checked and turned into standard audio files and back.
// Exit status: 0 all went well, 1 a file failed, 2 the command line was wrong.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos/host_options.h"
#include "qvtool/batch.h"
#include "qvtool/containers.h"
#include "qvtool/export.h"
#include "qvtool/import/import.h"
#include "qvtool/output_file.h"
#include "qvtool/progress.h"
#include "qvtool/report.h"
#include "qvtool/salvage.h"
#include "qvtool/survey.h"
#include "qvtool/voice_file.h"

namespace {

constexpr int Ok = 0;
// Takes over from Ok in the loops of run_info and run_check and is not set back, so one bad file
// decides the exit status while the files after it are still handled.
constexpr int FileFailed = 1;
// Returned before any conversion starts: run_export and run_import make their checks first and
// call run_jobs last.
constexpr int Usage = 2;

void complain(const std::string& what) {
    std::fprintf(stderr, "qvtool: %s\n", what.c_str());
}

// Looked up by wrong_command before CLI11 sees the arguments, so a subcommand added in main must
// be added here too, or it is refused as unknown. The wording in wrong_command's `list` is a
// separate string to keep in step.
constexpr std::array<std::string_view, 4> Commands = {"info", "check", "export", "import"};

// Edits (a letter put in, left out, changed or two swapped) that turn `a` into `b`.
size_t edits(std::string_view a, std::string_view b) {
    // d[i][j] is the number of edits that turn the first i letters of `a` into the first j letters
    // of `b`. The extra row and column stand for the empty beginning, so i - 1 and j - 1 stay in
    // range below.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // Down to nothing, i letters are left out; in the next line, up from nothing, j letters are
    // put in.
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            // The three ways to arrive here: a letter of `a` left out, a letter of `b` put in, or
            // the last two letters matched, which costs 1 only when they differ.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbours swapped count as one edit instead of two changes. For "ifno" against
            // "info", at i = 3 and j = 3 the pairs "fn" and "nf" cross, so the cost is d[1][1] + 1
            // = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The command line names no command, or one that does not exist: said with the commands
// there are, and the one meant when a slip of one or two letters explains it. False when
// the first argument is a command or an option (CLI11 answers those).
bool wrong_command(int argc, char** argv) {
    // With no arguments argv[1] is not a string to read, so an empty one stands in; an empty
    // argument given on purpose is then treated as no command too.
    const std::string first = argc > 1 ? argv[1] : "";
    // Options may come before the command, as in `qvtool -q info X.VOC`, so a leading dash is left
    // to the real parser.
    if (!first.empty() && first[0] == '-') return false;
    if (std::find(Commands.begin(), Commands.end(), first) != Commands.end()) return false;
    const std::string list = "info, check, export or import";
    if (first.empty()) {
        complain("A subcommand is required: " + list + " (qvtool --help says more)");
        return true;
    }
    std::string_view nearest;
    // One more than the largest slip accepted: with the strict comparison below, only a distance
    // of 0 to 2 can win. "inport" is 1 from "import" and 2 from "export", so "import" is offered;
    // "in" is 2 from "info" and still gets it. On a tie the earlier entry of Commands stays.
    size_t best = 3;
    for (const std::string_view c : Commands) {
        const size_t e = edits(first, c);
        if (e < best) {
            best = e;
            nearest = c;
        }
    }
    // `nearest` is still empty when no command was close enough, and the question is then left
    // out.
    complain("'" + first + "' is not a command" +
             (nearest.empty() ? "" : "; did you mean '" + std::string(nearest) + "'?") +
             " The commands are " + list + ".");
    return true;
}

// The survey of a voice file; false, said on standard error, when it cannot be read.
bool survey_file(const std::string& path, qvtool::Survey& s,
                 qvtool::SurveyListener* listener = nullptr, qvtool::FileBytes* kept = nullptr) {
    // Holds the bytes when the caller does not want them afterwards. run_check passes its own
    // `kept`, since salvage_map reads the bytes again after this function has returned.
    qvtool::FileBytes local;
    qvtool::FileBytes& file = kept != nullptr ? *kept : local;
    std::string err;
    if (!qvtool::load_voice_file(path, file, err)) {
        complain(path + ": " + err);
        return false;
    }
    s = qvtool::survey(file.bytes(), listener);
    // Asked after the survey, because the file can lose its end while it is being walked; asked
    // earlier, that would be missed. `s` is already filled in by now, so callers must go by the
    // return value and not by what is in it.
    if (file.shrank()) {
        complain(path + ": " + qvtool::FileBytes::ShrankReason);
        return false;
    }
    return true;
}

// An output that is one of the inputs, by whatever name, would destroy it: refused, said
// on standard error. Each name is looked up once, however many files there are.
bool output_is_an_input(const std::vector<std::string>& inputs,
                        const std::vector<std::pair<std::string, std::string>>& jobs) {
    // Keyed by device and inode, so links and different spellings of one path meet in the same
    // entry. The values point into `inputs`, which outlives the map.
    std::map<std::pair<dev_t, ino_t>, const std::string*> files;
    for (const std::string& in : inputs) {
        struct stat st {};
        // An input that cannot be looked up is passed over here without a message; the conversion
        // reports it when it tries to open it. When two inputs are the same file, emplace keeps
        // the first name.
        if (::stat(in.c_str(), &st) == 0) files.emplace(std::pair(st.st_dev, st.st_ino), &in);
    }
    for (const auto& job : jobs) {
        const std::string& out = job.second;
        struct stat st {};
        // Standard output has no file to compare, and an output that does not exist yet cannot be
        // one of the inputs.
        if (out == qvtool::StandardOutput || ::stat(out.c_str(), &st) != 0) continue;
        const auto found = files.find(std::pair(st.st_dev, st.st_ino));
        if (found != files.end()) {
            complain(out + ": the output is the input " + *found->second + "; nothing written");
            return true;
        }
    }
    return false;
}

// A --split export writes numbered names beside `out`: one of those that is an input would
// be destroyed as `out` itself would.
bool a_part_is_an_input(const std::vector<std::string>& inputs, const std::string& out) {
    // The number of parts is not known before the voice file is read, so the folder is searched
    // for names that could be parts instead of counting up. For "out/song.wav" those begin with
    // "song-" and end with ".wav".
    const std::filesystem::path named(out);
    const std::string before = named.stem().string() + "-";
    const std::string after = named.extension().string();
    std::error_code ec;
    // A bare file name has an empty parent path, which cannot be opened as a directory; "." stands
    // for it.
    const std::filesystem::path folder = named.parent_path().empty() ? "." : named.parent_path();
    // With `ec` given, a folder that cannot be opened makes an empty walk and the answer false,
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The length test comes first because the two ends could otherwise overlap. "song-.wav"
        // has 9 characters, just the 5 before and the 4 after, and is passed over; "song-2.wav"
        // has one more. So `digits` below holds at least one character and digits[0] may be read.
        if (name.size() <= before.size() + after.size() || !name.starts_with(before) ||
            !name.ends_with(after))
            continue;
        const std::string digits =
            name.substr(before.size(), name.size() - before.size() - after.size());
        // Nine digits at most, so std::stoul cannot overflow: 999999999 fits in 32 bits. A leading
        // zero rules out both "0" and forms such as "01".
        if (digits.size() > 9 || digits[0] == '0' ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // The name looked up is the one split_part_name gives for this number, not the folder
        // entry itself. It goes through output_is_an_input, so an input reached through a link is
        // found as well, and the message is printed there.
        if (output_is_an_input(inputs, {{out, qvtool::split_part_name(out, std::stoul(digits))}}))
            return true;
    }
    return false;
}

int run_info(const std::vector<std::string>& files, bool json) {
    int status = Ok;
    bool first = true;
    // The brackets are written outside the loop, so the array is opened and closed whichever files
    // fail.
    if (json) std::fputs("[", stdout);
    for (const std::string& path : files) {
        qvtool::Survey s;
        qvtool::InfoPrinter printer(stdout, path, json, first);
        if (!survey_file(path, s, &printer)) {
            status = FileFailed;
            continue;
        }
        printer.end(s);
        // Cleared only once a file has been printed to its end; after a failure the next printer
        // is given the same value as the failed one.
        first = false;
    }
    if (json) std::fputs("\n]\n", stdout);
    return status;
}

int run_check(const std::vector<std::string>& files, bool json) {
    int status = Ok;
    // Serves as the text before the next entry and as the record of whether one was printed. Two
    // readable files give "[", entry, ",", entry, "]"; when none could be read it still begins
    // with '[' at the end, and "[]" is printed whole.
    const char* separator = "[\n";
    for (const std::string& path : files) {
        qvtool::Survey s;
        qvtool::FileBytes file;
        if (!survey_file(path, s, nullptr, &file)) {
            // An unreadable file has its reason on standard error and gets no entry in the JSON.
            status = FileFailed;
            continue;
        }
        if (json) {
            std::fputs(separator, stdout);
            separator = ",\n";
            // Needs both the survey and the bytes it was made from, which is why `file` lives in
            // this loop and is handed to survey_file.
            const auto map = qvtool::salvage_map(file.bytes(), s);
            std::fputs(qvtool::check_json(path, s, map).c_str(), stdout);
        } else {
            std::puts(qvtool::check_line(path, s).c_str());
        }
        // A file that was read but has a fault is still printed; only the exit status tells it
        // apart from a good one.
        if (s.fault) status = FileFailed;
    }
    if (json) std::fputs(*separator == '[' ? "[]\n" : "\n]\n", stdout);
    return status;
}

// What the command line asks of every file of a call.
struct Cli {
    bool quiet = false;    // no notes, no summary: errors only
    bool verbose = false;  // each file's decisions too
    unsigned jobs = 0;     // threads; 0: one a core
};

// The same prefix as complain, but returned instead of printed: conversions can run side by side,
// so their messages travel in the BatchItem and are printed in input order.
std::string said(const std::string& what) {
    return "qvtool: " + what;
}

// `salvage`: of a damaged file, the whole blocks are written, and the file counts as failed.
qvtool::BatchItem export_one(const std::string& in, const std::string& out,
                             const qvtool::ExportOptions& options, bool salvage, const Cli& cli,
                             qvtool::Progress* progress) {
    qvtool::BatchItem item;
    qvtool::FileBytes file;
    std::string err;
    qvtool::ExportResult result;
    // Set only through export_salvaged. The export can succeed and still leave this true, which is
    // a different outcome from the failure branch below.
    bool damaged = false;
    // The export is reached only when loading succeeded, and both kinds of failure leave their
    // reason in `err`, so one branch serves them.
    if (!qvtool::load_voice_file(in, file, err, true) ||
        !(salvage
              ? qvtool::export_salvaged(file.bytes(), out, options, result, err, progress, damaged)
              : qvtool::export_voice(file.bytes(), out, options, result, err, progress))) {
        // A write from a file that lost its end fails; the input is what went wrong.
        if (file.shrank()) err = qvtool::FileBytes::ShrankReason;
        item.ok = false;
        item.messages.push_back(said(in + ": " + err));
        return item;
    }
    // Decisions depend on -v alone and notes on -q alone: with both given, decisions are still
    // reported and notes are not.
    if (cli.verbose)
        for (const std::string& d : result.decisions) item.messages.push_back(said(in + ": " + d));
    if (!cli.quiet)
        for (const std::string& note : result.notes)
            item.messages.push_back(said(in + ": " + note));
    // Done last, so the messages of a salvaged file are kept although it counts as failed.
    if (damaged) item.ok = false;
    return item;
}

using Convert =
    std::function<qvtool::BatchItem(const std::string&, const std::string&, qvtool::Progress*)>;

// Each (input, output) pair converted by `convert`. One file has its own progress line;
// several are converted side by side, told in input order and summed up in a last line.
int run_jobs(const std::vector<std::pair<std::string, std::string>>& jobs, const Cli& cli,
             const Convert& convert) {
    // A single file gets no summary line, and its messages are printed here. The progress line is
    // ended first because both go to standard error.
    if (jobs.size() == 1) {
        qvtool::Progress progress(stderr, "qvtool: " + jobs[0].first);
        const qvtool::BatchItem item = convert(jobs[0].first, jobs[0].second, &progress);
        progress.done();
        for (const std::string& m : item.messages) std::fprintf(stderr, "%s\n", m.c_str());
        return item.ok ? Ok : FileFailed;
    }
    // `convert` is called from several threads, so what is passed in must not change shared state:
    // the callers' lambdas only read their options and return a BatchItem. It gets no Progress
    // here, as the batch has one label for the whole set.
    const qvtool::BatchSummary summary = qvtool::run_batch(
        jobs.size(), cli.jobs == 0 ? qvtool::default_jobs() : cli.jobs,
        [&](size_t i) { return convert(jobs[i].first, jobs[i].second, nullptr); }, stderr,
        "qvtool: " + std::to_string(jobs.size()) + " files");
    if (!cli.quiet) std::fprintf(stderr, "%s\n", qvtool::summary_line(summary).c_str());
    // One failed file is enough for status 1, however many others were converted.
    return summary.failed == 0 ? Ok : FileFailed;
}

// IN OUT, or IN... DIRECTORY with each output in it named after its input and
// `extension`. False, said on standard error, when several inputs name no directory.
bool pair_up(const std::vector<std::string>& paths, const std::string& extension,
             std::vector<std::pair<std::string, std::string>>& jobs) {
    // Relies on at least two paths, which the expected(2, -1) of both PATHS options ensures;
    // back() on an empty vector is undefined.
    const std::string& last = paths.back();
    // Two paths are a plain IN OUT unless the second is an existing directory; then they go on to
    // the loop below like a longer list.
    if (paths.size() == 2 && !std::filesystem::is_directory(last)) {
        jobs.emplace_back(paths[0], last);
        return true;
    }
    if (!std::filesystem::is_directory(last)) {
        complain(last + ": with several input files the last argument must be a directory");
        return false;
    }
    // Stops before the last path, which is the directory.
    for (size_t i = 0; i + 1 < paths.size(); ++i) {
        const std::filesystem::path in(paths[i]);
        // stem() drops the folder and the last extension only: "a/HELLO.VOC" into "flac" with type
        // "wav" becomes "flac/HELLO.wav", and "take.1.voc" becomes "take.1.wav". Inputs from
        // different folders can therefore meet in one name, which two_to_one_output catches.
        jobs.emplace_back(paths[i],
                          (std::filesystem::path(last) / in.stem()).string() + "." + extension);
    }
    return true;
}

// Two inputs named to one output would leave only the last: refused, said on standard error.
bool two_to_one_output(const std::vector<std::pair<std::string, std::string>>& jobs) {
    std::map<std::filesystem::path, std::string> outputs;  // output name: its input
    for (const auto& [in, out] : jobs) {
        if (out == qvtool::StandardOutput) continue;
        std::error_code ec;
        // Inodes are no help here, since the outputs may not exist yet. The part of the path that
        // exists is resolved and the rest tidied, so "out/a.wav" and "out/../out/a.wav" compare
        // equal. If that fails, the name is compared as given.
        const auto name = std::filesystem::weakly_canonical(out, ec);
        // emplace leaves an existing entry alone, so on a clash `taken` still holds the first
        // input, and the message can name both.
        const auto [taken, added] = outputs.emplace(ec ? std::filesystem::path(out) : name, in);
        if (!added) {
            complain(taken->second + " and " + in + " would both be written to " + out +
                     "; nothing written");
            return true;
        }
    }
    return false;
}

// IN OUT, or IN... DIRECTORY with each output named after its input and `type`.
int run_export(const std::vector<std::string>& paths, const std::string& type,
               const qvtool::ExportOptions& options, bool salvage, const Cli& cli) {
    std::vector<std::pair<std::string, std::string>> jobs;
    if (!pair_up(paths, type, jobs)) return Usage;
    // Only the IN OUT form can lead to standard output; outputs in a directory have file names.
    // Looking at a single job is enough.
    if (jobs.size() == 1 && jobs[0].second == qvtool::StandardOutput && options.split) {
        complain("--split writes several files; standard output takes one");
        return Usage;
    }
    if (options.split && (options.rate_hz != 0 || options.channels != 0)) {
        complain("--split keeps each run's own rate and channels; --rate and --channels make one");
        return Usage;
    }
    // The last path is the output or the directory, so it must not count as an input.
    const std::vector<std::string> inputs(paths.begin(), paths.end() - 1);
    for (const auto& job : jobs) {
        const std::string& out = job.second;
        if (options.split && a_part_is_an_input(inputs, out)) return Usage;
        // The format is chosen by extension, and "-" has none. A made-up name such as "out.flac"
        // carries the type through the same lookup.
        const std::string named_by = out == qvtool::StandardOutput ? "out." + type : out;
        const qvtool::Container* container = qvtool::container_for(named_by);
        if (container == nullptr) {
            complain(out + ": the extension names no output format (" + qvtool::container_names() +
                     ")");
            return Usage;
        }
        // A setting of one encoder given for another would be lost without a word.
        const auto wrong = [&](bool given, const char* option, std::string_view format) {
            if (!given || container->name == format) return false;
            complain(out + ": " + option + " is for " + std::string(format) + " files, not " +
                     std::string(container->title));
            return true;
        };
        // A negative value means the option was not given. 0 has to pass as given, because it is a
        // real setting of both encoders.
        if (wrong(options.compression >= 0, "--compression", "flac") ||
            wrong(options.quality >= 0, "--quality", "ogg"))
            return Usage;
    }
    // These need the complete list of jobs and come before run_jobs, so a refused command line
    // leaves every output untouched.
    if (output_is_an_input(inputs, jobs) || two_to_one_output(jobs)) return Usage;
    return run_jobs(jobs, cli,
                    [&](const std::string& in, const std::string& out, qvtool::Progress* p) {
                        return export_one(in, out, options, salvage, cli, p);
                    });
}

qvtool::BatchItem import_one(const std::string& in, const std::string& out,
                             const qvtool::ImportOptions& o, const Cli& cli,
                             qvtool::Progress* progress) {
    qvtool::BatchItem item;
    // The file is opened only to find out whether it can be, and closed again; import_file gets
    // the name, not the descriptor. O_NONBLOCK keeps a named pipe without a writer from holding up
    // open(). Standard input has no name to try.
    if (in != "-") {
        // Said here in the system's words: the sound-file library words a missing file as
        // its own "System error".
        const int fd = ::open(in.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        // A directory can be opened for reading, so a successful open() is not enough and the mode
        // has to be looked at.
        if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            // Kept in a local before the calls below, which may change errno.
            const int error = fd < 0 ? errno : EISDIR;
            if (fd >= 0) ::close(fd);
            item.ok = false;
            item.messages.push_back(said(in + ": cannot open: " + std::strerror(error)));
            return item;
        }
        ::close(fd);
    }
    std::string err;
    std::vector<std::string> notes;
    if (!qvtool::import_file(in, out, o, err, &notes, progress)) {
        item.ok = false;
        item.messages.push_back(said(in + ": " + err));
        return item;
    }
    // With -v the output's name is given as well, useful when pair_up made it from the input's.
    if (cli.verbose) item.messages.push_back(said(in + ": written to " + out));
    if (!cli.quiet)
        for (const std::string& note : notes) item.messages.push_back(said(in + ": " + note));
    return item;
}

// IN OUT, or IN... DIRECTORY with each voice file named after its input.
int run_import(const std::vector<std::string>& paths, const qvtool::ImportOptions& o,
               const Cli& cli) {
    std::string err;
    // The options are the same for the whole call, so they are checked once, before the paths. A
    // bad value is then a usage error instead of the same failure repeated for each file.
    if (!qvtool::check_import_options(o, err)) {
        complain(err);
        return Usage;
    }
    std::vector<std::pair<std::string, std::string>> jobs;
    // Used only when the last argument is a directory; in the IN OUT form the output keeps the
    // name it was given.
    if (!pair_up(paths, "voc", jobs)) return Usage;
    if (output_is_an_input({paths.begin(), paths.end() - 1}, jobs) || two_to_one_output(jobs))
        return Usage;
    return run_jobs(jobs, cli,
                    [&](const std::string& in, const std::string& out, qvtool::Progress* p) {
                        return import_one(in, out, o, cli, p);
                    });
}

}  // namespace

int main(int argc, char** argv) {
    // A file grown past the size limit is a failed write, said and cleaned up like a full
    // disk, not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Must come before app.parse, so that a mistyped command gets the suggestion instead of
    // CLI11's own message.
    if (wrong_command(argc, argv)) return Usage;
    CLI::App app{"Lists, checks, exports and imports voice files."};
    app.name("qvtool");
    app.set_version_flag(
        "--version", "qvtool (Quorvial voice tools) " + std::string(host::dos::toolset_version()));
    // Exactly one subcommand per call. The end of main relies on it: when info, check and export
    // were not parsed, it was import.
    app.require_subcommand(1);
    app.footer(
        "Examples:\n"
        "  qvtool info HELLO.VOC\n"
        "  qvtool export HELLO.VOC hello.wav\n"
        "  qvtool export --rate 44100 --channels 2 HELLO.VOC hello.flac\n"
        "  qvtool export -t flac --compression 8 *.VOC flac/     (all cores; --jobs N)\n"
        "  qvtool export HELLO.VOC - | aplay                     (standard output, WAV)\n"
        "  qvtool import song.wav SONG.VOC\n"
        "  qvtool import --rate 11025 --pack 4 *.wav voc/\n"
        "\n"
        "Exit status: 0 all went well, 1 a file failed (the others are still converted),\n"
        "2 the command line was wrong (nothing converted).\n"
        "Notes go to standard error (-q leaves only errors; -v adds each file's choices).");

    Cli cli;
    // Lets an option that a subcommand does not know go up to the main parser, so `qvtool export
    // -q ...` works like `qvtool -q export ...`.
    app.fallthrough();
    app.add_flag("-q,--quiet", cli.quiet, "Errors only: no notes, no summary");
    app.add_flag("-v,--verbose", cli.verbose, "Say what was decided for each file");
    // Shared by export and import, the two that convert; info and check do not take it. The range
    // starts at 1, so a 0 in cli.jobs can only mean that the option was not given.
    const auto jobs_option = [&](CLI::App* command) {
        command
            ->add_option("-j,--jobs", cli.jobs,
                         "Files converted side by side (default: one a core)")
            ->check(CLI::Range(1u, qvtool::MaxJobs));
    };

    // info and check can share this vector because only one of them can be parsed in a call.
    std::vector<std::string> files;
    bool json = false;
    auto* info = app.add_subcommand("info", "List each file's header, blocks and totals.");
    info->add_option("FILE", files, "Voice files")->required();
    info->add_flag("--json", json, "Print JSON for scripts");

    auto* check = app.add_subcommand(
        "check", "Exit 0 when every block is whole and well formed, else name the first fault.");
    check->add_option("FILE", files, "Voice files")->required();
    bool check_json = false;
    check->add_flag("--json", check_json,
                    "Print JSON for scripts, with the map of whole and damaged byte ranges");

    qvtool::ExportOptions export_options;
    // Kept as text because CLI11 checks it against the allowed words; it becomes a LoopMode after
    // parsing.
    std::string loops = "play";
    std::string type = "wav";
    std::vector<std::string> export_paths;
    auto* exporter = app.add_subcommand(
        "export", "Render a voice file as the voice driver plays it into an audio file (" +
                      qvtool::container_names() + ").");
    // At least two paths and no upper limit. pair_up decides later whether the last one is a file
    // or a directory.
    exporter
        ->add_option("PATHS", export_paths,
                     "IN.VOC OUT.wav, IN.VOC - (standard output), or IN.VOC... DIRECTORY")
        ->required()
        ->expected(2, -1);
    exporter
        ->add_option("--loops", loops,
                     "play: repeat loops as played; keep: play once and "
                     "write a sampler loop")
        ->check(CLI::IsMember({"play", "keep"}))
        ->capture_default_str();
    exporter->add_option("--bits", export_options.bits, "Bits a sample")
        ->check(CLI::IsMember({8, 16, 24}))
        ->capture_default_str();
    exporter->add_flag("--split", export_options.split,
                       "One file per run of equal rate and channels instead of resampling");
    // Taken from the list of containers, so a format added there is accepted by --type without a
    // change here.
    std::vector<std::string> types;
    for (const qvtool::Container& c : qvtool::containers()) types.emplace_back(c.name);
    exporter
        ->add_option("-t,--type", type,
                     "Output type when writing into a directory or to standard output")
        ->check(CLI::IsMember(types))
        ->capture_default_str();
    jobs_option(exporter);
    // 0 is outside the range, so it cannot be typed and stays free to mean "not given", which is
    // what run_export tests for. The same holds for --channels below.
    exporter
        ->add_option("--rate", export_options.rate_hz,
                     "Resample everything to this many Hz (default: the highest rate met)")
        ->check(CLI::Range(1000u, 384000u));
    exporter
        ->add_option("--channels", export_options.channels,
                     "1: stereo as the mean of its two, 2: mono doubled (default: the most met)")
        ->check(CLI::IsMember({1, 2}));
    // Held apart from export_options because the command line counts in whole levels and the
    // library from 0 to 1. -1 marks it as not given, since 0 is a valid level.
    int compression = -1;
    exporter
        ->add_option("--compression", compression,
                     "FLAC compression level 0 (fastest) to 8 (smallest), the library's 0 to 1 "
                     "in eighths (default: its own)")
        ->check(CLI::Range(0, 8));
    exporter
        ->add_option("--quality", export_options.quality,
                     "Ogg Vorbis quality from 0 (smallest) to 1 (best) (default: the library's)")
        ->check(CLI::Range(0.0, 1.0));
    exporter->add_flag("--card-rate", export_options.card_rate,
                       "Rates of Extended blocks as the 8-bit card plays them, not as stored");
    bool salvage = false;
    exporter->add_flag("--salvage", salvage,
                       "Of a damaged file, write the whole blocks and say what was skipped "
                       "(exit 1)");

    qvtool::ImportOptions import_options;
    std::vector<std::string> import_paths;
    bool no_dither = false;
    // Left empty when --silence is absent; otherwise it holds exactly two values, the level first
    // and the minimum second.
    std::vector<int> silence;
    auto* importer =
        app.add_subcommand("import", "Turn an audio file into a voice file the card plays.");
    importer
        ->add_option("PATHS", import_paths,
                     "IN OUT.VOC, IN - (standard output), or IN... DIRECTORY")
        ->required()
        ->expected(2, -1);
    jobs_option(importer);
    importer->add_flag("--no-dither", no_dither, "Cut to 8 bits without dither");
    importer->add_flag("--mono", import_options.mono, "Mix stereo down to one channel");
    importer->add_option("--pack", import_options.pack, "Pack 2:1, 3:1 or 4:1")
        ->check(CLI::IsMember({2, 3, 4}));
    importer
        ->add_option("--rate", import_options.rate,
                     "Resample to the card rate nearest this many Hz (packing needs 11235 or less)")
        ->check(CLI::Validator(
            [](const std::string& value) {
                // The library's own check words its range with every digit of the
                // largest double.
                size_t used = 0;
                // Stays 0 when std::stol throws, and so fails the hz > 0 test below.
                long hz = 0;
                try {
                    // std::stol stops at the first character that is not part of the number and
                    // reports how far it got. "44100Hz" uses 5 of 7 characters and is refused by
                    // the comparison with value.size().
                    hz = std::stol(value, &used);
                } catch (const std::exception&) {
                    used = 0;
                }
                // A CLI11 validator returns an empty string to accept a value; other text is the
                // error shown to the user.
                return used == value.size() && hz > 0 && hz <= 1000000
                           ? std::string()
                           : "must be a whole number of Hz from 1 to 1000000, not " + value;
            },
            "HZ"));
    // "--silence 4,200" is split at the comma into level 4 and minimum 200. Only the count is
    // checked here; the ranges are left to check_import_options.
    importer->add_option("--silence", silence, "Suppress silence: LEVEL,MIN")
        ->delimiter(',')
        ->expected(2);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive as exceptions too: exit() prints their text and returns 0.
        // Real errors have various codes of CLI11's own, folded into Usage to keep to the three
        // documented statuses.
        const int code = app.exit(e);
        return code == 0 ? Ok : Usage;
    }

    if (info->parsed()) return run_info(files, json);
    if (check->parsed()) return run_check(files, check_json);
    if (exporter->parsed()) {
        export_options.loops = loops == "keep" ? qvtool::LoopMode::Keep : qvtool::LoopMode::Play;
        export_options.stdout_type = type;
        // Level 8 becomes 1.0 and level 3 becomes 0.375. When the option is absent the field keeps
        // its default, which run_export must see as not given.
        if (compression >= 0) export_options.compression = compression / 8.0;
        return run_export(export_paths, type, export_options, salvage, cli);
    }
    // The flag says the opposite of the field, whose default is true, so it is turned round here.
    import_options.dither = !no_dither;
    if (!silence.empty()) {
        import_options.silence = true;
        import_options.silence_level = silence[0];
        import_options.silence_min = silence[1];
    }
    return run_import(import_paths, import_options, cli);
}
