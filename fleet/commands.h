#pragma once
// k480fleet's commands that do not talk to panels: the database, the panels and their
// passwords, the jobs queued for them, their events, journal reports and drift, the settings
// and the lock-outs.
//
//   k480fleet [--db URL] [--key FILE] COMMAND ...
//     db upgrade
//     panel add DEVNUM --name TEXT [--config FILE] [--password-file FILE]
//     panel list | panel show DEVNUM | panel remove DEVNUM
//     queue DEVNUM read-journal|read-config|set-time|compare | queue DEVNUM write-config FILE
//     jobs [DEVNUM] [--all] | cancel ID
//     events [DEVNUM] [--since TIME] [--format text|csv|json]
//     report DEVNUM --out FILE.html
//     drift [DEVNUM]
//     set NAME VALUE | settings
//     lockouts | unlock ADDRESS
//
// Options may stand anywhere (--db=URL or --db URL; "--" ends them). The database: --db, else
// fleet.db in the working folder. Messages are Russian, in the user's locale like the rest of
// the tool; the csv and json forms of `events` are UTF-8. A panel's password comes from a
// password file or from its configuration file, never from the command line, and is never
// shown.
#include <cstdio>
#include <string>

// Exit codes.
constexpr int FLEET_OK = 0;
constexpr int FLEET_REFUSED = 1; // refused: the checks, an unknown panel, a job that runs
constexpr int FLEET_FAILED = 2;  // the database or a file failed
constexpr int FLEET_USAGE = 3;   // unknown command or option, a missing or extra argument

// Runs a command line; returns the exit code. May be called again in the same process.
int fleet_main(int argc, char **argv, FILE *out = stdout, FILE *err = stderr);
// What --help prints (CP866).
std::string fleet_usage();
