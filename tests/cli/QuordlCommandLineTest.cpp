// What quordl says about a command line it cannot act on, its --json records besides those of
// a flash job, and its shell completion.

#include "ChildProcess.h"
#include "JsonLine.h"
#include "QuordlRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::StartsWith;

// The subcommands quordl --help lists.
std::vector<std::string> listedCommands()
{
    // Reads the list of subcommands from --help. It starts after the "Subcommands:" header and
    // ends at the first empty line; each line indented by exactly two spaces gives its first word.
    // "  flash  Write..." gives "flash", while a continuation indented by four spaces is skipped.
    const ProgramRun help = runProgram({quordlPath(), "--help"}, ".");
    std::vector<std::string> commands;
    bool inList = false;
    for (const std::string& line : help.outLines()) {
        if (line.rfind("Subcommands:", 0) == 0) {
            inList = true;
        } else if (inList && line.empty()) {
            inList = false;
        } else if (inList && line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ') {
            // A line holding only the name has no later space. find then gives npos, and substr
            // takes the rest of the line.
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    return commands;
}

TEST(QuordlCommandLine, UsageErrorsSayWhatIsWrong)
{
    const TempDir dir;
    // Its content is read back after all the cases, to show that no refused command wrote over it.
    dir.write("a.e2p", "WBattLev2\n7\n");
    std::filesystem::create_directory(dir.path() / "images");
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string errStart; // standard error starts with this
        std::string errHas;   // and holds this
    };
    // The expected messages name the folder by its absolute path, although the command line names
    // it relative to the working folder.
    const std::string folder = (dir.path() / "images").string();
    const std::vector<Case> cases = {
        {{"bogus"}, 2, "quordl: unknown command 'bogus'\nCommands:\n", "  flash "},
        // A typing mistake gets the nearest name, whether command or option.
        {{"flsh"}, 2, "quordl: unknown command 'flsh'; did you mean flash?\nCommands:\n", ""},
        {{"--bogus"}, 2, "quordl: unknown option --bogus\nCommands:\n", ""},
        {{"--verison", "devices"}, 2, "quordl: unknown option --verison; did you mean --version?\n", ""},
        {{"flash", "--bn", "x"},
         2,
         "quordl: flash: unknown option --bn; did you mean --bin?\nRun 'quordl flash --help' for its options.\n",
         ""},
        {{"check", "--settings=a.ini", "--wrokdir", "."},
         2,
         "quordl: check: unknown option --wrokdir; did you mean --workdir?\n",
         ""},
        {{"inspect", "--jsn", "a.e2p"}, 2, "quordl: inspect: unknown option --jsn; did you mean --json?\n", ""},
        {{"devices", "--all"}, 2, "quordl: devices: unknown option --all\n", ""},
        {{"help", "bogus"}, 2, "quordl: unknown command 'bogus'\n", ""},
        {{"--version", "bogus"}, 2, "quordl: unknown command 'bogus'\n", "  inspect "},
        {{}, 2, "quordl: a command is required\nCommands:\n", "Run 'quordl COMMAND --help'"},
        {{"inspect", "images"}, 1, "quordl: " + folder + " is a folder, not a file\n", ""},
        {{"inspect", "none.wpb"},
         1,
         "quordl: cannot open " + (dir.path() / "none.wpb").string() + ": No such file or directory\n",
         ""},
        {{"unpack", "images", "out.raw"}, 1, "quordl: " + folder + " is a folder, not a file\n", ""},
        {{"pack", "--target", "100", "--id", "1", "a.e2p", "images"},
         1,
         "quordl: " + folder + " is a folder, not a file\n",
         ""},
        {{"e2p-check", "a.e2p", "images"}, 70, "File not found\n", "quordl: " + folder + " is a folder, not a file\n"},
        {{"verify", "--e2p", "a.e2p"}, 2, "quordl: nothing to verify", "cannot be read back"},
        {{"check"}, 2, "quordl: nothing to do", ""},
        // Numbers are refused in plain words.
        {{"flash", "--e2p", "a.e2p", "--timeout", "1.5"},
         2,
         "quordl: flash: --timeout: 1.5 is not a whole number of seconds from 0 to 86400\n",
         "Run 'quordl flash --help'"},
        {{"check", "--e2p", "a.e2p", "--timeout", "-1"},
         2,
         "quordl: check: --timeout: -1 is not a whole number of seconds from 0 to 86400\n",
         ""},
        {{"info", "--timeout", "86401"},
         2,
         "quordl: info: --timeout: 86401 is not a whole number of seconds from 0 to 86400\n",
         ""},
        {{"station", "--count", "0"}, 2, "quordl: station: --count: 0 is not a whole number of jobs from 1 up\n", ""},
        {{"station", "--count", "99999999999"},
         2,
         "quordl: station: --count: 99999999999 is not a whole number of jobs from 1 up\n",
         ""},
        // A user's files are not written over unasked.
        {{"sample-workspace", "."}, 2, "quordl: ", " already holds files\nUse --force"},
        {{"unpack", "a.e2p", "./a.e2p"},
         2,
         "quordl: OUT is the same file as IN: " + (dir.path() / "a.e2p").string(),
         ""},
        {{"pack", "--target", "100", "--id", "1", "a.e2p", "../" + dir.path().filename().string() + "/a.e2p"},
         2,
         "quordl: OUT is the same file as IN: ",
         ""},
        // One file per option: a second name is not silently taken as another file of its kind.
        {{"check", "--bin", "a.e2p", "a.e2p"}, 2, "quordl: check: ", "not expected: a.e2p"},
        {{"check", "--e2p", "a.e2p", "--device", "one", "two"}, 2, "quordl: check: ", "not expected: two"},
    };
    // Each case runs in dir with quordl's path put first. An empty errHas checks nothing more,
    // since every text holds the empty string.
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {quordlPath()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ProgramRun run = runProgram(arguments, dir.path());
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        EXPECT_THAT(run.err, AllOf(StartsWith(c.errStart), HasSubstr(c.errHas)));
    }
    // Runs after every case, including sample-workspace without --force and the unpack and pack
    // cases whose OUT is their IN.
    EXPECT_EQ(readFileText(dir.path() / "a.e2p"), "WBattLev2\n7\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "firmware.wpb"));

    // With --force the sample files are written: firmware.wpb appears, and a.e2p, which is not one
    // of their names, is kept as it was.
    const ProgramRun forced = runProgram({quordlPath(), "sample-workspace", "--force", "."}, dir.path());
    EXPECT_EQ(forced.exitStatus, 0) << forced.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "firmware.wpb"));
    EXPECT_EQ(readFileText(dir.path() / "a.e2p"), "WBattLev2\n7\n") << "a file of another name stays";
}

