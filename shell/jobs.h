#pragma once
// Jobs from the command line: `k480cfg4 --job NAME ...` does what a menu item does, without
// the screens (no terminal is touched: it runs with standard input and output redirected,
// under cron).
//
//   --job read-config  --port PATH --out FILE   the panel's configuration into an XML file
//   --job write-config --port PATH FILE         an XML file into the panel (the write checks
//                                               first)
//   --job read-journal --port PATH --out FILE   the journal's HTML report (the configuration
//                                               is read from the panel first)
//   --job compare      --port PATH FILE         the differences of the file and the panel
//   --job compare      FILE1 FILE2              the differences of two files
//   --job image        FILE --out FILE.cfg      the configuration image file
//
// Every job with a panel takes --server [ADDRESS:]PORT instead of --port PATH: the job listens
// there as the "Сервер" item of the port menu does (the same identity and device-number checks;
// the question about another device number is answered "no"), waits for a panel to connect
// (--wait SECONDS, 600 when not given; a stranger is refused and the wait goes on), runs, and
// closes the connection. No panel within the wait: exit 2; a refused panel: exit 1.
//
// The protocol lines of the screens go to standard output in the user's locale, progress
// and the count of differences to standard error. Questions get the answer that destroys
// nothing ("no"; the restart after a write only with --restart). The panel's password comes
// from --password-file FILE (its first line) or from the setting `password=` of the settings
// file (JOB_SETTINGS_FILE in the working folder, else in $XDG_CONFIG_HOME or ~/.config), never
// from the command line; a file holding it must be readable by its owner alone. Without
// one the configuration's own password is offered, as the screens do, and a refused
// password ends the job: the password window never opens. The reading edition knows
// read-journal alone. Other options of the program (-b..., -h1, -e, ...) keep their meaning.
#include <cstdio>
#include <string>
#include <vector>

// Exit codes of a job.
constexpr int JOB_OK = 0;
constexpr int JOB_REFUSED = 1; // refused by the checks or the panel (the password too)
constexpr int JOB_FAILED = 2;  // the link or a file failed
constexpr int JOB_USAGE = 3;   // unknown job, missing or extra arguments, a password given

constexpr const char *JOB_SETTINGS_FILE = "k480cfg4.conf";

// The job of a command line.
struct JobArgs {
    std::string job;
    std::string port;           // --port PATH
    std::string server_address; // --server [ADDRESS:]PORT ("" every address of the host)
    int server_port = 0;        // 0: no --server
    int wait_ms = 600000;       // --wait SECONDS: how long the server waits for the panel
    std::string out;            // --out FILE
    std::string password_file;  // --password-file FILE
    bool restart = false;       // --restart: the restart after a write is answered yes
    std::vector<std::string> files;
};

// True when the command line asks for a job ("--job" or "--job=NAME").
bool job_requested(int argc, char **argv);
// Reads the job's arguments (the program's own options starting with a single '-' are
// left to parse_options). Returns 0, or JOB_USAGE with the message (CP866) in error.
int parse_job_args(int argc, char **argv, int edition, JobArgs &args, std::string &error);
// Runs the job of the command line with its output on out and err. Returns the exit code.
// Puts back what it changed (hooks, link, password) so that it can run again in-process.
int job_main(int argc, char **argv, int edition, FILE *out = stdout, FILE *err = stderr);
// The jobs' part of --help (CP866; one line each).
std::string job_usage(int edition);

// Reads the first line of a file that holds a secret. The file must be a regular file of the
// user, readable by no one else. Returns 0 with the line (without its end and trailing
// blanks), or 1 with the reason (CP866) in error.
int read_secret_line(const std::string &path, std::string &line, std::string &error);
// Reads at most limit bytes of a file that may hold a secret: 0 with its text; SECRET_UNSAFE
// with the reason when it is not a regular file of the user readable by no one else (the text
// is still given, for a caller to see whether it holds a secret at all); SECRET_NO_FILE when
// it cannot be opened or read (the text empty).
constexpr int SECRET_UNSAFE = 1;
constexpr int SECRET_NO_FILE = 2;
int read_secret_file(const std::string &path, size_t limit, std::string &text, std::string &error);
