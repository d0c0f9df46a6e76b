#pragma once
// A GSM modem behind the in-memory transport, with the panel it calls: in command mode it
// answers the AT commands the configurator sends (echo as set with E0/E1), a dial gets the next
// of dial_results (default "CONNECT 9600"); once connected it takes the panel's password line
// and answers with the greeting, then hands frames to a scripted panel (no invites) and its
// replies back. "+++" returns to command mode; the configurator's hang-up text or a wrong
// password ends the call with "NO CARRIER".
#include <deque>
#include <string>
#include <vector>

#include "../protocol/scripted_panel.h"

struct ScriptedModem {
    MemoryTransport line;
    ScriptedPanel panel;
    bool echo = true;
    bool silent = false; // nothing answers on the line
    std::string i3 = "SIM800 R14.18";
    std::string cpin = "+CPIN: READY"; // the answer to "+CPIN?" (a result line)
    int creg = 1;
    int cpas = 0;
    std::deque<std::string> dial_results;
    std::string greeting = "K480 CSQ 20 V 4.12";
    bool lose_carrier_on_request = false; // the next frame ends the call instead of an answer
    bool data = false;
    bool awaiting_password = false;
    std::vector<std::string> commands; // every command line, in order
    std::vector<std::string> dialled;
    std::vector<std::string> password_lines;
    std::string raw; // everything the configurator sent
    std::string partial;

    ScriptedModem() {
        panel.send_invite = false;
        line.on_write = [this](MemoryTransport &, std::span<const uint8_t> b) {
            heard(std::string(b.begin(), b.end()));
        };
    }
    void say(const std::string &text) { line.feed(std::vector<uint8_t>(text.begin(), text.end())); }
    void result(const std::string &text) { say("\r\n" + text + "\r\n"); }
    void end_call() {
        data = awaiting_password = false;
        panel.logged_in = false;
        result("NO CARRIER");
    }

    void heard(const std::string &bytes) {
        raw += bytes;
        if (silent) return;
        if (data) return heard_data(bytes);
        partial += bytes;
        size_t cr;
        while ((cr = partial.find('\r')) != std::string::npos) {
            std::string cmd = partial.substr(0, cr);
            partial.erase(0, cr + 1);
            size_t at = cmd.find("AT");
            if (at == std::string::npos) continue; // "+++" or the hang-up text in command mode
            cmd = cmd.substr(at);
            commands.push_back(cmd);
            if (echo) say(cmd + "\r");
            command(cmd.substr(2));
            if (data) return;
        }
    }

    void heard_data(const std::string &bytes) {
        if (awaiting_password) {
            partial += bytes;
            size_t cr = partial.find('\r');
            if (cr == std::string::npos) return;
            std::string p = partial.substr(0, cr);
            partial.clear();
            password_lines.push_back(p);
            awaiting_password = false;
            if (p != "P" + panel.password) return end_call();
            panel.logged_in = true;
            say(greeting + "\r\n");
            return;
        }
        if (bytes.find("NO CARRIER") != std::string::npos) return end_call();
        if (bytes == "+++") {
            data = false;
            result("OK");
            return;
        }
        if (lose_carrier_on_request) {
            lose_carrier_on_request = false;
            return end_call();
        }
        panel.line.write(std::vector<uint8_t>(bytes.begin(), bytes.end()), -1);
        std::vector<uint8_t> reply(panel.line.incoming.begin(), panel.line.incoming.end());
        panel.line.incoming.clear();
        line.feed(reply);
    }

    void command(const std::string &c) {
        if (c == "E0" || c == "E1") {
            echo = c == "E1";
            return result("OK");
        }
        if (c.empty() || c == "&C1" || c == "&D0" || c == "G0" || c.rfind("+CBST=", 0) == 0 ||
            c == "+IFC=0,0")
            return result("OK");
        if (c == "H") {
            data = false;
            return result("OK");
        }
        if (c == "I3") {
            result(i3);
            return result("OK");
        }
        if (c == "+CPIN?") {
            result(cpin);
            if (cpin.rfind("+CPIN: ", 0) == 0) result("OK");
            return;
        }
        if (c == "+CREG?") {
            result("+CREG: 0," + std::to_string(creg));
            return result("OK");
        }
        if (c == "+CPAS") {
            result("+CPAS: " + std::to_string(cpas));
            return result("OK");
        }
        if (c == "+IFC?") {
            result("+IFC: 2,2");
            return result("OK");
        }
        if (c[0] == 'D') {
            dialled.push_back(c.substr(1));
            std::string r = "CONNECT 9600";
            if (!dial_results.empty()) {
                r = dial_results.front();
                dial_results.pop_front();
            }
            if (r.empty()) return; // no answer at all
            result(r);
            if (r.rfind("CONNECT", 0) == 0) {
                data = awaiting_password = true;
                partial.clear();
            }
            return;
        }
        result("ERROR");
    }
};