// "help COMMAND" is "COMMAND --help"; a check takes a flash command line whole, including the
// options that need a handset, and touches nothing they name.
TEST(QuordlCommandLine, HelpOfACommandAndACheckOfAnyFlashCommandLine)
{
    const SampleRig rig;
    // For each command, "help COMMAND" and "COMMAND --help" must print the same standard output,
    // byte for byte.
    for (const std::string command : {"flash", "check", "devices"}) {
        const ProgramRun help = runProgram({quordlPath(), "help", command}, rig.workspace());
        const ProgramRun option = runProgram({quordlPath(), command, "--help"}, rig.workspace());
        EXPECT_EQ(help.exitStatus, 0) << help.err;
        EXPECT_EQ(help.out, option.out) << command;
    }
    EXPECT_THAT(runProgram({quordlPath(), "help"}, rig.workspace()).out, HasSubstr("Subcommands:"));

    // Mixes options that need a handset or write files. The check must accept them all and then
    // leave no capture file and no simulated flash behind.
    const std::vector<std::string> flashLine = {
        "--simulate", rig.state().string(), "--device",   "elsewhere", "--all", "--timeout", "5",
        "--capture",  "job.pcap",           "--no-check", "--verify",  "--e2p", "params.e2p"};
    std::vector<std::string> check = {quordlPath(), "check"};
    check.insert(check.end(), flashLine.begin(), flashLine.end());
    const ProgramRun run = runProgram(check, rig.workspace());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("No problem found"));
    EXPECT_FALSE(std::filesystem::exists(rig.workspace() / "job.pcap"));
    EXPECT_FALSE(std::filesystem::exists(rig.state() / "flash.bin"));
}

