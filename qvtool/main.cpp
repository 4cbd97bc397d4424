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
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos/host_options.h"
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
constexpr int FileFailed = 1;
constexpr int Usage = 2;

void complain(const std::string& what) {
    std::fprintf(stderr, "qvtool: %s\n", what.c_str());
}

constexpr std::array<std::string_view, 4> Commands = {"info", "check", "export", "import"};

// Edits (a letter put in, left out, changed or two swapped) that turn `a` into `b`.
size_t edits(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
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
    const std::string first = argc > 1 ? argv[1] : "";
    if (!first.empty() && first[0] == '-') return false;
    if (std::find(Commands.begin(), Commands.end(), first) != Commands.end()) return false;
    const std::string list = "info, check, export or import";
    if (first.empty()) {
        complain("A subcommand is required: " + list + " (qvtool --help says more)");
        return true;
    }
    std::string_view nearest;
    size_t best = 3;
    for (const std::string_view c : Commands) {
        const size_t e = edits(first, c);
        if (e < best) {
            best = e;
            nearest = c;
        }
    }
    complain("'" + first + "' is not a command" +
             (nearest.empty() ? "" : "; did you mean '" + std::string(nearest) + "'?") +
             " The commands are " + list + ".");
    return true;
}

// The survey of a voice file; false, said on standard error, when it cannot be read.
bool survey_file(const std::string& path, qvtool::Survey& s,
                 qvtool::SurveyListener* listener = nullptr, qvtool::FileBytes* kept = nullptr) {
    qvtool::FileBytes local;
    qvtool::FileBytes& file = kept != nullptr ? *kept : local;
    std::string err;
    if (!qvtool::load_voice_file(path, file, err)) {
        complain(path + ": " + err);
        return false;
    }
    s = qvtool::survey(file.bytes(), listener);
    if (file.shrank()) {
        complain(path + ": " + qvtool::FileBytes::ShrankReason);
        return false;
    }
    return true;
}

// An output that is one of the inputs, by whatever name, would destroy it: refused, said
// on standard error.
bool output_is_an_input(const std::vector<std::string>& inputs, const std::string& out) {
    if (out == qvtool::StandardOutput) return false;
    for (const std::string& in : inputs) {
        if (qvtool::same_file(in, out)) {
            complain(out + ": the output is the input " + in + "; nothing written");
            return true;
        }
    }
    return false;
}

// A --split export writes numbered names beside `out`: one of those that is an input would
// be destroyed as `out` itself would.
bool a_part_is_an_input(const std::vector<std::string>& inputs, const std::string& out) {
    const std::filesystem::path named(out);
    const std::string before = named.stem().string() + "-";
    const std::string after = named.extension().string();
    std::error_code ec;
    const std::filesystem::path folder = named.parent_path().empty() ? "." : named.parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= before.size() + after.size() || !name.starts_with(before) ||
            !name.ends_with(after))
            continue;
        const std::string digits =
            name.substr(before.size(), name.size() - before.size() - after.size());
        if (digits.size() > 9 || digits[0] == '0' ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (output_is_an_input(inputs, qvtool::split_part_name(out, std::stoul(digits))))
            return true;
    }
    return false;
}

int run_info(const std::vector<std::string>& files, bool json) {
    int status = Ok;
    bool first = true;
    if (json) std::fputs("[", stdout);
    for (const std::string& path : files) {
        qvtool::Survey s;
        qvtool::InfoPrinter printer(stdout, path, json, first);
        if (!survey_file(path, s, &printer)) {
            status = FileFailed;
            continue;
        }
        printer.end(s);
        first = false;
    }
    if (json) std::fputs("\n]\n", stdout);
    return status;
}

int run_check(const std::vector<std::string>& files, bool json) {
    int status = Ok;
    const char* separator = "[\n";
    for (const std::string& path : files) {
        qvtool::Survey s;
        qvtool::FileBytes file;
        if (!survey_file(path, s, nullptr, &file)) {
            status = FileFailed;
            continue;
        }
        if (json) {
            std::fputs(separator, stdout);
            separator = ",\n";
            const auto map = qvtool::salvage_map(file.bytes(), s);
            std::fputs(qvtool::check_json(path, s, map).c_str(), stdout);
        } else {
            std::puts(qvtool::check_line(path, s).c_str());
        }
        if (s.fault) status = FileFailed;
    }
    if (json) std::fputs(*separator == '[' ? "[]\n" : "\n]\n", stdout);
    return status;
}

