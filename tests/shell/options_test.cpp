// The command line: a table of argument lists and the settings they must give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/options.h"
#include "shell/shell.h"

namespace {

// One row of the table: the arguments that follow the program name, the edition handed to
// parse_options, a predicate read after parsing from the globals options, expert_level and
// factory_level, and the label printed when the predicate fails.
struct Case {
    std::vector<std::string> args;
    int edition;
    std::function<bool()> holds;
    const char *what;
};

// Builds a C-style argv and parses it. The arguments are copied into store because argv needs
// writable char pointers, and store and prog outlive the parse_options call, so the pointers stay
// valid throughout.
void run(const Case &c) {
    std::vector<std::string> store = c.args;
    std::vector<char *> argv;
    std::string prog = "k480cfg4";
    // argv[0] is the program name, so the row's own arguments start at index 1, as they would on a
    // real command line.
    argv.push_back(prog.data());
    for (auto &s : store)
        argv.push_back(s.data());
    // The count includes the program name: a row with two arguments passes 3.
    parse_options((int)argv.size(), argv.data(), c.edition);
}

// Short names keep the table rows narrow: C is the configurator edition, R the reader edition.
const int C = EDITION_CONFIGURATOR;
const int R = EDITION_READER;

// Each row is parsed on its own. The rows rely on every parse starting from the defaults rather
// than from the previous row's settings, which ParsingAgainStartsFromDefaults checks separately.
// Several rows pin boundaries: -modemtiot accepts 2 and 199 seconds but keeps 10000 ms for 1, 200
// or 3x, and -f10 values that are empty, unparsable or 0x100 all give 0x8500.
TEST(Options, TableOfCommandLines) {
    const std::vector<Case> cases = {
        {{},
         C,
         [] {
             // The defaults every other row is measured against: 115200 baud, F10 alias 0x2D00, a
             // 10000 ms modem timeout, file dialogs on, both levels 0 and the console not kept.
             return options.baud == 115200 && options.f10_alias == 0x2D00 &&
                    options.modem_timeout_ms == 10000 && options.file_dialogs &&
                    expert_level == 0 && factory_level == 0 && !options.keep_console;
         },
         "defaults"},
        {{"-43"}, C, [] { return options.protocol_from_24; }, "-43"},
        {{"-4"}, C, [] { return !options.protocol_from_24; }, "-4 alone"},
        {{"-W"}, C, [] { return !options.file_dialogs; }, "-W selects the text-mode list"},
        {{"-W", "-W"}, C, [] { return options.file_dialogs; }, "-W -W toggles back"},
        {{"-X"}, C, [] { return options.xml_line_numbers; }, "-X"},
        {{"-autocalibre"}, C, [] { return options.autocalibre; }, "-autocalibre"},
        {{"-autocalibrex"}, C, [] { return !options.autocalibre; }, "-autocalibre is a whole word"},
        {{"-b9600"}, C, [] { return options.baud == 9600; }, "-b9600"},
        {{"-b19200"}, C, [] { return options.baud == 19200; }, "-b19200"},
        {{"-b57600"}, C, [] { return options.baud == 57600; }, "-b57600"},
        {{"-b230400"}, C, [] { return options.baud == 230400; }, "-b230400"},
        {{"-b9600", "-b115200"}, C, [] { return options.baud == 115200; }, "last speed wins"},
        {{"-b1"}, C, [] { return options.baud == 115200; }, "-b1 is incomplete"},
        {{"-dump", "-dump", "-dump"},
         C,
         [] { return options.dump == 3 && !options.ignore_dcd; },
         "-dump counts"},
        {{"-dumpx"}, C, [] { return options.dump == 0 && options.ignore_dcd; }, "-d... not -dump"},
        {{"-dcd"}, C, [] { return options.ignore_dcd; }, "-d..."},
        {{"-e", "-e"}, C, [] { return expert_level == 2; }, "-e adds"},
        {{"-f10=0x3B00"}, C, [] { return options.f10_alias == 0x3B00; }, "-f10 alias"},
        {{"-F10=0x3C00"},
         C,
         [] { return options.f10_alias == 0x3C00 && !options.relaxed_modem; },
         "-F10 alias"},
        {{"-f10=0x100"}, C, [] { return options.f10_alias == 0x8500; }, "0x100 gives F11"},
        {{"-f10="}, C, [] { return options.f10_alias == 0x8500; }, "empty gives F11"},
        {{"-f10=0xZZ"}, C, [] { return options.f10_alias == 0x8500; }, "garbage gives F11"},
        {{"-f10=0x4400"}, C, [] { return options.f10_alias == 0x4400; }, "F10 only"},
        {{"-fast"},
         C,
         [] { return options.relaxed_modem && options.f10_alias == 0x2D00; },
         "-f... relaxed modem"},
        {{"-F"}, C, [] { return !options.relaxed_modem; }, "-F alone is unknown"},
        {{"-h1"}, C, [] { return options.handshake == 1; }, "-h1"},
        {{"-h2"}, C, [] { return options.handshake == 2; }, "-h2"},
        {{"-h3"}, C, [] { return options.handshake == 0; }, "-h3 unknown"},
        // The usage and the version; the handshake options stay what they are.
        {{"-h"}, C, [] { return options.help && options.handshake == 0; }, "-h is the usage"},
        {{"--help"}, C, [] { return options.help && !options.version; }, "--help"},
        {{"--version"}, C, [] { return options.version && !options.help; }, "--version"},
        {{"-h1", "-h2"},
         C,
         [] { return !options.help && options.handshake == 2; },
         "-h1 -h2 no usage"},
        {{"-help", "-hx", "--helpx", "--versio"},
         C,
         [] { return !options.help && !options.version; },
         "only the exact words"},
        {{"-h"}, R, [] { return options.help; }, "reader -h"},
        {{"--help", "--version"},
         R,
         [] { return options.help && options.version; },
         "reader --help --version"},
        {{"-h1"}, R, [] { return !options.help && options.handshake == 0; }, "reader has no -h1"},
        {{"-imag"}, C, [] { return options.image_item; }, "-imag"},
        {{"-im"}, C, [] { return !options.image_item; }, "-im incomplete"},
        {{"-l"}, C, [] { return options.modem_ifc; }, "-l"},
        {{"-lx"}, C, [] { return !options.modem_ifc; }, "-l exactly"},
        {{"-mt"}, C, [] { return options.templates_from_file; }, "-mt"},
        {{"-modemtiot=30"}, C, [] { return options.modem_timeout_ms == 30000; }, "30 s"},
        {{"-modemtiot=2"}, C, [] { return options.modem_timeout_ms == 2000; }, "2 s"},
        {{"-modemtiot=199"}, C, [] { return options.modem_timeout_ms == 199000; }, "199 s"},
        {{"-modemtiot=1"}, C, [] { return options.modem_timeout_ms == 10000; }, "1 refused"},
        {{"-modemtiot=200"}, C, [] { return options.modem_timeout_ms == 10000; }, "200 refused"},
        {{"-modemtiot=3x"}, C, [] { return options.modem_timeout_ms == 10000; }, "3x refused"},
        {{"-naladka"}, C, [] { return options.naladka && !options.keep_console; }, "-naladka"},
        {{"-noinvite"}, C, [] { return options.noinvite && !options.keep_console; }, "-noinvite"},
        {{"-n"}, C, [] { return options.keep_console; }, "-n keeps the console"},
        {{"-naladkaX"}, C, [] { return options.keep_console && !options.naladka; }, "-n..."},
        {{"-sph"}, C, [] { return !options.sph; }, "-sph needs the factory level"},
        {{"-udb"}, C, [] { return options.udb; }, "-udb"},
        {{"43", "e", "W"},
         C,
         [] { return !options.protocol_from_24 && expert_level == 0 && options.file_dialogs; },
         "no dash: ignored"},
        {{"-q", "-", "-Z"},
         C,
         [] { return expert_level == 0 && options.baud == 115200; },
         "unknown options ignored"},
        // The factory word.
        {{"-zavod"}, C, [] { return factory_level == 0; }, "word alone"},
        {{"-e", "-zavod"}, C, [] { return factory_level == 0; }, "after one -e"},
        {{"-zavod", "-e", "-e"}, C, [] { return factory_level == 0; }, "before -e -e"},
        {{"-e", "-e", "-zavod"}, C, [] { return factory_level == 1; }, "after -e -e"},
        {{"-e", "-e", "-zavod", "-zavod"}, C, [] { return factory_level == 2; }, "twice"},
        {{"-e", "-e", "-zavod=abcde"},
         C,
         [] { return factory_level == 1 && options.service_pass == "abcde"; },
         "pass phrase"},
        {{"-e", "-e", "-zavod=abcd"},
         C,
         [] { return factory_level == 1 && options.service_pass.empty(); },
         "short pass ignored"},
        {{"-e", "-e", "-zavo"}, C, [] { return factory_level == 0; }, "word must be whole"},
        {{"-e", "-e", "-zavod", "-sph"}, C, [] { return options.sph; }, "-sph after the word"},
        {{"-sph", "-e", "-e", "-zavod"}, C, [] { return !options.sph; }, "-sph before the word"},
        // Ports.
        {{"-port=3:/dev/pts/7"},
         C,
         [] { return port_path_for(3) == "/dev/pts/7" && options.rejected.empty(); },
         "port path"},
        {{"-port=3:/a", "-port=3:/b"},
         C,
         [] { return port_path_for(3) == "/b" && options.port_paths.size() == 1; },
         "last wins"},
        {{"-port=33:/dev/x"},
         C,
         [] { return port_path_for(33).empty() && options.rejected.size() == 1; },
         "port 33 refused"},
        {{"-port=0:/dev/x"},
         C,
         [] { return options.port_paths.empty() && options.rejected.size() == 1; },
         "port 0 refused"},
        {{"-port=2:"},
         C,
         [] { return options.port_paths.empty() && options.rejected.size() == 1; },
         "empty path refused"},
        {{"-port=2/dev/x"},
         C,
         [] { return options.port_paths.empty() && options.rejected.size() == 1; },
         "no colon refused"},
        {{"-port=2:/dev/\x01x"},
         C,
         [] { return options.port_paths.empty() && options.rejected.size() == 1; },
         "control byte"},
        // The reading edition knows only a few options.
        {{"-e", "-e", "-zavod", "-dump", "-b9600", "-n", "-f10=0x3B00", "-noinvite"},
         R,
         [] {
             // The reader edition is given configurator options and must leave every one at its
             // default, even -e -e -zavod, which gives factory level 1 in the configurator.
             return expert_level == 0 && factory_level == 0 && options.dump == 0 &&
                    options.baud == 115200 && !options.keep_console &&
                    options.f10_alias == 0x2D00 && !options.noinvite;
         },
         "reader ignores the rest"},
        {{"-43", "-W", "-imag", "-l", "-udb", "-port=1:/dev/ttyS9"},
         R,
         [] {
             // Options the two editions share take effect under the reader, and the parse records
             // the edition it was given.
             return options.protocol_from_24 && !options.file_dialogs && options.image_item &&
                    options.modem_ifc && options.udb && port_path_for(1) == "/dev/ttyS9" &&
                    options.edition == EDITION_READER;
         },
         "reader options"},
    };
    // Every row is parsed and then checked, so a row's predicate sees only that row's result.
    for (const Case &c : cases) {
        run(c);
        // Rebuilds the arguments for the failure message, each followed by a space, so {"-b9600",
        // "-b115200"} prints as "-b9600 -b115200 ".
        std::string line;
        for (auto &a : c.args)
            line += a + " ";
        // EXPECT rather than ASSERT: a failing row is reported with its label and the loop goes on
        // to the remaining rows.
        EXPECT_TRUE(c.holds()) << c.what << ": " << line;
    }
}

// A second parse must not keep what the first one set: factory level 1, expert level 2 and 9600
// baud all return to their defaults.
TEST(Options, ParsingAgainStartsFromDefaults) {
    // run never calls holds, so a null predicate and an empty label are enough here.
    run({{"-e", "-e", "-zavod", "-b9600"}, C, nullptr, ""});
    // ASSERT: if the first parse did not reach factory level 1, the reset checked below would
    // prove nothing.
    ASSERT_EQ(factory_level, 1);
    run({{}, C, nullptr, ""});
    EXPECT_EQ(factory_level, 0);
    EXPECT_EQ(expert_level, 0);
    EXPECT_EQ(options.baud, 115200u);
}

// --help: the options of each edition, one a line, short enough for an 80-column terminal;
// --version: the version line of the protocol.
TEST(Options, UsageAndVersionOfEachEdition) {
    // What each edition's usage must and must not contain: each listed option has to begin a line
    // indented by two spaces, each absent text must appear nowhere in the usage, and version is
    // the exact text shell_version must return.
    struct Edition {
        int edition;
        const char *program;
        std::vector<std::string> listed, absent;
        const char *version;
    };
    // The reader's absent list holds configurator options. "-e " carries a trailing space, so it
    // matches only -e followed by a space and not other text that merely starts with -e.
    const std::vector<Edition> editions = {
        {C,
         "k480cfg4",
         {"-h1, -h2", "-noinvite", "-port=N:ПУТЬ", "-h, --help", "--version", "-43", "-W"},
         {},
         "Конфигуратор V4.04.011 от 02/09/14 12:51:55"},
        {R,
         "deks4",
         {"-43", "-W", "-port=N:ПУТЬ", "-l", "-h, --help", "--version"},
         {"-h1", "-noinvite", "-dump", "-e ", "-b9600"},
         "ДЕКС V4.04.003 от 23/06/14 19:28:19"},
    };
    for (const Edition &e : editions) {
        // rfind with start 0 looks for the prefix only at position 0, so comparing with 0 checks
        // that the usage begins with the line naming the edition's program.
        std::string usage = shell_usage(e.edition);
        EXPECT_EQ(usage.rfind(std::string("Использование: ") + e.program + " [параметры]\n", 0), 0u)
            << usage;
        for (const std::string &o : e.listed)
            EXPECT_NE(usage.find("\n  " + o), std::string::npos) << e.program << " lacks " << o;
        for (const std::string &o : e.absent)
            EXPECT_EQ(usage.find(o), std::string::npos) << e.program << " lists " << o;
        // Walks the usage line by line: end is the next newline and end - at is the line's length
        // in bytes without it. For "ab\ncd\n" both lengths are 2. Text after the last newline is
        // not checked.
        for (size_t at = 0, end; (end = usage.find('\n', at)) != std::string::npos; at = end + 1)
            EXPECT_LT(end - at, 80u) << usage.substr(at, end - at);
        // The version line must equal the expected text exactly.
        EXPECT_EQ(shell_version(e.edition), e.version);
    }
}

} // namespace