// Completion lists handsets on every Tab: listing the simulated ones makes none of them, so no
// state folder and no flash appear, and with nothing found it says what to check.
TEST(QuordlCommandLine, ListingHandsetsCreatesNothing)
{
    const SampleRig rig;
    // A sibling of the state folder that does not exist; listing must not create it.
    const std::filesystem::path missing = rig.state().parent_path() / "not-yet";
    const ProgramRun run = runProgram(
        {quordlPath(), "devices", "--simulate", rig.state().string(), "--simulate", missing.string()}, rig.workspace());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // One tab-separated line per handset, holding its name, path and access, in the order of the
    // --simulate arguments.
    EXPECT_EQ(run.out, "state\tsim:usb#vid_114f&pid_2810#state\tok\n"
                       "not-yet\tsim:usb#vid_114f&pid_2810#not-yet\tok\n");
    EXPECT_FALSE(std::filesystem::exists(rig.state() / "flash.bin"));
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A handset.ini its handset could not be made of is said, as a job would.
    TempDir broken;
    // A regions value the simulator cannot use, so setting up the handset fails with exit status 1
    // and the reason.
    broken.write("handset.ini", "[flash]\nregions = nonsense\n");
    const ProgramRun wrong = runProgram({quordlPath(), "devices", "--simulate", broken.str()}, rig.workspace());
    EXPECT_EQ(wrong.exitStatus, 1);
    EXPECT_THAT(wrong.err, StartsWith("quordl: cannot set up the simulated handset: "));

    // Nothing found: where to look. (No simulator runs in this empty socket folder.)
    const TempDir sockets;
    // XDG_RUNTIME_DIR points at an empty folder, so no simulator socket is found there.
    const ProgramRun none =
        runProgram({quordlPath(), "devices"}, rig.workspace(), {"XDG_RUNTIME_DIR=" + sockets.str()});
    // The check is skipped when something was listed, because a real handset on this machine may
    // have been found.
    if (none.out.empty()) { // a real handset on this machine would be listed
        EXPECT_EQ(none.exitStatus, 1);
        EXPECT_THAT(none.err, AllOf(StartsWith("quordl: no handset found"), HasSubstr("quor-handset-sim")));
    }
}

TEST(QuordlCommandLine, JsonRecordsOfDevicesInfoAndInspect)
{
    const SampleRig rig;
    // Runs quordl in the workspace, expects exit status 0, and parses every line of standard
    // output. recordBody with its default then removes schema, time, job and device.
    const auto records = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {quordlPath()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ProgramRun run = runProgram(command, rig.workspace());
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        std::vector<JsonObject> objects;
        for (const std::string& line : run.outLines()) {
            std::string problem;
            const auto object = parseJsonLine(line, problem);
            EXPECT_TRUE(object) << line << ": " << problem;
            if (object)
                objects.push_back(recordBody(*object));
        }
        return objects;
    };
    const std::string state = rig.state().string();

    EXPECT_THAT(
        records({"devices", "--simulate", state, "--json"}),
        ElementsAre(
            JsonObject{
                {"kind", "device"}, {"name", "state"}, {"path", "sim:usb#vid_114f&pid_2810#state"}, {"access", "ok"}},
            JsonObject{{"kind", "finished"}, {"outcome", "completed"}, {"exitStatus", std::int64_t{0}}}));

    std::vector<std::string> kinds;
    // Holds the flash-* records other than flash-info. The two regions add up to the ROM size: 4 ×
    // 32768 + 255 × 131072 = 131072 + 33423360 = 33554432.
    std::vector<JsonObject> summary;
    for (const JsonObject& object : records({"info", "--simulate", state, "--json"})) {
        const std::string kind = std::get<std::string>(object.at("kind"));
        kinds.push_back(kind);
        if (kind.rfind("flash-", 0) == 0 && kind != "flash-info")
            summary.push_back(object);
    }
    EXPECT_THAT(kinds, IsSupersetOf({"status", "flash-info", "flash-summary", "flash-region", "finished"}));
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), "finished");
    // The sample handset: 32 MB of flash in two regions.
    EXPECT_THAT(summary, ElementsAre(JsonObject{{"kind", "flash-summary"},
                                                {"name", "QUORSIM NOR 32M"},
                                                {"romSize", std::int64_t{33554432}},
                                                {"ramSize", std::int64_t{8388608}},
                                                {"regionCount", std::int64_t{2}}},
                                     JsonObject{{"kind", "flash-region"},
                                                {"region", std::int64_t{0}},
                                                {"sectorCount", std::int64_t{4}},
                                                {"sectorSize", std::int64_t{32768}}},
                                     JsonObject{{"kind", "flash-region"},
                                                {"region", std::int64_t{1}},
                                                {"sectorCount", std::int64_t{255}},
                                                {"sectorSize", std::int64_t{131072}}}));

    const auto images = records({"inspect", "--json", "firmware.wpb", "firmware.bin"});
    ASSERT_EQ(images.size(), 3u);
    // The packed image's dataLength must equal the one reported for firmware.bin, so it is taken
    // from that record.
    EXPECT_EQ(images[0], (JsonObject{{"kind", "image"},
                                     {"file", "firmware.wpb"},
                                     {"path", (rig.workspace() / "firmware.wpb").string()},
                                     {"packed", true},
                                     {"headerVersion", std::int64_t{0x0103}},
                                     {"dataLength", images[1].at("dataLength")},
                                     {"targetCode", std::int64_t{0x100}},
                                     {"targetName", "tarn2"},
                                     {"imageId", std::int64_t{0x10000}},
                                     {"flashBinary", true}}));
    // A plain image has no header, so its record must lack the header members altogether.
    for (const char* field : {"headerVersion", "targetCode", "targetName", "imageId"})
        EXPECT_EQ(images[1].count(field), 0u) << "a plain image has no header: " << field;
    EXPECT_EQ(images[1].at("packed"), JsonValue(false));
    EXPECT_EQ(images[2].at("kind"), JsonValue("finished"));
}

