#pragma once
// Fault injection of the simulated panel: rules that change or withhold the reply to some
// requests, so that tests can see the configurator cope with a bad line or a difficult panel.
//
// A rule is written KIND[,cmd=HH][,after=N][,count=N][,ms=N]:
//   silence   the request is not heard: no action, no reply
//   badcrc    the reply's check sum is wrong
//   badlen    the reply is one byte short (one byte long when it should be empty)
//   oversize  a reply of 300 payload bytes (more than a receiver may store)
//   refuse0   reply 0x43 with reason 0 (password needed); the session is closed
//   refuseU   reply 0x43 with reason "U" (partitions armed); no action
//   oob       an out-of-band block (AB BA L ...) goes before the reply
//   noise     bytes outside any frame go before the reply
//   wrongcode the reply carries another code than the request's
//   delay     the reply leaves ms milliseconds late (default 3000)
//   drop      the line is dropped instead of a reply (the pseudo-terminal is hung up and a
//             new one is made behind the same link name)
//   lost      the request is carried out but its reply is lost (a profile switch happens
//             and the configurator hears nothing)
// cmd=HH limits the rule to one command code (hexadecimal), after=N lets the first N
// matching requests pass, count=N applies the rule N times (default: always).
#include <cstdint>
#include <string>
#include <vector>

enum FaultKind {
    FAULT_SILENCE,
    FAULT_BAD_CRC,
    FAULT_BAD_LENGTH,
    FAULT_OVERSIZE,
    FAULT_REFUSE_PASSWORD,
    FAULT_REFUSE_ARMED,
    FAULT_OUT_OF_BAND,
    FAULT_NOISE,
    FAULT_WRONG_CODE,
    FAULT_DELAY,
    FAULT_DROP,
    FAULT_LOST,
};

struct FaultRule {
    FaultKind kind = FAULT_SILENCE;
    int command = -1;    // -1 every command
    int after = 0;       // matching requests let through first
    int count = 0;       // times to apply, 0 = always
    int delay_ms = 3000; // FAULT_DELAY only
    int seen = 0;        // matching requests so far
    int used = 0;        // times applied so far
};

// Parses one rule. Returns 0, or -1 with a message in error.
int fault_parse(const std::string &text, FaultRule &rule, std::string &error);
// The name of a kind as written in a rule.
const char *fault_name(FaultKind kind);
// Counts the request against every rule of its command and returns the first rule that
// applies to it, or nullptr when the request is to be answered normally.
const FaultRule *fault_pick(std::vector<FaultRule> &rules, uint8_t command);
