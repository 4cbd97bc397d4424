// qvtool: voice files listed, checked and turned into standard audio files and back.
// Exit status: 0 all went well, 1 a file failed, 2 the command line was wrong.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "host/dos/host_options.h"
#include "qvtool/containers.h"
#include "qvtool/export.h"
#include "qvtool/import/import.h"
#include "qvtool/progress.h"
#include "qvtool/report.h"
#include "qvtool/survey.h"
#include "qvtool/voice_file.h"

namespace {

constexpr int Ok = 0;
constexpr int FileFailed = 1;
constexpr int Usage = 2;

void complain(const std::string& what) {
    std::fprintf(stderr, "qvtool: %s\n", what.c_str());
}

// The survey of a voice file; false, said on standard error, when it cannot be read.
bool survey_file(const std::string& path, qvtool::Survey& s,
                 qvtool::SurveyListener* listener = nullptr) {
    qvtool::FileBytes file;
    std::string err;
    if (!qvtool::load_voice_file(path, file, err)) {
        complain(path + ": " + err);
        return false;
    }
    s = qvtool::survey(file.bytes(), listener);
    return true;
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

int run_check(const std::vector<std::string>& files) {
    int status = Ok;
    for (const std::string& path : files) {
        qvtool::Survey s;
        if (!survey_file(path, s)) {
            status = FileFailed;
            continue;
        }
        std::puts(qvtool::check_line(path, s).c_str());
        if (s.fault) status = FileFailed;
    }
    return status;
}

// IN OUT, or IN... DIRECTORY with each output named after its input and `type`.
int run_export(const std::vector<std::string>& paths, const std::string& type,
               const qvtool::ExportOptions& options) {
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
    for (const auto& job : jobs) {
        if (qvtool::container_for(job.second) == nullptr) {
            complain(job.second + ": the extension names no output format (" +
                     qvtool::container_names() + ")");
            return Usage;
        }
    }
    int status = Ok;
    for (const auto& [in, out] : jobs) {
        qvtool::FileBytes file;
        std::string err;
        qvtool::ExportResult result;
        qvtool::Progress progress(stderr, "qvtool: " + in);
        if (!qvtool::load_voice_file(in, file, err, true) ||
            !qvtool::export_voice(file.bytes(), out, options, result, err, &progress)) {
            progress.done();
            complain(in + ": " + err);
            status = FileFailed;
            continue;
        }
        progress.done();
        for (const std::string& note : result.notes) complain(in + ": " + note);
    }
    return status;
}

int run_import(const std::string& in, const std::string& out, const qvtool::ImportOptions& o) {
    std::string err;
    std::vector<std::string> notes;
    if (!qvtool::import_file(in, out, o, err, &notes)) {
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

    qvtool::ExportOptions export_options;
    std::string loops = "play";
    std::string type = "wav";
    std::vector<std::string> export_paths;
    auto* exporter = app.add_subcommand(
        "export", "Render a voice file as the voice driver plays it into an audio file (" +
                      qvtool::container_names() + ").");
    exporter->add_option("PATHS", export_paths, "IN.VOC OUT.wav, or IN.VOC... DIRECTORY")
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
    exporter->add_option("-t,--type", type, "Output type when writing into a directory")
        ->check(CLI::IsMember(types))
        ->capture_default_str();
    exporter->add_flag("--card-rate", export_options.card_rate,
                       "Rates of Extended blocks as the 8-bit card plays them, not as stored");

    qvtool::ImportOptions import_options;
    std::string import_in;
    std::string import_out;
    bool no_dither = false;
    std::vector<int> silence;
    auto* importer =
        app.add_subcommand("import", "Turn an audio file into a voice file the card plays.");
    importer->add_option("IN", import_in, "Audio file")->required();
    importer->add_option("OUT", import_out, "Voice file to write")->required();
    importer->add_flag("--no-dither", no_dither, "Cut to 8 bits without dither");
    importer->add_flag("--mono", import_options.mono, "Mix stereo down to one channel");
    importer->add_option("--pack", import_options.pack, "Pack 2:1, 3:1 or 4:1")
        ->check(CLI::IsMember({2, 3, 4}));
    importer->add_option("--rate", import_options.rate,
                         "Resample to the card rate nearest this many Hz (packing needs 11235 or less)")
        ->check(CLI::PositiveNumber);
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
    if (check->parsed()) return run_check(files);
    if (exporter->parsed()) {
        export_options.loops = loops == "keep" ? qvtool::LoopMode::Keep : qvtool::LoopMode::Play;
        return run_export(export_paths, type, export_options);
    }
    import_options.dither = !no_dither;
    if (!silence.empty()) {
        import_options.silence = true;
        import_options.silence_level = silence[0];
        import_options.silence_min = silence[1];
    }
    return run_import(import_in, import_out, import_options);
}