// Completes the words of a command line with the bash completion script, as bash-completion
// does: the words so far, the last one being completed; the candidates, one per line.
std::vector<std::string> bashCompletions(const std::filesystem::path& script, const std::filesystem::path& folder,
                                         const std::string& words, const std::vector<std::string>& environment = {})
{
    // Sources the script, sets COMP_WORDS from the given words (a trailing '' makes the last word
    // empty), and points COMP_CWORD at the last word. It then calls _quordl and prints COMPREPLY
    // one per line. Sorting under the C locale puts upper case first, so "B.E2P" comes before
    // "a.e2p".
    const std::string program = "source '" + script.string() + "'\n" + "COMP_WORDS=(" + words +
                                ")\n"
                                "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                "_quordl\n"
                                "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
    // --norc keeps the user's startup files from changing what is completed.
    const ProgramRun run = runProgram({"/bin/bash", "--norc", "-c", program}, folder, environment);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // With COMPREPLY empty, printf still prints one empty line. Dropping empty lines lets
    // ElementsAre() express "no candidates".
    std::vector<std::string> lines;
    for (const std::string& line : run.outLines())
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

TEST(QuordlCommandLine, BashCompletionKnowsEveryCommandAndFiltersFilesByKind)
{
    const TempDir dir;
    // One file of each kind plus a text file that no option takes. B.E2P checks that extensions
    // match whatever their case.
    for (const char* name : {"a.e2p", "B.E2P", "c.bin", "d.wpb", "e.cus", "f.fdi", "notes.txt"})
        dir.write(name, "x");
    std::filesystem::create_directory(dir.path() / "sub");
    // The script comes from quordl itself and is saved beside the files it completes.
    const ProgramRun made = runProgram({quordlPath(), "completion", "bash"}, dir.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    dir.write("quordl.bash", made.out);
    const auto script = dir.path() / "quordl.bash";

    // Every command that --help lists must be offered for an empty first word.
    const std::vector<std::string> commands = listedCommands();
    ASSERT_THAT(commands, IsSupersetOf({"flash", "devices", "info", "inspect", "completion"}));
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl ''"), IsSupersetOf(commands));
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl fl"), ElementsAre("flash"));
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl ch"), ElementsAre("check"));
    // Only e2p files, of either case, are offered, together with folders so that the user can go
    // down into them.
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl verify --e2p ''"), ElementsAre("B.E2P", "a.e2p", "sub"));
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl flash --ver"), ElementsAre("--verify"));
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl flash --e2"), ElementsAre("--e2p"));
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl flash --e2p ''"), ElementsAre("B.E2P", "a.e2p", "sub"));
    // A list option takes one value: the word after it is an option again, and a repeated one
    // completes its kind.
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl flash --cus e.cus ''"),
                AllOf(Contains("--bin"), Not(Contains("e.cus"))));
    // After a second --cus, both cus and fdi files are offered.
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl flash --cus e.cus --cus ''"),
                ElementsAre("e.cus", "f.fdi", "sub"));
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl inspect ''"), ElementsAre("c.bin", "d.wpb", "sub"));
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl flash --workdir ''"), ElementsAre("sub"));
    // Names the job takes from its working folder are completed from there; others are not.
    dir.write("sub/in-sub.bin", "x");
    // After --workdir sub, --bin names are completed from sub. --e2p offers nothing there, since
    // sub holds no e2p file, while an absolute prefix is still completed from the path it names.
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl check --workdir sub --bin ''"), ElementsAre("in-sub.bin"));
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl flash --workdir sub --e2p ''"), ElementsAre());
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl flash --workdir sub --bin " + dir.str() + "/c"),
                ElementsAre(dir.str() + "/c.bin"));
    // --settings is completed from the current folder, which holds sub.
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl flash --workdir sub --settings ''"), Contains("sub"));
    // --upload-start takes a value that is not a file, so nothing is offered.
    EXPECT_THAT(bashCompletions(script, dir.path(), "quordl flash --upload-start ''"), ElementsAre());

    // Handsets by the names 'quordl devices' gives them, those of the --simulate folders typed
    // included; a folder that does not exist is not created by completing.
    for (const char* name : {"first", "second"})
        std::filesystem::create_directory(dir.path() / name);
    // The first word is quordl's own quoted path, which the script runs to list handsets. The
    // runtime folder points at a "run" folder that was never made, so no simulator is found.
    const std::string quordl = "'" + quordlPath() + "'";
    const std::vector<std::string> noSimulators = {"XDG_RUNTIME_DIR=" + (dir.path() / "run").string()};
    // "third" does not exist: it is neither offered nor created by completing.
    EXPECT_THAT(bashCompletions(script, dir.path(),
                                quordl + " flash --simulate first --simulate second --simulate third --device ''",
                                noSimulators),
                ElementsAre("first", "second"));
    EXPECT_THAT(bashCompletions(script, dir.path(), quordl + " info --simulate second --device s", noSimulators),
                ElementsAre("second"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "third"));
}

