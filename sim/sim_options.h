#pragma once
// The k480sim command line, read into a SimConfig.
//
//   k480sim [--link PATH] [--baud N] [--memory FILE] [--write-log FILE]
//           [--password-file FILE | --password TEXT] [--device-number N] [--id-flags N]
//           [--model TEXT] [--serial DIGITS|none] [--armed N,N...] [--blank]
//           [--loader-fast] [--invite-ms N] [--no-invite] [--fault RULE]...
//           [--modem [--dial RESULT[:N]] [--dial-ms N]]
//           [--connect HOST:PORT [--reconnect-ms N] [--stranger]] (--tcp: the same as --connect)
//           [--panels N [--devnum-base D] [--poll-s S] [--journal-rate R] [--faulty PERCENT]
//            [--seed N]] (a fleet, sim/fleet.h: --connect may then be repeated)
//           [--control] [--verbose] [--loops N:TYPE:PART,...] [--state TEXT]...
//           [--key HEX[,FLAGS]] [--info W0,...,W10] [--bus ADDR:KIND[:N[:M]]]...
//           [--in-loader] [--loader-nak-ms N] [--loader-fault RULE]...
//           [--make-firmware FILE [--firmware-size N]]
// sim/README.txt describes every option.
#include <string>

#include "sim/engine.h"
#include "sim/fleet.h"

struct SimArgs {
    SimConfig config;
    bool control = false; // read control commands from standard input
    FleetConfig fleet;    // with --panels (fleet.panels > 0): a fleet of panels, fleet.base
                          // being config
};

// Parses the arguments. Returns 0, 1 when help was asked for (text in message), or -1 with
// a message.
int sim_parse_args(int argc, const char *const *argv, SimArgs &args, std::string &message);
// Parses a list of partitions "1,3,5" (1..32) into bits (bit n-1 for partition n).
// Returns 0, or -1 when the list is empty or malformed.
int sim_parse_partitions(const std::string &text, uint32_t &bits);
// The usage text.
const char *sim_usage();