// IN OUT, or IN... DIRECTORY with each output named after its input and `type`.
int run_export(const std::vector<std::string>& paths, const std::string& type,
               const qvtool::ExportOptions& options, bool salvage) {
    std::vector<std::pair<std::string, std::string>> jobs;
    const std::string& last = paths.back();
    if (paths.size() == 2 && !std::filesystem::is_directory(last)) {
        jobs.emplace_back(paths[0], last);
    } else {
        if (!std::filesystem::is_directory(last)) {
            complain(last + ": with several input files the last argument must be a directory");
            return Usage;
        }
        for (size_t i = 0; i + 1 < paths.size(); ++i) {
            const std::filesystem::path in(paths[i]);
            jobs.emplace_back(paths[i],
                              (std::filesystem::path(last) / in.stem()).string() + "." + type);
        }
    }
    if (jobs.size() == 1 && jobs[0].second == qvtool::StandardOutput && options.split) {
        complain("--split writes several files; standard output takes one");
        return Usage;
    }
    std::vector<std::string> inputs(paths.begin(), paths.end() - 1);
    std::map<std::filesystem::path, std::string> outputs;  // output name: its input
    for (const auto& [in, out] : jobs) {
        const std::string named_by = out == qvtool::StandardOutput ? "out." + type : out;
        if (qvtool::container_for(named_by) == nullptr) {
            complain(out + ": the extension names no output format (" + qvtool::container_names() +
                     ")");
            return Usage;
        }
        if (output_is_an_input(inputs, out) || (options.split && a_part_is_an_input(inputs, out)))
            return Usage;
        std::error_code ec;
        const auto name = std::filesystem::weakly_canonical(out, ec);
        const auto [taken, added] = outputs.emplace(ec ? std::filesystem::path(out) : name, in);
        if (!added) {
            complain(taken->second + " and " + in + " would both be written to " + out +
                     "; nothing written");
            return Usage;
        }
    }
    int status = Ok;
    for (const auto& [in, out] : jobs) {
        qvtool::FileBytes file;
        std::string err;
        qvtool::ExportResult result;
        qvtool::Progress progress(stderr, "qvtool: " + in);
        bool damaged = false;
        if (!qvtool::load_voice_file(in, file, err, true) ||
            !(salvage ? qvtool::export_salvaged(file.bytes(), out, options, result, err, &progress,
                                                damaged)
                      : qvtool::export_voice(file.bytes(), out, options, result, err, &progress))) {
            progress.done();
            // A write from a file that lost its end fails; the input is what went wrong.
            if (file.shrank()) err = qvtool::FileBytes::ShrankReason;
            complain(in + ": " + err);
            status = FileFailed;
            continue;
        }
        progress.done();
        for (const std::string& note : result.notes) complain(in + ": " + note);
        if (damaged) status = FileFailed;
    }
    return status;
}

int run_import(const std::string& in, const std::string& out, const qvtool::ImportOptions& o) {
    std::string err;
    if (!qvtool::check_import_options(o, err)) {
        complain(err);
        return Usage;
    }
    if (in != "-") {
        // Said here in the system's words: the sound-file library words a missing file as
        // its own "System error".
        const int fd = ::open(in.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            const int error = fd < 0 ? errno : EISDIR;
            if (fd >= 0) ::close(fd);
            complain(in + ": cannot open: " + std::strerror(error));
            return FileFailed;
        }
        ::close(fd);
    }
    if (output_is_an_input({in}, out)) return Usage;
    std::vector<std::string> notes;
    qvtool::Progress progress(stderr, "qvtool: " + in);
    const bool ok = qvtool::import_file(in, out, o, err, &notes, &progress);
    progress.done();
    if (!ok) {
        complain(in + ": " + err);
        return FileFailed;
    }
    for (const std::string& note : notes) complain(in + ": " + note);
    return Ok;
}

}  // namespace

int main(int argc, char** argv) {
    // A file grown past the size limit is a failed write, said and cleaned up like a full
    // disk, not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (wrong_command(argc, argv)) return Usage;
    CLI::App app{"Lists, checks, exports and imports voice files."};
    app.name("qvtool");
    app.set_version_flag(
        "--version", "qvtool (Quorvial voice tools) " + std::string(host::dos::toolset_version()));
    app.require_subcommand(1);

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
    std::string loops = "play";
    std::string type = "wav";
    std::vector<std::string> export_paths;
    auto* exporter = app.add_subcommand(
        "export", "Render a voice file as the voice driver plays it into an audio file (" +
                      qvtool::container_names() + ").");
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
    std::vector<std::string> types;
    for (const qvtool::Container& c : qvtool::containers()) types.emplace_back(c.name);
    exporter
        ->add_option("-t,--type", type,
                     "Output type when writing into a directory or to standard output")
        ->check(CLI::IsMember(types))
        ->capture_default_str();
    exporter->add_flag("--card-rate", export_options.card_rate,
                       "Rates of Extended blocks as the 8-bit card plays them, not as stored");
    bool salvage = false;
    exporter->add_flag("--salvage", salvage,
                       "Of a damaged file, write the whole blocks and say what was skipped "
                       "(exit 1)");

    qvtool::ImportOptions import_options;
    std::string import_in;
    std::string import_out;
    bool no_dither = false;
    std::vector<int> silence;
    auto* importer =
        app.add_subcommand("import", "Turn an audio file into a voice file the card plays.");
    importer->add_option("IN", import_in, "Audio file")->required();
    importer->add_option("OUT", import_out, "Voice file to write (-: standard output)")->required();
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
                long hz = 0;
                try {
                    hz = std::stol(value, &used);
                } catch (const std::exception&) {
                    used = 0;
                }
                return used == value.size() && hz > 0 && hz <= 1000000
                           ? std::string()
                           : "must be a whole number of Hz from 1 to 1000000, not " + value;
            },
            "HZ"));
    importer->add_option("--silence", silence, "Suppress silence: LEVEL,MIN")
        ->delimiter(',')
        ->expected(2);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? Ok : Usage;
    }

    if (info->parsed()) return run_info(files, json);
    if (check->parsed()) return run_check(files, check_json);
    if (exporter->parsed()) {
        export_options.loops = loops == "keep" ? qvtool::LoopMode::Keep : qvtool::LoopMode::Play;
        export_options.stdout_type = type;
        return run_export(export_paths, type, export_options, salvage);
    }
    import_options.dither = !no_dither;
    if (!silence.empty()) {
        import_options.silence = true;
        import_options.silence_level = silence[0];
        import_options.silence_min = silence[1];
    }
    return run_import(import_in, import_out, import_options);
}