TEST(QuordlCommandLine, ZshCompletionIsAValidFunction)
{
    // Found through sh's command -v; the test is skipped when zsh is not installed.
    const ProgramRun found = runProgram({"/bin/sh", "-c", "command -v zsh"}, ".");
    if (found.exitStatus != 0)
        GTEST_SKIP() << "zsh is not installed";
    const std::string zsh = found.outLines().front();
    const TempDir dir;
    const ProgramRun made = runProgram({quordlPath(), "completion", "zsh"}, dir.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_THAT(made.out, StartsWith("#compdef quordl\n"));
    // Each listed command must appear as a quoted entry indented by eight spaces.
    for (const std::string& command : listedCommands())
        EXPECT_THAT(made.out, HasSubstr("\n        '" + command + ":")) << command;
    dir.write("_quordl", made.out);
    // zsh -n parses the file without running it, so a syntax error fails here.
    const ProgramRun parsed = runProgram({zsh, "-n", (dir.path() / "_quordl").string()}, dir.path());
    EXPECT_EQ(parsed.exitStatus, 0) << parsed.err;

    // Names the job takes from its working folder are offered from the --workdir folder on the
    // line: what the script asks zsh's file completion for, with the completion system stubbed.
    const auto offered = [&](const std::string& words, const std::string& prefix) {
        // _arguments is stubbed to fail and _files to print its arguments. Calling
        // _quordl_workdir_files then shows what file completion would be asked for.
        const std::string program = "_arguments() { return 1 }; _files() { print -r -- \"$*\" }; source ./_quordl; "
                                    "words=(" +
                                    words + "); CURRENT=${#words}; PREFIX='" + prefix +
                                    "'; _quordl_workdir_files -g '*.bin'";
        const ProgramRun run = runProgram({zsh, "-f", "-c", program}, dir.path());
        EXPECT_EQ(run.err, "");
        return run.out;
    };
    // A relative prefix is completed in the --workdir folder, and in "." when no --workdir is
    // given. An absolute prefix gets no -W at all.
    EXPECT_EQ(offered("check --workdir sub --bin ''", ""), "-W sub -g *.bin\n");
    EXPECT_EQ(offered("check --bin ''", ""), "-W . -g *.bin\n");
    EXPECT_EQ(offered("check --workdir sub --bin /tmp/", "/tmp/"), "-g *.bin\n");
    // The script hands option values to this helper, so the behaviour checked above is what a user
    // gets.
    EXPECT_THAT(made.out, HasSubstr(":value:_quordl_workdir_files -g"));
}

} // namespace
} // namespace quor::test
